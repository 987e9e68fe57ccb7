#include "platform/app_paths.h"

#include "platform/private_files.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QMutex>
#include <QSet>
#include <QStandardPaths>

namespace vantrel::platform {

namespace {

// A profile that cannot be made private (a link, or another user's folder) is still used as it
// is, as before; it is said once per path.
void warnNotPrivate(const QString& dir, const QString& why) {
    static QMutex mutex;
    static QSet<QString> warned;
    const QMutexLocker lock(&mutex);
    if (warned.contains(dir))
        return;
    warned.insert(dir);
    qWarning().noquote() << QStringLiteral("[app] 应用数据文件夹不是当前用户私有的：") + why;
}

} // namespace

QString appSupportDir() {
    QString dir = qEnvironmentVariable("VANTREL_APP_SUPPORT_DIR");
    if (dir.isEmpty())
        dir = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    if (dir.isEmpty())
        dir = QDir::home().filePath(QStringLiteral(".vantrel"));
    // The folders above it are made as the umask says (they may be the user's own choice); the
    // profile itself is the user's alone.
    QDir().mkpath(QFileInfo(QDir::cleanPath(dir)).absolutePath());
    QString why;
    if (!ensurePrivateDir(dir, &why))
        warnNotPrivate(dir, why);
    return dir;
}

QString appSupportSubdir(const QString& name, QString* error) {
    const QString dir = joinPath(appSupportDir(), name);
    if (!ensurePrivateDir(dir, error))
        return {};
    return dir;
}

void tightenAppSupportDir() {
    const QDir profile(appSupportDir());
    for (const QFileInfo& entry :
         profile.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System)) {
        // A link is neither followed nor changed; another user's folder is refused and left.
        if (!entry.isSymLink())
            ensurePrivateDir(entry.filePath());
    }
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
