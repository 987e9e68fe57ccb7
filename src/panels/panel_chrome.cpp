/*
 * Builds the widgets, styles and painting that the full-window panels share: a font copy with a
 * pixel size, a scroll-bar style sheet scoped to one selector, the back-arrow button, the panel's
 * column and top bar, a spinner page, and a painted shadow. The functions share no state. A panel
 * calls panelColumn() first and then addTopBar() on the column it returns.
 */
#include "panels/panel_chrome.h"

#include "ui/icons.h"
#include "ui/spinner.h"
#include "ui/theme.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>
#include <QVBoxLayout>

namespace vantrel::panels {

using namespace ui::theme;

QFont pixelFont(const QFont& base, int pixels) {
    // A copy: the caller's font stays as it is, and the pixel size replaces whatever point size
    // the font had.
    QFont f = base;
    f.setPixelSize(pixels);
    return f;
}

QString slimScrollBars(const QString& owner) {
    // Each rule starts with the owner selector through %1, so the look reaches only the scroll
    // bars inside that widget; the zero-height line and page rules take away the arrow buttons and
    // the track areas.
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

QVBoxLayout* panelColumn(QWidget* panel, const QString& objectName, const QString& styles) {
    panel->setObjectName(objectName);
    panel->setAutoFillBackground(true);
    panel->setStyleSheet(styles);
    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    return column;
}

QHBoxLayout* addTopBar(QVBoxLayout* column, const QString& objectName, QWidget* parent) {
    auto* top = new QWidget(parent);
    top->setObjectName(objectName);
    // A plain QWidget paints a style-sheet background only with WA_StyledBackground, so this lets
    // the panel's styles colour the bar.
    top->setAttribute(Qt::WA_StyledBackground);
    top->setFixedHeight(size::topBarHeight);
    auto* row = new QHBoxLayout(top);
    row->setContentsMargins(space::m, 0, space::l, 0);
    row->setSpacing(space::m);
    column->addWidget(top);
    return row;
}

QWidget* spinnerPage(const QString& spinnerName, int diameter, QWidget* parent) {
    auto* page = new QWidget(parent);
    auto* layout = new QVBoxLayout(page);
    auto* spinner = new ui::Spinner(color::brand, diameter, size::spinnerStroke, page);
    spinner->setObjectName(spinnerName);
    layout->addWidget(spinner, 0, Qt::AlignCenter);
    return page;
}

void paintSoftShadow(QPainter& painter, const QRectF& box, int radius, int spread, const QColor& color) {
    // The painter's pen, brush and hints are saved here and restored at the end, so the caller's
    // painter comes back unchanged.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    // Worked numbers for spread 6 and an edge alpha a: drop is (0, 2); the outermost ring (i = 6)
    // has t = 0, so it has no alpha and no shift; i = 3 gives t = 0.5, alpha 0.125a and a 1-pixel
    // drop; i = 1 gives t ≈ 0.83, alpha ≈ 0.35a and about 1.7 pixels down. A spread of 0 or less
    // paints nothing.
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
