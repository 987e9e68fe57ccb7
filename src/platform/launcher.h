#pragma once

#include <QString>
#include <QUrl>
#include <functional>

namespace vantrel::platform {

// Opens web addresses in the external browser and local files with their default application.
class Launcher {
public:
    // Only http and https addresses are handed over; others give false.
    static bool openUrl(const QUrl& url);
    static bool openLocalFile(const QString& path);

    // Tests: capture what would be opened instead of opening it.
    using Handler = std::function<bool(const QUrl&)>;
    static void setHandler(Handler handler);
};

} // namespace vantrel::platform
