#include "platform/hidden_characters.h"

#include <QChar>
#include <QTextBoundaryFinder>

namespace vantrel::platform {

namespace {

// The code point at `i` (a lone surrogate stands for itself) and how many code units it takes.
std::pair<char32_t, qsizetype> codePointAt(QStringView text, qsizetype i) {
    const char16_t u = text[i].unicode();
    if (QChar::isHighSurrogate(u) && i + 1 < text.size() && text[i + 1].isLowSurrogate())
        return {QChar::surrogateToUcs4(u, text[i + 1].unicode()), 2};
    return {u, 1};
}

} // namespace

bool isHiddenCharacter(char32_t c) {
    if (c >= 0x20 && c < 0x7F)
        return false;
    switch (QChar::category(c)) {
    case QChar::Other_Control:
    case QChar::Other_Format:
    case QChar::Other_Surrogate:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
        return true;
    default:
        break;
    }
    return c == 0x034F || c == 0x115F || c == 0x1160 || c == 0x17B4 || c == 0x17B5 ||
           (c >= 0x180B && c <= 0x180F) || c == 0x2065 || c == 0x2800 || c == 0x3164 ||
           (c >= 0xFE00 && c <= 0xFE0F) || c == 0xFFA0 || (c >= 0xFFF0 && c <= 0xFFF8) || c == 0x1D159 ||
           (c >= 0x1D173 && c <= 0x1D17A) || (c >= 0xE0000 && c <= 0xE0FFF);
}

QString hiddenMark(char32_t c, qsizetype count) {
    const QString code = QStringLiteral("U+%1").arg(quint32(c), 4, 16, QLatin1Char('0')).toUpper();
    if (count > 1)
        return QStringLiteral("<%1×%2>").arg(code).arg(count);
    return QLatin1Char('<') + code + QLatin1Char('>');
}

QStringList markedUnits(QStringView text) {
    QStringList units;
    // The characters since the last mark, cut into grapheme clusters once a mark or the end comes.
    qsizetype plainFrom = 0;
    const auto flushPlain = [&](qsizetype to) {
        if (to <= plainFrom)
            return;
        const QString plain = text.sliced(plainFrom, to - plainFrom).toString();
        QTextBoundaryFinder clusters(QTextBoundaryFinder::Grapheme, plain);
        qsizetype from = 0;
        for (qsizetype at = clusters.toNextBoundary(); at > 0; at = clusters.toNextBoundary()) {
            units << plain.sliced(from, at - from);
            from = at;
        }
    };
    for (qsizetype i = 0; i < text.size();) {
        const auto [c, width] = codePointAt(text, i);
        if (!isHiddenCharacter(c)) {
            i += width;
            continue;
        }
        flushPlain(i);
        qsizetype count = 0;
        qsizetype end = i;
        while (end < text.size() && codePointAt(text, end).first == c) {
            end += width;
            ++count;
        }
        units << hiddenMark(c, count);
        i = end;
        plainFrom = end;
    }
    flushPlain(text.size());
    return units;
}

} // namespace vantrel::platform
