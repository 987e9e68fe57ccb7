#include "core/api/text_helpers.h"

#include <QRegularExpression>
#include <QTimeZone>

namespace vantrel::api {

namespace {

using RE = QRegularExpression;
constexpr auto CI = QRegularExpression::CaseInsensitiveOption;

const QString kFence = QStringLiteral("```");
constexpr qsizetype kMaxChatLength = 60000;
constexpr qsizetype kMinImagePayload = 100;

QString shrinkBlankRuns(QString text) {
    static const RE runs(QStringLiteral("\n{3,}"));
    text.replace(runs, QStringLiteral("\n\n"));
    return text.trimmed();
}

// Closes an open code block so that the rest of the message is not rendered as code.
QString balanceFences(QString text) {
    if (text.count(kFence) % 2 == 1) text += QStringLiteral("\n") + kFence;
    return text;
}

} // namespace

QString stripBase64(const QString& input) {
    if (input.isEmpty()) return input;
    QString text = input;

    // Inline images: a base64 payload of an image type becomes a markdown image on its own
    // paragraph; a payload too short to be a real image is dropped.
    static const RE image(
        QStringLiteral(R"(<file\s+name=["']([^"']*)["']\s+type=["'](image/[A-Za-z0-9.+\-]+)["']\s*>)"
                       R"(([A-Za-z0-9+/=\s]*?)</file>)"),
        CI);
    static const RE whiteSpace(QStringLiteral(R"(\s+)"));
    {
        QString out;
        qsizetype pos = 0;
        auto it = image.globalMatch(text);
        while (it.hasNext()) {
            const auto m = it.next();
            out += QStringView(text).mid(pos, m.capturedStart() - pos);
            QString payload = m.captured(3);
            payload.remove(whiteSpace);
            if (payload.size() >= kMinImagePayload)
                out += QStringLiteral("\n\n![](data:") + m.captured(2) + QStringLiteral(";base64,") +
                       payload + QStringLiteral(")\n\n");
            pos = m.capturedEnd();
        }
        if (pos > 0) {
            out += QStringView(text).mid(pos);
            text = std::move(out);
        }
    }

    // Every other complete file block.
    static const RE fileBlock(QStringLiteral(R"(<file\b[\s\S]*?</file>)"), CI);
    text.remove(fileBlock);

    // A file block still arriving is not shown half-way.
    static const RE opening(QStringLiteral(R"(<file(?=[\s>]))"), CI);
    const qsizetype lastOpening = text.lastIndexOf(opening);
    if (lastOpening >= 0 && text.indexOf(QStringLiteral("</file>"), lastOpening, Qt::CaseInsensitive) < 0)
        text.truncate(lastOpening);

    static const RE imgTag(QStringLiteral(R"(<(?:img|image)\b[^>]*>)"), CI);
    text.remove(imgTag);

    static const RE controls(QStringLiteral("[\\x{0}-\\x{8}\\x{B}\\x{C}\\x{E}-\\x{1F}]"));
    text.remove(controls);

    text = balanceFences(std::move(text));

    if (text.size() > kMaxChatLength) {
        qsizetype cut = kMaxChatLength;
        if (text.at(cut - 1).isHighSurrogate()) --cut;  // never split a surrogate pair
        text.truncate(cut);
        text = balanceFences(std::move(text)) + QStringLiteral("\n\n…（内容过长已截断）");
    }

    return shrinkBlankRuns(std::move(text));
}

QString cleanReportText(const QString& input) {
    if (input.isEmpty()) return QString();
    QString text = input;
    static const RE taggedFence(QStringLiteral(R"(```(?:schedule|json|evolve|xml)[\s\S]*?```)"), CI);
    static const RE anyFence(QStringLiteral(R"(```[\s\S]*?```)"));
    static const RE actionBlock(QStringLiteral(R"(<action:[^>]+>[\s\S]*?</action:[^>]+>)"), CI);
    static const RE actionTag(QStringLiteral(R"(<action:[^>]*>)"), CI);
    static const RE lineBreak(QStringLiteral(R"(<br\s*/?>)"), CI);
    text.remove(taggedFence);
    text.remove(anyFence);
    text.remove(actionBlock);
    text.remove(actionTag);
    text.replace(lineBreak, QStringLiteral("  \n"));
    return shrinkBlankRuns(std::move(text));
}

std::optional<QDateTime> parseTs(const std::optional<QString>& input) {
    if (!input || input->isEmpty()) return std::nullopt;
    QString text = input->trimmed();
    const qsizetype t = text.indexOf(QLatin1Char('T'));
    if (t >= 0) text[t] = QLatin1Char(' ');

    static const RE zoneAtEnd(QStringLiteral(R"([+-]\d{2}:?\d{2}$)"));
    static const RE dateAndTime(QStringLiteral(R"(^\d{4}-\d{2}-\d{2} \d{2}:\d{2})"));
    if (!text.endsWith(QLatin1Char('Z')) && !zoneAtEnd.match(text).hasMatch() &&
        dateAndTime.match(text).hasMatch())
        text += QLatin1Char('Z');

    // ISO-8601: a date, optionally a time (minutes, seconds and a fraction optional) and a zone.
    static const RE iso(QStringLiteral(
        R"(^(\d{4})-?(\d{2})-?(\d{2}))"
        R"((?:[ T](\d{2})(?::?(\d{2})(?::?(\d{2})(?:[.,](\d+))?)?)?)"
        R"(( ?[zZ]| ?([+-])(\d{2})(?::?(\d{2}))?)?)?$)"));
    const auto m = iso.match(text);
    if (!m.hasMatch()) return std::nullopt;
    const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    if (!date.isValid()) return std::nullopt;
    if (!m.hasCaptured(4)) return QDateTime(date, QTime(0, 0)).toLocalTime();

    const QString fraction = m.captured(7);
    const int ms = fraction.isEmpty() ? 0 : (fraction + QStringLiteral("00")).left(3).toInt();
    const QTime time(m.captured(4).toInt(), m.hasCaptured(5) ? m.captured(5).toInt() : 0,
                     m.hasCaptured(6) ? m.captured(6).toInt() : 0, ms);
    if (!time.isValid()) return std::nullopt;

    const QString zone = m.captured(8).trimmed();
    if (zone.isEmpty()) return QDateTime(date, time).toLocalTime();
    int offset = 0;
    if (!m.captured(9).isEmpty()) {
        const int hours = m.captured(10).toInt();
        const int minutes = m.hasCaptured(11) ? m.captured(11).toInt() : 0;
        if (hours > 23 || minutes > 59) return std::nullopt;
        offset = (hours * 3600 + minutes * 60) * (m.captured(9) == QLatin1String("-") ? -1 : 1);
    }
    return QDateTime(date, time, QTimeZone(offset)).toLocalTime();
}

QString fmtListTime(const std::optional<QString>& text, const QDateTime& now) {
    const auto when = parseTs(text);
    if (!when) return QString();
    const QDateTime localNow = now.toLocalTime();
    if (when->secsTo(localNow) < 60) return QStringLiteral("刚刚");
    const qint64 days = when->date().daysTo(localNow.date());
    if (days == 0) return when->toString(QStringLiteral("HH:mm"));
    if (days == 1) return QStringLiteral("昨天");
    if (days >= 2 && days <= 6) {
        static const QString weekdays = QStringLiteral("日一二三四五六");
        return QStringLiteral("周") + weekdays.at(when->date().dayOfWeek() % 7);
    }
    if (when->date().year() != localNow.date().year()) return QString::number(when->date().year());
    return QStringLiteral("%1月%2日").arg(when->date().month()).arg(when->date().day());
}

const QList<DeRoleStyle>& deRoleStyles() {
    static const QList<DeRoleStyle> rows = {
        {{u"it"_qs, u"技术"_qs, u"运维"_qs, u"研发"_qs, u"开发"_qs, u"工程"_qs, u"程序员"_qs,
          u"测试"_qs, u"架构"_qs, u"devops"_qs, u"云"_qs},
         u"💻"_qs, 0xFF3F51B5, 0xFFE8EAF6},
        {{u"法务"_qs, u"合规"_qs, u"法律"_qs, u"法规"_qs, u"律师"_qs, u"协议"_qs, u"条款"_qs,
          u"风险"_qs},
         u"\u2696\uFE0F"_qs, 0xFF283593, 0xFFE8EAF6},
        {{u"财务"_qs, u"会计"_qs, u"税务"_qs, u"报销"_qs, u"出纳"_qs, u"对账"_qs, u"发票"_qs,
          u"付款"_qs, u"预算"_qs, u"费控"_qs},
         u"💰"_qs, 0xFF00897B, 0xFFE0F2F1},
        {{u"人事"_qs, u"人力"_qs, u"hr"_qs, u"招聘"_qs, u"考勤"_qs, u"假期"_qs, u"绩效"_qs,
          u"薪酬"_qs, u"面试"_qs, u"入职"_qs},
         u"👤"_qs, 0xFF00796B, 0xFFE0F2F1},
        {{u"行政"_qs, u"后勤"_qs, u"综合"_qs, u"办公室"_qs, u"文秘"_qs, u"助理"_qs, u"会议室"_qs,
          u"公告"_qs, u"接待"_qs, u"办公用品"_qs},
         u"📋"_qs, 0xFF546E7A, 0xFFECEFF1},
        {{u"顾问"_qs, u"咨询"_qs, u"战略"_qs}, u"🧭"_qs, 0xFF00838F, 0xFFE0F7FA},
        {{u"秘书"_qs, u"助理"_qs, u"文秘"_qs}, u"📝"_qs, 0xFF6A1B9A, 0xFFF3E5F5},
        {{u"运营"_qs, u"增长"_qs}, u"📈"_qs, 0xFFEF6C00, 0xFFFBE9E7},
        {{u"市场"_qs, u"品牌"_qs, u"公关"_qs}, u"📢"_qs, 0xFFD81B60, 0xFFFCE4EC},
        {{u"销售"_qs, u"商务"_qs, u"业务"_qs, u"客户"_qs, u"商机"_qs, u"订单"_qs, u"营销"_qs,
          u"线索"_qs, u"售后"_qs},
         u"🏪"_qs, 0xFF5D4037, 0xFFEFEBE9},
        {{u"客服"_qs, u"服务"_qs, u"支持"_qs}, u"🎧"_qs, 0xFF0097A7, 0xFFE0F7FA},
        {{u"设计"_qs, u"ui"_qs, u"ux"_qs}, u"🎨"_qs, 0xFF8E24AA, 0xFFF3E5F5},
        {{u"数据"_qs, u"分析"_qs, u"bi"_qs}, u"📊"_qs, 0xFF3949AB, 0xFFE8EAF6},
        {{u"采购"_qs, u"供应链"_qs, u"库存"_qs}, u"📦"_qs, 0xFF6D4C41, 0xFFEFEBE9},
        {{u"培训"_qs, u"学习"_qs}, u"🎓"_qs, 0xFF2E7D32, 0xFFE8F5E9},
    };
    return rows;
}

DeStyle deDefaultStyle() { return {0xFFE8EAF6, 0xFF3F51B5, u"🤖"_qs}; }

DeStyle deStyleFor(const QString& name, const QString& description,
                   const std::optional<QString>& systemPrompt) {
    const QString lowerName = name.toLower();
    const QString rest = (description + QLatin1Char(' ') + systemPrompt.value_or(QString())).toLower();
    for (const QString* haystack : {&lowerName, &rest}) {
        for (const DeRoleStyle& row : deRoleStyles()) {
            for (const QString& keyword : row.keywords) {
                if (haystack->contains(keyword)) return row.style();
            }
        }
    }
    return deDefaultStyle();
}

DeStyle deAvatarFor(const QString& name, const QString& description,
                    const std::optional<QString>& systemPrompt,
                    const std::optional<QString>& avatarEmoji) {
    DeStyle style = deStyleFor(name, description, systemPrompt);
    const QString own = avatarEmoji.value_or(QString()).trimmed();
    if (!own.isEmpty() && own != u"🤖"_qs) style.emoji = own;
    return style;
}

DeStyle deStyleFor(const DigitalEmployee& de) { return deStyleFor(de.name, de.description, de.systemPrompt); }

DeStyle deAvatarFor(const DigitalEmployee& de) {
    return deAvatarFor(de.name, de.description, de.systemPrompt, de.avatarEmoji);
}

} // namespace vantrel::api
