// The sidebar's place in the frame.
#include "workbench/sidebar_slot.h"

#include "workbench/sidebar_view.h"
#include "workbench/workbench_screen.h"

namespace vantrel::workbench {

QWidget* createSidebarView(WorkbenchScreen& screen, QWidget* parent) {
    return new SidebarView(screen.state().lists(), parent);
}

} // namespace vantrel::workbench
