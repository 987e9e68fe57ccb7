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

void Launcher::setHandler(Handler h) {
    handler() = std::move(h);
}

} // namespace vantrel::platform
