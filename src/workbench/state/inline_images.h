#pragma once

// The file-block rule of the message views: whether a text carries an inline image.

#include <QString>

namespace vantrel::workbench {

// True when the text holds at least one image file block ("<file name=… type="image/…">",
// a base64 payload, "</file>") whose payload run is 100 or more characters long, white space
// included.
bool hasInlineFileImage(const QString& text);

} // namespace vantrel::workbench
