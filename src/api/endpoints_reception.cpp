// Reception: the visitor queue and the leads (their failures reach the caller: a failed read says
// nothing about who is a receptionist, nor about the visitors who left their details), a
// session's transcript, a receptionist's reply and marking a session resolved.
#include "api/api_client.h"
#include "api/call_shapes.h"
#include "api/json_read.h"
#include "api/reception_records.h"

namespace vantrel::api {

namespace {

QString sessionPath(const QString& sessionId, const char* rest) {
    return QStringLiteral("/reception/session/") + segment(sessionId) + QLatin1String(rest);
}

} // namespace

QCoro::Task<ReceptionQueue> Endpoints::receptionQueue(QString scope) {
    Query query;
    if (scope == QStringLiteral("all"))
        query.add(QStringLiteral("scope"), scope);
    return readReply(jsonCall(client(), Request::get(QStringLiteral("/reception/queue"), query), owner()),
                     ReceptionQueue::fromJson);
}

QCoro::Task<ReceptionQueue> Endpoints::receptionLeads() {
    return readReply(jsonCall(client(), Request::get(QStringLiteral("/reception/leads")), owner()),
                     ReceptionQueue::fromJson);
}

QCoro::Task<QList<ReceptionMessage>> Endpoints::receptionSessionMessages(QString sessionId) {
    return readReply(
        jsonCall(client(), Request::get(sessionPath(sessionId, "/messages")), owner()),
        [](const Json& reply) { return read::records<ReceptionMessage>(read::at(reply, "messages")); });
}

QCoro::Task<> Endpoints::receptionReply(QString sessionId, QString message) {
    const Request request = Request::post(sessionPath(sessionId, "/reply"), Json{{"message", sstr(message)}});
    co_await errorKeyJsonCall(client(), request, owner());
}

QCoro::Task<> Endpoints::receptionResolve(QString sessionId) {
    const Request request = Request::post(sessionPath(sessionId, "/resolve")); // no body
    co_await errorKeyJsonCall(client(), request, owner());
}

} // namespace vantrel::api
