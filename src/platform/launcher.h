#pragma once

#include <QString>
#include <QUrl>
#include <functional>
#include <optional>

namespace vantrel::platform {

// Opens web addresses in the external browser and local files with their default application.
class Launcher {
public:
    // Only http and https addresses are handed over; others give false. False too when the
    // desktop does not open the address (no browser or no default application answers).
    static bool openUrl(const QUrl& url);
    static bool openLocalFile(const QString& path);

    // What the user is told when an address could not be opened: "无法打开：" and the file's name,
    // `name` when the window shows the file under one, else the last part of the address's path,
    // else its host. Never the query or the user info (a signed address carries its token there).
    static QString refusalNotice(const QUrl& url, const QString& name = {});
    // openUrl and openLocalFile for a window that tells the user: none when the address was
    // opened, else its refusalNotice.
    static std::optional<QString> openUrlOrNotice(const QUrl& url, const QString& name = {});
    static std::optional<QString> openLocalFileOrNotice(const QString& path, const QString& name = {});

    // Tests: answer in place of the desktop (true: opened, false: refused), nothing is opened.
    using Handler = std::function<bool(const QUrl&)>;
    static void setHandler(Handler handler);
};

} // namespace vantrel::platform
