#pragma once

#include "api/app_version_info.h"

#include <QObject>
#include <optional>

namespace vantrel::core {
class LoginScreen;
}

namespace vantrel::app {

// The login screen's update part: one update check when the screen opens, the update banner when
// it finds a newer release, and the link to the mobile client's download page. The check starts
// once the screen's first frame has been painted, so that the window shows before the HTTP stack
// and its TLS library are loaded. It lives as a child of the screen and goes with it.
class LoginUpdate : public QObject {
    Q_OBJECT
public:
    // Wires the download link; the update check follows the screen's first paint.
    explicit LoginUpdate(core::LoginScreen& screen);

    // The login screen's extras (LoginScreen::Extras).
    static void attach(core::LoginScreen& screen);

    // A newer release found by the check (kept until the screen closes).
    bool updateAvailable() const { return m_updateAvailable; }
    std::optional<api::AppVersionInfo> updateInfo() const { return m_updateInfo; }

signals:
    void changed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void checkForUpdate();
    void showBanner(const api::AppVersionInfo& info);

    core::LoginScreen& m_screen;
    bool m_updateAvailable = false;
    std::optional<api::AppVersionInfo> m_updateInfo;
};

} // namespace vantrel::app
