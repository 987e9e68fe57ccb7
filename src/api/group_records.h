#pragma once

// Records of the human side of the workbench: group conversations and direct conversations with
// colleagues. Directory entries stay raw maps.

#include "api/json.h"

#include <QString>
#include <optional>

namespace vantrel::api {

// One group conversation.
struct Group {
    qint64 id = 0;
    QString name = QStringLiteral("群");
    QString type = QStringLiteral("colleague"); // "colleague", or "all" (colleagues and DEs)
    std::optional<QString> lastAt;
    std::optional<QString> lastContent;

    // Null reads as an empty map.
    static Group fromJson(const Json& json);
};

// One direct conversation with a colleague. conversationId 0: no conversation exists yet.
struct Peer {
    qint64 conversationId = 0;
    qint64 peerId = 0; // the colleague's user id
    QString name = QStringLiteral("同事");
    std::optional<QString> department;
    std::optional<QString> role;
    std::optional<QString> lastContent;
    std::optional<QString> lastAt;
    qint64 unread = 0;

    // Reads the nested "peer" map (only when it is a map) with flat fallbacks.
    static Peer fromJson(const Json& json);
};

} // namespace vantrel::api
