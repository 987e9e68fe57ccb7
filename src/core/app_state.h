#pragma once

#include "core/account_store.h"
#include "api/user.h"
#include "core/session.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace vantrel {
class Latch;
}

namespace vantrel::core {

// The session state of the whole user interface: it always holds exactly one current Session
// (signed out: no token or no user, still with a server and a client for the login screen) and
// replaces it whole at sign-in, switch and sign-out. It performs start-up, sign-in, setting the
// server address, switching and signing out, and signs the current account out when its client's
// token is refused.
//
// It never shows a screen. It notifies (changed) when start-up ends, after sign-in, when the
// server address is set, after an account is adopted and when the last account signs out; the
// routing above it follows sessionReplaced, signedOut and addAccountRequested.
class AppState : public QObject {
    Q_OBJECT
public:
    explicit AppState(QObject* parent = nullptr);
    // Sessions made with these time constants (tests shorten them).
    explicit AppState(const Session::Timings& sessionTimings, QObject* parent = nullptr);
    ~AppState() override;

    // The current session. Screens keep the one they were opened with.
    std::shared_ptr<Session> session() const { return m_session; }

    // The current session's values, read from it.
    std::shared_ptr<api::ApiClient> api() const { return m_session->api(); }
    std::optional<api::User> user() const { return m_session->user(); }
    std::optional<QString> token() const { return m_session->token(); }
    QString server() const { return m_session->server(); }
    std::optional<QString> edition() const { return m_session->edition(); }
    bool signedIn() const { return m_session->signedIn(); }
    bool initialized() const { return m_initialized; }

    // Start-up: loads the saved accounts and adopts the active one with a profile refresh. Every
    // call waits for the same one run.
    QCoro::Task<> init();
    // Reads the profile of the current session; failures are swallowed.
    QCoro::Task<> refreshProfile();
    // Signs in on the current session's client (kept for the whole call), stores the account and
    // makes a new signed-in session current.
    QCoro::Task<> login(QString tenantSlug, QString username, QString password);
    // A new session for the address as typed; it keeps the token only for the same address.
    void setServer(const QString& typed);
    QCoro::Task<> applyAccount(Account account);
    // Adopts a saved account (sessionReplaced follows); an unknown id does nothing.
    QCoro::Task<> switchTo(QString accountId);
    // Signs the current account out: the next saved account takes over (sessionReplaced), or
    // nobody is signed in any more (signedOut).
    QCoro::Task<> logout();
    // Asks for the login screen to sign in to one more account (addAccountRequested).
    void addAccount();
    // The time constants given to the current session and to every session made from now on.
    void setSessionTimings(const Session::Timings& timings);

signals:
    void changed();
    // A new signed-in session is current after a sign-in, a switch or a sign-out with accounts
    // left: it gets a new workbench.
    void sessionReplaced();
    // The last account has signed out: the login screen.
    void signedOut();
    // The login screen is wanted to add an account; the current session stays until a sign-in.
    void addAccountRequested();

private:
    QCoro::Task<> runInit();
    QCoro::Task<> refresh(std::shared_ptr<Session> session);
    // Makes `next` the current session and listens for the refusal of its token.
    void replace(std::shared_ptr<Session> next);

    Session::Timings m_sessionTimings;
    void adopt(const Account& account);
    void clearPersisted();
    // A refusal of the current session's token, acted on from the event loop, one sign-out at a
    // time; refusals of a session that is no longer current sign nobody out.
    void onSessionExpired(Session* session);
    bool expiryConcernsCurrent(Session* session) const;

    std::shared_ptr<Session> m_session;
    bool m_initialized = false;
    bool m_initStarted = false;
    std::shared_ptr<Latch> m_initDone; // opened when start-up has finished (or the state goes)

    bool m_signingOut = false;
    bool m_expiryQueued = false;
    QPointer<Session> m_expiredDuringSignOut;
};

} // namespace vantrel::core
