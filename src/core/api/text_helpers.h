#pragma once

// Turning server data into what the user sees: chat and report text cleaning, server times, the
// short time of a list row, and a digital employee's display style.

#include "core/api/chat_records.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace vantrel::api {

// A display style: background (light), accent (strong), both ARGB, and an emoji.
struct DeStyle {
    quint32 bg = 0;
    quint32 accent = 0;
    QString emoji;

    bool operator==(const DeStyle&) const = default;
};

// One row of the keyword table of deStyleFor.
struct DeRoleStyle {
    QStringList keywords;
    QString emoji;
    quint32 accent = 0;
    quint32 bg = 0;

    DeStyle style() const { return {bg, accent, emoji}; }
};

// The keyword table, in matching order, and the style when no keyword matches.
const QList<DeRoleStyle>& deRoleStyles();
DeStyle deDefaultStyle();

// Cleans a chat message's text for display: inline base64 images become markdown images, other
// file blocks, a file block still arriving, <img>/<image> tags and control characters go, an
// open code fence is closed, over-long text is cut, blank-line runs shrink.
QString stripBase64(const QString& text);

// Cleans a proactive report: fenced blocks, action blocks and tags go, <br> becomes a hard break.
QString cleanReportText(const QString& text);

// Reads a server time; a date and time without a zone is UTC, a bare date is local midnight.
// Gives local time, or none when absent, empty or unreadable.
std::optional<QDateTime> parseTs(const std::optional<QString>& text);

// The short time of a list row relative to `now`: "刚刚", "HH:mm", "昨天", "周X", the year,
// or "M月D日"; "" when the time cannot be read.
QString fmtListTime(const std::optional<QString>& text,
                    const QDateTime& now = QDateTime::currentDateTime());

// A digital employee's style from its name, then from its description and system prompt.
DeStyle deStyleFor(const QString& name, const QString& description,
                   const std::optional<QString>& systemPrompt);
// As deStyleFor, with the employee's own emoji when it has one other than "🤖".
DeStyle deAvatarFor(const QString& name, const QString& description,
                    const std::optional<QString>& systemPrompt,
                    const std::optional<QString>& avatarEmoji);

// The same for a digital employee: its name, description, system prompt and own emoji.
DeStyle deStyleFor(const DigitalEmployee& de);
DeStyle deAvatarFor(const DigitalEmployee& de);

} // namespace vantrel::api
