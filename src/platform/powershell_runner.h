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
    // "powershell.exe" on Windows; elsewhere "powershell" as found on PATH.
    static QString defaultProgram();
    static QStringList argumentsFor(const QString& script);

    explicit PowerShellRunner(QString program = defaultProgram());

    QString program() const { return m_program; }
    // A stream of the running script, not yet started.
    ProcessStream* command(const QString& script, QObject* parent = nullptr) const;

private:
    QString m_program;
};

} // namespace vantrel::platform
