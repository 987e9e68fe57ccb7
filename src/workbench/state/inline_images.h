#pragma once

// Inline images of chat texts, without widgets: file blocks that carry an image become markdown
// images, and which addresses an image may come from (ui/image_decoding.h reads them).

#include "platform/launcher.h"

#include <QString>

namespace vantrel::workbench {

// Turns image file blocks ("<file name=… type="image/…">base64</file>") with a payload of at
// least 100 Base64 characters (whitespace not counted) into markdown images on their own
// paragraph; shorter ones and every other file block are removed; a file block still arriving
// (an opening tag without a closing one after it) is cut off with everything after it.
QString inlineFileImages(const QString& text);

// Whether the text holds an image file block whose payload run, whitespace included, is at
// least 100 characters long.
bool hasInlineFileImage(const QString& text);

// Whether an address names an SVG drawing: its path (before "?" and "#") ends with ".svg",
// in any case.
bool isSvgUrl(const QString& address);

// Images come only from data addresses and from http(s) addresses with a host; nothing else
// (local files, network shares, other schemes) is ever read for a message.
bool isDataAddress(const QString& address);
using platform::isWebAddress;

} // namespace vantrel::workbench
