#include "platform/launcher.h"

#include <QDesktopServices>

namespace vantrel::platform {

namespace {
Launcher::Handler& handler() {
    static Launcher::Handler h;
    return h;
}
bool launch(const QUrl& url) {
    if (handler())
        return handler()(url);
    return QDesktopServices::openUrl(url);
}

// A name longer than a notice line keeps its start and its end (the extension).
QString shortened(const QString& name) {
    constexpr qsizetype kMax = 60;
    constexpr qsizetype kTail = 20;
    if (name.size() <= kMax)
        return name;
    return name.left(kMax - kTail - 1) + QChar(0x2026) + name.right(kTail);
}
} // namespace

bool Launcher::openUrl(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return false;
    return launch(url);
}

bool Launcher::openLocalFile(const QString& path) {
    if (path.isEmpty())
        return false;
    return launch(QUrl::fromLocalFile(path));
}

QString Launcher::refusalNotice(const QUrl& url, const QString& name) {
    QString shown = name.trimmed();
    if (shown.isEmpty())
        shown = url.fileName();
    if (shown.isEmpty())
        shown = url.host();
    if (shown.isEmpty())
        shown = url.adjusted(QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment)
                    .toString(QUrl::PrettyDecoded);
    return QStringLiteral("无法打开：") + shortened(shown);
}

std::optional<QString> Launcher::openUrlOrNotice(const QUrl& url, const QString& name) {
    if (openUrl(url))
        return std::nullopt;
    return refusalNotice(url, name);
}

std::optional<QString> Launcher::openLocalFileOrNotice(const QString& path, const QString& name) {
    if (openLocalFile(path))
        return std::nullopt;
    return refusalNotice(QUrl::fromLocalFile(path), name);
}

void Launcher::setHandler(Handler h) {
    handler() = std::move(h);
}

} // namespace vantrel::platform
