// Approvals, tasks and notifications.
#include "core/api/api_client.h"
#include "core/api/json_read.h"

#include <memory>

namespace vantrel::api {

// Each request is built before it is awaited (GCC 12 rejects string literals inside a
// co_await expression).

namespace {

QString approvalPath(qint64 id, const char* rest = "") {
    return QStringLiteral("/approvals/") + QString::number(id) + QLatin1String(rest);
}

// A blind post with the auth headers and no body: neither the status nor the reply is read.
QCoro::Task<> blindPostWithoutBody(ApiClient& api, QString path) {
    net::HttpRequest request = api.makeRequest(ApiCall{"POST", path, std::nullopt});
    std::unique_ptr<net::HttpStream> reply(co_await api.sendStreamed(std::move(request), nullptr));
    try {
        co_await reply->readAll();  // to the end, so that the connection can be used again
    } catch (...) {
    }
}

} // namespace

QCoro::Task<QList<Approval>> ApiClient::approvals(QString filter) {
    const ApiCall call = ApiCall::get(filter == QStringLiteral("mine")
                                          ? QStringLiteral("/approvals/mine")
                                          : QStringLiteral("/approvals") + Query().add(QStringLiteral("status"), filter).text());
    co_return read::records<Approval>(co_await callJson(call));
}

QCoro::Task<Approval> ApiClient::approvalDetail(qint64 approvalId) {
    const ApiCall call = ApiCall::get(approvalPath(approvalId));
    const Json reply = co_await callJson(call);
    co_return Approval::fromJson(reply.is_object() ? reply : Json::object());
}

QCoro::Task<> ApiClient::resolveApproval(qint64 approvalId, QString decision, std::optional<QString> reason) {
    Json body{{"decision", sstr(decision)}};
    if (reason) body["reason"] = sstr(*reason);
    const ApiCall call = ApiCall::post(approvalPath(approvalId, "/resolve"), std::move(body));
    co_await callErrorKey(call);
}

QCoro::Task<> ApiClient::postComment(qint64 approvalId, QString content) {
    const ApiCall call = ApiCall::post(approvalPath(approvalId, "/comments"), Json{{"content", sstr(content)}});
    co_await callErrorKey(call);
}

QCoro::Task<TaskListResult> ApiClient::tasks(QString query) {
    Query q;
    if (!query.isEmpty()) q.add(QStringLiteral("q"), query);
    const ApiCall call = ApiCall::get(QStringLiteral("/tasks") + q.text());
    co_return TaskListResult::fromJson(co_await callJson(call));
}

QCoro::Task<> ApiClient::cancelTask(qint64 taskId) {
    const ApiCall call = ApiCall::post(QStringLiteral("/tasks/%1/cancel").arg(taskId), Json::object());
    co_await callErrorKey(call);
}

QCoro::Task<QList<AppNotification>> ApiClient::notifications() {
    const ApiCall call = ApiCall::get(QStringLiteral("/notifications"));
    co_return read::records<AppNotification>(co_await callJson(call));
}

QCoro::Task<qint64> ApiClient::unreadCount() {
    const ApiCall call = ApiCall::get(QStringLiteral("/notifications/unread-count"));
    co_return read::exactInteger(co_await callTimed(call), "count");
}

QCoro::Task<> ApiClient::markRead(qint64 notificationId) {
    co_await blindPostWithoutBody(*this, QStringLiteral("/notifications/%1/read").arg(notificationId));
}

QCoro::Task<> ApiClient::markAllRead() {
    co_await blindPostWithoutBody(*this, QStringLiteral("/notifications/read-all"));
}

} // namespace vantrel::api
