/*
 * Draws plain text clamped to a number of lines. layOut wraps the text at a given width, keeps the
 * wrapped lines before the last allowed one, and folds everything after them into that last line
 * with an ellipsis. It then lays each kept line out again on its own, so each line's height comes
 * from the fonts that line uses. The result is cached by width in mutable members, so
 * heightForWidth and paintEvent share one layout. forget drops the caches whenever the text or the
 * font changes.
 */
#include "education/clamped_label.h"

#include <QEvent>
#include <QPainter>
#include <QTextLayout>
#include <QtMath>

namespace vantrel::education {

ClampedLabel::ClampedLabel(const QString& text, int maxLines, QWidget* parent)
    : QWidget(parent), m_text(text), m_maxLines(qMax(1, maxLines)) {
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // With height-for-width, layouts ask heightForWidth, which lays the text out at that width.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

ClampedLabel::~ClampedLabel() = default;

void ClampedLabel::setText(const QString& text) {
    m_text = text;
    forget();
    updateGeometry();
    update();
}

void ClampedLabel::forget() {
    m_laidOutWidth = -1;
    m_lines.clear();
    m_oneLine = -1;
}

void ClampedLabel::layOut(int width) const {
    // Widths of 0 or less become 1, so a collapsed widget still gets a layout and never matches
    // the -1 that forget leaves.
    width = qMax(1, width);
    if (width == m_laidOutWidth)
        return;
    m_laidOutWidth = width;
    m_lines.clear();
    // Wrap the whole text; the last line allowed holds the rest, cut to the width.
    QStringList shown;
    QTextLayout whole(m_text, font());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    whole.setTextOption(option);
    whole.beginLayout();
    for (QTextLine line = whole.createLine(); line.isValid(); line = whole.createLine()) {
        line.setLineWidth(width);
        // With m_maxLines 3, the first two wrapped lines are kept as they are. At the third line,
        // the text from that line's start to the end is flattened and elided to the width, and the
        // wrapping stops there.
        if (shown.size() + 1 == m_maxLines) {
            QString rest = m_text.mid(line.textStart());
            // Line and paragraph breaks become spaces, so elidedText measures the remainder as one
            // line.
            for (QChar& c : rest) {
                if (c == u'\n' || c == u'\r' || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
                    c = u' ';
            }
            shown << fontMetrics().elidedText(rest, Qt::ElideRight, width);
            break;
        }
        shown << m_text.mid(line.textStart(), line.textLength());
    }
    whole.endLayout();
    // Empty text still gives one empty line, so m_lines is never empty after a layout.
    if (shown.isEmpty())
        shown << QString();
    // Each line on its own, as tall as its fonts with their leading.
    qreal y = 0;
    for (const QString& text : shown) {
        auto layout = std::make_unique<QTextLayout>(text, font());
        layout->beginLayout();
        QTextLine line = layout->createLine();
        if (line.isValid()) {
            line.setLeadingIncluded(true);
            line.setLineWidth(width);
            line.setPosition(QPointF(0, y));
            y += line.height();
        }
        layout->endLayout();
        m_lines.push_back(std::move(layout));
    }
    // The height is at least one line spacing of the widget font, even when no line was valid.
    m_height = qMax(fontMetrics().lineSpacing(), qCeil(y));
}

int ClampedLabel::oneLineHeight() const {
    // The value is cached in m_oneLine until forget resets it to -1. It is the first line of the
    // whole text with its leading, and at least one line spacing.
    if (m_oneLine < 0) {
        QTextLayout layout(m_text, font());
        layout.beginLayout();
        QTextLine line = layout.createLine();
        if (line.isValid())
            line.setLeadingIncluded(true);
        layout.endLayout();
        m_oneLine = qMax(fontMetrics().lineSpacing(), line.isValid() ? qCeil(line.height()) : 0);
    }
    return m_oneLine;
}

int ClampedLabel::heightForWidth(int width) const {
    layOut(width);
    return m_height;
}

QSize ClampedLabel::sizeHint() const {
    const int width = fontMetrics().horizontalAdvance(m_text);
    // The preferred width is the text's advance on a single line, capped at 400 pixels; the height
    // is that of one line.
    return {qMin(width, 400), oneLineHeight()};
}

QSize ClampedLabel::minimumSizeHint() const {
    // A minimum width of 0 lets the label shrink freely; it then wraps and elides instead of
    // holding width.
    return {0, oneLineHeight()};
}

void ClampedLabel::changeEvent(QEvent* event) {
    // A font change makes both cached heights and the geometry stale; the base handler still runs
    // afterwards.
    if (event->type() == QEvent::FontChange) {
        forget();
        updateGeometry();
    }
    QWidget::changeEvent(event);
}

void ClampedLabel::paintEvent(QPaintEvent*) {
    // When heightForWidth has already laid out this width, this call only hits the cache.
    layOut(width());
    QPainter p(this);
    p.setPen(palette().color(QPalette::WindowText));
    for (const std::unique_ptr<QTextLayout>& line : m_lines)
        line->draw(&p, QPointF(0, 0));
}

} // namespace vantrel::education
