#pragma once

// Pieces the full-window panels share: pixel fonts, slim scroll bars and the top bar's back
// button.

#include <QFont>
#include <QString>

class QColor;
class QHBoxLayout;
class QVBoxLayout;
class QPainter;
class QRectF;
class QToolButton;
class QWidget;

namespace vantrel::panels {

QFont pixelFont(const QFont& base, int pixels);

// A style sheet giving the scroll bars inside `owner` (a selector) a slim look over a background.
QString slimScrollBars(const QString& owner);

// The top bar's back arrow: a flat button with the left chevron and a tooltip.
QToolButton* backArrowButton(const QString& objectName, const QString& toolTip, QWidget* parent);

// Makes `panel` a full-window panel with its background and `styles`, and gives its column
// (no margins, no spacing).
QVBoxLayout* panelColumn(QWidget* panel, const QString& objectName, const QString& styles);

// Adds the top bar (the bar height, its background from the panel's styles under `objectName`) to
// `column` and gives the bar's row for the back arrow, the title and the rest.
QHBoxLayout* addTopBar(QVBoxLayout* column, const QString& objectName, QWidget* parent);

// A page holding only a centred brand-coloured spinner of `diameter` (named `spinnerName`).
QWidget* spinnerPage(const QString& spinnerName, int diameter, QWidget* parent);

// A soft shadow around the rounded box `box`, fading out over `spread` pixels, a little lower
// than the box; `color`'s alpha is the shadow's strength at the box's edge.
void paintSoftShadow(QPainter& painter, const QRectF& box, int radius, int spread, const QColor& color);

} // namespace vantrel::panels
