#pragma once

#include "core/session.h"

#include <QWidget>

class QStackedWidget;

namespace vantrel::core {
class AppState;
}

namespace vantrel::app {

class Navigator;
class OpenFileHandler;

// The root window: the splash screen while start-up runs, then the navigator with the login
// screen or the workbench as its first screen. It routes: a new signed-in session (sign-in,
// switch, sign-out with accounts left) gets a new workbench, the last sign-out and adding an
// account the login screen, and a file handed over opens in the previewer on top once start-up
// has finished.
class VantrelDesktopApp : public QWidget {
    Q_OBJECT
public:
    explicit VantrelDesktopApp(QWidget* parent = nullptr);
    // Sessions made with these time constants (tests shorten them).
    explicit VantrelDesktopApp(const core::Session::Timings& sessionTimings, QWidget* parent = nullptr);
    ~VantrelDesktopApp() override;

    core::AppState& state() { return *m_state; }
    // Null until start-up has finished.
    Navigator* navigator() const { return m_navigator; }
    OpenFileHandler& openFileHandler() { return *m_openFile; }
    // The window raised and made active, out of its minimized state (a second start of the
    // program asks for it).
    void bringToFront();

signals:
    void started(); // start-up has finished and the first screen is shown

private:
    void build();
    void showWorkbench();
    void showLogin();

    core::AppState* m_state;
    QStackedWidget* m_stack;
    OpenFileHandler* m_openFile;
    QWidget* m_splash = nullptr;
    Navigator* m_navigator = nullptr;
};

} // namespace vantrel::app
