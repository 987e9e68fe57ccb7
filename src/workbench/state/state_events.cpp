// The server's live events: the event stream's dispatch, messages pushed into the open
// conversation and messages of it written elsewhere.
#include "workbench/state/workbench_screen_state.h"

#include "api/json_read.h"

namespace vantrel::workbench {

namespace {

// The text form of a value under `key`, "" when missing.
QString textAt(const api::Json& data, const char* key) {
    return api::read::textOf(api::read::at(data, key)).value_or(QString());
}

// The integer spelled by the text form of a value; none when it spells none.
std::optional<qint64> integerIn(const api::Json& data, const char* key) {
    bool ok = false;
    const qint64 value = textAt(data, key).trimmed().toLongLong(&ok);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

} // namespace

// One subscription for the screen's life; it is not reopened when it ends or fails (the poll
// keeps the lists fresh meanwhile).
void WorkbenchScreenState::startEvents() {
    if (m_eventsSub || !m_mounted)
        return;
    api::SseStream* stream = api().events(this);
    m_eventsSub = stream;
    connect(stream, &api::SseStream::event, this, [this](const api::SSEEvent& event) {
        if (!m_mounted)
            return;
        const api::Json& data = event.data;
        const QString type = data.is_object() ? textAt(data, "type") : QString();
        if (type == QStringLiteral("device_presence")) {
            m_lists->loadLists(true);
        } else if (type == QStringLiteral("de_dm")) {
            onDeDmEvent(data);
            m_lists->loadLists(true);
        } else if (type == QStringLiteral("agent_question")) {
            m_questions->onAgentQuestion(data);
        } else if (type == QStringLiteral("agent_question_resolved")) {
            m_questions->onAgentQuestionResolved(data);
        } else if (type == QStringLiteral("chat_sync")) {
            onChatSync(data);
        } else if (type == QStringLiteral("notification") || type == QStringLiteral("event")) {
            m_lists->loadLists(true);
        } else if (event.event == QStringLiteral("notification")) {
            m_lists->loadLists(true);
        }
    });
    stream->start();
}

// A digital employee's message pushed into the open session (a scheduled report, say).
void WorkbenchScreenState::onDeDmEvent(const api::Json& data) {
    const OpenConversation& conversation = *m_conversation;
    if (!data.is_object() || conversation.kind() != ConvKind::De || !conversation.currentDe() ||
        !conversation.deSessionId())
        return;
    if (textAt(data, "deId") != QString::number(conversation.currentDe()->id) ||
        textAt(data, "sessionId") != *conversation.deSessionId())
        return;
    const QString content = textAt(data, "content");
    if (content.isEmpty())
        return;
    const bool report = textAt(data, "msgType") == QStringLiteral("report");
    m_conversation->appendEntry(
        messageEntry(api::Message(std::nullopt, QStringLiteral("assistant"), content, std::nullopt, {},
                                  report ? QStringLiteral("report") : QStringLiteral("assistant"))));
    notify();
    m_conversation->scrollToBottom();
}

// A message of the open conversation written elsewhere. The user's own local echo, or the reply
// placeholder being streamed, takes the server's id instead of a second bubble; a message already
// in the timeline (by id) is not shown again.
void WorkbenchScreenState::onChatSync(const api::Json& data) {
    if (!data.is_object())
        return;
    const qint64 messageId = integerIn(data, "messageId").value_or(0);
    const OpenConversation& conversation = *m_conversation;
    if (messageId == 0 || conversation.seenMessageIds().contains(messageId))
        return;
    const QString scope = textAt(data, "scope");
    const std::optional<QString>& session = conversation.deSessionId();
    const std::optional<api::Group>& group = conversation.currentGroup();
    const bool open = (scope == QStringLiteral("dm") && conversation.kind() == ConvKind::De && session &&
                       textAt(data, "sessionId") == *session) ||
                      (scope == QStringLiteral("group") && conversation.kind() == ConvKind::Group && group &&
                       textAt(data, "conversationId") == QString::number(group->id));
    if (!open)
        return;
    const bool assistant = textAt(data, "senderType") == QStringLiteral("agent");
    const QString role = assistant ? QStringLiteral("assistant") : QStringLiteral("user");
    // The user's side shows without exercise markers, as its echo and its history do.
    const QString content = assistant ? textAt(data, "content") : shownUserText(textAt(data, "content"));
    if (content.isEmpty())
        return;

    const QList<ChatEntryRef>& entries = conversation.entries();
    auto adopt = [&](qsizetype at, bool keepName) {
        const api::Message& old = *entries.at(at)->message;
        ChatEntryRef copy =
            messageEntry(api::Message(messageId, old.role, content, old.createdAt, old.attachments,
                                      std::nullopt, old.senderId, keepName ? old.senderName : std::nullopt));
        m_conversation->adoptMessage(at, copy, messageId);
        return copy;
    };
    // The last message of the role without an id that reads as this content (not a report).
    auto lastUnsent = [&]() -> qsizetype {
        for (qsizetype i = entries.size() - 1; i >= 0; --i) {
            const ChatEntryRef& e = entries.at(i);
            if (e->message && e->message->role == role && !e->message->id && !e->isReport() &&
                sameShownText(e->message->content, content))
                return i;
        }
        return -1;
    };

    const ChatEntryRef& streaming = conversation.streamingEntry();
    if (assistant && m_composer->busy() && streaming && streaming->message && !streaming->isReport() &&
        streaming->message->role == QStringLiteral("assistant")) {
        const qsizetype at = entries.indexOf(streaming);
        if (at >= 0) {
            // Later tokens go on in the copy.
            m_conversation->streamInto(adopt(at, true));
            notify();
            m_conversation->scrollToBottom();
            return;
        }
    }
    // A colleague's words are never the echo of the user's own send, however alike.
    const std::optional<qint64> senderId = integerIn(data, "senderId");
    const bool someoneElse = !assistant && senderId && (!user() || *senderId != user()->id);
    if (const qsizetype at = someoneElse ? -1 : lastUnsent(); at >= 0) {
        adopt(at, false);
        notify();
        m_conversation->scrollToBottom();
        return;
    }

    if (!m_mounted)
        return;
    const QString createdAt = api::read::textOf(api::read::at(data, "createdAt")).value_or(now());
    const std::optional<QString> senderName = api::read::textOf(api::read::at(data, "senderName"));
    m_conversation->appendSeenMessage(messageEntry(api::Message(messageId, role, content, createdAt, {},
                                                                std::nullopt, senderId, senderName)),
                                      messageId);
    notify();
    m_conversation->scrollToBottom();
}

} // namespace vantrel::workbench
