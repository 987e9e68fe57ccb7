// The server's live events: the event stream's dispatch, messages pushed into the open
// conversation and messages of it written elsewhere, and catching up on what went by while the
// stream was away.
#include "workbench/state/workbench_screen_state.h"

#include "api/json_read.h"
#include "api/live_stream.h"
#include "api/text_helpers.h"

#include <algorithm>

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

// The most pages a catch-up reads back to find where its messages join the timeline.
constexpr int kCatchUpPages = 5;

} // namespace

api::LiveStream* WorkbenchScreenState::makeEvents() {
    const api::LiveStream::Timings live{timings().eventsReopen, timings().eventsReopenSpread,
                                        timings().eventsIdleLimit};
    auto* events = new api::LiveStream([this](QObject* parent) { return api().events(parent); }, live, this);
    connect(events, &api::LiveStream::event, this, &WorkbenchScreenState::onLiveEvent);
    connect(events, &api::LiveStream::opened, this, [this](bool again) {
        if (again)
            catchUp();
    });
    return events;
}

// Opened once; reopened a delay after it ends or fails, for the screen's life.
void WorkbenchScreenState::startEvents() {
    if (!m_mounted || m_events->isRunning())
        return;
    m_events->open();
}

bool WorkbenchScreenState::eventsOpen() const {
    return m_events->isOpen();
}

void WorkbenchScreenState::onLiveEvent(const api::SSEEvent& event) {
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
}

// What may have gone by while the events were away: the lists (a quiet load, sharing the
// refresh runs), the open conversation's newest messages and its pending questions.
void WorkbenchScreenState::catchUp() {
    if (!m_mounted)
        return;
    m_lists->loadLists(true);
    catchUpConversation();
}

QCoro::Task<> WorkbenchScreenState::catchUpConversation() {
    const int g = m_conversation->generation();
    // A history whose first load failed is loaded now, as "重试" loads it.
    auto timeline = m_conversation->firstPageFailed() ? retryHistory() : catchUpTimeline(g);
    co_await timeline;
    if (!isCurrent(g))
        co_return;
    auto questions = m_questions->loadPendingQuestions();
    co_await questions;
}

// The newest messages of the open conversation merged into its timeline in place of a reload,
// so that the reading position and everything shown stay: a message already shown (by id) stays
// as it is, the screen's own copy of one (the user's echo, the reply being streamed, a pushed
// report) takes its id as a live sync would, and the others join the timeline in the server's
// order. Pages further back are read while none of them meets the timeline. Quiet: a failure
// changes nothing but the text of a first page's failure shown already.
QCoro::Task<> WorkbenchScreenState::catchUpTimeline(int g) {
    const OpenConversation& conversation = *m_conversation;
    if (!isCurrent(g) || !conversation.convId() || conversation.historyLoading())
        co_return;
    const QString kind = callKind(conversation.kind());
    const qint64 id = *conversation.convId();
    const auto shows = [&conversation](const api::Message& m) {
        return m.id && conversation.indexOfMessage(*m.id) >= 0;
    };
    // A first page that failed is still to come, whatever the user's messages took meanwhile.
    const bool hadServerMessages =
        !conversation.firstPageFailed() &&
        std::any_of(conversation.entries().cbegin(), conversation.entries().cend(),
                    [](const ChatEntryRef& e) { return e->message && e->message->id; });

    QList<api::Message> newest; // oldest first
    bool hasMore = false;
    std::optional<qint64> before;
    for (int page = 0; page < kCatchUpPages; ++page) {
        QCoro::Task<Outcome<api::MessagesPage>> call =
            settle(this, api().with(this).messages(kind, id, before));
        const Outcome<api::MessagesPage> loaded = co_await call;
        if (!isCurrent(g))
            co_return;
        if (!loaded) {
            // Quiet, but a first page that failed again says why.
            if (conversation.firstPageFailed()) {
                m_conversation->failHistory(loaded.error());
                notify();
            }
            co_return;
        }
        const QList<api::Message>& messages = loaded->messages; // newest first
        bool meets = false;
        QList<api::Message> older;
        for (auto it = messages.crbegin(); it != messages.crend(); ++it) {
            meets = meets || shows(*it);
            older.append(*it);
        }
        newest = older + newest;
        hasMore = loaded->hasMore;
        before = messages.isEmpty() ? std::nullopt : messages.last().id;
        if (meets || !hasMore || !before || !hadServerMessages)
            break;
    }
    // A load of the conversation started meanwhile brings the newest page itself.
    if (conversation.historyLoading() || conversation.convId() != id)
        co_return;

    const bool followEnd = conversation.atEnd();
    // The pages' messages as the timeline would show them.
    struct Incoming {
        ChatEntryRef entry;
        qint64 id = 0;
    };
    QList<Incoming> incoming;
    qsizetype lastKnown = -1; // the newest of them that the timeline holds in some form
    for (api::Message& message : newest) {
        if (!message.id)
            continue; // nothing to tell it apart by
        const qint64 messageId = *message.id;
        Incoming in{historyEntry(std::move(message)), messageId};
        if (conversation.indexOfMessage(in.id) >= 0 || ownCopyIn(*in.entry->message) >= 0)
            lastKnown = incoming.size();
        incoming.append(std::move(in));
    }
    // A timeline without the server's messages (its first load failed) takes them as its first
    // page, in front of what this screen added to it.
    const bool firstPage = !hadServerMessages && lastKnown < 0;
    qsizetype anchor = -1;   // where the last message of the pages stands in the timeline
    QList<Incoming> leading; // new messages older than every one the timeline holds
    bool changed = false;
    for (qsizetype n = 0; n < incoming.size(); ++n) {
        const Incoming& in = incoming[n];
        if (n > lastKnown && !firstPage) {
            // Newer than all the timeline holds (also when more went by than the pages hold): it
            // joins the end, as a live message would.
            m_conversation->appendSeenMessage(in.entry, in.id);
            changed = true;
            continue;
        }
        qsizetype at = conversation.indexOfMessage(in.id);
        if (at < 0) {
            at = ownCopyIn(*in.entry->message);
            if (at >= 0) {
                adoptServerMessage(at, in.id, in.entry->message->content, in.entry->message->msgType);
                changed = true;
            }
        }
        if (at >= 0) {
            for (qsizetype i = 0; i < leading.size(); ++i)
                m_conversation->insertSeenMessage(at + i, leading[i].entry, leading[i].id);
            anchor = at + leading.size();
            changed = changed || !leading.isEmpty();
            leading.clear();
        } else if (anchor >= 0) {
            m_conversation->insertSeenMessage(++anchor, in.entry, in.id);
            changed = true;
        } else {
            leading.append(in);
        }
    }
    if (!hadServerMessages && (!incoming.isEmpty() || conversation.firstPageFailed())) {
        // The timeline's first page: the older ones are still to be had.
        QList<ChatEntryRef> front;
        for (const Incoming& in : std::as_const(leading))
            front.append(in.entry);
        m_conversation->putPageInFront(front, hasMore, before);
        changed = true;
    }
    if (!changed)
        co_return;
    notify();
    // At the end the timeline stays there; scrolled up, nothing moves under the reader.
    if (followEnd)
        m_conversation->scrollToBottom();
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

// A stopped reply's server copy: the server kept what it had sent by the time it heard of the
// stop, which begins with what this screen had received of it.
bool WorkbenchScreenState::keptMoreOf(const ChatEntry& entry, const QString& content) {
    if (!entry.stopped || !entry.message)
        return false;
    const QString shown = api::stripBase64(entry.message->content).trimmed();
    return !shown.isEmpty() && api::stripBase64(content).startsWith(shown);
}

// This screen's own copy of a server message that the timeline does not show by id: while a reply
// streams in, the placeholder for an assistant message that is not a report; else the last
// message of the role without an id that reads the same (the user's echo, a reply or a report
// shown as it came). A colleague's words are never the echo of the user's own send.
qsizetype WorkbenchScreenState::ownCopyOf(const QString& role, const QString& content, bool report,
                                          bool someoneElse) const {
    const QList<ChatEntryRef>& entries = m_conversation->entries();
    const bool assistant = role == QStringLiteral("assistant");
    const ChatEntryRef& streaming = m_conversation->streamingEntry();
    if (assistant && !report && m_composer->busy() && streaming && streaming->message &&
        !streaming->isReport() && streaming->message->role == QStringLiteral("assistant")) {
        if (const qsizetype at = entries.indexOf(streaming); at >= 0)
            return at;
    }
    if (someoneElse)
        return -1;
    for (qsizetype i = entries.size() - 1; i >= 0; --i) {
        const ChatEntryRef& e = entries.at(i);
        if (e->message && e->message->role == role && !e->message->id && e->isReport() == report &&
            (sameShownText(e->message->content, content) || keptMoreOf(*e, content)))
            return i;
    }
    return -1;
}

qsizetype WorkbenchScreenState::ownCopyIn(const api::Message& message) const {
    const bool someoneElse = message.role != QStringLiteral("assistant") && message.senderId &&
                             (!user() || *message.senderId != user()->id);
    return ownCopyOf(message.role, message.content, message.isReport(), someoneElse);
}

// The entry at `at` becomes a copy that shows the server's message `messageId` with `content`,
// keeping its time, attachments, sender and, for the placeholder being streamed, its sender's
// name; later tokens go on in the copy.
void WorkbenchScreenState::adoptServerMessage(qsizetype at, qint64 messageId, const QString& content,
                                              const std::optional<QString>& msgType) {
    const ChatEntryRef old = m_conversation->entries().at(at);
    const bool streaming = old == m_conversation->streamingEntry();
    const api::Message& m = *old->message;
    ChatEntryRef copy = messageEntry(api::Message(messageId, m.role, content, m.createdAt, m.attachments, msgType,
                                                  m.senderId, streaming ? m.senderName : std::nullopt));
    m_conversation->adoptMessage(at, copy, messageId);
    if (streaming)
        m_conversation->streamInto(copy);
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

    const std::optional<qint64> senderId = integerIn(data, "senderId");
    const bool someoneElse = !assistant && senderId && (!user() || *senderId != user()->id);
    if (const qsizetype at = ownCopyOf(role, content, false, someoneElse); at >= 0) {
        adoptServerMessage(at, messageId, content, std::nullopt);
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
