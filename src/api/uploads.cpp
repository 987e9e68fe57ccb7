// Uploads and attachment addresses: local files and pasted images go to /uploads as multipart
// bodies; stored files are fetched through short-lived addresses; voice attachments transcribed.
#include "api/uploads.h"

#include "api/api_client.h"
#include "api/attachment.h"
#include "api/call_shapes.h"
#include "api/json_read.h"

namespace vantrel::api {

namespace {

// Only the "Authorization" header besides the multipart framing.
Request uploadRequest() {
    return Request::post(QStringLiteral("/uploads")).accepting(Accepts::Bare);
}

// An upload reply: an object is the attachment, a non-empty list gives its first item. An object
// holding an error is the server refusing the file, not an attachment without fields.
std::optional<Attachment> attachmentOfReply(const Json& reply) {
    if (reply.is_object()) {
        const Json& error = read::at(reply, "error");
        if (!error.is_null())
            throw ApiError(shownServerText(read::textOf(error).value_or(QString())));
        return Attachment::fromJson(reply);
    }
    if (reply.is_array() && !reply.empty())
        return Attachment::fromJson(reply.front());
    return std::nullopt;
}

} // namespace

QString uploadFileName(const QString& path) {
    const qsizetype cut = std::max(path.lastIndexOf(QLatin1Char('\\')), path.lastIndexOf(QLatin1Char('/')));
    return cut < 0 ? path : path.mid(cut + 1);
}

QCoro::Task<QList<Attachment>> Endpoints::upload(QStringList paths) {
    // The view is read past the first suspension: a copy of it, not the caller's temporary.
    const Endpoints via = *this;
    QList<Attachment> result;
    const Request request = uploadRequest();
    for (const QString& path : paths) {
        net::MultipartFile file;
        file.fileName = uploadFileName(path);
        file.path = path; // read by the upload shape; a file that cannot be read fails the call
        const Json reply = co_await multipartUpload(via.client(), request, std::move(file), via.owner());
        if (auto attachment = attachmentOfReply(reply))
            result.append(std::move(*attachment));
    }
    co_return result;
}

QCoro::Task<QList<Attachment>> Endpoints::uploadBytes(QString fileName, QByteArray bytes) {
    net::MultipartFile file;
    file.fileName = std::move(fileName);
    file.data = std::move(bytes);
    const Request request = uploadRequest();
    const Json reply = co_await multipartUpload(client(), request, std::move(file), owner());
    QList<Attachment> result;
    if (auto attachment = attachmentOfReply(reply))
        result.append(std::move(*attachment));
    co_return result;
}

QCoro::Task<std::optional<QString>> Endpoints::attachmentUrl(QString key) {
    const Request request =
        Request::get(QStringLiteral("/chat/attachment-url"), Query().add(QStringLiteral("key"), key));
    const Json reply = co_await quietJsonCall(client(), request, Json(), owner());
    co_return read::optText(reply, "url");
}

QCoro::Task<QString> Endpoints::transcribeVoice(QString key, std::optional<QString> mimeType,
                                                std::optional<QString> fileName) {
    Json body{{"key", sstr(key)}};
    if (fileName)
        body["name"] = sstr(*fileName);
    if (mimeType)
        body["mimeType"] = sstr(*mimeType);
    const Request request = Request::post(QStringLiteral("/chat/voice-transcript"), body);
    const Json reply = co_await errorKeyJsonCall(client(), request, owner());
    co_return read::text(reply, "transcript");
}

} // namespace vantrel::api
