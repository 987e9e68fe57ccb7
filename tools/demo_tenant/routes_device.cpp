// The device-events channel: signed-in clients keep a stream open on which the demo can ask for a
// local command, and post the command's output and result back.
//
// To try it by hand while the client runs, with the token that scripts/demo prints for this run
// (the line "export DEMO_TOKEN=…"):
//   curl -X POST -H "Authorization: Bearer $DEMO_TOKEN" -d
//   '{"command":"Get-Date","display":"查看本机时间"}'
//        http://127.0.0.1:8765/vantrel/demo/push-local-tool
//   curl -H "Authorization: Bearer $DEMO_TOKEN" http://127.0.0.1:8765/vantrel/demo/tool-results
#include "demo.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <map>
#include <memory>

namespace demo {

namespace {

// One open device stream: the frames waiting to be written to it.
struct DeviceConnection {
    std::string deviceId;
    std::deque<std::string> frames;
    bool closed = false;
};

struct DeviceHub {
    std::mutex mutex;
    std::condition_variable wake;
    std::map<int, std::shared_ptr<DeviceConnection>> connections;
    int nextConnection = 1;
    std::atomic<int> nextToolCall{1};
    Json results = Json::array(); // the results posted back, newest last
};

DeviceHub& hub() {
    static DeviceHub h;
    return h;
}

} // namespace

void registerDeviceRoutes(Demo& demo) {
    demo.server.Get(
        "/vantrel/api/device-events", [&demo](const httplib::Request& req, httplib::Response& res) {
            {
                std::lock_guard lock(demo.mutex);
                if (!authorised(demo, req, res))
                    return;
            }
            auto connection = std::make_shared<DeviceConnection>();
            connection->deviceId = req.get_param_value("deviceId");
            int id = 0;
            {
                std::lock_guard lock(hub().mutex);
                id = hub().nextConnection++;
                hub().connections[id] = connection;
            }
            std::printf("[device] %s connected\n", connection->deviceId.c_str());
            std::fflush(stdout);
            res.set_header("Cache-Control", "no-cache");
            res.set_chunked_content_provider(
                "text/event-stream",
                [connection](size_t, httplib::DataSink& sink) {
                    std::unique_lock lock(hub().mutex);
                    hub().wake.wait_for(lock, std::chrono::seconds(15),
                                        [&] { return !connection->frames.empty() || connection->closed; });
                    if (connection->closed)
                        return false;
                    std::string out;
                    while (!connection->frames.empty()) {
                        out += connection->frames.front();
                        connection->frames.pop_front();
                    }
                    lock.unlock();
                    if (out.empty())
                        out = ": keep-alive\n\n";
                    return sink.write(out.data(), out.size());
                },
                [id, connection](bool) {
                    std::lock_guard lock(hub().mutex);
                    hub().connections.erase(id);
                    std::printf("[device] %s disconnected\n", connection->deviceId.c_str());
                    std::fflush(stdout);
                });
        });

    // Asks every connected device (or the one named by "deviceId") to run a command.
    demo.server.Post(
        "/vantrel/demo/push-local-tool", [&demo](const httplib::Request& req, httplib::Response& res) {
            {
                std::lock_guard lock(demo.mutex);
                if (!authorised(demo, req, res))
                    return;
            }
            // Without a body the demo's own example is pushed.
            const Json body = req.body.empty() ? Json::object() : Json::parse(req.body, nullptr, false);
            if (!body.is_object()) {
                sendJson(res, Json{{"error", "请求格式不正确"}}, 400);
                return;
            }
            const std::string toolCallId = "demo-call-" + std::to_string(hub().nextToolCall++);
            // Without a command the demo asks for a harmless look at the user's folder.
            const bool ownCommand = body.contains("command");
            Json invoke{
                {"toolCallId", toolCallId},
                {"sessionId", body.value("sessionId", "demo-session")},
                {"action", body.value("action", "shell")},
                {"command", body.value("command", "Get-ChildItem $env:USERPROFILE | Select-Object -First 5")},
                {"args", Json::array()},
                {"display", body.value("display", ownCommand ? "" : "查看用户目录下的前 5 项")},
                {"rationale", body.value("rationale", "演示：数字员工想了解你的工作目录")},
                {"tenantId", 1}};
            const std::string only = body.value("deviceId", "");
            int pushed = 0;
            {
                std::lock_guard lock(hub().mutex);
                for (auto& [id, connection] : hub().connections) {
                    if (!only.empty() && connection->deviceId != only)
                        continue;
                    Json addressed = invoke;
                    addressed["deviceId"] = connection->deviceId;
                    connection->frames.push_back(frame("local_tool_invoke", addressed));
                    ++pushed;
                }
            }
            hub().wake.notify_all();
            sendJson(res, Json{{"toolCallId", toolCallId}, {"pushed", pushed}});
        });

    demo.server.Post("/vantrel/api/agent/client/tool-stream",
                     [&demo](const httplib::Request& req, httplib::Response& res) {
                         {
                             std::lock_guard lock(demo.mutex);
                             if (!authorised(demo, req, res))
                                 return;
                         }
                         const Json body = Json::parse(req.body, nullptr, false);
                         if (!body.is_object()) {
                             sendJson(res, Json{{"error", "请求格式不正确"}}, 400);
                             return;
                         }
                         std::printf("[device] %s %s: %s\n", body.value("toolCallId", "").c_str(),
                                     body.value("stream", "").c_str(), body.value("chunk", "").c_str());
                         std::fflush(stdout);
                         sendJson(res, Json{{"ok", true}});
                     });

    demo.server.Post("/vantrel/api/agent/client/tool-result",
                     [&demo](const httplib::Request& req, httplib::Response& res) {
                         {
                             std::lock_guard lock(demo.mutex);
                             if (!authorised(demo, req, res))
                                 return;
                         }
                         const Json body = Json::parse(req.body, nullptr, false);
                         if (!body.is_object()) {
                             sendJson(res, Json{{"error", "请求格式不正确"}}, 400);
                             return;
                         }
                         std::printf("[device] %s finished with code %d\n",
                                     body.value("toolCallId", "").c_str(), body.value("code", 0));
                         std::fflush(stdout);
                         {
                             std::lock_guard lock(hub().mutex);
                             hub().results.push_back(body);
                         }
                         sendJson(res, Json{{"ok", true}});
                     });

    demo.server.Get("/vantrel/demo/tool-results",
                    [&demo](const httplib::Request& req, httplib::Response& res) {
                        {
                            std::lock_guard lock(demo.mutex);
                            if (!authorised(demo, req, res))
                                return;
                        }
                        std::lock_guard lock(hub().mutex);
                        sendJson(res, hub().results);
                    });
}

} // namespace demo
