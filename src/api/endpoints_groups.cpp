// Groups, colleagues and direct messages.
#include "api/api_client.h"
#include "api/call_shapes.h"
#include "api/chat_records.h"
#include "api/group_records.h"
#include "api/json_read.h"

namespace vantrel::api {

QCoro::Task<QList<Group>> ApiClient::groups() {
    return readReply(timedJsonCall(*this, Request::get(QStringLiteral("/chat/groups"))),
                     read::records<Group>);
}

QCoro::Task<QList<Peer>> ApiClient::peers() {
    return readReply(timedJsonCall(*this, Request::get(QStringLiteral("/chat/peers"))), read::records<Peer>);
}

QCoro::Task<Json> ApiClient::directory(QString search) {
    const Query query = Query().add(QStringLiteral("search"), search);
    return readReply(timedJsonCall(*this, Request::get(QStringLiteral("/directory"), query)),
                     [](const Json& reply) { return reply.is_array() ? reply : Json::array(); });
}

QCoro::Task<std::optional<qint64>> ApiClient::sendPeerMessage(qint64 peerId, QString message) {
    return sendPeerMessage(peerId, std::move(message), std::nullopt);
}

QCoro::Task<std::optional<qint64>> ApiClient::sendPeerMessage(qint64 peerId, QString message,
                                                              std::optional<QList<Attachment>> attachments) {
    Json body{{"peerId", peerId}, {"message", sstr(message)}};
    if (attachments && !attachments->isEmpty())
        body["attachments"] = attachmentsJson(*attachments);
    return readReply(errorKeyJsonCall(*this, Request::post(QStringLiteral("/chat/peer"), body)),
                     [](const Json& reply) {
                         return read::optInteger(reply, {"conversationId", "convId"});
                     });
}

SseStream* ApiClient::streamGroupMessage(qint64 groupId, QString message) {
    return streamGroupMessage(groupId, std::move(message), std::nullopt);
}

SseStream* ApiClient::streamGroupMessage(qint64 groupId, QString message,
                                         std::optional<QList<Attachment>> attachments, QObject* parent) {
    const Json body{{"message", sstr(message)},
                    {"attachments", attachments ? attachmentsJson(*attachments) : Json(nullptr)},
                    {"archive", false}};
    const QString path = QStringLiteral("/chat/group/") + segment(groupId) + QStringLiteral("/message");
    return hookedStream(*this, Request::post(path, body).accepting(Accepts::EventStream), parent);
}

} // namespace vantrel::api
