#include "workbench/markdown_limits.h"

#include <QRegularExpression>
#include <QStringView>

namespace vantrel::workbench {

namespace {

constexpr qsizetype kMaxChars = 16000;
constexpr int kMaxLines = 400;
constexpr int kMaxTableCells = 150;
constexpr int kMaxListItems = 400; // list markers, nested ones included
constexpr qsizetype kMaxUnbrokenRun = 2000;
// The reader's work on inline marks, in units of about 40 ns: each paragraph's marks times those
// marks and an eighth of its length (every mark makes the toolkit go over the formats and the
// text of its paragraph again), and a fixed cost per mark and per table cell.
constexpr qint64 kMaxMarkWork = 300000;
constexpr qint64 kWorkPerMark = 200;
constexpr qint64 kWorkPerCell = 1200;

// Characters where the markdown reader may start or end an inline span (emphasis, code, links,
// autolinks, entities, escapes), each handed over as a piece of its own; an autolink (after ":" or
// around "@") makes two.
int inlineMarks(QChar c) {
    switch (c.unicode()) {
    case ':':
    case '@':
        return 2;
    case '`':
    case '*':
    case '_':
    case '~':
    case '\\':
    case '&':
    case '[':
    case ']':
    case '<':
    case '!':
        return 1;
    default:
        return 0;
    }
}

bool isBlank(QChar c) {
    return c == u' ' || c == u'\t';
}

// The list markers ("-", "*", "+" or a number with "." or ")", followed by a blank) and quote marks
// before a line's text, with their blanks: how many list markers, and where the text begins.
struct LinePrefix {
    int listItems = 0;
    qsizetype textStart = 0;
};

LinePrefix linePrefix(QStringView line) {
    LinePrefix prefix;
    qsizetype at = 0;
    const qsizetype size = line.size();
    while (true) {
        while (at < size && isBlank(line[at]))
            ++at;
        if (at >= size)
            break;
        const QChar c = line[at];
        if (c == u'>') {
            ++at;
            continue;
        }
        if ((c == u'-' || c == u'*' || c == u'+') && at + 1 < size && isBlank(line[at + 1])) {
            ++prefix.listItems;
            at += 2;
            continue;
        }
        qsizetype digits = at;
        while (digits < size && digits - at < 9 && line[digits].isDigit())
            ++digits;
        if (digits > at && digits + 1 < size && (line[digits] == u'.' || line[digits] == u')') &&
            isBlank(line[digits + 1])) {
            ++prefix.listItems;
            at = digits + 2;
            continue;
        }
        break;
    }
    prefix.textStart = at;
    return prefix;
}

bool isFence(QStringView text) {
    return text.startsWith(u"```") || text.startsWith(u"~~~");
}

// The cells of a table line ("| a | b |" has two); a separator line ("|---|:-:|") none.
int tableCells(QStringView text) {
    const qsizetype pipes = text.count(u'|');
    if (pipes == 0)
        return 0;
    bool separator = true;
    for (const QChar c : text)
        separator = separator && (c == u'|' || c == u'-' || c == u':' || isBlank(c));
    if (separator)
        return 0;
    const QStringView trimmed = text.trimmed();
    qsizetype cells = pipes + 1;
    if (trimmed.startsWith(u'|'))
        --cells;
    if (trimmed.endsWith(u'|') && trimmed.size() > 1)
        --cells;
    return int(std::max<qsizetype>(cells, 1));
}

} // namespace

bool hasUnbrokenRun(const QString& text) {
    qsizetype run = 0;
    for (const QChar c : text) {
        // Blanks break a line, and so does any character of the scripts from the CJK radicals on.
        if (c.isSpace() || c.unicode() >= 0x2E80)
            run = 0;
        else if (++run > kMaxUnbrokenRun)
            return true;
    }
    return false;
}

bool markdownLaysOutInTime(const QString& markdown) {
    static const QRegularExpression imageAddress(QStringLiteral(R"(\]\(data:[^)]*\))"));
    QString text = markdown;
    if (text.contains(QLatin1String("](data:")))
        text.remove(imageAddress);
    if (text.size() > kMaxChars || hasUnbrokenRun(text))
        return false;

    int lines = 0, cells = 0, listItems = 0;
    qint64 markWork = 0;
    qint64 marks = 0, length = 0; // of the paragraph being read
    bool inCode = false;
    const auto paragraphWork = [&] { return marks * (marks + length / 8 + kWorkPerMark); };
    const auto endParagraph = [&] {
        markWork += paragraphWork();
        marks = length = 0;
    };
    const QStringView all(text);
    for (qsizetype at = 0; at <= all.size();) {
        qsizetype end = all.indexOf(u'\n', at);
        if (end < 0)
            end = all.size();
        const QStringView line = all.mid(at, end - at);
        at = end + 1;
        if (++lines > kMaxLines)
            return false;

        const LinePrefix prefix = linePrefix(line);
        const QStringView content = line.mid(prefix.textStart);
        listItems += prefix.listItems;
        if (isFence(content)) {
            endParagraph();
            inCode = !inCode;
            continue;
        }
        if (inCode)
            continue; // a code line is read as it stands
        const int lineCells = tableCells(content);
        cells += lineCells;
        markWork += lineCells * kWorkPerCell;
        if (cells > kMaxTableCells || listItems > kMaxListItems)
            return false;
        // A blank line, a list item, a heading and a table line begin a paragraph of their own;
        // other lines continue the one before.
        if (content.isEmpty() || prefix.listItems > 0 || content.startsWith(u'#') || lineCells > 0)
            endParagraph();
        for (const QChar c : content)
            marks += inlineMarks(c);
        length += content.size();
        if (content.startsWith(u'#') || lineCells > 0)
            endParagraph();
        if (markWork + paragraphWork() > kMaxMarkWork)
            return false;
    }
    endParagraph();
    return markWork <= kMaxMarkWork;
}

} // namespace vantrel::workbench
