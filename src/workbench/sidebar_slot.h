#pragma once

class QWidget;

namespace vantrel::workbench {

class WorkbenchScreen;

// The sidebar of the normal layout: built once per screen, inside the frame's guard, in a column
// the frame holds at the sidebar's width. It reads and drives screen.state() and repaints on its
// `changed` signal itself. When the state asks for the list's focus (listFocusRequested) the
// frame gives the focus to this widget: set a focus proxy to take it further.
QWidget* createSidebarView(WorkbenchScreen& screen, QWidget* parent);

} // namespace vantrel::workbench
