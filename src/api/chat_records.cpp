/*
 * Builds the chat records from server JSON and turns attachment lists back into JSON for the chat
 * calls. Each fromJson reads its fields through the read helpers by their wire keys, so a key here
 * must match the server's spelling exactly. MessagesPage::fromJson runs Message::fromJson on each
 * item, and Message::fromJson runs Attachment::fromJson on each attachment. A failure at either
 * level drops only the item that failed, and the rest of the page or message is kept.
 * attachmentsJson goes the other way, producing the lists that outgoing chat bodies carry.
 */
#include "api/chat_records.h"

#include "api/json_read.h"

#include <QDebug>
#include <exception>

namespace vantrel::api {

DigitalEmployee DigitalEmployee::fromJson(const Json& j) {
    DigitalEmployee de;
    de.id = read::integer(j, "id");
    // The default name set in the header is passed as the fallback, so a reply without a usable
    // name keeps it.
    de.name = read::text(j, "name", de.name);
    de.description = read::text(j, "description");
    de.role = read::text(j, "role");
    // The optional fields keep an unset value apart from a set one; the plain QString fields above
    // do not.
    de.systemPrompt = read::optText(j, "system_prompt");
    de.avatarEmoji = read::optText(j, "avatar_emoji");
    de.ownerUsername = read::optText(j, "owner_username");
    de.lastAt = read::optText(j, "last_at");
    de.lastContent = read::optText(j, "last_content");
    de.grade = read::optText(j, "grade");
    de.track = read::optText(j, "track");
    de.isPlatformAssistant = read::flag(j, "is_platform_assistant");
    return de;
}

Session Session::fromJson(const Json& j) {
    // Braced initialisation follows the field order, id and then digitalEmployeeId. Both are
    // qint64, so reordering the struct's fields would swap them silently.
    return Session{read::integer(j, "id"), read::integer(j, "digital_employee_id")};
}

// The strings and lists arrive by value and are moved into the members; the plain ids are copied.
Message::Message(std::optional<qint64> id, QString role, QString content, std::optional<QString> createdAt,
                 QList<Attachment> attachments, std::optional<QString> msgType,
                 std::optional<qint64> senderId, std::optional<QString> senderName, QList<Json> exercises)
    : id(id), role(std::move(role)), content(std::move(content)), createdAt(std::move(createdAt)),
      attachments(std::move(attachments)), msgType(std::move(msgType)), senderId(senderId),
      senderName(std::move(senderName)), exercises(std::move(exercises)) {}

Message Message::fromJson(const Json& j) {
    Message m;
    // A non-object reply stops here with role "assistant"; every other field keeps its default.
    if (!j.is_object()) {
        m.role = QStringLiteral("assistant");
        return m;
    }
    m.id = read::optInteger(j, "id");
    m.role = read::text(j, "role");
    m.content = read::text(j, "content");
    m.createdAt = read::optText(j, "created_at");
    // Items that are not objects are skipped before parsing. Items whose parse throws are dropped
    // inside the loop, so one bad attachment never loses the message text.
    for (const Json& item : read::list(j, "attachments")) {
        if (!item.is_object())
            continue;
        try {
            m.attachments.append(Attachment::fromJson(item));
        } catch (const std::exception&) {
            // an attachment that cannot be read is left out; the message stays
        }
    }
    // Both the snake_case and the camelCase spellings of the key are accepted.
    m.msgType = read::optText(j, {"msg_type", "msgType"});
    m.senderId = read::optInteger(j, "sender_id");
    m.senderName = read::optText(j, "sender_name");
    // Exercises stay as raw JSON objects; no typed record is built for them.
    for (const Json& item : read::objectsIn(j, "exercises"))
        m.exercises.append(item);
    return m;
}

MessagesPage MessagesPage::fromJson(const Json& reply) {
    MessagesPage page;
    // A non-object reply gives no messages and hasMore false.
    if (!reply.is_object())
        return page;
    // Each message is parsed on its own. One that throws is logged and skipped, so the page keeps
    // the server's order minus the unreadable ones.
    for (const Json& item : read::list(reply, "messages")) {
        try {
            page.messages.append(Message::fromJson(item));
        } catch (const std::exception& e) {
            qInfo().noquote() << QStringLiteral("[messages] 跳过无法解析的消息: ") +
                                     QString::fromUtf8(e.what());
        }
    }
    page.hasMore = read::flag(reply, "hasMore");
    return page;
}

// The result is always a JSON array, empty for an empty list and never null. Callers that want
// null, such as streamDEMessage, must test their optional themselves.
Json attachmentsJson(const QList<Attachment>& attachments) {
    Json list = Json::array();
    for (const Attachment& a : attachments)
        list.push_back(a.toJson());
    return list;
}

} // namespace vantrel::api
