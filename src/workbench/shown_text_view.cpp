/*
 * Shows a text with its hidden characters marked, in a box of fixed width that grows with its
 * display lines up to a maximum height and then scrolls one line per step. fit() breaks the text
 * with ShownLines and sets the height. paintEvent draws each visible line from layoutOf's cached
 * QTextLayout pieces, with the selection, and puts an arrow in the right gutter after each broken
 * line. The selection is a pair of offsets into the prefix and shown text together, set by the
 * mouse through offsetAt. endReached fires when the last line first comes into view.
 */
#include "workbench/shown_text_view.h"

#include "platform/hidden_characters.h"
#include "ui/theme.h"

#include <QClipboard>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTextLayout>
#include <algorithm>
#include <cmath>

namespace vantrel::workbench {

using namespace ui::theme;

namespace {
// Drawn in the gutter after a line the layout broke.
const QString kContinued = QStringLiteral("↩");
} // namespace

// Computes the shown text itself and shows no prefix.
ShownTextView::ShownTextView(const QString& text, const QFont& font, int width, int maxHeight, QWidget* parent)
    : ShownTextView(workbench::shownText(text), QString(), font, width, maxHeight, parent) {}

// The tab distance comes from the same estimate ShownLines uses, so drawn tab stops match the
// stops it broke lines by.
ShownTextView::ShownTextView(ShownText shown, const QString& prefix, const QFont& font, int width, int maxHeight,
                             QWidget* parent)
    : QAbstractScrollArea(parent), m_shown(std::move(shown)), m_prefix(prefix), m_font(font), m_maxHeight(maxHeight),
      m_tab(ShownLines::Advances(font).tab) {
    setFont(font);
    setFixedWidth(width);
    // Lines are placed from x 0 rightwards whatever the application's direction.
    setLayoutDirection(Qt::LeftToRight);
    setFocusPolicy(Qt::StrongFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The bar stays off until fit() finds the text too long.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setCursor(Qt::IBeamCursor);
    viewport()->setAutoFillBackground(false);
    // One height for every line, with room for lines set in a taller fallback font (Chinese in a
    // Latin font).
    QTextLayout sample(QStringLiteral("Ag中文"), font);
    sample.beginLayout();
    const QTextLine line = sample.createLine();
    sample.endLayout();
    const QFontMetricsF metrics(font);
    // The larger of the font metrics and a real laid-out line, rounded up, gives one whole-pixel
    // height and baseline for every line: line n is drawn at n times the height.
    m_lineHeight = int(std::ceil(std::max(metrics.lineSpacing(), line.height())));
    m_ascent = int(std::ceil(std::max(metrics.ascent(), line.ascent())));
    // Room for the arrow plus 2 pixels, kept outside the text width at the right of every line.
    m_gutter = std::ceil(metrics.horizontalAdvance(kContinued)) + 2;
    // Scrolling can bring the last line into view.
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { checkEnd(); });
}

ShownTextView::~ShownTextView() = default;

qreal ShownTextView::textWidth(bool withScrollBar) const {
    const int bar = withScrollBar ? verticalScrollBar()->sizeHint().width() : 0;
    // Example: contents 300 wide, bar 12, gutter 14: lines break at 274. The value is at least 1,
    // so even a tiny box lays out.
    return std::max<qreal>(1, contentsRect().width() - bar - m_gutter);
}

void ShownTextView::layOut(bool withScrollBar, qsizetype stopAfter) {
    m_laidOutWidth = textWidth(withScrollBar);
    m_lines = ShownLines(m_shown, m_font, m_laidOutWidth, stopAfter, m_prefix);
    // Cached line layouts are keyed by line number and would not match the new lines.
    m_layouts.clear();
}

void ShownTextView::fit() {
    ensurePolished();
    // Frame and margins: the part of the height that is not lines.
    const int chrome = height() - contentsRect().height();
    const qsizetype most = std::max<qsizetype>(1, (m_maxHeight - chrome) / m_lineHeight);
    // Laid out again only when the room changed. Without the scroll bar first, and only as far
    // as the box goes: a text that fits needs no more, and one that does not is laid out again
    // beside the scroll bar.
    if (m_laidOutWidth < 0 || chrome != m_chrome || textWidth(!m_fits) != m_laidOutWidth) {
        m_chrome = chrome;
        layOut(false, most);
        // With stopAfter, ShownLines stops once it has more than `most` lines, so an incomplete
        // layout means the text is longer than the box.
        m_fits = m_lines.complete() && m_lines.count() <= most;
        if (!m_fits)
            layOut(true, 0);
    }
    setVerticalScrollBarPolicy(m_fits ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAlwaysOn);
    const qsizetype shown = m_fits ? m_lines.count() : most;
    const int wanted = chrome + int(shown) * m_lineHeight;
    if (wanted != height())
        setFixedHeight(wanted);
    updateScrollRange();
    viewport()->update();
    // A text that fits shows its end at once.
    checkEnd();
}

qsizetype ShownTextView::firstLineInView() const {
    // The bar counts lines, not pixels: its value is the index of the top line.
    return verticalScrollBar()->value();
}

qsizetype ShownTextView::linesInView() const {
    // A viewport shorter than a line still counts one.
    return std::max(1, viewport()->height() / m_lineHeight);
}

bool ShownTextView::endInView() const {
    // Example: 30 lines with 10 in view: true once the top line is 20 or more.
    return firstLineInView() + linesInView() >= m_lines.count();
}

void ShownTextView::updateScrollRange() {
    const qsizetype inView = linesInView();
    QScrollBar* bar = verticalScrollBar();
    // The range stops where the last line sits at the bottom, and is 0 when all the lines fit. A
    // page is one screen and a step is one line.
    bar->setRange(0, int(std::max<qsizetype>(0, m_lines.count() - inView)));
    bar->setPageStep(int(inView));
    bar->setSingleStep(1);
}

void ShownTextView::checkEnd() {
    // A negative laid-out width means fit() has not run yet. A hidden view never reports, and
    // m_endSeen lets the signal fire only once.
    if (m_endSeen || m_laidOutWidth < 0 || !isVisible() || !endInView())
        return;
    m_endSeen = true;
    emit endReached();
}

QString ShownTextView::selectedText() const {
    // A negative anchor means nothing has been pressed yet; equal offsets select nothing.
    if (m_anchor < 0 || m_anchor == m_cursor)
        return {};
    const qsizetype from = std::min(m_anchor, m_cursor);
    // The copy is the text as shown, with marks in place of the hidden characters and the prefix
    // included when selected.
    return m_lines.slice(from, std::max(m_anchor, m_cursor) - from);
}

void ShownTextView::selectAll() {
    m_anchor = 0;
    // The offsets run over the prefix and the whole shown text.
    m_cursor = m_lines.size();
    viewport()->update();
}

namespace {

// A character that the bidirectional algorithm moves: a right-to-left letter or an Arabic digit.
bool reorders(char32_t c) {
    // Code points below U+0590 count as not reordering without a direction lookup.
    if (c < 0x0590)
        return false;
    const QChar::Direction d = QChar::direction(c);
    return d == QChar::DirR || d == QChar::DirAL || d == QChar::DirAN;
}

// Where the pieces of a line start: a line without characters that reorder is one piece; in one
// with them, each such character (with the combining marks on it) and each tab is a piece of its
// own, and so is each run of other characters between them.
std::vector<int> pieceStarts(const QString& text) {
    std::vector<int> starts{0};
    const qsizetype size = text.size();
    bool any = false;
    // The code-unit check skips the lookup for most characters. This pass only asks whether any
    // reordering character is present.
    for (qsizetype i = 0; i < size && !any; ++i)
        any = text[i].unicode() >= 0x0590 && reorders(platform::codePointAt(text, i).first);
    // With none, Qt lays the line out in one piece as written.
    if (!any)
        return starts;
    const auto cut = [&](qsizetype at) {
        // Cuts at 0, at the end or at the last cut are dropped, so no piece is empty.
        if (at > starts.back() && at < size)
            starts.push_back(int(at));
    };
    for (qsizetype i = 0; i < size;) {
        const auto [c, n] = platform::codePointAt(text, i);
        // A tab stands alone so its width can be set to reach the line's own next stop, since a
        // separate layout would measure from its own start.
        if (c == U'\t') {
            cut(i);
            cut(i + 1);
            i += 1;
            continue;
        }
        if (!reorders(c)) {
            i += n;
            continue;
        }
        // A reordering character together with the combining marks on it forms one piece, leaving
        // Qt nothing else to move it past.
        cut(i);
        i += n;
        while (i < size) {
            const auto [mark, m] = platform::codePointAt(text, i);
            const QChar::Category category = QChar::category(mark);
            if (category != QChar::Mark_NonSpacing && category != QChar::Mark_Enclosing &&
                category != QChar::Mark_SpacingCombining)
                break;
            i += m;
        }
        cut(i);
    }
    return starts;
}

} // namespace

// Takes the last piece starting at or left of x, or the first piece when x lies left of all. A
// whole piece gives its start or its end by which half x falls in: at 40 with width 10, x 47 lands
// after it. Other pieces ask Qt's line.
int ShownTextView::LaidOutLine::cursorAt(qreal x) const {
    const Piece* at = &pieces.front();
    for (const Piece& piece : pieces) {
        if (piece.x <= x)
            at = &piece;
    }
    if (at->whole)
        return at->from + (x - at->x < at->width / 2 ? 0 : at->length);
    // An empty piece has no line and maps to its start.
    if (at->layout->lineCount() == 0)
        return at->from;
    return at->from + at->layout->lineAt(0).xToCursor(x - at->x);
}

// A line runs left to right in the order of its text, whatever its letters. Qt's layout applies
// the bidirectional algorithm to each paragraph it lays out (a forced left-to-right direction
// only sets the paragraph's base), so a line with right-to-left letters is laid out in pieces of
// their own, placed one after the other: no reordering can move one part of the line past another.
const ShownTextView::LaidOutLine& ShownTextView::layoutOf(qsizetype line) {
    // Reused until layOut() clears the cache or eviction below drops the line.
    if (const auto it = m_layouts.constFind(line); it != m_layouts.constEnd())
        return **it;
    // The layouts of lines far from the view go.
    const qsizetype first = firstLineInView();
    const qsizetype inView = linesInView();
    if (m_layouts.size() > 4 * inView) {
        for (auto it = m_layouts.begin(); it != m_layouts.end();) {
            if (it.key() < first - inView || it.key() > first + 2 * inView)
                it = m_layouts.erase(it);
            else
                ++it;
        }
    }
    const QString text = m_lines.text(line);
    // Marks relative to the line's start, so they index `text` directly.
    const QList<ShownText::Mark> marks = m_lines.marksIn(m_lines.start(line), m_lines.length(line));
    QTextCharFormat markFormat;
    markFormat.setForeground(color::danger);
    markFormat.setBackground(color::dangerBackground);
    auto laidOut = std::make_shared<LaidOutLine>();
    const std::vector<int> starts = pieceStarts(text);
    for (size_t p = 0; p < starts.size(); ++p) {
        const int from = starts[p];
        const int to = p + 1 < starts.size() ? starts[p + 1] : int(text.size());
        const QString piece = text.sliced(from, to - from);
        auto layout = std::make_unique<QTextLayout>(piece, m_font);
        QTextOption option;
        // ShownLines already broke the lines, so each piece is laid out as one line with no
        // wrapping.
        option.setTextDirection(Qt::LeftToRight);
        option.setWrapMode(QTextOption::NoWrap);
        // A tab of its own reaches the next tab stop of the line.
        const qreal tab = piece == QLatin1String("\t") && starts.size() > 1
                              ? m_tab - std::fmod(laidOut->width, m_tab)
                              : m_tab;
        // Example: stops every 32 with 40 pixels laid out so far: the tab spans 24. A span of half
        // a pixel or less becomes a full stop, so the tab keeps a visible width.
        option.setTabStopDistance(tab > 0.5 ? tab : m_tab);
        layout->setTextOption(option);
        QList<QTextLayout::FormatRange> formats;
        // Mark ranges are clipped to this piece and made relative to it for the danger colours.
        for (const ShownText::Mark& m : marks) {
            const int a = std::max(int(m.from), from);
            const int b = std::min(int(m.from + m.length), to);
            if (a < b)
                formats.append({a - from, b - a, markFormat});
        }
        layout->setFormats(formats);
        layout->beginLayout();
        QTextLine row = layout->createLine();
        if (row.isValid()) {
            // A huge width keeps the row from wrapping. The offset puts each piece's baseline on
            // the shared ascent, so pieces set in different fonts line up.
            row.setLineWidth(1e6);
            row.setPosition(QPointF(0, m_ascent - row.ascent()));
        }
        layout->endLayout();
        // Pieces follow one another at their natural widths; the line's width is their sum.
        const qreal x = laidOut->width;
        const qreal width = row.isValid() ? row.naturalTextWidth() : 0;
        laidOut->width += width;
        // Only in a split line, and only for a piece that starts with a reordering character;
        // cursorAt treats it as a unit because its inner order may be reversed.
        const bool whole = starts.size() > 1 && reorders(platform::codePointAt(piece, 0).first);
        laidOut->pieces.push_back({std::move(layout), from, to - from, x, width, whole});
    }
    m_layouts.insert(line, laidOut);
    return *laidOut;
}

qreal ShownTextView::squeezeOf(qsizetype line) {
    const qreal natural = layoutOf(line).width;
    // The real shaping can pass the estimate ShownLines broke by. Example: 300 natural pixels in
    // 270 give 0.9, so the line is drawn narrower instead of being cut.
    return natural > m_laidOutWidth ? m_laidOutWidth / natural : 1;
}

void ShownTextView::paintEvent(QPaintEvent*) {
    if (m_laidOutWidth < 0)
        return;
    QPainter painter(viewport());
    const QColor text = palette().color(QPalette::Text);
    QTextCharFormat selected;
    selected.setBackground(palette().color(QPalette::Highlight));
    selected.setForeground(palette().color(QPalette::HighlightedText));
    // Without an anchor the range is 0 to 0, which selects nothing.
    const qsizetype selFrom = m_anchor < 0 ? 0 : std::min(m_anchor, m_cursor);
    const qsizetype selTo = m_anchor < 0 ? 0 : std::max(m_anchor, m_cursor);
    const qsizetype first = firstLineInView();
    // One line more than fits, so a partly shown last line is painted too.
    const qsizetype end = std::min(m_lines.count(), first + linesInView() + 1);
    for (qsizetype line = first; line < end; ++line) {
        const int y = int(line - first) * m_lineHeight;
        const LaidOutLine& laidOut = layoutOf(line);
        const qsizetype from = m_lines.start(line);
        const qsizetype length = m_lines.length(line);
        // Relative to the line. A selection outside the line gives a at or past b, and no piece
        // then gets a range.
        const qsizetype a = std::max(selFrom, from) - from;
        const qsizetype b = std::min(selTo, from + length) - from;
        painter.save();
        painter.setPen(text);
        painter.translate(0, y);
        // Each line paints within its own height: marks stacked on a letter stay off the others.
        painter.setClipRect(QRect(0, 0, viewport()->width(), m_lineHeight));
        // Scaled inside save/restore, so the gutter arrow below is neither squeezed nor clipped.
        if (const qreal squeeze = squeezeOf(line); squeeze < 1)
            painter.scale(squeeze, 1);
        for (size_t p = 0; p < laidOut.pieces.size(); ++p) {
            const LaidOutLine::Piece& piece = laidOut.pieces[p];
            QList<QTextLayout::FormatRange> selections;
            const int s0 = std::max(int(a), piece.from);
            const int s1 = std::min(int(b), piece.from + piece.length);
            if (s0 < s1)
                selections.append({s0 - piece.from, s1 - s0, selected});
            piece.layout->draw(&painter, QPointF(piece.x, 0), selections);
        }
        painter.restore();
        if (m_lines.continues(line)) {
            painter.setPen(color::textTertiary);
            painter.setFont(m_font);
            // Drawn at the right edge in the gutter, on the line's baseline.
            painter.drawText(QPointF(viewport()->width() - m_gutter + 2, y + m_ascent), kContinued);
        }
    }
}

qsizetype ShownTextView::offsetAt(const QPoint& point) {
    if (m_lines.count() == 0)
        return 0;
    const qsizetype line = firstLineInView() + std::max(0, point.y()) / m_lineHeight;
    if (line >= m_lines.count())
        return m_lines.size();
    // Dividing by the squeeze undoes the horizontal scale of a narrowed line.
    const int at = layoutOf(line).cursorAt(std::max(0, point.x()) / squeezeOf(line));
    // Capped at the line's length, so a click past the end lands before the line break.
    return m_lines.start(line) + std::min<qsizetype>(at, m_lines.length(line));
}

void ShownTextView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return QAbstractScrollArea::mousePressEvent(event);
    // Focus lets Copy and Select All reach the view. Anchor and cursor start equal, an empty
    // selection.
    setFocus(Qt::MouseFocusReason);
    m_anchor = m_cursor = offsetAt(event->position().toPoint());
    viewport()->update();
}

void ShownTextView::mouseMoveEvent(QMouseEvent* event) {
    if (!(event->buttons() & Qt::LeftButton) || m_anchor < 0)
        return QAbstractScrollArea::mouseMoveEvent(event);
    // Dragging past the top or the bottom scrolls on.
    const QPoint at = event->position().toPoint();
    // Each move past an edge scrolls one line, and y is clamped so the offset comes from the first
    // or last visible row.
    if (at.y() < 0)
        verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepSub);
    else if (at.y() >= viewport()->height())
        verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    m_cursor = offsetAt(QPoint(at.x(), std::clamp(at.y(), 0, viewport()->height() - 1)));
    viewport()->update();
}

void ShownTextView::keyPressEvent(QKeyEvent* event) {
    QScrollBar* bar = verticalScrollBar();
    if (event->matches(QKeySequence::Copy)) {
        // Copying nothing leaves the clipboard as it was.
        if (const QString text = selectedText(); !text.isEmpty())
            QGuiApplication::clipboard()->setText(text);
    } else if (event->matches(QKeySequence::SelectAll)) {
        selectAll();
    } else if (event->key() == Qt::Key_Home || event->matches(QKeySequence::MoveToStartOfDocument)) {
        // Home and End only scroll; the selection stays.
        bar->setValue(bar->minimum());
    } else if (event->key() == Qt::Key_End || event->matches(QKeySequence::MoveToEndOfDocument)) {
        bar->setValue(bar->maximum());
    } else {
        // Other keys, such as arrows and page keys, go to the base class, which scrolls the bar.
        QAbstractScrollArea::keyPressEvent(event);
        return;
    }
    event->accept();
}

void ShownTextView::scrollContentsBy(int, int) {
    // Scrolling changes which line paintEvent starts from, so a repaint is all it takes.
    viewport()->update();
}

void ShownTextView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    if (m_laidOutWidth < 0)
        return;
    // Only a change in text width needs new lines; otherwise the visible line count may have
    // changed.
    if (textWidth(!m_fits) != m_laidOutWidth) {
        fit();
        return;
    }
    updateScrollRange();
    checkEnd();
}

void ShownTextView::showEvent(QShowEvent* event) {
    QAbstractScrollArea::showEvent(event);
    // The first show lays the text out, once the widget's width is set.
    if (m_laidOutWidth < 0)
        fit();
    checkEnd();
}

void ShownTextView::changeEvent(QEvent* event) {
    QAbstractScrollArea::changeEvent(event);
    // A style change can alter the frame, and with it the chrome, so the box is fitted again.
    if (event->type() == QEvent::StyleChange && m_laidOutWidth >= 0)
        fit();
}

} // namespace vantrel::workbench
