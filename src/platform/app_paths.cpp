#include "platform/app_paths.h"

#include <QDir>
#include <QStandardPaths>

namespace vantrel::platform {

QString appSupportDir() {
    QString dir = qEnvironmentVariable("VANTREL_APP_SUPPORT_DIR");
    if (dir.isEmpty())
        dir = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    if (dir.isEmpty())
        dir = QDir::home().filePath(QStringLiteral(".vantrel"));
    QDir().mkpath(dir);
    return dir;
}

QString tempDir() {
    const QString dir = qEnvironmentVariable("VANTREL_TEMP_DIR");
    if (!dir.isEmpty()) {
        QDir().mkpath(dir);
        return dir;
    }
    return QDir::tempPath();
}

QString joinPath(const QString& a, const QString& b) {
    if (a.isEmpty())
        return b;
    QString left = a;
    while (left.size() > 1 && (left.endsWith(QLatin1Char('/')) || left.endsWith(QDir::separator())))
        left.chop(1);
    return QDir::toNativeSeparators(left + QLatin1Char('/') + b);
}

} // namespace vantrel::platform
