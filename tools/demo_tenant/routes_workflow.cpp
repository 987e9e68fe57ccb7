// Approvals with their discussion, the task board and the inbox of notifications. Each team has
// its own: the demo company's full boards, the school's few notifications.
#include "demo.h"

#include <algorithm>
#include <ctime>
#include <map>
#include <optional>
#include <vector>

namespace demo {

// The approval attachments' files and storage-key addresses (routes_workflow_more.cpp).
void registerWorkflowFileRoutes(Demo& demo);

namespace {

// Keeps an in-memory workflow store for each team (approvals with their comments and attachments,
// task cards, and notifications), seeds it when the routes are registered, and serves it over HTTP
// routes that read and change it. Every route takes demo.mutex first and then resolves the signing
// account and its team through viewerOf, so every read or write of the shared store happens under
// that lock and only within the caller's own team. Approval records may carry "{base}"
// placeholders, which sendWithBase fills in with the tenant's address on the way out. Resolving an
// approval also updates the tasks that point at it, and the notification routes use the same
// unread test for counting and for marking all as read.
struct WorkflowData {
    // Approval objects, each looked up by its numeric "id" through findById; the resolve and
    // comments routes change them in place.
    Json approvals = Json::array();
    // Task cards, looked up by "id"; a card whose "source_type" is "approval" is tied to the
    // approval whose id equals its "source_id".
    Json tasks = Json::array();
    // Inbox entries; a record counts as read under any of three markers, which unread checks
    // together.
    Json notifications = Json::array();
};

// By the team's slug.
std::map<std::string, WorkflowData>& teams() {
    // A function-local static, built on first use; all later access goes through the routes, which
    // hold demo.mutex, so the map and its entries are never touched concurrently.
    static std::map<std::string, WorkflowData> t;
    return t;
}

// Builds a seeded discussion entry with the same keys the comments route writes for new posts;
// `minutes` is how far back createdAt is set, and `mentions` holds the user ids that were
// @-mentioned.
Json comment(long long userId, const char* name, const char* content, int minutes,
             Json mentions = Json::array()) {
    return Json{{"userId", userId},
                {"displayName", name},
                {"content", content},
                {"createdAt", minutesAgo(minutes)},
                {"mentions", mentions}};
}

// Attachment addresses on the demo server itself, written with "{base}" and completed with the
// tenant's own address when they are sent.
Json file(const char* name, const char* url, const char* key, long long size) {
    // Only the name is required: a null url or key, or a size of zero or less, leaves that key
    // out, so file(name, nullptr, nullptr, 52224) yields just {"name", "size": 52224}.
    Json f{{"name", name}};
    if (url)
        f["url"] = url;
    if (key)
        f["key"] = key;
    if (size > 0)
        f["size"] = size;
    return f;
}

// Fills the main tenant's store with fixed sample data; the fields and their value types differ
// from record to record, as the seeded entries show.
void seedCompany(WorkflowData& d) {
    // Ten approvals in pending, approved, rejected and revision states. Some use summary/detail in
    // place of title/description, some have no attachments, and "meta" is an object in some
    // records and encoded JSON text in others.
    d.approvals = Json::array({
        // Also raised in the chat with 财务助手.
        Json{{"id", 3001},
             {"title", "差旅费付款 6,800 元"},
             {"description", "财务助手发起：华东区客户拜访差旅费用，含杭州、苏州两地往返高铁及两晚住宿，已超"
                             "出单笔 5,000 元的自动付款额度。"},
             {"status", "pending"},
             {"action", "payment_release"},
             {"de_name", "财务助手"},
             {"session_title", "差旅预算"},
             {"canApprove", true},
             {"mine", false},
             {"attachments", Json::array({file("差旅明细.xlsx", nullptr, "demo/travel.xlsx", 23110),
                                          file("酒店发票.pdf", "{base}/vantrel/demo-files/hotel-invoice.pdf",
                                               nullptr, 184320)})},
             {"comments", Json::array({comment(4, "赵磊", "预算内，建议通过。", 30),
                                       comment(3, "李娜", "客户周五要回款确认，@演示用户 今天内处理一下吧",
                                               12, Json::array({1}))})},
             {"meta", Json::object()}},
        Json{{"id", 3002},
             {"summary", "向客户发送季度对账邮件"},
             {"detail", "市场分析师将向 12 家客户发送 Q2 对账单，邮件模板与收件人名单见附件。"},
             {"status", "pending"},
             {"action", "business_write"},
             {"de_name", "市场分析师"},
             {"session_title", "Q2 对账"},
             {"canApprove", true},
             {"mine", false},
             {"attachments", Json::array({file("对账单模板.docx", "s3://vantrel-demo/recon/template.docx",
                                               "demo/recon-template.docx", 40960)})},
             {"comments", Json::array()},
             {"meta", Json::object()}},
        Json{{"id", 3003},
             {"title", "采购报销提交：设计部显示器 2 台"},
             {"description", "27 英寸 4K 显示器两台，合计 5,398 元，发票已上传。"},
             {"status", "pending"},
             {"action", "purchase_reimbursement_submit"},
             {"de_name", "小岚"},
             {"session_title", "设备采购"},
             {"canApprove", false},
             {"mine", true},
             {"attachments", Json::array({file("京东发票.pdf", "{base}/vantrel/demo-files/jd-invoice.pdf",
                                               "demo/jd-invoice.pdf", 98304)})},
             {"comments", Json::array({comment(1, "演示用户", "麻烦财务这周内处理，谢谢", 60 * 3)})},
             {"meta", Json::object()}},
        Json{{"id", 3004},
             {"title", "产出物审核：Q3 竞品分析报告"},
             {"description", "市场分析师完成了 Q3 竞品分析报告初稿，请审核结论与数据来源后再对外发送。"},
             {"status", "pending"},
             {"action", "deliverable_review"},
             {"de_name", "市场分析师"},
             {"session_title", "竞品周报"},
             {"canApprove", true},
             {"mine", false},
             {"attachments", Json::array({file("竞品分析报告-Q3.pdf",
                                               "{base}/vantrel/demo-files/q3-report.pdf", nullptr, 1536000),
                                          file("数据附录.xlsx", nullptr, nullptr, 52224)})},
             {"comments", Json::array({comment(7, "周强", "第 4 页的价格对比需要更新到 9 月的报价。", 60 * 5),
                                       comment(2, "王敏", "@李娜 @周强 结论部分我补充了两条，大家再看一眼",
                                               60 * 2, Json::array({3, 7}))})},
             {"meta", Json::object()}},
        Json{{"id", 2990},
             {"title", "采购笔记本电脑 3 台"},
             {"description", "研发部新员工入职设备，型号与 IT 标准配置一致。"},
             {"status", "approved"},
             {"action", "purchase_reimbursement"},
             {"de_name", "小岚"},
             {"session_title", "入职准备"},
             {"canApprove", false},
             {"mine", true},
             {"comments", Json::array({comment(1, "演示用户", "@赵磊 请尽快处理", 60 * 30, Json::array({4})),
                                       comment(4, "赵磊", "已通过，周三到货。", 60 * 28)})},
             {"meta", Json::object()}},
        Json{{"id", 2991},
             {"title", "发票提交：云服务 8 月账单"},
             {"description", "云服务器与对象存储 8 月费用 12,460 元。"},
             {"status", "approved"},
             {"action", "invoice_submit"},
             {"de_name", "财务助手"},
             {"canApprove", false},
             {"mine", false},
             {"comments", Json::array()},
             {"meta", Json::object()}},
        Json{{"id", 2985},
             {"title", "合同盖章申请"},
             {"description", "远航物流年度服务合同，金额 36 万元。"},
             {"status", "rejected"},
             {"action", "contract_sign"},
             {"de_name", "法务顾问"},
             {"session_title", "合同审阅"},
             {"canApprove", false},
             {"mine", true},
             {"comments",
              Json::array({comment(3, "李娜", "第 9 条违约金比例偏高，先退回法务看一下。", 60 * 50)})},
             {"meta", "{\"rejectedBy\":{\"displayName\":\"李娜\",\"reason\":\"违约条款需要法务复核\"}}"}},
        Json{{"id", 2986},
             {"title", "工资发放：9 月外包人员"},
             {"description", "外包团队 9 月服务费共 8 人。"},
             {"status", "rejected"},
             {"action", "salary_release"},
             {"de_name", "财务助手"},
             {"canApprove", false},
             {"mine", false},
             {"comments", Json::array()},
             {"meta", Json{{"rejectedBy", Json{{"name", "赵磊"}, {"reason", "外包结算单未附签字版"}}}}}},
        Json{{"id", 2970},
             {"title", "发布官网新闻稿"},
             {"description", "新品发布新闻稿，计划周四上午发布。"},
             {"status", "revision"},
             {"action", "agent_permission"},
             {"de_name", "市场分析师"},
             {"canApprove", false},
             {"mine", true},
             {"comments", Json::array()},
             {"meta", Json{{"returnReason", "请补充产品截图和发布会时间"}}}},
        Json{{"id", 2960},
             {"title", "差旅报销提交：上海客户拜访"},
             {"status", "revision"},
             {"action", "travel_reimbursement_submit"},
             {"de_name", "财务助手"},
             {"canApprove", false},
             {"mine", true},
             {"comments", Json::array()},
             {"meta", "{\"returnReason\":\"缺少高铁票行程单\"}"}},
    });
    // Ten task cards covering every status the board counts. Tasks 41 and 50 point at approvals
    // 3001 and 2990 by numeric source_id, while "payload" and "progress" appear in some cards as
    // text rather than objects or numbers.
    d.tasks = Json::array({
        Json{{"id", 41},
             {"tenant_id", 1},
             {"source_type", "approval"},
             {"source_id", 3001},
             {"title", "差旅费付款 6,800 元"},
             {"digital_employee_id", 2},
             {"owner_user_id", 1},
             {"status", "waiting_approval"},
             {"priority", "high"},
             {"due_at", minutesAgo(-60 * 24)},
             {"progress", 50},
             {"payload", Json{{"note", "华东区 3 家客户拜访"},
                              {"assignee", "赵磊"},
                              {"reason", "超出单笔 5,000 元付款额度"},
                              {"amount", 6800},
                              {"priority", "high"}}},
             {"created_at", minutesAgo(40)},
             {"canCancel", true}},
        Json{{"id", 45},
             {"source_type", "approval"},
             {"source_id", "3004"},
             {"title", "审核 Q3 竞品分析报告"},
             {"digital_employee_id", 3},
             {"owner_user_id", 1},
             {"status", "waiting_approval"},
             {"priority", "normal"},
             {"due_at", minutesAgo(-60 * 48)},
             {"payload",
              Json{{"note", "审核后由市场分析师对外发送"}, {"assignee", "李娜"}, {"due_at", "本周五 18:00"}}},
             {"created_at", minutesAgo(60 * 6)},
             {"canCancel", true}},
        Json{{"id", 46},
             {"source_type", "approval"},
             {"source_id", "3003"},
             {"title", "设计部显示器采购报销"},
             {"digital_employee_id", 1},
             {"owner_user_id", 1},
             {"status", "waiting_approval"},
             {"priority", "low"},
             {"payload", "{\"note\":\"等待财务审批\",\"reason\":null,\"assignee\":\"undefined\"}"},
             {"created_at", minutesAgo(60 * 3)},
             {"canCancel", false}},
        Json{{"id", 48},
             {"source_type", "entity_task"},
             {"source_id", "contract-77"},
             {"title", "远航物流合同续签确认"},
             {"digital_employee_id", 4},
             {"owner_user_id", 1},
             {"status", "waiting_approval"},
             {"priority", "normal"},
             {"payload", Json{{"note", "等待客户回传盖章页"}, {"assignee", "法务顾问"}}},
             {"created_at", minutesAgo(60 * 20)},
             {"canCancel", true}},
        Json{{"id", 42},
             {"source_type", "goal"},
             {"source_id", "q3-plan"},
             {"title", "整理 Q3 季度规划材料"},
             {"digital_employee_id", 1},
             {"owner_user_id", 1},
             {"status", "running"},
             {"priority", "normal"},
             {"progress", "30"},
             {"due_at", minutesAgo(-60 * 72)},
             {"payload", "{\"steps\":[\"收集数据\",\"撰写初稿\",\"评审\"],\"note\":\"已收集各部门 "
                         "OKR，正在撰写初稿\",\"assignee\":\"王敏\"}"},
             {"created_at", minutesAgo(60 * 5)},
             {"canCancel", true}},
        Json{{"id", 49},
             {"source_type", "proactive"},
             {"source_id", ""},
             {"title", "每日舆情监测：华东区新品声量"},
             {"digital_employee_id", 3},
             {"owner_user_id", 1},
             {"status", "running"},
             {"priority", "high"},
             {"progress", 75},
             {"payload", Json{{"note", "每天 18:00 汇总一次"}, {"priority", "high"}}},
             {"created_at", minutesAgo(60 * 9)},
             {"canCancel", true}},
        Json{{"id", 43},
             {"source_type", "proactive"},
             {"source_id", ""},
             {"title", "每周竞品舆情简报"},
             {"digital_employee_id", 3},
             {"owner_user_id", 1},
             {"status", "done"},
             {"priority", "low"},
             {"progress", 100},
             {"payload", Json{{"note", "已发送到华东客户项目组"}}},
             {"created_at", minutesAgo(60 * 26)},
             {"canCancel", false}},
        Json{{"id", 50},
             {"source_type", "approval"},
             {"source_id", 2990},
             {"title", "采购笔记本电脑 3 台"},
             {"digital_employee_id", 1},
             {"owner_user_id", 1},
             {"status", "done"},
             {"priority", "normal"},
             {"progress", 100},
             {"payload", Json{{"assignee", "赵磊"}, {"note", "周三到货"}}},
             {"created_at", minutesAgo(60 * 31)},
             {"canCancel", false}},
        Json{{"id", 44},
             {"source_type", "entity_task"},
             {"source_id", "contract-76"},
             {"title", "审阅远航物流服务合同"},
             {"digital_employee_id", 4},
             {"owner_user_id", 1},
             {"status", "failed"},
             {"priority", "high"},
             {"progress", 60},
             {"payload",
              Json{{"reason", "合同附件无法解析，请重新上传清晰的扫描件"}, {"error", "pdf_parse_failed"}}},
             {"created_at", minutesAgo(60 * 50)},
             {"canCancel", false}},
        Json{{"id", 51},
             {"source_type", "goal"},
             {"source_id", "offsite"},
             {"title", "筹备 10 月团建方案"},
             {"digital_employee_id", 1},
             {"owner_user_id", 1},
             {"status", "cancelled"},
             {"priority", "low"},
             {"payload", Json{{"reason", "团建改到 11 月，另行安排"}}},
             {"created_at", minutesAgo(60 * 70)},
             {"canCancel", false}},
    });
    // Nine notifications whose read state is stored in different ways: a null read_at, is_read
    // false, a set read_at, or read true. In total, four of them (91, 95, 92, 96) count as unread.
    d.notifications = Json::array({
        Json{{"id", 91},
             {"title", "新的审批待处理"},
             {"body", "财务助手发起：差旅费付款 6,800 元"},
             {"type", "approval_pending"},
             {"link", "approval:3001"},
             {"created_at", minutesAgo(40)},
             {"read_at", nullptr}},
        Json{{"id", 95},
             {"title", "李娜在审批中提到了你"},
             {"body", "客户周五要回款确认，@演示用户 今天内处理一下吧"},
             {"type", "comment"},
             {"link", "approval:3001"},
             {"created_at", minutesAgo(12)},
             {"is_read", false}},
        Json{{"id", 92},
             {"title", "王敏给你发了消息"},
             {"content", "下午有空过一下需求吗？三点在 3 号会议室"},
             {"type", "mention"},
             {"link", "dm:21"},
             {"created_at", minutesAgo(90)},
             {"is_read", false}},
        Json{{"id", 96},
             {"title", "审批被退回"},
             {"body", "发布官网新闻稿：请补充产品截图和发布会时间"},
             {"type", "approval_returned"},
             {"link", "approval:2970"},
             {"created_at", minutesAgo(60 * 20)},
             {"read_at", nullptr}},
        Json{{"id", 93},
             {"title", "审批已通过"},
             {"body", "采购笔记本电脑 3 台"},
             {"type", "approval_resolved"},
             {"link", "approval:2990"},
             {"created_at", minutesAgo(60 * 28)},
             {"read_at", minutesAgo(60 * 27)}},
        Json{{"id", 94},
             {"title", "市场分析师提醒"},
             {"body", "竞品 A 发布企业版，定价比我们低 15%，建议关注大客户续约风险。"},
             {"type", "ai_alert"},
             {"created_at", minutesAgo(60 * 30)},
             {"read", true}},
        Json{{"id", 97},
             {"title", "赵磊回复了你"},
             {"body", "昨天已经打款，注意查收"},
             {"type", "mention"},
             {"link", "dm:22"},
             {"created_at", minutesAgo(60 * 29)},
             {"read", true}},
        Json{{"id", 98},
             {"title", "系统维护通知"},
             {"body", "本周六 02:00–04:00 进行系统升级，期间数字员工暂停服务。"},
             {"type", "system"},
             {"link", "task:5"},
             {"created_at", minutesAgo(60 * 48)},
             {"read", true}},
        Json{{"id", 99},
             {"title", "小岚想提醒你"},
             {"body", "明天上午有 3 个会议，要不要帮你整理议程？"},
             {"type", "ai_nudge"},
             {"created_at", minutesAgo(5)},
             {"read", true}},
    });
}

// The school has no approvals or tasks of its own here, and a few notices.
void seedSchool(WorkflowData& d) {
    // Only the notification list is replaced here; approvals and tasks stay whatever the team's
    // entry already held, which is empty for a new entry. Entry 191 is unread and 192 is read, so
    // the unread count starts at 1.
    d.notifications = Json::array({
        Json{{"id", 191},
             {"title", "作业提醒"},
             {"body", "今晚 20:00 前在学习平台提交「函数基础练习」"},
             {"type", "system"},
             {"created_at", minutesAgo(30)},
             {"read_at", nullptr}},
        Json{{"id", 192},
             {"title", "小测成绩已发布"},
             {"body", "「函数单调性随堂小测」的成绩可以在学习情况中查看"},
             {"type", "system"},
             {"created_at", minutesAgo(60 * 3)},
             {"read", true}},
    });
}

// Replies with `value`, its demo-server addresses completed with the tenant's own address.
void sendWithBase(const Demo& demo, httplib::Response& res, const Json& value) {
    // The whole value is serialized first, so placeholders are replaced wherever they appear,
    // including inside nested attachment URLs.
    std::string text = value.dump();
    for (std::size_t at = text.find("{base}"); at != std::string::npos;
         at = text.find("{base}", at + demo.base.size()))
        text.replace(at, 6, demo.base);
    // Placeholder addresses are only filled in on approval reads; the other routes reply through
    // sendJson unchanged.
    res.status = 200;
    res.set_content(text, "application/json; charset=utf-8");
}

// The account that signed the request and its team's data; otherwise replies 401 and gives none.
// Called with the lock held.
struct Viewer {
    // The authenticated account; the resolve and comments routes take its displayName and userId
    // from here.
    Signer signer;
    // Points into the map returned by teams(); since std::map never moves its nodes, the pointer
    // stays valid while other teams are added.
    WorkflowData* team = nullptr;
};
// Returns nothing when requireSigner refuses the request, and the caller must then return straight
// away without writing to res.
std::optional<Viewer> viewerOf(Demo& demo, const httplib::Request& req, httplib::Response& res) {
    std::optional<Signer> signer = requireSigner(demo, req, res);
    if (!signer)
        return std::nullopt;
    // operator[] adds an empty store for any team slug that has not been seeded, so an unknown
    // team sees empty lists instead of an error.
    WorkflowData* team = &teams()[signer->team];
    return Viewer{*std::move(signer), team};
}

// Linear scan that returns the first item whose "id" equals `id`; an item with no "id" is compared
// as 0. The returned pointer refers into `list` and becomes invalid if that list grows or shrinks.
Json* findById(Json& list, long long id) {
    for (Json& item : list)
        if (item.value("id", 0LL) == id)
            return &item;
    return nullptr;
}

// A notification is read if "read" is true, "is_read" is true, or "read_at" is present and not
// null; anything else counts as unread, including a record with none of these keys.
bool unread(const Json& n) {
    return !(n.value("read", false) || n.value("is_read", false) ||
             (n.contains("read_at") && !n["read_at"].is_null()));
}

// Marks a record as read only by setting read_at to the current time; any existing read or is_read
// flags are left untouched, which is still enough for unread to return false.
void markRead(Json& n) {
    n["read_at"] = isoTime(std::time(nullptr));
}

} // namespace

// Seeds the demo tenant and the "school" team before adding routes; calling this again re-seeds
// both and discards any changes made through the routes.
void registerWorkflowRoutes(Demo& demo) {
    seedCompany(teams()[demo.tenant]);
    seedSchool(teams()["school"]);
    registerWorkflowFileRoutes(demo);

    // Returns only the team's approvals flagged "mine", keeping their seeded order; in the company
    // data these are 3003, 2990, 2985, 2970 and 2960.
    demo.server.Get("/vantrel/api/approvals/mine",
                    [&demo](const httplib::Request& req, httplib::Response& res) {
                        std::lock_guard lock(demo.mutex);
                        const auto v = viewerOf(demo, req, res);
                        if (!v)
                            return;
                        WorkflowData& d = *v->team;
                        Json list = Json::array();
                        for (const Json& a : d.approvals)
                            if (a.value("mine", false))
                                list.push_back(a);
                        sendWithBase(demo, res, list);
                    });

    // An empty or missing status parameter returns every approval; otherwise only exact matches
    // are returned, so status=revision gives 2970 and 2960.
    demo.server.Get("/vantrel/api/approvals", [&demo](const httplib::Request& req, httplib::Response& res) {
        std::lock_guard lock(demo.mutex);
        const auto v = viewerOf(demo, req, res);
        if (!v)
            return;
        WorkflowData& d = *v->team;
        const std::string status = req.get_param_value("status");
        Json list = Json::array();
        for (const Json& a : d.approvals)
            if (status.empty() || a.value("status", "") == status)
                list.push_back(a);
        sendWithBase(demo, res, list);
    });

    // The regex accepts digits only, so a path such as /approvals/mine never reaches this handler.
    demo.server.Get(R"(/vantrel/api/approvals/(\d+))",
                    [&demo](const httplib::Request& req, httplib::Response& res) {
                        std::lock_guard lock(demo.mutex);
                        const auto v = viewerOf(demo, req, res);
                        if (!v)
                            return;
                        WorkflowData& d = *v->team;
                        // std::atoll turns the captured digits into the id; a value too large to
                        // fit leaves the result undefined rather than producing an error response.
                        Json* a = findById(d.approvals, std::atoll(req.matches[1].str().c_str()));
                        if (!a) {
                            sendJson(res, Json{{"error", "not_found"}}, 404);
                            return;
                        }
                        sendWithBase(demo, res, *a);
                    });

    // Changes the approval's status and the tasks linked to it. The checks run in a fixed order:
    // the approval exists, it is not already approved or rejected, the viewer may approve it, and
    // the decision is valid.
    demo.server.Post(R"(/vantrel/api/approvals/(\d+)/resolve)", [&demo](const httplib::Request& req,
                                                                        httplib::Response& res) {
        std::lock_guard lock(demo.mutex);
        const auto v = viewerOf(demo, req, res);
        if (!v)
            return;
        WorkflowData& d = *v->team;
        Json* a = findById(d.approvals, std::atoll(req.matches[1].str().c_str()));
        // With exceptions disabled, a malformed body parses to a discarded value, so is_object is
        // false and the decision becomes empty, which the last check refuses.
        const Json body = Json::parse(req.body, nullptr, false);
        const std::string decision = body.is_object() ? body.value("decision", "") : "";
        // Refusals are told in words a person reads: the client shows the server's "error" text.
        if (!a) {
            sendJson(res, Json{{"error", "该审批不存在或已删除"}});
            return;
        }
        const std::string status = a->value("status", "");
        // Approvals in pending or revision state both get past this check; only the two final
        // states are refused.
        if (status == "approved" || status == "rejected") {
            sendJson(res, Json{{"error", status == "approved" ? "该审批已通过，无需再次处理"
                                                              : "该审批已拒绝，无需再次处理"}});
            return;
        }
        // Records without canApprove are refused too, since the default is false.
        if (!a->value("canApprove", false)) {
            sendJson(res, Json{{"error", "你没有审批该事项的权限"}});
            return;
        }
        if (decision != "approved" && decision != "rejected") {
            sendJson(res, Json{{"error", "无效的审批决定"}});
            return;
        }
        (*a)["status"] = decision;
        (*a)["canApprove"] = false;
        // A rejection replaces any earlier meta with a rejectedBy object naming the viewer. The
        // reason comes from the body, which is known to be an object at this point, and defaults
        // to empty; an approval keeps its meta unchanged.
        if (decision == "rejected")
            (*a)["meta"] =
                Json{{"rejectedBy",
                      {{"displayName", v->signer.displayName}, {"reason", body.value("reason", "")}}}};
        // A task's source_id is compared to the approval id as JSON values. For example, approving
        // 3001 moves task 41 to running and keeps it cancellable, while rejecting it marks task 41
        // cancelled with canCancel false.
        for (Json& t : d.tasks)
            if (t.value("source_type", "") == "approval" && t["source_id"] == (*a)["id"]) {
                t["status"] = decision == "approved" ? "running" : "cancelled";
                t["canCancel"] = decision == "approved";
            }
        sendJson(res, Json{{"ok", true}, {"status", decision}});
    });

    // Appends the viewer's comment to an approval; mentions are always stored empty here, so
    // typing @names in the content records no user ids.
    demo.server.Post(R"(/vantrel/api/approvals/(\d+)/comments)",
                     [&demo](const httplib::Request& req, httplib::Response& res) {
                         std::lock_guard lock(demo.mutex);
                         const auto v = viewerOf(demo, req, res);
                         if (!v)
                             return;
                         WorkflowData& d = *v->team;
                         Json* a = findById(d.approvals, std::atoll(req.matches[1].str().c_str()));
                         const Json body = Json::parse(req.body, nullptr, false);
                         const std::string content = body.is_object() ? body.value("content", "") : "";
                         // The body is parsed before the existence check, so an unknown id with an
                         // empty body is reported as not_found rather than empty_comment.
                         if (!a) {
                             sendJson(res, Json{{"error", "not_found"}});
                             return;
                         }
                         if (content.empty()) {
                             sendJson(res, Json{{"error", "empty_comment"}});
                             return;
                         }
                         (*a)["comments"].push_back(Json{{"userId", v->signer.userId},
                                                         {"displayName", v->signer.displayName},
                                                         {"content", content},
                                                         {"createdAt", isoTime(std::time(nullptr))},
                                                         {"mentions", Json::array()}});
                         sendJson(res, Json{{"ok", true}});
                     });

    // Returns the board's cards in seeded order, together with per-status counts and a total that
    // cover only the cards that passed the filter.
    demo.server.Get("/vantrel/api/tasks", [&demo](const httplib::Request& req, httplib::Response& res) {
        std::lock_guard lock(demo.mutex);
        const auto v = viewerOf(demo, req, res);
        if (!v)
            return;
        WorkflowData& d = *v->team;
        const std::string q = req.get_param_value("q");
        Json cards = Json::array();
        Json counts = Json::object();
        for (const Json& t : d.tasks) {
            // The filter is a plain byte substring match on the title, so it works on UTF-8 text
            // without any case folding; a card with no title matches only an empty q.
            if (!q.empty() && t.value("title", "").find(q) == std::string::npos)
                continue;
            cards.push_back(t);
            const std::string status = t.value("status", "");
            // A status appears in counts only if some card matched it. Without q, the company
            // board gives waiting_approval 4, running 2, done 2, failed 1 and cancelled 1, with a
            // total of 10.
            counts[status] = counts.value(status, 0) + 1;
        }
        sendJson(res, Json{{"cards", cards}, {"counts", counts}, {"total", cards.size()}});
    });

    // Cancels a board task. The checks run in this order: the task exists, it is not in a final
    // state, it is cancellable, and its source can be cancelled here.
    demo.server.Post(R"(/vantrel/api/tasks/(\d+)/cancel)",
                     [&demo](const httplib::Request& req, httplib::Response& res) {
                         std::lock_guard lock(demo.mutex);
                         const auto v = viewerOf(demo, req, res);
                         if (!v)
                             return;
                         WorkflowData& d = *v->team;
                         Json* t = findById(d.tasks, std::atoll(req.matches[1].str().c_str()));
                         if (!t) {
                             sendJson(res, Json{{"error", "not_found"}}, 404);
                             return;
                         }
                         const std::string status = t->value("status", "");
                         // Once a task is cancelled it lands here with 409, so repeating the call
                         // never reports success twice.
                         if (status == "done" || status == "failed" || status == "cancelled") {
                             sendJson(res, Json{{"error", "already_terminal"}}, 409);
                             return;
                         }
                         // For example, task 46 stops here because it is waiting for approval but
                         // has canCancel false.
                         if (!t->value("canCancel", false)) {
                             sendJson(res, Json{{"error", "no_permission"}});
                             return;
                         }
                         // Entity tasks are cancelled in their own system.
                         if (t->value("source_type", "") == "entity_task") {
                             // Task 48 is cancellable and still waiting, yet it is refused here
                             // because of its source type.
                             sendJson(res, Json{{"error", "unsupported_source_type"}});
                             return;
                         }
                         (*t)["status"] = "cancelled";
                         (*t)["canCancel"] = false;
                         sendJson(res, Json{{"ok", true}});
                     });

    // Sorts a copy, so the stored order does not change; this reply goes through sendJson, so any
    // "{base}" text is left as it is.
    demo.server.Get("/vantrel/api/notifications",
                    [&demo](const httplib::Request& req, httplib::Response& res) {
                        std::lock_guard lock(demo.mutex);
                        const auto v = viewerOf(demo, req, res);
                        if (!v)
                            return;
                        WorkflowData& d = *v->team;
                        // Newest first, as the tenant server lists them.
                        std::vector<Json> events(d.notifications.begin(), d.notifications.end());
                        // created_at is compared as text, which follows the time order only while
                        // every stamp uses the same fixed-width format. A record without
                        // created_at sorts as empty and goes last, and stable_sort keeps the
                        // seeded order for equal stamps.
                        std::stable_sort(events.begin(), events.end(), [](const Json& a, const Json& b) {
                            return a.value("created_at", "") > b.value("created_at", "");
                        });
                        sendJson(res, Json(events));
                    });

    // Counts with the same unread test that read-all uses, so after read-all this returns 0; the
    // company starts at 4 and the school at 1.
    demo.server.Get("/vantrel/api/notifications/unread-count",
                    [&demo](const httplib::Request& req, httplib::Response& res) {
                        std::lock_guard lock(demo.mutex);
                        const auto v = viewerOf(demo, req, res);
                        if (!v)
                            return;
                        WorkflowData& d = *v->team;
                        int count = 0;
                        for (const Json& n : d.notifications)
                            count += unread(n) ? 1 : 0;
                        sendJson(res, Json{{"count", count}});
                    });

    // Replies ok even when no notification has that id, and marking an already read record again
    // overwrites its read_at with the current time.
    demo.server.Post(R"(/vantrel/api/notifications/(\d+)/read)",
                     [&demo](const httplib::Request& req, httplib::Response& res) {
                         std::lock_guard lock(demo.mutex);
                         const auto v = viewerOf(demo, req, res);
                         if (!v)
                             return;
                         WorkflowData& d = *v->team;
                         if (Json* n = findById(d.notifications, std::atoll(req.matches[1].str().c_str())))
                             markRead(*n);
                         sendJson(res, Json{{"ok", true}});
                     });

    // Only records that are still unread are marked, so read times that were already set, such as
    // entry 93's, keep their values.
    demo.server.Post("/vantrel/api/notifications/read-all",
                     [&demo](const httplib::Request& req, httplib::Response& res) {
                         std::lock_guard lock(demo.mutex);
                         const auto v = viewerOf(demo, req, res);
                         if (!v)
                             return;
                         WorkflowData& d = *v->team;
                         for (Json& n : d.notifications)
                             if (unread(n))
                                 markRead(n);
                         sendJson(res, Json{{"ok", true}});
                     });
}

} // namespace demo
