// Digital employees, their sessions and history, the streamed DE reply (token by token, ending
// with "done"), re-attaching to a running reply and stopping it.
//
// A reply is generated against the clock: its tokens become available one by one, so the posting
// stream, a resumed stream and the generation check all see the same progress.
//
// Every session belongs to the account that wrote in it: the session list, the history, the
// generation check, the resume stream and the stop answer an account only about its own sessions;
// another account's session reads as one that does not exist. What is written in a session (the
// question, and the reply once it is whole) is pushed to the account's clients as "chat_sync".
//
// An approval card exists only on the reply's stream: the history keeps it as a message that says
// in words that the approval was raised and where it is handled, and the reply's own text does not
// point at a card.
#include "demo.h"

#include <chrono>
#include <ctime>
#include <map>
#include <memory>
#include <vector>

namespace demo {

namespace {

struct SessionInfo {
    std::string account; // the key of the account whose session it is
    long long deId = 0;
};

struct ChatData {
    Json employees = Json::array();                           // without the accounts' last messages
    std::map<std::string, std::map<long long, Json>> latest;  // account -> DE id -> last_at, last_content
    std::map<long long, SessionInfo> sessions;                // session id -> whose, with which DE
    std::map<long long, Json> history;                        // session id -> messages, oldest first
    std::map<long long, std::shared_ptr<TimedReply>> running; // session id -> its reply
    long long nextSession = 400;
};

ChatData& data() {
    static ChatData d;
    return d;
}

// The session when it is the account's.
const SessionInfo* sessionOf(long long sid, const std::string& account) {
    const auto it = data().sessions.find(sid);
    return it != data().sessions.end() && it->second.account == account ? &it->second : nullptr;
}

// The digital employees with the account's own last message of each.
Json employeesFor(const std::string& account) {
    const auto latest = data().latest.find(account);
    return withLatest(data().employees, latest == data().latest.end() ? nullptr : &latest->second);
}

void seed(const std::string& owner) {
    ChatData& d = data();
    d.employees = Json::array({
        Json{{"id", 1},
             {"name", "小岚"},
             {"description", "企业平台助手：制度问答、会议安排、日常事务"},
             {"role", "行政助理"},
             {"avatar_emoji", "🌿"},
             {"owner_username", "admin"},
             {"is_platform_assistant", true}},
        Json{{"id", 2},
             {"name", "财务助手"},
             {"description", "报销、付款与预算查询，超额付款需要审批"},
             {"role", "财务专员"},
             {"avatar_emoji", "💰"},
             {"owner_username", "zhaolei"},
             {"is_platform_assistant", false}},
        Json{{"id", 3},
             {"name", "市场分析师"},
             {"description", "竞品动态、行业报告与投放复盘"},
             {"role", "市场分析"},
             {"avatar_emoji", "📈"},
             {"owner_username", "liuna"},
             {"is_platform_assistant", false}},
        Json{{"id", 4},
             {"name", "法务顾问"},
             {"description", "合同审阅与合规提示"},
             {"role", "法务"},
             {"avatar_emoji", "⚖️"},
             {"is_platform_assistant", false}},
        Json{{"id", 5},
             {"name", "人事助手"},
             {"description", "假期、社保公积金与入离职手续"},
             {"role", "人事专员"},
             {"avatar_emoji", "🧾"},
             {"owner_username", "sunli"},
             {"is_platform_assistant", false}},
        Json{{"id", 6},
             {"name", "IT 服务台"},
             {"description", "账号权限、VPN 与办公设备报修"},
             {"role", "IT 支持"},
             {"avatar_emoji", "💻"},
             {"owner_username", "machao"},
             {"is_platform_assistant", false}},
    });
    // The demo account's conversations with the first three.
    d.sessions = {{101, {owner, 1}}, {201, {owner, 2}}, {301, {owner, 3}}};

    // A long history with 小岚, so that older pages can be loaded.
    Json h = Json::array();
    const char* topics[][2] = {
        {"帮我查一下年假还剩几天？", "根据人事系统记录，您今年的年假共 10 天，已使用 4 天，剩余 **6 天**。"},
        {"下周一的周会改到几点了？", "下周一的产品周会已改到 **上午 10:30**，地点不变（5 楼大会议室）。"},
        {"出差住宿标准是多少？", "一线城市每晚不超过 600 元，其他城市不超过 400 元，需在差旅系统中预订。"},
        {"帮我写一段请假说明", "好的，参考如下：\n\n> 因家中有事，申请于 5 月 23 "
                               "日请假一天，工作已交接给王敏，紧急事项可电话联系。"},
        {"公司 Wi-Fi 密码换了吗？", "访客网络密码每周一更新，员工网络使用域账号登录，无需单独密码。"},
        {"打印机没反应怎么办？",
         "请先确认打印机在线（屏幕无报错），再在电脑上删除卡住的任务；仍不行可在 IT 服务台提交工单。"},
        {"本周五下午团建在哪？", "本周五 15:00 在园区北门集合，大巴前往湖畔营地，预计 20:00 返回。"},
        {"报销单需要附发票原件吗？", "电子发票上传 PDF 即可；纸质发票需在提交后 7 个工作日内交到财务部。"},
        {"帮我约一下李娜，讨论季度规划",
         "已向李娜发送邀请：周三 14:00–15:00，线上会议，主题「Q3 季度规划讨论」。"},
        {"新员工入职要准备哪些材料？",
         "身份证、学历证明、离职证明、银行卡复印件及一寸照片两张，详见《入职指引》。"},
        {"会议室 3 号周四下午有空吗？", "周四 13:00–17:00 空闲，需要我为您预订吗？"},
        {"订下午三点到四点", "好的，已为您预订周四下午三点的 3 号会议室。"},
        {"谢谢", "不客气，有需要随时找我 🌿"},
    };
    long long id = 1000;
    int age = 60 * 24 * 6;
    for (const auto& t : topics) {
        h.push_back(message(++id, "user", t[0], minutesAgo(age)));
        h.push_back(message(++id, "assistant", t[1], minutesAgo(age - 1)));
        age -= 600;
    }
    h.push_back(Json{{"id", ++id},
                     {"role", "assistant"},
                     {"content", "【本周行政提醒】周五下午团建，请于周四前确认是否参加。"},
                     {"created_at", minutesAgo(12)},
                     {"msg_type", "report"},
                     {"attachments", Json::array()}});
    d.history[101] = h;

    d.history[201] = Json::array({
        message(2001, "user", "本月差旅预算还剩多少？", minutesAgo(100)),
        message(2002, "assistant", "本月差旅预算剩余 12,480 元。", minutesAgo(95)),
    });
    Json withFile =
        message(3002, "assistant", "上周竞品 A 的新品发布会要点已整理完毕，详见附件。", minutesAgo(60 * 26));
    withFile["attachments"] = Json::array({Json{{"name", "竞品A发布会要点.pdf"},
                                                {"key", "demo/competitor-a.pdf"},
                                                {"size", 72860},
                                                {"mimeType", "application/pdf"}}});
    d.history[301] =
        Json::array({message(3001, "user", "整理一下竞品 A 发布会的要点", minutesAgo(60 * 27)), withFile});
    // The list tells each conversation's newest message.
    for (const auto& [sid, session] : d.sessions)
        d.latest[owner][session.deId] = latestOf(d.history[sid].back());
}

std::string replyFor(long long deId, const std::string& text) {
    switch (deId) {
    case 1:
        return "收到！关于「" + text +
               "」，我整理了以下要点：\n\n1. 已查阅公司制度与日程安排；\n2. 相关同事已同步；\n"
               "3. 如需调整，直接告诉我即可。\n\n还有什么可以帮您的吗？";
    case 2:
        return "已核对您的请求：「" + text +
               "」。\n\n- 预算科目：差旅费\n- 本月剩余：**12,480 元**\n\n"
               "超过 5,000 元的付款需要负责人审批，我已为您发起审批。";
    case 3:
        return "以下是本周市场简报：\n\n| 指标 | 本周 | 环比 |\n|---|---|---|\n| 声量 | 3,214 | +12% |\n| "
               "正面占比 | 68% | +3% |\n\n"
               "竞品 A 在华东区加大了投放，建议关注其价格策略。";
    case 5:
        return "关于「" + text +
               "」：年假按司龄计算，满 1 年 5 天、满 10 年 10 天；社保公积金每月 15 日前完成缴纳，"
               "明细可在人事系统查询。";
    case 6:
        return "已为您登记 IT 工单：「" + text +
               "」。\n\n- 工单号：IT-20418\n- 处理人：马超\n- 预计响应：30 分钟内\n\n"
               "紧急情况可拨打分机 8000。";
    default:
        return "我已阅读您的问题：「" + text +
               "」。初步看没有明显的合规风险，正式签署前建议补充违约责任条款。";
    }
}

// An approval card of a reply as its conversation keeps it: a message of the DE that says the
// approval was raised and where it is handled, under the reply it came with.
Json approvalMessage(long long id, const Json& approval, const std::string& at) {
    return message(id, "assistant", "已发起审批：" + approval.value("title", "") + "（请在「审批」中处理）",
                   at);
}

// Settles a reply once it has finished: it joins the history as its streams sent it (a stopped
// one as far as they had sent it, its approval card with it once they had sent that), stops being
// "running", and its text is pushed to the account's clients.
void settle(long long sid) {
    ChatData& d = data();
    auto it = d.running.find(sid);
    if (it == d.running.end() || !it->second->finished())
        return;
    TimedReply& g = *it->second;
    if (!g.recorded) {
        g.recorded = true;
        const std::string at = isoTime(std::time(nullptr));
        const auto session = d.sessions.find(sid);
        if (const std::string text = g.keptText(); !text.empty()) {
            d.history[sid].push_back(message(freshId(), "assistant", text, at));
            if (session != d.sessions.end())
                pushDeChatSync(session->second.account, sid, session->second.deId, d.history[sid].back(),
                               std::nullopt);
        }
        // Not pushed: a client streaming the reply takes the news of its session for the reply
        // itself, and shows the card. The account's other clients read it with the history.
        if (g.midEvent == "approval" && g.keepsMid())
            d.history[sid].push_back(approvalMessage(freshId(), g.midData, at));
        if (session != d.sessions.end() && !d.history[sid].empty())
            d.latest[session->second.account][session->second.deId] = latestOf(d.history[sid].back());
    }
    d.running.erase(it);
}

// The account that signed a request of the demo company; otherwise replies 401 and gives none.
// Called with the lock held.
std::optional<Signer> signer(Demo& demo, const httplib::Request& req, httplib::Response& res) {
    return requireSigner(demo, req, res);
}

} // namespace

void registerChatRoutes(Demo& demo) {
    seed(demoSigner(demo).key());

    // A DE's message written into one of the account's conversations (a pushed report, an
    // acknowledgement): the conversation named, else the account's newest with 小岚 or a new one.
    demo.writeDeMessage = [&demo](const Signer& who, const Json& note) -> Json {
        if (who.team != demo.tenant)
            return demo.otherTeamDeMessage ? demo.otherTeamDeMessage(who, note) : Json();
        std::lock_guard lock(demo.mutex);
        ChatData& d = data();
        DeNote n = readDeNote(
            note, "【今日行政提醒】下午 16:00 消防演练，请提前保存工作，听到警报后从就近楼梯撤离。");
        if (n.sessionId != 0) {
            const SessionInfo* session = sessionOf(n.sessionId, who.key());
            if (!session || (n.deId != 0 && session->deId != n.deId))
                return Json();
            n.deId = session->deId;
        } else {
            n.deId = n.deId != 0 ? n.deId : 1;
            for (const auto& [id, session] : d.sessions)
                if (session.account == who.key() && session.deId == n.deId)
                    n.sessionId = id;
            if (n.sessionId == 0) {
                n.sessionId = ++d.nextSession;
                d.sessions[n.sessionId] = SessionInfo{who.key(), n.deId};
            }
        }
        d.history[n.sessionId].push_back(n.message);
        d.latest[who.key()][n.deId] = latestOf(n.message);
        return deDmEvent(n.sessionId, n.deId, n.message);
    };

    demo.server.Get("/vantrel/api/chat/digital-employees",
                    [&demo](const httplib::Request& req, httplib::Response& res) {
                        if (demo.otherTeamChat && demo.otherTeamChat(req, res))
                            return;
                        std::lock_guard lock(demo.mutex);
                        if (const auto who = signer(demo, req, res))
                            sendJson(res, employeesFor(who->key()));
                    });

    demo.server.Get("/vantrel/api/chat/sessions",
                    [&demo](const httplib::Request& req, httplib::Response& res) {
                        if (demo.otherTeamChat && demo.otherTeamChat(req, res))
                            return;
                        std::lock_guard lock(demo.mutex);
                        const auto who = signer(demo, req, res);
                        if (!who)
                            return;
                        Json list = Json::array();
                        for (const auto& [sid, session] : data().sessions)
                            if (session.account == who->key())
                                list.push_back(Json{{"id", sid}, {"digital_employee_id", session.deId}});
                        sendJson(res, list);
                    });

    demo.server.Get(R"(/vantrel/api/chat/sessions/(\d+)/messages)",
                    [&demo](const httplib::Request& req, httplib::Response& res) {
                        if (demo.otherTeamChat && demo.otherTeamChat(req, res))
                            return;
                        std::lock_guard lock(demo.mutex);
                        const auto who = signer(demo, req, res);
                        if (!who)
                            return;
                        const long long sid = std::atoll(req.matches[1].str().c_str());
                        settle(sid);
                        auto it = data().history.find(sid);
                        const bool theirs = sessionOf(sid, who->key()) && it != data().history.end();
                        sendJson(res, historyPage(theirs ? it->second : Json::array(), req));
                    });

    demo.server.Post("/vantrel/api/chat", [&demo](const httplib::Request& req, httplib::Response& res) {
        if (demo.otherTeamChat && demo.otherTeamChat(req, res))
            return;
        std::shared_ptr<TimedReply> gen;
        {
            std::lock_guard lock(demo.mutex);
            const auto who = signer(demo, req, res);
            if (!who)
                return;
            const Json body = Json::parse(req.body, nullptr, false);
            if (!body.is_object() || !body.contains("digitalEmployeeId")) {
                sendJson(res, Json{{"error", "缺少数字员工"}}, 400);
                return;
            }
            ChatData& d = data();
            const long long deId = body.value("digitalEmployeeId", 0LL);
            const Json given = body.value("sessionId", Json());
            long long sid = given.is_number_integer() ? given.get<long long>() : 0;
            // A session that is not the account's is one it does not have: a new one begins.
            if (sid == 0 || !sessionOf(sid, who->key())) {
                sid = ++d.nextSession;
                d.sessions[sid] = SessionInfo{who->key(), deId};
            }
            // A reply of this session still on its way (its stop not heard yet) ends here, kept
            // as far as its streams had sent it, before the new question.
            if (const auto old = d.running.find(sid); old != d.running.end() && !old->second->finished())
                old->second->cancel();
            settle(sid);
            const std::string text = body.value("message", "");
            const Json files = body.value("attachments", Json());
            Json user = message(freshId(), "user", text, isoTime(std::time(nullptr)));
            if (files.is_array())
                user["attachments"] = files;
            d.history[sid].push_back(user);
            pushDeChatSync(who->key(), sid, d.sessions[sid].deId, user, who);

            gen = std::make_shared<TimedReply>();
            gen->sessionId = sid;
            gen->text = attachmentsNote(files) + replyFor(deId, text);
            gen->tokens = tokensOf(gen->text);
            gen->midEvent = "approval";
            if (deId == 2)
                gen->midData = Json{{"id", 3001},
                                    {"title", "差旅费付款 6,800 元"},
                                    {"description", "财务助手发起：华东区客户拜访差旅费用"},
                                    {"status", "pending"},
                                    {"action", "payment"},
                                    {"de_name", "财务助手"},
                                    {"session_title", "差旅预算"},
                                    {"canApprove", true}};
            d.running[sid] = gen;
            d.latest[who->key()][deId] =
                Json{{"last_at", isoTime(std::time(nullptr))}, {"last_content", text}};
        }
        settleWhenFinished(demo.mutex, gen, settle);
        streamTimedReply(res, demo.mutex, gen, settle);
    });

    // The running reply of one of the account's sessions; otherwise replies as for a session
    // without one and gives none. Called with the lock held.
    const auto runningFor = [&demo](const httplib::Request& req, httplib::Response& res,
                                    long long sid) -> std::shared_ptr<TimedReply> {
        const auto who = signer(demo, req, res);
        if (!who)
            return nullptr;
        settle(sid);
        const auto it = data().running.find(sid);
        if (!sessionOf(sid, who->key()) || it == data().running.end())
            return nullptr;
        return it->second;
    };

    demo.server.Get("/vantrel/api/chat/resume",
                    [&demo, runningFor](const httplib::Request& req, httplib::Response& res) {
                        if (demo.otherTeamChat && demo.otherTeamChat(req, res))
                            return;
                        std::shared_ptr<TimedReply> gen;
                        {
                            std::lock_guard lock(demo.mutex);
                            gen = runningFor(req, res, std::atoll(req.get_param_value("sid").c_str()));
                            if (!gen) {
                                if (res.status != 401)
                                    sendJson(res, Json{{"error", "no running reply"}}, 404);
                                return;
                            }
                        }
                        streamTimedReply(res, demo.mutex, gen, settle);
                    });

    demo.server.Get("/vantrel/api/chat/generation-active", [&demo, runningFor](const httplib::Request& req,
                                                                               httplib::Response& res) {
        if (demo.otherTeamChat && demo.otherTeamChat(req, res))
            return;
        std::lock_guard lock(demo.mutex);
        const bool active = runningFor(req, res, std::atoll(req.get_param_value("sid").c_str())) != nullptr;
        if (res.status != 401)
            sendJson(res, Json{{"active", active}});
    });

    demo.server.Post(
        "/vantrel/api/chat/cancel", [&demo, runningFor](const httplib::Request& req, httplib::Response& res) {
            if (demo.otherTeamChat && demo.otherTeamChat(req, res))
                return;
            std::lock_guard lock(demo.mutex);
            const Json body = Json::parse(req.body, nullptr, false);
            const long long sid = body.is_object() ? std::atoll(body.value("sid", "0").c_str()) : 0;
            if (const std::shared_ptr<TimedReply> gen = runningFor(req, res, sid))
                gen->cancel();
            if (res.status != 401)
                sendJson(res, Json{{"ok", true}});
        });
}

} // namespace demo
