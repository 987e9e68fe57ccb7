// Loading the lists and counters, the poll, and the server's live events.
#include "workbench/state/workbench_screen_state.h"

#include "api/chat_records.h"
#include "api/group_records.h"
#include "api/intel_records.h"
#include "api/json_read.h"
#include "api/reception_records.h"
#include "core/intel_seen.h"
#include "platform/async.h"
#include "platform/preferences.h"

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

// Quiet refreshes (the poll, the live events, the end of a reply) share one run: while one
// runs, every further request joins a single run queued behind it, so a flood of events costs
// two refreshes, not one each. An awaited quiet refresh ends once a run that started after it
// was asked has ended.
QCoro::Task<> WorkbenchScreenState::loadLists(bool quiet) {
    if (!quiet || !m_mounted) {
        co_await loadListsOnce(quiet);
        co_return;
    }
    const QPointer<WorkbenchScreenState> self(this);
    QuietRefresh& refresh = m_quietRefresh;
    if (refresh.running) {
        refresh.queued = true;
        const quint64 wanted = refresh.finished + 2;
        while (self && self->mounted() && refresh.finished < wanted) {
            const std::shared_ptr<Latch> ended = refresh.ended;
            co_await ended->wait();
        }
        co_return;
    }
    refresh.running = true;
    do {
        refresh.queued = false;
        const std::shared_ptr<Latch> ended = refresh.ended;
        try {
            co_await loadListsOnce(true);
        } catch (...) {
        }
        if (self) {
            ++refresh.finished;
            refresh.ended = std::make_shared<Latch>();
        }
        // Wakes whoever waits, also when the state has gone meanwhile.
        ended->open();
        if (!self)
            co_return;
    } while (refresh.queued && m_mounted);
    refresh.running = false;
}

// The four lists are requested together; a failure of any keeps all the old ones.
QCoro::Task<> WorkbenchScreenState::loadListsOnce(bool quiet) {
    if (!m_mounted)
        co_return;
    auto g = guard();
    if (!quiet) {
        listsLoading = true;
        notify();
    }

    auto employeesCall = api().digitalEmployees();
    auto peersCall = api().peers();
    auto groupsCall = api().groups();
    auto unreadCall = api().unreadCount();
    std::exception_ptr failure;
    QList<api::DigitalEmployee> newEmployees;
    QList<api::Peer> newPeers;
    QList<api::Group> newGroups;
    qint64 newUnread = 0;
    try {
        newEmployees = co_await employeesCall;
    } catch (...) {
        failure = std::current_exception();
    }
    try {
        newPeers = co_await peersCall;
    } catch (...) {
        if (!failure)
            failure = std::current_exception();
    }
    try {
        newGroups = co_await groupsCall;
    } catch (...) {
        if (!failure)
            failure = std::current_exception();
    }
    try {
        newUnread = co_await unreadCall;
    } catch (...) {
        if (!failure)
            failure = std::current_exception();
    }
    if (!g)
        co_return;

    if (failure) {
        if (!quiet)
            showNotice(QStringLiteral("加载列表失败：") + errorText(failure));
    } else {
        auto intel = loadIntel();
        co_await intel;
        if (!g)
            co_return;
        employees = std::move(newEmployees);
        peers = std::move(newPeers);
        groups = std::move(newGroups);
        m_frame->setUnreadCount(newUnread);
        notify();
    }
    if (!quiet) {
        listsLoading = false;
        notify();
    }
    if (!directoryLoaded)
        loadColleagues();
    auto reconcile = reconcileDeStreaming();
    co_await reconcile;
}

QCoro::Task<> WorkbenchScreenState::loadColleagues() {
    auto g = guard();
    try {
        const QString all;
        auto call = api().directory(all);
        const api::Json list = co_await call;
        if (!g)
            co_return;
        QList<api::Json> entries;
        if (list.is_array()) {
            for (const api::Json& item : list)
                entries.append(item);
        }
        directory = std::move(entries);
        directoryLoaded = true;
        notify();
    } catch (...) {
        // The next list load tries again.
    }
}

QCoro::Task<> WorkbenchScreenState::loadIntel() {
    auto g = guard();
    try {
        auto call = api().intelUnread();
        const api::IntelUnread unread = co_await call;
        if (!g)
            co_return;
        const QString username = user() ? user()->username : QString();
        const std::optional<QString> seen = IntelSeenStore::get(username);
        const QString& latest = unread.latestAt;
        intelLatestAt = latest;
        intelUnseen = !latest.isEmpty() && (!seen || latest > *seen);
        notify();
    } catch (...) {
    }
}

QCoro::Task<> WorkbenchScreenState::loadReception() {
    auto g = guard();
    try {
        auto call = api().receptionQueue();
        const api::ReceptionQueue queue = co_await call;
        if (!g)
            co_return;
        QString latest;
        for (const api::ReceptionSession& s : queue.items) {
            if (s.updatedAt && !s.updatedAt->isEmpty() && *s.updatedAt > latest)
                latest = *s.updatedAt;
        }
        isReceptionist = queue.isReceptionist;
        receptionWaiting = queue.pendingCount();
        receptionLatest = latest;
        notify();
    } catch (...) {
        if (!g)
            co_return;
        isReceptionist = false;
        notify();
    }
}

// While the open conversation sends or streams, a tick does nothing, so the sidebar is not
// redrawn under a streaming reply.
void WorkbenchScreenState::startPoll() {
    if (pollTimer || !m_mounted)
        return;
    pollTimer = new QTimer(this);
    pollTimer->setInterval(timings().poll);
    connect(pollTimer, &QTimer::timeout, this, [this] {
        if (!m_mounted || busy)
            return;
        loadLists(true);
        if (isReceptionist)
            loadReception();
        loadIntel();
    });
    pollTimer->start();
}

// One subscription for the screen's life; it is not reopened when it ends or fails (the poll
// keeps the lists fresh meanwhile).
void WorkbenchScreenState::startEvents() {
    if (eventsSub || !m_mounted)
        return;
    api::SseStream* stream = api().events(this);
    eventsSub = stream;
    connect(stream, &api::SseStream::event, this, [this](const api::SSEEvent& event) {
        if (!m_mounted)
            return;
        const api::Json& data = event.data;
        const QString type = data.is_object() ? textAt(data, "type") : QString();
        if (type == QStringLiteral("device_presence")) {
            loadLists(true);
        } else if (type == QStringLiteral("de_dm")) {
            onDeDmEvent(data);
            loadLists(true);
        } else if (type == QStringLiteral("agent_question")) {
            m_questions->onAgentQuestion(data);
        } else if (type == QStringLiteral("agent_question_resolved")) {
            m_questions->onAgentQuestionResolved(data);
        } else if (type == QStringLiteral("chat_sync")) {
            onChatSync(data);
        } else if (type == QStringLiteral("notification") || type == QStringLiteral("event")) {
            loadLists(true);
        } else if (event.event == QStringLiteral("notification")) {
            loadLists(true);
        }
    });
    stream->start();
}

// A digital employee's message pushed into the open session (a scheduled report, say).
void WorkbenchScreenState::onDeDmEvent(const api::Json& data) {
    if (!data.is_object() || kind != ConvKind::De || !currentDe || !deSessionId)
        return;
    if (textAt(data, "deId") != QString::number(currentDe->id) || textAt(data, "sessionId") != *deSessionId)
        return;
    const QString content = textAt(data, "content");
    if (content.isEmpty())
        return;
    const bool report = textAt(data, "msgType") == QStringLiteral("report");
    entries.append(
        messageEntry(api::Message(std::nullopt, QStringLiteral("assistant"), content, std::nullopt, {},
                                  report ? QStringLiteral("report") : QStringLiteral("assistant"))));
    notify();
    scrollToBottom();
}

// A message of the open conversation written elsewhere. The user's own local echo, or the reply
// placeholder being streamed, takes the server's id instead of a second bubble; a message already
// in the timeline (by id) is not shown again.
void WorkbenchScreenState::onChatSync(const api::Json& data) {
    if (!data.is_object())
        return;
    const qint64 messageId = integerIn(data, "messageId").value_or(0);
    if (messageId == 0 || seenMessageIds.contains(messageId))
        return;
    const QString scope = textAt(data, "scope");
    const bool open = (scope == QStringLiteral("dm") && kind == ConvKind::De && deSessionId &&
                       textAt(data, "sessionId") == *deSessionId) ||
                      (scope == QStringLiteral("group") && kind == ConvKind::Group && currentGroup &&
                       textAt(data, "conversationId") == QString::number(currentGroup->id));
    if (!open)
        return;
    const bool assistant = textAt(data, "senderType") == QStringLiteral("agent");
    const QString role = assistant ? QStringLiteral("assistant") : QStringLiteral("user");
    // The user's side shows without exercise markers, as its echo and its history do.
    const QString content = assistant ? textAt(data, "content") : shownUserText(textAt(data, "content"));
    if (content.isEmpty())
        return;

    auto adopt = [&](qsizetype at, bool keepName) {
        const api::Message& old = *entries.at(at)->message;
        ChatEntryRef copy =
            messageEntry(api::Message(messageId, old.role, content, old.createdAt, old.attachments,
                                      std::nullopt, old.senderId, keepName ? old.senderName : std::nullopt));
        entries[at] = copy;
        seenMessageIds.insert(messageId);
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

    if (assistant && busy && streamingEntry && streamingEntry->message && !streamingEntry->isReport() &&
        streamingEntry->message->role == QStringLiteral("assistant")) {
        const qsizetype at = entries.indexOf(streamingEntry);
        if (at >= 0) {
            // Later tokens go on in the copy.
            streamingEntry = adopt(at, true);
            notify();
            scrollToBottom();
            return;
        }
    }
    // A colleague's words are never the echo of the user's own send, however alike.
    const std::optional<qint64> senderId = integerIn(data, "senderId");
    const bool someoneElse = !assistant && senderId && (!user() || *senderId != user()->id);
    if (const qsizetype at = someoneElse ? -1 : lastUnsent(); at >= 0) {
        adopt(at, false);
        notify();
        scrollToBottom();
        return;
    }

    if (!m_mounted)
        return;
    const QString createdAt = api::read::textOf(api::read::at(data, "createdAt")).value_or(now());
    const std::optional<QString> senderName = api::read::textOf(api::read::at(data, "senderName"));
    entries.append(messageEntry(
        api::Message(messageId, role, content, createdAt, {}, std::nullopt, senderId, senderName)));
    seenMessageIds.insert(messageId);
    notify();
    scrollToBottom();
}

} // namespace vantrel::workbench
