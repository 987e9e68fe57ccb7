/*
 * Reads reception sessions, their messages and the reception queue from server maps. The session
 * and message readers refuse an item that is neither a map nor null with FormatError, so one bad
 * item fails the whole queue. A session counts as needing a human when it is flagged or its status
 * is "new", and pendingCount tallies those sessions.
 */
#include "api/reception_records.h"

#include "api/json_read.h"

#include <algorithm>

namespace vantrel::api {

ReceptionSession ReceptionSession::fromJson(const Json& j) {
    read::requireObjectOrNull(j, "接待会话");
    ReceptionSession s;
    // id and sessionId read the same two keys in opposite order, so a reply with only one of them
    // fills both fields with that value.
    s.id = read::optText(j, {"id", "session_id"}).value_or(QString());
    s.sessionId = read::optText(j, {"session_id", "id"}).value_or(QString());
    s.title = read::optText(j, "title");
    s.visitorName = read::optText(j, "visitor_name");
    s.company = read::optText(j, "company");
    s.phone = read::optText(j, "phone");
    s.email = read::optText(j, "email");
    s.intent = read::optText(j, "intent");
    s.lastContent = read::optText(j, {"last_content", "last_message"});
    s.updatedAt = read::optText(j, {"updated_at", "created_at"});
    s.msgCount = read::integer(j, "msg_count");
    s.handoffToName = read::optText(j, "handoff_to_name");
    const Json& needs = read::at(j, "needs_human");
    const bool flagged =
        (needs.is_boolean() && needs.get<bool>()) || (needs.is_number() && needs.get<double>() == 1.0);
    s.status = read::optText(j, "status");
    // The status "new" also sets needsHuman, so such a session shows as pending even without the
    // flag.
    s.needsHuman = flagged || s.status == QStringLiteral("new");
    return s;
}

ReceptionMessage ReceptionMessage::fromJson(const Json& j) {
    read::requireObjectOrNull(j, "接待消息");
    ReceptionMessage m;
    m.role = read::text(j, "role", m.role);
    m.content = read::text(j, "content");
    m.createdAt = read::optText(j, {"created_at", "ts"});
    m.senderUserId = read::optInteger(j, "sender_user_id");
    return m;
}

int ReceptionQueue::pendingCount() const {
    return static_cast<int>(
        std::count_if(items.cbegin(), items.cend(), [](const ReceptionSession& s) { return s.needsHuman; }));
}

const ReceptionQueue& ReceptionQueue::empty() {
    static const ReceptionQueue none;
    return none;
}

ReceptionQueue ReceptionQueue::fromJson(const Json& reply) {
    ReceptionQueue q;
    for (const Json& item : read::list(reply, "items"))
        q.items.append(ReceptionSession::fromJson(item));
    // Either spelling makes the user a receptionist, and only a literal true does.
    q.isReceptionist = read::flag(reply, "isReceptionist") || read::flag(reply, "is_receptionist");
    return q;
}

} // namespace vantrel::api
