#include "panels/panel_chrome.h"

#include "ui/icons.h"
#include "ui/theme.h"

#include <QPainter>
#include <QPainterPath>
#include <QToolButton>

namespace vantrel::panels {

using namespace ui::theme;

QFont pixelFont(const QFont& base, int pixels) {
    QFont f = base;
    f.setPixelSize(pixels);
    return f;
}

QString slimScrollBars(const QString& owner) {
    return QStringLiteral(
               "%1 QScrollBar:vertical { background: transparent; width: 10px; margin: 2px; }"
               "%1 QScrollBar::handle:vertical { background: %2; border-radius: 3px; min-height: 32px; }"
               "%1 QScrollBar::handle:vertical:hover { background: %3; }"
               "%1 QScrollBar::add-line, %1 QScrollBar::sub-line, %1 QScrollBar::add-page,"
               " %1 QScrollBar::sub-page { height: 0; background: transparent; }")
        .arg(owner, css(color::scrollHandle), css(color::scrollHandleHover));
}

QToolButton* backArrowButton(const QString& objectName, const QString& toolTip, QWidget* parent) {
    auto* back = new QToolButton(parent);
    back->setObjectName(objectName);
    back->setToolTip(toolTip);
    back->setIcon(ui::icon(QStringLiteral("chevronLeft"), color::textTitle, 20));
    back->setIconSize(QSize(20, 20));
    back->setCursor(Qt::PointingHandCursor);
    return back;
}

void paintSoftShadow(QPainter& painter, const QRectF& box, int radius, int spread, const QColor& color) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const QPointF drop(0, spread / 3.0);
    for (int i = spread; i >= 1; --i) {
        // Rings from the outside in, each adding a little: strongest at the edge.
        QColor ring = color;
        const qreal t = 1.0 - qreal(i) / spread;
        ring.setAlphaF(color.alphaF() * t * t / spread * 3);
        painter.setBrush(ring);
        const QRectF r = box.adjusted(-i, -i, i, i).translated(drop * t);
        painter.drawRoundedRect(r, radius + i, radius + i);
    }
    painter.restore();
}

} // namespace vantrel::panels
