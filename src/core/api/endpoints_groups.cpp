// Groups, colleagues and direct messages.
#include "core/api/api_client.h"
#include "core/api/call_shapes.h"
#include "core/api/chat_records.h"
#include "core/api/group_records.h"
#include "core/api/json_read.h"

namespace vantrel::api {

// Each request is built before it is awaited (GCC 12 rejects string literals inside a
// co_await expression).

QCoro::Task<QList<Group>> ApiClient::groups() {
    const Request request = Request::get(QStringLiteral("/chat/groups"));
    // Like peers(), the reply is turned into records by a timed call.
    co_return read::records<Group>(co_await timedJsonCall(*this, request));
}

QCoro::Task<QList<Peer>> ApiClient::peers() {
    const Request request = Request::get(QStringLiteral("/chat/peers"));
    co_return read::records<Peer>(co_await timedJsonCall(*this, request));
}

QCoro::Task<Json> ApiClient::directory(QString search) {
    const Request request =
        Request::get(QStringLiteral("/directory"), Query().add(QStringLiteral("search"), search));
    const Json reply = co_await timedJsonCall(*this, request);
    // Any reply that is not an array becomes an empty array, so a bad reply shows as no matches.
    co_return reply.is_array() ? reply : Json::array();
}

QCoro::Task<std::optional<qint64>> ApiClient::sendPeerMessage(qint64 peerId, QString message) {
    // Forwards with no attachments.
    return sendPeerMessage(peerId, std::move(message), std::nullopt);
}

QCoro::Task<std::optional<qint64>> ApiClient::sendPeerMessage(qint64 peerId, QString message,
                                                              std::optional<QList<Attachment>> attachments) {
    Json body{{"peerId", peerId}, {"message", sstr(message)}};
    // The attachments key is left out both when none are given and when the list is empty.
    if (attachments && !attachments->isEmpty())
        body["attachments"] = attachmentsJson(*attachments);
    const Request request = Request::post(QStringLiteral("/chat/peer"), body);
    const Json reply = co_await errorKeyJsonCall(*this, request);
    // The conversation id is looked up under "conversationId" and "convId"; the result stays
    // optional when the reply gives no integer.
    co_return read::optInteger(reply, {"conversationId", "convId"});
}

SseStream* ApiClient::streamGroupMessage(qint64 groupId, QString message) {
    // Forwards with no attachments and leaves the parent to the other overload's default.
    return streamGroupMessage(groupId, std::move(message), std::nullopt);
}

SseStream* ApiClient::streamGroupMessage(qint64 groupId, QString message,
                                         std::optional<QList<Attachment>> attachments, QObject* parent) {
    // Unlike the peer message, the attachments key is always sent: null when absent, and an empty
    // list is sent as given. Archive is always false.
    const Json body{{"message", sstr(message)},
                    {"attachments", attachments ? attachmentsJson(*attachments) : Json(nullptr)},
                    {"archive", false}};
    const Request request =
        Request::post(QStringLiteral("/chat/group/") + segment(groupId) + QStringLiteral("/message"), body)
            .accepting(Accepts::EventStream);
    // Returns the SseStream that carries the group's streamed reply.
    return hookedStream(*this, request, parent);
}

} // namespace vantrel::api
