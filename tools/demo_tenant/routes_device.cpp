// The device-events channel: signed-in clients keep a stream open on which the demo can ask for a
// local command, and post the command's output and result back.
//
// Each account's channel is its own: a push goes only to the devices of the account that pushed
// it, a call's output and result are taken only from that account, and each account reads only
// its own results.
//
// To try it by hand while the client runs, with the token that scripts/demo prints for this run
// (the line "export DEMO_TOKEN=…"):
//   curl -X POST -H "Authorization: Bearer $DEMO_TOKEN" -d
//   '{"command":"Get-Date","display":"查看本机时间"}'
//        http://127.0.0.1:8765/vantrel/demo/push-local-tool
//   curl -H "Authorization: Bearer $DEMO_TOKEN" http://127.0.0.1:8765/vantrel/demo/tool-results
#include "demo.h"

#include "streams.h"

#include <cstdio>
#include <functional>
#include <map>
#include <memory>

namespace demo {

namespace {

struct DeviceData {
    StreamHub streams;
    std::mutex mutex;
    std::map<std::string, std::string> calls; // tool call id -> the account whose device it went to
    std::map<std::string, Json> results;      // account -> the results it posted back, newest last
};

DeviceData& data() {
    static DeviceData d;
    return d;
}

// The account that signed the request; otherwise replies 401 and gives none.
std::optional<Signer> caller(Demo& demo, const httplib::Request& req, httplib::Response& res) {
    std::lock_guard lock(demo.mutex);
    return requireSigner(demo, req, res);
}

// The body of a post about a call (its "toolCallId"), read with `read` (which fails on a field of
// the wrong type: 400); none, with the answer, for a malformed body or a call that did not go to
// the account's devices (404).
std::optional<Json> aboutOwnCall(const Signer& who, const httplib::Request& req, httplib::Response& res,
                                 const std::function<void(const Json&)>& read) {
    const Json body = Json::parse(req.body, nullptr, false);
    if (!body.is_object()) {
        sendJson(res, Json{{"error", "请求格式不正确"}}, 400);
        return std::nullopt;
    }
    const std::string id = body.value("toolCallId", "");
    read(body);
    std::lock_guard lock(data().mutex);
    const auto call = data().calls.find(id);
    if (call == data().calls.end() || call->second != who.key()) {
        sendJson(res, Json{{"error", "没有这个调用"}}, 404);
        return std::nullopt;
    }
    return body;
}

} // namespace

void registerDeviceRoutes(Demo& demo) {
    data().streams.configure(demo.settings.streamsPerAccount, demo.settings.keepAlive);

    demo.server.Get("/vantrel/api/device-events", [&demo](const httplib::Request& req,
                                                          httplib::Response& res) {
        const std::optional<Signer> who = caller(demo, req, res);
        if (!who)
            return;
        const std::string device = req.get_param_value("deviceId");
        std::printf("[device] %s of %s connected\n", device.c_str(), who->key().c_str());
        std::fflush(stdout);
        data().streams.serve(res, data().streams.open(who->key(), device), [device, account = who->key()] {
            std::printf("[device] %s of %s disconnected\n", device.c_str(), account.c_str());
            std::fflush(stdout);
        });
    });

    // Asks every connected device of the account (or the one named by "deviceId") to run a command.
    demo.server.Post(
        "/vantrel/demo/push-local-tool", [&demo](const httplib::Request& req, httplib::Response& res) {
            const std::optional<Signer> who = caller(demo, req, res);
            if (!who)
                return;
            // Without a body the demo's own example is pushed.
            const Json body = req.body.empty() ? Json::object() : Json::parse(req.body, nullptr, false);
            if (!body.is_object()) {
                sendJson(res, Json{{"error", "请求格式不正确"}}, 400);
                return;
            }
            const std::string toolCallId = "demo-call-" + std::to_string(freshId());
            // Without a command the demo asks for a harmless look at the user's folder.
            const bool ownCommand = body.contains("command");
            const Json invoke{
                {"toolCallId", toolCallId},
                {"sessionId", body.value("sessionId", "demo-session")},
                {"action", body.value("action", "shell")},
                {"command", body.value("command", "Get-ChildItem $env:USERPROFILE | Select-Object -First 5")},
                {"args", Json::array()},
                {"display", body.value("display", ownCommand ? "" : "查看用户目录下的前 5 项")},
                {"rationale", body.value("rationale", "演示：数字员工想了解你的工作目录")},
                {"tenantId", 1}};
            const std::string only = body.value("deviceId", "");
            {
                std::lock_guard lock(data().mutex);
                data().calls[toolCallId] = who->key();
            }
            // Each device gets the request addressed to it.
            const size_t pushed = data().streams.push([&](const OpenStream& s) {
                if (s.account != who->key() || (!only.empty() && s.device != only))
                    return std::string();
                Json addressed = invoke;
                addressed["deviceId"] = s.device;
                return frame("local_tool_invoke", addressed);
            });
            sendJson(res, Json{{"toolCallId", toolCallId}, {"pushed", pushed}});
        });

    demo.server.Post("/vantrel/api/agent/client/tool-stream", [&demo](const httplib::Request& req,
                                                                      httplib::Response& res) {
        const std::optional<Signer> who = caller(demo, req, res);
        if (!who)
            return;
        std::string piece;
        const std::optional<Json> body = aboutOwnCall(*who, req, res, [&](const Json& b) {
            piece = b.value("toolCallId", "") + " " + b.value("stream", "") + ": " + b.value("chunk", "");
        });
        if (!body)
            return;
        std::printf("[device] %s\n", piece.c_str());
        std::fflush(stdout);
        sendJson(res, Json{{"ok", true}});
    });

    demo.server.Post("/vantrel/api/agent/client/tool-result", [&demo](const httplib::Request& req,
                                                                      httplib::Response& res) {
        const std::optional<Signer> who = caller(demo, req, res);
        if (!who)
            return;
        int code = 0;
        const std::optional<Json> body =
            aboutOwnCall(*who, req, res, [&code](const Json& b) { code = b.value("code", 0); });
        if (!body)
            return;
        std::printf("[device] %s finished with code %d\n", body->value("toolCallId", "").c_str(), code);
        std::fflush(stdout);
        {
            std::lock_guard lock(data().mutex);
            Json& results = data().results[who->key()];
            if (!results.is_array())
                results = Json::array();
            results.push_back(*body);
        }
        sendJson(res, Json{{"ok", true}});
    });

    demo.server.Get("/vantrel/demo/tool-results",
                    [&demo](const httplib::Request& req, httplib::Response& res) {
                        const std::optional<Signer> who = caller(demo, req, res);
                        if (!who)
                            return;
                        std::lock_guard lock(data().mutex);
                        const auto it = data().results.find(who->key());
                        sendJson(res, it == data().results.end() ? Json::array() : it->second);
                    });
}

} // namespace demo
