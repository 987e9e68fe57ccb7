/*
 * Converts the signed-in user between its JSON profile and the User struct, reading fields
 * tolerantly with defaults and writing the same keys back.
 */
#include "api/user.h"

#include "api/json_read.h"

namespace vantrel::api {

User User::fromJson(const Json& json) {
    User u;
    u.id = read::intOf(read::at(json, "id")).value_or(0);
    u.username = read::text(json, "username");
    // A missing display name falls back to the user name, which toJson then writes out.
    u.displayName = read::optText(json, "display_name").value_or(u.username);
    u.role = read::text(json, "role");
    u.department = read::optText(json, "department");
    u.governance = read::optObject(json, "governance");
    return u;
}

Json User::toJson() const {
    Json j = Json::object();
    j["id"] = id;
    j["username"] = sstr(username);
    j["display_name"] = sstr(displayName);
    j["role"] = sstr(role);
    j["department"] = department ? Json(sstr(*department)) : Json(nullptr);
    if (governance)
        j["governance"] = *governance;
    return j;
}

} // namespace vantrel::api
