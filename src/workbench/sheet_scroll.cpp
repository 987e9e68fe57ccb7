/*
 * Wraps a content widget in a frameless scroll area that scrolls vertically only.
 */
#include "workbench/sheet_scroll.h"

#include <QScrollArea>

namespace vantrel::workbench {

QScrollArea* sheetScrollArea(QWidget* content, const QString& objectName, QWidget* parent) {
    auto* scroll = new QScrollArea(parent);
    scroll->setObjectName(objectName);
    scroll->setFrameShape(QFrame::NoFrame);
    // A resizable widget with no horizontal bar is kept as wide as the viewport.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Clears the background of the area and of the widgets inside its viewport.
    scroll->setStyleSheet(
        QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    scroll->setWidget(content);
    return scroll;
}

} // namespace vantrel::workbench
