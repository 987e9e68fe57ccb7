#include "app/vantrel_desktop_app.h"

#include "app/login_update.h"
#include "app/navigator.h"
#include "app/open_file_handler.h"
#include "app/start_up.h"
#include "app/workbench_wiring.h"
#include "core/app_state.h"
#include "core/screens/login_screen.h"
#include "core/screens/splash_screen.h"
#include "workbench/workbench_screen.h"

#include <QStackedWidget>
#include <QVBoxLayout>

namespace vantrel::app {

using core::AppState;

VantrelDesktopApp::VantrelDesktopApp(QWidget* parent) : VantrelDesktopApp(core::Session::Timings{}, parent) {}

VantrelDesktopApp::VantrelDesktopApp(const core::Session::Timings& sessionTimings, QWidget* parent)
    : QWidget(parent), m_state(new AppState(sessionTimings, this)), m_stack(new QStackedWidget(this)),
      m_openFile(new OpenFileHandler(this)) {
    prepareStart(); // before the first screen and the first read of the profile
    setObjectName(QStringLiteral("vantrelDesktopApp"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_stack);
    resize(1200, 800);
    setMinimumSize(900, 600);

    connect(m_state, &AppState::changed, this, &VantrelDesktopApp::build);
    connect(m_state, &AppState::sessionReplaced, this, &VantrelDesktopApp::showWorkbench);
    connect(m_state, &AppState::signedOut, this, &VantrelDesktopApp::showLogin);
    connect(m_state, &AppState::addAccountRequested, this, &VantrelDesktopApp::showLogin);
    connect(m_openFile, &OpenFileHandler::showRequested, this, &VantrelDesktopApp::bringToFront);
    m_splash = new core::SplashScreen(m_stack);
    m_stack->addWidget(m_splash);
    m_state->init(); // runs on by itself; `changed` tells when it has finished
    build();
}

VantrelDesktopApp::~VantrelDesktopApp() = default;

void VantrelDesktopApp::bringToFront() {
    setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    show();
    raise();
    activateWindow();
}

// Until start-up has finished only the splash screen shows; then the navigator takes over and
// from there on only the routes below replace the screen.
void VantrelDesktopApp::build() {
    if (m_navigator || !m_state->initialized())
        return;
    setWindowTitle(QStringLiteral("岚序 · 企业数字员工"));
    m_navigator = new Navigator(m_stack, this);
    if (m_state->signedIn())
        showWorkbench();
    else
        showLogin();
    m_stack->removeWidget(m_splash);
    m_splash->deleteLater();
    m_splash = nullptr;
    m_openFile->setNavigator(m_navigator);
    emit started();
}

// A new workbench for the current session; the screens of the previous one close.
void VantrelDesktopApp::showWorkbench() {
    if (!m_navigator)
        return; // the first screen follows the state when start-up ends
    m_navigator->replaceHome(
        new workbench::WorkbenchScreen(m_state->session(), *m_state, workbenchPanels(*m_navigator)));
}

void VantrelDesktopApp::showLogin() {
    if (!m_navigator)
        return;
    m_navigator->replaceHome(new core::LoginScreen(*m_state, &LoginUpdate::attach));
}

} // namespace vantrel::app
