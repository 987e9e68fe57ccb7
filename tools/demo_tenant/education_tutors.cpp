// The school's tutors: three digital employees with sessions and history, whose streamed replies
// carry exercises in their "done" payload: loose exercises from the question bank, a new practice
// paper, a new two-minute exam, and, when the learner asks for more exercises for a paper
// ("appendToPaperId"), a "paper_appended" event with the exercises added to it.
//
// The math tutor's history holds messages 8101 (two loose exercises), 8102 (the practice paper 7)
// and 8103 (the exam 8); their exercises come from /exercise/by-message, not from the history.
//
// Each session is the account's that wrote in it (the student's seeded ones are the student's):
// an account's session list, history, generation check, resume and stop know only its own
// sessions, and what is written in a session is pushed to that account's clients as "chat_sync".
#include "education_data.h"

#include <chrono>
#include <memory>
#include <regex>
#include <thread>

namespace demo::edu {

namespace {

constexpr auto kTokenDelay = std::chrono::milliseconds(45);

// The replies being generated, by session id.
std::map<long long, std::shared_ptr<TimedReply>>& running() {
    static std::map<long long, std::shared_ptr<TimedReply>> r;
    return r;
}

// A finished reply joins the history, with its exercises, and is pushed to the account's
// clients. Called with the lock held.
void settle(long long sid) {
    auto it = running().find(sid);
    if (it == running().end() || !it->second->finished())
        return;
    TimedReply& r = *it->second;
    if (!r.recorded) {
        r.recorded = true;
        Json m = message(freshId(), "assistant", r.keptText(), now());
        if (!r.cancelled)
            m["exercises"] = r.exercises;
        // A reply stopped before its first word leaves nothing in the conversation.
        const bool empty = m.value("content", std::string()).empty() &&
                           (!m.contains("exercises") || !m["exercises"].is_array() || m["exercises"].empty());
        const auto session = data().sessions.find(sid);
        if (!empty) {
            data().history[sid].push_back(m);
            if (session != data().sessions.end()) {
                pushDeChatSync(session->second.account, sid, session->second.tutor, m, std::nullopt);
                data().latest[session->second.account][session->second.tutor] = latestOf(m);
            }
        }
    }
    running().erase(it);
}

// The session when it is the account's.
const TutorSession* sessionOf(long long sid, const std::string& account) {
    const auto it = data().sessions.find(sid);
    return it != data().sessions.end() && it->second.account == account ? &it->second : nullptr;
}

// The tutors with the account's own last message to each.
Json tutorsFor(const std::string& account) {
    const auto latest = data().latest.find(account);
    return withLatest(data().tutors, latest == data().latest.end() ? nullptr : &latest->second);
}

void seedTutors() {
    EduData& d = data();
    d.tutors = Json::array({
        Json{{"id", 51},
             {"name", "王老师 · 数学"},
             {"description", "高二数学：函数、数列、三角函数，出题、组卷、讲解"},
             {"role", "数学导师"},
             {"avatar_emoji", "📐"},
             {"owner_username", "teacher"},
             {"grade", "高二"},
             {"track", "理科"},
             {"is_platform_assistant", false}},
        Json{{"id", 52},
             {"name", "李老师 · 英语"},
             {"description", "语法、阅读与写作，错题讲解"},
             {"role", "英语导师"},
             {"avatar_emoji", "📘"},
             {"owner_username", "teacher"},
             {"grade", "高二"},
             {"is_platform_assistant", false}},
        Json{{"id", 53},
             {"name", "张老师 · 物理"},
             {"description", "力学与电学，受力分析一步一步来"},
             {"role", "物理导师"},
             {"avatar_emoji", "🔭"},
             {"owner_username", "teacher"},
             {"grade", "高二"},
             {"is_platform_assistant", false}},
    });
    // The student's conversations with the first two; the teacher has none yet.
    const std::string student = "student";
    std::string owner;
    for (const Account& a : d.accounts)
        if (a.username == student)
            owner = signerFor(a).key();
    d.sessions = {{5101, {owner, 51}}, {5201, {owner, 52}}};
    d.history[5101] = Json::array({
        message(8100, "user", "老师，先给我出两道题热热身", minutesAgo(40)),
        message(8101, "assistant",
                "好的，先来两道基础题：一道函数定义域的单选题，一道关于惯性的判断题。做完可以点「问老师讲解」"
                "让我详细讲。",
                minutesAgo(39)),
        message(8104, "user", "再来一套函数的模拟卷", minutesAgo(30)),
        message(
            8102, "assistant",
            "已为你生成模拟卷「高一数学 · 函数基础练习」，共 4 题。直接在下面作答，做完点「交卷并查看报告」；"
            "想多练可以用「继续出题」追加到本卷。",
            minutesAgo(29)),
        message(8105, "user", "我想来一次限时小测", minutesAgo(9)),
        message(8103, "assistant",
                "这是一份 5 分钟的随堂小测「高一数学 · "
                "函数单调性随堂小测」，点「开始考试」后开始计时，时间到会自动收卷。",
                minutesAgo(8)),
    });
    d.history[5201] = Json::array({
        message(8110, "user", "帮我复习一下定语从句", minutesAgo(60 * 5 + 2)),
        message(8111, "assistant",
                "定语从句的关键是看先行词在从句中作什么成分：作主语或宾语用 that / which / who，作地点状语用 "
                "where，"
                "作时间状语用 when。想练习的话，跟我说「出 3 道定语从句的题」。",
                minutesAgo(60 * 5)),
    });
    // The list tells each conversation's newest message.
    for (const auto& [sid, session] : d.sessions)
        d.latest[owner][session.tutor] = latestOf(d.history[sid].back());
}

// ---- what a tutor answers --------------------------------------------------------------------

bool has(const std::string& text, std::initializer_list<const char*> words) {
    for (const char* w : words)
        if (text.find(w) != std::string::npos)
            return true;
    return false;
}

// "请再出 5 道…" / "出 3 道题": the number, clamped to what the bank can give.
int countIn(const std::string& text, int fallback) {
    static const std::regex number(R"((\d+)\s*道)");
    std::smatch m;
    if (!std::regex_search(text, m, number))
        return fallback;
    const long long n = std::atoll(m[1].str().c_str());
    return static_cast<int>(std::clamp<long long>(n, 1, 6));
}

// A new paper of the learner's, of copies of bank exercises; gives its id.
long long newPaper(Learner& learner, const Json& info, std::initializer_list<long long> sources) {
    EduData& d = data();
    const long long id = d.nextPaper++;
    PaperState& p = learner.papers[id];
    p.info = info;
    p.info["id"] = id;
    for (long long source : sources)
        copyInto(learner.papers, id, source);
    return id;
}

Json itemsOf(const Learner& learner, long long paperId) {
    Json out = Json::array();
    for (long long id : learner.papers.at(paperId).items)
        out.push_back(data().exercises.at(id));
    return out;
}

// The tutor's reply to the learner's `text` (and to "appendToPaperId", a paper of the learner's);
// the reply's exercises and its "paper_appended" payload go into `r`. Called with the lock held.
void compose(TimedReply& r, Learner& learner, long long tutorId, const std::string& text, const Json& body) {
    EduData& d = data();
    const long long appendTo = body.contains("appendToPaperId") && body["appendToPaperId"].is_number_integer()
                                   ? body["appendToPaperId"].get<long long>()
                                   : 0;
    if (appendTo && learner.papers.count(appendTo)) {
        PaperState& p = learner.papers.at(appendTo);
        if (p.info.value("paperType", "") == "exam") {
            r.text = "考试卷不能追加题目，交卷后我可以再给你出一套练习。";
            return;
        }
        const int wanted = countIn(text, 3);
        Json added = Json::array();
        int deduped = 0;
        for (long long source : d.bank) {
            if (static_cast<int>(added.size()) == wanted)
                break;
            const bool present = std::any_of(p.items.begin(), p.items.end(), [&](long long id) {
                return id == source || (d.sourceOf.count(id) && d.sourceOf[id] == source);
            });
            if (present) {
                ++deduped;
                continue;
            }
            added.push_back(d.exercises.at(copyInto(learner.papers, appendTo, source)));
        }
        r.midEvent = "paper_appended";
        r.midData = Json{{"paperId", appendTo}, {"added", added}};
        r.text = "好的，已在「" + p.info.value("title", std::string("模拟卷")) + "」中追加 " +
                 std::to_string(added.size()) + " 道题（与卷中已有的题去重 " + std::to_string(deduped) +
                 " 道），新题已经出现在卷尾，继续加油！";
        return;
    }
    static const std::regex marker(R"(\[\[EX:(\d+)\]\])");
    std::smatch m;
    if (std::regex_search(text, m, marker)) {
        const long long id = std::atoll(m[1].str().c_str());
        const auto key = d.keys.find(id);
        r.text = key == d.keys.end()
                     ? "这道题我没有找到记录，可以把题目发给我再看看。"
                     : "我们一步一步来看这道题。\n\n**思路**：" + textIn(key->second, "explanation") +
                           "\n\n做完后可以再试一道同类题巩固一下。";
        return;
    }
    if (has(text, {"考试", "测验", "小测"})) {
        const long long id = newPaper(learner,
                                      Json{{"title", "高一数学 · 两分钟限时小测"},
                                           {"subject", "math"},
                                           {"grade", "高一"},
                                           {"durationMin", 2},
                                           {"totalScore", 100},
                                           {"passScore", 60},
                                           {"status", "active"},
                                           {"paperType", "exam"}},
                                      {101, 109, 104});
        r.exercises = itemsOf(learner, id);
        r.text = "好的，这是一份两分钟的限时小测，共 3 题。点「开始考试」后开始计时，作答只记录答案，"
                 "交卷后统一评分；时间到会自动收卷。";
        return;
    }
    if (has(text, {"模拟卷", "试卷", "套题", "组卷"})) {
        const long long id = newPaper(learner,
                                      Json{{"title", "高一综合 · 随堂练习卷"},
                                           {"subject", "math"},
                                           {"grade", "高一"},
                                           {"totalScore", 100},
                                           {"passScore", 60},
                                           {"status", "active"},
                                           {"paperType", "practice"}},
                                      {102, 105, 107, 110});
        r.exercises = itemsOf(learner, id);
        r.text = "已为你组好一套随堂练习卷，共 4 题，涵盖单选、多选、填空和简答。直接在下面作答，"
                 "做完点「交卷并查看报告」。";
        return;
    }
    // Loose exercises from the bank, of the tutor's subject first.
    const int n = countIn(text, 3);
    const std::string subject = tutorId == 52 ? "english" : tutorId == 53 ? "physics" : "math";
    std::vector<long long> picked;
    for (long long id : d.bank)
        if (d.exercises.at(id).value("subject", "") == subject && static_cast<int>(picked.size()) < n)
            picked.push_back(id);
    for (long long id : d.bank)
        if (std::find(picked.begin(), picked.end(), id) == picked.end() &&
            static_cast<int>(picked.size()) < n)
            picked.push_back(id);
    for (long long id : picked)
        r.exercises.push_back(d.exercises.at(id));
    r.text = "好的，给你出了 " + std::to_string(picked.size()) +
             " 道练习题，题型各不相同。点下面的卡片作答，提交后会看到解析；哪里不懂就点「问老师讲解」。";
}

long long pathId(const std::string& path, const std::regex& pattern) {
    std::smatch m;
    return std::regex_match(path, m, pattern) ? std::atoll(m[1].str().c_str()) : 0;
}

} // namespace

void registerTutorChat(Demo& demo) {
    seedTutors();
    // A tutor's message written into one of the account's conversations (a pushed report, an
    // acknowledgement): the conversation named, else the account's newest with the math tutor or
    // a new one.
    demo.otherTeamDeMessage = [](const Signer& who, const Json& note) -> Json {
        EduData& d = data();
        std::lock_guard lock(d.mutex);
        if (who.team != d.slug)
            return Json();
        DeNote n =
            readDeNote(note, "【今日学习提醒】今晚 20:00 前完成「高一数学 · 函数基础练习」，错题记得订正。");
        if (n.sessionId != 0) {
            const TutorSession* session = sessionOf(n.sessionId, who.key());
            if (!session || (n.deId != 0 && session->tutor != n.deId))
                return Json();
            n.deId = session->tutor;
        } else {
            n.deId = n.deId != 0 ? n.deId : 51;
            for (const auto& [id, session] : d.sessions)
                if (session.account == who.key() && session.tutor == n.deId)
                    n.sessionId = id;
            if (n.sessionId == 0) {
                n.sessionId = d.nextSession++;
                d.sessions[n.sessionId] = TutorSession{who.key(), n.deId};
            }
        }
        d.history[n.sessionId].push_back(n.message);
        d.latest[who.key()][n.deId] = latestOf(n.message);
        return deDmEvent(n.sessionId, n.deId, n.message);
    };
    demo.otherTeamChat = [](const httplib::Request& req, httplib::Response& res) {
        EduData& d = data();
        std::shared_ptr<TimedReply> toStream;
        {
            std::lock_guard lock(d.mutex);
            const Account* who = accountOf(req);
            if (!who)
                return false;
            static const std::regex messagesPath(R"(/vantrel/api/chat/sessions/(\d+)/messages)");
            const std::string& path = req.path;
            const Signer signer = signerFor(*who);
            const std::string account = signer.key();
            if (path == "/vantrel/api/chat/digital-employees") {
                sendJson(res, tutorsFor(account));
                return true;
            }
            if (path == "/vantrel/api/chat/sessions") {
                Json list = Json::array();
                for (const auto& [sid, session] : d.sessions)
                    if (session.account == account)
                        list.push_back(Json{{"id", sid}, {"digital_employee_id", session.tutor}});
                sendJson(res, list);
                return true;
            }
            // Another account's session reads as one without history and without a reply.
            if (const long long sid = pathId(path, messagesPath)) {
                settle(sid);
                const auto history = d.history.find(sid);
                const bool theirs = sessionOf(sid, account) && history != d.history.end();
                sendJson(res, historyPage(theirs ? history->second : Json::array(), req));
                return true;
            }
            // The running reply of one of the account's sessions.
            const auto runningOf = [&account](long long sid) -> std::shared_ptr<TimedReply> {
                settle(sid);
                const auto it = running().find(sid);
                return sessionOf(sid, account) && it != running().end() ? it->second : nullptr;
            };
            if (path == "/vantrel/api/chat/generation-active") {
                sendJson(res, Json{{"active",
                                    runningOf(std::atoll(req.get_param_value("sid").c_str())) != nullptr}});
                return true;
            }
            if (path == "/vantrel/api/chat/cancel") {
                const Json body = Json::parse(req.body, nullptr, false);
                const long long sid = body.is_object() ? std::atoll(body.value("sid", "0").c_str()) : 0;
                if (const std::shared_ptr<TimedReply> reply = runningOf(sid))
                    reply->cancel();
                sendJson(res, Json{{"ok", true}});
                return true;
            }
            if (path == "/vantrel/api/chat/resume") {
                toStream = runningOf(std::atoll(req.get_param_value("sid").c_str()));
                if (!toStream) {
                    sendJson(res, Json{{"error", "no running reply"}}, 404);
                    return true;
                }
            } else if (path == "/vantrel/api/chat" && req.method == "POST") {
                const Json body = Json::parse(req.body, nullptr, false);
                if (!body.is_object() || !body.contains("digitalEmployeeId")) {
                    sendJson(res, Json{{"error", "缺少数字员工"}}, 400);
                    return true;
                }
                const long long tutor = body.value("digitalEmployeeId", 0LL);
                const Json given = body.value("sessionId", Json());
                long long sid = given.is_number_integer() ? given.get<long long>() : 0;
                // A session that is not the account's is one it does not have: a new one begins.
                if (sid == 0 || !sessionOf(sid, account)) {
                    sid = d.nextSession++;
                    d.sessions[sid] = TutorSession{account, tutor};
                }
                // A reply of this session still on its way ends here, kept as far as it was sent.
                if (const auto old = running().find(sid); old != running().end() && !old->second->finished())
                    old->second->cancel();
                settle(sid);
                const std::string text = body.value("message", "");
                const Json files = body.value("attachments", Json());
                Json question = message(freshId(), "user", text, now());
                if (files.is_array())
                    question["attachments"] = files;
                d.history[sid].push_back(question);
                pushDeChatSync(account, sid, d.sessions[sid].tutor, question, signer);
                auto reply = std::make_shared<TimedReply>();
                reply->delay = kTokenDelay;
                reply->sessionId = sid;
                compose(*reply, learnerOf(*who), tutor, text, body);
                reply->text = attachmentsNote(files) + reply->text;
                reply->tokens = tokensOf(reply->text);
                running()[sid] = reply;
                d.latest[account][tutor] = Json{{"last_at", now()}, {"last_content", text}};
                toStream = reply;
                settleWhenFinished(d.mutex, reply, settle);
            } else {
                return false;
            }
        }
        streamTimedReply(res, data().mutex, toStream, settle);
        return true;
    };
}

} // namespace demo::edu
