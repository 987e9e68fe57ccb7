/*
 * Shows the composer's mention candidates as fixed-height rows in a scroll area, paints only the
 * rows in view, and turns a press on a row into the chosen signal. render pulls the items and the
 * highlight from the composer. setItems recomputes the scroll range only when the list itself
 * changed, so moving the highlight keeps the scroll position. paintEvent, rowAt, updateRange and
 * ensureVisible share one geometry: kPad above the first row, then one mentionRowHeight per item,
 * shifted by the scroll bar's value. ensureVisible moves the scroll bar by animating it through
 * m_scroll.
 */
#include "workbench/mention_popup.h"

#include "ui/theme.h"
#include "workbench/state/workbench_composer.h"
#include "workbench/state/workbench_frame.h"

#include <QGraphicsDropShadowEffect>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QVariantAnimation>
#include <cmath>

namespace vantrel::workbench {

namespace theme = ui::theme;

MentionPopup::MentionPopup(const WorkbenchComposer& composer, QWidget* parent)
    : QAbstractScrollArea(parent), m_composer(composer) {
    setObjectName(QStringLiteral("mentionPopup"));
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFocusPolicy(Qt::NoFocus);
    setFrameShape(QFrame::NoFrame);
    // The selector names this widget's object name, so the border and rounded surface stay on the
    // popup and do not cascade into the viewport or scroll bar; the transparent viewport lets that
    // surface show through.
    setStyleSheet(QStringLiteral("QAbstractScrollArea#mentionPopup { background: %1; border: 1px solid %2;"
                                 " border-radius: %3; }")
                      .arg(theme::css(theme::color::surface), theme::css(theme::color::divider),
                           theme::px(theme::radius::card)));
    viewport()->setStyleSheet(QStringLiteral("background: transparent;"));
    viewport()->setCursor(Qt::PointingHandCursor);
    // One scroll step is one row, so arrow scrolling moves row by row.
    verticalScrollBar()->setSingleStep(theme::size::mentionRowHeight);
    auto* shadow = new QGraphicsDropShadowEffect(this);
    shadow->setBlurRadius(16);
    shadow->setOffset(0, 4);
    shadow->setColor(theme::color::shadow);
    setGraphicsEffect(shadow);
    // The animation interpolates doubles; each frame is rounded to the nearest whole pixel before
    // it reaches the scroll bar. ensureVisible sets its start and end values.
    m_scroll = new QVariantAnimation(this);
    m_scroll->setDuration(180);
    m_scroll->setEasingCurve(QEasingCurve::InOutQuad);
    connect(m_scroll, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& v) { verticalScrollBar()->setValue(int(std::lround(v.toDouble()))); });
}

QString MentionPopup::initial(const QString& label) {
    const QString first = WorkbenchFrame::firstGrapheme(label);
    // An empty first grapheme, as from an empty label, shows "?" in the avatar instead of nothing.
    return first.isEmpty() ? QStringLiteral("?") : first;
}

void MentionPopup::render() {
    setItems(m_composer.mentionItems(), m_composer.mentionIndex());
}

void MentionPopup::setItems(const QList<MentionItem>& items, int index) {
    // Compare before overwriting: the scroll range depends only on the item count, so a pure
    // highlight move skips updateRange, but the repaint always happens.
    const bool same = items == m_items;
    m_items = items;
    m_index = index;
    if (!same)
        updateRange();
    viewport()->update();
}

int MentionPopup::preferredHeight() const {
    // With no items there is room for one line of hint text, space::l above and below it, and 2 px
    // for the 1 px border at top and bottom.
    if (m_items.isEmpty())
        return 2 * theme::space::l + fontMetrics().height() + 2;
    // Pads, rows and border, capped at kMaxHeight. With a row height of 42: 3 items give 8 + 126 +
    // 2 = 136; 6 items give 262, which becomes 220, and the rest scrolls.
    return std::min(kMaxHeight, 2 * kPad + theme::size::mentionRowHeight * int(m_items.size()) + 2);
}

void MentionPopup::updateRange() {
    // The content height is preferredHeight without the border; an empty list has none, so the
    // range collapses to 0.
    const int content =
        m_items.isEmpty() ? 0 : 2 * kPad + theme::size::mentionRowHeight * int(m_items.size());
    verticalScrollBar()->setPageStep(viewport()->height());
    // The maximum is floored at 0 so content shorter than the viewport does not scroll.
    verticalScrollBar()->setRange(0, std::max(0, content - viewport()->height()));
}

void MentionPopup::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    // A new viewport height changes both the page step and the scroll maximum.
    updateRange();
}

void MentionPopup::ensureVisible() {
    if (m_items.isEmpty() || m_index < 0 || viewport()->height() <= 0)
        return;
    QScrollBar* bar = verticalScrollBar();
    // While an animation runs, measure from where the scroll is heading rather than where it is
    // now, so quick repeated moves of the highlight build on each other instead of on a
    // half-finished position.
    const double current = m_scroll->state() == QAbstractAnimation::Running ? m_scroll->endValue().toDouble()
                                                                            : double(bar->value());
    const double top = kPad + theme::size::mentionRowHeight * m_index;
    const double bottom = top + theme::size::mentionRowHeight;
    const double visible = viewport()->height();
    double target = current;
    // Scroll only as far as needed: up to put the row's top at the top, or down to put its bottom
    // at the bottom. With row height 42, kPad 4, a 100 px viewport, index 3 and current 0: top
    // 130, bottom 172 > 100, so target 72.
    if (top < current)
        target = top;
    else if (bottom > current + visible)
        target = bottom - visible;
    target = std::clamp(target, 0.0, double(bar->maximum()));
    if (std::abs(target - current) <= 0.5)
        return;
    m_scroll->stop();
    // The animation starts from the bar's actual value, so retargeting mid-animation continues
    // smoothly from the present position.
    m_scroll->setStartValue(double(bar->value()));
    m_scroll->setEndValue(target);
    m_scroll->start();
}

int MentionPopup::rowAt(const QPoint& point) const {
    // Converts viewport y to content y. With scroll 0, y = 50 gives 46 / 42 = row 1. Points in the
    // top pad give -1, and so do points below the last row, whose index reaches m_items.size().
    const int y = point.y() + verticalScrollBar()->value() - kPad;
    if (y < 0)
        return -1;
    const int row = y / theme::size::mentionRowHeight;
    return row < m_items.size() ? row : -1;
}

void MentionPopup::paintEvent(QPaintEvent*) {
    QPainter p(viewport());
    p.setRenderHint(QPainter::Antialiasing);
    if (m_items.isEmpty()) {
        QFont f = font();
        f.setPixelSize(theme::font::body);
        p.setFont(f);
        p.setPen(theme::color::textHint);
        p.drawText(viewport()->rect().adjusted(theme::space::l, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft,
                   QStringLiteral("没有匹配的成员"));
        return;
    }
    const int rowH = theme::size::mentionRowHeight;
    const int scroll = verticalScrollBar()->value();
    // The first row that can reach the viewport; while scroll is below kPad the division gives 0
    // and max keeps it there.
    const int first = std::max(0, (scroll - kPad) / rowH);
    const int r = theme::size::avatarRadius;
    QFont labelFont = font();
    labelFont.setPixelSize(theme::font::body);
    labelFont.setWeight(QFont::DemiBold);
    QFont kindFont = font();
    kindFont.setPixelSize(theme::font::caption);
    for (int i = first; i < m_items.size(); ++i) {
        const int top = kPad + i * rowH - scroll;
        // Rows below the viewport's bottom are never painted.
        if (top > viewport()->height())
            break;
        const QRect row(0, top, viewport()->width(), rowH);
        if (i == m_index)
            p.fillRect(row, theme::color::brandTint);
        const MentionItem& item = m_items[i];
        // Rows whose kind label equals this string get a filled brand avatar with textOnBrand
        // initials; all other rows get a tinted avatar with brand-coloured initials.
        const bool de = item.kindLabel == QStringLiteral("数字员工");
        const QRect avatar(theme::space::l, top + (rowH - 2 * r) / 2, 2 * r, 2 * r);
        p.setPen(Qt::NoPen);
        p.setBrush(de ? theme::color::brand : theme::color::brandTint);
        p.drawEllipse(avatar);
        p.setPen(de ? theme::color::textOnBrand : theme::color::brand);
        QFont initialFont = font();
        initialFont.setPixelSize(theme::font::small);
        p.setFont(initialFont);
        p.drawText(avatar, Qt::AlignCenter, initial(item.label));
        const int textX = avatar.right() + theme::space::m + 1;
        QFontMetrics lm(labelFont);
        // The label is elided to leave 80 px for the kind label, which is drawn just after the
        // label's actual advance plus space::m.
        const QString label = lm.elidedText(item.label, Qt::ElideRight, viewport()->width() - textX - 80);
        p.setFont(labelFont);
        p.setPen(theme::color::textTitle);
        p.drawText(QRect(textX, top, lm.horizontalAdvance(label) + 2, rowH), Qt::AlignVCenter | Qt::AlignLeft,
                   label);
        p.setFont(kindFont);
        p.setPen(theme::color::textHint);
        p.drawText(QRect(textX + lm.horizontalAdvance(label) + theme::space::m, top, 80, rowH),
                   Qt::AlignVCenter | Qt::AlignLeft, item.kindLabel);
    }
}

void MentionPopup::mousePressEvent(QMouseEvent* event) {
    // A press on a row chooses it; a press in the padding or empty space goes to the base class.
    const int row = rowAt(event->position().toPoint());
    if (row >= 0) {
        emit chosen(m_items[row]);
        event->accept();
        return;
    }
    QAbstractScrollArea::mousePressEvent(event);
}

} // namespace vantrel::workbench
