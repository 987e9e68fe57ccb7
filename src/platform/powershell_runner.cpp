#include "platform/powershell_runner.h"

#include <QStandardPaths>

namespace vantrel::platform {

QString PowerShellRunner::defaultProgram() {
#ifdef Q_OS_WIN
    return QStringLiteral("powershell.exe");
#else
    const QString found = QStandardPaths::findExecutable(QStringLiteral("powershell"));
    return found.isEmpty() ? QStringLiteral("powershell") : found;
#endif
}

QStringList PowerShellRunner::argumentsFor(const QString& script) {
    return {QStringLiteral("-Command"), script};
}

PowerShellRunner::PowerShellRunner(QString program) : m_program(std::move(program)) {}

ProcessStream* PowerShellRunner::command(const QString& script, QObject* parent) const {
    return new ProcessStream(m_program, argumentsFor(script), parent);
}

} // namespace vantrel::platform
