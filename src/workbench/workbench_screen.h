#pragma once

#include <QWidget>
#include <memory>

class QLabel;
class QVBoxLayout;

namespace vantrel::core {
class AppState;
class Session;
} // namespace vantrel::core

namespace vantrel::workbench {

// The main screen for now: who is signed in, the saved accounts to switch to, adding an account
// and signing out. It works with the session it was opened with until it is closed; switching,
// adding an account and signing out are asked of the session state, whose routing replaces the
// screen.
class WorkbenchScreen : public QWidget {
    Q_OBJECT
public:
    WorkbenchScreen(std::shared_ptr<core::Session> session, core::AppState& app, QWidget* parent = nullptr);
    ~WorkbenchScreen() override;

    const std::shared_ptr<core::Session>& session() const { return m_session; }

private:
    void render();

    std::shared_ptr<core::Session> m_session; // the session this screen was opened with
    core::AppState& m_app;
    QLabel* m_who;
    QLabel* m_detail;
    QVBoxLayout* m_accounts;
};

} // namespace vantrel::workbench
