// The sidebar's place in the frame: an empty column until the sidebar view is built here.
#include "workbench/sidebar_slot.h"

#include "ui/theme.h"

#include <QFrame>

namespace vantrel::workbench {

QWidget* createSidebarView(WorkbenchScreen&, QWidget* parent) {
    auto* column = new QFrame(parent);
    column->setObjectName(QStringLiteral("sidebarView"));
    column->setFocusPolicy(Qt::StrongFocus);
    column->setStyleSheet(QStringLiteral("QFrame#sidebarView { background: %1; border-right: 1px solid %2; }")
                              .arg(ui::theme::css(ui::theme::color::surface), ui::theme::css(ui::theme::color::divider)));
    return column;
}

} // namespace vantrel::workbench
