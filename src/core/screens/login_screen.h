#pragma once

#include "core/screens/login_screen_state.h"

#include <QWidget>
#include <functional>

class QAction;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QToolButton;

namespace vantrel::ui {
class Spinner;
}

namespace vantrel::core {

class AppState;

// The sign-in screen: tenant slug, account and password on a centred card, the server settings
// behind the gear button at the top right.
class LoginScreen : public QWidget {
    Q_OBJECT
public:
    // What the shell adds to the screen once it is built: the update banner and the link to the
    // mobile client's download page (the login screen itself knows nothing of updates).
    using Extras = std::function<void(LoginScreen& screen)>;

    explicit LoginScreen(AppState& app, const Extras& extras = {}, QWidget* parent = nullptr);
    LoginScreenState& state() { return m_state; }

    // The place of the update banner (empty and hidden until an update is found) and the link to
    // the mobile client's download page (hidden until the extras wire it up).
    QWidget* updateBanner() const { return m_updateBanner; }
    QPushButton* downloadLink() const { return m_downloadLink; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void render();
    void openServerSettings();

    LoginScreenState m_state;
    QScrollArea* m_scroll;
    QToolButton* m_gear;
    QWidget* m_updateBanner;
    QLineEdit* m_tenant;
    QLineEdit* m_account;
    QLineEdit* m_password;
    QAction* m_eye;
    QFrame* m_errorBox;
    QLabel* m_errorLabel;
    QPushButton* m_loginButton;
    ui::Spinner* m_spinner;
    QPushButton* m_downloadLink;
};

} // namespace vantrel::core
