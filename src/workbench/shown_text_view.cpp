#include "workbench/shown_text_view.h"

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
const QString kContinued = QStringLiteral("↩");
} // namespace

ShownTextView::ShownTextView(const QString& text, const QFont& font, int width, int maxHeight, QWidget* parent)
    : ShownTextView(workbench::shownText(text), QString(), font, width, maxHeight, parent) {}

ShownTextView::ShownTextView(ShownText shown, const QString& prefix, const QFont& font, int width, int maxHeight,
                             QWidget* parent)
    : QAbstractScrollArea(parent), m_shown(std::move(shown)), m_prefix(prefix), m_font(font), m_maxHeight(maxHeight),
      m_tab(ShownLines::Advances(font).tab) {
    setFont(font);
    setFixedWidth(width);
    setLayoutDirection(Qt::LeftToRight);
    setFocusPolicy(Qt::StrongFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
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
    m_lineHeight = int(std::ceil(std::max(metrics.lineSpacing(), line.height())));
    m_ascent = int(std::ceil(std::max(metrics.ascent(), line.ascent())));
    m_gutter = std::ceil(metrics.horizontalAdvance(kContinued)) + 2;
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { checkEnd(); });
}

ShownTextView::~ShownTextView() = default;

qreal ShownTextView::textWidth(bool withScrollBar) const {
    const int bar = withScrollBar ? verticalScrollBar()->sizeHint().width() : 0;
    return std::max<qreal>(1, contentsRect().width() - bar - m_gutter);
}

void ShownTextView::layOut(bool withScrollBar, qsizetype stopAfter) {
    m_laidOutWidth = textWidth(withScrollBar);
    m_lines = ShownLines(m_shown, m_font, m_laidOutWidth, stopAfter, m_prefix);
    m_layouts.clear();
}

void ShownTextView::fit() {
    ensurePolished();
    const int chrome = height() - contentsRect().height();
    const qsizetype most = std::max<qsizetype>(1, (m_maxHeight - chrome) / m_lineHeight);
    // Laid out again only when the room changed. Without the scroll bar first, and only as far
    // as the box goes: a text that fits needs no more, and one that does not is laid out again
    // beside the scroll bar.
    if (m_laidOutWidth < 0 || chrome != m_chrome || textWidth(!m_fits) != m_laidOutWidth) {
        m_chrome = chrome;
        layOut(false, most);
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
    checkEnd();
}

qsizetype ShownTextView::firstLineInView() const {
    return verticalScrollBar()->value();
}

qsizetype ShownTextView::linesInView() const {
    return std::max(1, viewport()->height() / m_lineHeight);
}

bool ShownTextView::endInView() const {
    return firstLineInView() + linesInView() >= m_lines.count();
}

void ShownTextView::updateScrollRange() {
    const qsizetype inView = linesInView();
    QScrollBar* bar = verticalScrollBar();
    bar->setRange(0, int(std::max<qsizetype>(0, m_lines.count() - inView)));
    bar->setPageStep(int(inView));
    bar->setSingleStep(1);
}

void ShownTextView::checkEnd() {
    if (m_endSeen || m_laidOutWidth < 0 || !isVisible() || !endInView())
        return;
    m_endSeen = true;
    emit endReached();
}

QString ShownTextView::selectedText() const {
    if (m_anchor < 0 || m_anchor == m_cursor)
        return {};
    const qsizetype from = std::min(m_anchor, m_cursor);
    return m_lines.slice(from, std::max(m_anchor, m_cursor) - from);
}

void ShownTextView::selectAll() {
    m_anchor = 0;
    m_cursor = m_lines.size();
    viewport()->update();
}

QTextLayout* ShownTextView::layoutOf(qsizetype line) {
    if (const auto it = m_layouts.constFind(line); it != m_layouts.constEnd())
        return it->get();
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
    auto layout = std::make_shared<QTextLayout>(m_lines.text(line), m_font);
    QTextOption option;
    option.setTextDirection(Qt::LeftToRight);
    option.setWrapMode(QTextOption::NoWrap);
    option.setTabStopDistance(m_tab);
    layout->setTextOption(option);
    QTextCharFormat mark;
    mark.setForeground(color::danger);
    mark.setBackground(color::dangerBackground);
    QList<QTextLayout::FormatRange> formats;
    for (const ShownText::Mark& m : m_lines.marksIn(m_lines.start(line), m_lines.length(line)))
        formats.append({int(m.from), int(m.length), mark});
    layout->setFormats(formats);
    layout->beginLayout();
    QTextLine text = layout->createLine();
    if (text.isValid()) {
        text.setLineWidth(1e6);
        text.setPosition(QPointF(0, m_ascent - text.ascent()));
    }
    layout->endLayout();
    m_layouts.insert(line, layout);
    return layout.get();
}

qreal ShownTextView::squeezeOf(qsizetype line) {
    QTextLayout* layout = layoutOf(line);
    const qreal natural = layout->lineCount() > 0 ? layout->lineAt(0).naturalTextWidth() : 0;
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
    const qsizetype selFrom = m_anchor < 0 ? 0 : std::min(m_anchor, m_cursor);
    const qsizetype selTo = m_anchor < 0 ? 0 : std::max(m_anchor, m_cursor);
    const qsizetype first = firstLineInView();
    const qsizetype end = std::min(m_lines.count(), first + linesInView() + 1);
    for (qsizetype line = first; line < end; ++line) {
        const int y = int(line - first) * m_lineHeight;
        QTextLayout* layout = layoutOf(line);
        const qsizetype from = m_lines.start(line);
        const qsizetype length = m_lines.length(line);
        QList<QTextLayout::FormatRange> selections;
        const qsizetype a = std::max(selFrom, from);
        const qsizetype b = std::min(selTo, from + length);
        if (a < b)
            selections.append({int(a - from), int(b - a), selected});
        painter.save();
        painter.setPen(text);
        painter.translate(0, y);
        if (const qreal squeeze = squeezeOf(line); squeeze < 1)
            painter.scale(squeeze, 1);
        layout->draw(&painter, QPointF(0, 0), selections);
        painter.restore();
        if (m_lines.continues(line)) {
            painter.setPen(color::textTertiary);
            painter.setFont(m_font);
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
    QTextLayout* layout = layoutOf(line);
    if (layout->lineCount() == 0)
        return m_lines.start(line);
    const int at = layout->lineAt(0).xToCursor(std::max(0, point.x()) / squeezeOf(line));
    return m_lines.start(line) + std::min<qsizetype>(at, m_lines.length(line));
}

void ShownTextView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return QAbstractScrollArea::mousePressEvent(event);
    setFocus(Qt::MouseFocusReason);
    m_anchor = m_cursor = offsetAt(event->position().toPoint());
    viewport()->update();
}

void ShownTextView::mouseMoveEvent(QMouseEvent* event) {
    if (!(event->buttons() & Qt::LeftButton) || m_anchor < 0)
        return QAbstractScrollArea::mouseMoveEvent(event);
    // Dragging past the top or the bottom scrolls on.
    const QPoint at = event->position().toPoint();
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
        if (const QString text = selectedText(); !text.isEmpty())
            QGuiApplication::clipboard()->setText(text);
    } else if (event->matches(QKeySequence::SelectAll)) {
        selectAll();
    } else if (event->key() == Qt::Key_Home || event->matches(QKeySequence::MoveToStartOfDocument)) {
        bar->setValue(bar->minimum());
    } else if (event->key() == Qt::Key_End || event->matches(QKeySequence::MoveToEndOfDocument)) {
        bar->setValue(bar->maximum());
    } else {
        QAbstractScrollArea::keyPressEvent(event);
        return;
    }
    event->accept();
}

void ShownTextView::scrollContentsBy(int, int) {
    viewport()->update();
}

void ShownTextView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    if (m_laidOutWidth < 0)
        return;
    if (textWidth(!m_fits) != m_laidOutWidth) {
        fit();
        return;
    }
    updateScrollRange();
    checkEnd();
}

void ShownTextView::showEvent(QShowEvent* event) {
    QAbstractScrollArea::showEvent(event);
    if (m_laidOutWidth < 0)
        fit();
    checkEnd();
}

void ShownTextView::changeEvent(QEvent* event) {
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::StyleChange && m_laidOutWidth >= 0)
        fit();
}

} // namespace vantrel::workbench
