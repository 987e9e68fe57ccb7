// Help and feedback: the user asks for a guest session with the own bearer token; the guest
// calls then carry the session's guest token instead.
#include "api/api_client.h"
#include "api/attachment.h"
#include "api/call_shapes.h"
#include "api/chat_records.h"
#include "api/feedback_records.h"
#include "api/json_read.h"
#include "api/uploads.h"

namespace vantrel::api {

namespace {

QString guestSessionPath(qint64 sessionId, const QString& rest) {
    // For example, session 42 with "/stream" gives "/guest/session/42/stream".
    return QStringLiteral("/guest/session/") + segment(sessionId) + rest;
}

// A guest post: the reply body is not read, an error status raises "HTTP <status>" and nothing
// signs the user out.
QCoro::Task<> guestPost(ApiClient& api, Request request, QObject* context) {
    // A status below 400 returns without reading the body; 400 or more throws, e.g. "HTTP 403".
    const net::HttpResponse response = co_await fetch(api, request, context);
    if (response.head.status >= 400)
        throw ApiError(QStringLiteral("HTTP %1").arg(response.head.status));
}

} // namespace

QCoro::Task<FeedbackSession> Endpoints::feedbackSession() {
    // This call uses the client's default credential, the user's own token, and not a guest token.
    const Request request = Request::post(QStringLiteral("/feedback/session")); // no body
    const Json reply = co_await jsonCall(client(), request, owner());
    // A reply whose sessionId is missing or null is treated as a failure before any record is
    // built.
    if (read::at(reply, "sessionId").is_null())
        throw ApiError(QStringLiteral("创建反馈会话失败"));
    co_return FeedbackSession::fromJson(reply);
}

QCoro::Task<Json> Endpoints::feedbackMessages(qint64 sessionId) {
    // Reading messages also uses the user's token; the guest token is not involved.
    const Query query = Query().add(QStringLiteral("sessionId"), sessionId);
    return readReply(jsonCall(client(), Request::get(QStringLiteral("/feedback/messages"), query), owner()),
                     [](const Json& reply) { return read::list(reply, "messages"); });
}

SseStream* Endpoints::feedbackStream(qint64 sessionId, QString guestToken, QObject* parent) {
    // The guest token goes in the query, and Credential::none keeps the user's bearer token off
    // this request.
    const Request request = Request::get(guestSessionPath(sessionId, QStringLiteral("/stream")),
                                         Query().add(QStringLiteral("token"), guestToken))
                                .as(Credential::none())
                                .accepting(Accepts::Bare);
    return plainStream(client(), request, StreamErrorText::StatusAndBody, streamParent(parent));
}

QCoro::Task<> Endpoints::feedbackSend(qint64 sessionId, QString guestToken, QString message) {
    // The short overload passes an empty list, which leaves the attachments key out entirely.
    return feedbackSend(sessionId, std::move(guestToken), std::move(message), QList<Attachment>());
}

QCoro::Task<> Endpoints::feedbackSend(qint64 sessionId, QString guestToken, QString message,
                                      QList<Attachment> attachments) {
    Json body{{"message", sstr(message)}};
    // Empty attachments are omitted from the body, unlike streamDEMessage, which sends null.
    if (!attachments.isEmpty())
        body["attachments"] = attachmentsJson(attachments);
    // Credential::guest replaces the user's bearer token with the session's guest token.
    return guestPost(client(),
                     Request::post(guestSessionPath(sessionId, QStringLiteral("/message")), body)
                         .as(Credential::guest(guestToken)),
                     owner());
}

QCoro::Task<> Endpoints::feedbackHandoff(qint64 sessionId, QString guestToken) {
    // The guest token travels both in the body and as the request credential.
    const Json body{{"sessionId", sessionId}, {"token", sstr(guestToken)}};
    return guestPost(client(),
                     Request::post(QStringLiteral("/guest/handoff"), body).as(Credential::guest(guestToken)),
                     owner());
}

QCoro::Task<std::optional<QString>> Endpoints::feedbackAttachmentUrl(QString key, QString guestToken) {
    const Query query = Query().add(QStringLiteral("key"), key).add(QStringLiteral("token"), guestToken);
    // Credential::none applies because the guest token is already in the query.
    const Request request = Request::get(QStringLiteral("/guest/attachment"), query)
                                .as(Credential::none())
                                .accepting(Accepts::Bare);
    const net::HttpResponse response = co_await fetch(client(), request, owner());
    // A refused guest token says nothing about the user's own sign-in: no session expiry.
    if (response.head.status == 401)
        throw ApiError(failureText(401, response.body));
    // Every status except 401 is left to ApiClient::json to read or reject.
    const Json reply = ApiClient::json(response);
    const Json& url = read::at(reply, "url");
    // A null url gives no link rather than an error.
    if (url.is_null())
        co_return std::nullopt;
    co_return read::textOf(url);
}

QCoro::Task<Attachment> Endpoints::feedbackUpload(QString localPath) {
    net::MultipartFile file;
    // The upload name comes from uploadFileName, while path keeps the full local path that is
    // read.
    file.fileName = uploadFileName(localPath);
    file.path = localPath;
    const Request request = Request::post(QStringLiteral("/feedback/attachment")).accepting(Accepts::Bare);
    // The reply's own words decide, whatever the status, and a refusal signs nobody out.
    const Json reply =
        co_await multipartUpload(client(), request, std::move(file), owner(), UploadReply::ContentFirst);
    // A reply carrying a key counts as a stored attachment. Otherwise the server's error text is
    // shown if present, and a generic failure is raised if not.
    if (!read::at(reply, "key").is_null())
        co_return Attachment::fromJson(reply);
    if (auto error = read::optText(reply, "error"))
        throw ApiError(shownServerText(*error));
    throw ApiError(QStringLiteral("附件上传失败"));
}

} // namespace vantrel::api
