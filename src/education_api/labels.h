#pragma once

// The code-to-label tables that the learning screens share, and how they show fractions.

#include "education_api/education_records.h"

#include <QString>
#include <optional>

namespace vantrel::education {

// Each gives the label of a code, or the code itself when the table does not hold it.
QString subjLabel(const QString& code); // "math" → "数学"
QString typeLabel(const QString& code); // "single" → "单选"
QString diffLabel(const QString& code); // "easy" → "简单"

// The paper view's heading; a paper not loaded yet is a practice paper.
QString paperKindLabel(const std::optional<Paper>& paper);
// A recommendation's priority: "high" → "高优先级", "low" → "复习", anything else "建议".
QString priorityLabel(const QString& priority);
// A diagnosis focus item's reason: "weak" → "薄弱", "observing" → "待观察", anything else "未练".
QString focusReasonLabel(const QString& reason);

// Where a mastery (a fraction) falls: below 0.6, below 0.75, or above.
enum class MasteryBand { Low, Middle, High };
MasteryBand masteryBand(double mastery);

// The nearest whole number, halves away from zero; 0 for a value that is not finite or does not
// fit in 64 bits.
qint64 roundHalfAway(double value);
// A fraction as a whole percentage: 0.125 → "13%".
QString percentText(double fraction);

} // namespace vantrel::education
