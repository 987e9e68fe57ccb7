#include "panels/panel_chrome.h"

#include "ui/icons.h"
#include "ui/theme.h"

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

} // namespace vantrel::panels
