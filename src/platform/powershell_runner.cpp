/*
 * Locates a PowerShell executable and builds the process that runs a script through it with
 * -Command. On Windows the program is the one under the system root, which comes from SystemRoot
 * or, when that is not an absolute drive path, from the system Windows directory. Elsewhere it is
 * the first executable named powershell in an absolute PATH entry. The runner keeps that program
 * and starts each command as a new ProcessStream.
 */
#include "platform/powershell_runner.h"

#include <QDir>
#include <QFileInfo>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace vantrel::platform {

QString PowerShellRunner::systemPowerShellUnder(const QString& systemRoot) {
    QString root = systemRoot.trimmed();
    // Both kinds of slash are stripped, so "C:\Windows\" and "C:/Windows" give the same prefix.
    while (root.endsWith(QLatin1Char('\\')) || root.endsWith(QLatin1Char('/')))
        root.chop(1);
    // A drive letter and a folder: never a path relative to the current folder.
    const bool absolute = root.size() >= 3 && root.at(0).isLetter() && root.at(1) == QLatin1Char(':') &&
                          (root.at(2) == QLatin1Char('\\') || root.at(2) == QLatin1Char('/'));
    if (!absolute)
        return {};
    return root + QStringLiteral("\\System32\\WindowsPowerShell\\v1.0\\powershell.exe");
}

QString PowerShellRunner::systemPowerShell() {
#ifdef Q_OS_WIN
    QString root = qEnvironmentVariable("SystemRoot");
    if (systemPowerShellUnder(root).isEmpty()) {
        wchar_t buffer[MAX_PATH] = {};
        const UINT n = ::GetSystemWindowsDirectoryW(buffer, MAX_PATH);
        // A count of zero means failure and one at MAX_PATH or above means the buffer was too
        // small. In either case the environment value stays, and the final call then gives an
        // empty path.
        if (n > 0 && n < MAX_PATH)
            root = QString::fromWCharArray(buffer, int(n));
    }
    return systemPowerShellUnder(root);
#else
    return {};
#endif
}

QString PowerShellRunner::findOnPath(const QString& name, const QString& pathVariable) {
    const QChar separator = QDir::listSeparator();
    for (const QString& entry : pathVariable.split(separator, Qt::SkipEmptyParts)) {
        if (!QDir::isAbsolutePath(entry))
            continue; // "." and the like name the current folder
        const QFileInfo candidate(QDir(entry).filePath(name));
        if (candidate.isFile() && candidate.isExecutable())
            return QDir::cleanPath(candidate.absoluteFilePath());
    }
    return {};
}

QString PowerShellRunner::defaultProgram() {
#ifdef Q_OS_WIN
    return systemPowerShell();
#else
    return findOnPath(QStringLiteral("powershell"), qEnvironmentVariable("PATH"));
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
