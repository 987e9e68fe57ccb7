// Approvals with their discussion, the task board and the inbox of notifications.
#include "demo.h"

#include <ctime>

namespace demo {

namespace {


struct WorkflowData {
    Json approvals = Json::array();
    Json tasks = Json::array();
    Json notifications = Json::array();
};

WorkflowData& data() {
    static WorkflowData d;
    return d;
}

Json comment(long long userId, const char* name, const char* content, int minutes, Json mentions = Json::array()) {
    return Json{{"userId", userId}, {"displayName", name}, {"content", content}, {"createdAt", minutesAgo(minutes)}, {"mentions", mentions}};
}

void seed() {
    WorkflowData& d = data();
    d.approvals = Json::array({
        // Also raised in the chat with 财务助手.
        Json{{"id", 3001}, {"title", "差旅费付款 6,800 元"}, {"description", "财务助手发起：华东区客户拜访差旅费用"}, {"status", "pending"},
             {"action", "payment"}, {"de_name", "财务助手"}, {"session_title", "差旅预算"}, {"canApprove", true}, {"mine", false},
             {"attachments", Json::array({Json{{"name", "差旅明细.xlsx"}, {"key", "demo/travel.xlsx"}, {"size", 23110}}})},
             {"comments", Json::array({comment(4, "赵磊", "预算内，建议通过。", 30)})}, {"meta", Json::object()}},
        Json{{"id", 3002}, {"summary", "向客户发送季度对账邮件"}, {"detail", "市场分析师将向 12 家客户发送 Q2 对账单"}, {"status", "pending"},
             {"action", "send_email"}, {"de_name", "市场分析师"}, {"session_title", "Q2 对账"}, {"canApprove", true}, {"mine", false},
             {"comments", Json::array()}, {"meta", Json::object()}},
        Json{{"id", 2990}, {"title", "采购笔记本电脑 3 台"}, {"description", "研发部新员工入职设备"}, {"status", "approved"},
             {"action", "purchase"}, {"de_name", "小岚"}, {"canApprove", false}, {"mine", true},
             {"comments", Json::array({comment(1, "演示用户", "@赵磊 请尽快处理", 60 * 30, Json::array({4}))})}, {"meta", Json::object()}},
        Json{{"id", 2985}, {"title", "合同盖章申请"}, {"description", "远航物流年度服务合同"}, {"status", "rejected"}, {"action", "contract_sign"},
             {"de_name", "法务顾问"}, {"canApprove", false}, {"mine", true}, {"comments", Json::array()},
             {"meta", "{\"rejectedBy\":{\"displayName\":\"李娜\",\"reason\":\"违约条款需要法务复核\"}}"}},
        Json{{"id", 2970}, {"title", "发布官网新闻稿"}, {"status", "revision"}, {"action", "publish"}, {"de_name", "市场分析师"},
             {"canApprove", false}, {"mine", true}, {"comments", Json::array()}, {"meta", Json{{"returnReason", "请补充产品截图"}}}},
    });
    d.tasks = Json::array({
        Json{{"id", 41}, {"tenant_id", 1}, {"source_type", "approval"}, {"source_id", 3001}, {"title", "差旅费付款 6,800 元"},
             {"digital_employee_id", 2}, {"owner_user_id", 1}, {"status", "waiting_approval"}, {"priority", "high"},
             {"due_at", minutesAgo(-60 * 24)}, {"progress", 50}, {"payload", Json{{"amount", 6800}, {"currency", "CNY"}}},
             {"created_at", minutesAgo(40)}, {"canCancel", true}},
        Json{{"id", 42}, {"source_type", "goal"}, {"source_id", "q3-plan"}, {"title", "整理 Q3 季度规划材料"}, {"digital_employee_id", 1},
             {"owner_user_id", 1}, {"status", "running"}, {"priority", "normal"}, {"progress", "30"},
             {"payload", "{\"steps\":[\"收集数据\",\"撰写初稿\",\"评审\"],\"current\":1}"}, {"created_at", minutesAgo(60 * 5)}, {"canCancel", true}},
        Json{{"id", 43}, {"source_type", "proactive"}, {"source_id", ""}, {"title", "每周竞品舆情简报"}, {"digital_employee_id", 3},
             {"owner_user_id", 1}, {"status", "done"}, {"priority", "low"}, {"progress", 100}, {"payload", Json::object()},
             {"created_at", minutesAgo(60 * 26)}, {"canCancel", false}},
        Json{{"id", 44}, {"source_type", "entity_task"}, {"source_id", "contract-77"}, {"title", "审阅远航物流服务合同"}, {"digital_employee_id", 4},
             {"owner_user_id", 1}, {"status", "failed"}, {"priority", "high"}, {"payload", Json{{"error", "合同附件无法解析"}}},
             {"created_at", minutesAgo(60 * 50)}, {"canCancel", false}},
    });
    d.notifications = Json::array({
        Json{{"id", 91}, {"title", "新的审批待处理"}, {"body", "财务助手发起：差旅费付款 6,800 元"}, {"type", "approval_pending"},
             {"link", "approval:3001"}, {"created_at", minutesAgo(40)}, {"read_at", nullptr}},
        Json{{"id", 92}, {"title", "王敏给你发了消息"}, {"content", "下午有空过一下需求吗？"}, {"type", "mention"}, {"link", "dm:21"},
             {"created_at", minutesAgo(90)}, {"is_read", false}},
        Json{{"id", 93}, {"title", "审批已通过"}, {"body", "采购笔记本电脑 3 台"}, {"type", "approval_resolved"}, {"link", "approval:2990"},
             {"created_at", minutesAgo(60 * 28)}, {"read_at", minutesAgo(60 * 27)}},
        Json{{"id", 94}, {"title", "市场分析师提醒"}, {"body", "竞品 A 发布企业版，建议关注价格变化"}, {"type", "ai_alert"},
             {"created_at", minutesAgo(60 * 30)}, {"read", true}},
    });
}

Json* findById(Json& list, long long id) {
    for (Json& item : list)
        if (item.value("id", 0LL) == id) return &item;
    return nullptr;
}

bool unread(const Json& n) {
    return !(n.value("read", false) || n.value("is_read", false) || (n.contains("read_at") && !n["read_at"].is_null()));
}

void markRead(Json& n) {
    n["read_at"] = isoTime(std::time(nullptr));
}

} // namespace

void registerWorkflowRoutes(Demo& demo) {
    seed();

    demo.server.Get("/vantrel/api/approvals/mine", [&demo](const httplib::Request& req, httplib::Response& res) {
        std::lock_guard lock(demo.mutex);
        if (!authorised(demo, req, res)) return;
        Json list = Json::array();
        for (const Json& a : data().approvals)
            if (a.value("mine", false)) list.push_back(a);
        sendJson(res, list);
    });

    demo.server.Get("/vantrel/api/approvals", [&demo](const httplib::Request& req, httplib::Response& res) {
        std::lock_guard lock(demo.mutex);
        if (!authorised(demo, req, res)) return;
        const std::string status = req.get_param_value("status");
        Json list = Json::array();
        for (const Json& a : data().approvals)
            if (status.empty() || a.value("status", "") == status) list.push_back(a);
        sendJson(res, list);
    });

    demo.server.Get(R"(/vantrel/api/approvals/(\d+))", [&demo](const httplib::Request& req, httplib::Response& res) {
        std::lock_guard lock(demo.mutex);
        if (!authorised(demo, req, res)) return;
        Json* a = findById(data().approvals, std::atoll(req.matches[1].str().c_str()));
        if (!a) {
            sendJson(res, Json{{"error", "not_found"}}, 404);
            return;
        }
        sendJson(res, *a);
    });

    demo.server.Post(R"(/vantrel/api/approvals/(\d+)/resolve)", [&demo](const httplib::Request& req, httplib::Response& res) {
        std::lock_guard lock(demo.mutex);
        if (!authorised(demo, req, res)) return;
        Json* a = findById(data().approvals, std::atoll(req.matches[1].str().c_str()));
        const Json body = Json::parse(req.body, nullptr, false);
        const std::string decision = body.is_object() ? body.value("decision", "") : "";
        if (!a) {
            sendJson(res, Json{{"error", "not_found"}});
            return;
        }
        if (!a->value("canApprove", false)) {
            sendJson(res, Json{{"error", "no_permission"}});
            return;
        }
        if (decision != "approved" && decision != "rejected") {
            sendJson(res, Json{{"error", "invalid_decision"}});
            return;
        }
        (*a)["status"] = decision;
        (*a)["canApprove"] = false;
        if (decision == "rejected")
            (*a)["meta"] = Json{{"rejectedBy", {{"displayName", demo.user.value("display_name", "演示用户")},
                                                {"reason", body.value("reason", "")}}}};
        for (Json& t : data().tasks)
            if (t.value("source_type", "") == "approval" && t["source_id"] == (*a)["id"]) {
                t["status"] = decision == "approved" ? "running" : "cancelled";
                t["canCancel"] = decision == "approved";
            }
        sendJson(res, Json{{"ok", true}, {"status", decision}});
    });

    demo.server.Post(R"(/vantrel/api/approvals/(\d+)/comments)", [&demo](const httplib::Request& req, httplib::Response& res) {
        std::lock_guard lock(demo.mutex);
        if (!authorised(demo, req, res)) return;
        Json* a = findById(data().approvals, std::atoll(req.matches[1].str().c_str()));
        const Json body = Json::parse(req.body, nullptr, false);
        const std::string content = body.is_object() ? body.value("content", "") : "";
        if (!a) {
            sendJson(res, Json{{"error", "not_found"}});
            return;
        }
        if (content.empty()) {
            sendJson(res, Json{{"error", "empty_comment"}});
            return;
        }
        (*a)["comments"].push_back(Json{{"userId", demo.user.value("id", 1)}, {"displayName", demo.user.value("display_name", "演示用户")},
                                        {"content", content}, {"createdAt", isoTime(std::time(nullptr))}, {"mentions", Json::array()}});
        sendJson(res, Json{{"ok", true}});
    });

    demo.server.Get("/vantrel/api/tasks", [&demo](const httplib::Request& req, httplib::Response& res) {
        std::lock_guard lock(demo.mutex);
        if (!authorised(demo, req, res)) return;
        const std::string q = req.get_param_value("q");
        Json cards = Json::array();
        Json counts = Json::object();
        for (const Json& t : data().tasks) {
            if (!q.empty() && t.value("title", "").find(q) == std::string::npos) continue;
            cards.push_back(t);
            const std::string status = t.value("status", "");
            counts[status] = counts.value(status, 0) + 1;
        }
        sendJson(res, Json{{"cards", cards}, {"counts", counts}, {"total", cards.size()}});
    });

    demo.server.Post(R"(/vantrel/api/tasks/(\d+)/cancel)", [&demo](const httplib::Request& req, httplib::Response& res) {
        std::lock_guard lock(demo.mutex);
        if (!authorised(demo, req, res)) return;
        Json* t = findById(data().tasks, std::atoll(req.matches[1].str().c_str()));
        if (!t) {
            sendJson(res, Json{{"error", "not_found"}}, 404);
            return;
        }
        const std::string status = t->value("status", "");
        if (status == "done" || status == "failed" || status == "cancelled") {
            sendJson(res, Json{{"error", "already_terminal"}}, 409);
            return;
        }
        (*t)["status"] = "cancelled";
        (*t)["canCancel"] = false;
        sendJson(res, Json{{"ok", true}});
    });

    demo.server.Get("/vantrel/api/notifications", [&demo](const httplib::Request& req, httplib::Response& res) {
        std::lock_guard lock(demo.mutex);
        if (!authorised(demo, req, res)) return;
        sendJson(res, data().notifications);
    });

    demo.server.Get("/vantrel/api/notifications/unread-count", [&demo](const httplib::Request& req, httplib::Response& res) {
        std::lock_guard lock(demo.mutex);
        if (!authorised(demo, req, res)) return;
        int count = 0;
        for (const Json& n : data().notifications) count += unread(n) ? 1 : 0;
        sendJson(res, Json{{"count", count}});
    });

    demo.server.Post(R"(/vantrel/api/notifications/(\d+)/read)", [&demo](const httplib::Request& req, httplib::Response& res) {
        std::lock_guard lock(demo.mutex);
        if (!authorised(demo, req, res)) return;
        if (Json* n = findById(data().notifications, std::atoll(req.matches[1].str().c_str()))) markRead(*n);
        sendJson(res, Json{{"ok", true}});
    });

    demo.server.Post("/vantrel/api/notifications/read-all", [&demo](const httplib::Request& req, httplib::Response& res) {
        std::lock_guard lock(demo.mutex);
        if (!authorised(demo, req, res)) return;
        for (Json& n : data().notifications)
            if (unread(n)) markRead(n);
        sendJson(res, Json{{"ok", true}});
    });
}

} // namespace demo
