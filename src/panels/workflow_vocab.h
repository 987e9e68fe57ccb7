#pragma once

// The words and colours that the approval, task and inbox dialogs share: status tags, action
// names, priority chips, task source labels, cancellation refusals, inbox event marks, the
// label-and-value chip, the count pill and the full time text. Pure values, no widgets.

#include "ui/status_tag.h"

#include <QColor>
#include <QString>
#include <optional>

namespace vantrel::panels {

using ui::Pill;

// A label-and-value chip: the label, two blanks, then the value, on one line.
struct MetaChip {
    QString label;
    QString value;
    QColor labelColor;
    QColor valueColor;
    QColor background;

    // The chip's line as plain text: label, two blanks, value.
    QString text() const { return label + QStringLiteral("  ") + value; }

    bool operator==(const MetaChip&) const = default;
};

// The status tag of an approval: pending, approved, rejected; anything else reads "退回补充".
Pill tag(const QString& status);

// The display name of an approval's action code: "—" for none or empty, the known name, or
// the code with every "_" and "-" turned into a blank.
QString approvalActionName(const std::optional<QString>& action);

// The status tag of a task card; an unknown status shows itself in grey.
Pill statusTag(const QString& status);

// "高", "普通", "低", or the priority text itself.
QString priorityLabel(const QString& priority);

// The priority chip of a task card: "优先级 " and the label, coloured by priority.
Pill priorityChip(const QString& priority);

// The label of a task card's source_type, or the source_type itself.
QString taskSourceLabel(const QString& sourceType);

// The text shown when a task cancellation is refused: the first known refusal code found
// anywhere in the message decides, else "取消失败：" and the message.
QString cancelError(const QString& message);

// The mark of an inbox event by its type; none or an unknown type gives the grey "📌".
Pill eventMark(const std::optional<QString>& type);

// A label-and-value chip.
MetaChip metaChip(const QString& label, const QString& value);

// The count pill's words.
inline const QString kCountItems = QStringLiteral(" 条");
inline const QString kCountUnread = QStringLiteral(" 条未读");

// The count pill: the number followed by its word (kCountItems or kCountUnread).
Pill countPill(qsizetype count, const QString& word);

// A server time as "2024-03-05 09:07" in local time, the year unpadded; "" when it does not
// parse (fmtFull) or "—" (fmtTs).
QString fmtFull(const std::optional<QString>& time);
QString fmtTs(const std::optional<QString>& time);

} // namespace vantrel::panels
