#include "platform/launcher.h"

#include "platform/hidden_characters.h"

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

// The first code points of `unit` that take at most `room` code units.
QString headOf(const QString& unit, qsizetype room) {
    qsizetype end = 0;
    while (end < unit.size()) {
        const qsizetype next = end + codePointAt(unit, end).second;
        if (next > room)
            break;
        end = next;
    }
    return unit.left(end);
}

// A name as one line of a notice: hidden characters as marks; longer than the line, its start
// and its end (the extension), cut between characters.
QString shownName(const QString& name) {
    constexpr qsizetype kMax = 60;
    constexpr qsizetype kTail = 20;
    const QStringList units = markedUnits(name);
    QString shown = units.join(QString());
    if (shown.size() > kMax) {
        QString head;
        qsizetype used = 0;
        while (used < units.size() && head.size() + units[used].size() <= kMax - kTail - 1)
            head += units[used++];
        if (used == 0) // one character far longer than the line (a pile of combining marks)
            head = headOf(units[0], kMax - kTail - 1);
        QString tail;
        for (qsizetype i = units.size() - 1; i >= used && tail.size() + units[i].size() <= kTail; --i)
            tail.prepend(units[i]);
        shown = head + QChar(0x2026) + tail;
    }
    for (qsizetype i = 0; i < shown.size();) {
        const auto [c, width] = codePointAt(shown, i);
        const QChar::Direction direction = QChar::direction(c);
        if (direction == QChar::DirR || direction == QChar::DirAL || direction == QChar::DirAN)
            return QChar(0x2068) + shown + QChar(0x2069);
        i += width;
    }
    return shown;
}
} // namespace

bool isWebAddress(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) &&
           !url.host().isEmpty();
}

bool isWebAddress(const QString& address) {
    return isWebAddress(QUrl(address, QUrl::StrictMode));
}

bool Launcher::openUrl(const QUrl& url) {
    if (!isWebAddress(url))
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
    return QStringLiteral("无法打开：") + shownName(shown);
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
