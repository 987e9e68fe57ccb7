#pragma once

#include <QWidget>
#include <memory>

class QLabel;
class QVBoxLayout;

namespace vantrel::api {
class ApiClient;
}
namespace vantrel::core {
class AppState;
}

namespace vantrel::workbench {

// The main screen for now: who is signed in, the saved accounts to switch to, adding an account
// and signing out.
class WorkbenchScreen : public QWidget {
    Q_OBJECT
public:
    explicit WorkbenchScreen(core::AppState& app, QWidget* parent = nullptr);
    ~WorkbenchScreen() override;

private:
    void render();

    core::AppState& m_app;
    std::shared_ptr<api::ApiClient> m_api;  // the client this screen was opened with
    QLabel* m_who;
    QLabel* m_detail;
    QVBoxLayout* m_accounts;
};

} // namespace vantrel::workbench
