#pragma once

// What list rows and avatars show: the short time of a list row and a digital employee's display
// style (an emoji on two colours) chosen from its name and description.

#include "api/chat_records.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace vantrel::ui {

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

// The short time of a list row relative to `now`: "刚刚", "HH:mm", "昨天", "周X", the year,
// or "M月D日"; "" when the time cannot be read (server times as api::parseTs reads them).
QString fmtListTime(const std::optional<QString>& text, const QDateTime& now = QDateTime::currentDateTime());

// A digital employee's style from its name, then from its description and system prompt.
DeStyle deStyleFor(const QString& name, const QString& description,
                   const std::optional<QString>& systemPrompt);
// As deStyleFor, with the employee's own emoji when it has one other than "🤖".
DeStyle deAvatarFor(const QString& name, const QString& description,
                    const std::optional<QString>& systemPrompt, const std::optional<QString>& avatarEmoji);

// The same for a digital employee: its name, description, system prompt and own emoji.
DeStyle deStyleFor(const api::DigitalEmployee& de);
DeStyle deAvatarFor(const api::DigitalEmployee& de);

// A tool tip that shows `text` as it is: tool tips read markup, so the text goes in escaped
// (line breaks kept). Empty for an empty text.
QString plainToolTip(const QString& text);

} // namespace vantrel::ui
