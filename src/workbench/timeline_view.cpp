/*
 * Shows the open conversation's chat as a scroll area of rows built only near the view. Each row
 * is a record holding its key, its entry or run of reports, its revision and a height that is
 * either estimated or measured; m_tops holds the rows' tops plus one last value for the total
 * height. Changes are gathered and handled once per frame: runFrame either rebuilds the whole row
 * list from the conversation (sync) or refreshes only the entries that changed. Either way
 * relayout then measures what is near the view, keeps the end or an anchor row in place, sets the
 * scroll range and places the widgets. Exercise strips are owned in m_strips and parked on a
 * hidden shelf while their row has no widget.
 */
#include "workbench/timeline_view.h"

#include "api/text_helpers.h"
#include "core/session.h"
#include "ui/frame_coalescer.h"
#include "ui/load_failure.h"
#include "ui/theme.h"
#include "workbench/body_view.h"
#include "workbench/image_cache.h"
#include "workbench/report_fold_group.h"
#include "workbench/timeline_rows.h"

#include <QEasingCurve>
#include <QKeyEvent>
#include <QLineEdit>
#include <QScrollBar>
#include <QTimer>
#include <QVariantAnimation>
#include <algorithm>
#include <chrono>
#include <cmath>

namespace vantrel::workbench {

namespace theme = ui::theme;

namespace {
constexpr int kMarginX = 20;                    // the timeline's side margins
constexpr int kMarginY = 16;                    // above the first and below the last row
constexpr int kRowGap = 12;                     // between rows
constexpr std::chrono::milliseconds kFrame{16}; // at most one re-lay per frame
constexpr int kKeyStep = 90;                    // Arrow Up/Down
constexpr int kKeyMs = 120;
// Pixel heights counted for rows of these kinds until their widget is built and measured.
constexpr int kApprovalGuess = 180;
constexpr int kLoadMoreGuess = 30;
constexpr int kLoadFailedGuess = 130;

// A row key is stable across rebuilds: for example, serial 42 gives "e42". rebuildRows matches old
// and new rows by this key, and the body caches use it too.
QString entryKey(const ChatEntry* entry) {
    return QStringLiteral("e") + QString::number(entry->serial);
}
} // namespace

TimelineView::TimelineView(OpenConversation& conversation, WorkbenchScreenState& state,
                           WorkbenchPanels panels, MenuBuilder menu, QWidget* parent)
    : QAbstractScrollArea(parent), m_conversation(conversation), m_state(state), m_panels(std::move(panels)),
      m_menu(std::move(menu)) {
    // The view reads entries from the conversation and looks from the state, so both must describe
    // the same conversation.
    Q_ASSERT(&state.conversation() == &conversation);
    setObjectName(QStringLiteral("chatTimeline"));
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::ClickFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setObjectName(QStringLiteral("chatTimelineViewport"));
    viewport()->setAutoFillBackground(false);
    setStyleSheet(QStringLiteral("QAbstractScrollArea#chatTimeline { background: transparent; }"
                                 " QWidget#chatTimelineViewport { background: transparent; }"));
    verticalScrollBar()->setSingleStep(40);
    // Strips with no row widget to sit in are parented here, hidden, so they outlive the rows that
    // show them.
    m_shelf = new QWidget(this);
    m_shelf->hide();
    m_animation = new QVariantAnimation(this);
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        verticalScrollBar()->setValue(int(std::lround(v.toDouble())));
        // While animating to the end, the target follows the scroll bar's maximum at each step. A
        // reply that grows during the animation is then still scrolled to its bottom.
        if (m_toEnd && m_animation->endValue().toDouble() != maxExtent())
            m_animation->setEndValue(maxExtent());
    });
    connect(m_animation, &QVariantAnimation::finished, this, [this] {
        // Only an animation to the end pins the value to the maximum when it finishes, in case the
        // range grew after its last step.
        if (!m_toEnd)
            return;
        m_toEnd = false;
        verticalScrollBar()->setValue(verticalScrollBar()->maximum());
    });
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this] {
        // relayout sets the range and value with m_inLayout set and decides the flag itself at its
        // end. Only other moves decide here whether the view follows the end, counting within one
        // pixel of the maximum as the end.
        if (!m_inLayout)
            m_stickToEnd = verticalScrollBar()->value() >= verticalScrollBar()->maximum() - 1;
        m_conversation.onScrollChanged();
    });
    // The scroll bar reports the user's own moves (the wheel, a drag, a click on its track).
    connect(verticalScrollBar(), &QAbstractSlider::actionTriggered, &m_conversation,
            &OpenConversation::userScrolled);
    connect(&ImageCache::instance(), &ImageCache::finished, this, &TimelineView::imageFinished);
    connect(&m_conversation, &OpenConversation::entryChanged, this, &TimelineView::entryChanged);
    // Every request within a frame collapses into one runFrame call.
    m_frame = new ui::FrameCoalescer([this] { runFrame(); }, this, kFrame);
    m_frame->done(); // the first frame counts from now
}

TimelineView::~TimelineView() {
    m_conversation.releaseChatScroll(this);
}

// ---- ScrollPort ------------------------------------------------------------------------------

bool TimelineView::hasPosition() const {
    // A position makes sense only for a shown view with rows and a viewport that has height.
    return isVisible() && !m_rows.isEmpty() && viewport()->height() > 0;
}
double TimelineView::offset() const {
    return verticalScrollBar()->value();
}
double TimelineView::maxExtent() const {
    return verticalScrollBar()->maximum();
}
void TimelineView::jumpTo(double to) {
    // Stopping the animation and clearing m_toEnd keeps a running end animation from pulling the
    // view away from the jump.
    m_animation->stop();
    m_toEnd = false;
    verticalScrollBar()->setValue(int(std::lround(to)));
}
void TimelineView::animateTo(double to, int durationMs) {
    animateTo(to, durationMs, QEasingCurve::InOutQuad);
}
void TimelineView::animateToEnd(int durationMs, int easing) {
    animateTo(maxExtent(), durationMs, easing);
    // Set after the call, because animateTo clears m_toEnd.
    m_toEnd = true;
}

void TimelineView::animateTo(double to, int durationMs, int easing) {
    m_animation->stop();
    m_toEnd = false;
    m_animation->setStartValue(double(verticalScrollBar()->value()));
    m_animation->setEndValue(to);
    // A zero or negative duration becomes 1 ms, so the move still goes through the animation.
    m_animation->setDuration(std::max(1, durationMs));
    m_animation->setEasingCurve(QEasingCurve::Type(easing));
    m_animation->start();
}

bool TimelineView::onDetailKey(QKeyEvent* event) {
    // Returns false for anything it does not handle, so the caller can pass the event on.
    if (event->type() != QEvent::KeyPress || !hasPosition())
        return false;
    if (event->key() != Qt::Key_Down && event->key() != Qt::Key_Up)
        return false;
    m_conversation.userScrolled();
    const double step = event->key() == Qt::Key_Down ? kKeyStep : -kKeyStep;
    // Repeated presses add up from where the running animation is heading: at offset 300 while
    // heading to 390, a second Down aims at 480, not 390.
    const double from =
        m_animation->state() == QAbstractAnimation::Running ? m_animation->endValue().toDouble() : offset();
    // The target is clamped to the scroll range, so presses at either end do nothing beyond it.
    animateTo(std::clamp(from + step, 0.0, maxExtent()), kKeyMs, QEasingCurve::InOutQuad);
    return true;
}

void TimelineView::keyPressEvent(QKeyEvent* event) {
    if (onDetailKey(event)) {
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

bool TimelineView::viewportEvent(QEvent* event) {
    // The view only takes focus on click, and the presses land on the viewport. Focus is taken
    // here so that arrow keys then reach keyPressEvent.
    if (event->type() == QEvent::MouseButtonPress)
        setFocus(Qt::MouseFocusReason);
    return QAbstractScrollArea::viewportEvent(event);
}

// ---- rows -----------------------------------------------------------------------------------

QWidget* TimelineView::rowWidget(int row) const {
    return row >= 0 && row < m_rows.size() ? m_rows[row].widget.data() : nullptr;
}
int TimelineView::rowTop(int row) const {
    // m_tops has one more value than there are rows, so rowTop(rowCount) gives the content's total
    // height. Indexes past that give 0.
    return row >= 0 && row < m_tops.size() ? m_tops[row] : 0;
}
int TimelineView::rowHeight(int row) const {
    return row >= 0 && row < m_rows.size() ? m_rows[row].height : 0;
}
int TimelineView::builtRows() const {
    return int(std::count_if(m_rows.cbegin(), m_rows.cend(), [](const Row& r) { return bool(r.widget); }));
}

int TimelineView::contentWidth() const {
    // Never narrower than 120 px: a 100 px viewport still lays rows out at 120.
    return std::max(120, viewport()->width() - 2 * kMarginX);
}

void TimelineView::scheduleSync() {
    // A full sync supersedes any per-entry changes queued for the same frame.
    m_syncAll = true;
    m_frame->request();
}

void TimelineView::entryChanged(const ChatEntryRef& entry) {
    // Null entries are ignored, and an entry already queued is queued once, however often it
    // changes within a frame.
    if (!entry || m_changedEntries.contains(entry))
        return;
    m_changedEntries.append(entry);
    m_frame->request();
}

void TimelineView::runFrame() {
    if (m_syncAll)
        sync();
    else
        relayChangedEntries();
}

// Each changed entry's row takes its entry's revision and shows it; the rows are laid out again
// with the view's end or its reading position kept. An entry without a row of its own (one of a
// run of reports, or one the timeline does not show yet) takes the whole timeline again.
void TimelineView::relayChangedEntries() {
    // The queue is emptied first, so entries that change while rows are refreshed are queued for
    // the next frame.
    const QList<ChatEntryRef> changed = std::exchange(m_changedEntries, {});
    for (const ChatEntryRef& entry : changed) {
        const auto it = std::find_if(m_rows.begin(), m_rows.end(), [&](const Row& r) {
            return r.type == RowType::Entry && r.entry == entry;
        });
        if (it == m_rows.end()) {
            // sync rebuilds every row from the state and clears the queue, so the remaining
            // entries need no handling here.
            sync();
            return;
        }
        if (it->revision != entry->revision) {
            it->revision = entry->revision;
            // A new revision makes the row measure again at the next relayout.
            it->measured = false;
        }
        // A row without a widget is only marked: its widget shows the current entry when it is
        // built.
        if (it->widget)
            refreshRow(*it);
    }
    noteAnchor();
    relayout();
    // The anchor serves this relayout only. Later scroll-driven relayouts anchor on the row at the
    // scroll position.
    m_anchorKey.clear();
}

void TimelineView::noteAnchor() {
    m_anchorKey.clear();
    // Only when not following the end, and only when m_tops matches the current rows (one value
    // per row plus the end).
    if (!m_stickToEnd && !m_rows.isEmpty() && m_tops.size() == m_rows.size() + 1) {
        const int offset = verticalScrollBar()->value();
        // upper_bound finds the first top past the offset; the row before it contains the offset.
        // With tops {16, 60, 200, end} and offset 100, it lands on 200, so a is 1.
        const auto it = std::upper_bound(m_tops.cbegin(), m_tops.cend() - 1, offset);
        int a = std::max(0, int(it - m_tops.cbegin()) - 1);
        // The first message keeps its place while the row above it comes and goes, except when
        // "加载更早的消息" turns into its page's failure: that stays where the button was, in view.
        const bool failing = m_conversation.historyFailure() && !m_conversation.historyLoading();
        if (((m_rows[a].type == RowType::LoadMore && !failing) || m_rows[a].type == RowType::LoadFailed) &&
            a + 1 < m_rows.size())
            ++a;
        m_anchorKey = m_rows[a].key;
        // The anchor's distance into its row is kept as well, so the same content stays at the top
        // of the view.
        m_anchorShift = offset - m_tops[a];
    }
}

void TimelineView::reset() {
    m_animation->stop();
    for (Row& row : m_rows)
        releaseRow(row);
    m_rows.clear();
    m_tops.clear();
    for (auto it = m_strips.begin(); it != m_strips.end(); ++it)
        delete it->view.widget;
    m_strips.clear();
    m_expanded.clear();
    // Typed approval reasons, report expansion states and cached bodies all belong to the
    // conversation being left.
    m_reasons.clear();
    m_bodies.clear();
    m_parts.clear();
    m_stickToEnd = true;
    // Marks the scroll bar changes below as the view's own, so the valueChanged handler does not
    // recompute m_stickToEnd. A new conversation starts at its end.
    m_inLayout = true;
    verticalScrollBar()->setRange(0, 0);
    verticalScrollBar()->setValue(0);
    m_inLayout = false;
}

// Drops a row's widget. Its exercise strip is a child of the row while shown: it goes back to the
// shelf first, so deleting the row never deletes a strip that m_strips still owns.
void TimelineView::releaseRow(Row& row) {
    if (!row.widget)
        return;
    if (auto* message = qobject_cast<MessageRow*>(row.widget.data()); message && message->strip()) {
        message->strip()->hide();
        message->strip()->setParent(m_shelf);
    }
    delete row.widget.data();
}

void TimelineView::sync() {
    m_frame->done();
    m_syncAll = false;
    m_changedEntries.clear(); // the rows are built from the state as it is now
    // A different conversation, or one with no entries, drops every row. An empty timeline with no
    // rows is not reset again.
    if (m_conversation.timelineKey() != m_key || m_conversation.entries().isEmpty()) {
        if (!m_rows.isEmpty() || m_conversation.timelineKey() != m_key)
            reset();
        m_key = m_conversation.timelineKey();
    }
    // The first message row reaching into the view keeps its place while rows come and go.
    noteAnchor();
    rebuildRows();
    relayout();
    m_anchorKey.clear();
}

void TimelineView::rebuildRows() {
    const bool streamingSet = bool(m_conversation.streamingEntry());
    QHash<QString, int> old;
    old.reserve(m_rows.size());
    for (int i = 0; i < m_rows.size(); ++i)
        old.insert(m_rows[i].key, i);
    QList<Row> rows;
    const QList<OpenConversation::ChatChild> children = m_conversation.chatChildren();
    rows.reserve(children.size() + 1);
    // A failed older page takes precedence over the load button, and shows only once loading has
    // stopped. Neither row appears above an empty timeline.
    if (m_conversation.historyFailure() && !m_conversation.historyLoading() && !children.isEmpty()) {
        Row r;
        r.type = RowType::LoadFailed;
        r.key = QStringLiteral("load-failed");
        rows.append(r);
    } else if (m_conversation.hasMore() && !children.isEmpty()) {
        Row r;
        r.type = RowType::LoadMore;
        r.key = QStringLiteral("load-more");
        rows.append(r);
    }
    for (const OpenConversation::ChatChild& child : children) {
        Row r;
        r.child = child;
        r.entry = m_conversation.entries()[child.start];
        if (child.reports) {
            r.type = RowType::Reports;
            // A run of consecutive reports is one row, keyed by the run, with its first entry as
            // the row's entry.
            r.key = m_conversation.reportRunKey(child);
        } else {
            r.type = RowType::Entry;
            r.key = entryKey(r.entry.get());
            r.revision = r.entry->revision;
            // Only the entry being streamed is marked, so its body is cut into paragraphs in
            // bodyOf.
            r.streaming = streamingSet && r.entry == m_conversation.streamingEntry();
        }
        rows.append(std::move(r));
    }
    // Rows kept from before keep their widget and height unless what they show changed.
    QList<bool> taken(m_rows.size(), false);
    for (Row& r : rows) {
        const auto it = old.constFind(r.key);
        if (it == old.cend())
            continue;
        Row& before = m_rows[*it];
        taken[*it] = true;
        r.widget = before.widget;
        r.height = before.height;
        r.measured = before.measured;
        r.measuredWidth = before.measuredWidth;
        // A widget is kept even when its entry changed; only its height is measured again, since
        // refreshRow below updates what it shows.
        if (r.type == RowType::Entry && (r.revision != before.revision || r.streaming != before.streaming))
            r.measured = false;
    }
    for (int i = 0; i < m_rows.size(); ++i) {
        // Old rows that no longer appear give up their widgets, with any strip going back to the
        // shelf.
        if (!taken[i])
            releaseRow(m_rows[i]);
    }
    m_rows = std::move(rows);
    // Built rows show what the state holds now (a streamed token, a label that changed).
    for (Row& r : m_rows) {
        if (r.widget)
            refreshRow(r);
    }
}

// Builds a row's look from the state. The time line's AI chip appears only in DE conversations, on
// messages that are not the user's.
MessageLook TimelineView::lookOf(const ChatEntry& entry, bool streaming) const {
    const api::Message& message = *entry.message;
    MessageLook look;
    look.mine = m_state.isMine(message);
    look.streaming = streaming;
    look.senderLabel = m_state.groupSenderLabel(message);
    look.senderIsAi = message.role == QLatin1String("assistant");
    look.aiChipInTime = m_conversation.kind() == ConvKind::De && !look.mine;
    look.time = m_state.fmtMsgTime(message.createdAt);
    look.sendFailure = entry.sendFailure;
    return look;
}

namespace {
// Whether a file block is still open after `line`, given whether one was open before it: its
// openings ("<file" then a blank, ">" or the line's end) and closings ("</file>") in order.
bool fileOpenAfter(QStringView line, bool open) {
    const auto opening = QLatin1String("<file");
    const auto closing = QLatin1String("</file>");
    for (qsizetype i = 0; i < line.size(); ++i) {
        if (line.at(i) != QLatin1Char('<'))
            continue;
        if (open && line.mid(i).startsWith(closing, Qt::CaseInsensitive)) {
            open = false;
            i += closing.size() - 1;
        } else if (!open && line.mid(i).startsWith(opening, Qt::CaseInsensitive)) {
            const qsizetype after = i + opening.size();
            if (after == line.size() || line.at(after).isSpace() || line.at(after) == QLatin1Char('>')) {
                open = true;
                i = after - 1;
            }
        }
    }
    return open;
}
} // namespace

// Cuts a streaming reply into paragraphs: a new part starts at the first line of text after a
// blank line, outside code fences and file blocks. For example, "a\n\nb\nc" gives "a" and "b\nc".
// Parts before the last are trimmed; the last keeps its text as is. Empty text gives one empty
// part.
QStringList TimelineView::streamingParts(const QString& text) {
    QStringList parts;
    qsizetype start = 0;
    qsizetype lineStart = 0;
    bool fenced = false;
    bool inFile = false; // a file block is cleaned as a whole: never cut inside one
    bool blankBefore = false;
    const qsizetype n = text.size();
    while (lineStart <= n) {
        qsizetype end = text.indexOf(QLatin1Char('\n'), lineStart);
        if (end < 0)
            end = n;
        const QStringView raw = QStringView(text).mid(lineStart, end - lineStart);
        const QStringView line = raw.trimmed();
        const bool blank = line.isEmpty();
        // A paragraph is finished at the first line of text after a blank line.
        if (!blank && blankBefore && !fenced && !inFile && lineStart > start) {
            parts.append(text.mid(start, lineStart - start).trimmed());
            start = lineStart;
        }
        // Fences are recognised on the trimmed line. Inside a file block they do not toggle, and
        // file tags inside a fence are ignored.
        const bool fence = line.startsWith(QLatin1String("```")) || line.startsWith(QLatin1String("~~~"));
        if (fence && !inFile)
            fenced = !fenced;
        if (!fenced)
            inFile = fileOpenAfter(raw, inFile);
        // Inside a fence or a file block, blank lines leave the flag as it was and a line of text
        // clears it. Outside them, the flag is simply whether this line was blank.
        if ((!fenced && !inFile) || !blank)
            blankBefore = blank && !fenced && !inFile;
        if (end == n)
            break;
        lineStart = end + 1;
    }
    parts.append(text.mid(start));
    return parts;
}

// The user's own messages are plain text in brand colours; others are rendered as messages. Both
// are cached by row key and revision.
QList<std::shared_ptr<RenderedBody>> TimelineView::bodyOf(const Row& row, bool mine) {
    const api::Message& m = *row.entry->message;
    if (mine) {
        RenderedBody::Colors colors{theme::color::textOnBrand, theme::color::selectionOnBrand, {}};
        return {m_bodies.body(row.key, row.revision, RenderedBody::Kind::Plain, m.content, colors)};
    }
    if (!row.streaming)
        return {m_bodies.body(row.key, row.revision, RenderedBody::Kind::Message, m.content)};
    // A reply being streamed: its finished paragraphs are kept, only the last one is built again.
    QList<std::shared_ptr<RenderedBody>> out;
    const QStringList parts = streamingParts(m.content);
    for (int i = 0; i < parts.size(); ++i) {
        const QString key = row.key + QLatin1Char('#') + QString::number(i);
        // Each paragraph is cached as, for example, "e42#0", "e42#1", versioned by a hash of its
        // text. Finished paragraphs keep hitting the cache while only the growing last one is
        // built again.
        out.append(m_parts.body(key, qHash(parts[i]), RenderedBody::Kind::Message, parts[i]));
    }
    return out;
}

QWidget* TimelineView::stripFor(const Row& row) {
    // None without the exercise panel, or for an entry without a message.
    if (!m_panels.exerciseStrip || !row.entry->message)
        return nullptr;
    auto it = m_strips.find(row.entry->serial);
    if (it == m_strips.end()) {
        WorkbenchScreenState* state = &m_state;
        // The strip's actions put the text in the composer and send it, the second one with the
        // paper's id.
        auto onAsk = [state](QString text) {
            state->composer().setText(text);
            state->send();
        };
        auto onContinue = [state](QString text, qint64 paperId) {
            state->composer().setText(text);
            state->send(paperId);
        };
        Strip strip;
        strip.view =
            m_panels.exerciseStrip(*row.entry->message, m_state.session(), onAsk, onContinue, m_shelf);
        strip.revision = row.entry->revision;
        // A strip with no widget is not stored, so a later call for this entry tries to build it
        // again.
        if (!strip.view.widget)
            return nullptr;
        strip.view.widget->setObjectName(QStringLiteral("exerciseStrip"));
        // Lets the strip's layout requests and its showing or hiding reach eventFilter, which
        // measures its row again.
        strip.view.widget->installEventFilter(this);
        it = m_strips.insert(row.entry->serial, strip);
    } else if (it->revision != row.entry->revision) {
        // An existing strip follows its entry's revision, handed the new message if it accepts
        // one.
        it->revision = row.entry->revision;
        if (it->view.setMessage)
            it->view.setMessage(*row.entry->message);
    }
    return it->view.widget;
}

QWidget* TimelineView::buildRow(Row& row) {
    QWidget* w = nullptr;
    switch (row.type) {
    case RowType::LoadMore: {
        // Every row widget is a child of the viewport, placed by relayout.
        auto* more = new LoadMoreRow(viewport());
        connect(more, &LoadMoreRow::clicked, this, [this] { m_state.loadHistory(); });
        w = more;
        break;
    }
    case RowType::LoadFailed: {
        auto* failure = new ui::LoadFailure(viewport());
        failure->setObjectName(QStringLiteral("olderPageFailure"));
        connect(failure, &ui::LoadFailure::retryRequested, this, [this] { m_state.retryHistory(); });
        w = failure;
        // Set before refreshRow, because refreshRow finds the widget through the row.
        row.widget = w;
        refreshRow(row);
        break;
    }
    case RowType::Reports: {
        QList<api::Message> reports;
        for (int i = row.child.start; i < row.child.start + row.child.length; ++i)
            reports.append(*m_conversation.entries()[i]->message);
        auto menu = m_menu;
        auto* group = new ReportFoldGroup(
            reports, m_conversation.chatTitle(),
            [menu](const api::Message& m, QWidget* card, const QPoint& at) {
                if (menu)
                    menu(m, card, at);
            },
            viewport());
        // The expansion state is kept by run key, so a group rebuilt after its widget was released
        // opens as it was left.
        group->setExpanded(m_expanded.value(row.key, false));
        const QString key = row.key;
        connect(group, &ReportFoldGroup::expandedChanged, this, [this, key, group](bool expanded) {
            m_expanded.insert(key, expanded);
            markDirty(group);
        });
        w = group;
        break;
    }
    case RowType::Entry:
        if (row.entry->approval) {
            auto* card = new ApprovalCard(*row.entry->approval, m_state.session()->decisions(), viewport());
            const quint64 entry = row.entry->serial;
            // Typed reasons are kept per entry serial, so a card rebuilt after scrolling away
            // keeps what was typed.
            card->reasonField()->setText(m_reasons.value(entry));
            connect(card->reasonField(), &QLineEdit::textChanged, this,
                    [this, entry](const QString& text) { m_reasons.insert(entry, text); });
            connect(card, &ApprovalCard::decided, this,
                    [this](qint64 id, api::Decision decision, const std::optional<QString>& reason) {
                        m_state.resolveApproval(id, decision, reason);
                    });
            w = card;
        } else {
            auto* message = new MessageRow(m_state.session()->api(), m_menu, m_panels.openPreview, viewport());
            w = message;
            row.widget = w;
            refreshRow(row);
            // The strip is attached after show, so it sits under the message just shown.
            message->setStrip(stripFor(row));
        }
        break;
    }
    row.widget = w;
    w->installEventFilter(this);
    w->show();
    return w;
}

void TimelineView::refreshRow(Row& row) {
    // A failure row is measured again only when its shown text changed.
    if (auto* failure = qobject_cast<ui::LoadFailure*>(row.widget.data())) {
        const QString before = failure->text();
        failure->setError(m_conversation.historyFailure().value_or(QString()));
        if (failure->text() != before)
            row.measured = false;
        return;
    }
    if (auto* card = qobject_cast<ApprovalCard*>(row.widget.data())) {
        if (row.entry->approval && card->showApproval(*row.entry->approval))
            row.measured = false;
        return;
    }
    auto* message = qobject_cast<MessageRow*>(row.widget.data());
    // Report groups, and entries without a message, are not refreshed here.
    if (!message || !row.entry->message)
        return;
    const MessageLook look = lookOf(*row.entry, row.streaming);
    // Nothing is rebuilt while the revision and the look are both unchanged.
    if (message->revision() == row.revision && message->look() == look)
        return;
    message->show(*row.entry->message, row.revision, look, bodyOf(row, look.mine));
    if (message->strip())
        stripFor(row); // hands the strip the new message
    row.measured = false;
}

// Guesses a height without building a widget. For a run of reports, it uses the last report's
// cleaned text at width - 40, plus 60, plus 24 when there are several: 100 px of text in a run of
// 3 gives 184.
int TimelineView::estimateRow(const Row& row, int width) {
    switch (row.type) {
    case RowType::LoadMore:
        return kLoadMoreGuess;
    case RowType::LoadFailed:
        return kLoadFailedGuess;
    case RowType::Reports: {
        const api::Message& last = *m_conversation.entries()[row.child.start + row.child.length - 1]->message;
        const qreal text = RenderedBodyCache::estimateHeight(api::cleanReportText(last.content), width - 40);
        return int(text) + 60 + (row.child.length > 1 ? 24 : 0);
    }
    case RowType::Entry:
        break;
    }
    if (row.entry->approval)
        return kApprovalGuess;
    const api::Message& m = *row.entry->message;
    MessageLook look;
    look.streaming = row.streaming;
    look.senderLabel =
        m_conversation.kind() == ConvKind::Group ? std::optional<QString>(QString()) : std::nullopt;
    look.sendFailure = row.entry->sendFailure;
    const qreal maxText = MessageRow::bodyMaxWidth(width);
    qreal body = 0;
    if (MessageRow::bodyShown(m, row.streaming)) {
        // The body cache's size at this width is used when known, otherwise the text's estimate.
        const std::optional<QSizeF> known = m_bodies.knownSize(row.key, row.revision, maxText);
        body = known ? known->height() : RenderedBodyCache::estimateHeight(m.content, maxText);
    }
    return MessageRow::estimate(m, look, body);
}

int TimelineView::measure(Row& row, int width) {
    QWidget* w = row.widget;
    int h = row.height;
    // The row classes place their children and give their height in one call. Other widgets give
    // heightForWidth or their size hint. With no widget, the height stays as it was but counts as
    // measured.
    if (auto* message = qobject_cast<MessageRow*>(w))
        h = message->layoutFor(width);
    else if (auto* card = qobject_cast<ApprovalCard*>(w))
        h = card->layoutFor(width);
    else if (auto* more = qobject_cast<LoadMoreRow*>(w))
        h = more->layoutFor(width);
    else if (w)
        h = w->hasHeightForWidth() ? w->heightForWidth(width) : w->sizeHint().height();
    row.measured = true;
    row.measuredWidth = width;
    return h;
}

void TimelineView::recomputeTops() {
    m_tops.resize(m_rows.size() + 1);
    int y = kMarginY;
    for (int i = 0; i < m_rows.size(); ++i) {
        m_tops[i] = y;
        y += m_rows[i].height + kRowGap;
    }
    // The last value is the total content height: two rows of 40 and 60 give tops 16 and 68 and an
    // end of 144. With no rows it is 0.
    m_tops[m_rows.size()] = m_rows.isEmpty() ? 0 : y - kRowGap + kMarginY;
}

void TimelineView::relayout() {
    // Guards against re-entry from the scroll bar and from widgets reacting to their own geometry
    // changes.
    if (m_inLayout)
        return;
    m_inLayout = true;
    QScrollBar* bar = verticalScrollBar();
    const int width = contentWidth();
    const int viewH = viewport()->height();
    const bool stick =
        m_stickToEnd && !bar->isSliderDown() && m_animation->state() != QAbstractAnimation::Running;

    // Rows never measured at this width count with their estimate.
    for (Row& r : m_rows) {
        // Only rows without widgets take estimates. A built row keeps its last height until it is
        // measured again below.
        if (!r.widget && (r.measuredWidth != width || !r.measured)) {
            r.height = estimateRow(r, width);
            r.measuredWidth = width;
            r.measured = false;
        }
    }
    recomputeTops();

    // The anchor: the first row reaching into the view keeps its place on screen.
    int offset = bar->value();
    int anchor = -1;
    int anchorShift = 0;
    if (!m_anchorKey.isEmpty()) {
        for (int i = 0; i < m_rows.size(); ++i) {
            if (m_rows[i].key == m_anchorKey) {
                anchor = i;
                anchorShift = m_anchorShift;
                break;
            }
        }
    }
    // Without a noted anchor, the row at the current offset is kept in place.
    if (anchor < 0 && !m_rows.isEmpty()) {
        const auto it = std::upper_bound(m_tops.cbegin(), m_tops.cend() - 1, offset);
        anchor = std::max(0, int(it - m_tops.cbegin()) - 1);
        anchorShift = offset - m_tops[anchor];
    }

    // Rows within overscan of the view are built. With a 600 px view and offset 1000, rows
    // overlapping 700 to 1900 are built.
    const int overscan = std::max(200, viewH / 2);
    // Measured heights move the tops, which can bring other rows into range. Up to four passes
    // repeat until no height changes.
    for (int pass = 0; pass < 4; ++pass) {
        const int total = m_tops.isEmpty() ? 0 : m_tops.last();
        const int maxOffset = std::max(0, total - viewH);
        if (stick)
            offset = maxOffset;
        else if (anchor >= 0)
            offset = std::clamp(m_tops[anchor] + anchorShift, 0, maxOffset);
        offset = std::clamp(offset, 0, maxOffset);
        const int from = offset - overscan;
        const int to = offset + viewH + overscan;
        bool changed = false;
        for (int i = 0; i < m_rows.size(); ++i) {
            const int top = m_tops[i];
            const int bottom = top + m_rows[i].height;
            if (bottom < from || top > to)
                continue;
            Row& r = m_rows[i];
            if (!r.widget)
                buildRow(r);
            if (!r.measured || r.measuredWidth != width) {
                const int h = measure(r, width);
                if (h != r.height) {
                    r.height = h;
                    changed = true;
                }
            }
        }
        recomputeTops();
        if (!changed)
            break;
    }

    const int total = m_tops.isEmpty() ? 0 : m_tops.last();
    const int maxOffset = std::max(0, total - viewH);
    if (stick)
        offset = maxOffset;
    else if (anchor >= 0)
        offset = std::clamp(m_tops[anchor] + anchorShift, 0, maxOffset);
    bar->setPageStep(std::max(1, viewH));
    bar->setRange(0, maxOffset);
    bar->setValue(std::clamp(offset, 0, maxOffset));
    // Read back after setValue, since the scroll bar may clamp what it was given.
    offset = bar->value();

    // Place what is near the view; rows far from it give their widgets back.
    const int keepFrom = offset - 2 * std::max(viewH, 300);
    const int keepTo = offset + 3 * std::max(viewH, 300);
    for (int i = 0; i < m_rows.size(); ++i) {
        Row& r = m_rows[i];
        if (!r.widget)
            continue;
        const int top = m_tops[i];
        const int bottom = top + r.height;
        if (bottom < keepFrom || top > keepTo) {
            releaseRow(r);
            continue;
        }
        r.widget->setGeometry(kMarginX, top - offset, width, r.height);
    }
    m_inLayout = false;
    // Decided here after the layout's own scroll changes, which the valueChanged handler skipped.
    m_stickToEnd = bar->value() >= bar->maximum() - 1;
    m_conversation.onScrollChanged();
}

void TimelineView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    relayout();
}

void TimelineView::scrollContentsBy(int, int) {
    if (m_inLayout)
        return;
    // Runs before the scroll bar's other listeners: whether the end is kept follows this move.
    m_stickToEnd = verticalScrollBar()->value() >= verticalScrollBar()->maximum() - 1;
    // Rows are placed again rather than the viewport's pixels being scrolled.
    relayout();
}

// Widgets that belong to no row are ignored. Otherwise the row measures again in a full sync on
// the next frame.
void TimelineView::markDirty(QWidget* rowWidget) {
    for (Row& r : m_rows) {
        if (r.widget == rowWidget) {
            r.measured = false;
            scheduleSync();
            return;
        }
    }
}

bool TimelineView::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type t = event->type();
    if (t == QEvent::LayoutRequest || t == QEvent::Show || t == QEvent::Hide) {
        auto* w = qobject_cast<QWidget*>(watched);
        // A strip or a report group asks for another height.
        if (w && w->parentWidget() != m_shelf && !m_inLayout) {
            QWidget* rowWidget = w->parentWidget() == viewport() ? w : w->parentWidget();
            // A row widget's own show or hide, such as the one buildRow triggers, does not mark
            // it; its layout requests do. A strip's show or hide does.
            if (t == QEvent::LayoutRequest || w != rowWidget)
                markDirty(rowWidget);
        }
    }
    return QAbstractScrollArea::eventFilter(watched, event);
}

void TimelineView::imageFinished(const QString& address) {
    QStringList keys = m_bodies.imageFinished(address);
    for (const QString& part : m_parts.imageFinished(address))
        keys.append(part.section(QLatin1Char('#'), 0, 0));
    if (keys.isEmpty())
        return;
    for (Row& r : m_rows) {
        if (keys.contains(r.key))
            r.measured = false;
    }
    // Rows whose bodies used the image measure again, since their heights may change.
    scheduleSync();
}

} // namespace vantrel::workbench
