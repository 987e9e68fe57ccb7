#pragma once

// Records of the chat family: the digital employees offered to the user, their sessions, chat
// messages and pages of history.

#include "api/attachment.h"
#include "api/json.h"

#include <QList>
#include <QString>
#include <optional>

namespace vantrel::api {

// A digital employee (DE) the user can talk to.
struct DigitalEmployee {
    qint64 id = 0;
    QString name = QStringLiteral("数字员工");
    QString description;
    QString role;
    std::optional<QString> systemPrompt;
    std::optional<QString> avatarEmoji;
    std::optional<QString> ownerUsername;
    std::optional<QString> lastAt; // a server time
    std::optional<QString> lastContent;
    std::optional<QString> grade; // education edition
    std::optional<QString> track; // education edition
    bool isPlatformAssistant = false;

    // Null reads as an empty object.
    static DigitalEmployee fromJson(const Json& json);
};

// A chat session with a DE.
struct Session {
    qint64 id = 0;
    qint64 digitalEmployeeId = 0;

    static Session fromJson(const Json& json);
};

// One chat message of a DE session, a group or a direct conversation.
struct Message {
    std::optional<qint64> id;
    QString role; // "user" or "assistant"
    QString content;
    std::optional<QString> createdAt; // a server time
    QList<Attachment> attachments;
    std::optional<QString> msgType; // "report" marks a proactive report
    std::optional<qint64> senderId;
    std::optional<QString> senderName;
    QList<Json> exercises; // exercise maps (education edition)

    Message() = default;
    Message(std::optional<qint64> id, QString role, QString content, std::optional<QString> createdAt = {},
            QList<Attachment> attachments = {}, std::optional<QString> msgType = {},
            std::optional<qint64> senderId = {}, std::optional<QString> senderName = {},
            QList<Json> exercises = {});

    // Anything that is not an object gives an empty assistant message.
    static Message fromJson(const Json& json);

    bool isReport() const { return msgType == QStringLiteral("report"); }
};

// One page of history, in the order the server sends it; hasMore: older messages exist.
struct MessagesPage {
    QList<Message> messages;
    bool hasMore = false;

    // An object's "messages" (items that cannot be read are skipped and logged) and its "hasMore"
    // when it is exactly true; any other reply gives an empty page.
    static MessagesPage fromJson(const Json& reply);
};

// Attachments as the chat calls send them: a list of Attachment::toJson maps.
Json attachmentsJson(const QList<Attachment>& attachments);

// The named extras of a message to a DE.
struct DEMessageOptions {
    std::optional<QList<Attachment>> attachments; // none: "attachments": null
    std::optional<QString> grade;                 // education edition
    std::optional<QString> track;
    std::optional<qint64> appendToPaperId; // ask the tutor for more exercises for this paper
};

} // namespace vantrel::api
