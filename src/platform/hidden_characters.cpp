#include "platform/hidden_characters.h"

#include <QChar>
#include <QTextBoundaryFinder>

namespace vantrel::platform {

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
    char16_t mark[kHiddenMarkRoom];
    return QString(reinterpret_cast<const QChar*>(mark), writeHiddenMark(mark, c, count));
}

// Written out by hand: a text of hidden characters of many kinds has a mark for each of them.
qsizetype writeHiddenMark(char16_t* to, char32_t c, qsizetype count) {
    char16_t* at = to;
    *at++ = u'<';
    *at++ = u'U';
    *at++ = u'+';
    int shift = c > 0xFFFFF ? 20 : c > 0xFFFF ? 16 : 12;
    for (; shift >= 0; shift -= 4)
        *at++ = u"0123456789ABCDEF"[(c >> shift) & 0xF];
    if (count > 1) {
        *at++ = u'×';
        char16_t digits[20];
        int n = 0;
        for (quint64 value = quint64(count); value != 0; value /= 10)
            digits[n++] = char16_t(u'0' + value % 10);
        while (n > 0)
            *at++ = digits[--n];
    }
    *at++ = u'>';
    return at - to;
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

namespace {

// The first code points of `unit` that take at most `room` code units.
QString headOf(const QString& unit, qsizetype room) {
    qsizetype end = 0;
    while (end < unit.size()) {
        const qsizetype next = end + codePointAt(unit, end).second;
        if (next > room)
            break;
        end = next;
    }
    return unit.left(end);
}

} // namespace

QString shownLine(QStringView text, qsizetype max, qsizetype tail, bool continues) {
    // Without a tail, what lies past a few times the line's length cannot be shown: it is not
    // marked (a server's reply may be megabytes long).
    const qsizetype looked = max * 8 + kHiddenMarkRoom;
    if (tail == 0 && text.size() > looked) {
        qsizetype end = looked;
        if (text[end - 1].isHighSurrogate())
            --end;
        text = text.first(end);
        continues = true;
    }
    const QStringList units = markedUnits(text);
    QString shown = units.join(QString());
    if (shown.size() > max || continues) {
        const qsizetype room = max - tail - 1;
        QString head;
        qsizetype used = 0;
        while (used < units.size() && head.size() + units[used].size() <= room)
            head += units[used++];
        if (used == 0 && !units.isEmpty()) // one character far longer than the line (a pile of combining marks)
            head = headOf(units[0], room);
        QString end;
        for (qsizetype i = units.size() - 1; tail > 0 && i >= used && end.size() + units[i].size() <= tail; --i)
            end.prepend(units[i]);
        shown = head + QChar(0x2026) + end;
    }
    for (qsizetype i = 0; i < shown.size();) {
        const auto [c, width] = codePointAt(shown, i);
        const QChar::Direction direction = QChar::direction(c);
        if (direction == QChar::DirR || direction == QChar::DirAL || direction == QChar::DirAN)
            return QChar(0x2068) + shown + QChar(0x2069);
        i += width;
    }
    return shown;
}

} // namespace vantrel::platform
