#pragma once

#include <QString>

class QScrollArea;
class QWidget;

namespace vantrel::workbench {

// The scrolling list of a bottom sheet: `content` (reparented) as wide as the sheet, on the
// sheet's own background, without a frame or a horizontal bar.
QScrollArea* sheetScrollArea(QWidget* content, const QString& objectName, QWidget* parent);

} // namespace vantrel::workbench
