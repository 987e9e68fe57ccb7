/*
 * Gives list rows their short relative time and digital employees their display style. fmtListTime
 * reads the server text through api::parseTs and picks one label from the gap to `now`. The style
 * comes from an ordered keyword table: deStyleFor tries the lowered name against every row first,
 * then the lowered description and system prompt, and takes the first row that matches.
 * deAvatarFor puts the employee's own emoji over that result, and the overloads taking an
 * api::DigitalEmployee pass its fields on.
 */
#include "ui/display_helpers.h"

#include "api/text_helpers.h"

namespace vantrel::ui {

QString fmtListTime(const std::optional<QString>& text, const QDateTime& now) {
    const auto when = api::parseTs(text);
    if (!when)
        return QString();
    const QDateTime localNow = now.toLocalTime();
    // A time in the future gives a negative gap and also lands here, so the cases below only see
    // past times.
    if (when->secsTo(localNow) < 60)
        return QStringLiteral("刚刚");
    // Counted in calendar dates, not 24-hour spans: a time of 23:50 seen at 00:05 the next day is
    // one day back and shows the yesterday label, not a clock time.
    const qint64 days = when->date().daysTo(localNow.date());
    if (days == 0)
        return when->toString(QStringLiteral("HH:mm"));
    if (days == 1)
        return QStringLiteral("昨天");
    if (days >= 2 && days <= 6) {
        static const QString weekdays = QStringLiteral("日一二三四五六");
        // dayOfWeek runs from 1 for Monday to 7 for Sunday; the modulo turns Sunday into 0, the
        // first character of the string, and leaves Monday to Saturday at 1 to 6.
        return QStringLiteral("周") + weekdays.at(when->date().dayOfWeek() % 7);
    }
    // Older than six days: a time from another year shows only the year.
    if (when->date().year() != localNow.date().year())
        return QString::number(when->date().year());
    // Month and day without padding, so 5 March becomes 3月5日.
    return QStringLiteral("%1月%2日").arg(when->date().month()).arg(when->date().day());
}

// Built once on first use, so the returned reference stays valid for the program's life. Order
// decides ties: the admin row also holds two of the secretary row's three keywords, and the
// earlier row always wins them. Keywords are lower case because they are matched as substrings of
// lowered text. Each row lists accent before background; style() swaps them into DeStyle's order.
const QList<DeRoleStyle>& deRoleStyles() {
    static const QList<DeRoleStyle> rows = {
        {{u"it"_qs, u"技术"_qs, u"运维"_qs, u"研发"_qs, u"开发"_qs, u"工程"_qs, u"程序员"_qs, u"测试"_qs,
          u"架构"_qs, u"devops"_qs, u"云"_qs},
         u"💻"_qs,
         0xFF3F51B5,
         0xFFE8EAF6},
        {{u"法务"_qs, u"合规"_qs, u"法律"_qs, u"法规"_qs, u"律师"_qs, u"协议"_qs, u"条款"_qs, u"风险"_qs},
         u"\u2696\uFE0F"_qs,
         0xFF283593,
         0xFFE8EAF6},
        {{u"财务"_qs, u"会计"_qs, u"税务"_qs, u"报销"_qs, u"出纳"_qs, u"对账"_qs, u"发票"_qs, u"付款"_qs,
          u"预算"_qs, u"费控"_qs},
         u"💰"_qs,
         0xFF00897B,
         0xFFE0F2F1},
        {{u"人事"_qs, u"人力"_qs, u"hr"_qs, u"招聘"_qs, u"考勤"_qs, u"假期"_qs, u"绩效"_qs, u"薪酬"_qs,
          u"面试"_qs, u"入职"_qs},
         u"👤"_qs,
         0xFF00796B,
         0xFFE0F2F1},
        {{u"行政"_qs, u"后勤"_qs, u"综合"_qs, u"办公室"_qs, u"文秘"_qs, u"助理"_qs, u"会议室"_qs, u"公告"_qs,
          u"接待"_qs, u"办公用品"_qs},
         u"📋"_qs,
         0xFF546E7A,
         0xFFECEFF1},
        {{u"顾问"_qs, u"咨询"_qs, u"战略"_qs}, u"🧭"_qs, 0xFF00838F, 0xFFE0F7FA},
        {{u"秘书"_qs, u"助理"_qs, u"文秘"_qs}, u"📝"_qs, 0xFF6A1B9A, 0xFFF3E5F5},
        {{u"运营"_qs, u"增长"_qs}, u"📈"_qs, 0xFFEF6C00, 0xFFFBE9E7},
        {{u"市场"_qs, u"品牌"_qs, u"公关"_qs}, u"📢"_qs, 0xFFD81B60, 0xFFFCE4EC},
        {{u"销售"_qs, u"商务"_qs, u"业务"_qs, u"客户"_qs, u"商机"_qs, u"订单"_qs, u"营销"_qs, u"线索"_qs,
          u"售后"_qs},
         u"🏪"_qs,
         0xFF5D4037,
         0xFFEFEBE9},
        {{u"客服"_qs, u"服务"_qs, u"支持"_qs}, u"🎧"_qs, 0xFF0097A7, 0xFFE0F7FA},
        {{u"设计"_qs, u"ui"_qs, u"ux"_qs}, u"🎨"_qs, 0xFF8E24AA, 0xFFF3E5F5},
        {{u"数据"_qs, u"分析"_qs, u"bi"_qs}, u"📊"_qs, 0xFF3949AB, 0xFFE8EAF6},
        {{u"采购"_qs, u"供应链"_qs, u"库存"_qs}, u"📦"_qs, 0xFF6D4C41, 0xFFEFEBE9},
        {{u"培训"_qs, u"学习"_qs}, u"🎓"_qs, 0xFF2E7D32, 0xFFE8F5E9},
    };
    return rows;
}

DeStyle deDefaultStyle() {
    return {0xFFE8EAF6, 0xFF3F51B5, u"🤖"_qs};
}

DeStyle deStyleFor(const QString& name, const QString& description,
                   const std::optional<QString>& systemPrompt) {
    const QString lowerName = name.toLower();
    const QString rest = (description + QLatin1Char(' ') + systemPrompt.value_or(QString())).toLower();
    // The whole table is tried on the name before the other text, so a name holding a sales
    // keyword gets the sales style even when the description names a finance term from an earlier
    // row.
    for (const QString* haystack : {&lowerName, &rest}) {
        for (const DeRoleStyle& row : deRoleStyles()) {
            for (const QString& keyword : row.keywords) {
                if (haystack->contains(keyword))
                    return row.style();
            }
        }
    }
    return deDefaultStyle();
}

DeStyle deAvatarFor(const QString& name, const QString& description,
                    const std::optional<QString>& systemPrompt, const std::optional<QString>& avatarEmoji) {
    DeStyle style = deStyleFor(name, description, systemPrompt);
    const QString own = avatarEmoji.value_or(QString()).trimmed();
    // A blank emoji, or the default robot, keeps the keyword style's emoji.
    if (!own.isEmpty() && own != u"🤖"_qs)
        style.emoji = own;
    return style;
}

DeStyle deStyleFor(const api::DigitalEmployee& de) {
    return deStyleFor(de.name, de.description, de.systemPrompt);
}

DeStyle deAvatarFor(const api::DigitalEmployee& de) {
    return deAvatarFor(de.name, de.description, de.systemPrompt, de.avatarEmoji);
}

QString plainToolTip(const QString& text) {
    if (text.isEmpty())
        return {};
    // Escaping shows < and & literally; pre-wrap keeps the line breaks and runs of spaces that
    // rich text would collapse.
    return QStringLiteral("<p style='white-space:pre-wrap'>%1</p>").arg(text.toHtmlEscaped());
}

} // namespace vantrel::ui
