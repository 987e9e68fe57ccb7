#include "core/intel_seen.h"

#include "platform/app_paths.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

namespace vantrel {

QString IntelSeenStore::fileName(const QString& username) {
    QString safe;
    if (username == QStringLiteral(".") || username == QStringLiteral("..")) {
        safe = QString(username).replace(QLatin1Char('.'), QStringLiteral("%2E"));
    } else {
        safe.reserve(username.size());
        for (const QChar c : username) {
            const ushort u = c.unicode();
            if (c == QLatin1Char('%') || c == QLatin1Char('/') || c == QLatin1Char('\\') ||
                c == QLatin1Char(':') || u < 0x20 || u == 0x7f)
                safe += QStringLiteral("%%1").arg(u, 2, 16, QLatin1Char('0')).toUpper();
            else
                safe += c;
        }
    }
    return QStringLiteral("intel_seen_") + safe + QStringLiteral(".txt");
}

QString IntelSeenStore::filePath(const QString& username) {
    return platform::joinPath(platform::appSupportDir(), fileName(username));
}

std::optional<QString> IntelSeenStore::get(const QString& username) {
    QFile file(filePath(username));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QString text = QString::fromUtf8(file.readAll()).trimmed();
    if (text.isEmpty())
        return std::nullopt;
    return text;
}

void IntelSeenStore::set(const QString& username, const QString& text) {
    const QString dir = platform::appSupportDir();
    QDir().mkpath(dir);
    QSaveFile file(platform::joinPath(dir, fileName(username)));
    if (!file.open(QIODevice::WriteOnly))
        return;
    file.write(text.toUtf8());
    file.commit();
}

} // namespace vantrel
