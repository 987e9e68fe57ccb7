// Groups, colleagues and direct messages.
#include "api/api_client.h"
#include "api/call_shapes.h"
#include "api/chat_records.h"
#include "api/group_records.h"
#include "api/json_read.h"

namespace vantrel::api {

QCoro::Task<QList<Group>> Endpoints::groups() {
    // Each item of the timed reply becomes a Group through read::records.
    return readReply(timedJsonCall(client(), Request::get(QStringLiteral("/chat/groups")), owner()),
                     read::records<Group>);
}

QCoro::Task<QList<Peer>> Endpoints::peers() {
    return readReply(timedJsonCall(client(), Request::get(QStringLiteral("/chat/peers")), owner()),
                     read::records<Peer>);
}

QCoro::Task<Json> Endpoints::directory(QString search) {
    // search is always sent, even when empty. A reply that is not an array gives an empty array.
    const Query query = Query().add(QStringLiteral("search"), search);
    return readReply(timedJsonCall(client(), Request::get(QStringLiteral("/directory"), query), owner()),
                     [](const Json& reply) { return reply.is_array() ? reply : Json::array(); });
}

QCoro::Task<std::optional<qint64>> Endpoints::sendPeerMessage(qint64 peerId, QString message) {
    // The short overload passes nullopt, so no attachments key is sent.
    return sendPeerMessage(peerId, std::move(message), std::nullopt);
}

QCoro::Task<std::optional<qint64>> Endpoints::sendPeerMessage(qint64 peerId, QString message,
                                                              std::optional<QList<Attachment>> attachments) {
    Json body{{"peerId", peerId}, {"message", sstr(message)}};
    // Both nullopt and an empty list leave attachments out of the body.
    if (attachments && !attachments->isEmpty())
        body["attachments"] = attachmentsJson(*attachments);
    return readReply(errorKeyJsonCall(client(), Request::post(QStringLiteral("/chat/peer"), body), owner()),
                     [](const Json& reply) {
                         // The conversation id is accepted under either key; when neither is
                         // present the result is nullopt.
                         return read::optInteger(reply, {"conversationId", "convId"});
                     });
}

SseStream* Endpoints::streamGroupMessage(qint64 groupId, QString message) {
    return streamGroupMessage(groupId, std::move(message), std::nullopt);
}

SseStream* Endpoints::streamGroupMessage(qint64 groupId, QString message,
                                         std::optional<QList<Attachment>> attachments, QObject* parent) {
    // Unlike sendPeerMessage, an unset list sends null here and a set empty list sends an empty
    // array.
    const Json body{{"message", sstr(message)},
                    {"attachments", attachments ? attachmentsJson(*attachments) : Json(nullptr)},
                    {"archive", false}};
    // The singular "/chat/group/" is used here; for example group 7 gives "/chat/group/7/message".
    const QString path = QStringLiteral("/chat/group/") + segment(groupId) + QStringLiteral("/message");
    return hookedStream(client(), Request::post(path, body).accepting(Accepts::EventStream),
                        streamParent(parent));
}

} // namespace vantrel::api
