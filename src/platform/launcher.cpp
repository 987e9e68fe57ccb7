/*
 * Opens web addresses and local files through one shared launch path: the test handler when one is
 * set, else the desktop services. Addresses must pass isWebAddress before launch. A refused
 * address becomes a one-line notice that names it by the given name, then the last part of its
 * path, then its host, then the address stripped of its user info, query and fragment.
 */
#include "platform/launcher.h"

#include "platform/hidden_characters.h"

#include <QDesktopServices>

namespace vantrel::platform {

namespace {
// A function-local static, made on first use. While it is empty, launch() falls through to the
// desktop.
Launcher::Handler& handler() {
    static Launcher::Handler h;
    return h;
}
bool launch(const QUrl& url) {
    if (handler())
        return handler()(url);
    return QDesktopServices::openUrl(url);
}
} // namespace

bool isWebAddress(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) &&
           !url.host().isEmpty();
}

bool isWebAddress(const QString& address) {
    // Strict parsing turns malformed text into an invalid URL, which then fails the validity test.
    return isWebAddress(QUrl(address, QUrl::StrictMode));
}

bool Launcher::openUrl(const QUrl& url) {
    if (!isWebAddress(url))
        return false;
    return launch(url);
}

bool Launcher::openLocalFile(const QString& path) {
    // An empty path is refused before it reaches the handler or the desktop.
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
    // A long name keeps its start and its end (the extension).
    return QStringLiteral("无法打开：") + shownLine(shown, 60, 20);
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
