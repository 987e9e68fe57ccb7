/*
 * Turns parsed server-sent events into typed values. readReplyEvent picks one reader by the
 * event's name. readLiveEvent sets the list refresh from the name and then picks a payload by the
 * object's "type" field. The readers for a "done" payload look at the payload itself first and
 * then under "agentReply", so both shapes of a finished reply are read the same way. A payload
 * that lacks what its kind needs gives std::monostate or a default value.
 */
#include "api/reply_events.h"

#include "api/json_read.h"
#include "api/paper_appended_bus.h"
#include "api/sse.h"

namespace vantrel::api {

namespace {

// The list under `key` of the payload, else under "agentReply"'s `key`; empty when neither is a
// list.
const Json& doneList(const Json& done, const char* key) {
    const Json& own = read::at(done, key);
    if (own.is_array())
        return own;
    const Json& nested = read::at(read::at(done, "agentReply"), key);
    if (nested.is_array())
        return nested;
    // The array is a function-local static, so the returned reference stays valid after the call;
    // returning a temporary empty array would leave the reference dangling.
    static const Json none = Json::array();
    return none;
}

QString textForm(const Json& obj, const char* key) {
    return read::textOf(read::at(obj, key)).value_or(QString());
}

ReplyEvent readToken(const Json& data) {
    const Json& text = read::at(data, "text");
    // A missing, non-text or empty "text" gives monostate, so every ReplyToken that comes out
    // carries some text.
    if (!text.is_string() || text.get_ref<const std::string&>().empty())
        return std::monostate{};
    return ReplyToken{qstr(text.get<std::string>())};
}

ReplyEvent readReport(const Json& data) {
    // A non-object payload is read as the content itself: a data value of "hi" gives a report of
    // "hi". Whatever read::textOf cannot read gives "".
    const Json& content = data.is_object() ? read::at(data, "content") : data;
    return ReplyReport{read::textOf(content).value_or(QString())};
}

ReplyEvent readDone(const Json& data) {
    ReplyDone done;
    done.reply = extractReply(data);
    done.attachments = attachmentsFromDone(data);
    done.exercises = exercisesFromDone(data);
    done.alreadyComplete = read::flag(data, "alreadyComplete");
    return done;
}

ReplyEvent readError(const Json& data) {
    const Json& message = read::at(data, "message");
    if (!message.is_string())
        return ReplyError{QStringLiteral("未知错误")};
    return ReplyError{qstr(message.get<std::string>())};
}

} // namespace

std::optional<QString> extractReply(const Json& done) {
    const Json& reply = read::at(done, "reply");
    // The top-level reply wins only when it is non-empty. An empty "agentReply"."reply" is still
    // returned, so {"reply":"","agentReply":{"reply":""}} gives "" and not none.
    if (reply.is_string() && !reply.get_ref<const std::string&>().empty())
        return qstr(reply.get<std::string>());
    const Json& agentReply = read::at(read::at(done, "agentReply"), "reply");
    if (agentReply.is_string())
        return qstr(agentReply.get<std::string>());
    return std::nullopt;
}

QList<Attachment> attachmentsFromDone(const Json& done) {
    QList<Attachment> out;
    for (const Json& item : doneList(done, "attachments")) {
        // Entries that are not objects are skipped one by one, and the rest of the list is still
        // read.
        if (item.is_object())
            out.append(Attachment::fromJson(item));
    }
    return out;
}

QList<Json> exercisesFromDone(const Json& done) {
    QList<Json> out;
    for (const Json& item : doneList(done, "exercises")) {
        if (item.is_object())
            out.append(item);
    }
    return out;
}

void ReplyPaperAppended::publish() const {
    PaperAppendedBus::publish(payload);
}

ReplyEvent readReplyEvent(const SSEEvent& event) {
    const QString& name = event.event;
    const Json& data = event.data;
    if (name == QLatin1String("token"))
        return readToken(data);
    if (name == QLatin1String("approval"))
        return ReplyApproval{Approval::fromJson(data.is_object() ? data : Json::object())};
    if (name == QLatin1String("report"))
        return readReport(data);
    if (name == QLatin1String("done"))
        return readDone(data);
    if (name == QLatin1String("paper_appended")) {
        if (!data.is_object())
            return std::monostate{};
        return ReplyPaperAppended{data};
    }
    if (name == QLatin1String("error"))
        return readError(data);
    return std::monostate{};
}

LiveEvent readLiveEvent(const SSEEvent& event) {
    LiveEvent live;
    // The event's name sets this first. The type branches below can only raise it to true and
    // never clear it.
    live.refreshLists = event.event == QLatin1String("notification");
    const Json& data = event.data;
    if (!data.is_object())
        return live;
    const QString type = textForm(data, "type");
    if (type == QLatin1String("device_presence") || type == QLatin1String("notification") ||
        type == QLatin1String("event")) {
        live.refreshLists = true;
    } else if (type == QLatin1String("de_dm")) {
        live.refreshLists = true;
        live.payload =
            LiveDeMessage{textForm(data, "deId"), textForm(data, "sessionId"), textForm(data, "content"),
                          textForm(data, "msgType") == QLatin1String("report")};
    } else if (type == QLatin1String("agent_question")) {
        const QString toolCallId = textForm(data, "toolCallId");
        const Json& request = read::at(data, "request");
        // The payload needs both a tool-call id and a non-null request; without them it stays
        // monostate, and refreshLists keeps whatever the name set.
        if (!toolCallId.isEmpty() && !request.is_null())
            live.payload = LiveAgentQuestion{toolCallId, request, textForm(data, "conversationId"),
                                             textForm(data, "deId")};
    } else if (type == QLatin1String("agent_question_resolved")) {
        const QString toolCallId = textForm(data, "toolCallId");
        if (!toolCallId.isEmpty())
            live.payload = LiveQuestionResolved{toolCallId, textForm(data, "answerText")};
    } else if (type == QLatin1String("chat_sync")) {
        // A missing or unreadable messageId reads as 0, and 0 drops the whole sync, which keeps
        // messageId non-zero.
        const qint64 messageId = read::intOf(read::at(data, "messageId")).value_or(0);
        if (messageId != 0) {
            LiveChatSync sync;
            sync.messageId = messageId;
            sync.scope = textForm(data, "scope");
            sync.sessionId = textForm(data, "sessionId");
            sync.conversationId = textForm(data, "conversationId");
            sync.fromAgent = textForm(data, "senderType") == QLatin1String("agent");
            sync.content = textForm(data, "content");
            sync.createdAt = read::optText(data, "createdAt");
            // Unlike messageId, this value has no default: it stays empty when read::intOf finds
            // no integer.
            sync.senderId = read::intOf(read::at(data, "senderId"));
            sync.senderName = read::optText(data, "senderName");
            live.payload = std::move(sync);
        }
    }
    return live;
}

} // namespace vantrel::api
