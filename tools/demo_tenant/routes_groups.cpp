// Group conversations, direct conversations with colleagues and the colleague directory.
#include "demo.h"

#include <chrono>
#include <ctime>
#include <map>
#include <memory>
#include <thread>

namespace demo {

namespace {

struct GroupData {
    Json directory = Json::array();
    Json groups = Json::array();
    std::map<long long, Json> groupHistory; // group id -> messages, oldest first
    std::map<long long, Json>
        conversations; // conversation id -> {"peerId", "messages" oldest first, "unread"}
    long long nextConversation = 30;
    long long nextMessage = 8000;
};

GroupData& data() {
    static GroupData d;
    return d;
}

Json person(long long id, const char* username, const char* name, const char* department, const char* role) {
    return Json{{"id", id},
                {"username", username},
                {"display_name", name},
                {"department", department},
                {"role", role}};
}

Json msg(long long id, const std::string& role, const std::string& content, const std::string& at,
         long long senderId, const std::string& senderName) {
    return Json{{"id", id},
                {"role", role},
                {"content", content},
                {"created_at", at},
                {"sender_id", senderId},
                {"sender_name", senderName},
                {"attachments", Json::array()}};
}

const Json* findPerson(long long id) {
    for (const Json& p : data().directory)
        if (p.value("id", 0LL) == id)
            return &p;
    return nullptr;
}

void seed() {
    GroupData& d = data();
    d.directory = Json::array({
        person(2, "wangmin", "王敏", "产品部", "产品经理"),
        person(3, "lina", "李娜", "市场部", "市场总监"),
        person(4, "zhaolei", "赵磊", "财务部", "财务经理"),
        person(5, "chenjie", "陈杰", "研发部", "后端工程师"),
        person(6, "sunli", "孙丽", "人事部", "HRBP"),
        person(7, "zhouqiang", "周强", "销售部", "大客户经理"),
    });
    d.groups = Json::array({
        Json{{"id", 11},
             {"name", "产品周会"},
             {"type", "colleague"},
             {"last_at", minutesAgo(40)},
             {"last_content", "王敏：原型已更新，大家会前看一下"}},
        Json{{"id", 12},
             {"name", "华东客户项目组"},
             {"type", "all"},
             {"last_at", minutesAgo(180)},
             {"last_content", "市场分析师：本周声量环比上升 12%"}},
    });
    d.groupHistory[11] = Json::array({
        msg(7001, "user", "周会改到周一上午 10:30，大家注意时间", minutesAgo(300), 2, "王敏"),
        msg(7002, "user", "收到", minutesAgo(290), 5, "陈杰"),
        msg(7003, "user", "原型已更新，大家会前看一下", minutesAgo(40), 2, "王敏"),
    });
    d.groupHistory[12] = Json::array({
        msg(7101, "user", "@市场分析师 帮忙看下本周华东区的舆情", minutesAgo(200), 7, "周强"),
        Json{{"id", 7102},
             {"role", "assistant"},
             {"content", "本周声量环比上升 12%，正面占比 68%，主要来自新品试用反馈。"},
             {"created_at", minutesAgo(180)},
             {"sender_name", "市场分析师"},
             {"attachments", Json::array()}},
    });
    d.conversations[21] =
        Json{{"peerId", 2},
             {"unread", 2},
             {"messages", Json::array({
                              msg(7201, "user", "下午有空过一下需求吗？", minutesAgo(90), 2, "王敏"),
                              msg(7202, "user", "三点在 3 号会议室", minutesAgo(88), 2, "王敏"),
                          })}};
    d.conversations[22] = Json{
        {"peerId", 4},
        {"unread", 0},
        {"messages", Json::array({
                         msg(7301, "user", "上个月的报销已经打款了吗？", minutesAgo(60 * 30), 1, "演示用户"),
                         msg(7302, "user", "昨天已经打款，注意查收", minutesAgo(60 * 29), 4, "赵磊"),
                     })}};
}

Json peerRow(long long conversationId, const Json& conv) {
    const Json* p = findPerson(conv.value("peerId", 0LL));
    const Json& messages = conv["messages"];
    Json row{{"conversationId", conversationId},
             {"peer", p ? *p : Json::object()},
             {"unread", conv.value("unread", 0)}};
    if (!messages.empty()) {
        row["lastContent"] = messages.back().value("content", "");
        row["lastAt"] = messages.back().value("created_at", "");
    }
    return row;
}

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

} // namespace

void registerGroupRoutes(Demo& demo) {
    seed();

    demo.server.Get("/vantrel/api/chat/groups", [&demo](const httplib::Request& req, httplib::Response& res) {
        std::lock_guard lock(demo.mutex);
        if (!authorised(demo, req, res))
            return;
        sendJson(res, data().groups);
    });

    demo.server.Get("/vantrel/api/chat/peers", [&demo](const httplib::Request& req, httplib::Response& res) {
        std::lock_guard lock(demo.mutex);
        if (!authorised(demo, req, res))
            return;
        Json list = Json::array();
        for (const auto& [id, conv] : data().conversations)
            list.push_back(peerRow(id, conv));
        sendJson(res, list);
    });

    demo.server.Get("/vantrel/api/directory", [&demo](const httplib::Request& req, httplib::Response& res) {
        std::lock_guard lock(demo.mutex);
        if (!authorised(demo, req, res))
            return;
        const std::string search = req.get_param_value("search");
        Json list = Json::array();
        for (const Json& p : data().directory) {
            if (search.empty() || contains(p.value("display_name", ""), search) ||
                contains(p.value("username", ""), search) || contains(p.value("department", ""), search))
                list.push_back(p);
        }
        sendJson(res, list);
    });

    demo.server.Get(R"(/vantrel/api/chat/groups/(\d+)/messages)", [&demo](const httplib::Request& req,
                                                                          httplib::Response& res) {
        std::lock_guard lock(demo.mutex);
        if (!authorised(demo, req, res))
            return;
        auto it = data().groupHistory.find(std::atoll(req.matches[1].str().c_str()));
        sendJson(res, historyPage(it == data().groupHistory.end() ? Json::array() : it->second, req));
    });

    demo.server.Get(R"(/vantrel/api/chat/peers/(\d+)/messages)",
                    [&demo](const httplib::Request& req, httplib::Response& res) {
                        std::lock_guard lock(demo.mutex);
                        if (!authorised(demo, req, res))
                            return;
                        auto it = data().conversations.find(std::atoll(req.matches[1].str().c_str()));
                        if (it == data().conversations.end()) {
                            sendJson(res, Json{{"messages", Json::array()}, {"hasMore", false}});
                            return;
                        }
                        it->second["unread"] = 0;
                        sendJson(res, historyPage(it->second["messages"], req));
                    });

    demo.server.Post("/vantrel/api/chat/peer", [&demo](const httplib::Request& req, httplib::Response& res) {
        std::lock_guard lock(demo.mutex);
        if (!authorised(demo, req, res))
            return;
        const Json body = Json::parse(req.body, nullptr, false);
        const long long peerId = body.is_object() ? body.value("peerId", 0LL) : 0;
        if (!findPerson(peerId)) {
            sendJson(res, Json{{"error", "找不到这位同事"}});
            return;
        }
        GroupData& d = data();
        long long conversationId = 0;
        for (const auto& [id, conv] : d.conversations)
            if (conv.value("peerId", 0LL) == peerId)
                conversationId = id;
        if (conversationId == 0) {
            conversationId = ++d.nextConversation;
            d.conversations[conversationId] =
                Json{{"peerId", peerId}, {"unread", 0}, {"messages", Json::array()}};
        }
        Json m = msg(++d.nextMessage, "user", body.value("message", ""), isoTime(std::time(nullptr)), 1,
                     "演示用户");
        if (body.contains("attachments"))
            m["attachments"] = body["attachments"];
        d.conversations[conversationId]["messages"].push_back(m);
        sendJson(res, Json{{"conversationId", conversationId}});
    });

    // A message to a group. In a group with digital employees the analyst answers token by token.
    demo.server.Post(R"(/vantrel/api/chat/group/(\d+)/message)", [&demo](const httplib::Request& req,
                                                                         httplib::Response& res) {
        std::string reply;
        {
            std::lock_guard lock(demo.mutex);
            if (!authorised(demo, req, res))
                return;
            const long long groupId = std::atoll(req.matches[1].str().c_str());
            GroupData& d = data();
            Json* group = nullptr;
            for (Json& g : d.groups)
                if (g.value("id", 0LL) == groupId)
                    group = &g;
            if (!group) {
                sendJson(res, Json{{"error", "群不存在"}}, 404);
                return;
            }
            const Json body = Json::parse(req.body, nullptr, false);
            const std::string text = body.is_object() ? body.value("message", "") : "";
            Json m = msg(++d.nextMessage, "user", text, isoTime(std::time(nullptr)), 1, "演示用户");
            if (const Json files = body.is_object() ? body.value("attachments", Json()) : Json();
                files.is_array())
                m["attachments"] = files;
            d.groupHistory[groupId].push_back(m);
            (*group)["last_at"] = isoTime(std::time(nullptr));
            (*group)["last_content"] = "演示用户：" + text;
            if (group->value("type", "") == "all") {
                reply = "收到。结合本周数据：华东区线索 46 条，较上周增加 9 条，建议优先跟进「远航物流」。";
                d.groupHistory[groupId].push_back(Json{{"id", ++d.nextMessage},
                                                       {"role", "assistant"},
                                                       {"content", reply},
                                                       {"created_at", isoTime(std::time(nullptr))},
                                                       {"sender_name", "市场分析师"},
                                                       {"attachments", Json::array()}});
            }
        }
        auto pieces = std::make_shared<std::vector<std::string>>();
        for (size_t i = 0; i < reply.size();) { // three characters at a time, whole UTF-8 sequences
            size_t j = i;
            for (int n = 0; n < 3 && j < reply.size(); ++n) {
                const unsigned char c = static_cast<unsigned char>(reply[j]);
                j += c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : 4;
            }
            pieces->push_back(reply.substr(i, j - i));
            i = j;
        }
        auto next = std::make_shared<size_t>(0);
        res.set_chunked_content_provider(
            "text/event-stream", [pieces, next, reply](size_t, httplib::DataSink& sink) {
                std::string out;
                if (*next < pieces->size()) {
                    if (*next > 0)
                        std::this_thread::sleep_for(std::chrono::milliseconds(70));
                    out = frame("token", Json{{"text", (*pieces)[(*next)++]}});
                    return sink.write(out.data(), out.size());
                }
                out = frame("done", Json{{"reply", reply}, {"attachments", Json::array()}});
                if (!sink.write(out.data(), out.size()))
                    return false;
                sink.done();
                return true;
            });
    });
}

} // namespace demo
