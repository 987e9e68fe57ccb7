#pragma once

#include "core/account_store.h"
#include "core/api/api_client.h"
#include "core/api/user.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <memory>
#include <optional>
#include <vector>
#include <qcoro/qcorotask.h>

namespace vantrel::core {

// The session state shared by the whole user interface: server address, bearer token, signed-in
// user, tenant edition and the current client. Notifies (changed) when start-up ends, after
// sign-in, when the server address is set, after an account is adopted and when the last account
// signs out.
class AppState : public QObject {
    Q_OBJECT
public:
    // One caller of init() waiting for start-up to end; woken once, also when the state goes away.
    struct InitWaiter;

    explicit AppState(QObject* parent = nullptr);
    ~AppState() override;

    // The state of the running user interface (set by the root), for code far below it.
    static AppState* shared();
    static void setShared(AppState* state);

    // The current client. Callers keep the pointer for the duration of their call: a replaced
    // client stays alive until nobody uses it.
    std::shared_ptr<api::ApiClient> api() const { return m_api; }
    const std::optional<api::User>& user() const { return m_user; }
    const std::optional<QString>& token() const { return m_token; }
    QString server() const { return m_server; }
    const std::optional<QString>& edition() const { return m_edition; }
    bool initialized() const { return m_initialized; }
    bool signedIn() const { return m_token && m_user; }

    // Start-up: loads the saved accounts and adopts the active one with a profile refresh. Every
    // call waits for the same one run.
    QCoro::Task<> init();
    // Reads the profile of the current client; failures are swallowed.
    QCoro::Task<> refreshProfile();
    // Signs in on the current client (kept for the whole call) and stores the account.
    QCoro::Task<> login(QString tenantSlug, QString username, QString password);
    // A new client for the normalised address; it keeps the token only for the same address.
    void setServer(const QString& typed);
    QCoro::Task<> applyAccount(Account account);
    // Adopts a saved account and opens a new workbench for it; an unknown id does nothing.
    QCoro::Task<> switchTo(QString accountId);
    // Signs the current account out: the next saved account takes over, or the login screen.
    QCoro::Task<> logout();

    // The session-expired handler: told which client's call got a 401. Acts only for the current
    // client holding the active account's token, from the event loop, one sign-out at a time.
    void onSessionExpired(api::ApiClient* client);

signals:
    void changed();

private:
    QCoro::Task<> runInit();
    void adopt(const Account& account);
    void clearPersisted();
    bool expiryConcernsCurrent(api::ApiClient* client) const;
    std::shared_ptr<api::ApiClient> newClient(const QString& server);

    std::shared_ptr<api::ApiClient> m_api;
    std::optional<api::User> m_user;
    std::optional<QString> m_token;
    QString m_server;
    std::optional<QString> m_edition;
    bool m_initialized = false;
    bool m_initStarted = false;
    std::vector<std::shared_ptr<InitWaiter>> m_initWaiters;
    void wakeInitWaiters();

    bool m_signingOut = false;
    bool m_expiryQueued = false;
    QPointer<api::ApiClient> m_expiredDuringSignOut;
};

} // namespace vantrel::core
