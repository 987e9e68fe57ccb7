/*
 * Paints a three-dot typing indicator whose look depends only on a phase in [0, 1). A looping
 * QVariantAnimation drives the phase from 0 to 1 every kPeriodMs, and each value triggers a
 * repaint. Showing the widget starts the clock and hiding it stops it; setPhase stops it and holds
 * a chosen frame. dot() turns the phase into each dot's rise and opacity for paintEvent.
 */
#include "workbench/typing_dots.h"

#include "ui/theme.h"

#include <QPainter>
#include <QVariantAnimation>
#include <cmath>

namespace vantrel::workbench {

namespace theme = ui::theme;

namespace {
constexpr int kDot = theme::message::typingDot;
constexpr int kGap = 5;    // after each dot
constexpr qreal kRise = 4; // the largest move up or down
} // namespace

TypingDots::TypingDots(QColor color, QWidget* parent) : QWidget(parent), m_color(color) {
    setObjectName(QStringLiteral("typingDots"));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_clock = new QVariantAnimation(this);
    m_clock->setStartValue(0.0);
    m_clock->setEndValue(1.0);
    m_clock->setDuration(kPeriodMs);
    m_clock->setLoopCount(-1);
    connect(m_clock, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_phase = value.toReal();
        update();
    });
}

TypingDots::Dot TypingDots::dot(qreal phase, int index) {
    // Each dot lags the previous one by a third of a cycle (2π/3). At phase 0, dot 0 has s = 0,
    // dot 1 has s ≈ −0.87 (below the middle) and dot 2 has s ≈ 0.87.
    const qreal s = std::sin(2 * M_PI * phase - index * 2 * M_PI / 3);
    // This maps s from −1..1 onto an opacity of 0.4..1.0, so a dot is fully opaque at its highest
    // point and at 40% at its lowest.
    return {kRise * s, 0.4 + 0.6 * (s + 1) / 2};
}

void TypingDots::setPhase(qreal phase) {
    m_clock->stop();
    // Only the fractional part is kept: 1.25 becomes 0.25 and −0.25 becomes 0.75.
    m_phase = phase - std::floor(phase);
    update();
}

bool TypingDots::isRunning() const {
    return m_clock->state() == QAbstractAnimation::Running;
}

QSize TypingDots::sizeHint() const {
    // Each of the three dots is followed by a gap, and the height leaves room for kRise both above
    // and below.
    return QSize(3 * (kDot + kGap), kDot + 2 * int(kRise));
}

void TypingDots::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The guard leaves a running clock alone when a show event arrives while it runs.
    if (m_clock->state() != QAbstractAnimation::Running)
        m_clock->start();
}

void TypingDots::hideEvent(QHideEvent* event) {
    m_clock->stop();
    QWidget::hideEvent(event);
}

void TypingDots::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const qreal middle = height() / 2.0;
    for (int i = 0; i < 3; ++i) {
        const Dot d = dot(m_phase, i);
        QColor color = m_color;
        // The dot's opacity multiplies the colour's own alpha, so a translucent colour stays
        // translucent.
        color.setAlphaF(float(m_color.alphaF() * d.opacity));
        painter.setBrush(color);
        // A positive rise moves the dot up from the vertical middle, because it is subtracted from
        // y.
        painter.drawEllipse(QRectF(i * (kDot + kGap), middle - kDot / 2.0 - d.rise, kDot, kDot));
    }
}

} // namespace vantrel::workbench
