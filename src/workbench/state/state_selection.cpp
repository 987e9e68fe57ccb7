// Selecting a conversation and paging its history.
#include "workbench/state/workbench_screen_state.h"

#include "api/chat_records.h"
#include "api/group_records.h"
#include "api/json_read.h"
#include "api/text_helpers.h"
#include "platform/async.h"

#include <algorithm>

namespace vantrel::workbench {

namespace {

// The newest session of a DE in the session list, if any.
std::optional<qint64> newestSessionOf(const QList<api::Session>& sessions, qint64 deId) {
    std::optional<qint64> newest;
    for (const api::Session& s : sessions) {
        if (s.digitalEmployeeId == deId && (!newest || s.id > *newest))
            newest = s.id;
    }
    return newest;
}

// What the draft of the open conversation is kept under: the DE, the colleague (the
// conversation, while only its id is known) or the group.
QString draftKeyOf(const OpenConversation& open) {
    switch (open.kind()) {
    case ConvKind::De:
        return open.currentDe() ? QStringLiteral("de:") + QString::number(open.currentDe()->id) : QString();
    case ConvKind::Dm:
        if (!open.currentPeer())
            return {};
        return open.currentPeer()->peerId != 0
                   ? QStringLiteral("colleague:") + QString::number(open.currentPeer()->peerId)
                   : QStringLiteral("dm:") + QString::number(open.currentPeer()->conversationId);
    case ConvKind::Group:
        return open.currentGroup() ? QStringLiteral("group:") + QString::number(open.currentGroup()->id)
                                   : QString();
    }
    return {};
}

} // namespace

// Every opening of a conversation, whatever opened it: the composer shows that conversation's
// draft, and the sidebar's cursor stands on its row.
void WorkbenchScreenState::conversationOpened() {
    m_composer->closeMention();
    m_composer->showDraftOf(draftKeyOf(*m_conversation));
    m_lists->putCursorOnOpenConversation();
}

QCoro::Task<> WorkbenchScreenState::selectDE(api::DigitalEmployee employee) {
    cancelStream(true);
    const int g = m_conversation->openDe(employee);
    conversationOpened();
    notify();

    auto load = loadDeConversation(employee.id, g);
    if (!co_await load)
        co_return;
    auto questions = m_questions->loadPendingQuestions();
    co_await questions;
}

QCoro::Task<bool> WorkbenchScreenState::loadDeConversation(qint64 deId, int g) {
    armLoadingWatchdog(g);
    QCoro::Task<Outcome<QList<api::Session>>> call = settle(this, api().with(this).sessions());
    const Outcome<QList<api::Session>> sessions = co_await call;
    if (!isCurrent(g))
        co_return false;
    if (sessions) {
        if (const std::optional<qint64> newest = newestSessionOf(sessions.value(), deId))
            m_conversation->adoptSession(*newest);
        else
            m_conversation->failHistory(std::nullopt); // no conversation yet: nothing to load
        auto load = loadFirstPage(g);
        co_await load;
        if (!isCurrent(g))
            co_return false;
    } else {
        // Without its session the conversation's history cannot be had: that is its failure.
        m_conversation->failHistory(sessions.error());
        showNotice(QStringLiteral("加载会话失败：") + sessions.error());
    }
    m_conversation->setHistoryLoading(false);
    notify();

    bool numeric = false;
    const std::optional<QString>& session = m_conversation->deSessionId();
    const qint64 sessionId = session ? session->toLongLong(&numeric) : 0;
    if (numeric && sessionId > 0) {
        auto resume = tryResumeDe(deId, sessionId, g);
        co_await resume;
    }
    co_return m_mounted;
}

QCoro::Task<> WorkbenchScreenState::selectPeer(api::Peer peer) {
    cancelStream(true);
    const int g = m_conversation->openPeer(std::move(peer));
    conversationOpened();
    notify();

    if (m_conversation->convId()) {
        auto load = loadHistory(g);
        co_await load;
        if (!m_mounted)
            co_return;
    }
    if (isCurrent(g) && m_conversation->historyLoading()) {
        m_conversation->setHistoryLoading(false);
        notify();
    }
    auto questions = m_questions->loadPendingQuestions();
    co_await questions;
}

QCoro::Task<> WorkbenchScreenState::selectGroup(api::Group group) {
    cancelStream(true);
    const int g = m_conversation->openGroup(std::move(group));
    conversationOpened();
    notify();

    auto load = loadHistory(g);
    co_await load;
    if (!m_mounted)
        co_return;
    if (isCurrent(g) && m_conversation->historyLoading()) {
        m_conversation->setHistoryLoading(false);
        notify();
    }
    auto questions = m_questions->loadPendingQuestions();
    co_await questions;
}

QCoro::Task<> WorkbenchScreenState::selectMember(api::Json entry) {
    const qint64 id = api::read::intOf(api::read::at(entry, "id")).value_or(0);
    if (id == 0 || (user() && user()->id == id))
        co_return;
    const QString name = api::read::textOf(api::read::firstOf(entry, {"display_name", "username"}))
                             .value_or(QStringLiteral("同事"));

    const QList<api::Peer>& peers = m_lists->peers();
    const auto known =
        std::find_if(peers.cbegin(), peers.cend(), [id](const api::Peer& p) { return p.peerId == id; });
    if (known != peers.cend()) {
        const api::Peer peer = *known;
        auto open = selectPeer(peer);
        co_await open;
        if (!m_mounted)
            co_return;
        m_lists->showPane(PaneMode::Main);
        co_return;
    }

    // A colleague without a conversation yet: it comes into being with the first message.
    cancelStream(true);
    api::Peer peer;
    peer.conversationId = 0;
    peer.peerId = id;
    peer.name = name;
    peer.department = api::read::textOf(api::read::at(entry, "department"));
    m_conversation->openPeer(std::move(peer));
    conversationOpened();
    m_lists->showPane(PaneMode::Main);
}

QCoro::Task<> WorkbenchScreenState::openTaskSession(qint64 deId) {
    QCoro::Task<Outcome<QList<api::DigitalEmployee>>> call =
        settle(this, api().with(this).digitalEmployees());
    const Outcome<QList<api::DigitalEmployee>> list = co_await call;
    if (!list) {
        showNotice(QStringLiteral("打开会话失败：") + list.error());
        co_return;
    }
    if (!m_mounted)
        co_return;
    const auto it = std::find_if(list->cbegin(), list->cend(),
                                 [deId](const api::DigitalEmployee& e) { return e.id == deId; });
    if (it == list->cend()) {
        showNotice(QStringLiteral("未找到关联数字员工"), int(timings().shortNotice.count()));
        co_return;
    }
    const api::DigitalEmployee employee = *it;
    m_lists->showPane(PaneMode::Main);
    auto open = selectDE(employee);
    co_await open;
}

QCoro::Task<> WorkbenchScreenState::loadHistory(std::optional<int> gen) {
    const OpenConversation& conversation = *m_conversation;
    if (!conversation.convId())
        co_return;
    // "加载更早的消息" while a page is loading would put the same page in front twice.
    if (!gen && conversation.historyLoading())
        co_return;
    const int g = gen.value_or(conversation.generation());
    m_conversation->failHistory(std::nullopt);
    if (mounted() && !conversation.historyLoading()) {
        m_conversation->setHistoryLoading(true);
        notify();
    }
    armLoadingWatchdog(g);

    const QString callName = callKind(conversation.kind());
    const qint64 id = *conversation.convId();
    const std::optional<qint64> cursor = conversation.beforeId();
    QCoro::Task<Outcome<api::MessagesPage>> call =
        settle(this, api().with(this).messages(callName, id, cursor));
    Outcome<api::MessagesPage> loaded = co_await call;
    if (!isCurrent(g))
        co_return;
    if (!loaded) {
        // What the timeline shows stays; the failure shows where the page would have come.
        m_conversation->setHistoryLoading(false);
        m_conversation->failHistory(loaded.error());
        notify();
        showNotice(QStringLiteral("加载消息失败：") + loaded.error());
        co_return;
    }
    const api::MessagesPage page = std::move(loaded).value();
    // The timeline moved on meanwhile (a reload emptied it, or another page already put this one
    // in front): this page no longer joins its oldest message, so putting it in front would mix
    // up the order or show it twice. The load that moved the timeline clears the indicator.
    if (conversation.beforeId() != cursor)
        co_return;

    // Newest first from the server; the timeline runs oldest first.
    QList<ChatEntryRef> older;
    older.reserve(page.messages.size());
    for (auto it = page.messages.crbegin(); it != page.messages.crend(); ++it)
        older.append(historyEntry(*it));
    const ScrollPort* port = m_conversation->chatScroll();
    const bool positioned = port && port->hasPosition();
    const double offset = positioned ? port->offset() : 0;
    const std::optional<double> extent = positioned ? std::optional<double>(port->maxExtent()) : std::nullopt;
    const bool wasEmpty = conversation.entries().isEmpty();

    const std::optional<qint64> oldest = page.messages.isEmpty() ? std::nullopt : page.messages.last().id;
    m_conversation->putPageInFront(older, page.hasMore, oldest);
    notify();

    if (wasEmpty)
        m_conversation->scrollToBottom();
    else
        m_conversation->restoreAnchor(offset, extent);
}

QCoro::Task<> WorkbenchScreenState::loadFirstPage(int g) {
    if (m_conversation->entries().isEmpty()) {
        auto load = loadHistory(g);
        co_await load;
        co_return;
    }
    // The catch-up merges only while no load runs; this is the load.
    m_conversation->setHistoryLoading(false);
    auto merge = catchUpTimeline(g);
    co_await merge;
}

QCoro::Task<> WorkbenchScreenState::retryHistory() {
    const OpenConversation& conversation = *m_conversation;
    if (!m_mounted || !conversation.historyFailure() || conversation.historyLoading())
        co_return;
    const int g = conversation.generation();
    if (conversation.kind() == ConvKind::De && conversation.currentDe() && !conversation.convId()) {
        const qint64 deId = conversation.currentDe()->id;
        m_conversation->setHistoryLoading(true);
        notify();
        auto load = loadDeConversation(deId, g);
        co_await load;
    } else if (conversation.firstPageFailed()) {
        auto load = loadFirstPage(g);
        co_await load;
    } else {
        auto load = loadHistory();
        co_await load;
    }
}

ChatEntryRef WorkbenchScreenState::historyEntry(api::Message message) {
    message.content = api::stripBase64(message.content);
    if (message.role != QLatin1String("assistant"))
        message.content = shownUserText(message.content);
    return messageEntry(std::move(message));
}

QCoro::Task<> WorkbenchScreenState::reloadConversation(std::optional<int> gen) {
    const int g = gen.value_or(m_conversation->generation());
    if (!isCurrent(g))
        co_return;
    m_conversation->clearEntries();
    notify();
    auto load = loadHistory(g);
    co_await load;
}

void WorkbenchScreenState::armLoadingWatchdog(int g) {
    QTimer::singleShot(timings().loadingWatchdog, this, [this, g] {
        if (!isCurrent(g) || !m_conversation->historyLoading())
            return;
        // A load that takes this long reads as failed, with 重试, not as an empty history; a page
        // that still comes takes its place.
        m_conversation->setHistoryLoading(false);
        m_conversation->failHistory(QStringLiteral("会话加载超时"));
        notify();
        showNotice(QStringLiteral("会话加载超时，请点击左侧列表重试"));
    });
}

} // namespace vantrel::workbench
