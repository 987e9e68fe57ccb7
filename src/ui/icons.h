#pragma once

#include "ui/theme.h"

#include <QColor>
#include <QIcon>
#include <QString>

namespace vantrel::ui {

// Small line icons drawn in `color`: "building", "person", "lock", "eye", "eyeOff", "gear",
// "server", "error"; for the workbench frame "chevronLeft", "checklist", "board", "bell",
// "school", "barChart", "moreHorizontal", "close", "terminal", "checkCircle", "check", "add".
// An unknown name gives an empty icon.
QIcon icon(const QString& name, const QColor& color = theme::color::textHint, int size = theme::size::icon);

} // namespace vantrel::ui
