// The server's live events: the event stream's dispatch, messages pushed into the open
// conversation and messages of it written elsewhere, and catching up on what went by while the
// stream was away.
#include "workbench/state/workbench_screen_state.h"

#include "api/json_read.h"
#include "api/live_stream.h"
#include "api/text_helpers.h"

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

// The signed-in user's id, if any.
std::optional<qint64> idOf(const std::optional<api::User>& user) {
    return user ? std::optional<qint64>(user->id) : std::nullopt;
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
// order (see TimelineMerge::mergeNewest; past a few hundred new ones, what was read replaces the
// timeline). Pages further back are read while none of them meets the timeline. Quiet: a failure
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
    const bool hadServerMessages = conversation.holdsServerPage();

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
    QList<ServerMessage> incoming;
    incoming.reserve(newest.size());
    for (api::Message& message : newest) {
        if (!message.id)
            continue; // nothing to tell it apart by
        const qint64 messageId = *message.id;
        incoming.append({historyEntry(std::move(message)), messageId});
    }
    const TimelineMerge::Result merged = m_conversation->mergeNewest(incoming, m_composer->busy(), idOf(user()),
                                                                     hasMore, before);
    if (!merged.changed)
        co_return;
    notify();
    // At the end the timeline stays there; scrolled up, nothing moves under the reader. What the
    // catch-up read in place of the timeline is shown from its end, as a first page is.
    if (followEnd || merged.replaced)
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
    const QString createdAt = api::read::textOf(api::read::at(data, "createdAt")).value_or(now());
    const std::optional<QString> senderName = api::read::textOf(api::read::at(data, "senderName"));
    const ServerMessage message{messageEntry(api::Message(messageId, role, content, createdAt, {}, std::nullopt,
                                                          senderId, senderName)),
                                messageId};
    if (!m_mounted || !m_conversation->mergeSynced(message, m_composer->busy(), idOf(user())))
        return;
    notify();
    m_conversation->scrollToBottom();
}

} // namespace vantrel::workbench
