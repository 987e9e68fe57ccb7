// Sign-in and profile.
#include "demo.h"

namespace demo {

void registerAuthRoutes(Demo& demo) {
    demo.server.Post("/vantrel/api/auth/login", [&demo](const httplib::Request& req, httplib::Response& res) {
        Json body = Json::parse(req.body, nullptr, false);
        std::lock_guard lock(demo.mutex);
        if (!body.is_object() || body.value("tenantSlug", "") != demo.tenant ||
            body.value("username", "") != demo.username || body.value("password", "") != demo.password) {
            sendJson(res, Json{{"error", "租户、账号或密码不正确"}}, 401);
            return;
        }
        sendJson(res, Json{{"token", demo.token}});
    });
    demo.server.Get("/vantrel/api/auth/me", [&demo](const httplib::Request& req, httplib::Response& res) {
        std::lock_guard lock(demo.mutex);
        if (!authorised(demo, req, res)) return;
        sendJson(res, Json{{"user", demo.user}, {"tenant", demo.tenantInfo}});
    });
}

} // namespace demo
