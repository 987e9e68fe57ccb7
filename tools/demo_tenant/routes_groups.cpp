// Group conversations, direct conversations with colleagues and the colleague directory.
//
// Each team has its own: the demo company its colleagues, groups and direct conversations, the
// school (the education team) its teachers and classmates. An account sees the groups it is a
// member of and the direct conversations it is part of, from its own side (the other person is
// the peer; its unread count is its own), and what it writes carries its own name. A message
// written in a group is pushed to the members' clients as "chat_sync".
#include "demo.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <map>
#include <memory>
#include <set>
#include <thread>
#include <vector>

namespace demo {

namespace {

struct TeamData {
    Json directory = Json::array();                   // everyone, the team's accounts too
    Json groups = Json::array();                      // the list rows
    std::map<long long, std::set<long long>> members; // group id -> user ids
    std::map<long long, Json> groupHistory;           // group id -> messages, oldest first
    std::map<long long, std::string> groupDe;         // group id -> the DE that answers in it
    // conversation id -> {"between": [user id, user id], "messages" oldest first, "unread": {user id: n}}
    std::map<long long, Json> conversations;
};

struct GroupData {
    std::map<std::string, TeamData> teams; // by the team's slug
    long long nextConversation = 60;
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

const Json* findPerson(const TeamData& t, long long id) {
    for (const Json& p : t.directory)
        if (p.value("id", 0LL) == id)
            return &p;
    return nullptr;
}

// A line of a seeded conversation: who wrote it (a person's id, 0 for the group's digital
// employee), what and how many minutes ago.
struct Line {
    long long sender;
    const char* text;
    int minutesAgo;
};

// A seeded group: its id, name, type, the DE that answers in it (groups of type "all") and its
// messages, oldest first.
struct GroupSeed {
    long long id;
    const char* name;
    const char* type;
    const char* de;
    std::vector<Line> lines;
};

// A seeded direct conversation: its id, the two people (the first one's unread count) and its
// messages.
struct PeerSeed {
    long long id;
    long long peer;
    int unread;
    std::vector<Line> lines;
};

Json messagesOf(const TeamData& t, const std::vector<Line>& lines, const std::string& de, long long& nextId) {
    Json out = Json::array();
    for (const Line& l : lines) {
        if (l.sender == 0) {
            out.push_back(Json{{"id", ++nextId},
                               {"role", "assistant"},
                               {"content", l.text},
                               {"created_at", minutesAgo(l.minutesAgo)},
                               {"sender_name", de},
                               {"attachments", Json::array()}});
            continue;
        }
        const Json* p = findPerson(t, l.sender);
        out.push_back(msg(++nextId, "user", l.text, minutesAgo(l.minutesAgo), l.sender,
                          p ? p->value("display_name", "") : ""));
    }
    return out;
}

// The name that a group's list row puts before its last message.
std::string senderOf(const Json& m) {
    return m.value("sender_name", "");
}

// Puts the seeded groups in the team: `member` belongs to every one of them, with everyone who
// wrote in it. Message ids come in blocks of a hundred per conversation, from `block` on; the
// groups named in `blocks` keep theirs.
void seedGroups(TeamData& t, const std::vector<GroupSeed>& groups, long long member, long long block,
                const std::map<long long, long long>& blocks = {}) {
    for (const GroupSeed& g : groups) {
        const auto kept = blocks.find(g.id);
        long long id = (kept != blocks.end() ? kept->second : block++) * 100;
        Json history = messagesOf(t, g.lines, g.de, id);
        const Json& last = history.back();
        t.groups.push_back(Json{{"id", g.id},
                                {"name", g.name},
                                {"type", g.type},
                                {"last_at", last.value("created_at", "")},
                                {"last_content", senderOf(last) + "：" + last.value("content", "")}});
        t.members[g.id].insert(member);
        for (const Line& l : g.lines)
            if (l.sender != 0)
                t.members[g.id].insert(l.sender);
        t.groupHistory[g.id] = history;
        if (*g.de)
            t.groupDe[g.id] = g.de;
    }
}

// Puts the seeded direct conversations of `self` in the team, as seedGroups does.
void seedPeers(TeamData& t, const std::vector<PeerSeed>& peers, long long self, long long block,
               const std::map<long long, long long>& blocks = {}) {
    for (const PeerSeed& p : peers) {
        const auto kept = blocks.find(p.id);
        long long id = (kept != blocks.end() ? kept->second : block++) * 100;
        t.conversations[p.id] = Json{{"between", Json::array({self, p.peer})},
                                     {"unread", Json{{std::to_string(self), p.unread}}},
                                     {"messages", messagesOf(t, p.lines, "", id)}};
    }
}

void seedDemoCompany(TeamData& t) {
    t.directory = Json::array({
        person(1, "demo", "演示用户", "产品部", "产品总监"),
        person(2, "wangmin", "王敏", "产品部", "产品经理"),
        person(3, "lina", "李娜", "市场部", "市场总监"),
        person(4, "zhaolei", "赵磊", "财务部", "财务经理"),
        person(5, "chenjie", "陈杰", "研发部", "后端工程师"),
        person(6, "sunli", "孙丽", "人事部", "HRBP"),
        person(7, "zhouqiang", "周强", "销售部", "大客户经理"),
        person(8, "wuting", "吴婷", "设计部", "UI 设计师"),
        person(9, "zhenghao", "郑浩", "研发部", "前端工程师"),
        person(10, "liuyang", "刘洋", "研发部", "测试工程师"),
        person(11, "huangxiaoyan", "黄晓燕", "客服部", "客服主管"),
        person(12, "yangfan", "杨帆", "销售部", "销售经理"),
        person(13, "zhulin", "朱琳", "行政部", "行政专员"),
        person(14, "xufeng", "许峰", "研发部", "技术总监"),
        person(15, "hejing", "何静", "财务部", "会计"),
        person(16, "machao", "马超", "运维部", "运维工程师"),
        person(17, "linxue", "林雪", "法务部", "法务专员"),
        person(18, "gaoyuan", "高远", "产品部", "产品助理"),
        person(19, "luoqian", "罗倩", "市场部", "品牌经理"),
        person(20, "songjia", "宋佳", "人事部", "招聘专员"),
        person(21, "xietao", "谢涛", "采购部", "采购经理"),
        person(22, "hanmei", "韩梅", "设计部", "交互设计师"),
        person(23, "tanglei", "唐磊", "销售部", "渠道经理"),
        person(24, "fengyu", "冯雨", "数据部", "数据分析师"),
        person(25, "caoyang", "曹阳", "研发部", "移动端工程师"),
    });

    // The groups, newest activity first, as the server lists them.
    const std::vector<GroupSeed> groups = {
        {13,
         "研发中心",
         "colleague",
         "",
         {{14, "本周五晚上 8 点发布 2.3 版本，请各模块负责人周四前提测", 60 * 3},
          {10, "回归用例已更新到测试平台", 25}}},
        {11,
         "产品周会",
         "colleague",
         "",
         {{2, "周会改到周一上午 10:30，大家注意时间", 300},
          {5, "收到", 290},
          {2, "原型已更新，大家会前看一下", 40}}},
        {14,
         "Q3 市场活动筹备",
         "all",
         "市场分析师",
         {{19, "秋季发布会的场地定在国际会展中心 2 号馆", 60 * 2},
          {3, "@市场分析师 把去年同期的到场转化率发一下", 70},
          {0, "去年秋季发布会到场 1,260 人，会后 30 天转化 86 家，转化率 6.8%。", 68}}},
        {12,
         "华东客户项目组",
         "all",
         "市场分析师",
         {{7, "@市场分析师 帮忙看下本周华东区的舆情", 200},
          {0, "本周声量环比上升 12%，正面占比 68%，主要来自新品试用反馈。", 180},
          {3, "不错，试用反馈里有没有提到价格？", 150},
          {0, "有 23 条提到价格，其中 17 条认为年费偏高，集中在 50 人以下的团队。", 148},
          {1, "小团队可以先推月付方案，我和财务确认一下折扣空间", 120},
          {7, "好，远航物流下周二来公司参观，我把方案带上", 95}}},
        {15,
         "财务报销答疑",
         "all",
         "财务助手",
         {{9, "打车发票可以合并成一张报销吗？", 60 * 5},
          {0, "可以，同一天的打车发票可合并为一笔，行程单需一并上传。", 60 * 5 - 1}}},
        {17,
         "设计评审",
         "colleague",
         "",
         {{8, "工作台改版的高保真稿已上传，明天下午评审", 60 * 7}, {22, "交互说明我今晚补上", 60 * 6}}},
        {18,
         "客户成功 · 远航物流",
         "all",
         "小岚",
         {{11, "客户反馈审批流在手机上打不开附件", 60 * 20}, {16, "已修复，今天上午已发布热更新", 60 * 9}}},
        {16,
         "新员工入职群",
         "colleague",
         "",
         {{20, "欢迎本周入职的 4 位新同事！入职培训周三 9:30 在 5 楼", 60 * 26},
          {6, "培训资料已放在共享盘「新人必读」目录", 60 * 25}}},
        {22, "数据周报", "all", "市场分析师", {{24, "本周周报已生成，活跃用户环比 +4.2%", 60 * 28}}},
        {20, "行政通知", "colleague", "", {{13, "下周一起园区班车调整为 7:50 发车", 60 * 30}}},
        {21,
         "招聘协同",
         "colleague",
         "",
         {{20, "前端岗位本周安排了 6 场面试，面试官请在系统里确认时间", 60 * 50}}},
        {23,
         "销售冠军冲刺",
         "colleague",
         "",
         {{12, "本月还差 38 万达成目标，大家冲一冲！", 60 * 52}, {23, "渠道这边月底能回款 20 万", 60 * 51}}},
        {24,
         "IT 支持",
         "all",
         "小岚",
         {{25, "VPN 今天有点慢，是在维护吗？", 60 * 74},
          {0, "今晚 22:00–23:00 网络设备升级，期间 VPN 可能中断，请提前保存工作。", 60 * 74 - 2}}},
        {19,
         "周五羽毛球",
         "colleague",
         "",
         {{5, "这周五还是 7 点体育馆，报名接龙", 60 * 96}, {9, "+1", 60 * 95}}},
    };
    // 产品周会 and 华东客户项目组 keep the message ids 7001 and 7101 on.
    seedGroups(t, groups, 1, 74, {{11, 70}, {12, 71}});

    // The direct conversations, newest first.
    const std::vector<PeerSeed> peers = {
        {21, 2, 2, {{2, "下午有空过一下需求吗？", 90}, {2, "三点在 3 号会议室", 88}}},
        {23, 14, 1, {{1, "2.3 版本的发布窗口定了吗？", 150}, {14, "周五晚上 8 点，我发你发布清单", 130}}},
        {24, 8, 0, {{8, "登录页的插画换了一版，你看看", 60 * 4}, {1, "这版更清爽，就用它", 60 * 4 - 10}}},
        {25, 3, 0, {{3, "发布会邀请函的文案你帮我把把关", 60 * 6}, {1, "好，晚上给你改完", 60 * 6 - 5}}},
        {26, 21, 1, {{21, "显示器的采购合同已经盖章了", 60 * 8}}},
        {27,
         11,
         0,
         {{11, "本周客服工单 312 单，满意度 96%", 60 * 20}, {1, "辛苦了，周会上给大家同步一下", 60 * 19}}},
        {22, 4, 0, {{1, "上个月的报销已经打款了吗？", 60 * 30}, {4, "昨天已经打款，注意查收", 60 * 29}}},
        {28, 6, 0, {{6, "你部门的年中绩效自评下周三截止", 60 * 31}, {1, "收到，我提醒大家", 60 * 31 - 3}}},
        {29, 7, 0, {{7, "远航物流的报价单我改好了", 60 * 33}, {1, "月付方案也附上", 60 * 32}}},
        {30, 9, 0, {{9, "工作台的列表虚拟化已经合进主干了", 60 * 45}, {1, "太好了，滚动顺多了", 60 * 44}}},
        {31, 5, 0, {{5, "接口文档更新了，鉴权那段有变化", 60 * 48}}},
        {32, 18, 0, {{18, "竞品调研表我整理好了，放在共享盘", 60 * 52}, {1, "👍", 60 * 51}}},
        {33, 13, 0, {{13, "您的工牌已经补办好了，到前台领取", 60 * 70}, {1, "谢谢！", 60 * 69}}},
        {34, 24, 0, {{24, "上季度留存数据跑出来了，30 日留存 41%", 60 * 76}}},
        {35, 17, 0, {{1, "这份保密协议需要法务审一下", 60 * 98}, {17, "下午给您意见", 60 * 97}}},
        {36, 12, 0, {{12, "华南区的试用客户名单发你邮箱了", 60 * 120}}},
        {37, 15, 0, {{15, "差旅报销单缺一张酒店发票", 60 * 124}, {1, "已补传", 60 * 123}}},
        {38, 16, 0, {{16, "测试环境的数据库今晚迁移", 60 * 146}}},
        {39, 19, 0, {{19, "新版 VI 手册定稿了", 60 * 170}, {1, "收到，周一发给设计部", 60 * 169}}},
        {40, 10, 0, {{10, "导出功能的缺陷已经修复，麻烦验收一下", 60 * 190}}},
    };
    // The conversations with 王敏 and 赵磊 keep 7201 and 7301 on.
    seedPeers(t, peers, 1, 100, {{21, 72}, {22, 73}});
}

// The school: its two accounts (the student 林小雨, 201, and the teacher 陈老师, 202), classmates
// and a class teacher; two groups and two direct conversations of the student, one of them with
// the teacher.
void seedSchool(TeamData& t) {
    t.directory = Json::array({
        person(201, "student", "林小雨", "高一（3）班", "学生"),
        person(202, "teacher", "陈老师", "数学教研组", "数学老师"),
        person(203, "zhanghaoran", "张浩然", "高一（3）班", "学生"),
        person(204, "lisiqi", "李思琪", "高一（3）班", "学习委员"),
        person(205, "liulaoshi", "刘老师", "高一（3）班", "班主任"),
    });
    const std::vector<GroupSeed> groups = {
        {31,
         "高一（3）班",
         "colleague",
         "",
         {{205, "明天上午第二节改上数学，请大家带好练习册", 60 * 20},
          {204, "收到，我提醒一下没看群的同学", 60 * 19},
          {202, "今晚的函数练习做完的同学，可以直接在学习平台上交", 60 * 3}}},
        {32,
         "数学兴趣小组",
         "colleague",
         "",
         {{202, "本周五活动课讲数列求和的几种方法", 60 * 30}, {203, "老师，能讲讲错位相减吗？", 60 * 29}}},
    };
    seedGroups(t, groups, 201, 130);
    const std::vector<PeerSeed> peers = {
        {41,
         202,
         0,
         {{202, "小雨，上次小测的第 3 题再看一下定义域", 60 * 5}, {201, "好的老师，我今晚订正", 60 * 4}}},
        {42, 204, 1, {{204, "数学作业第 5 题你做出来了吗？", 90}}},
    };
    seedPeers(t, peers, 201, 140);
}

// The other person of a direct conversation, seen by `self`.
long long otherOf(const Json& conv, long long self) {
    const Json& between = conv["between"];
    return between.at(0).get<long long>() == self ? between.at(1).get<long long>()
                                                  : between.at(0).get<long long>();
}

bool partOf(const Json& conv, long long self) {
    for (const Json& id : conv["between"])
        if (id.get<long long>() == self)
            return true;
    return false;
}

Json peerRow(const TeamData& t, long long conversationId, const Json& conv, long long self) {
    const Json* p = findPerson(t, otherOf(conv, self));
    const Json& messages = conv["messages"];
    Json row{{"conversationId", conversationId},
             {"peer", p ? *p : Json::object()},
             {"unread", conv["unread"].value(std::to_string(self), 0)}};
    if (!messages.empty()) {
        row["lastContent"] = messages.back().value("content", "");
        row["lastAt"] = messages.back().value("created_at", "");
    }
    return row;
}

// Newest activity first, as the server lists conversations; `at` reads a row's time.
Json newestFirst(Json rows, const char* at) {
    std::stable_sort(rows.begin(), rows.end(),
                     [at](const Json& a, const Json& b) { return a.value(at, "") > b.value(at, ""); });
    return rows;
}

// What a group's digital employee answers to a message.
std::string groupReply(const std::string& de) {
    if (de == "财务助手")
        return "收到。按公司制度，单笔 5,000 元以内的报销由部门负责人审批，超过的需要财务经理复核，"
               "一般 3 个工作日内到账。";
    if (de == "小岚")
        return "收到，我已记录下来，并同步给了相关同事，有进展会在群里告诉大家。";
    return "收到。结合本周数据：华东区线索 46 条，较上周增加 9 条，建议优先跟进「远航物流」。";
}

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// The "chat_sync" of a group message, pushed to the clients of every member with an account.
void pushGroupSync(const std::string& team, const TeamData& t, long long groupId, const Json& m) {
    const bool agent = m.value("role", "") == "assistant";
    Json event{{"type", "chat_sync"},
               {"scope", "group"},
               {"conversationId", groupId},
               {"messageId", m.value("id", 0LL)},
               {"senderType", agent ? "agent" : "user"}};
    if (m.contains("sender_id"))
        event["senderId"] = m["sender_id"];
    event["senderName"] = m.value("sender_name", "");
    event["content"] = m.value("content", "");
    event["createdAt"] = m.value("created_at", "");
    const auto members = t.members.find(groupId);
    if (members == t.members.end())
        return;
    for (long long member : members->second)
        if (const Json* p = findPerson(t, member))
            pushLiveEvent(team + "/" + p->value("username", ""), event);
}

// The signed-in account and its team's data; otherwise replies 401 and gives none. Called with
// the lock held.
struct Viewer {
    Signer signer;
    TeamData* team = nullptr;
};
std::optional<Viewer> viewerOf(Demo& demo, const httplib::Request& req, httplib::Response& res) {
    std::optional<Signer> signer = requireSigner(demo, req, res);
    if (!signer)
        return std::nullopt;
    TeamData* team = &data().teams[signer->team];
    return Viewer{*std::move(signer), team};
}

// What a colleague says in a group of the account's when the demo pushes it by hand (产品周会 in
// the demo company, the class group in the school): written into the group (its history and its
// row) and pushed to its members. Gives the event, or null when the account is not in that group.
Json colleagueSays(bool company, const std::string& team, TeamData& t, const Signer& who) {
    const long long groupId = company ? 11 : 31;
    const long long author = company ? 2 : 204;
    const std::string text = company ? "会议纪要已上传到共享盘，大家会后补充一下各自的待办。"
                                     : "今天的数学作业第 5 题有同学做出来了吗？我们对一下答案。";
    if (!t.members[groupId].count(who.userId))
        return Json();
    const Json* p = findPerson(t, author);
    const std::string name = p ? p->value("display_name", "") : "";
    const Json m = msg(freshId(), "user", text, isoTime(std::time(nullptr)), author, name);
    t.groupHistory[groupId].push_back(m);
    for (Json& row : t.groups)
        if (row.value("id", 0LL) == groupId) {
            row["last_at"] = m["created_at"];
            row["last_content"] = name + "：" + text;
        }
    pushGroupSync(team, t, groupId, m);
    return Json{{"type", "chat_sync"},  {"scope", "group"},     {"conversationId", groupId},
                {"messageId", m["id"]}, {"senderType", "user"}, {"senderId", author},
                {"senderName", name},   {"content", text},      {"createdAt", m["created_at"]}};
}

} // namespace

void registerGroupRoutes(Demo& demo) {
    seedDemoCompany(data().teams[demo.tenant]);
    seedSchool(data().teams["school"]);
    demo.colleagueSays = [&demo](const Signer& who) {
        std::lock_guard lock(demo.mutex);
        return colleagueSays(who.team == demo.tenant, who.team, data().teams[who.team], who);
    };

    demo.server.Get("/vantrel/api/chat/groups", [&demo](const httplib::Request& req, httplib::Response& res) {
        std::lock_guard lock(demo.mutex);
        const auto v = viewerOf(demo, req, res);
        if (!v)
            return;
        Json list = Json::array();
        for (const Json& g : v->team->groups)
            if (v->team->members[g.value("id", 0LL)].count(v->signer.userId))
                list.push_back(g);
        sendJson(res, newestFirst(list, "last_at"));
    });

    demo.server.Get("/vantrel/api/chat/peers", [&demo](const httplib::Request& req, httplib::Response& res) {
        std::lock_guard lock(demo.mutex);
        const auto v = viewerOf(demo, req, res);
        if (!v)
            return;
        Json list = Json::array();
        for (const auto& [id, conv] : v->team->conversations)
            if (partOf(conv, v->signer.userId))
                list.push_back(peerRow(*v->team, id, conv, v->signer.userId));
        sendJson(res, newestFirst(list, "lastAt"));
    });

    // The team's people other than the account itself.
    demo.server.Get("/vantrel/api/directory", [&demo](const httplib::Request& req, httplib::Response& res) {
        std::lock_guard lock(demo.mutex);
        const auto v = viewerOf(demo, req, res);
        if (!v)
            return;
        const std::string search = req.get_param_value("search");
        Json list = Json::array();
        for (const Json& p : v->team->directory) {
            if (p.value("id", 0LL) == v->signer.userId)
                continue;
            if (search.empty() || contains(p.value("display_name", ""), search) ||
                contains(p.value("username", ""), search) || contains(p.value("department", ""), search))
                list.push_back(p);
        }
        sendJson(res, list);
    });

    // A group the account is not a member of reads as one without messages.
    demo.server.Get(R"(/vantrel/api/chat/groups/(\d+)/messages)", [&demo](const httplib::Request& req,
                                                                          httplib::Response& res) {
        std::lock_guard lock(demo.mutex);
        const auto v = viewerOf(demo, req, res);
        if (!v)
            return;
        const long long groupId = std::atoll(req.matches[1].str().c_str());
        auto it = v->team->groupHistory.find(groupId);
        const bool member = v->team->members[groupId].count(v->signer.userId) > 0;
        sendJson(res,
                 historyPage(member && it != v->team->groupHistory.end() ? it->second : Json::array(), req));
    });

    demo.server.Get(R"(/vantrel/api/chat/peers/(\d+)/messages)",
                    [&demo](const httplib::Request& req, httplib::Response& res) {
                        std::lock_guard lock(demo.mutex);
                        const auto v = viewerOf(demo, req, res);
                        if (!v)
                            return;
                        auto it = v->team->conversations.find(std::atoll(req.matches[1].str().c_str()));
                        if (it == v->team->conversations.end() || !partOf(it->second, v->signer.userId)) {
                            sendJson(res, Json{{"messages", Json::array()}, {"hasMore", false}});
                            return;
                        }
                        it->second["unread"][std::to_string(v->signer.userId)] = 0;
                        sendJson(res, historyPage(it->second["messages"], req));
                    });

    demo.server.Post("/vantrel/api/chat/peer", [&demo](const httplib::Request& req, httplib::Response& res) {
        std::lock_guard lock(demo.mutex);
        const auto v = viewerOf(demo, req, res);
        if (!v)
            return;
        const Json body = Json::parse(req.body, nullptr, false);
        const long long peerId = body.is_object() ? body.value("peerId", 0LL) : 0;
        const long long self = v->signer.userId;
        if (peerId == self || !findPerson(*v->team, peerId)) {
            sendJson(res, Json{{"error", "找不到这位同事"}});
            return;
        }
        GroupData& d = data();
        long long conversationId = 0;
        for (const auto& [id, conv] : v->team->conversations)
            if (partOf(conv, self) && otherOf(conv, self) == peerId)
                conversationId = id;
        if (conversationId == 0) {
            conversationId = ++d.nextConversation;
            v->team->conversations[conversationId] = Json{{"between", Json::array({self, peerId})},
                                                          {"unread", Json::object()},
                                                          {"messages", Json::array()}};
        }
        Json m = msg(freshId(), "user", body.value("message", ""), isoTime(std::time(nullptr)), self,
                     v->signer.displayName);
        if (body.contains("attachments"))
            m["attachments"] = body["attachments"];
        Json& conv = v->team->conversations[conversationId];
        conv["messages"].push_back(m);
        const std::string other = std::to_string(peerId);
        conv["unread"][other] = conv["unread"].value(other, 0) + 1;
        sendJson(res, Json{{"conversationId", conversationId}});
    });

    // A message to a group. In a group with digital employees the group's DE answers token by token.
    demo.server.Post(R"(/vantrel/api/chat/group/(\d+)/message)", [&demo](const httplib::Request& req,
                                                                         httplib::Response& res) {
        std::string reply;
        std::string team;
        long long groupId = 0;
        auto answer = std::make_shared<Json>(); // the DE's message, once its stream has ended
        {
            std::lock_guard lock(demo.mutex);
            const auto v = viewerOf(demo, req, res);
            if (!v)
                return;
            groupId = std::atoll(req.matches[1].str().c_str());
            team = v->signer.team;
            TeamData& t = *v->team;
            Json* group = nullptr;
            for (Json& g : t.groups)
                if (g.value("id", 0LL) == groupId && t.members[groupId].count(v->signer.userId))
                    group = &g;
            if (!group) {
                sendJson(res, Json{{"error", "群不存在"}}, 404);
                return;
            }
            const Json body = Json::parse(req.body, nullptr, false);
            const std::string text = body.is_object() ? body.value("message", "") : "";
            Json m = msg(freshId(), "user", text, isoTime(std::time(nullptr)), v->signer.userId,
                         v->signer.displayName);
            if (const Json files = body.is_object() ? body.value("attachments", Json()) : Json();
                files.is_array())
                m["attachments"] = files;
            t.groupHistory[groupId].push_back(m);
            pushGroupSync(team, t, groupId, m);
            (*group)["last_at"] = isoTime(std::time(nullptr));
            (*group)["last_content"] = v->signer.displayName + "：" + text;
            if (group->value("type", "") == "all") {
                const std::string de = t.groupDe.count(groupId) ? t.groupDe[groupId] : "市场分析师";
                reply = groupReply(de);
                (*group)["last_content"] = de + "：" + reply;
                t.groupHistory[groupId].push_back(Json{{"id", freshId()},
                                                       {"role", "assistant"},
                                                       {"content", reply},
                                                       {"created_at", isoTime(std::time(nullptr))},
                                                       {"sender_name", de},
                                                       {"attachments", Json::array()}});
                *answer = t.groupHistory[groupId].back();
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
            "text/event-stream",
            [pieces, next, reply](size_t, httplib::DataSink& sink) {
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
            },
            // The members' clients hear of the DE's answer once this stream has ended, so that it
            // does not overtake the stream's own last tokens.
            [&demo, team, groupId, answer](bool) {
                if (answer->is_null())
                    return;
                std::lock_guard lock(demo.mutex);
                pushGroupSync(team, data().teams[team], groupId, *answer);
            });
    });
}

} // namespace demo
