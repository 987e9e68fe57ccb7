/*
 * Turns the server's codes into the Chinese labels the learning screens show, and turns fractions
 * into banded or whole-percent values. The subject, type and difficulty tables are function-local
 * statics, built on their first use and shared by every later call. Unknown codes fall back to the
 * code itself, while the fixed branches fall back to a default label.
 */
#include "education_api/labels.h"

#include <QHash>
#include <cmath>

namespace vantrel::education {

namespace {

QString lookUp(const QHash<QString, QString>& table, const QString& code) {
    // With the code as its own default, "art" gives "art" and "" gives "".
    return table.value(code, code);
}

} // namespace

QString subjLabel(const QString& code) {
    // C++ builds a function-local static only once, even when the first calls come at the same
    // time.
    static const QHash<QString, QString> table{
        {QStringLiteral("chinese"), QStringLiteral("语文")},
        {QStringLiteral("math"), QStringLiteral("数学")},
        {QStringLiteral("english"), QStringLiteral("英语")},
        {QStringLiteral("physics"), QStringLiteral("物理")},
        {QStringLiteral("chemistry"), QStringLiteral("化学")},
        {QStringLiteral("biology"), QStringLiteral("生物")},
        {QStringLiteral("politics"), QStringLiteral("政治")},
        {QStringLiteral("history"), QStringLiteral("历史")},
        {QStringLiteral("geography"), QStringLiteral("地理")},
    };
    return lookUp(table, code);
}

QString typeLabel(const QString& code) {
    static const QHash<QString, QString> table{
        {QStringLiteral("single"), QStringLiteral("单选")},
        {QStringLiteral("multiple"), QStringLiteral("多选")},
        {QStringLiteral("fill"), QStringLiteral("填空")},
        {QStringLiteral("judge"), QStringLiteral("判断")},
        {QStringLiteral("short"), QStringLiteral("简答")},
        {QStringLiteral("steps"), QStringLiteral("解答")},
    };
    return lookUp(table, code);
}

QString diffLabel(const QString& code) {
    static const QHash<QString, QString> table{
        {QStringLiteral("easy"), QStringLiteral("简单")},
        {QStringLiteral("medium"), QStringLiteral("中等")},
        {QStringLiteral("hard"), QStringLiteral("困难")},
    };
    return lookUp(table, code);
}

QString paperKindLabel(const std::optional<Paper>& paper) {
    // Diagnostic is tested before exam; an empty optional fails both tests and gets the practice
    // heading.
    if (paper && paper->isDiagnostic())
        return QStringLiteral("📈 学情诊断卷");
    if (paper && paper->isExam())
        return QStringLiteral("📝 考试卷");
    return QStringLiteral("📄 模拟卷");
}

QString priorityLabel(const QString& priority) {
    if (priority == QLatin1String("high"))
        return QStringLiteral("高优先级");
    if (priority == QLatin1String("low"))
        return QStringLiteral("复习");
    return QStringLiteral("建议");
}

QString focusReasonLabel(const QString& reason) {
    if (reason == QLatin1String("weak"))
        return QStringLiteral("薄弱");
    if (reason == QLatin1String("observing"))
        return QStringLiteral("待观察");
    return QStringLiteral("未练");
}

MasteryBand masteryBand(double mastery) {
    // The bounds are exclusive: 0.6 is Middle and 0.75 is High. A NaN fails both comparisons and
    // lands in High.
    if (mastery < 0.6)
        return MasteryBand::Low;
    if (mastery < 0.75)
        return MasteryBand::Middle;
    return MasteryBand::High;
}

qint64 roundHalfAway(double value) {
    const double r = std::round(value);             // halves away from zero
    // 2^63 is exact as a double. The strict < shuts out 2^63 itself, which would overflow, while
    // -2^63 fits and is kept.
    constexpr double limit = 9223372036854775808.0; // 2^63
    return std::isfinite(r) && r >= -limit && r < limit ? static_cast<qint64>(r) : 0;
}

QString percentText(double fraction) {
    // Values are not clamped: 1.5 gives "150%", and a NaN gives "0%" through roundHalfAway.
    return QString::number(roundHalfAway(fraction * 100.0)) + QLatin1Char('%');
}

} // namespace vantrel::education
