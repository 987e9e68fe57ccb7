// A local command asked for by the server: the user's consent, then the run with its output.
#include "workbench/state/workbench_screen_state.h"

namespace vantrel::workbench {

void WorkbenchScreenState::onLocalToolInvoke(const device::LocalToolInvoke&) {}
void WorkbenchScreenState::rejectLocalTool(const device::LocalToolInvoke&) {}
void WorkbenchScreenState::runLocalTool(const device::LocalToolInvoke&) {}

} // namespace vantrel::workbench
