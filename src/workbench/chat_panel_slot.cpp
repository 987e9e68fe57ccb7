// The chat panel's place in the frame.
#include "workbench/chat_panel_slot.h"

#include "workbench/chat_panel.h"
#include "workbench/workbench_screen.h"

namespace vantrel::workbench {

QWidget* createChatPanelView(WorkbenchScreen& screen, QWidget* parent) {
    return new ChatPanel(screen.state().conversation(), screen.state(), screen.panels(), {}, parent);
}

} // namespace vantrel::workbench
