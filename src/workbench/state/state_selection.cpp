// Selecting a conversation, paging its history and keeping the timeline's scroll position.
#include "workbench/state/workbench_screen_state.h"

#include "api/chat_records.h"
#include "api/group_records.h"
#include "api/json_read.h"
#include "api/text_helpers.h"
#include "platform/async.h"

#include <algorithm>

namespace vantrel::workbench {

namespace {

// Beyond this distance from its end the timeline offers the jump-to-end button.
constexpr double kJumpDistance = 300;
// Within this distance of its end (about two lines) the timeline counts as being at its end.
constexpr double kFollowSlack = 48;

// The newest session of a DE in the session list, if any.
std::optional<qint64> newestSessionOf(const QList<api::Session>& sessions, qint64 deId) {
    std::optional<qint64> newest;
    for (const api::Session& s : sessions) {
        if (s.digitalEmployeeId == deId && (!newest || s.id > *newest))
            newest = s.id;
    }
    return newest;
}

} // namespace

QCoro::Task<> WorkbenchScreenState::selectDE(api::DigitalEmployee employee) {
    cancelStream(true);
    const int g = ++generation;
    kind = ConvKind::De;
    currentDe = employee;
    currentPeer.reset();
    currentGroup.reset();
    convId.reset();
    deSessionId.reset();
    entries.clear();
    beforeId.reset();
    historyLoading = true;
    closeMention();
    notify();
    armLoadingWatchdog(g);

    QCoro::Task<Outcome<QList<api::Session>>> call = settle(this, api().with(this).sessions());
    const Outcome<QList<api::Session>> sessions = co_await call;
    if (!isCurrent(g))
        co_return;
    if (sessions) {
        if (const std::optional<qint64> newest = newestSessionOf(sessions.value(), employee.id)) {
            deSessionId = QString::number(*newest);
            convId = *newest;
        }
        auto load = loadHistory(g);
        co_await load;
        if (!isCurrent(g))
            co_return;
    } else {
        showNotice(QStringLiteral("加载会话失败：") + sessions.error());
    }
    historyLoading = false;
    notify();

    bool numeric = false;
    const qint64 sessionId = deSessionId ? deSessionId->toLongLong(&numeric) : 0;
    if (numeric && sessionId > 0) {
        auto resume = tryResumeDe(employee.id, sessionId, g);
        co_await resume;
        if (!m_mounted)
            co_return;
    }
    auto questions = m_questions->loadPendingQuestions();
    co_await questions;
}

QCoro::Task<> WorkbenchScreenState::selectPeer(api::Peer peer) {
    cancelStream(true);
    const int g = ++generation;
    kind = ConvKind::Dm;
    currentDe.reset();
    currentGroup.reset();
    deSessionId.reset();
    if (peer.conversationId >= 1)
        convId = peer.conversationId;
    else
        convId.reset();
    currentPeer = std::move(peer);
    entries.clear();
    beforeId.reset();
    historyLoading = convId.has_value();
    closeMention();
    notify();

    if (convId) {
        auto load = loadHistory(g);
        co_await load;
        if (!m_mounted)
            co_return;
    }
    if (isCurrent(g) && historyLoading) {
        historyLoading = false;
        notify();
    }
    auto questions = m_questions->loadPendingQuestions();
    co_await questions;
}

QCoro::Task<> WorkbenchScreenState::selectGroup(api::Group group) {
    cancelStream(true);
    const int g = ++generation;
    kind = ConvKind::Group;
    currentDe.reset();
    currentPeer.reset();
    deSessionId.reset();
    convId = group.id;
    currentGroup = std::move(group);
    entries.clear();
    beforeId.reset();
    historyLoading = true;
    closeMention();
    notify();

    auto load = loadHistory(g);
    co_await load;
    if (!m_mounted)
        co_return;
    if (isCurrent(g) && historyLoading) {
        historyLoading = false;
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
    ++generation;
    api::Peer peer;
    peer.conversationId = 0;
    peer.peerId = id;
    peer.name = name;
    peer.department = api::read::textOf(api::read::at(entry, "department"));
    kind = ConvKind::Dm;
    currentPeer = std::move(peer);
    currentDe.reset();
    currentGroup.reset();
    convId.reset();
    deSessionId.reset();
    entries.clear();
    beforeId.reset();
    historyLoading = false;
    closeMention();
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
    if (!convId)
        co_return;
    // "加载更早的消息" while a page is loading would put the same page in front twice.
    if (!gen && historyLoading)
        co_return;
    const int g = gen.value_or(generation);
    if (mounted() && !historyLoading) {
        historyLoading = true;
        notify();
    }
    armLoadingWatchdog(g);

    const QString callName = callKind(kind);
    const qint64 id = *convId;
    const std::optional<qint64> cursor = beforeId;
    QCoro::Task<Outcome<api::MessagesPage>> call =
        settle(this, api().with(this).messages(callName, id, cursor));
    Outcome<api::MessagesPage> loaded = co_await call;
    if (!isCurrent(g))
        co_return;
    if (!loaded) {
        historyLoading = false;
        notify();
        showNotice(QStringLiteral("加载消息失败：") + loaded.error());
        co_return;
    }
    const api::MessagesPage page = std::move(loaded).value();
    // The timeline moved on meanwhile (a reload emptied it, or another page already put this one
    // in front): this page no longer joins its oldest message, so putting it in front would mix
    // up the order or show it twice. The load that moved the timeline clears the indicator.
    if (beforeId != cursor)
        co_return;

    // Newest first from the server; the timeline runs oldest first.
    QList<ChatEntryRef> older;
    older.reserve(page.messages.size());
    for (auto it = page.messages.crbegin(); it != page.messages.crend(); ++it) {
        api::Message message = *it;
        message.content = api::stripBase64(message.content);
        if (message.role != QLatin1String("assistant"))
            message.content = shownUserText(message.content);
        older.append(messageEntry(std::move(message)));
    }
    const bool positioned = chatScroll && chatScroll->hasPosition();
    const double offset = positioned ? chatScroll->offset() : 0;
    const std::optional<double> extent =
        positioned ? std::optional<double>(chatScroll->maxExtent()) : std::nullopt;
    const bool wasEmpty = entries.isEmpty();

    entries = older + entries;
    hasMore = page.hasMore;
    if (!page.messages.isEmpty() && page.messages.last().id)
        beforeId = page.messages.last().id;
    seenMessageIds.clear();
    for (const ChatEntryRef& entry : std::as_const(entries)) {
        if (entry->message && entry->message->id)
            seenMessageIds.insert(*entry->message->id);
    }
    historyLoading = false;
    notify();

    if (wasEmpty)
        scrollToBottom();
    else
        restoreAnchor(offset, extent);
}

QCoro::Task<> WorkbenchScreenState::reloadConversation(std::optional<int> gen) {
    const int g = gen.value_or(generation);
    if (!isCurrent(g))
        co_return;
    entries.clear();
    beforeId.reset();
    notify();
    auto load = loadHistory(g);
    co_await load;
}

void WorkbenchScreenState::armLoadingWatchdog(int g) {
    QTimer::singleShot(timings().loadingWatchdog, this, [this, g] {
        if (!isCurrent(g) || !historyLoading)
            return;
        historyLoading = false;
        notify();
        showNotice(QStringLiteral("会话加载超时，请点击左侧列表重试"));
    });
}

// One sequence keeps the timeline at its end: every call restarts its counters, so it ends three
// ticks after the content stopped growing, or the time limit after the latest call. A streamed
// reply calls this per token; a sequence per call would pile up dozens of timers.
void WorkbenchScreenState::scrollToBottom() {
    keepAtEnd(true);
}

void WorkbenchScreenState::keepAtEnd(bool forced) {
    autoScrolling = true;
    m_followEnd = true;
    m_bottomScroll.lastExtent = -1;
    m_bottomScroll.stable = 0;
    m_bottomScroll.elapsed = 0;
    // A streamed token keeps where the running sequence last put the timeline: coming right
    // after the user scrolled up, it must not hide that move from the next tick.
    if (forced)
        m_bottomScroll.jumpedTo = -1;
    if (m_bottomScroll.running)
        return;
    m_bottomScroll.running = true;
    m_bottomScroll.jumpedTo = -1;
    // After the next frame: the view lays out what has just changed first.
    QTimer::singleShot(0, this, &WorkbenchScreenState::scrollTick);
}

void WorkbenchScreenState::scrollTick() {
    BottomScroll& seq = m_bottomScroll;
    auto finish = [this, &seq] {
        seq.running = false;
        autoScrolling = false;
        onScrollChanged();
    };
    if (!mounted()) {
        seq.running = false;
        autoScrolling = false;
        return;
    }
    autoScrolling = true;
    if (chatScroll && chatScroll->hasPosition()) {
        const double offset = chatScroll->offset();
        const double extent = chatScroll->maxExtent();
        // The user moved up from where the last tick put the timeline (and not because the
        // content shrank under it): stop fighting them.
        if (seq.jumpedTo >= 0 && offset < seq.jumpedTo - 1 && offset < extent - 1) {
            m_followEnd = false;
            finish();
            return;
        }
        chatScroll->jumpTo(extent);
        seq.jumpedTo = extent;
        if (extent > seq.lastExtent) {
            seq.stable = 0;
            seq.lastExtent = extent;
        } else {
            ++seq.stable;
        }
    } else {
        seq.stable = 0;
    }
    seq.elapsed += timings().scrollTick.count();
    if (seq.stable > 2 || seq.elapsed > timings().scrollTickLimit) {
        finish();
        return;
    }
    QTimer::singleShot(timings().scrollTick, this, &WorkbenchScreenState::scrollTick);
}

void WorkbenchScreenState::restoreAnchor(double offset, std::optional<double> extentBefore) {
    autoScrolling = true;
    auto apply = [this, offset, extentBefore] {
        if (!mounted() || !chatScroll || !chatScroll->hasPosition())
            return;
        double to = offset;
        if (extentBefore)
            to += std::max(0.0, chatScroll->maxExtent() - *extentBefore);
        chatScroll->jumpTo(std::clamp(to, 0.0, std::max(0.0, chatScroll->maxExtent())));
    };
    QTimer::singleShot(0, this, apply);
    const auto& again = timings().anchorReapply;
    for (std::size_t i = 0; i < again.size(); ++i) {
        const bool last = i + 1 == again.size();
        QTimer::singleShot(again[i], this, [this, apply, last] {
            apply();
            if (last) {
                autoScrolling = false;
                onScrollChanged();
            }
        });
    }
}

void WorkbenchScreenState::onScrollChanged() {
    if (!chatScroll || !chatScroll->hasPosition())
        return;
    const double fromEnd = chatScroll->maxExtent() - chatScroll->offset();
    const bool far = fromEnd > kJumpDistance;
    // While the screen scrolls by itself the button never comes (no flicker while content
    // grows), but it goes once the end is in view: a sequence that tokens keep restarting may
    // not end before the reply does.
    if (autoScrolling) {
        if (mounted() && showJump && !far) {
            showJump = false;
            notify();
        }
        return;
    }
    // Where the user leaves the timeline decides whether a streaming reply pulls it along.
    m_followEnd = fromEnd <= kFollowSlack;
    if (mounted() && far != showJump) {
        showJump = far;
        notify();
    }
}

void WorkbenchScreenState::followStreamToEnd() {
    if (m_followEnd)
        keepAtEnd(false);
}

} // namespace vantrel::workbench
