// Approvals, tasks and notifications.
#include "api/api_client.h"
#include "api/call_shapes.h"
#include "api/json_read.h"
#include "api/workflow_records.h"

namespace vantrel::api {

namespace {

QString approvalPath(qint64 id, const char* rest = "") {
    return QStringLiteral("/approvals/") + segment(id) + QLatin1String(rest);
}

} // namespace

QCoro::Task<QList<Approval>> ApiClient::approvals(QString filter) {
    const Request request =
        filter == QStringLiteral("mine")
            ? Request::get(QStringLiteral("/approvals/mine"))
            : Request::get(QStringLiteral("/approvals"), Query().add(QStringLiteral("status"), filter));
    return readReply(jsonCall(*this, request), read::records<Approval>);
}

QCoro::Task<Approval> ApiClient::approvalDetail(qint64 approvalId) {
    return readReply(jsonCall(*this, Request::get(approvalPath(approvalId))), [](const Json& reply) {
        return Approval::fromJson(reply.is_object() ? reply : Json::object());
    });
}

QCoro::Task<> ApiClient::resolveApproval(qint64 approvalId, Decision decision,
                                         std::optional<QString> reason) {
    Json body{{"decision", sstr(decisionCode(decision))}};
    if (reason)
        body["reason"] = sstr(*reason);
    const Request request = Request::post(approvalPath(approvalId, "/resolve"), body);
    co_await errorKeyJsonCall(*this, request);
}

QCoro::Task<> ApiClient::postComment(qint64 approvalId, QString content) {
    const Request request =
        Request::post(approvalPath(approvalId, "/comments"), Json{{"content", sstr(content)}});
    co_await errorKeyJsonCall(*this, request);
}

QCoro::Task<TaskListResult> ApiClient::tasks(QString query) {
    Query q;
    if (!query.isEmpty())
        q.add(QStringLiteral("q"), query);
    return readReply(jsonCall(*this, Request::get(QStringLiteral("/tasks"), q)), TaskListResult::fromJson);
}

QCoro::Task<> ApiClient::cancelTask(qint64 taskId) {
    const Request request = Request::post(
        QStringLiteral("/tasks/") + segment(taskId) + QStringLiteral("/cancel"), Json::object());
    co_await errorKeyJsonCall(*this, request);
}

QCoro::Task<QList<AppNotification>> ApiClient::notifications() {
    return readReply(jsonCall(*this, Request::get(QStringLiteral("/notifications"))),
                     read::records<AppNotification>);
}

QCoro::Task<qint64> ApiClient::unreadCount() {
    return readReply(timedJsonCall(*this, Request::get(QStringLiteral("/notifications/unread-count"))),
                     [](const Json& reply) { return read::exactInteger(reply, "count"); });
}

QCoro::Task<> ApiClient::markRead(qint64 notificationId) {
    const QString path =
        QStringLiteral("/notifications/") + segment(notificationId) + QStringLiteral("/read");
    return blindPost(*this, Request::post(path)); // no body
}

QCoro::Task<> ApiClient::markAllRead() {
    return blindPost(*this, Request::post(QStringLiteral("/notifications/read-all"))); // no body
}

} // namespace vantrel::api
