#pragma once

// How much markdown the message views lay out as markdown. The toolkit's markdown reader and
// layout take time that grows faster than the text in a few shapes (many inline marks in one
// paragraph, many table cells, deep nesting, a long run without a break), so a text beyond these
// limits is shown as plain text, whose time grows only with its length.

#include <QString>

namespace vantrel::workbench {

// Whether markdown of this shape is built and laid out within a frame or so: at most 16,000
// characters (data image addresses not counted), 400 lines, 400 list items (nested ones
// included), 150 table cells, no run of more than 2,000 characters without a place to break, and
// a bounded amount of inline marks (emphasis, code, links, escapes) in its paragraphs: the
// reader's time grows with the square of the marks of one paragraph.
bool markdownLaysOutInTime(const QString& markdown);

// Whether a text holds a run of more than 2,000 characters that offers no line break (no blank,
// none of the scripts that break between any two characters): such a text wraps anywhere, as
// finding word boundaries in the run takes time that grows faster than its length.
bool hasUnbrokenRun(const QString& text);

} // namespace vantrel::workbench
