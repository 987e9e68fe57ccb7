// The chat family: digital employees, sessions, history, DE reply streams, agent questions and
// the tenant's live events.
#include "api/api_client.h"
#include "api/call_shapes.h"
#include "api/chat_records.h"
#include "api/json_read.h"

namespace vantrel::api {

QCoro::Task<QList<DigitalEmployee>> Endpoints::digitalEmployees() {
    // readReply applies the records reader to the reply of the timed call, here to build
    // DigitalEmployee records.
    return readReply(
        timedJsonCall(client(), Request::get(QStringLiteral("/chat/digital-employees")), owner()),
        read::records<DigitalEmployee>);
}

QCoro::Task<QList<Session>> Endpoints::sessions() {
    return readReply(timedJsonCall(client(), Request::get(QStringLiteral("/chat/sessions")), owner()),
                     read::records<Session>);
}

QCoro::Task<MessagesPage> Endpoints::messages(QString kind, qint64 id, std::optional<qint64> beforeId) {
    // "de" selects sessions and "group" selects groups. Any other kind, including an empty or
    // misspelled one, falls through to peers; for example kind "dm" with id 9 asks
    // /chat/peers/9/messages.
    const QString family = kind == QStringLiteral("de")      ? QStringLiteral("/chat/sessions/")
                           : kind == QStringLiteral("group") ? QStringLiteral("/chat/groups/")
                                                             : QStringLiteral("/chat/peers/");
    Query query;
    // beforeId is added only when given; without it the query carries no beforeId at all.
    if (beforeId)
        query.add(QStringLiteral("beforeId"), *beforeId);
    const Request request = Request::get(family + segment(id) + QStringLiteral("/messages"), query);
    return readReply(timedJsonCall(client(), request, owner()), MessagesPage::fromJson);
}

SseStream* Endpoints::streamDEMessage(qint64 deId, std::optional<QString> sessionId, QString text) {
    // The short overload sends default options and leaves the parent to its declared default.
    return streamDEMessage(deId, std::move(sessionId), std::move(text), DEMessageOptions{});
}

SseStream* Endpoints::streamDEMessage(qint64 deId, std::optional<QString> sessionId, QString text,
                                      const DEMessageOptions& options, QObject* parent) {
    // The session id arrives as text and is read as an integer. Text that does not read as one,
    // such as "abc", yields no id, so the body carries sessionId null, just as it does when no
    // session is given.
    const std::optional<qint64> sid = sessionId ? read::intOf(Json(sstr(*sessionId))) : std::nullopt;
    // attachments is null when the option is unset and an array, possibly empty, when it is set.
    // archive is always false.
    Json body{{"digitalEmployeeId", deId},
              {"sessionId", sid ? Json(*sid) : Json(nullptr)},
              {"message", sstr(text)},
              {"attachments", options.attachments ? attachmentsJson(*options.attachments) : Json(nullptr)},
              {"archive", false}};
    // grade, track and appendToPaperId are added only when set, so an unset one is absent from the
    // body rather than null.
    if (options.grade)
        body["grade"] = sstr(*options.grade);
    if (options.track)
        body["track"] = sstr(*options.track);
    if (options.appendToPaperId)
        body["appendToPaperId"] = *options.appendToPaperId;
    // The POST asks for an event stream; streamParent decides which object owns the returned
    // stream.
    return hookedStream(client(),
                        Request::post(QStringLiteral("/chat"), body).accepting(Accepts::EventStream),
                        streamParent(parent));
}

SseStream* Endpoints::resume(QString sessionId, QObject* parent) {
    // resume always sends kind "de", whatever kind the session has; its error text carries both
    // the status and the body.
    const Query query =
        Query().add(QStringLiteral("kind"), QStringLiteral("de")).add(QStringLiteral("sid"), sessionId);
    const Request request =
        Request::get(QStringLiteral("/chat/resume"), query).accepting(Accepts::EventStream);
    return plainStream(client(), request, StreamErrorText::StatusAndBody, streamParent(parent));
}

QCoro::Task<Json> Endpoints::generationActive(QString sessionId) {
    const Query query =
        Query().add(QStringLiteral("kind"), QStringLiteral("de")).add(QStringLiteral("sid"), sessionId);
    // This value serves twice: as the fallback handed to quietly, and as the replacement for a
    // reply that is not an object. Callers therefore always get an object.
    const Json inactive{{"active", false}};
    return readReply(
        quietly(
            timedJsonCall(client(), Request::get(QStringLiteral("/chat/generation-active"), query), owner()),
            inactive),
        [inactive](const Json& reply) { return reply.is_object() ? reply : inactive; });
}

QCoro::Task<bool> Endpoints::isGenerating(QString sessionId) {
    const Query query =
        Query().add(QStringLiteral("kind"), QStringLiteral("de")).add(QStringLiteral("sid"), sessionId);
    // isGenerating calls the same endpoint but is not wrapped in quietly, so a failed call reaches
    // the caller instead of reading as inactive.
    return readReply(
        timedJsonCall(client(), Request::get(QStringLiteral("/chat/generation-active"), query), owner()),
        [](const Json& reply) { return read::flag(reply, "active"); });
}

QCoro::Task<> Endpoints::cancelStream(QString kind, QString sessionId) {
    // kind is passed through as given here, unlike resume and generation-active, which fix it to
    // "de".
    const Json body{{"kind", sstr(kind)}, {"sid", sstr(sessionId)}};
    return blindPost(client(), Request::post(QStringLiteral("/chat/cancel"), body), owner());
}

QCoro::Task<Json> Endpoints::pendingQuestions(qint64 conversationId) {
    const Query query = Query().add(QStringLiteral("conversationId"), conversationId);
    // This call is untimed, and only the list under "questions" is returned.
    return readReply(
        jsonCall(client(), Request::get(QStringLiteral("/chat/pending-questions"), query), owner()),
        [](const Json& reply) { return read::list(reply, "questions"); });
}

QCoro::Task<> Endpoints::answerQuestion(QString toolCallId, Json answers, QString conversationId) {
    // answers is forwarded as the caller built it; no shape is checked here.
    const Json body{{"toolCallId", sstr(toolCallId)},
                    {"answers", std::move(answers)},
                    {"conversationId", sstr(conversationId)}};
    return blindPost(client(), Request::post(QStringLiteral("/chat/answer-question"), body), owner());
}

QCoro::Task<> Endpoints::resolveBlockQuestion(QString toolCallId, QString answerText,
                                              QString conversationId) {
    const Json body{{"toolCallId", sstr(toolCallId)},
                    {"answerText", sstr(answerText)},
                    {"conversationId", sstr(conversationId)}};
    return blindPost(client(), Request::post(QStringLiteral("/chat/resolve-block-question"), body), owner());
}

QCoro::Task<> Endpoints::cancelQuestion(QString toolCallId) {
    const Json body{{"toolCallId", sstr(toolCallId)}};
    return blindPost(client(), Request::post(QStringLiteral("/chat/cancel-question"), body), owner());
}

SseStream* Endpoints::events(QObject* parent) {
    // The token rides in the query of a GET without headers; encoded, so that a token holding "+"
    // or "/" arrives intact.
    const Query query = Query().add(QStringLiteral("token"), client().token().value_or(QString()));
    // The request uses Credential::none because the token already rides in the query. Without a
    // token an empty token value is sent. The stream is marked long-lived, and its errors report
    // the status only.
    const Request request = Request::get(QStringLiteral("/events"), query)
                                .as(Credential::none())
                                .accepting(Accepts::Bare)
                                .asLongLived();
    return plainStream(client(), request, StreamErrorText::StatusOnly, streamParent(parent));
}

} // namespace vantrel::api
