// The open conversation: its identity, its timeline and paging, the reply being streamed, and
// keeping the timeline's scroll position and the jump-to-end button.
#include "workbench/state/open_conversation.h"

#include "workbench/state/scroll_port.h"
#include "workbench/state/workbench_screen_state.h"

#include <QTimer>
#include <algorithm>

namespace vantrel::workbench {

namespace {

// Beyond this distance from its end the timeline offers the jump-to-end button.
constexpr double kJumpDistance = 300;
// Within this distance of its end (about two lines) the timeline counts as being at its end.
constexpr double kFollowSlack = 48;

} // namespace

OpenConversation::OpenConversation(WorkbenchScreenState& state) : QObject(&state), m_state(state) {}

int OpenConversation::open(Identity who, bool loading) {
    m_who = std::move(who);
    m_timeline.clear();
    m_beforeId.reset();
    // A new conversation has no older page until its first page says so.
    m_hasMore = false;
    m_historyLoading = loading;
    m_historyFailure.reset();
    // A reading position of the last conversation's timeline means nothing in this one.
    stopAnchor();
    return ++m_generation;
}

int OpenConversation::openDe(api::DigitalEmployee employee) {
    return open(Identity{.kind = ConvKind::De, .de = std::move(employee)}, true);
}

int OpenConversation::openPeer(api::Peer peer) {
    const std::optional<qint64> id =
        peer.conversationId >= 1 ? std::optional<qint64>(peer.conversationId) : std::nullopt;
    return open(Identity{.kind = ConvKind::Dm, .peer = std::move(peer), .convId = id}, id.has_value());
}

int OpenConversation::openGroup(api::Group group) {
    const qint64 id = group.id;
    return open(Identity{.kind = ConvKind::Group, .group = std::move(group), .convId = id}, true);
}

void OpenConversation::adoptSession(qint64 sessionId) {
    m_who.deSessionId = QString::number(sessionId);
    m_who.convId = sessionId;
}

void OpenConversation::learnDeSession(const QString& sessionId) {
    m_who.deSessionId = sessionId;
}

void OpenConversation::adoptPeerConversation(api::Peer peer) {
    m_who.convId = peer.conversationId;
    m_who.peer = std::move(peer);
    m_who.deSessionId.reset();
}

void OpenConversation::putPageInFront(const QList<ChatEntryRef>& older, bool hasMore,
                                      std::optional<qint64> oldestId) {
    m_timeline.putInFront(older);
    takePaging(hasMore, oldestId);
}

void OpenConversation::takePaging(bool hasMore, std::optional<qint64> oldestId) {
    m_hasMore = hasMore;
    if (oldestId)
        m_beforeId = oldestId;
    m_seenMessageIds.clear();
    for (const ChatEntryRef& entry : m_timeline.entries()) {
        if (entry->message && entry->message->id)
            m_seenMessageIds.insert(*entry->message->id);
    }
    m_historyLoading = false;
    m_historyFailure.reset();
}

void OpenConversation::clearEntries() {
    m_timeline.clear();
    m_beforeId.reset();
    m_historyFailure.reset();
    stopAnchor();
}

void OpenConversation::appendEntry(ChatEntryRef entry) {
    m_timeline.append(std::move(entry));
}

void OpenConversation::appendEntries(const QList<ChatEntryRef>& entries) {
    m_timeline.append(entries);
}

void OpenConversation::removeEntry(const ChatEntryRef& entry) {
    m_timeline.remove(entry);
}

bool OpenConversation::mergeSynced(const ServerMessage& message, bool replying, std::optional<qint64> me) {
    const TimelineMerge::Result merged = m_timeline.mergeLive(message, {m_streamingEntry, replying, me});
    takeMerged(merged);
    return merged.changed;
}

TimelineMerge::Result OpenConversation::mergeNewest(const QList<ServerMessage>& newest, bool replying,
                                                    std::optional<qint64> me, bool hasMore,
                                                    std::optional<qint64> oldestId) {
    const bool firstPageMissing = firstPageFailed();
    TimelineMerge::Result merged = m_timeline.mergeNewest(newest, {m_streamingEntry, replying, me, firstPageMissing});
    takeMerged(merged);
    // A first page that failed before is the one read now, though it be empty: the failure goes.
    if (firstPageMissing) {
        merged.newPaging = true;
        merged.changed = true;
    }
    if (merged.replaced) {
        // A reading position in the timeline that was replaced means nothing in this one.
        stopAnchor();
        m_beforeId.reset();
    }
    if (merged.newPaging)
        takePaging(hasMore, oldestId);
    return merged;
}

void OpenConversation::takeMerged(const TimelineMerge::Result& merged) {
    for (const qint64 id : merged.added)
        m_seenMessageIds.insert(id);
    if (merged.streamingCopy)
        m_streamingEntry = merged.streamingCopy;
}

qsizetype OpenConversation::indexOfMessage(qint64 messageId) const {
    return m_timeline.placeOf(messageId);
}

bool OpenConversation::hasUserText(const QString& text) const {
    const QList<ChatEntryRef>& all = entries();
    return std::any_of(all.cbegin(), all.cend(), [&](const ChatEntryRef& e) {
        return e->message && e->message->role == QStringLiteral("user") &&
               WorkbenchScreenState::sameShownText(e->message->content, text);
    });
}

void OpenConversation::startStreamingEntry(ChatEntryRef placeholder) {
    m_streamingEntry = std::move(placeholder);
    m_timeline.append(m_streamingEntry);
}

void OpenConversation::streamInto(ChatEntryRef entry) {
    m_streamingEntry = std::move(entry);
}

void OpenConversation::letGoStreamingEntry() {
    if (m_streamingEntry)
        m_streamingEntry->rawText.clear();
    m_streamingEntry.reset();
}

void OpenConversation::dropStreamingEntry() {
    m_timeline.remove(m_streamingEntry);
    m_streamingEntry.reset();
}

void OpenConversation::endStreamingEntry() {
    const ChatEntryRef& entry = m_streamingEntry;
    if (entry && entry->message && entry->message->content.trimmed().isEmpty() &&
        entry->message->attachments.isEmpty() && entry->message->exercises.isEmpty())
        dropStreamingEntry();
    else
        letGoStreamingEntry();
}

QString OpenConversation::chatTitle() const {
    switch (m_who.kind) {
    case ConvKind::De:
        if (m_who.de)
            return m_who.de->name;
        return m_state.isEduEdition() ? QStringLiteral("老师") : QStringLiteral("数字员工");
    case ConvKind::Group:
        return m_who.group ? m_who.group->name : QStringLiteral("群");
    case ConvKind::Dm:
        break;
    }
    return m_who.peer ? m_who.peer->name : QStringLiteral("同事");
}

QList<OpenConversation::ChatChild> OpenConversation::chatChildren() const {
    QList<ChatChild> out;
    const QList<ChatEntryRef>& all = entries();
    const int n = int(all.size());
    for (int i = 0; i < n;) {
        if (all[i]->isReport()) {
            int j = i + 1;
            while (j < n && all[j]->isReport())
                ++j;
            out.append(ChatChild{i, j - i, true});
            i = j;
        } else {
            out.append(ChatChild{i, 1, false});
            ++i;
        }
    }
    return out;
}

int OpenConversation::chatChildrenCount() const {
    int count = 0;
    const QList<ChatEntryRef>& all = entries();
    const int n = int(all.size());
    for (int i = 0; i < n; ++i) {
        if (!all[i]->isReport() || i == 0 || !all[i - 1]->isReport())
            ++count;
    }
    return count;
}

std::optional<OpenConversation::ChatChild> OpenConversation::chatChildAt(int index) const {
    if (index < 0)
        return std::nullopt;
    const QList<ChatChild> children = chatChildren();
    if (index >= children.size())
        return std::nullopt;
    return children[index];
}

QString OpenConversation::reportRunKey(const ChatChild& child) const {
    qint64 lastId = 0;
    const QList<ChatEntryRef>& all = entries();
    const int last = child.start + child.length - 1;
    if (last >= 0 && last < all.size() && all[last]->message && all[last]->message->id)
        lastId = *all[last]->message->id;
    return QStringLiteral("report-%1-%2-%3").arg(child.start).arg(child.length).arg(lastId);
}

QString OpenConversation::timelineKey() const {
    QString id;
    if (m_who.convId)
        id = QString::number(*m_who.convId);
    else if (m_who.deSessionId)
        id = *m_who.deSessionId;
    return kindText(m_who.kind) + QLatin1Char(':') + id;
}

QString OpenConversation::chatPlaceholder() const {
    if (m_who.kind == ConvKind::De && m_who.de)
        return QStringLiteral("和「") + m_who.de->name + QStringLiteral("」开始对话吧 👋");
    if (m_who.kind == ConvKind::Dm && !m_who.convId)
        return QStringLiteral("输入消息开始与 ") + (m_who.peer ? m_who.peer->name : QStringLiteral("同事")) +
               QStringLiteral(" 的对话");
    return QStringLiteral("请选择左侧会话，或发条消息开始 👋");
}

bool OpenConversation::atEnd() const {
    if (!m_chatScroll || !m_chatScroll->hasPosition())
        return true;
    return m_chatScroll->maxExtent() - m_chatScroll->offset() <= kFollowSlack;
}

void OpenConversation::releaseChatScroll(ScrollPort* port) {
    if (m_chatScroll == port)
        m_chatScroll = nullptr;
}

// One sequence keeps the timeline at its end: every call restarts its counters, so it ends three
// ticks after the content stopped growing, or the time limit after the latest call. A streamed
// reply calls this per token; a sequence per call would pile up dozens of timers.
void OpenConversation::scrollToBottom() {
    keepAtEnd(true);
}

void OpenConversation::keepAtEnd(bool forced) {
    // The end wins over a reading position still being restored: its next reapply would pull the
    // timeline back up, and the sequence would take that for the user's move and stop.
    stopAnchor();
    m_autoScrolling = true;
    m_followEnd = true;
    m_bottomScroll.lastExtent = -1;
    m_bottomScroll.stable = 0;
    m_bottomScroll.elapsed = 0;
    // A streamed token keeps where the running sequence last put the timeline: coming right
    // after the user scrolled up, it must not hide that move from the next tick. A token that
    // comes before the first tick of a forced sequence starts from where the timeline is now, as
    // a token's own sequence does, so that a scroll of the user's after it still stops it.
    const bool hasPosition = m_chatScroll && m_chatScroll->hasPosition();
    const double here = hasPosition ? m_chatScroll->offset() : -1;
    if (forced) {
        m_bottomScroll.jumpedTo = -1;
        m_bottomScroll.userMoved = false;
    } else if (m_bottomScroll.jumpedTo < 0)
        m_bottomScroll.jumpedTo = here;
    if (m_bottomScroll.running)
        return;
    m_bottomScroll.running = true;
    m_bottomScroll.userMoved = false;
    m_bottomScroll.jumpedTo = forced ? -1 : here;
    // After the next frame: the view lays out what has just changed first.
    QTimer::singleShot(0, this, &OpenConversation::scrollTick);
}

void OpenConversation::scrollTick() {
    BottomScroll& seq = m_bottomScroll;
    auto finish = [this, &seq] {
        seq.running = false;
        updateAutoScrolling();
        onScrollChanged();
    };
    if (!m_state.mounted()) {
        seq.running = false;
        updateAutoScrolling();
        return;
    }
    m_autoScrolling = true;
    if (m_chatScroll && m_chatScroll->hasPosition()) {
        const double offset = m_chatScroll->offset();
        const double extent = m_chatScroll->maxExtent();
        // The user moved up from where the last tick put the timeline (and not because the
        // content shrank under it), or moved it by hand away from its end since (the view may
        // have kept its end by itself in between, so where the tick put it says too little):
        // stop fighting them.
        const bool movedUp = seq.jumpedTo >= 0 && offset < seq.jumpedTo - 1 && offset < extent - 1;
        if (movedUp || (seq.userMoved && extent - offset > kFollowSlack)) {
            m_followEnd = false;
            finish();
            return;
        }
        m_chatScroll->jumpTo(extent);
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
    seq.elapsed += m_state.timings().scrollTick.count();
    if (seq.stable > 2 || seq.elapsed > m_state.timings().scrollTickLimit) {
        finish();
        return;
    }
    QTimer::singleShot(m_state.timings().scrollTick, this, &OpenConversation::scrollTick);
}

void OpenConversation::restoreAnchor(double offset, std::optional<double> extentBefore) {
    const int run = ++m_anchorRun;
    m_anchorRunning = true;
    m_autoScrolling = true;
    auto apply = [this, offset, extentBefore, run] {
        if (run != m_anchorRun || !m_state.mounted() || !m_chatScroll || !m_chatScroll->hasPosition())
            return;
        double to = offset;
        if (extentBefore)
            to += std::max(0.0, m_chatScroll->maxExtent() - *extentBefore);
        m_chatScroll->jumpTo(std::clamp(to, 0.0, std::max(0.0, m_chatScroll->maxExtent())));
    };
    QTimer::singleShot(0, this, apply);
    const auto& again = m_state.timings().anchorReapply;
    for (std::size_t i = 0; i < again.size(); ++i) {
        const bool last = i + 1 == again.size();
        QTimer::singleShot(again[i], this, [this, apply, last, run] {
            apply();
            if (last && run == m_anchorRun) {
                m_anchorRunning = false;
                updateAutoScrolling();
                onScrollChanged();
            }
        });
    }
}

void OpenConversation::stopAnchor() {
    ++m_anchorRun;
    m_anchorRunning = false;
    updateAutoScrolling();
}

void OpenConversation::updateAutoScrolling() {
    m_autoScrolling = m_anchorRunning || m_bottomScroll.running;
}

void OpenConversation::userScrolled() {
    if (m_bottomScroll.running)
        m_bottomScroll.userMoved = true;
    if (!m_anchorRunning)
        return;
    stopAnchor();
    onScrollChanged();
}

void OpenConversation::onScrollChanged() {
    if (!m_chatScroll || !m_chatScroll->hasPosition())
        return;
    const double fromEnd = m_chatScroll->maxExtent() - m_chatScroll->offset();
    const bool far = fromEnd > kJumpDistance;
    // While the screen scrolls by itself the button never comes (no flicker while content
    // grows), but it goes once the end is in view: a sequence that tokens keep restarting may
    // not end before the reply does.
    if (m_autoScrolling) {
        if (m_state.mounted() && m_showJump && !far) {
            m_showJump = false;
            m_state.notify();
        }
        return;
    }
    // Where the user leaves the timeline decides whether a streaming reply pulls it along.
    m_followEnd = fromEnd <= kFollowSlack;
    if (m_state.mounted() && far != m_showJump) {
        m_showJump = far;
        m_state.notify();
    }
}

void OpenConversation::followStreamToEnd() {
    if (m_followEnd)
        keepAtEnd(false);
}

} // namespace vantrel::workbench
