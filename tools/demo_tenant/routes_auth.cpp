// Sign-in, profile and password change.
#include "demo.h"

namespace demo {

namespace {
// The key's string value, or an empty string when the key is missing or holds anything but a
// string, so a field of the wrong type fails the comparisons below just as a missing one does.
std::string bodyText(const Json& body, const char* key) {
    auto it = body.find(key);
    return it != body.end() && it->is_string() ? it->get<std::string>() : std::string();
}
} // namespace

void registerAuthRoutes(Demo& demo) {
    demo.server.Post("/vantrel/api/auth/login", [&demo](const httplib::Request& req, httplib::Response& res) {
        // Parsed without exceptions: a body that is not JSON yields a discarded value, which is
        // not an object and so gets the 400 below.
        const Json body = Json::parse(req.body, nullptr, false);
        // Another team's handler looks first, before the lock is taken; when it answers the
        // request, nothing below runs.
        if (demo.otherTeamAuth && demo.otherTeamAuth(req, body, res))
            return;
        std::lock_guard lock(demo.mutex);
        if (!body.is_object()) {
            sendJson(res, Json{{"error", "请求格式不正确"}}, 400);
            return;
        }
        // The team is checked before the account, so a wrong team answers 404 whatever the
        // credentials are.
        if (bodyText(body, "tenantSlug") != demo.tenant) {
            sendJson(res, Json{{"error", "团队不存在：" + bodyText(body, "tenantSlug")}}, 404);
            return;
        }
        if (bodyText(body, "username") != demo.username || bodyText(body, "password") != demo.password) {
            sendJson(res, Json{{"error", "账号或密码错误"}}, 401);
            return;
        }
        sendJson(res, Json{{"token", demo.token}, {"user", demo.user}, {"tenant", demo.tenantInfo}});
    });

    demo.server.Get("/vantrel/api/auth/me", [&demo](const httplib::Request& req, httplib::Response& res) {
        // This route reads no body, so the other team's handler is given a null Json.
        if (demo.otherTeamAuth && demo.otherTeamAuth(req, Json(), res))
            return;
        std::lock_guard lock(demo.mutex);
        if (!authorised(demo, req, res))
            return;
        sendJson(res, Json{{"user", demo.user}, {"tenant", demo.tenantInfo}});
    });

    demo.server.Post("/vantrel/api/auth/change-password",
                     [&demo](const httplib::Request& req, httplib::Response& res) {
                         const Json body = Json::parse(req.body, nullptr, false);
                         if (demo.otherTeamAuth && demo.otherTeamAuth(req, body, res))
                             return;
                         std::lock_guard lock(demo.mutex);
                         if (!authorised(demo, req, res))
                             return;
                         if (!body.is_object() || bodyText(body, "currentPassword") != demo.password) {
                             sendJson(res, Json{{"error", "当前密码不正确"}}, 400);
                             return;
                         }
                         const std::string next = bodyText(body, "newPassword");
                         // size() counts bytes, so two three-byte UTF-8 characters already pass as
                         // six.
                         if (next.size() < 6) {
                             sendJson(res, Json{{"error", "新密码至少 6 位"}}, 400);
                             return;
                         }
                         // Only the password changes here; demo.token stays as it was, so clients
                         // already holding it stay signed in.
                         demo.password = next;
                         sendJson(res, Json{{"ok", true}});
                     });
}

} // namespace demo
