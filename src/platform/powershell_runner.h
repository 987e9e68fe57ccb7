#pragma once

#include "platform/process_runner.h"

#include <QString>
#include <QStringList>

namespace vantrel::platform {

// Runs PowerShell command texts: the program with "-Command" and the text as one argument,
// started directly (never through another shell) with its standard input closed. Where the
// program cannot be started, the stream reports failedToStart; no other shell stands in.
class PowerShellRunner {
public:
    // Windows: the system's own PowerShell by its full path (systemPowerShell), so that a copy
    // beside the program or in the current folder never runs. Elsewhere: "powershell" found on
    // PATH, by its absolute path only (relative PATH entries, the current folder among them, are
    // skipped); "" when there is none, which fails to start.
    static QString defaultProgram();
    // %SystemRoot%\System32\WindowsPowerShell\v1.0\powershell.exe (Windows; "" elsewhere).
    static QString systemPowerShell();
    // The same under a given system folder ("" for an empty or relative one).
    static QString systemPowerShellUnder(const QString& systemRoot);
    // The absolute path of an executable `name` in the absolute folders of `pathVariable`.
    static QString findOnPath(const QString& name, const QString& pathVariable);
    static QStringList argumentsFor(const QString& script);

    // Tests hand in a stand-in program.
    explicit PowerShellRunner(QString program = defaultProgram());

    QString program() const { return m_program; }
    // A stream of the running script, not yet started.
    ProcessStream* command(const QString& script, QObject* parent = nullptr) const;

private:
    QString m_program;
};

} // namespace vantrel::platform
