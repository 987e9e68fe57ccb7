// Groups, colleagues and direct messages.
#include "core/api/api_client.h"
#include "core/api/json_read.h"

namespace vantrel::api {

// Each request is built before it is awaited (GCC 12 rejects string literals inside a
// co_await expression).

QCoro::Task<QList<Group>> ApiClient::groups() {
    const ApiCall call = ApiCall::get(QStringLiteral("/chat/groups"));
    co_return read::records<Group>(co_await callTimed(call));
}

QCoro::Task<QList<Peer>> ApiClient::peers() {
    const ApiCall call = ApiCall::get(QStringLiteral("/chat/peers"));
    co_return read::records<Peer>(co_await callTimed(call));
}

QCoro::Task<Json> ApiClient::directory(QString search) {
    const ApiCall call = ApiCall::get(QStringLiteral("/directory") + Query().add(QStringLiteral("search"), search).text());
    const Json reply = co_await callTimed(call);
    co_return reply.is_array() ? reply : Json::array();
}

QCoro::Task<std::optional<qint64>> ApiClient::sendPeerMessage(qint64 peerId, QString message,
                                                              std::optional<QList<Attachment>> attachments) {
    Json body{{"peerId", peerId}, {"message", sstr(message)}};
    if (attachments && !attachments->isEmpty()) body["attachments"] = attachmentsJson(*attachments);
    const ApiCall call = ApiCall::post(QStringLiteral("/chat/peer"), std::move(body));
    const Json reply = co_await callErrorKey(call);
    co_return read::optInteger(reply, {"conversationId", "convId"});
}

SseStream* ApiClient::streamGroupMessage(qint64 groupId, QString message,
                                         std::optional<QList<Attachment>> attachments, QObject* parent) {
    Json body{{"message", sstr(message)},
              {"attachments", attachments ? attachmentsJson(*attachments) : Json(nullptr)},
              {"archive", false}};
    return streamPost(base() + QStringLiteral("/chat/group/%1/message").arg(groupId), std::move(body), parent);
}

} // namespace vantrel::api
