/*
 * Draws a 270° arc with round caps in a fixed square and turns it on a 16 ms timer that runs only
 * while the widget is shown.
 */
#include "ui/spinner.h"

#include <QPainter>
#include <QTimer>

namespace vantrel::ui {

Spinner::Spinner(QColor color, int diameter, qreal strokeWidth, QWidget* parent)
    : QWidget(parent), m_color(color), m_diameter(diameter), m_stroke(strokeWidth),
      m_timer(new QTimer(this)) {
    setFixedSize(diameter, diameter);
    setAttribute(Qt::WA_TranslucentBackground);
    m_timer->setInterval(16);
    connect(m_timer, &QTimer::timeout, this, [this] {
        // 6° per tick every 16 ms makes a full turn every 60 ticks, about 0.96 s.
        m_angle = (m_angle + 6) % 360;
        update();
    });
}

QSize Spinner::sizeHint() const {
    return {m_diameter, m_diameter};
}

void Spinner::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPen pen(m_color, m_stroke);
    pen.setCapStyle(Qt::RoundCap);
    p.setPen(pen);
    // An inset of half the stroke plus half a pixel keeps the pen's width inside the widget.
    const qreal inset = m_stroke / 2 + 0.5;
    const QRectF r = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
    // Qt measures angles in sixteenths of a degree, counterclockwise; negating the angle turns the
    // start clockwise.
    p.drawArc(r, -m_angle * 16, 270 * 16);
}

void Spinner::showEvent(QShowEvent*) {
    m_timer->start();
}
void Spinner::hideEvent(QHideEvent*) {
    m_timer->stop();
}

} // namespace vantrel::ui
