#pragma once

// The script that replaces the installation once the program has ended. On Windows it is a
// PowerShell script run with robocopy; elsewhere a POSIX shell script with the same parameters,
// log file and log lines. Both wait for the program to end, back up the files the update will
// change, copy the staged release over the installation folder, start the new program, and put
// the backed-up files back and restart the old program when the copy fails.
//
// The installation folder may hold files that are not the program's (a program kept in ~/bin):
// an update never deletes a file that did not come from the program's own packages. Each
// release carries the list of its files (kInstalledFilesName, written by the updater into the
// staged release, one relative path with "/" separators per line); a file that the installed
// list names and the new release lacks is removed, nothing else. Without an installed list the
// release's files replace their namesakes and nothing is removed. A backup folder is deleted by
// the next update only when it carries the mark of the program's own backups; any other folder
// of that name is kept under a new name.

#include <QString>
#include <QStringList>
#include <chrono>

namespace vantrel::update {

// The list of a release's files, inside the release folder (and so in the installation).
inline constexpr char kInstalledFilesName[] = "vantrel-installed-files.txt";
// The mark of a backup folder made by the update script.
inline constexpr char kBackupMarkerName[] = "vantrel-backup.txt";

struct UpdateScriptTimings {
    std::chrono::milliseconds poll{1000};       // between checks whether the program still runs
    std::chrono::milliseconds waitLimit{60000}; // then the script goes on regardless
    std::chrono::milliseconds settle{1000};     // after the program has ended
};

// The script's parameters.
struct UpdateScriptParams {
    QString stage;        // the folder that replaces the installation
    QString install;      // the installation folder
    QString exeName;      // the program's file name without folder and extension
    qint64 parentPid = 0; // 0: wait for processes named exeName instead
};

// How a script is started: the program and its arguments, each passed as one argument (never
// through a command interpreter, so no folder name can change what runs).
struct ScriptLaunch {
    QString program;
    QStringList arguments;
};

QString powershellScript(const UpdateScriptTimings& timings = {});
QString shellScript(const UpdateScriptTimings& timings = {});

ScriptLaunch powershellLaunch(const QString& scriptPath, const UpdateScriptParams& params);
ScriptLaunch shellLaunch(const QString& scriptPath, const UpdateScriptParams& params);

// The log file that the script writes: "vantrel_updater_<ParentPid>.log" beside the script,
// which lies in the user's private temporary folder.
QString scriptLogName(qint64 parentPid);

} // namespace vantrel::update
