#include "core/app_state.h"

#include "core/api/json_read.h"
#include "core/device/device_channel.h"
#include "core/navigator.h"
#include "platform/preferences.h"
#include "platform/secret_protection.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QTimer>
#include <coroutine>

namespace vantrel::core {

using api::ApiClient;
using api::Json;
using api::User;
using platform::Preferences;

namespace {

QPointer<AppState>& sharedRef() {
    static QPointer<AppState> s;
    return s;
}

QString jsonText(const Json& value) { return QString::fromUtf8(api::dumpJson(value)); }

// A profile's "user" that names somebody; anything else keeps the user already held.
std::optional<User> usableUser(const Json& profile) {
    const Json& u = api::read::at(profile, "user");
    if (!u.is_object()) return std::nullopt;
    User user = User::fromJson(u);
    if (user.id == 0 && user.username.isEmpty()) return std::nullopt;
    return user;
}

std::optional<QString> editionOf(const Json& profile) {
    const Json& tenant = api::read::at(profile, "tenant");
    if (!tenant.is_object()) return std::nullopt;
    return api::read::optText(tenant, "edition");
}

// The device-events channel made with the client in newClient.
device::DeviceChannel& deviceChannelOf(ApiClient& api) {
    return *api.findChild<device::DeviceChannel*>(QString(), Qt::FindDirectChildrenOnly);
}

void showHome(QWidget* (*make)(AppState&), AppState& app) {
    if (Navigator* nav = Navigator::key()) nav->replaceHome(make(app));
}

} // namespace

AppState::AppState(QObject* parent) : QObject(parent) {
    m_server = ApiClient::normalizeServer(QString());
    m_api = newClient(m_server);
}

// Holds the handle of one waiting init() call. The awaitable holds a plain pointer (GCC 12 can
// destroy a co_await operand's temporaries twice, so they must be trivially destructible).
struct AppState::InitWaiter {
    std::coroutine_handle<> handle;
    bool ready = false;
    void wake() {
        ready = true;
        if (auto h = std::exchange(handle, {})) h.resume();
    }
};

namespace {
struct InitWaiterAwait {
    AppState::InitWaiter* waiter;
    bool await_ready() const noexcept { return waiter->ready; }
    void await_suspend(std::coroutine_handle<> h) noexcept { waiter->handle = h; }
    void await_resume() const noexcept {}
};
} // namespace

AppState::~AppState() {
    if (sharedRef() == this) sharedRef() = nullptr;
    wakeInitWaiters();
}

// Wakes the waiting init() calls on a later turn of the event loop, away from whatever ends
// start-up or destroys the state.
void AppState::wakeInitWaiters() {
    if (m_initWaiters.empty()) return;
    QTimer::singleShot(0, QCoreApplication::instance(), [waiters = std::exchange(m_initWaiters, {})] {
        for (const auto& w : waiters) w->wake();
    });
}

AppState* AppState::shared() { return sharedRef(); }
void AppState::setShared(AppState* state) { sharedRef() = state; }

// Clients are deleted at the next turn of the event loop, never inside one of their own calls.
std::shared_ptr<ApiClient> AppState::newClient(const QString& server) {
    auto* client = new ApiClient(server);
    new device::DeviceChannel(*client, client);
    connect(client, &ApiClient::sessionExpired, this, [this, client] { onSessionExpired(client); });
    return std::shared_ptr<ApiClient>(client, [](ApiClient* c) { c->deleteLater(); });
}

QCoro::Task<> AppState::init() {
    if (m_initialized) co_return;
    if (!m_initStarted) {
        m_initStarted = true;
        runInit();  // runs on by itself; every caller waits for its end below
    }
    if (m_initialized) co_return;  // start-up had nothing to wait for
    const auto waiter = std::make_shared<InitWaiter>();
    m_initWaiters.push_back(waiter);
    co_await InitWaiterAwait{waiter.get()};
}

QCoro::Task<> AppState::runInit() {
    QPointer<AppState> self(this);
    AccountStore::init();
    AccountStore::migrateLegacy();
    if (const std::optional<Account> active = AccountStore::getActiveAccount()) {
        adopt(*active);
        co_await refreshProfile();
        if (!self) co_return;
    }
    m_initialized = true;
    wakeInitWaiters();
    emit changed();
}

void AppState::adopt(const Account& account) {
    m_server = account.server;
    m_token = account.token;
    m_user = account.userJson ? std::optional<User>(User::fromJson(*account.userJson)) : std::nullopt;
    m_api = newClient(m_server);
    m_api->setToken(m_token);
}

QCoro::Task<> AppState::refreshProfile() {
    if (!m_token) co_return;
    QPointer<AppState> self(this);
    const std::shared_ptr<ApiClient> api = m_api;
    Json profile;
    try {
        profile = co_await api->meRaw();
    } catch (...) {
        co_return;  // offline or refused: what is held stays
    }
    // A reply for a client that has been replaced meanwhile belongs to another session.
    if (!self || api != m_api) co_return;
    if (std::optional<User> user = usableUser(profile)) m_user = std::move(user);
    m_edition = editionOf(profile);
    if (m_user) Preferences::set(QStringLiteral("user"), jsonText(m_user->toJson()));
    Preferences::set(QStringLiteral("edition"), m_edition.value_or(QString()));
    deviceChannelOf(*api).connectDevice();
}

QCoro::Task<> AppState::login(QString tenantSlug, QString username, QString password) {
    QPointer<AppState> self(this);
    const std::shared_ptr<ApiClient> api = m_api;  // the client the sign-in started with
    const api::LoginResult result = co_await api->login(tenantSlug, username, password);
    const Json profile = co_await api->meRaw();
    if (!self) co_return;

    const Json& userJson = api::read::at(profile, "user");
    m_api = api;
    m_server = api->server();
    m_token = result.token;
    m_user = User::fromJson(userJson.is_object() ? userJson : Json::object());
    m_edition = editionOf(profile);

    Preferences::set(QStringLiteral("server"), m_server);
    const QString sealed = platform::protectSecret(*m_token);
    if (!sealed.isEmpty()) Preferences::set(QStringLiteral("token"), sealed);
    Preferences::set(QStringLiteral("user"), jsonText(m_user->toJson()));
    Preferences::set(QStringLiteral("edition"), m_edition.value_or(QString()));

    Account account;
    account.server = m_server;
    account.token = m_token;
    if (userJson.is_object()) account.userJson = userJson;
    account.lastActiveAt = QDateTime::currentMSecsSinceEpoch();
    AccountStore::upsert(account);

    emit changed();
    deviceChannelOf(*api).connectDevice();
}

void AppState::setServer(const QString& typed) {
    const QString normalized = ApiClient::normalizeServer(typed);
    // A token only ever goes to the server that issued it.
    const bool sameServer = normalized == m_api->server();
    m_server = normalized;
    m_api = newClient(normalized);
    if (sameServer) m_api->setToken(m_token);
    emit changed();
    Preferences::set(QStringLiteral("server"), m_server);
}

QCoro::Task<> AppState::applyAccount(Account account) {
    QPointer<AppState> self(this);
    adopt(account);
    AccountStore::setActiveId(account.id);
    co_await refreshProfile();
    if (!self) co_return;
    emit changed();
}

QCoro::Task<> AppState::switchTo(QString accountId) {
    QPointer<AppState> self(this);
    const QList<Account> accounts = AccountStore::getAccounts();
    const auto it = std::find_if(accounts.cbegin(), accounts.cend(),
                                 [&](const Account& a) { return a.id == accountId; });
    if (it == accounts.cend()) co_return;
    co_await applyAccount(*it);
    if (!self) co_return;
    showHome(&makeWorkbenchScreen, *this);
}

QCoro::Task<> AppState::logout() {
    if (m_signingOut) co_return;  // one sign-out at a time
    m_signingOut = true;
    QPointer<AppState> self(this);
    const std::optional<Account> active = AccountStore::getActiveAccount();
    const QList<Account> remaining = AccountStore::remove(active ? active->id : AccountStore::activeId());
    if (!remaining.isEmpty()) {
        const Account next = remaining.first();
        adopt(next);
        AccountStore::setActiveId(next.id);
        co_await refreshProfile();
        if (!self) co_return;
        showHome(&makeWorkbenchScreen, *this);
    } else {
        clearPersisted();
        showHome(&makeLoginScreen, *this);
    }
    m_signingOut = false;
    // The next account's token may have been refused while this sign-out was running.
    QPointer<ApiClient> refused = std::exchange(m_expiredDuringSignOut, nullptr);
    if (refused) onSessionExpired(refused);
}

void AppState::clearPersisted() {
    m_token.reset();
    m_user.reset();
    m_api->setToken(std::nullopt);
    Preferences::remove(QStringLiteral("token"));
    Preferences::remove(QStringLiteral("user"));
    emit changed();
}

bool AppState::expiryConcernsCurrent(ApiClient* client) const {
    if (!client || client != m_api.get() || !signedIn()) return false;
    const std::optional<Account> active = AccountStore::getActiveAccount();
    return active && active->token && client->token() == active->token;
}

void AppState::onSessionExpired(ApiClient* client) {
    if (!expiryConcernsCurrent(client) || m_expiryQueued) return;
    m_expiryQueued = true;
    // Never inside the failing call: its caller (maybe a screen about to be replaced) finishes
    // first, and parallel refusals of one client collapse into this one sign-out.
    QTimer::singleShot(0, this, [this, c = QPointer<ApiClient>(client)] {
        m_expiryQueued = false;
        if (!expiryConcernsCurrent(c)) return;
        if (m_signingOut) {
            m_expiredDuringSignOut = c;
            return;
        }
        logout();
    });
}

} // namespace vantrel::core
