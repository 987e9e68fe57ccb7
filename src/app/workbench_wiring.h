#pragma once

#include "workbench/workbench_panels.h"

namespace vantrel::app {

class Navigator;

// What the workbench opens from the libraries above it: the panels, dialogs and learning screens
// that exist in this build, and the file previewer pushed on `navigator`.
workbench::WorkbenchPanels workbenchPanels(Navigator& navigator);

} // namespace vantrel::app
