// Reception: website visitors waiting for a person, the leads they left, transcripts, replies
// and resolving a session. The demo user is one of the tenant's receptionists.
#include "demo.h"

#include <chrono>
#include <ctime>
#include <map>
#include <optional>
#include <thread>

namespace demo {

namespace {

// In-memory reception state for the whole process, shared by every route below. The routes read
// and change it only while holding demo.mutex. Transcripts are keyed by the text session_id such
// as "v-8f21", not by the numeric id.
struct ReceptionData {
    Json sessions = Json::array();
    Json leads = Json::array();
    std::map<std::string, Json> transcripts; // session id -> messages
};

// A function-local static gives a single instance for the process. seed() fills it when the routes
// are registered.
ReceptionData& data() {
    static ReceptionData d;
    return d;
}

// Builds one transcript entry whose created_at is minutesAgo(minutes). The times are therefore
// relative to the moment seed() runs, not fixed.
Json visitorMsg(const char* role, const char* content, int minutes) {
    return Json{{"role", role}, {"content", content}, {"created_at", minutesAgo(minutes)}};
}

// Reassigns sessions and leads outright and overwrites the six seeded transcripts. Running it
// again resets them and leaves any other transcript keys as they were.
void seed() {
    ReceptionData& d = data();
    // Newest first by updated_at, and the queue returns them in this order. Only status "resolved"
    // is hidden from the default queue, so 503 appears only with scope=all.
    d.sessions = Json::array({
        Json{{"id", 501},
             {"session_id", "v-8f21"},
             {"title", "咨询企业版报价"},
             {"last_content", "能安排销售和我电话沟通吗？"},
             {"updated_at", minutesAgo(3)},
             {"msg_count", 6},
             {"needs_human", true},
             {"status", "engaged"}},
        Json{{"id", 502},
             {"session_id", "v-8f35"},
             {"title", "发票开具问题"},
             {"last_content", "我要转人工"},
             {"updated_at", minutesAgo(11)},
             {"msg_count", 4},
             {"needs_human", 1},
             {"status", "new"}},
        Json{{"id", 504},
             {"session_id", "v-8f40"},
             {"title", "私有化部署咨询"},
             {"last_content", "我们需要部署在自己的机房里，支持吗？数据不能出内网。"},
             {"updated_at", minutesAgo(18)},
             {"msg_count", 5},
             {"needs_human", true},
             {"status", "transferred"}},
        Json{{"id", 505},
             {"session_id", "v-8f02"},
             {"title", "账号无法登录"},
             {"last_content", "已经按提示重置密码了，还是不行"},
             {"updated_at", minutesAgo(26)},
             {"msg_count", 7},
             {"needs_human", false},
             {"handoff_to_name", "孙丽"},
             {"status", "engaged"}},
        Json{{"id", 506},
             {"session_id", "v-8e77"},
             {"last_content", "你们的产品能对接钉钉吗"},
             {"updated_at", minutesAgo(47)},
             {"msg_count", 2},
             {"needs_human", false},
             {"status", "engaged"}},
        Json{{"id", 503},
             {"session_id", "v-8e90"},
             {"title", "产品试用"},
             {"last_content", "好的，谢谢"},
             {"updated_at", minutesAgo(90)},
             {"msg_count", 9},
             {"needs_human", false},
             {"handoff_to_name", "周强"},
             {"status", "resolved"}},
    });
    // Each session below gets its transcript under its session_id, in the oldest-first order the
    // messages were written.
    d.transcripts["v-8f21"] = Json::array({
        visitorMsg("user", "你好，想了解一下企业版的价格", 15),
        visitorMsg("assistant", "您好！企业版按席位计费，50 席起售。请问贵公司大概多少人使用？", 15),
        visitorMsg("user", "大概 120 人", 10),
        visitorMsg("assistant", "120 席位可享受阶梯优惠，具体报价需要销售同事为您核算。", 10),
        visitorMsg("user", "能安排销售和我电话沟通吗？", 3),
        visitorMsg("assistant", "已为您通知人工同事，请稍候。", 3),
    });
    d.transcripts["v-8f35"] = Json::array({
        visitorMsg("user", "上个月的发票一直没收到", 14),
        visitorMsg("assistant", "抱歉，请提供订单号，我帮您查询。", 14),
        visitorMsg("user", "订单号 20240518-0093", 12),
        visitorMsg("user", "我要转人工", 11),
    });
    d.transcripts["v-8f40"] = Json::array({
        visitorMsg("user", "你们支持私有化部署吗？", 25),
        visitorMsg("assistant", "支持的。岚序提供私有化部署方案，可部署在贵司自有机房或专属云上。", 25),
        visitorMsg("user", "大概需要什么配置的服务器？", 22),
        visitorMsg("assistant",
                   "标准方案建议 3 台 16 核 64G 的服务器，具体以实施评估为准。需要为您转接售前顾问吗？", 22),
        visitorMsg("user", "我们需要部署在自己的机房里，支持吗？数据不能出内网。", 18),
    });
    // The last entry carries a sender_user_id, like the replies the reply route appends. Entries
    // built with visitorMsg carry none.
    d.transcripts["v-8f02"] = Json::array({
        visitorMsg("user", "登录时一直提示账号或密码错误", 40),
        visitorMsg("assistant", "请确认团队标识填写正确，也可以点击「忘记密码」重置。", 40),
        visitorMsg("user", "已经按提示重置密码了，还是不行", 30),
        Json{{"role", "assistant"},
             {"content", "您好，我是孙丽。麻烦提供一下您的团队标识和账号，我帮您查看。"},
             {"created_at", minutesAgo(26)},
             {"sender_user_id", 8}},
    });
    d.transcripts["v-8e77"] = Json::array({
        visitorMsg("user", "你们的产品能对接钉钉吗", 47),
        visitorMsg("assistant", "可以的，岚序支持钉钉、企业微信和飞书的组织架构同步与消息推送。", 47),
    });
    // This transcript belongs to the resolved session 503, so it is still served by the messages
    // route even though the default queue hides the session.
    d.transcripts["v-8e90"] = Json::array({
        visitorMsg("user", "可以试用吗？", 120),
        Json{{"role", "assistant"},
             {"content", "可以的，已为您开通 14 天试用。"},
             {"created_at", minutesAgo(100)},
             {"sender_user_id", 7}},
        visitorMsg("user", "好的，谢谢", 90),
    });
    // Fields vary from lead to lead; 606 has only id, session_id and created_at. The session_ids
    // v-8d12, v-8d03, v-8c07 and v-8b55 have no session or transcript, so the messages route gives
    // an empty list for them.
    d.leads = Json::array({
        Json{{"id", 601},
             {"session_id", "v-8f21"},
             {"visitor_name", "陈先生"},
             {"company", "远航物流"},
             {"phone", "138****2211"},
             {"email", "chen@yuanhang.example"},
             {"intent", "企业版 120 席位报价"},
             {"status", "hot"},
             {"last_content", "能安排销售和我电话沟通吗？"},
             {"created_at", minutesAgo(10)}},
        Json{{"id", 604},
             {"session_id", "v-8f40"},
             {"visitor_name", "王工"},
             {"company", "华辰电子"},
             {"phone", "186****0417"},
             {"intent", "私有化部署"},
             {"status", "transferred"},
             {"last_content", "数据不能出内网。"},
             {"created_at", minutesAgo(18)}},
        Json{{"id", 602},
             {"session_id", "v-8d12"},
             {"visitor_name", "刘女士"},
             {"company", "青禾教育"},
             {"phone", "139****5678"},
             {"intent", "教育版试用"},
             {"status", "qualified"},
             {"created_at", minutesAgo(60 * 20)}},
        Json{{"id", 605},
             {"session_id", "v-8d03"},
             {"visitor_name", "赵总"},
             {"company", "赵总"},
             {"intent", "渠道合作"},
             {"status", "engaged"},
             {"last_content", "我们在华东有不少客户资源"},
             {"created_at", minutesAgo(60 * 30)}},
        Json{{"id", 603},
             {"session_id", "v-8c07"},
             {"company", "星河制造"},
             {"email", "it@xinghe.example"},
             {"intent", "私有化部署"},
             {"status", "new"},
             {"created_at", minutesAgo(60 * 48)}},
        Json{{"id", 606}, {"session_id", "v-8b55"}, {"created_at", minutesAgo(60 * 72)}},
    });
}

// Matches either the numeric id as text or the session_id, and returns the first hit. For example,
// "501" and "v-8f21" both find the first session. A session lacking "id" compares as "0".
Json* findSession(const std::string& id) {
    for (Json& s : data().sessions)
        if (std::to_string(s.value("id", 0)) == id || s.value("session_id", "") == id)
            return &s;
    // The returned pointer points into data().sessions. It stays usable only while the lock is
    // held and the array is not reassigned, which is why the reply thread looks the session up
    // again.
    return nullptr;
}

// Only the demo company's account serves the website's visitors; a school account is no
// receptionist: it sees no queue and no visitor's conversation. Called with the lock held.
bool isReceptionist(Demo& demo, const httplib::Request& req) {
    // An unsigned request gives no signer and so counts as no receptionist.
    const std::optional<Signer> who = signerOf(demo, req);
    // Only the signer's key is compared with the demo signer's key.
    return who && who->key() == demoSigner(demo).key();
}

// The request is a receptionist's; otherwise replies 403 and gives false. Called with the lock
// held, after authorised.
bool receptionist(Demo& demo, const httplib::Request& req, httplib::Response& res) {
    if (isReceptionist(demo, req))
        return true;
    // Unlike the queue and leads routes, which answer an empty list, the routes that use this
    // helper refuse outright with 403.
    sendJson(res, Json{{"error", "你不是本团队的接待员"}}, 403);
    return false;
}

} // namespace

// Seeding happens here, so registering these routes a second time would reset every session, lead
// and transcript.
void registerReceptionRoutes(Demo& demo) {
    seed();

    // A non-receptionist gets 200 with an empty list and isReceptionist false, not an error. The
    // page can then show that no queue applies.
    demo.server.Get("/vantrel/api/reception/queue",
                    [&demo](const httplib::Request& req, httplib::Response& res) {
                        std::lock_guard lock(demo.mutex);
                        if (!authorised(demo, req, res))
                            return;
                        if (!isReceptionist(demo, req)) {
                            sendJson(res, Json{{"items", Json::array()}, {"isReceptionist", false}});
                            return;
                        }
                        // Only the exact value "all" includes resolved sessions. A session with no
                        // status counts as pending, because "" is not "resolved".
                        const bool all = req.get_param_value("scope") == "all";
                        Json items = Json::array();
                        for (const Json& s : data().sessions) {
                            const bool pending = s.value("status", "") != "resolved";
                            if (all || pending)
                                items.push_back(s);
                        }
                        sendJson(res, Json{{"items", items}, {"isReceptionist", true}});
                    });

    // The flag is named is_receptionist here, while the queue route names it isReceptionist.
    demo.server.Get("/vantrel/api/reception/leads",
                    [&demo](const httplib::Request& req, httplib::Response& res) {
                        std::lock_guard lock(demo.mutex);
                        if (!authorised(demo, req, res))
                            return;
                        if (!isReceptionist(demo, req)) {
                            sendJson(res, Json{{"items", Json::array()}, {"is_receptionist", false}});
                            return;
                        }
                        // Every lead is returned, whatever its status and whether or not its
                        // session exists.
                        sendJson(res, Json{{"items", data().leads}, {"is_receptionist", true}});
                    });

    // Looks the transcript map up directly by the path segment. Only a session_id such as "v-8f21"
    // works here, not a numeric id such as "501", unlike reply and resolve.
    demo.server.Get(R"(/vantrel/api/reception/session/([^/]+)/messages)", [&demo](const httplib::Request& req,
                                                                                  httplib::Response& res) {
        std::lock_guard lock(demo.mutex);
        if (!authorised(demo, req, res))
            return;
        if (!receptionist(demo, req, res))
            return;
        auto it = data().transcripts.find(req.matches[1].str());
        // An unknown id gives an empty message list, not an error.
        sendJson(res, Json{{"messages", it == data().transcripts.end() ? Json::array() : it->second}});
    });

    demo.server.Post(R"(/vantrel/api/reception/session/([^/]+)/reply)", [&demo](const httplib::Request& req,
                                                                                httplib::Response& res) {
        std::lock_guard lock(demo.mutex);
        if (!authorised(demo, req, res))
            return;
        if (!receptionist(demo, req, res))
            return;
        // findSession accepts either form of id. The reply is still stored under the session's
        // session_id, so replying to "501" appends to the transcript of "v-8f21".
        Json* s = findSession(req.matches[1].str());
        // With no callback and exceptions off, a malformed body parses to a discarded value. That
        // value is not an object, so the text ends up empty.
        const Json body = Json::parse(req.body, nullptr, false);
        const std::string text = body.is_object() ? body.value("message", "") : "";
        // The missing session is reported before an empty message. Neither error passes a status
        // to sendJson, unlike the 403 in receptionist().
        if (!s) {
            sendJson(res, Json{{"error", "会话不存在"}});
            return;
        }
        if (text.empty()) {
            sendJson(res, Json{{"error", "回复内容不能为空"}});
            return;
        }
        // operator[] creates the transcript if it does not exist yet. The reply is appended as
        // role assistant with sender_user_id 1.
        data().transcripts[s->value("session_id", "")].push_back(
            Json{{"role", "assistant"},
                 {"content", text},
                 {"created_at", isoTime(std::time(nullptr))},
                 {"sender_user_id", 1}});
        (*s)["last_content"] = text;
        (*s)["updated_at"] = isoTime(std::time(nullptr));
        (*s)["msg_count"] = s->value("msg_count", 0) + 1;
        (*s)["needs_human"] = false;
        (*s)["handoff_to_name"] = "演示用户";
        (*s)["status"] = "engaged";
        // The visitor answers a few seconds later; the next reload shows it in the list.
        const std::string sid = s->value("session_id", "");
        // Captures the session_id by value rather than the pointer s, because the pointer may be
        // stale six seconds later. The thread captures demo by reference, so demo must outlive it.
        // Each reply starts its own thread, so two quick replies produce two visitor answers.
        std::thread([&demo, sid] {
            // Sleeps before taking the lock, so the handler and other requests are not held up
            // during the wait.
            std::this_thread::sleep_for(std::chrono::seconds(6));
            std::lock_guard lock(demo.mutex);
            Json* later = findSession(sid);
            // If the session is gone by then, nothing is appended.
            if (!later)
                return;
            const char* answer = "好的，明白了，谢谢！";
            data().transcripts[sid].push_back(
                Json{{"role", "user"}, {"content", answer}, {"created_at", isoTime(std::time(nullptr))}});
            (*later)["last_content"] = answer;
            (*later)["updated_at"] = isoTime(std::time(nullptr));
            (*later)["msg_count"] = later->value("msg_count", 0) + 1;
        }).detach();
        // The handler answers at once, before the visitor's reply appears; it shows up on a later
        // reload.
        sendJson(res, Json{{"ok", true}});
    });

    // Resolving only changes status and needs_human; the transcript and the leads stay as they
    // were. Resolving twice gives the same result. A later reply sets status back to "engaged",
    // which puts the session back into the default queue.
    demo.server.Post(R"(/vantrel/api/reception/session/([^/]+)/resolve)",
                     [&demo](const httplib::Request& req, httplib::Response& res) {
                         std::lock_guard lock(demo.mutex);
                         if (!authorised(demo, req, res))
                             return;
                         if (!receptionist(demo, req, res))
                             return;
                         Json* s = findSession(req.matches[1].str());
                         if (!s) {
                             sendJson(res, Json{{"error", "会话不存在"}});
                             return;
                         }
                         (*s)["status"] = "resolved";
                         (*s)["needs_human"] = false;
                         // Like the reply route, this success is sent without a status argument.
                         sendJson(res, Json{{"ok", true}});
                     });
}

} // namespace demo
