#include "api/text_helpers.h"

#include <QRegularExpression>
#include <QTimeZone>

namespace vantrel::api {

namespace {

using RE = QRegularExpression;
constexpr auto CI = QRegularExpression::CaseInsensitiveOption;

const QString kFence = QStringLiteral("```");
constexpr qsizetype kMaxChatLength = 60000;
const QString kCutNote = QStringLiteral("\n\n…（内容过长已截断）");
constexpr qsizetype kMinImagePayload = 100;

QString shrinkBlankRuns(QString text) {
    static const RE runs(QStringLiteral("\n{3,}"));
    text.replace(runs, QStringLiteral("\n\n"));
    return text.trimmed();
}

// Closes an open code block so that the rest of the message is not rendered as code.
// Fences are counted as non-overlapping runs of three backticks ("````" is one fence, not two).
QString balanceFences(QString text) {
    qsizetype fences = 0;
    for (qsizetype at = text.indexOf(kFence); at >= 0; at = text.indexOf(kFence, at + kFence.size()))
        ++fences;
    if (fences % 2 == 1)
        text += QStringLiteral("\n") + kFence;
    return text;
}

// Whether stripBase64 leaves the text as it is: no tag, fence or control character, no run of
// blank lines, nothing to trim and not overlong. Most messages are such; one look at each character
// costs far less than the regular expressions.
bool alreadyClean(const QString& text) {
    if (text.size() > kMaxChatLength || text.front().isSpace() || text.back().isSpace())
        return false;
    int backticks = 0;
    int newlines = 0;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        backticks = u == u'`' ? backticks + 1 : 0;
        newlines = u == u'\n' ? newlines + 1 : 0;
        if (u == u'<' || backticks == 3 || newlines == 3 || (u < 0x20 && u != u'\t' && u != u'\n' && u != u'\r'))
            return false;
    }
    return true;
}

} // namespace

QString stripBase64(const QString& input) {
    if (input.isEmpty() || alreadyClean(input))
        return input;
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
    return shrinkBlankRuns(cutOverlong(std::move(text)));
}

QString cutOverlong(QString text) {
    if (text.size() <= kMaxChatLength)
        return text;
    // Cut once: a text that already ends with the note, within the room the cut leaves, stays.
    if (text.endsWith(kCutNote) && text.size() <= kMaxChatLength + kFence.size() + 1 + kCutNote.size())
        return text;
    qsizetype cut = kMaxChatLength;
    if (text.at(cut - 1).isHighSurrogate())
        --cut; // never split a surrogate pair
    text.truncate(cut);
    return balanceFences(std::move(text)) + kCutNote;
}

QString cleanReportText(const QString& input) {
    if (input.isEmpty())
        return QString();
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
    if (!input || input->isEmpty())
        return std::nullopt;
    QString text = input->trimmed();
    const qsizetype t = text.indexOf(QLatin1Char('T'));
    if (t >= 0)
        text[t] = QLatin1Char(' ');

    static const RE zoneAtEnd(QStringLiteral(R"([+-]\d{2}:?\d{2}$)"));
    static const RE dateAndTime(QStringLiteral(R"(^\d{4}-\d{2}-\d{2} \d{2}:\d{2})"));
    if (!text.endsWith(QLatin1Char('Z')) && !zoneAtEnd.match(text).hasMatch() &&
        dateAndTime.match(text).hasMatch())
        text += QLatin1Char('Z');

    // ISO-8601: a date, optionally a time (minutes, seconds and a fraction optional) and a zone.
    static const RE iso(QStringLiteral(R"(^(\d{4})-?(\d{2})-?(\d{2}))"
                                       R"((?:[ T](\d{2})(?::?(\d{2})(?::?(\d{2})(?:[.,](\d+))?)?)?)"
                                       R"(( ?[zZ]| ?([+-])(\d{2})(?::?(\d{2}))?)?)?$)"));
    const auto m = iso.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    if (!date.isValid())
        return std::nullopt;
    if (!m.hasCaptured(4))
        return QDateTime(date, QTime(0, 0)).toLocalTime();

    const QString fraction = m.captured(7);
    const int ms = fraction.isEmpty() ? 0 : (fraction + QStringLiteral("00")).left(3).toInt();
    const QTime time(m.captured(4).toInt(), m.hasCaptured(5) ? m.captured(5).toInt() : 0,
                     m.hasCaptured(6) ? m.captured(6).toInt() : 0, ms);
    if (!time.isValid())
        return std::nullopt;

    const QString zone = m.captured(8).trimmed();
    if (zone.isEmpty())
        return QDateTime(date, time).toLocalTime();
    int offset = 0;
    if (!m.captured(9).isEmpty()) {
        const int hours = m.captured(10).toInt();
        const int minutes = m.hasCaptured(11) ? m.captured(11).toInt() : 0;
        if (hours > 23 || minutes > 59)
            return std::nullopt;
        offset = (hours * 3600 + minutes * 60) * (m.captured(9) == QLatin1String("-") ? -1 : 1);
    }
    return QDateTime(date, time, QTimeZone(offset)).toLocalTime();
}

} // namespace vantrel::api
