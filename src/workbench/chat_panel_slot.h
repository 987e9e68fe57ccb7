#pragma once

class QWidget;

namespace vantrel::workbench {

class WorkbenchScreen;

// The chat panel of the normal layout (timeline and composer): built once per screen, inside the
// frame's guard, taking the width beside the sidebar. It reads and drives screen.state(), uses
// screen.panels() for the exercise strip, and repaints on the state's `changed` signal itself.
QWidget* createChatPanelView(WorkbenchScreen& screen, QWidget* parent);

} // namespace vantrel::workbench
