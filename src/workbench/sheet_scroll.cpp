#include "workbench/sheet_scroll.h"

#include <QScrollArea>

namespace vantrel::workbench {

QScrollArea* sheetScrollArea(QWidget* content, const QString& objectName, QWidget* parent) {
    auto* scroll = new QScrollArea(parent);
    scroll->setObjectName(objectName);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The sheet shows through the area and the list; the rule names the list by its place under
    // the viewport, so that the scroll bars (in their own containers) keep the program's look.
    scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget#qt_scrollarea_viewport > QWidget"
                                         " { background: transparent; }"));
    scroll->setWidget(content);
    return scroll;
}

} // namespace vantrel::workbench
