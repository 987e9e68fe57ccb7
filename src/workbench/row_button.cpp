/*
 * Paints a rounded highlight and a thin focus ring behind a button built from child widgets, and
 * sizes it by its layout. Hover, keyboard focus and press only set flags or state that paintEvent
 * reads, and every change calls update() so the next paint shows it.
 */
#include "workbench/row_button.h"

#include "ui/theme.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QLayout>
#include <QPainter>
#include <QPainterPath>

namespace vantrel::workbench {

// The highlight starts as the theme's muted surface until setHighlight replaces it. Strong focus
// lets Tab reach the button, which the ring and Enter handling below need.
RowButton::RowButton(QWidget* parent) : QAbstractButton(parent), m_highlight(ui::theme::color::surfaceMuted) {
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_Hover);
}

QSize RowButton::sizeHint() const {
    // A row of child widgets asks for what its layout wants; without a layout the plain button
    // hint applies.
    return layout() ? layout()->sizeHint() : QAbstractButton::sizeHint();
}

QSize RowButton::minimumSizeHint() const {
    return layout() ? layout()->minimumSize() : QAbstractButton::minimumSizeHint();
}

// Under the pointer or pressed: the highlight; reached with the keyboard: a thin ring.
void RowButton::paintEvent(QPaintEvent*) {
    const bool lit = (m_hovered && isEnabled()) || isDown();
    const bool ring = m_keyboardFocus && hasFocus();
    // With neither state nothing is painted, so the children stand on the parent's background.
    if (!lit && !ring)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(ring ? QPen(ui::theme::color::brandBorder, 1) : QPen(Qt::NoPen));
    painter.setBrush(lit ? QBrush(m_highlight) : QBrush(Qt::NoBrush));
    // The rectangle is inset by half a pixel so the 1-pixel ring lies on pixel centres inside the
    // widget rather than being cut at its edges.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), m_radius, m_radius);
}

void RowButton::enterEvent(QEnterEvent* event) {
    m_hovered = true;
    update();
    QAbstractButton::enterEvent(event);
}

void RowButton::leaveEvent(QEvent* event) {
    m_hovered = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void RowButton::focusInEvent(QFocusEvent* event) {
    // Only Tab or Backtab turns the ring on; focus from a click keeps it off.
    m_keyboardFocus = event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason;
    update();
    QAbstractButton::focusInEvent(event);
}

void RowButton::focusOutEvent(QFocusEvent* event) {
    m_keyboardFocus = false;
    update();
    QAbstractButton::focusOutEvent(event);
}

void RowButton::keyPressEvent(QKeyEvent* event) {
    // Auto-repeat is ignored so holding Enter clicks once; every other key, Space included, goes
    // to the base button.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && !event->isAutoRepeat()) {
        click();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

} // namespace vantrel::workbench
