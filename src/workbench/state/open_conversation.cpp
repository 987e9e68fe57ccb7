// The open conversation: keeping the timeline's scroll position and the jump-to-end button.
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
    m_autoScrolling = true;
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
    // A token's new sequence starts from where the timeline is now, so that a scroll of the
    // user's before its first tick still stops it.
    const bool hasPosition = m_chatScroll && m_chatScroll->hasPosition();
    m_bottomScroll.jumpedTo = !forced && hasPosition ? m_chatScroll->offset() : -1;
    // After the next frame: the view lays out what has just changed first.
    QTimer::singleShot(0, this, &OpenConversation::scrollTick);
}

void OpenConversation::scrollTick() {
    BottomScroll& seq = m_bottomScroll;
    auto finish = [this, &seq] {
        seq.running = false;
        m_autoScrolling = false;
        onScrollChanged();
    };
    if (!m_state.mounted()) {
        seq.running = false;
        m_autoScrolling = false;
        return;
    }
    m_autoScrolling = true;
    if (m_chatScroll && m_chatScroll->hasPosition()) {
        const double offset = m_chatScroll->offset();
        const double extent = m_chatScroll->maxExtent();
        // The user moved up from where the last tick put the timeline (and not because the
        // content shrank under it): stop fighting them.
        if (seq.jumpedTo >= 0 && offset < seq.jumpedTo - 1 && offset < extent - 1) {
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
    m_autoScrolling = true;
    auto apply = [this, offset, extentBefore] {
        if (!m_state.mounted() || !m_chatScroll || !m_chatScroll->hasPosition())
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
        QTimer::singleShot(again[i], this, [this, apply, last] {
            apply();
            if (last) {
                m_autoScrolling = false;
                onScrollChanged();
            }
        });
    }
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
