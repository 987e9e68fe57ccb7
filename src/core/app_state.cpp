#include "core/app_state.h"

#include "api/api_client.h"
#include "api/json_read.h"
#include "platform/async.h"
#include "platform/preferences.h"
#include "platform/secret_protection.h"

#include <QDateTime>
#include <QTimer>

namespace vantrel::core {

using api::ApiClient;
using api::Json;
using api::User;
using platform::Preferences;

namespace {

QString jsonText(const Json& value) {
    return QString::fromUtf8(api::dumpJson(value));
}

// A profile's "user" that names somebody; anything else keeps the user already held.
std::optional<User> usableUser(const Json& profile) {
    const Json& u = api::read::at(profile, "user");
    if (!u.is_object())
        return std::nullopt;
    User user = User::fromJson(u);
    if (user.id == 0 && user.username.isEmpty())
        return std::nullopt;
    return user;
}

std::optional<QString> editionOf(const Json& profile) {
    const Json& tenant = api::read::at(profile, "tenant");
    if (!tenant.is_object())
        return std::nullopt;
    return api::read::optText(tenant, "edition");
}

} // namespace

AppState::AppState(QObject* parent) : AppState(Session::Timings{}, parent) {}

AppState::AppState(const Session::Timings& sessionTimings, QObject* parent)
    : QObject(parent), m_sessionTimings(sessionTimings), m_initDone(std::make_shared<Latch>()) {
    replace(
        Session::create(QString(), {}, {}, {}, m_sessionTimings)); // the default server address, signed out
}

void AppState::setSessionTimings(const Session::Timings& timings) {
    m_sessionTimings = timings;
    m_session->setTimings(timings);
}

// Callers of init() still waiting are woken on a later turn of the event loop.
AppState::~AppState() {
    Latch::openLater(m_initDone);
}

void AppState::replace(std::shared_ptr<Session> next) {
    if (m_session)
        disconnect(m_session.get(), &Session::expired, this, nullptr);
    m_session = std::move(next);
    Session* session = m_session.get();
    connect(session, &Session::expired, this, [this, session] { onSessionExpired(session); });
}

QCoro::Task<> AppState::init() {
    if (m_initialized)
        co_return;
    const std::shared_ptr<Latch> done = m_initDone;
    if (!m_initStarted) {
        m_initStarted = true;
        runInit(); // runs on by itself; every caller waits for its end below
    }
    co_await done->wait();
}

QCoro::Task<> AppState::runInit() {
    AccountStore::init();
    AccountStore::migrateLegacy();
    if (const std::optional<Account> active = AccountStore::getActiveAccount()) {
        adopt(*active);
        co_await refreshProfile(); // unwinds this too when the state goes meanwhile
    }
    m_initialized = true;
    Latch::openLater(m_initDone); // away from whatever is listening to `changed`
    emit changed();
}

// The account's server, token and stored user in a new session. The edition stays until the
// profile refresh reads the new one.
void AppState::adopt(const Account& account) {
    std::optional<User> user;
    if (account.userJson)
        user = User::fromJson(*account.userJson);
    replace(Session::create(account.server, account.token, std::move(user), m_session->edition(),
                            m_sessionTimings));
}

QCoro::Task<> AppState::refreshProfile() {
    return refresh(m_session);
}

QCoro::Task<> AppState::refresh(std::shared_ptr<Session> session) {
    if (!session->token())
        co_return;
    QCoro::Task<Outcome<Json>> call = settle(this, session->api()->with(this).meRaw());
    const Outcome<Json> reply = co_await call;
    // A reply for a session that has been replaced meanwhile is dropped.
    if (session != m_session)
        co_return;
    // Offline: what is held stays.
    if (reply) {
        const Json& profile = reply.value();
        if (std::optional<User> user = usableUser(profile))
            session->setUser(std::move(user));
        session->setEdition(editionOf(profile));
        if (session->user())
            Preferences::set(QStringLiteral("user"), jsonText(session->user()->toJson()));
        Preferences::set(QStringLiteral("edition"), session->edition().value_or(QString()));
    }
    // The channel opens with the session whatever the server answered, and keeps reopening until
    // the server is back; only a token just refused (its sign-out is on its way) opens nothing.
    if (!m_expiryQueued)
        session->connectDevice();
}

QCoro::Task<> AppState::login(QString tenantSlug, QString username, QString password) {
    QPointer<AppState> self(this);
    const std::shared_ptr<ApiClient> api = m_session->api(); // the client the sign-in started with
    const api::LoginResult result = co_await api->login(tenantSlug, username, password);
    const Json profile = co_await api->meRaw();
    if (!self)
        co_return;

    // The signed-in session gets a client of its own; the token leaves the one that signed in.
    const Json& userJson = api::read::at(profile, "user");
    const std::shared_ptr<Session> session = Session::create(
        api->server(), result.token, User::fromJson(userJson.is_object() ? userJson : Json::object()),
        editionOf(profile), m_sessionTimings);
    api->setToken(std::nullopt);
    replace(session);

    Preferences::set(QStringLiteral("server"), session->server());
    const QString sealed = platform::protectSecret(result.token);
    if (!sealed.isEmpty())
        Preferences::set(QStringLiteral("token"), sealed);
    Preferences::set(QStringLiteral("user"), jsonText(session->user()->toJson()));
    Preferences::set(QStringLiteral("edition"), session->edition().value_or(QString()));

    Account account;
    account.server = session->server();
    account.token = result.token;
    if (userJson.is_object())
        account.userJson = userJson;
    account.lastActiveAt = QDateTime::currentMSecsSinceEpoch();
    AccountStore::upsert(account);

    emit changed();
    session->connectDevice();
    emit sessionReplaced();
}

void AppState::setServer(const QString& typed) {
    const std::shared_ptr<Session> current = m_session;
    const std::shared_ptr<Session> next =
        Session::create(typed, std::nullopt, current->user(), current->edition(), m_sessionTimings);
    // A token only ever goes to the server that issued it.
    if (next->server() == current->server())
        next->api()->setToken(current->token());
    replace(next);
    emit changed();
    Preferences::set(QStringLiteral("server"), next->server());
}

QCoro::Task<> AppState::applyAccount(Account account) {
    adopt(account);
    AccountStore::setActiveId(account.id);
    co_await refreshProfile();
    emit changed();
}

QCoro::Task<> AppState::switchTo(QString accountId) {
    const QList<Account> accounts = AccountStore::getAccounts();
    const auto it =
        std::find_if(accounts.cbegin(), accounts.cend(), [&](const Account& a) { return a.id == accountId; });
    if (it == accounts.cend())
        co_return;
    co_await applyAccount(*it);
    emit sessionReplaced();
}

QCoro::Task<> AppState::logout() {
    if (m_signingOut)
        co_return; // one sign-out at a time
    m_signingOut = true;
    const std::optional<Account> active = AccountStore::getActiveAccount();
    const QList<Account> remaining = AccountStore::remove(active ? active->id : AccountStore::activeId());
    if (!remaining.isEmpty()) {
        const Account next = remaining.first();
        adopt(next);
        AccountStore::setActiveId(next.id);
        co_await refreshProfile();
        emit sessionReplaced();
    } else {
        clearPersisted();
        emit signedOut();
    }
    m_signingOut = false;
    // The next account's token may have been refused while this sign-out was running.
    const QPointer<Session> refused = std::exchange(m_expiredDuringSignOut, nullptr);
    if (refused)
        onSessionExpired(refused);
}

void AppState::addAccount() {
    emit addAccountRequested();
}

// Nobody is signed in any more: a signed-out session for the same server and edition.
void AppState::clearPersisted() {
    const std::shared_ptr<Session> old = m_session;
    old->clearToken();
    replace(Session::create(old->server(), std::nullopt, std::nullopt, old->edition(), m_sessionTimings));
    Preferences::remove(QStringLiteral("token"));
    Preferences::remove(QStringLiteral("user"));
    emit changed();
}

bool AppState::expiryConcernsCurrent(Session* session) const {
    if (!session || session != m_session.get() || !session->signedIn())
        return false;
    const std::optional<Account> active = AccountStore::getActiveAccount();
    return active && active->token && session->token() == active->token;
}

void AppState::onSessionExpired(Session* session) {
    if (!expiryConcernsCurrent(session) || m_expiryQueued)
        return;
    m_expiryQueued = true;
    // Never inside the failing call: its caller (maybe a screen about to be replaced) finishes
    // first, and parallel refusals of one session collapse into this one sign-out.
    QTimer::singleShot(0, this, [this, s = QPointer<Session>(session)] {
        m_expiryQueued = false;
        if (!expiryConcernsCurrent(s))
            return;
        if (m_signingOut) {
            m_expiredDuringSignOut = s;
            return;
        }
        logout();
    });
}

} // namespace vantrel::core
