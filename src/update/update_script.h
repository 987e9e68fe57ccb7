#pragma once

// The script that replaces the installation once the program has ended. On Windows it is a
// PowerShell script run with robocopy; elsewhere a POSIX shell script with the same parameters,
// log file and log lines. Both wait for the program to end, back up the installation folder,
// copy the staged release over it (removing files the release lacks), start the new program,
// and restore the backup and restart the old program when the copy fails. They never delete the
// installation unless its backup completed.

#include <QString>
#include <QStringList>
#include <chrono>

namespace vantrel::update {

struct UpdateScriptTimings {
    std::chrono::milliseconds poll{1000};      // between checks whether the program still runs
    std::chrono::milliseconds waitLimit{60000};  // then the script goes on regardless
    std::chrono::milliseconds settle{1000};    // after the program has ended
};

// The script's parameters.
struct UpdateScriptParams {
    QString stage;    // the folder that replaces the installation
    QString install;  // the installation folder
    QString exeName;  // the program's file name without folder and extension
    qint64 parentPid = 0;  // 0: wait for processes named exeName instead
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

// The log file that the script writes: "vantrel_updater_<ParentPid>.log" in the user's
// temporary folder (TEMP on Windows, TMPDIR elsewhere, else /tmp).
QString scriptLogName(qint64 parentPid);

} // namespace vantrel::update
