#pragma once

#include <QString>
#include <QUrl>
#include <functional>
#include <optional>

namespace vantrel::platform {

// Whether an address is a web address, the one test of local or remote wherever an address is
// opened: valid, with the scheme http or https (in any case: the parsed scheme decides, never a
// prefix of the text) and a host ("https:evil" and "http:///x" have none). The text is parsed
// strictly.
bool isWebAddress(const QUrl& url);
bool isWebAddress(const QString& address);

// Opens web addresses in the external browser and local files with their default application.
class Launcher {
public:
    // Only web addresses (isWebAddress) are handed over; others give false. False too when the
    // desktop does not open the address (no browser or no default application answers).
    static bool openUrl(const QUrl& url);
    static bool openLocalFile(const QString& path);

    // What the user is told when an address could not be opened: "无法打开：" and the file's name,
    // `name` when the window shows the file under one, else the last part of the address's path,
    // else its host. Never the query or the user info (a signed address carries its token there).
    // The name is shown on one line as it is: line breaks and the other hidden characters as
    // their marks (platform/hidden_characters.h); one holding right-to-left text between the
    // isolates U+2068 and U+2069, so that it cannot reorder the text around it; a long one cut
    // between characters to its start and its end (the extension).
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
