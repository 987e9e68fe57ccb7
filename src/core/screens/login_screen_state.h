#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <exception>
#include <optional>

namespace vantrel::core {

class AppState;

// The login screen's state: the three fields, the server address chosen in the settings dialog,
// the sign-in in progress and its error.
class LoginScreenState : public QObject {
    Q_OBJECT
public:
    explicit LoginScreenState(AppState& app, QObject* parent = nullptr);

    QString tenantSlug() const { return m_tenantSlug; }
    QString account() const { return m_account; }
    QString password() const { return m_password; }
    QString serverText() const { return m_serverText; }
    // The server text trimmed, or the default server address when that is blank.
    QString effectiveServer() const;
    bool busy() const { return m_busy; }
    bool obscure() const { return m_obscure; }
    std::optional<QString> error() const { return m_error; }

    void setTenantSlug(const QString& text) { m_tenantSlug = text; }
    void setAccount(const QString& text) { m_account = text; }
    void setPassword(const QString& text) { m_password = text; }
    void toggleObscure();
    // What the settings dialog saves (trimmed); applied at the next sign-in.
    void setServerText(const QString& text);

    // Opening: clears the error, takes the session's server address.
    void open();
    // The sign-in button and Enter in the password field. Does nothing while a sign-in runs.
    void submit();

    // The text shown for a failed sign-in.
    static QString failureText(const std::exception_ptr& error);

signals:
    void changed();
    void signedIn(); // the session state has made the new session current

private:
    void setError(std::optional<QString> error);

    AppState& m_app;
    QString m_tenantSlug;
    QString m_account;
    QString m_password;
    QString m_serverText;
    bool m_busy = false;
    bool m_obscure = true;
    std::optional<QString> m_error;
};

} // namespace vantrel::core
