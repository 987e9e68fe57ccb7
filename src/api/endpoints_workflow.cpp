// Approvals, tasks and notifications.
#include "api/api_client.h"
#include "api/call_shapes.h"
#include "api/json_read.h"
#include "api/workflow_records.h"

namespace vantrel::api {

namespace {

QString approvalPath(qint64 id, const char* rest = "") {
    // With no rest the path is "/approvals/<id>"; for example (5, "/resolve") gives
    // "/approvals/5/resolve".
    return QStringLiteral("/approvals/") + segment(id) + QLatin1String(rest);
}

} // namespace

QCoro::Task<QList<Approval>> Endpoints::approvals(QString filter) {
    // "mine" selects its own path with no query. Any other filter, including an empty one, is sent
    // as the status parameter.
    const Request request =
        filter == QStringLiteral("mine")
            ? Request::get(QStringLiteral("/approvals/mine"))
            : Request::get(QStringLiteral("/approvals"), Query().add(QStringLiteral("status"), filter));
    return readReply(jsonCall(client(), request, owner()), read::records<Approval>);
}

QCoro::Task<Approval> Endpoints::approvalDetail(qint64 approvalId) {
    return readReply(
        jsonCall(client(), Request::get(approvalPath(approvalId)), owner()),
        [](const Json& reply) { return Approval::fromJson(reply.is_object() ? reply : Json::object()); });
}

QCoro::Task<> Endpoints::resolveApproval(qint64 approvalId, Decision decision,
                                         std::optional<QString> reason) {
    // The decision is sent as the text that decisionCode gives; reason is added only when
    // provided.
    Json body{{"decision", sstr(decisionCode(decision))}};
    if (reason)
        body["reason"] = sstr(*reason);
    const Request request = Request::post(approvalPath(approvalId, "/resolve"), body);
    co_await errorKeyJsonCall(client(), request, owner());
}

QCoro::Task<> Endpoints::postComment(qint64 approvalId, QString content) {
    const Request request =
        Request::post(approvalPath(approvalId, "/comments"), Json{{"content", sstr(content)}});
    co_await errorKeyJsonCall(client(), request, owner());
}

QCoro::Task<TaskListResult> Endpoints::tasks(QString query) {
    Query q;
    // An empty query adds no q parameter, so the call asks for the unfiltered list.
    if (!query.isEmpty())
        q.add(QStringLiteral("q"), query);
    return readReply(jsonCall(client(), Request::get(QStringLiteral("/tasks"), q), owner()),
                     TaskListResult::fromJson);
}

QCoro::Task<> Endpoints::cancelTask(qint64 taskId) {
    // This call posts an empty JSON object, whereas markRead and markAllRead post no body at all.
    const Request request = Request::post(
        QStringLiteral("/tasks/") + segment(taskId) + QStringLiteral("/cancel"), Json::object());
    co_await errorKeyJsonCall(client(), request, owner());
}

QCoro::Task<QList<AppNotification>> Endpoints::notifications() {
    return readReply(jsonCall(client(), Request::get(QStringLiteral("/notifications")), owner()),
                     read::records<AppNotification>);
}

QCoro::Task<qint64> Endpoints::unreadCount() {
    return readReply(
        timedJsonCall(client(), Request::get(QStringLiteral("/notifications/unread-count")), owner()),
        [](const Json& reply) { return read::exactInteger(reply, "count"); });
}

QCoro::Task<> Endpoints::markRead(qint64 notificationId) {
    const QString path =
        QStringLiteral("/notifications/") + segment(notificationId) + QStringLiteral("/read");
    // The mark goes through blindPost with no request body.
    return blindPost(client(), Request::post(path), owner()); // no body
}

QCoro::Task<> Endpoints::markAllRead() {
    return blindPost(client(), Request::post(QStringLiteral("/notifications/read-all")), owner()); // no body
}

} // namespace vantrel::api
