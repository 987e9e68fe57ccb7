// Help and feedback: the user asks for a guest session with the own bearer token; the guest
// calls then carry the session's guest token instead.
#include "core/api/api_client.h"
#include "core/api/json_read.h"

namespace vantrel::api {

// Each request is built before it is awaited (GCC 12 rejects string literals inside a
// co_await expression).

namespace {

QByteArray bearer(const QString& token) { return "Bearer " + token.toUtf8(); }

QString guestSessionPath(qint64 sessionId, const QString& rest) {
    return QStringLiteral("/guest/session/") + QString::number(sessionId) + rest;
}

// The file part's name: the last component of a local path (Windows paths use either separator).
QString uploadName(const QString& path) {
    const qsizetype cut = std::max(path.lastIndexOf(QLatin1Char('\\')), path.lastIndexOf(QLatin1Char('/')));
    return cut < 0 ? path : path.mid(cut + 1);
}

} // namespace

QCoro::Task<FeedbackSession> ApiClient::feedbackSession() {
    const ApiCall call{"POST", QStringLiteral("/feedback/session"), std::nullopt};  // no body
    const Json reply = co_await callJson(call);
    if (read::at(reply, "sessionId").is_null()) throw ApiError(QStringLiteral("创建反馈会话失败"));
    co_return FeedbackSession::fromJson(reply);
}

QCoro::Task<Json> ApiClient::feedbackMessages(qint64 sessionId) {
    const ApiCall call = ApiCall::get(QStringLiteral("/feedback/messages") +
                                      Query().add(QStringLiteral("sessionId"), sessionId).text());
    const Json reply = co_await callJson(call);
    co_return read::list(reply, "messages");
}

SseStream* ApiClient::feedbackStream(qint64 sessionId, QString guestToken, QObject* parent) {
    const QString path = guestSessionPath(sessionId, QStringLiteral("/stream")) +
                         Query().add(QStringLiteral("token"), guestToken).text();
    return plainStream(path, {}, StreamErrorText::StatusAndBody, parent);
}

// POST with only the JSON content type and the guest token; the reply body is not read, an error
// status raises "HTTP <status>" and nothing signs the user out.
static QCoro::Task<> guestPost(ApiClient& api, const QString& path, Json body, const QString& guestToken) {
    net::HttpRequest request = api.makeRequest(ApiCall::post(path, std::move(body)));
    request.headers = {{"Content-Type", "application/json"}, {"Authorization", bearer(guestToken)}};
    const net::HttpResponse response = co_await api.send(std::move(request));
    if (response.head.status >= 400) throw ApiError(QStringLiteral("HTTP %1").arg(response.head.status));
}

QCoro::Task<> ApiClient::feedbackSend(qint64 sessionId, QString guestToken, QString message,
                                      QList<Attachment> attachments) {
    Json body{{"message", sstr(message)}};
    if (!attachments.isEmpty()) body["attachments"] = attachmentsJson(attachments);
    const QString path = guestSessionPath(sessionId, QStringLiteral("/message"));
    co_await guestPost(*this, path, std::move(body), guestToken);
}

QCoro::Task<> ApiClient::feedbackHandoff(qint64 sessionId, QString guestToken) {
    const QString path = QStringLiteral("/guest/handoff");
    Json body{{"sessionId", sessionId}, {"token", sstr(guestToken)}};
    co_await guestPost(*this, path, std::move(body), guestToken);
}

QCoro::Task<std::optional<QString>> ApiClient::feedbackAttachmentUrl(QString key, QString guestToken) {
    const QString path = QStringLiteral("/guest/attachment") +
                         Query().add(QStringLiteral("key"), key).add(QStringLiteral("token"), guestToken).text();
    net::HttpRequest request = makeRequest(ApiCall::get(path));
    request.headers.clear();
    const net::HttpResponse response = co_await send(std::move(request));
    // A refused guest token says nothing about the user's own sign-in: no session-expired hook.
    if (response.head.status == 401)
        throw ApiError(QStringLiteral("HTTP 401: ") + QString::fromUtf8(response.body));
    const Json reply = json(response);
    const Json& url = read::at(reply, "url");
    if (url.is_null()) co_return std::nullopt;
    co_return read::textOf(url);
}

QCoro::Task<Attachment> ApiClient::feedbackUpload(QString localPath) {
    net::MultipartFile file;
    file.fileName = uploadName(localPath);
    file.path = localPath;
    const QString path = QStringLiteral("/feedback/attachment");
    const Json reply = co_await upload(path, std::move(file));
    if (!read::at(reply, "key").is_null()) co_return Attachment::fromJson(reply);
    if (auto error = read::optText(reply, "error")) throw ApiError(*error);
    throw ApiError(QStringLiteral("附件上传失败"));
}

} // namespace vantrel::api
