#pragma once

// Reading the server's times for the panels: ISO-8601, extended or basic, with any number of
// fraction digits and an optional zone. A time without a zone designator is a local time.

#include <QDateTime>
#include <QString>
#include <optional>

namespace vantrel::panels {

enum class DateAlone { UtcMidnight, LocalMidnight };

// The time in local time; none when the text cannot be read.
std::optional<QDateTime> readPanelTime(const QString& text, DateAlone dateAlone);

} // namespace vantrel::panels
