#pragma once

// The open conversation of the main screen: the timeline's scroll position as its view reports
// it, the jump-to-end button, and keeping the timeline at its end while a reply grows. Changes of
// the conversation are announced by conversationChanged(), one entry changed in place by
// entryChanged() (its row alone is laid out again).

#include "workbench/state/workbench_records.h"

#include <QObject>
#include <optional>

namespace vantrel::workbench {

class ScrollPort;
class WorkbenchScreenState;

class OpenConversation : public QObject {
    Q_OBJECT
public:
    explicit OpenConversation(WorkbenchScreenState& state);

    // ---- scrolling ---------------------------------------------------------------------------
    // The timeline's scroll position, none while no view shows it.
    ScrollPort* chatScroll() const { return m_chatScroll; }
    // The view that shows the timeline hands in its scroll position, and takes it back when it
    // goes (a port that another view has taken meanwhile stays).
    void setChatScroll(ScrollPort* port) { m_chatScroll = port; }
    void releaseChatScroll(ScrollPort* port);
    // The jump-to-end button shows.
    bool showJump() const { return m_showJump; }
    // The timeline is being moved by the screen itself, not by the user.
    bool autoScrolling() const { return m_autoScrolling; }

    // Keeps the timeline at its end while its content grows; ends early when the user scrolls
    // away from the end meanwhile.
    void scrollToBottom();
    // Re-applies a noted offset. With the extent noted along with it, the offset moves by as much
    // as the extent has grown since, so content put in front keeps the reading position.
    void restoreAnchor(double offset, std::optional<double> extentBefore = std::nullopt);
    void onScrollChanged();
    // A streamed token: keeps the timeline at its end unless the user has scrolled away from it
    // during the reply (following resumes once they are back at the end).
    void followStreamToEnd();

signals:
    // The open conversation changed: its entries, paging, scrolling marks or the composer.
    void conversationChanged();
    // One entry of the open conversation changed in place and nothing else did.
    void entryChanged(const vantrel::workbench::ChatEntryRef& entry);

private:
    // Starts or prolongs the keep-at-the-end sequence; `forced`: also over a scroll of the user's
    // that the sequence has not seen yet.
    void keepAtEnd(bool forced);
    void scrollTick();

    WorkbenchScreenState& m_state;
    ScrollPort* m_chatScroll = nullptr;
    bool m_showJump = false;
    bool m_autoScrolling = false;
    // The timeline follows a streaming reply; false once the user scrolled up from the end.
    bool m_followEnd = true;
    // The one running keep-at-the-end sequence (every scrollToBottom restarts its counters).
    struct BottomScroll {
        bool running = false;
        double lastExtent = -1;
        double jumpedTo = -1;
        int stable = 0;
        qint64 elapsed = 0;
    } m_bottomScroll;
};

} // namespace vantrel::workbench
