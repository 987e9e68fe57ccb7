#pragma once

// A pill's text and colours, and the status tag of an approval, which the approval dialogs and
// the chat's inline approval card show alike.

#include <QColor>
#include <QString>

namespace vantrel::ui {

// A pill's text and colours (a status tag, a priority chip, the count pill, an event mark).
struct Pill {
    QString text;
    QColor foreground;
    QColor background;

    bool operator==(const Pill&) const = default;
};

// The status tag of an approval: pending, approved, rejected; anything else reads "退回补充".
Pill approvalTag(const QString& status);

} // namespace vantrel::ui
