#pragma once

// Records of the reception family: visitor sessions (and leads), their transcripts and the queue.

#include "api/json.h"

#include <QList>
#include <QString>
#include <optional>

namespace vantrel::api {

// The readers below take null as an empty map and throw FormatError for any other non-map.

// One visitor session of the queue, or one lead.
struct ReceptionSession {
    QString id;        // "id", else "session_id"
    QString sessionId; // "session_id", else "id"
    std::optional<QString> title;
    std::optional<QString> visitorName;
    std::optional<QString> company;
    std::optional<QString> phone;
    std::optional<QString> email;
    std::optional<QString> intent;
    std::optional<QString> lastContent;
    std::optional<QString> updatedAt; // ISO-8601
    qint64 msgCount = 0;
    std::optional<QString> handoffToName; // the colleague who took the session over
    bool needsHuman = false;
    std::optional<QString> status; // lead states: new, engaged, qualified, hot, transferred, resolved

    static ReceptionSession fromJson(const Json& json);
};

// One message of a session's transcript.
struct ReceptionMessage {
    QString role = QStringLiteral("assistant"); // "user" is the visitor
    QString content;
    std::optional<QString> createdAt;
    std::optional<qint64> senderUserId; // set when a human colleague wrote the message

    static ReceptionMessage fromJson(const Json& json);
};

// The reply of the queue and of the leads.
struct ReceptionQueue {
    QList<ReceptionSession> items;
    bool isReceptionist = false;

    int pendingCount() const;

    static const ReceptionQueue& empty();
    // The reply's "items" (no list there: no items); throws when an item cannot be read.
    static ReceptionQueue fromJson(const Json& reply);
};

} // namespace vantrel::api
