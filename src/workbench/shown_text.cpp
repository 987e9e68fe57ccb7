#include "workbench/shown_text.h"

#include "platform/hidden_characters.h"

#include <QFontMetricsF>
#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace vantrel::workbench {

using platform::codePointAt;

namespace {

// Runs of blanks longer than this on one line, and more blank lines in a row than this, show as
// a mark with their length: anything shorter reads as written (indentation, paragraphs) and
// cannot push the rest of the text out of sight.
constexpr qsizetype kBlankRun = 8;
constexpr int kBlankLines = 2;
// The most code units of one display line, whatever their widths.
constexpr qsizetype kLineUnits = 256;
// More combining marks in a row than this (on one character) show as one mark with their number:
// a pile of them paints far above or below its line.
constexpr qsizetype kCombiningMarks = 4;

// A character that shows as empty room on its line: a tab or any space character.
bool blank(QChar c) {
    const char16_t u = c.unicode();
    // The space separators (category Zs), by their list: this runs for every character.
    return u == u' ' || u == u'\t' || u == 0x00A0 || u == 0x1680 || (u >= 0x2000 && u <= 0x200A) ||
           u == 0x202F || u == 0x205F || u == 0x3000;
}

bool crlfAt(const QString& text, qsizetype i) {
    return text[i] == QLatin1Char('\r') && i + 1 < text.size() && text[i + 1] == QLatin1Char('\n');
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
    // The shown text is written through a pointer into room made ahead, since a text of hidden
    // characters of many kinds gets a mark for each one of them.
    QString& out = shown.text;
    out.resize(text.size() + platform::kHiddenMarkRoom);
    qsizetype used = 0;
    const auto* const data = reinterpret_cast<const char16_t*>(text.utf16());
    const qsizetype size = text.size();
    qsizetype plainStart = 0;
    // Out of room, the text and the marks grow to what the rest of the text will need if it goes
    // on as it went so far (at least twice the room), so that they grow once or twice.
    // `reached`: how far the text has been read once these `more` are written.
    const auto room = [&](qsizetype more, qsizetype reached) {
        if (used + more > out.size()) {
            const double rest = double(size) / double(std::max<qsizetype>(1, reached)) * 1.1;
            const auto wanted = qsizetype(double(used + more) * rest) + platform::kHiddenMarkRoom;
            out.resize(std::max({2 * out.size(), used + more, wanted}));
            shown.marks.reserve(std::max(shown.marks.size() + 16, qsizetype(double(shown.marks.size()) * rest)));
        }
        return reinterpret_cast<char16_t*>(out.data()) + used;
    };
    // The text before `at` as it is.
    const auto plainTo = [&](qsizetype at) {
        const qsizetype n = at - plainStart;
        if (n > 0) {
            std::copy_n(data + plainStart, n, room(n, at));
            used += n;
        }
    };
    // The text before `at` as it is, then the mark; the text goes on at `resume`.
    const auto markAt = [&](qsizetype at, qsizetype resume, const QString& mark) {
        plainTo(at);
        shown.marks.append({used, mark.size()});
        std::copy_n(reinterpret_cast<const char16_t*>(mark.utf16()), mark.size(), room(mark.size(), resume));
        used += mark.size();
        plainStart = resume;
    };
    const auto hiddenAt = [&](qsizetype at, qsizetype resume, char32_t c, qsizetype count) {
        plainTo(at);
        const qsizetype length = platform::writeHiddenMark(room(platform::kHiddenMarkRoom, resume), c, count);
        shown.marks.append({used, length});
        used += length;
        plainStart = resume;
    };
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
        if (blank(QChar(u))) {
            qsizetype end = at;
            while (end < size && blank(QChar(data[end])))
                ++end;
            if (end - at > kBlankRun)
                markAt(at, end, blankRunMark(QStringView(text).sliced(at, end - at)));
            i = end;
            continue;
        }
        if (crlfAt(text, at)) {
            // The line ends as with a line feed alone.
            plainTo(at);
            plainStart = at + 1;
            i = at + 1;
            continue;
        }
        const auto [c, width] = codePointAt(text, at);
        i += width;
        if (c == U'\n')
            continue;
        if (!platform::isHiddenCharacter(c)) {
            if (!combining(c))
                continue;
            // The combining marks that follow (hidden ones show as their own marks): as they are
            // when few, else one counted mark, of the one mark repeated or of a mixed pile.
            qsizetype count = 1;
            bool same = true;
            while (i < size) {
                const auto [next, n] = codePointAt(text, i);
                if (!combining(next) || platform::isHiddenCharacter(next))
                    break;
                same = same && next == c;
                i += n;
                ++count;
            }
            if (count > kCombiningMarks) {
                if (same)
                    hiddenAt(at, i, c, count);
                else
                    markAt(at, i, QStringLiteral("<组合字符×%1>").arg(count));
            }
            continue;
        }
        qsizetype count = 1;
        while (i < size && !crlfAt(text, i) && codePointAt(text, i).first == c) {
            i += width;
            ++count;
        }
        hiddenAt(at, i, c, count);
    }
    plainTo(size);
    out.resize(used);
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

ShownLines::ShownLines(ShownText shown, const QFont& font, qreal width, qsizetype stopAfter, QString prefix)
    : m_shown(std::move(shown)), m_prefix(std::move(prefix)), m_width(width) {
    const Advances advances(font);
    const QString& text = m_shown.text;
    const auto* const data = reinterpret_cast<const char16_t*>(text.utf16());
    const qsizetype size = text.size();
    const ShownText::Mark* const marks = m_shown.marks.constData();
    const qsizetype markCount = m_shown.marks.size();
    const float room = float(width);
    const qsizetype most = stopAfter > 0 ? stopAfter : std::numeric_limits<qsizetype>::max();
    m_starts.push_back(0);
    // The prefix is plain text on the first line: the shown text goes on after it.
    float x = 0;
    for (const QChar c : std::as_const(m_prefix))
        x += advances.of(c.unicode());
    qsizetype units = m_prefix.size();
    qsizetype nextMark = 0;
    const qsizetype shift = m_prefix.size();
    // A new line at `at`: after a line break, or a continued one where the line was broken.
    // False once there are more lines than asked for. (The caller starts its width and units
    // again, which stay out of it so that they can live in registers.)
    const auto newLine = [this, most, shift](qsizetype at, bool continued) {
        m_starts.push_back(continued ? -(shift + at + 1) : shift + at);
        return qsizetype(m_starts.size()) <= most;
    };
    // The widths of the two marks seen last: a text of hidden characters repeats a few marks.
    struct MarkWidths {
        const Advances& advances;
        struct Seen {
            const char16_t* text = nullptr;
            qsizetype length = 0;
            float width = 0;
        } seen[2];
        int next = 0;
        float of(const char16_t* text, qsizetype length) {
            for (const Seen& s : seen) {
                if (s.length == length && std::equal(text, text + length, s.text))
                    return s.width;
            }
            float w = 0;
            for (qsizetype j = 0; j < length; ++j)
                w += text[j] < 0x80 ? advances.ascii[text[j]] : advances.of(text[j]);
            seen[next] = {text, length, w};
            next ^= 1;
            return w;
        }
    } markWidths{advances, {}, 0};
    bool going = true;
    for (qsizetype i = 0; i < size && going;) {
        // Printable ASCII up to the next mark: most of any text, on the quickest way.
        const qsizetype markFrom = nextMark < markCount ? marks[nextMark].from : size;
        {
            float runX = x; // in registers
            qsizetype runUnits = units;
            const float* const ascii = advances.ascii;
            while (i < markFrom && data[i] >= 0x20 && data[i] < 0x7F) {
                const float w = ascii[data[i]];
                if (runUnits > 0 && (runX + w > room || runUnits >= kLineUnits)) {
                    runX = 0;
                    runUnits = 0;
                    if (!(going = newLine(i, true)))
                        break;
                }
                runX += w;
                ++runUnits;
                ++i;
            }
            x = runX;
            units = runUnits;
        }
        if (i == size || !going)
            break;
        if (i == markFrom) {
            const ShownText::Mark mark = marks[nextMark++];
            const float w = markWidths.of(data + mark.from, mark.length);
            if (x > 0 && (x + w > room || units + mark.length > kLineUnits)) {
                x = 0;
                units = 0;
                if (!(going = newLine(i, true)))
                    break;
            }
            x += w;
            units += mark.length;
            i += mark.length;
            continue;
        }
        const char16_t u = data[i];
        if (u == u'\n') {
            ++i;
            x = 0;
            units = 0;
            going = newLine(i, false);
            continue;
        }
        const auto [c, n] = codePointAt(text, i);
        float w = u == u'\t' ? advances.tab - std::fmod(x, advances.tab) : advances.of(c);
        const bool breaksBefore = units > 0 && ((x + w > room && w > 0) || units + n > kLineUnits);
        if (breaksBefore && (!combining(c) || units + n > kLineUnits)) {
            x = 0;
            units = 0;
            if (!(going = newLine(i, true)))
                break;
            if (u == u'\t')
                w = advances.tab;
        }
        x += w;
        units += n;
        i += n;
    }
    m_complete = going;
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
    qsizetype to = line + 1 < count() ? start(line + 1) : size();
    if (!continues(line) && to > from && to - 1 >= m_prefix.size() &&
        m_shown.text[to - 1 - m_prefix.size()] == QLatin1Char('\n'))
        --to;
    return to - from;
}

QString ShownLines::slice(qsizetype from, qsizetype length) const {
    const qsizetype p = m_prefix.size();
    if (from >= p)
        return m_shown.text.sliced(from - p, length);
    const qsizetype inPrefix = std::min(length, p - from);
    return m_prefix.sliced(from, inPrefix) + m_shown.text.sliced(0, length - inPrefix);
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
    // The marks count in the shown text, after the prefix.
    const qsizetype p = m_prefix.size();
    const qsizetype to = from + length - p;
    from -= p;
    const auto& marks = m_shown.marks;
    auto it = std::lower_bound(marks.begin(), marks.end(), from, [](const ShownText::Mark& m, qsizetype at) {
        return m.from + m.length <= at;
    });
    for (; it != marks.end() && it->from < to; ++it) {
        const qsizetype a = std::max(it->from, from);
        const qsizetype b = std::min(it->from + it->length, to);
        found.append({a - from, b - a});
    }
    return found;
}

} // namespace vantrel::workbench
