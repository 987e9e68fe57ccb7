#pragma once

#include "ui/theme.h"

#include <QColor>
#include <QIcon>
#include <QString>

namespace vantrel::ui {

// Small line icons drawn in `color`: "building", "person", "lock", "eye", "eyeOff", "gear",
// "server", "error", "paperclip", "file", "close", "chevronLeft", "refresh", "checkCircle"; for the
// workbench frame "checklist", "board", "bell", "school", "barChart", "moreHorizontal",
// "terminal", "check", "add"; for the sidebar "search"; for the learning dashboards "replay",
// "history"; for the question sheet "pencil"; for the analyst "sparkle". An unknown name gives
// an empty icon.
QIcon icon(const QString& name, const QColor& color = theme::color::textHint, int size = theme::size::icon);

} // namespace vantrel::ui
