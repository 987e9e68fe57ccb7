// Help and feedback: a guest session per opening, the support assistant's streamed answers, the
// hand-off to a human colleague (who answers a few seconds later and ends the conversation once the
// user says the problem is solved) and feedback attachments.
//
// A guest session is the account's that opened it: only that account reads its messages, and its
// attachments are the account's files (routes_uploads.cpp). Each session has at most one stream
// open (a new one ends the old), and an account keeps its newest sessions up to the run's bound of
// streams: an older one ends.
#include "demo.h"
#include "streams.h"

#include <chrono>
#include <condition_variable>
#include <ctime>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

namespace demo {

namespace {

struct GuestSession {
    std::string account; // the key of the account that opened it
    std::string token;
    Json messages = Json::array();
    std::deque<std::string> frames; // waiting for the open stream
    bool handedOff = false;
    int stream = 0;     // the number of its newest stream; an older one ends
    bool ended = false; // dropped for a newer session of the account
};

struct FeedbackData {
    std::mutex mutex;
    std::condition_variable wake;
    std::map<long long, std::shared_ptr<GuestSession>> sessions;
    long long nextSession = 900;
};

FeedbackData& data() {
    static FeedbackData d;
    return d;
}

std::shared_ptr<GuestSession> guestFor(long long id, const std::string& token) {
    auto it = data().sessions.find(id);
    if (it == data().sessions.end() || it->second->token != token)
        return nullptr;
    return it->second;
}

// The account that signed the request; otherwise replies 401 and gives none.
std::optional<Signer> caller(Demo& demo, const httplib::Request& req, httplib::Response& res) {
    std::lock_guard lock(demo.mutex);
    return requireSigner(demo, req, res);
}

std::string bearer(const httplib::Request& req) {
    const std::string h = req.get_header_value("Authorization");
    return h.rfind("Bearer ", 0) == 0 ? h.substr(7) : std::string();
}

// The user says the problem is solved: the colleague ends the conversation.
bool closes(const std::string& text) {
    for (const char* word : {"解决", "谢谢", "好了", "可以了"})
        if (text.find(word) != std::string::npos)
            return true;
    return false;
}

// Queues the support assistant's answer to `text`, a few characters per frame.
void queueAnswer(GuestSession& s, const std::string& text) {
    std::string answer = "感谢反馈！关于「" + text +
                         "」：请先尝试退出后重新登录；如果问题仍然存在，可以点「转人工」，"
                         "同事会在此对话中继续为您处理。";
    if (text.find("打不开") != std::string::npos || text.find("报错") != std::string::npos)
        answer = "抱歉给您带来不便。请确认客户端为最新版本（右上角「检查更新」），并附上报错截图，我们会尽快"
                 "排查。";
    size_t i = 0;
    while (i < answer.size()) {
        size_t j = i;
        for (int n = 0; n < 4 && j < answer.size(); ++n) {
            const unsigned char c = static_cast<unsigned char>(answer[j]);
            j += c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : 4;
        }
        s.frames.push_back(frame("token", Json{{"text", answer.substr(i, j - i)}}));
        i = j;
    }
    s.frames.push_back(frame("done", Json::object()));
    s.messages.push_back(Json{{"role", "assistant"}, {"content", answer}, {"human", false}});
}

} // namespace

void registerFeedbackRoutes(Demo& demo) {
    demo.server.Post(
        "/vantrel/api/feedback/session", [&demo](const httplib::Request& req, httplib::Response& res) {
            const std::optional<Signer> who = caller(demo, req, res);
            if (!who)
                return;
            std::lock_guard lock(data().mutex);
            const long long id = ++data().nextSession;
            auto s = std::make_shared<GuestSession>();
            s->account = who->key();
            s->token = "guest-" + std::to_string(id) + "-" + randomHex(8);
            data().sessions[id] = s;
            // The account's oldest sessions past the bound end, with their streams (the ids
            // come in the order the sessions were opened).
            std::vector<long long> mine;
            for (const auto& [sid, session] : data().sessions)
                if (session->account == who->key())
                    mine.push_back(sid);
            for (size_t i = 0; i + demo.settings.streamsPerAccount < mine.size(); ++i) {
                data().sessions[mine[i]]->ended = true;
                data().sessions.erase(mine[i]);
            }
            data().wake.notify_all();
            sendJson(res, Json{{"sessionId", id},
                               {"token", s->token},
                               {"streamUrl", "/api/guest/session/" + std::to_string(id) + "/stream"}});
        });

    demo.server.Get("/vantrel/api/feedback/messages",
                    [&demo](const httplib::Request& req, httplib::Response& res) {
                        const std::optional<Signer> who = caller(demo, req, res);
                        if (!who)
                            return;
                        std::lock_guard lock(data().mutex);
                        auto it = data().sessions.find(std::atoll(req.get_param_value("sessionId").c_str()));
                        const bool theirs = it != data().sessions.end() && it->second->account == who->key();
                        sendJson(res, Json{{"messages", theirs ? it->second->messages : Json::array()}});
                    });

    demo.server.Get(R"(/vantrel/api/guest/session/(\d+)/stream)", [&demo](const httplib::Request& req,
                                                                          httplib::Response& res) {
        std::shared_ptr<GuestSession> s;
        int stream = 0;
        {
            std::lock_guard lock(data().mutex);
            s = guestFor(std::atoll(req.matches[1].str().c_str()), req.get_param_value("token"));
            if (s && s->messages.empty() && s->stream == 0) {
                const std::string hello =
                    "您好，我是岚序支持助手 👋 请描述您遇到的问题或建议，我会尽快帮您处理。";
                s->frames.push_back(frame("greeting", Json{{"content", hello}}));
            }
            if (s)
                stream = ++s->stream;
        }
        if (!s) {
            sendJson(res, Json{{"error", "invalid guest token"}}, 401);
            return;
        }
        data().wake.notify_all(); // the session's older stream ends
        const auto keepAlive = demo.settings.keepAlive;
        res.set_header("Cache-Control", "no-cache");
        res.set_chunked_content_provider(
            "text/event-stream", [s, stream, keepAlive](size_t, httplib::DataSink& sink) {
                std::unique_lock lock(data().mutex);
                const auto over = [&] { return s->ended || s->stream != stream; };
                data().wake.wait_for(lock, keepAlive, [&] { return !s->frames.empty() || over(); });
                if (over())
                    return false; // the connection ends
                std::string out;
                if (!s->frames.empty()) { // one frame at a time, so that the answer streams visibly
                    out = s->frames.front();
                    s->frames.pop_front();
                } else {
                    out = kKeepAlive;
                }
                lock.unlock();
                if (out.rfind("event: token", 0) == 0)
                    std::this_thread::sleep_for(std::chrono::milliseconds(60));
                return sink.write(out.data(), out.size());
            });
    });

    demo.server.Post(R"(/vantrel/api/guest/session/(\d+)/message)", [](const httplib::Request& req,
                                                                       httplib::Response& res) {
        std::lock_guard lock(data().mutex);
        auto s = guestFor(std::atoll(req.matches[1].str().c_str()), bearer(req));
        if (!s) {
            sendJson(res, Json{{"error", "invalid guest token"}}, 401);
            return;
        }
        const Json body = Json::parse(req.body, nullptr, false);
        const std::string text = body.is_object() ? body.value("message", "") : "";
        Json m{{"role", "user"}, {"content", text}, {"created_at", isoTime(std::time(nullptr))}};
        if (body.is_object() && body.contains("attachments"))
            m["attachments"] = body["attachments"];
        s->messages.push_back(m);
        if (s->handedOff && closes(text)) {
            // The colleague closes the conversation when the user says the problem is solved.
            const std::string bye = "不客气！问题已为您登记，如再遇到可随时联系我们。";
            s->frames.push_back(
                frame("message",
                      Json{{"role", "assistant"}, {"content", bye}, {"human", true}, {"senderUserId", 6}}));
            s->messages.push_back(
                Json{{"role", "assistant"}, {"content", bye}, {"human", true}, {"sender_user_id", 6}});
            s->frames.push_back(
                frame("resolved", Json{{"sessionId", std::atoll(req.matches[1].str().c_str())}}));
        } else if (s->handedOff) {
            s->frames.push_back(frame("message", Json{{"role", "assistant"},
                                                      {"content", "好的，我看一下，请稍等。"},
                                                      {"human", true},
                                                      {"senderUserId", 6}}));
            s->messages.push_back(Json{{"role", "assistant"},
                                       {"content", "好的，我看一下，请稍等。"},
                                       {"human", true},
                                       {"sender_user_id", 6}});
        } else {
            queueAnswer(*s, text);
        }
        data().wake.notify_all();
        sendJson(res, Json{{"ok", true}});
    });

    demo.server.Post("/vantrel/api/guest/handoff", [](const httplib::Request& req, httplib::Response& res) {
        const Json body = Json::parse(req.body, nullptr, false);
        std::shared_ptr<GuestSession> s;
        {
            std::lock_guard lock(data().mutex);
            s = body.is_object() ? guestFor(body.value("sessionId", 0LL), bearer(req)) : nullptr;
            if (!s) {
                sendJson(res, Json{{"error", "invalid guest token"}}, 401);
                return;
            }
            s->handedOff = true;
            s->frames.push_back(frame("handoff", Json{{"message", "已转接人工同事"}}));
        }
        data().wake.notify_all();
        // The colleague answers a little later.
        std::thread([s] {
            std::this_thread::sleep_for(std::chrono::seconds(3));
            std::lock_guard lock(data().mutex);
            const std::string hi = "您好，我是客服 Ilvane，已看到您的问题记录，正在帮您排查。";
            s->frames.push_back(
                frame("message",
                      Json{{"role", "assistant"}, {"content", hi}, {"human", true}, {"senderUserId", 6}}));
            s->messages.push_back(
                Json{{"role", "assistant"}, {"content", hi}, {"human", true}, {"sender_user_id", 6}});
            data().wake.notify_all();
        }).detach();
        sendJson(res, Json{{"ok", true}});
    });

    demo.server.Post(
        "/vantrel/api/feedback/attachment", [&demo](const httplib::Request& req, httplib::Response& res) {
            const std::optional<Signer> who = caller(demo, req, res);
            if (!who)
                return;
            if (!req.has_file("file")) {
                sendJson(res, Json{{"error", "没有收到文件"}}, 400);
                return;
            }
            const auto file = req.get_file_value("file");
            const std::optional<KeptFile> kept = keepFile(*who, "feedback", file.filename, file.content);
            if (!kept) {
                sendJson(res, Json{{"error", "上传空间不足，无法保存这个文件"}}, 507);
                return;
            }
            sendJson(res, Json{{"key", kept->key}, {"name", kept->name}, {"size", kept->size}});
        });

    // The short-lived address of a feedback file of the account whose guest session asks.
    demo.server.Get("/vantrel/api/guest/attachment", [](const httplib::Request& req, httplib::Response& res) {
        std::string account;
        {
            std::lock_guard lock(data().mutex);
            for (const auto& [id, s] : data().sessions)
                if (s->token == req.get_param_value("token"))
                    account = s->account;
        }
        if (account.empty()) {
            sendJson(res, Json{{"error", "invalid guest token"}}, 401);
            return;
        }
        const std::string key = req.get_param_value("key");
        const std::optional<std::string> url =
            key.rfind("feedback/", 0) == 0
                ? fileAddress(key, [&account](const std::string& owner) { return owner == account; })
                : std::nullopt;
        if (!url) {
            sendJson(res, Json{{"error", "not found"}}, 404);
            return;
        }
        sendJson(res, Json{{"url", *url}});
    });
}

} // namespace demo
