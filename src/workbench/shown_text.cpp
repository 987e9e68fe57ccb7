#include "workbench/shown_text.h"

#include "platform/hidden_characters.h"

#include <QFontMetricsF>
#include <QHash>
#include <algorithm>
#include <cmath>
#include <utility>

namespace vantrel::workbench {

namespace {

// Runs of blanks longer than this on one line, and more blank lines in a row than this, show as
// a mark with their length: anything shorter reads as written (indentation, paragraphs) and
// cannot push the rest of the text out of sight.
constexpr qsizetype kBlankRun = 8;
constexpr int kBlankLines = 2;
// The most code units of one display line, whatever their widths.
constexpr qsizetype kLineUnits = 256;

// A character that shows as empty room on its line: a tab or any space character.
bool blank(QChar c) {
    return c == QLatin1Char('\t') || (c.unicode() >= 0x80 ? c.category() == QChar::Separator_Space
                                                          : c == QLatin1Char(' '));
}

bool crlfAt(const QString& text, qsizetype i) {
    return text[i] == QLatin1Char('\r') && i + 1 < text.size() && text[i + 1] == QLatin1Char('\n');
}

// The code point at `i` (a lone surrogate stands for itself) and how many code units it takes.
std::pair<char32_t, qsizetype> codePointAt(QStringView text, qsizetype i) {
    const char16_t u = text[i].unicode();
    if (QChar::isHighSurrogate(u) && i + 1 < text.size() && text[i + 1].isLowSurrogate())
        return {QChar::surrogateToUcs4(u, text[i + 1].unicode()), 2};
    return {u, 1};
}

// The lines of blanks only that start at `from` (the start of a line), each ended by a line
// feed or a carriage return and a line feed: how many there are, and where the text goes on
// after them.
std::pair<int, qsizetype> blankLines(const QString& text, qsizetype from) {
    int lines = 0;
    qsizetype end = from;
    for (qsizetype i = from; i < text.size(); ++i) {
        if (text[i] == QLatin1Char('\n')) {
            ++lines;
            end = i + 1;
        } else if (!blank(text[i]) && !crlfAt(text, i)) {
            break;
        }
    }
    return {lines, end};
}

QString blankRunMark(QStringView run) {
    const bool spaces = std::all_of(run.begin(), run.end(), [](QChar c) { return c == QLatin1Char(' '); });
    const bool tabs = std::all_of(run.begin(), run.end(), [](QChar c) { return c == QLatin1Char('\t'); });
    const QString name = spaces ? QStringLiteral("空格")
                         : tabs ? QStringLiteral("制表符")
                                : QStringLiteral("空白");
    return QStringLiteral("<%1×%2>").arg(name).arg(run.size());
}

// The characters that take two columns in East Asian typesetting (wide and full-width ones, the
// emoji), in broad ranges: a character counted wide that is not only breaks its line earlier.
bool isWide(char32_t c) {
    return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0xA4CF) || (c >= 0xA960 && c <= 0xA97F) ||
           (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE10 && c <= 0xFE19) ||
           (c >= 0xFE30 && c <= 0xFE6F) || (c >= 0xFF00 && c <= 0xFF60) || (c >= 0xFFE0 && c <= 0xFFE6) ||
           (c >= 0x2600 && c <= 0x27BF) || (c >= 0x16FE0 && c <= 0x18CFF) || (c >= 0x1B000 && c <= 0x1B2FF) ||
           (c >= 0x1F000 && c <= 0x1FAFF) || (c >= 0x20000 && c <= 0x3FFFD);
}

bool combining(char32_t c) {
    if (c < 0x300)
        return false;
    const QChar::Category category = QChar::category(c);
    return category == QChar::Mark_NonSpacing || category == QChar::Mark_SpacingCombining ||
           category == QChar::Mark_Enclosing;
}

} // namespace

ShownText shownText(const QString& text) {
    ShownText shown;
    QString& out = shown.text;
    out.reserve(text.size());
    qsizetype plainStart = 0;
    // The text before `at` as it is, then the mark; the text goes on at `resume`.
    const auto markAt = [&](qsizetype at, qsizetype resume, const QString& mark) {
        out += QStringView(text).sliced(plainStart, at - plainStart);
        shown.marks.append({out.size(), mark.size()});
        out += mark;
        plainStart = resume;
    };
    const auto* const data = reinterpret_cast<const char16_t*>(text.utf16());
    const qsizetype size = text.size();
    // The marks of single hidden characters, made once each.
    QHash<char32_t, QString> singles;
    for (qsizetype i = 0; i < size;) {
        // Printable ASCII other than the space needs no look (most of any command).
        while (i < size && data[i] > 0x20 && data[i] < 0x7F)
            ++i;
        if (i == size)
            break;
        const qsizetype at = i;
        const char16_t u = data[at];
        if ((at == 0 || data[at - 1] == u'\n') && (u == u'\n' || u == u'\r' || blank(QChar(u)))) {
            const auto [lines, after] = blankLines(text, at);
            if (lines > kBlankLines) {
                // On a line of its own: the line feed after the mark stands for the last one.
                markAt(at, after - 1, QStringLiteral("<空行×%1>").arg(lines));
                i = after;
                continue;
            }
        }
        if (blank(text[at])) {
            qsizetype end = at;
            while (end < text.size() && blank(text[end]))
                ++end;
            if (end - at > kBlankRun)
                markAt(at, end, blankRunMark(QStringView(text).sliced(at, end - at)));
            i = end;
            continue;
        }
        if (crlfAt(text, at)) {
            // The line ends as with a line feed alone.
            out += QStringView(text).sliced(plainStart, at - plainStart);
            plainStart = at + 1;
            i = at + 1;
            continue;
        }
        const auto [c, width] = codePointAt(text, at);
        i += width;
        if (c == U'\n' || !platform::isHiddenCharacter(c))
            continue;
        qsizetype count = 1;
        while (i < text.size() && !crlfAt(text, i) && codePointAt(text, i).first == c) {
            i += width;
            ++count;
        }
        if (count > 1) {
            markAt(at, i, platform::hiddenMark(c, count));
        } else {
            auto mark = singles.find(c);
            if (mark == singles.end())
                mark = singles.insert(c, platform::hiddenMark(c));
            markAt(at, i, *mark);
        }
    }
    out += QStringView(text).sliced(plainStart);
    return shown;
}

QList<ShownPiece> shownPieces(const QString& text) {
    const ShownText shown = shownText(text);
    QList<ShownPiece> pieces;
    qsizetype at = 0;
    for (const ShownText::Mark& mark : shown.marks) {
        if (mark.from > at)
            pieces.append({shown.text.sliced(at, mark.from - at), false});
        pieces.append({shown.text.sliced(mark.from, mark.length), true});
        at = mark.from + mark.length;
    }
    if (at < shown.text.size())
        pieces.append({shown.text.sliced(at), false});
    return pieces;
}

qsizetype sourceLineCount(QStringView text) {
    qsizetype lines = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == QLatin1Char('\n') || (c == QLatin1Char('\r') && (i + 1 == text.size() || text[i + 1] != QLatin1Char('\n'))))
            ++lines;
    }
    const bool ended = !text.isEmpty() && (text.back() == QLatin1Char('\n') || text.back() == QLatin1Char('\r'));
    return text.isEmpty() || ended ? lines : lines + 1;
}

qsizetype characterCount(QStringView text) {
    qsizetype pairs = 0;
    for (qsizetype i = 0; i + 1 < text.size(); ++i) {
        if (text[i].isHighSurrogate() && text[i + 1].isLowSurrogate()) {
            ++pairs;
            ++i;
        }
    }
    return text.size() - pairs;
}

// ---- display lines ----------------------------------------------------------------------------

ShownLines::Advances::Advances(const QFont& font) {
    const QFontMetricsF metrics(font);
    for (char16_t c = 0x20; c < 0x7F; ++c) {
        ascii[c] = float(metrics.horizontalAdvance(QChar(c)));
        narrow = std::max(narrow, ascii[c]);
    }
    wide = std::max(float(metrics.horizontalAdvance(QStringLiteral("中"))), narrow);
    tab = 4 * ascii[u' '];
    if (tab <= 0)
        tab = 4 * narrow;
}

float ShownLines::Advances::of(char32_t c) const {
    if (c < 0x80)
        return ascii[c];
    if (isWide(c))
        return wide;
    if (combining(c))
        return 0;
    return narrow;
}

ShownLines::ShownLines(ShownText shown, const QFont& font, qreal width, qsizetype stopAfter)
    : m_shown(std::move(shown)), m_width(width) {
    const Advances advances(font);
    const QString& text = m_shown.text;
    const auto* const data = reinterpret_cast<const char16_t*>(text.utf16());
    const qsizetype size = text.size();
    m_starts.push_back(0);
    qreal x = 0;
    qsizetype units = 0;
    qsizetype nextMark = 0;
    // A new line at `at`: after a line break, or a continued one where the line was broken.
    const auto newLine = [&](qsizetype at, bool continued) {
        m_starts.push_back(continued ? -(at + 1) : at);
        x = 0;
        units = 0;
        if (stopAfter > 0 && count() > stopAfter)
            m_complete = false;
    };
    for (qsizetype i = 0; i < size && m_complete;) {
        // Printable ASCII up to the next mark: most of any text, on the quickest way.
        const qsizetype markFrom = nextMark < m_shown.marks.size() ? m_shown.marks[nextMark].from : size;
        while (i < markFrom && data[i] >= 0x20 && data[i] < 0x7F && m_complete) {
            const float w = advances.ascii[data[i]];
            if (units > 0 && (x + w > width || units >= kLineUnits))
                newLine(i, true);
            x += w;
            ++units;
            ++i;
        }
        if (i == size || !m_complete)
            break;
        if (i == markFrom) {
            const ShownText::Mark mark = m_shown.marks[nextMark++];
            qreal w = 0;
            for (qsizetype j = mark.from; j < mark.from + mark.length; ++j)
                w += advances.of(text[j].unicode());
            if (x > 0 && (x + w > width || units + mark.length > kLineUnits))
                newLine(i, true);
            x += w;
            units += mark.length;
            i += mark.length;
            continue;
        }
        const char16_t u = text[i].unicode();
        if (u == u'\n') {
            ++i;
            newLine(i, false);
            continue;
        }
        const auto [c, n] = codePointAt(text, i);
        qreal w = u == u'\t' ? advances.tab - std::fmod(x, qreal(advances.tab)) : advances.of(c);
        const bool breaksBefore = units > 0 && ((x + w > width && w > 0) || units + n > kLineUnits);
        if (breaksBefore && (!combining(c) || units + n > kLineUnits)) {
            newLine(i, true);
            if (u == u'\t')
                w = advances.tab;
        }
        x += w;
        units += n;
        i += n;
    }
}

qsizetype ShownLines::start(qsizetype line) const {
    const qsizetype s = m_starts[size_t(line)];
    return s < 0 ? -s - 1 : s;
}

bool ShownLines::continues(qsizetype line) const {
    return line + 1 < count() && m_starts[size_t(line + 1)] < 0;
}

qsizetype ShownLines::length(qsizetype line) const {
    const qsizetype from = start(line);
    qsizetype to = line + 1 < count() ? start(line + 1) : m_shown.text.size();
    if (!continues(line) && to > from && m_shown.text[to - 1] == QLatin1Char('\n'))
        --to;
    return to - from;
}

qsizetype ShownLines::lineAt(qsizetype offset) const {
    // The last line that starts at or before the offset.
    qsizetype low = 0;
    qsizetype high = count() - 1;
    while (low < high) {
        const qsizetype mid = (low + high + 1) / 2;
        if (start(mid) <= offset)
            low = mid;
        else
            high = mid - 1;
    }
    return low;
}

QList<ShownText::Mark> ShownLines::marksIn(qsizetype from, qsizetype length) const {
    QList<ShownText::Mark> found;
    const auto& marks = m_shown.marks;
    auto it = std::lower_bound(marks.begin(), marks.end(), from, [](const ShownText::Mark& m, qsizetype at) {
        return m.from + m.length <= at;
    });
    for (; it != marks.end() && it->from < from + length; ++it) {
        const qsizetype a = std::max(it->from, from);
        const qsizetype b = std::min(it->from + it->length, from + length);
        found.append({a - from, b - a});
    }
    return found;
}

} // namespace vantrel::workbench
