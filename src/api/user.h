#pragma once

#include "api/json.h"

#include <QString>
#include <optional>

namespace vantrel::api {

// The signed-in user as the rest of the client sees it, read tolerantly from the profile.
struct User {
    qint64 id = 0;
    QString username;
    QString displayName; // "display_name", else the user name
    QString role;
    std::optional<QString> department;
    std::optional<Json> governance; // the tenant's switches and labels for this user (an object)

    static User fromJson(const Json& json);
    // "id", "username", "display_name", "role", "department" (null when absent) and, only when
    // present, "governance". fromJson(toJson()) gives an equal user.
    Json toJson() const;

    bool operator==(const User&) const = default;
};

// The outcome of a sign-in: the bearer token of the new session.
struct LoginResult {
    QString token;
};

} // namespace vantrel::api
