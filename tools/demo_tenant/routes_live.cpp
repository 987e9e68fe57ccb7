// The tenant's live events and the agent questions.
//
// Every signed-in client keeps the event stream open; an event goes to the streams of the account
// it concerns (every client of that account) and to no other account's. Two
// digital employees ask mid-reply: 市场分析师 asks which region a briefing covers (a choice
// question), and 小岚 asks for the date and the room when a message mentions "会议" (a "block-"
// question answered as text). A question belongs to the account that wrote the message: only that
// account lists, answers or is told of it. Answers are printed and kept, and each answer is
// acknowledged with a message of the asking DE in its session.
//
// To try the events by hand while the client runs:
//   curl -X POST -H "Authorization: Bearer $DEMO_TOKEN" -d '{"preset":"chat_sync"}'
//        http://127.0.0.1:8765/vantrel/demo/push-event
// with the presets "chat_sync" (a colleague's message in one of the account's groups: 产品周会 for
// the demo company), "de_dm" (a report of the account's first DE: 小岚's for the demo company),
// "notification", "device_presence", "agent_question", "agent_question_block" and
// "agent_question_resolved" (the newest open question answered elsewhere); any other body with a
// "type" is pushed as it is. Each goes to the clients of the account that pushed it; a message or
// a report is first written into its conversation (its history and its row), as a tenant does.
// The answers that account gave:
//   curl -H "Authorization: Bearer $DEMO_TOKEN" http://127.0.0.1:8765/vantrel/demo/question-answers
#include "demo.h"

#include "streams.h"

#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

namespace demo {

namespace {

struct Question {
    Signer asked;
    Json event; // the "agent_question" data as pushed
    bool open = true;
};

struct LiveHub {
    StreamHub streams;
    std::mutex mutex;
    std::map<std::string, Question> questions; // by toolCallId
    std::vector<std::string> order;            // toolCallIds, oldest first
    std::map<std::string, Json> answers;       // by account: what it answered, oldest first
};

LiveHub& hub() {
    static LiveHub h;
    return h;
}

Json option(const char* label, const char* value) {
    return Json{{"label", label}, {"value", value}};
}

Json regionRequest() {
    return Json{{"question", "这份市场简报需要覆盖哪个区域？"},
                {"header", "区域"},
                {"options",
                 Json::array({option("华东区", "east"), option("华南区", "south"), option("全国", "all")})}};
}

Json meetingRequest() {
    return Json{
        {"questions", Json::array({
                          Json{{"header", "日期"},
                               {"question", "会议安排在哪一天？"},
                               {"options", Json::array({option("本周四", "thu"), option("本周五", "fri"),
                                                        option("下周一", "mon")})}},
                          Json{{"header", "会议室"},
                               {"question", "需要哪间会议室？"},
                               {"options", Json::array({option("3 号会议室（8 人）", "room3"),
                                                        option("5 楼大会议室（20 人）", "big")})}},
                      })}};
}

// Records a new open question of the account and pushes it to the account's clients.
Json askQuestion(const Signer& asked, bool block, const std::string& conversationId, const std::string& deId,
                 const Json& request) {
    Json event;
    {
        std::lock_guard lock(hub().mutex);
        const std::string id = (block ? "block-demo-" : "demo-question-") + std::to_string(freshId());
        event = Json{{"type", "agent_question"}, {"toolCallId", id}, {"request", request}};
        if (!conversationId.empty())
            event["conversationId"] = conversationId;
        if (!deId.empty())
            event["deId"] = deId;
        hub().questions[id] = Question{asked, event, true};
        hub().order.push_back(id);
    }
    std::printf("[live] question %s for session %s\n", event.value("toolCallId", "").c_str(),
                conversationId.c_str());
    std::fflush(stdout);
    pushLiveEvent(asked.key(), event);
    return event;
}

// The label of the option with this value, else the value.
std::string labelOf(const Json& request, const std::string& value) {
    const Json questions = request.contains("questions") ? request["questions"] : Json::array({request});
    for (const Json& q : questions) {
        if (!q.is_object() || !q.contains("options") || !q["options"].is_array())
            continue;
        for (const Json& o : q["options"])
            if (o.is_object() && o.value("value", "") == value)
                return o.value("label", value);
    }
    return value;
}

// What a user who answered on another device chose: the first option of every question.
std::string firstChoices(const Json& request) {
    const Json questions = request.contains("questions") ? request["questions"] : Json::array({request});
    std::string text;
    for (const Json& q : questions) {
        if (!q.is_object() || !q.contains("options") || !q["options"].is_array() || q["options"].empty())
            continue;
        if (!text.empty())
            text += "；";
        text += q["options"][0].value("label", "");
    }
    return text;
}

// The asking DE acknowledges an answer in its session a moment later.
void acknowledge(Demo& demo, const Question& question, const std::string& text) {
    const std::string session = question.event.value("conversationId", "");
    const std::string deId = question.event.value("deId", "");
    if (session.empty() || deId.empty() || text.empty())
        return;
    std::thread([&demo, asked = question.asked, session, deId, text] {
        std::this_thread::sleep_for(std::chrono::milliseconds(1200));
        const Json event = demo.writeDeMessage(
            asked, Json{{"deId", deId},
                        {"sessionId", session},
                        {"content", "收到您的选择：" + text + "。我会按这个继续处理，完成后再同步给您。"}});
        if (!event.is_null())
            pushLiveEvent(asked.key(), event);
    }).detach();
}

// An answer, custom text or skip of the account for a question: printed, kept, and the question
// closed. Another account's question is not the account's to close.
void answered(Demo& demo, const Signer& who, const std::string& route, const Json& body) {
    const std::string account = who.key();
    const std::string id = body.is_object() ? body.value("toolCallId", "") : "";
    std::printf("[live] %s %s\n", route.c_str(), body.dump().c_str());
    std::fflush(stdout);
    std::optional<Question> question;
    {
        std::lock_guard lock(hub().mutex);
        Json& answers = hub().answers[account];
        if (!answers.is_array())
            answers = Json::array();
        answers.push_back(Json{{"route", route}, {"body", body}});
        auto it = hub().questions.find(id);
        if (it == hub().questions.end() || it->second.asked.key() != account)
            return;
        it->second.open = false;
        question = it->second;
    }
    std::string text;
    if (route == "answer-question" && body.contains("answers") && body["answers"].is_object()) {
        for (const auto& [key, value] : body["answers"].items()) {
            const Json values = value.is_array() ? value : Json::array({value});
            for (const Json& v : values) {
                if (!v.is_string())
                    continue;
                if (!text.empty())
                    text += "、";
                text += labelOf(question->event["request"], v.get<std::string>());
            }
        }
    } else if (route == "resolve-block-question") {
        text = body.value("answerText", "");
    }
    acknowledge(demo, *question, text);
}

bool contains(const std::string& text, const char* part) {
    return text.find(part) != std::string::npos;
}

// A message of the account to a DE that asks: the question comes while the reply is still
// streaming.
void maybeAskMidReply(const Signer& asked, const httplib::Request& req) {
    if (req.method != "POST" || req.path != "/vantrel/api/chat")
        return;
    const Json body = Json::parse(req.body, nullptr, false);
    if (!body.is_object())
        return;
    const long long deId = body.value("digitalEmployeeId", 0LL);
    const Json sid = body.value("sessionId", Json());
    const std::string session = sid.is_number_integer() ? std::to_string(sid.get<long long>()) : "";
    const std::string text = body.value("message", "");
    bool block = false;
    Json request;
    if (deId == 3) {
        request = regionRequest();
    } else if (deId == 1 && contains(text, "会议")) {
        block = true;
        request = meetingRequest();
    } else {
        return;
    }
    std::thread([asked, block, session, deId, request] {
        std::this_thread::sleep_for(std::chrono::milliseconds(900));
        askQuestion(asked, block, session, std::to_string(deId), request);
    }).detach();
}

// The account that signed the request; replies 401 and gives none when none did.
std::optional<Signer> accountOf(Demo& demo, const httplib::Request& req, httplib::Response& res) {
    std::lock_guard lock(demo.mutex);
    if (!authorised(demo, req, res))
        return std::nullopt;
    std::optional<Signer> signer = signerOf(demo, req);
    if (!signer)
        sendJson(res, Json{{"error", "unauthorized"}}, 401);
    return signer;
}

} // namespace

void pushLiveEvent(const std::string& accountKey, const Json& data, const std::string& event) {
    const std::string pushed = frame(event, data);
    hub().streams.push([&](const OpenStream& s) { return s.account == accountKey ? pushed : std::string(); });
}

void pushDeChatSync(const std::string& accountKey, long long sessionId, long long deId, const Json& message,
                    const std::optional<Signer>& signer) {
    Json event{{"type", "chat_sync"},
               {"scope", "dm"},
               {"sessionId", sessionId},
               {"deId", deId},
               {"messageId", message.value("id", 0LL)},
               {"senderType", signer ? "user" : "agent"}};
    if (signer) {
        event["senderId"] = signer->userId;
        event["senderName"] = signer->displayName;
    }
    event["content"] = message.value("content", "");
    event["createdAt"] = message.value("created_at", "");
    pushLiveEvent(accountKey, event);
}

void registerLiveRoutes(Demo& demo) {
    hub().streams.configure(demo.settings.streamsPerAccount, demo.settings.keepAlive);

    // The live events: a greeting refresh, then whatever the demo pushes, with keep-alive
    // comments in between.
    demo.server.Get("/vantrel/api/events", [&demo](const httplib::Request& req, httplib::Response& res) {
        const std::optional<Signer> who = accountOf(demo, req, res);
        if (!who)
            return;
        hub().streams.serve(
            res, hub().streams.open(who->key(), {}, frame("message", Json{{"type", "device_presence"}})));
    });

    demo.server.Get("/vantrel/api/chat/pending-questions", [&demo](const httplib::Request& req,
                                                                   httplib::Response& res) {
        const std::optional<Signer> who = accountOf(demo, req, res);
        if (!who)
            return;
        const std::string account = who->key();
        const std::string conversation = req.get_param_value("conversationId");
        Json list = Json::array();
        std::lock_guard lock(hub().mutex);
        for (const std::string& id : hub().order) {
            const Question& q = hub().questions[id];
            if (q.open && q.asked.key() == account && q.event.value("conversationId", "") == conversation)
                list.push_back(Json{
                    {"toolCallId", id}, {"request", q.event["request"]}, {"conversationId", conversation}});
        }
        sendJson(res, Json{{"questions", list}});
    });

    for (const char* route : {"answer-question", "resolve-block-question", "cancel-question"}) {
        const std::string name = route;
        demo.server.Post("/vantrel/api/chat/" + name,
                         [&demo, name](const httplib::Request& req, httplib::Response& res) {
                             const std::optional<Signer> who = accountOf(demo, req, res);
                             if (!who)
                                 return;
                             answered(demo, *who, name, Json::parse(req.body, nullptr, false));
                             sendJson(res, Json{{"ok", true}});
                         });
    }

    demo.server.Post(
        "/vantrel/demo/push-event", [&demo](const httplib::Request& req, httplib::Response& res) {
            const std::optional<Signer> pusher = accountOf(demo, req, res);
            if (!pusher)
                return;
            const std::string account = pusher->key();
            Json body = Json::parse(req.body, nullptr, false);
            if (!body.is_object())
                body = Json::object();
            const std::string preset = body.value("preset", body.contains("type") ? "" : "chat_sync");
            Json event = body;
            // A message or a report is written into its conversation first; a group's members are told
            // by its writer.
            if (preset == "chat_sync" || preset == "de_dm") {
                event = preset == "chat_sync" ? demo.colleagueSays(*pusher)
                                              : demo.writeDeMessage(*pusher, Json{{"msgType", "report"}});
                if (event.is_null()) {
                    sendJson(res, Json{{"error", "没有可以写入的会话"}}, 404);
                    return;
                }
                if (preset == "de_dm")
                    pushLiveEvent(account, event);
                sendJson(res, event);
                return;
            }
            if (preset == "notification" || preset == "device_presence") {
                event = Json{{"type", preset}};
            } else if (preset == "agent_question") {
                event = askQuestion(*pusher, false, "101", "1", regionRequest());
            } else if (preset == "agent_question_block") {
                event = askQuestion(*pusher, true, "101", "1", meetingRequest());
            } else if (preset == "agent_question_resolved") {
                std::string id;
                std::string answer;
                {
                    std::lock_guard lock(hub().mutex);
                    for (auto it = hub().order.rbegin(); it != hub().order.rend() && id.empty(); ++it)
                        if (hub().questions[*it].open && hub().questions[*it].asked.key() == account)
                            id = *it;
                    if (!id.empty()) {
                        hub().questions[id].open = false;
                        answer = firstChoices(hub().questions[id].event["request"]);
                    }
                }
                event = Json{{"type", "agent_question_resolved"}, {"toolCallId", id}, {"answerText", answer}};
            }
            if (preset.rfind("agent_question", 0) != 0 || preset == "agent_question_resolved")
                pushLiveEvent(account, event);
            sendJson(res, event);
        });

    demo.server.Get("/vantrel/demo/question-answers",
                    [&demo](const httplib::Request& req, httplib::Response& res) {
                        const std::optional<Signer> who = accountOf(demo, req, res);
                        if (!who)
                            return;
                        std::lock_guard lock(hub().mutex);
                        const auto it = hub().answers.find(who->key());
                        sendJson(res, it == hub().answers.end() ? Json::array() : it->second);
                    });

    // Sees every message posted to a DE (after its own route has read it) without changing the reply.
    demo.server.set_post_routing_handler([&demo](const httplib::Request& req, httplib::Response&) {
        if (req.method != "POST" || req.path != "/vantrel/api/chat")
            return;
        std::optional<Signer> signer;
        {
            std::lock_guard lock(demo.mutex);
            signer = signerOf(demo, req);
        }
        if (signer)
            maybeAskMidReply(*signer, req);
    });
}

} // namespace demo
