#pragma once

// The chat timeline: the open conversation's children (report runs, approval cards, message
// bubbles) in a scrolling list that builds and lays out only the rows on screen. Rows are keyed by
// their entry's identity and re-measured only when the entry's revision (or what the row shows of
// it) changes; rows never shown count with a cheap estimate. The rendered texts are cached per
// entry and revision. It is the state's ScrollPort, and it keeps the end in view when it was there
// before the content grew, so a streamed token shows at once.

#include "workbench/rendered_body.h"
#include "workbench/state/scroll_port.h"
#include "workbench/state/workbench_screen_state.h"
#include "workbench/timeline_rows.h"
#include "workbench/workbench_panels.h"

#include <QAbstractScrollArea>
#include <QHash>
#include <QPointer>
#include <functional>
#include <memory>

class QVariantAnimation;

namespace vantrel::ui {
class FrameCoalescer;
}

namespace vantrel::workbench {

class WorkbenchScreenState;

// The open conversation's timeline. What it shows comes from `conversation`; the sides and labels
// of messages, paging, approval decisions and the exercise strips are the operations of `state`,
// which owns the conversation.
class TimelineView : public QAbstractScrollArea, public ScrollPort {
    Q_OBJECT
public:
    using MenuBuilder =
        std::function<void(const api::Message& message, QWidget* anchor, const QPoint& globalPos)>;

    TimelineView(OpenConversation& conversation, WorkbenchScreenState& state, WorkbenchPanels panels,
                 MenuBuilder menu, QWidget* parent = nullptr);
    ~TimelineView() override;

    // Takes the state's timeline again (coalesced: at most one re-lay per frame).
    void scheduleSync();
    // Takes it now.
    void sync();
    // One entry changed in place (a streamed token): its row alone is shown again and re-laid,
    // with the next frame.
    void entryChanged(const ChatEntryRef& entry);

    // ScrollPort.
    bool hasPosition() const override;
    double offset() const override;
    double maxExtent() const override;
    void jumpTo(double offset) override;
    void animateTo(double offset, int durationMs) override;
    // The same with an easing curve (QEasingCurve::Type).
    void animateTo(double offset, int durationMs, int easing);
    // Scrolls to the end, following the end while rows coming into view change its place.
    void animateToEnd(int durationMs, int easing);

    // The rows of the list now: children plus "加载更早的消息" while older messages exist, or the
    // failure of the page that would come there, with "重试".
    int rowCount() const { return int(m_rows.size()); }
    // The row's widget while it is built (rows near the view), else null.
    QWidget* rowWidget(int row) const;
    // The row's top and height in the content.
    int rowTop(int row) const;
    int rowHeight(int row) const;
    // Rows whose widgets exist now (for tests and benchmarks).
    int builtRows() const;
    RenderedBodyCache& bodies() { return m_bodies; }
    // A streamed reply's text in parts: every paragraph that a blank line outside a code block
    // has ended, then the one still growing. Only the last part changes with a token.
    static QStringList streamingParts(const QString& text);

    // Arrow Down/Up: 90 px on, clamped, animated; true when the key was used.
    bool onDetailKey(QKeyEvent* event);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // LoadFailed: an older page (or the first, under what the user wrote since) failed to load.
    enum class RowType { LoadMore, LoadFailed, Reports, Entry };
    struct Row {
        RowType type = RowType::Entry;
        QString key;
        OpenConversation::ChatChild child;
        ChatEntryRef entry; // the first entry of the child
        quint64 revision = 0;
        bool streaming = false;
        int height = 0;
        bool measured = false;
        int measuredWidth = -1;
        QPointer<QWidget> widget;
    };
    struct Strip {
        ExerciseStripView view;
        quint64 revision = 0;
    };

    void reset();
    // The coalesced frame: the whole timeline taken again, or only the rows of changed entries.
    void runFrame();
    void relayChangedEntries();
    // Notes the row that keeps its place on screen while rows change.
    void noteAnchor();
    void releaseRow(Row& row);
    void rebuildRows();
    void relayout();
    void updateScrollRange();
    void recomputeTops();
    int contentWidth() const;
    int estimateRow(const Row& row, int width);
    QWidget* buildRow(Row& row);
    void refreshRow(Row& row);
    int measure(Row& row, int width);
    MessageLook lookOf(const ChatEntry& entry, bool streaming) const;
    QList<std::shared_ptr<RenderedBody>> bodyOf(const Row& row, bool mine);
    QWidget* stripFor(const Row& row);
    void imageFinished(const QString& address);
    void markDirty(QWidget* rowWidget);

    OpenConversation& m_conversation;
    WorkbenchScreenState& m_state;
    WorkbenchPanels m_panels;
    MenuBuilder m_menu;
    RenderedBodyCache m_bodies;
    RenderedBodyCache m_parts{600}; // the parts of replies being streamed
    QString m_key;
    QList<Row> m_rows;
    QList<int> m_tops; // content top of each row, plus the total at the end
    QHash<quint64, Strip> m_strips; // by entry serial
    QHash<QString, bool> m_expanded;            // report runs' expanded states
    QHash<quint64, QString> m_reasons; // approval cards' reason texts, by entry serial
    QWidget* m_shelf;                           // keeps strips of rows that are not built
    QVariantAnimation* m_animation;
    ui::FrameCoalescer* m_frame;
    bool m_syncAll = false;               // the next frame takes the whole timeline again
    QList<ChatEntryRef> m_changedEntries; // else these entries' rows
    bool m_inLayout = false;
    bool m_stickToEnd = true;
    bool m_toEnd = false; // the animation runs to the end
    // The row that keeps its place on screen across a change of the rows (an older page put in
    // front), and how far the view's top is from that row's top.
    QString m_anchorKey;
    int m_anchorShift = 0;
};

} // namespace vantrel::workbench
