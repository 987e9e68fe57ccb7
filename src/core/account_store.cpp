#include "core/account_store.h"

#include "core/api/json_read.h"
#include "platform/preferences.h"
#include "platform/secret_protection.h"

#include <QDateTime>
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
};

State& state() {
    static State s;
    return s;
}

qint64 nowMs() { return QDateTime::currentMSecsSinceEpoch(); }

// The identity of a sign-in: the same user name on the same server is the same account.
QString keyOf(const Account& a) {
    std::optional<QString> name;
    if (a.userJson) name = api::read::optText(*a.userJson, "username");
    return a.server + QLatin1Char('|') + name.value_or(QStringLiteral("null"));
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
        if (tokenWasClear && !platform::isProtectedSecret(stored)) *tokenWasClear = true;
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
    State& s = state();
    s.accounts.clear();
    s.activeId.clear();
    s.loaded = true;
    bool rewrite = false;
    const std::optional<QString> stored = Preferences::get(kAccountsKey);
    if (stored && !stored->isEmpty()) {
        const std::optional<Json> list = api::parseJson(*stored);
        if (!list || !list->is_array()) return;
        QList<Account> accounts;
        for (const Json& item : *list) {
            if (!item.is_object()) return;  // damaged: no accounts, nothing written
            accounts.append(Account::fromJson(item, &rewrite));
        }
        s.accounts = accounts;
    }
    s.activeId = Preferences::get(kActiveKey).value_or(QString());
    // Tokens that earlier versions stored in the clear are written again, protected.
    if (rewrite) persist();
}

void AccountStore::migrateLegacy() {
    State& s = state();
    const std::optional<QString> legacyToken = Preferences::get(QStringLiteral("token"));
    // The older key is kept, but never in the clear.
    if (legacyToken && !legacyToken->isEmpty() && !platform::isProtectedSecret(*legacyToken)) {
        const QString sealed = platform::protectSecret(*legacyToken);
        if (!sealed.isEmpty()) Preferences::set(QStringLiteral("token"), sealed);
    }
    if (s.loaded && !s.accounts.isEmpty()) return;
    if (Preferences::contains(kAccountsKey)) return;
    if (!legacyToken) return;
    const std::optional<QString> token = platform::unprotectSecret(*legacyToken);
    if (!token) return;
    Account a;
    a.id = newId();
    a.server = Preferences::get(QStringLiteral("server")).value_or(QString());
    a.token = token;
    if (const auto user = Preferences::get(QStringLiteral("user"))) {
        const std::optional<Json> parsed = api::parseJson(*user);
        if (parsed && parsed->is_object()) a.userJson = *parsed;
    }
    a.lastActiveAt = nowMs();
    s.accounts = {a};
    s.activeId = a.id;
    s.loaded = true;
    persist();
}

std::optional<Account> AccountStore::getActiveAccount() {
    State& s = state();
    if (!s.activeId.isEmpty()) {
        for (const Account& a : s.accounts)
            if (a.id == s.activeId) return a;
    }
    if (s.accounts.isEmpty()) return std::nullopt;
    s.activeId = s.accounts.first().id;  // in memory only
    return s.accounts.first();
}

QList<Account> AccountStore::getAccounts() { return state().accounts; }

QString AccountStore::activeId() { return state().activeId; }

Account AccountStore::upsert(const Account& account) {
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
    State& s = state();
    s.accounts.removeIf([&](const Account& a) { return a.id == id; });
    if (s.activeId == id) s.activeId = s.accounts.isEmpty() ? QString() : s.accounts.first().id;
    persist();
    return s.accounts;
}

void AccountStore::setActiveId(const QString& id) {
    state().activeId = id;
    persist();
}

void AccountStore::persist() {
    State& s = state();
    Json list = Json::array();
    for (const Account& a : s.accounts) list.push_back(a.toJson());
    // Failed writes are not reported: the cached state stays and the next write tries again.
    Preferences::set(kAccountsKey, QString::fromUtf8(api::dumpJson(list)));
    Preferences::set(kActiveKey, s.activeId);
}

} // namespace vantrel::core
