/*
 * Holds the login form's values and runs a sign-in against the app state. The three field setters
 * store text without emitting; toggleObscure, setServerText, setError and open emit changed for
 * the screen to redraw. submit checks the fields, marks itself busy, hands the effective server to
 * the app and starts the login. It then clears busy and emits either signedIn or an error built by
 * failureText.
 */
#include "core/screens/login_screen_state.h"

#include "core/app_state.h"
#include "net/network_error.h"
#include "platform/async.h"

namespace vantrel::core {

using api::ApiClient;

LoginScreenState::LoginScreenState(AppState& app, QObject* parent)
    : QObject(parent), m_app(app), m_serverText(ApiClient::defaultServer()) {}

// For example "  " gives the default server, and " a.example " gives "a.example".
QString LoginScreenState::effectiveServer() const {
    const QString trimmed = m_serverText.trimmed();
    return trimmed.isEmpty() ? ApiClient::defaultServer() : trimmed;
}

void LoginScreenState::toggleObscure() {
    m_obscure = !m_obscure;
    emit changed();
}

void LoginScreenState::setServerText(const QString& text) {
    m_serverText = text.trimmed();
    emit changed();
}

void LoginScreenState::setError(std::optional<QString> error) {
    m_error = std::move(error);
    emit changed();
}

void LoginScreenState::open() {
    m_error.reset();
    // A blank session server keeps the current text, which starts as the default server.
    if (!m_app.server().trimmed().isEmpty())
        m_serverText = m_app.server();
    emit changed();
}

void LoginScreenState::submit() {
    // While busy nothing else happens, not even clearing the error.
    if (m_busy)
        return;
    m_error.reset();
    const QString slug = m_tenantSlug.trimmed();
    const QString account = m_account.trimmed();
    const QString password = m_password; // as typed: blanks are a password too
    // One blank field after trimming, such as a slug of "  ", stops here with one combined message
    // and never marks the state busy.
    if (slug.isEmpty() || account.isEmpty() || password.isEmpty()) {
        setError(QStringLiteral("请填写团队标识、账号与密码"));
        return;
    }
    m_busy = true;
    emit changed();
    // The effective server is handed to the app before the login call is made.
    m_app.setServer(effectiveServer());
    whenDone(
        m_app.login(slug, account, password), this,
        [this] {
            m_busy = false;
            emit changed();
            emit signedIn();
        },
        [this](const std::exception_ptr& error) {
            m_busy = false;
            setError(failureText(error));
        });
}

// Rethrows the stored exception so that catch clauses can pick the text by the failure's type.
QString LoginScreenState::failureText(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const api::ApiError& e) {
        return e.message();
    } catch (const net::NetworkError& e) {
        // Every failure of the connection itself (made or broken) gets the one network text; TLS
        // and HTTP protocol failures show their own.
        const QString socketFailure = QStringLiteral("登录失败：网络连接失败，请检查网络后重试");
        using Kind = net::NetworkError::Kind;
        switch (e.kind()) {
        case Kind::HostLookup:
            return QStringLiteral("登录失败：无法解析服务器地址，请检查网络连接与服务器地址是否正确");
        case Kind::Connect:
        case Kind::Timeout:
        case Kind::Cancelled:
            return socketFailure;
        case Kind::Tls:
        case Kind::Protocol:
            break;
        }
        // Tls and Protocol fall through here, so they too get the network text if the connection
        // was lost.
        if (e.connectionLost())
            return socketFailure;
        return QStringLiteral("登录失败：") + e.text();
    } catch (...) {
    }
    // Anything that is neither an ApiError nor a NetworkError ends up here, with errorText's
    // wording.
    return QStringLiteral("登录失败：") + errorText(error);
}

} // namespace vantrel::core
