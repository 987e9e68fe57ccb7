// Reception: the visitor queue and the leads (quiet: any failure gives the empty queue), a
// session's transcript, a receptionist's reply and marking a session resolved.
#include "core/api/api_client.h"
#include "core/api/json_read.h"

#include <exception>

namespace vantrel::api {

// Each request is built before it is awaited (GCC 12 rejects string literals inside a
// co_await expression).

namespace {

QString sessionPath(const QString& sessionId, const char* rest) {
    return QStringLiteral("/reception/session/") + encodeComponent(sessionId) + QLatin1String(rest);
}

ReceptionQueue queueOr(const Json& reply) {
    try {
        return ReceptionQueue::fromJson(reply);
    } catch (const std::exception&) {
        return ReceptionQueue::empty();
    }
}

} // namespace

QCoro::Task<ReceptionQueue> ApiClient::receptionQueue(QString scope) {
    Query query;
    if (scope == QStringLiteral("all")) query.add(QStringLiteral("scope"), scope);
    const ApiCall call = ApiCall::get(QStringLiteral("/reception/queue") + query.text());
    co_return queueOr(co_await callQuiet(call, Json()));
}

QCoro::Task<ReceptionQueue> ApiClient::receptionLeads() {
    const ApiCall call = ApiCall::get(QStringLiteral("/reception/leads"));
    co_return queueOr(co_await callQuiet(call, Json()));
}

QCoro::Task<QList<ReceptionMessage>> ApiClient::receptionSessionMessages(QString sessionId) {
    const ApiCall call = ApiCall::get(sessionPath(sessionId, "/messages"));
    const Json reply = co_await callJson(call);
    co_return read::records<ReceptionMessage>(read::at(reply, "messages"));
}

QCoro::Task<> ApiClient::receptionReply(QString sessionId, QString message) {
    const ApiCall call = ApiCall::post(sessionPath(sessionId, "/reply"), Json{{"message", sstr(message)}});
    co_await callErrorKey(call);
}

QCoro::Task<> ApiClient::receptionResolve(QString sessionId) {
    const ApiCall call{"POST", sessionPath(sessionId, "/resolve"), std::nullopt};  // no body
    co_await callErrorKey(call);
}

} // namespace vantrel::api
