#include "core/account_store.h"

#include "api/json_read.h"
#include "platform/preferences.h"
#include "platform/secret_protection.h"

#include <QDateTime>
#include <QHash>
#include <QLockFile>
#include <QtDebug>
#include <chrono>

namespace vantrel::core {

using api::Json;
using platform::Preferences;

namespace {

const QString kAccountsKey = QStringLiteral("vantrel_accounts");
const QString kActiveKey = QStringLiteral("vantrel_active");

struct State {
    QList<Account> accounts;
    QString activeId;
    bool loaded = false;
    // Sealed tokens this version cannot open (another key, a newer form), by account id: such an
    // account counts as signed out, and its stored value is written back as it was.
    QHash<QString, QString> unopened;
    // The last write failed: the cache is ahead of the store and is what the next write tries again.
    bool unsaved = false;
};

State& state() {
    static State s;
    return s;
}

qint64 nowMs() {
    return QDateTime::currentMSecsSinceEpoch();
}

// The identity of a sign-in: the same user name on the same server is the same account.
QString keyOf(const Account& a) {
    std::optional<QString> name;
    if (a.userJson)
        name = api::read::optText(*a.userJson, "username");
    return a.server + QLatin1Char('|') + name.value_or(QStringLiteral("null"));
}

// Serialises the changes of every running instance: a change re-reads the stored accounts while
// it holds the lock, so that what another instance stored meanwhile is kept.
class StoreLock {
public:
    StoreLock() : m_lock(Preferences::filePath() + QStringLiteral(".accounts.lock")) {
        m_lock.setStaleLockTime(30000);
        m_held = m_lock.tryLock(5000);
        if (!m_held)
            qWarning("[accounts] the saved accounts are locked by another instance; changing them anyway");
    }
    ~StoreLock() {
        if (m_held)
            m_lock.unlock();
    }
    StoreLock(const StoreLock&) = delete;
    StoreLock& operator=(const StoreLock&) = delete;

private:
    QLockFile m_lock;
    bool m_held = false;
};

// Reads the stored list and active id into the cache. Gives whether a token was stored in the
// clear (it is then written again, protected). A damaged list reads as empty.
bool load() {
    State& s = state();
    s.accounts.clear();
    s.activeId.clear();
    s.unopened.clear();
    s.loaded = true;
    bool clearTokens = false;
    const std::optional<QString> stored = Preferences::get(kAccountsKey);
    if (stored && !stored->isEmpty()) {
        const std::optional<Json> list = api::parseJson(*stored);
        if (!list || !list->is_array())
            return false;
        QList<Account> accounts;
        QHash<QString, QString> unopened;
        for (const Json& item : *list) {
            if (!item.is_object())
                return false; // damaged: no accounts
            const Account a = Account::fromJson(item, &clearTokens);
            const Json& t = api::read::at(item, "token");
            if (!a.token && t.is_string() && platform::isProtectedSecret(api::qstr(t.get<std::string>())))
                unopened.insert(a.id, api::qstr(t.get<std::string>()));
            accounts.append(a);
        }
        s.accounts = accounts;
        s.unopened = unopened;
    }
    s.activeId = Preferences::get(kActiveKey).value_or(QString());
    return clearTokens;
}

// The start of every change: the store as it is now, whoever wrote it (unless the cache holds
// changes that could not be written yet).
void reloadForChange() {
    if (state().unsaved)
        return;
    Preferences::reload();
    load();
}

} // namespace

Json Account::toJson() const {
    Json j = Json::object();
    j["id"] = api::sstr(id);
    j["server"] = api::sstr(server);
    // An empty protected form means the secret could not be sealed: store nothing rather than
    // the clear text.
    const QString sealed = token ? platform::protectSecret(*token) : QString();
    j["token"] = sealed.isEmpty() ? Json(nullptr) : Json(api::sstr(sealed));
    j["userJson"] = userJson ? *userJson : Json(nullptr);
    j["lastActiveAt"] = lastActiveAt;
    return j;
}

Account Account::fromJson(const Json& json, bool* tokenWasClear) {
    namespace read = api::read;
    Account a;
    a.id = read::text(json, "id");
    a.server = read::text(json, "server");
    const Json& t = read::at(json, "token");
    if (t.is_string()) {
        const QString stored = api::qstr(t.get<std::string>());
        a.token = platform::unprotectSecret(stored);
        if (tokenWasClear && !platform::isProtectedSecret(stored))
            *tokenWasClear = true;
    }
    a.userJson = read::optObject(json, "userJson");
    const Json& at = read::at(json, "lastActiveAt");
    a.lastActiveAt = at.is_number_integer() ? at.get<qint64>() : nowMs();
    return a;
}

Account Account::copyWith(const QString& newId) const {
    Account a = *this;
    a.id = newId;
    return a;
}

QString AccountStore::newId() {
    // Microsecond ids, bumped when two accounts are made within the same microsecond.
    static qint64 last = 0;
    using namespace std::chrono;
    qint64 micros = duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
    micros = std::max(micros, last + 1);
    last = micros;
    return QStringLiteral("a_") + QString::number(micros, 36);
}

void AccountStore::init() {
    state().unsaved = false;
    Preferences::reload();
    if (!load())
        return;
    // Tokens that earlier versions stored in the clear are written again, protected.
    const StoreLock lock;
    reloadForChange();
    persist();
}

void AccountStore::migrateLegacy() {
    State& s = state();
    const StoreLock lock;
    Preferences::reload();
    const std::optional<QString> legacyToken = Preferences::get(QStringLiteral("token"));
    // The older key is kept, but never in the clear.
    if (legacyToken && !legacyToken->isEmpty() && !platform::isProtectedSecret(*legacyToken)) {
        const QString sealed = platform::protectSecret(*legacyToken);
        if (!sealed.isEmpty())
            Preferences::set(QStringLiteral("token"), sealed);
    }
    if (s.loaded && !s.accounts.isEmpty())
        return;
    if (Preferences::contains(kAccountsKey))
        return;
    if (!legacyToken)
        return;
    const std::optional<QString> token = platform::unprotectSecret(*legacyToken);
    if (!token)
        return;
    Account a;
    a.id = newId();
    a.server = Preferences::get(QStringLiteral("server")).value_or(QString());
    a.token = token;
    if (const auto user = Preferences::get(QStringLiteral("user"))) {
        const std::optional<Json> parsed = api::parseJson(*user);
        if (parsed && parsed->is_object())
            a.userJson = *parsed;
    }
    a.lastActiveAt = nowMs();
    s.accounts = {a};
    s.activeId = a.id;
    s.unopened.clear();
    s.loaded = true;
    persist();
}

std::optional<Account> AccountStore::getActiveAccount() {
    State& s = state();
    if (!s.activeId.isEmpty()) {
        for (const Account& a : s.accounts)
            if (a.id == s.activeId)
                return a;
    }
    if (s.accounts.isEmpty())
        return std::nullopt;
    s.activeId = s.accounts.first().id; // in memory only
    return s.accounts.first();
}

QList<Account> AccountStore::getAccounts() {
    return state().accounts;
}

QString AccountStore::activeId() {
    return state().activeId;
}

Account AccountStore::upsert(const Account& account) {
    const StoreLock lock;
    reloadForChange();
    State& s = state();
    const QString key = keyOf(account);
    Account stored;
    bool replaced = false;
    for (Account& existing : s.accounts) {
        if (keyOf(existing) == key) {
            stored = account.copyWith(existing.id);
            existing = stored;
            replaced = true;
            break;
        }
    }
    if (!replaced) {
        stored = account.copyWith(newId());
        s.accounts.append(stored);
    }
    s.activeId = stored.id;
    persist();
    return stored;
}

QList<Account> AccountStore::remove(const QString& id) {
    const StoreLock lock;
    reloadForChange();
    State& s = state();
    s.accounts.removeIf([&](const Account& a) { return a.id == id; });
    if (s.activeId == id)
        s.activeId = s.accounts.isEmpty() ? QString() : s.accounts.first().id;
    persist();
    return s.accounts;
}

void AccountStore::setActiveId(const QString& id) {
    const StoreLock lock;
    reloadForChange();
    state().activeId = id;
    persist();
}

void AccountStore::persist() {
    State& s = state();
    Json list = Json::array();
    for (const Account& a : s.accounts) {
        Json item = a.toJson();
        if (!a.token && s.unopened.contains(a.id))
            item["token"] = api::sstr(s.unopened.value(a.id));
        list.push_back(std::move(item));
    }
    // Failed writes are not reported: the cached state stays and the next write tries again.
    const bool listWritten = Preferences::set(kAccountsKey, QString::fromUtf8(api::dumpJson(list)));
    const bool activeWritten = Preferences::set(kActiveKey, s.activeId);
    s.unsaved = !(listWritten && activeWritten);
}

} // namespace vantrel::core
