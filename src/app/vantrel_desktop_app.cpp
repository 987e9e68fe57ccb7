#include "core/vantrel_desktop_app.h"

#include "core/app_state.h"
#include "core/navigator.h"
#include "core/splash_screen.h"

#include <QStackedWidget>
#include <QVBoxLayout>

namespace vantrel::core {

VantrelDesktopApp::VantrelDesktopApp(QWidget* parent)
    : QWidget(parent), m_state(new AppState(this)), m_stack(new QStackedWidget(this)) {
    setObjectName(QStringLiteral("vantrelDesktopApp"));
    AppState::setShared(m_state);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_stack);
    resize(1200, 800);
    setMinimumSize(900, 600);

    connect(m_state, &AppState::changed, this, &VantrelDesktopApp::build);
    m_splash = new SplashScreen(m_stack);
    m_stack->addWidget(m_splash);
    m_state->init();  // runs on by itself; `changed` tells when it has finished
    build();
}

VantrelDesktopApp::~VantrelDesktopApp() {
    if (Navigator::key() == m_navigator) Navigator::setKey(nullptr);
}

// Until start-up has finished only the splash screen shows; then the navigator takes over and
// from there on only its route changes replace the screen.
void VantrelDesktopApp::build() {
    if (m_navigator || !m_state->initialized()) return;
    setWindowTitle(QStringLiteral("岚序 · 企业数字员工"));
    m_navigator = new Navigator(m_stack, this);
    m_navigator->replaceHome(m_state->signedIn() ? makeWorkbenchScreen(*m_state) : makeLoginScreen(*m_state));
    m_stack->removeWidget(m_splash);
    m_splash->deleteLater();
    m_splash = nullptr;
    Navigator::setKey(m_navigator);
    emit started();
}

} // namespace vantrel::core
