// Reception: the visitor queue and the leads (quiet: any failure gives the empty queue), a
// session's transcript, a receptionist's reply and marking a session resolved.
#include "core/api/api_client.h"
#include "core/api/call_shapes.h"
#include "core/api/json_read.h"
#include "core/api/reception_records.h"

#include <exception>

namespace vantrel::api {

// Each request is built before it is awaited (GCC 12 rejects string literals inside a
// co_await expression).

namespace {

QString sessionPath(const QString& sessionId, const char* rest) {
    return QStringLiteral("/reception/session/") + segment(sessionId) + QLatin1String(rest);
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
    if (scope == QStringLiteral("all"))
        query.add(QStringLiteral("scope"), scope);
    const Request request = Request::get(QStringLiteral("/reception/queue"), query);
    co_return queueOr(co_await quietJsonCall(*this, request, Json()));
}

QCoro::Task<ReceptionQueue> ApiClient::receptionLeads() {
    const Request request = Request::get(QStringLiteral("/reception/leads"));
    co_return queueOr(co_await quietJsonCall(*this, request, Json()));
}

QCoro::Task<QList<ReceptionMessage>> ApiClient::receptionSessionMessages(QString sessionId) {
    const Request request = Request::get(sessionPath(sessionId, "/messages"));
    const Json reply = co_await jsonCall(*this, request);
    co_return read::records<ReceptionMessage>(read::at(reply, "messages"));
}

QCoro::Task<> ApiClient::receptionReply(QString sessionId, QString message) {
    const Request request = Request::post(sessionPath(sessionId, "/reply"), Json{{"message", sstr(message)}});
    co_await errorKeyJsonCall(*this, request);
}

QCoro::Task<> ApiClient::receptionResolve(QString sessionId) {
    const Request request = Request::post(sessionPath(sessionId, "/resolve")); // no body
    co_await errorKeyJsonCall(*this, request);
}

} // namespace vantrel::api
