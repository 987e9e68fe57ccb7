#pragma once

#include "api/json.h"

#include <QList>
#include <QString>
#include <optional>

namespace vantrel::core {

// One saved sign-in.
struct Account {
    QString id; // "a_" + the creation time in microseconds, base 36
    QString server;
    std::optional<QString> token;
    std::optional<api::Json> userJson; // the profile's "user" object at sign-in, as received
    qint64 lastActiveAt = 0;           // milliseconds since the epoch

    // The stored form: "id", "server", "token", "userJson", "lastActiveAt" (absent values as
    // null). The token is written protected for the current user, never in the clear.
    api::Json toJson() const;
    // Reads the stored form; a token stored in the clear by earlier versions is taken as is.
    // `tokenWasClear` tells the caller to write it again protected.
    static Account fromJson(const api::Json& json, bool* tokenWasClear = nullptr);
    Account copyWith(const QString& newId) const;

    bool operator==(const Account&) const = default;
};

// The saved accounts and the active account id, in the preference store under "vantrel_accounts"
// (a JSON list) and "vantrel_active". Several instances of the program may share the store: every
// change takes a lock beside the preference file and reads the stored accounts afresh before it
// applies itself, so none loses what another stored. A token sealed in a form that cannot be
// opened counts as none (the account stays, signed out) and is kept as stored.
class AccountStore {
public:
    // Loads the list and the active id (again, when called again). A damaged list reads as empty
    // and is left as stored until the next write.
    static void init();
    // Turns the older single sign-in ("server", "token", "user") into the first account, once.
    static void migrateLegacy();

    static std::optional<Account> getActiveAccount();
    static QList<Account> getAccounts();
    static QString activeId();

    // Stores a sign-in (its id is ignored): a saved account with the same server and user name is
    // replaced in place under its id, otherwise it is appended. It becomes the active account.
    static Account upsert(const Account& account);
    static QList<Account> remove(const QString& id);
    static void setActiveId(const QString& id);

    static QString newId();

private:
    static void persist();
};

} // namespace vantrel::core
