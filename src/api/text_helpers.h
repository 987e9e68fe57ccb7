#pragma once

// Turning server data into text for display: chat and report text cleaning, server times.

#include <QDateTime>
#include <QString>
#include <optional>

namespace vantrel::api {

// Cleans a chat message's text for display: inline base64 images become markdown images, other
// file blocks, a file block still arriving, <img>/<image> tags and control characters go, an
// open code fence is closed, over-long text is cut, blank-line runs shrink.
QString stripBase64(const QString& text);

// Cleans a proactive report: fenced blocks, action blocks and tags go, <br> becomes a hard break.
QString cleanReportText(const QString& text);

// Reads a server time; a date and time without a zone is UTC, a bare date is local midnight.
// Gives local time, or none when absent, empty or unreadable.
std::optional<QDateTime> parseTs(const std::optional<QString>& text);

} // namespace vantrel::api
