// The chat family: digital employees, sessions, history, DE reply streams, agent questions and
// the tenant's live events.
#include "core/api/api_client.h"
#include "core/api/json_read.h"

namespace vantrel::api {

// Each request is built before it is awaited (GCC 12 rejects string literals inside a
// co_await expression).

QCoro::Task<QList<DigitalEmployee>> ApiClient::digitalEmployees() {
    const ApiCall call = ApiCall::get(QStringLiteral("/chat/digital-employees"));
    co_return read::records<DigitalEmployee>(co_await callTimed(call));
}

QCoro::Task<QList<Session>> ApiClient::sessions() {
    const ApiCall call = ApiCall::get(QStringLiteral("/chat/sessions"));
    co_return read::records<Session>(co_await callTimed(call));
}

QCoro::Task<MessagesPage> ApiClient::messages(QString kind, qint64 id, std::optional<qint64> beforeId) {
    const QString family = kind == QStringLiteral("de")      ? QStringLiteral("/chat/sessions/")
                           : kind == QStringLiteral("group") ? QStringLiteral("/chat/groups/")
                                                             : QStringLiteral("/chat/peers/");
    Query query;
    if (beforeId) query.add(QStringLiteral("beforeId"), *beforeId);
    const ApiCall call = ApiCall::get(family + QString::number(id) + QStringLiteral("/messages") + query.text());
    co_return MessagesPage::fromJson(co_await callTimed(call));
}

SseStream* ApiClient::streamDEMessage(qint64 deId, std::optional<QString> sessionId, QString text,
                                      DEMessageOptions options, QObject* parent) {
    const std::optional<qint64> sid = sessionId ? read::intOf(Json(sstr(*sessionId))) : std::nullopt;
    Json body = Json::object();
    body["digitalEmployeeId"] = deId;
    body["sessionId"] = sid ? Json(*sid) : Json(nullptr);
    body["message"] = sstr(text);
    body["attachments"] = options.attachments ? attachmentsJson(*options.attachments) : Json(nullptr);
    body["archive"] = false;
    if (options.grade) body["grade"] = sstr(*options.grade);
    if (options.track) body["track"] = sstr(*options.track);
    if (options.appendToPaperId) body["appendToPaperId"] = *options.appendToPaperId;
    return streamPost(base() + QStringLiteral("/chat"), std::move(body), parent);
}

SseStream* ApiClient::resume(QString sessionId, QObject* parent) {
    const QString path = QStringLiteral("/chat/resume") +
                         Query().add(QStringLiteral("kind"), QStringLiteral("de")).add(QStringLiteral("sid"), sessionId).text();
    net::Headers headers{{"Accept", "text/event-stream"}};
    if (m_token && !m_token->isEmpty()) headers.append({"Authorization", "Bearer " + m_token->toUtf8()});
    return plainStream(path, headers, StreamErrorText::StatusAndBody, parent);
}

QCoro::Task<Json> ApiClient::generationActive(QString sessionId) {
    const Json inactive{{"active", false}};
    const ApiCall call = ApiCall::get(QStringLiteral("/chat/generation-active") +
                                      Query().add(QStringLiteral("kind"), QStringLiteral("de")).add(QStringLiteral("sid"), sessionId).text());
    const Json reply = co_await callQuiet(call, inactive, /*timed=*/true);
    co_return reply.is_object() ? reply : inactive;
}

QCoro::Task<> ApiClient::cancelStream(QString kind, QString sessionId) {
    const QString path = QStringLiteral("/chat/cancel");
    Json body{{"kind", sstr(kind)}, {"sid", sstr(sessionId)}};
    co_await blindPost(path, std::move(body));
}

QCoro::Task<Json> ApiClient::pendingQuestions(qint64 conversationId) {
    const ApiCall call = ApiCall::get(QStringLiteral("/chat/pending-questions") +
                                      Query().add(QStringLiteral("conversationId"), conversationId).text());
    const Json reply = co_await callJson(call);
    co_return read::list(reply, "questions");
}

QCoro::Task<> ApiClient::answerQuestion(QString toolCallId, Json answers, QString conversationId) {
    const QString path = QStringLiteral("/chat/answer-question");
    Json body{{"toolCallId", sstr(toolCallId)}, {"answers", std::move(answers)}, {"conversationId", sstr(conversationId)}};
    co_await blindPost(path, std::move(body));
}

QCoro::Task<> ApiClient::resolveBlockQuestion(QString toolCallId, QString answerText, QString conversationId) {
    const QString path = QStringLiteral("/chat/resolve-block-question");
    Json body{{"toolCallId", sstr(toolCallId)}, {"answerText", sstr(answerText)}, {"conversationId", sstr(conversationId)}};
    co_await blindPost(path, std::move(body));
}

QCoro::Task<> ApiClient::cancelQuestion(QString toolCallId) {
    const QString path = QStringLiteral("/chat/cancel-question");
    Json body{{"toolCallId", sstr(toolCallId)}};
    co_await blindPost(path, std::move(body));
}

SseStream* ApiClient::events(QObject* parent) {
    // The token rides in the query of a GET without headers; encoded, so that a token holding "+"
    // or "/" arrives intact.
    const QString path = QStringLiteral("/events") + Query().add(QStringLiteral("token"), m_token.value_or(QString())).text();
    return plainStream(path, {}, StreamErrorText::StatusOnly, parent);
}

} // namespace vantrel::api
