// The chat family: digital employees, sessions, history, DE reply streams, agent questions and
// the tenant's live events.
#include "core/api/api_client.h"
#include "core/api/call_shapes.h"
#include "core/api/chat_records.h"
#include "core/api/json_read.h"

namespace vantrel::api {

// Each request is built before it is awaited (GCC 12 rejects string literals inside a
// co_await expression).

QCoro::Task<QList<DigitalEmployee>> ApiClient::digitalEmployees() {
    const Request request = Request::get(QStringLiteral("/chat/digital-employees"));
    // read::records turns the reply into the list; the timed call bounds how long the request may
    // wait.
    co_return read::records<DigitalEmployee>(co_await timedJsonCall(*this, request));
}

QCoro::Task<QList<Session>> ApiClient::sessions() {
    const Request request = Request::get(QStringLiteral("/chat/sessions"));
    co_return read::records<Session>(co_await timedJsonCall(*this, request));
}

QCoro::Task<MessagesPage> ApiClient::messages(QString kind, qint64 id, std::optional<qint64> beforeId) {
    // Only "de" and "group" are matched exactly; any other kind, including an empty one, reads the
    // peer family. For example, kind "peer", id 42 and beforeId 100 request /chat/peers/ +
    // segment(42) + /messages with beforeId 100 in the query.
    const QString family = kind == QStringLiteral("de")      ? QStringLiteral("/chat/sessions/")
                           : kind == QStringLiteral("group") ? QStringLiteral("/chat/groups/")
                                                             : QStringLiteral("/chat/peers/");
    Query query;
    // Without beforeId the query stays empty.
    if (beforeId)
        query.add(QStringLiteral("beforeId"), *beforeId);
    const Request request = Request::get(family + segment(id) + QStringLiteral("/messages"), query);
    co_return MessagesPage::fromJson(co_await timedJsonCall(*this, request));
}

SseStream* ApiClient::streamDEMessage(qint64 deId, std::optional<QString> sessionId, QString text) {
    // Forwards with default DEMessageOptions and leaves the parent to the other overload's
    // default.
    return streamDEMessage(deId, std::move(sessionId), std::move(text), DEMessageOptions{});
}

SseStream* ApiClient::streamDEMessage(qint64 deId, std::optional<QString> sessionId, QString text,
                                      const DEMessageOptions& options, QObject* parent) {
    // The session id arrives as text but is sent as an integer. When intOf gives no integer, the
    // body's sessionId is null, just as when no session id is passed.
    const std::optional<qint64> sid = sessionId ? read::intOf(Json(sstr(*sessionId))) : std::nullopt;
    // Attachments and sessionId are always present, as null when absent, and archive is always
    // false.
    Json body{{"digitalEmployeeId", deId},
              {"sessionId", sid ? Json(*sid) : Json(nullptr)},
              {"message", sstr(text)},
              {"attachments", options.attachments ? attachmentsJson(*options.attachments) : Json(nullptr)},
              {"archive", false}};
    // Grade, track and appendToPaperId are added only when set, so an unset option is an absent
    // key rather than null.
    if (options.grade)
        body["grade"] = sstr(*options.grade);
    if (options.track)
        body["track"] = sstr(*options.track);
    if (options.appendToPaperId)
        body["appendToPaperId"] = *options.appendToPaperId;
    // The request asks for an event stream; hookedStream wraps it in the SseStream returned to the
    // caller.
    const Request request = Request::post(QStringLiteral("/chat"), body).accepting(Accepts::EventStream);
    return hookedStream(*this, request, parent);
}

SseStream* ApiClient::resume(QString sessionId, QObject* parent) {
    // Uses the same kind/sid query as generationActive, with kind fixed to "de".
    const Query query =
        Query().add(QStringLiteral("kind"), QStringLiteral("de")).add(QStringLiteral("sid"), sessionId);
    const Request request =
        Request::get(QStringLiteral("/chat/resume"), query).accepting(Accepts::EventStream);
    // A failed resume reports both the status and the response body.
    return plainStream(*this, request, StreamErrorText::StatusAndBody, parent);
}

QCoro::Task<Json> ApiClient::generationActive(QString sessionId) {
    const Json inactive{{"active", false}};
    const Query query =
        Query().add(QStringLiteral("kind"), QStringLiteral("de")).add(QStringLiteral("sid"), sessionId);
    const Request request = Request::get(QStringLiteral("/chat/generation-active"), query);
    // Any failure of the call yields {"active": false}, and so does a reply that is not an object.
    const Json reply = co_await quietly(timedJsonCall(*this, request), inactive);
    co_return reply.is_object() ? reply : inactive;
}

QCoro::Task<> ApiClient::cancelStream(QString kind, QString sessionId) {
    const Request request =
        Request::post(QStringLiteral("/chat/cancel"), Json{{"kind", sstr(kind)}, {"sid", sstr(sessionId)}});
    // blindPost sends the request without returning a reply, so the caller gets no result from the
    // cancel.
    co_await blindPost(*this, request);
}

QCoro::Task<Json> ApiClient::pendingQuestions(qint64 conversationId) {
    const Request request = Request::get(QStringLiteral("/chat/pending-questions"),
                                         Query().add(QStringLiteral("conversationId"), conversationId));
    const Json reply = co_await jsonCall(*this, request);
    // Only the "questions" list of the reply is returned to the caller.
    co_return read::list(reply, "questions");
}

QCoro::Task<> ApiClient::answerQuestion(QString toolCallId, Json answers, QString conversationId) {
    // The answers JSON is moved into the body unchanged, next to the text ids.
    const Json body{{"toolCallId", sstr(toolCallId)},
                    {"answers", std::move(answers)},
                    {"conversationId", sstr(conversationId)}};
    const Request request = Request::post(QStringLiteral("/chat/answer-question"), body);
    co_await blindPost(*this, request);
}

QCoro::Task<> ApiClient::resolveBlockQuestion(QString toolCallId, QString answerText,
                                              QString conversationId) {
    const Json body{{"toolCallId", sstr(toolCallId)},
                    {"answerText", sstr(answerText)},
                    {"conversationId", sstr(conversationId)}};
    const Request request = Request::post(QStringLiteral("/chat/resolve-block-question"), body);
    co_await blindPost(*this, request);
}

QCoro::Task<> ApiClient::cancelQuestion(QString toolCallId) {
    const Request request =
        Request::post(QStringLiteral("/chat/cancel-question"), Json{{"toolCallId", sstr(toolCallId)}});
    co_await blindPost(*this, request);
}

SseStream* ApiClient::events(QObject* parent) {
    // The token rides in the query of a GET without headers; encoded, so that a token holding "+"
    // or "/" arrives intact.
    const Request request = Request::get(QStringLiteral("/events"),
                                         Query().add(QStringLiteral("token"), m_token.value_or(QString())))
                                .as(Credential::none())
                                .accepting(Accepts::Bare);
    // Failures of this stream report only the HTTP status, not the body.
    return plainStream(*this, request, StreamErrorText::StatusOnly, parent);
}

} // namespace vantrel::api
