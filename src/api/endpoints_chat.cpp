// The chat family: digital employees, sessions, history, DE reply streams, agent questions and
// the tenant's live events.
#include "api/api_client.h"
#include "api/call_shapes.h"
#include "api/chat_records.h"
#include "api/json_read.h"

namespace vantrel::api {

QCoro::Task<QList<DigitalEmployee>> ApiClient::digitalEmployees() {
    return readReply(timedJsonCall(*this, Request::get(QStringLiteral("/chat/digital-employees"))),
                     read::records<DigitalEmployee>);
}

QCoro::Task<QList<Session>> ApiClient::sessions() {
    return readReply(timedJsonCall(*this, Request::get(QStringLiteral("/chat/sessions"))),
                     read::records<Session>);
}

QCoro::Task<MessagesPage> ApiClient::messages(QString kind, qint64 id, std::optional<qint64> beforeId) {
    const QString family = kind == QStringLiteral("de")      ? QStringLiteral("/chat/sessions/")
                           : kind == QStringLiteral("group") ? QStringLiteral("/chat/groups/")
                                                             : QStringLiteral("/chat/peers/");
    Query query;
    if (beforeId)
        query.add(QStringLiteral("beforeId"), *beforeId);
    const Request request = Request::get(family + segment(id) + QStringLiteral("/messages"), query);
    return readReply(timedJsonCall(*this, request), MessagesPage::fromJson);
}

SseStream* ApiClient::streamDEMessage(qint64 deId, std::optional<QString> sessionId, QString text) {
    return streamDEMessage(deId, std::move(sessionId), std::move(text), DEMessageOptions{});
}

SseStream* ApiClient::streamDEMessage(qint64 deId, std::optional<QString> sessionId, QString text,
                                      const DEMessageOptions& options, QObject* parent) {
    const std::optional<qint64> sid = sessionId ? read::intOf(Json(sstr(*sessionId))) : std::nullopt;
    Json body{{"digitalEmployeeId", deId},
              {"sessionId", sid ? Json(*sid) : Json(nullptr)},
              {"message", sstr(text)},
              {"attachments", options.attachments ? attachmentsJson(*options.attachments) : Json(nullptr)},
              {"archive", false}};
    if (options.grade)
        body["grade"] = sstr(*options.grade);
    if (options.track)
        body["track"] = sstr(*options.track);
    if (options.appendToPaperId)
        body["appendToPaperId"] = *options.appendToPaperId;
    return hookedStream(*this, Request::post(QStringLiteral("/chat"), body).accepting(Accepts::EventStream),
                        parent);
}

SseStream* ApiClient::resume(QString sessionId, QObject* parent) {
    const Query query =
        Query().add(QStringLiteral("kind"), QStringLiteral("de")).add(QStringLiteral("sid"), sessionId);
    const Request request =
        Request::get(QStringLiteral("/chat/resume"), query).accepting(Accepts::EventStream);
    return plainStream(*this, request, StreamErrorText::StatusAndBody, parent);
}

QCoro::Task<Json> ApiClient::generationActive(QString sessionId) {
    const Query query =
        Query().add(QStringLiteral("kind"), QStringLiteral("de")).add(QStringLiteral("sid"), sessionId);
    const Json inactive{{"active", false}};
    return readReply(
        quietly(timedJsonCall(*this, Request::get(QStringLiteral("/chat/generation-active"), query)),
                inactive),
        [inactive](const Json& reply) { return reply.is_object() ? reply : inactive; });
}

QCoro::Task<bool> ApiClient::isGenerating(QString sessionId) {
    const Query query =
        Query().add(QStringLiteral("kind"), QStringLiteral("de")).add(QStringLiteral("sid"), sessionId);
    return readReply(timedJsonCall(*this, Request::get(QStringLiteral("/chat/generation-active"), query)),
                     [](const Json& reply) { return read::flag(reply, "active"); });
}

QCoro::Task<> ApiClient::cancelStream(QString kind, QString sessionId) {
    const Json body{{"kind", sstr(kind)}, {"sid", sstr(sessionId)}};
    return blindPost(*this, Request::post(QStringLiteral("/chat/cancel"), body));
}

QCoro::Task<Json> ApiClient::pendingQuestions(qint64 conversationId) {
    const Query query = Query().add(QStringLiteral("conversationId"), conversationId);
    return readReply(jsonCall(*this, Request::get(QStringLiteral("/chat/pending-questions"), query)),
                     [](const Json& reply) { return read::list(reply, "questions"); });
}

QCoro::Task<> ApiClient::answerQuestion(QString toolCallId, Json answers, QString conversationId) {
    const Json body{{"toolCallId", sstr(toolCallId)},
                    {"answers", std::move(answers)},
                    {"conversationId", sstr(conversationId)}};
    return blindPost(*this, Request::post(QStringLiteral("/chat/answer-question"), body));
}

QCoro::Task<> ApiClient::resolveBlockQuestion(QString toolCallId, QString answerText,
                                              QString conversationId) {
    const Json body{{"toolCallId", sstr(toolCallId)},
                    {"answerText", sstr(answerText)},
                    {"conversationId", sstr(conversationId)}};
    return blindPost(*this, Request::post(QStringLiteral("/chat/resolve-block-question"), body));
}

QCoro::Task<> ApiClient::cancelQuestion(QString toolCallId) {
    const Json body{{"toolCallId", sstr(toolCallId)}};
    return blindPost(*this, Request::post(QStringLiteral("/chat/cancel-question"), body));
}

SseStream* ApiClient::events(QObject* parent) {
    // The token rides in the query of a GET without headers; encoded, so that a token holding "+"
    // or "/" arrives intact.
    const Query query = Query().add(QStringLiteral("token"), m_token.value_or(QString()));
    const Request request =
        Request::get(QStringLiteral("/events"), query).as(Credential::none()).accepting(Accepts::Bare);
    return plainStream(*this, request, StreamErrorText::StatusOnly, parent);
}

} // namespace vantrel::api
