#pragma once

// A text from outside (a command the server asks to run, its heading, its rationale) as the
// confirmation shows it, so that no part of it can hide: the characters that would not show as
// marks, and the display lines of a box of a fixed width, laid out once in one pass over the text
// whatever its length or its lines.

#include <QFont>
#include <QList>
#include <QString>
#include <QStringView>
#include <vector>

namespace vantrel::workbench {

// One piece of a text as the confirmation shows it: either the text itself or a mark (drawn in
// the danger colour) standing for what would not show.
struct ShownPiece {
    QString text;
    bool mark = false;
    bool operator==(const ShownPiece&) const = default;
};

// A text as it shows: its characters with the marks in place, and where the marks are.
struct ShownText {
    struct Mark {
        qsizetype from = 0;
        qsizetype length = 0;
    };
    QString text;
    QList<Mark> marks; // in order, none overlapping
};

// What shows of `text`, within a few lines: a run of one hidden character (platform's
// isHiddenCharacter, tab and line feed aside: one that draws nothing, looks blank or reorders the
// text around it) as one mark, "<U+202E>" or "<U+FEFF×100000>"; a run of more than 8 blanks on a
// line as "<空格×N>", "<制表符×N>" or, mixed or other blanks, "<空白×N>"; more than 2 blank lines
// in a row (lines of blanks only) as "<空行×N>" on a line of its own; more than 4 combining marks
// in a row (on one character) as one mark, "<U+0332×250>", or "<组合字符×N>" when they differ. A
// line ends with a line feed
// or with a carriage return and a line feed, which show alike as a line break; any other carriage
// return is a hidden character. Everything else is kept as it is, so that ordinary indentation
// and paragraphs read as written. The text itself (what runs) is never changed.
ShownText shownText(const QString& text);
// The same as pieces: joined, they are what the box shows.
QList<ShownPiece> shownPieces(const QString& text);

// The lines of a command as it runs: a line feed, a carriage return and a line feed, or a lone
// carriage return each end one; a last line without an end counts too ("" has none).
qsizetype sourceLineCount(QStringView text);
// The characters of a text: its code points (a surrogate pair is one).
qsizetype characterCount(QStringView text);

// The display lines of a shown text in a box `width` pixels wide for `font`: each line of the
// text, broken where it would pass the width (never inside a mark, a surrogate pair or before a
// combining mark) and in any case after 256 code units (a pile of combining marks). Widths are
// estimated from the font without laying anything out: the font's own advances for ASCII, the
// advance of a CJK character for the wide characters of East Asian scripts and emoji, none for
// combining marks, the widest ASCII advance for the rest; tabs stop every 4 spaces. A line that
// still comes out wider than the box is drawn narrower, never cut.
//
// A plain `prefix` may stand before the shown text (a heading made of a command: "执行命令：" and
// the command's own shown text, which is shared, not copied). Offsets count in the prefix and the
// shown text together.
class ShownLines {
public:
    ShownLines() = default;
    // Lays the text out; with `stopAfter` > 0 it stops once it has more lines than that
    // (complete() is then false).
    ShownLines(ShownText shown, const QFont& font, qreal width, qsizetype stopAfter = 0, QString prefix = {});

    const ShownText& shown() const { return m_shown; }
    const QString& prefix() const { return m_prefix; }
    qsizetype count() const { return qsizetype(m_starts.size()); }
    bool complete() const { return m_complete; }
    qreal width() const { return m_width; }
    // The prefix and the shown text: their length, a part of them, and all of them.
    qsizetype size() const { return m_prefix.size() + m_shown.text.size(); }
    QString slice(qsizetype from, qsizetype length) const;
    QString all() const { return m_prefix + m_shown.text; }

    // Where the line's characters are, without the line break that ends it.
    qsizetype start(qsizetype line) const;
    qsizetype length(qsizetype line) const;
    QString text(qsizetype line) const { return slice(start(line), length(line)); }
    // Whether the line was broken: the next one goes on with it.
    bool continues(qsizetype line) const;
    // The line that holds the character at `offset` (a line break: the line it ends).
    qsizetype lineAt(qsizetype offset) const;
    // The marks that fall in [from, from + length), as ranges relative to `from`.
    QList<ShownText::Mark> marksIn(qsizetype from, qsizetype length) const;

    // The estimated advances (of the tab: the distance between tab stops).
    struct Advances {
        float ascii[128] = {};
        float narrow = 0; // the widest ASCII character
        float wide = 0;
        float tab = 0;
        explicit Advances(const QFont& font);
        float of(char32_t c) const;
    };

private:
    ShownText m_shown;
    QString m_prefix;
    qreal m_width = 0;
    // Where each line starts; a continued line (one that goes on from a break) as -(start + 1).
    std::vector<qsizetype> m_starts;
    bool m_complete = true;
};

} // namespace vantrel::workbench
