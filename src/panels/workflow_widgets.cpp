/*
 * Builds the small widgets the workflow dialogs make their cards from. TextBlock works its text
 * out again for each query: lay() splits the text into paragraphs, wraps each one at the given
 * width and cuts the last allowed line with an ellipsis, so heightForWidth(), isElided() and
 * paintEvent() always agree on the same lines. CardFrame paints a rounded box. When the card is
 * tappable, its mouse, key and enter/leave handlers set two flags, hovered and pressed, that
 * paintEvent() reads to shade it. The rest are free helpers: a styled note field, a frameless
 * vertical scroll area, line glyph icons drawn at 1× and 2×, and a kilobyte formatter.
 */
#include "panels/workflow_widgets.h"

#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QScrollArea>
#include <QTextLayout>
#include <cmath>

namespace vantrel::panels {

using namespace ui::theme;

namespace {
// The widest a text block asks to be before it wraps (a hint: layouts give it what they have).
constexpr int kWidestHint = 640;
} // namespace

// ---- TextBlock ----

TextBlock::TextBlock(const QString& text, const Style& style, QWidget* parent)
    : QWidget(parent), m_text(text), m_style(style) {
    // Height-for-width lets layouts ask for the height of the wrapped text at the width they
    // actually give, rather than relying on the one-line sizeHint.
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setAccessibleName(text);
}

// Unchanged text returns early, so no relayout or repaint is queued.
void TextBlock::setText(const QString& text) {
    if (text == m_text)
        return;
    m_text = text;
    setAccessibleName(text);
    // updateGeometry() makes the parent layout ask heightForWidth() again, since the new text may
    // need a different number of lines.
    updateGeometry();
    update();
}

// The widget's font with the style's pixel size and weight. Measuring and painting both use it, so
// the wrapped lines match what is drawn.
QFont TextBlock::textFont() const {
    QFont f = font();
    f.setPixelSize(m_style.pixelSize);
    f.setWeight(m_style.weight);
    return f;
}

// The step is rounded up so lines never overlap. For example, a line spacing of 17.0 with
// lineHeight 1.5 gives 25.5, which becomes 26.
int TextBlock::lineStep() const {
    return int(std::ceil(QFontMetricsF(textFont()).lineSpacing() * m_style.lineHeight));
}

TextBlock::Laid TextBlock::lay(int width) const {
    Laid laid;
    const QFont f = textFont();
    const QFontMetrics fm(f);
    // The width is clamped to at least 1, so the layout always gets a positive line width even
    // before the widget has a real size.
    width = qMax(width, 1);
    // Line breaks of the text are kept; each paragraph wraps on its own.
    const QStringList paragraphs = m_text.split(QLatin1Char('\n'));
    for (qsizetype pi = 0; pi < paragraphs.size(); ++pi) {
        const QString& para = paragraphs[pi];
        QTextLayout layout(para, f);
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        QList<QPair<int, int>> spans;
        // Each line takes as much text as fits the width. Only its start and length are kept; the
        // text itself is cut from para afterwards.
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(width);
            spans.append({line.textStart(), line.textLength()});
        }
        layout.endLayout();
        // An empty paragraph (a blank line, or empty text) gives no lines. One empty span keeps it
        // as a blank line that counts toward the height.
        if (spans.isEmpty())
            spans.append({0, 0});
        for (qsizetype li = 0; li < spans.size(); ++li) {
            // last is true when this line is the final one maxLines allows (a maxLines of 0 never
            // matches). more is true when text follows, in this paragraph or a later one.
            const bool last = m_style.maxLines > 0 && laid.lines.size() == m_style.maxLines - 1;
            const bool more = li + 1 < spans.size() || pi + 1 < paragraphs.size();
            if (last && more) {
                QStringList rest{para.mid(spans[li].first)};
                for (qsizetype pj = pi + 1; pj < paragraphs.size(); ++pj)
                    rest << paragraphs[pj];
                // Ends with the ellipsis also when the rest, joined, would just fit.
                laid.lines << fm.elidedText(rest.join(QLatin1Char(' ')).trimmed() + QStringLiteral("…"),
                                            Qt::ElideRight, width);
                laid.elided = true;
                return laid;
            }
            // trimmed() drops the blank that wrapping leaves at a line's start or end.
            laid.lines << para.mid(spans[li].first, spans[li].second).trimmed();
        }
    }
    return laid;
}

// Lays the text out again at the current width, because lay() keeps no cached result.
bool TextBlock::isElided() const {
    return lay(width()).elided;
}

// With maxLines set, the result never exceeds maxLines times the step.
int TextBlock::heightForWidth(int width) const {
    return int(lay(width).lines.size()) * lineStep();
}

// Asks for the widest paragraph's one-line width plus a pixel, capped at kWidestHint, together
// with the height that width would need.
QSize TextBlock::sizeHint() const {
    const QFontMetrics fm(textFont());
    int widest = 0;
    for (const QString& para : m_text.split(QLatin1Char('\n')))
        widest = qMax(widest, fm.horizontalAdvance(para));
    widest = qMin(widest + 1, kWidestHint);
    return {widest, heightForWidth(widest)};
}

// Room for two ellipsis widths and one line, so the block can shrink a long way but stays visible.
QSize TextBlock::minimumSizeHint() const {
    const QFontMetrics fm(textFont());
    return {fm.horizontalAdvance(QStringLiteral("…")) * 2, lineStep()};
}

void TextBlock::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QFont f = textFont();
    p.setFont(f);
    p.setPen(m_style.color);
    const QFontMetrics fm(f);
    const int step = lineStep();
    // Centres the font's height inside the taller step, splitting the extra space evenly above and
    // below.
    const int lead = (step - fm.height()) / 2;
    int y = 0;
    for (const QString& line : lay(width()).lines) {
        p.drawText(QPoint(0, y + lead + fm.ascent()), line);
        y += step;
    }
}

// ---- CardFrame ----

CardFrame::CardFrame(const Look& look, bool tappable, QWidget* parent)
    : QFrame(parent), m_look(look), m_tappable(tappable) {
    // Only tappable cards get hover repaints, keyboard focus and the hand pointer; other cards
    // behave as plain frames.
    setAttribute(Qt::WA_Hover, tappable);
    if (tappable) {
        setFocusPolicy(Qt::StrongFocus);
        setCursor(Qt::PointingHandCursor);
    }
}

void CardFrame::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The box is inset by half a pixel so the 1-pixel antialiased border lies on whole pixels and
    // is not clipped at the edges.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QColor fill = m_look.background;
    // The brand-coloured border marks keyboard focus, and only on tappable cards.
    p.setPen(QPen(hasFocus() && m_tappable ? color::brandBorder : m_look.border, 1));
    p.setBrush(fill);
    p.drawRoundedRect(box, m_look.radius, m_look.radius);
    if (m_tappable && (m_hovered || m_pressed)) {
        // The tap feedback: a faint shade of the brand colour over the card.
        QColor shade = color::brand;
        // Pressed uses a stronger shade (alpha 28) than hover (alpha 12).
        shade.setAlpha(m_pressed ? 28 : 12);
        p.setPen(Qt::NoPen);
        p.setBrush(shade);
        p.drawRoundedRect(box, m_look.radius, m_look.radius);
    }
}

void CardFrame::mousePressEvent(QMouseEvent* event) {
    // The left press is accepted, so the release comes back to this card. Other buttons, or any
    // press on a non-tappable card, go on to QFrame.
    if (m_tappable && event->button() == Qt::LeftButton) {
        m_pressed = true;
        update();
        event->accept();
        return;
    }
    QFrame::mousePressEvent(event);
}

void CardFrame::mouseReleaseEvent(QMouseEvent* event) {
    if (m_tappable && event->button() == Qt::LeftButton && m_pressed) {
        m_pressed = false;
        update();
        // A release outside the card emits nothing, so dragging away before letting go cancels the
        // tap.
        if (rect().contains(event->position().toPoint()))
            emit clicked();
        event->accept();
        return;
    }
    QFrame::mouseReleaseEvent(event);
}

void CardFrame::keyPressEvent(QKeyEvent* event) {
    // These keys act at once, with no pressed state to show. Any other key goes on to QFrame.
    if (m_tappable &&
        (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space)) {
        emit clicked();
        return;
    }
    QFrame::keyPressEvent(event);
}

void CardFrame::enterEvent(QEnterEvent* event) {
    m_hovered = true;
    update();
    QFrame::enterEvent(event);
}

void CardFrame::leaveEvent(QEvent* event) {
    m_hovered = false;
    // Leaving clears both flags. The shade disappears, and a later release finds no press to turn
    // into a click.
    m_pressed = false;
    update();
    QFrame::leaveEvent(event);
}

// ---- GrowingTextEdit ----

GrowingTextEdit::GrowingTextEdit(const QString& hint, int minLines, int maxLines, QWidget* parent)
    : ui::GrowingTextEdit(minLines, maxLines, parent) {
    setPlaceholderText(hint);
    // The style sheet paints the muted rounded background itself, so the frame is dropped. The
    // document margin supplies the inner padding.
    setFrameShape(QFrame::NoFrame);
    document()->setDocumentMargin(space::m);
    setStyleSheet(
        QStringLiteral("QPlainTextEdit { background: %1; color: %2; border: none; border-radius: %3;"
                       " font-size: %4; }")
            .arg(css(color::surfaceMuted), css(color::textTitle), px(radius::pill), px(font::body)));
}

// ---- Buttons, labels, glyphs ----

QScrollArea* verticalScroll(QWidget* content, QWidget* parent) {
    auto* scroll = new QScrollArea(parent);
    scroll->setFrameShape(QFrame::NoFrame);
    // A resizable widget takes the viewport's width, so height-for-width children such as
    // TextBlock wrap to it. With the horizontal bar off, the content never scrolls sideways.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A slim handle without arrows, over whatever lies beneath.
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }") + slimScrollBarSheet());
    scroll->setWidget(content);
    // setWidget() fills the content with the window colour; the dialogs' lists stand on white.
    scroll->viewport()->setAutoFillBackground(false);
    content->setAutoFillBackground(false);
    return scroll;
}

QIcon glyphIcon(Glyph glyph, const QColor& c, int size) {
    QIcon result;
    // Each glyph is drawn at 1× and at 2× device pixel ratio, so the icon stays sharp on
    // high-density screens.
    for (const qreal scale : {1.0, 2.0}) {
        QPixmap pm(QSize(size, size) * scale);
        pm.fill(Qt::transparent);
        pm.setDevicePixelRatio(scale);
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        // Drawn on a 24 × 24 grid.
        p.scale(size / 24.0, size / 24.0);
        QPen pen(c, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        switch (glyph) {
        case Glyph::Search:
            p.drawEllipse(QPointF(10.5, 10.5), 6.5, 6.5);
            p.drawLine(QPointF(15.5, 15.5), QPointF(20.5, 20.5));
            break;
        case Glyph::Download:
            p.drawLine(QPointF(12, 4), QPointF(12, 15));
            p.drawPolyline(QPolygonF({QPointF(7.5, 10.5), QPointF(12, 15), QPointF(16.5, 10.5)}));
            p.drawPolyline(QPolygonF({QPointF(5, 16), QPointF(5, 20), QPointF(19, 20), QPointF(19, 16)}));
            break;
        case Glyph::Chevron:
            p.drawPolyline(QPolygonF({QPointF(9.5, 6), QPointF(15.5, 12), QPointF(9.5, 18)}));
            break;
        case Glyph::OpenInNew:
            p.drawPolyline(
                QPolygonF({QPointF(11, 5), QPointF(5, 5), QPointF(5, 19), QPointF(19, 19), QPointF(19, 13)}));
            p.drawLine(QPointF(12, 12), QPointF(19.5, 4.5));
            p.drawPolyline(QPolygonF({QPointF(14.5, 4.5), QPointF(19.5, 4.5), QPointF(19.5, 9.5)}));
            break;
        }
        // The painter is ended before the pixmap is handed to the icon.
        p.end();
        result.addPixmap(pm);
    }
    return result;
}

QString kilobytes(qint64 bytes) {
    // For example, 1536 bytes gives "1.5 KB" and 0 gives "0.0 KB".
    return QString::number(double(bytes) / 1024.0, 'f', 1) + QStringLiteral(" KB");
}

} // namespace vantrel::panels
