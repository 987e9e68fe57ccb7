// Approvals, tasks and notifications.
#include "core/api/api_client.h"
#include "core/api/call_shapes.h"
#include "core/api/json_read.h"
#include "core/api/workflow_records.h"

namespace vantrel::api {

// Each request is built before it is awaited (GCC 12 rejects string literals inside a
// co_await expression).

namespace {

// With the default empty rest the path is just the approval. For example, id 7 with "/resolve"
// gives /approvals/ + segment(7) + /resolve.
QString approvalPath(qint64 id, const char* rest = "") {
    return QStringLiteral("/approvals/") + segment(id) + QLatin1String(rest);
}

} // namespace

QCoro::Task<QList<Approval>> ApiClient::approvals(QString filter) {
    // Only "mine" selects its own path, with no query. Every other filter, an empty one included,
    // is sent as the status parameter.
    const Request request =
        filter == QStringLiteral("mine")
            ? Request::get(QStringLiteral("/approvals/mine"))
            : Request::get(QStringLiteral("/approvals"), Query().add(QStringLiteral("status"), filter));
    co_return read::records<Approval>(co_await jsonCall(*this, request));
}

QCoro::Task<Approval> ApiClient::approvalDetail(qint64 approvalId) {
    const Request request = Request::get(approvalPath(approvalId));
    const Json reply = co_await jsonCall(*this, request);
    // A reply that is not an object is read as an empty object, so Approval::fromJson always gets
    // an object.
    co_return Approval::fromJson(reply.is_object() ? reply : Json::object());
}

QCoro::Task<> ApiClient::resolveApproval(qint64 approvalId, QString decision, std::optional<QString> reason) {
    Json body{{"decision", sstr(decision)}};
    // The reason key is sent only when a reason is given.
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
    // An empty search sends no q parameter at all, rather than an empty one.
    if (!query.isEmpty())
        q.add(QStringLiteral("q"), query);
    const Request request = Request::get(QStringLiteral("/tasks"), q);
    co_return TaskListResult::fromJson(co_await jsonCall(*this, request));
}

QCoro::Task<> ApiClient::cancelTask(qint64 taskId) {
    const Request request = Request::post(
        QStringLiteral("/tasks/") + segment(taskId) + QStringLiteral("/cancel"), Json::object());
    co_await errorKeyJsonCall(*this, request);
}

QCoro::Task<QList<AppNotification>> ApiClient::notifications() {
    const Request request = Request::get(QStringLiteral("/notifications"));
    co_return read::records<AppNotification>(co_await jsonCall(*this, request));
}

QCoro::Task<qint64> ApiClient::unreadCount() {
    const Request request = Request::get(QStringLiteral("/notifications/unread-count"));
    const Json reply = co_await timedJsonCall(*this, request);
    // Reads "count" with exactInteger through a timed call.
    co_return read::exactInteger(reply, "count");
}

QCoro::Task<> ApiClient::markRead(qint64 notificationId) {
    const Request request = Request::post(QStringLiteral("/notifications/") + segment(notificationId) +
                                          QStringLiteral("/read")); // no body
    // blindPost returns no reply, so this call gives the caller no result.
    co_await blindPost(*this, request);
}

QCoro::Task<> ApiClient::markAllRead() {
    const Request request = Request::post(QStringLiteral("/notifications/read-all")); // no body
    // Marks every notification read with one body-less blind post.
    co_await blindPost(*this, request);
}

} // namespace vantrel::api
