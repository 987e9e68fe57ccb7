#pragma once

// Characters that a text from outside can use to hide part of itself, and the marks that show
// them: what a confirmation or a notice draws in their place, so that every character of such a
// text can be seen.

#include <QString>
#include <QStringList>
#include <QStringView>
#include <utility>

namespace vantrel::platform {

// The code point at `i` (a lone surrogate stands for itself) and how many code units it takes.
inline std::pair<char32_t, qsizetype> codePointAt(QStringView text, qsizetype i) {
    const char16_t u = text[i].unicode();
    if (QChar::isHighSurrogate(u) && i + 1 < text.size() && text[i + 1].isLowSurrogate())
        return {QChar::surrogateToUcs4(u, text[i + 1].unicode()), 2};
    return {u, 1};
}

// A character that draws nothing, only empty room where no space is expected, or moves the text
// around it:
// - by category: control characters (tab and line feed among them: a caller that keeps them
//   decides so itself), format characters (zero-width, joiners, bidirectional controls, tags),
//   lone surrogates, and the line and paragraph separators;
// - by list: the other default-ignorable code points (the combining grapheme joiner, the Hangul
//   fillers U+115F, U+1160, U+3164 and U+FFA0, the Khmer inherent vowels, the Mongolian and other
//   variation selectors, the reserved U+2065 and U+FFF0–U+FFF8, the tag and reserved planes
//   U+E0000–U+E0FFF) and the characters that look blank in common fonts without being spaces
//   (the blank Braille pattern U+2800, the musical null notehead U+1D159).
// Space characters (category Zs) are not in it: they are blanks, and read as written when few.
bool isHiddenCharacter(char32_t c);

// The mark of `count` of the hidden character `c` in a row: "<U+202E>", "<U+FEFF×100000>".
QString hiddenMark(char32_t c, qsizetype count = 1);
// The same, written at `to`, which has room for kHiddenMarkRoom code units; gives its length.
inline constexpr qsizetype kHiddenMarkRoom = 32;
qsizetype writeHiddenMark(char16_t* to, char32_t c, qsizetype count = 1);

// The text as units of one line each: a run of one hidden character (line breaks among them) as
// its mark, every other character with the marks that combine with it (a grapheme cluster), so
// that a text cut between units is never cut inside a character.
QStringList markedUnits(QStringView text);

// Outside text as one line of a notice: hidden characters (line breaks among them) as their marks;
// longer than `max` code units, its start, "…" and, when `tail` is not 0, its last `tail` units,
// cut between units; one holding right-to-left text between the isolates U+2068 and U+2069, so
// that it cannot reorder the text around it. `continues`: the text goes on past what is given,
// so it ends in "…" whatever its length. Without a tail only the text's start is looked at.
QString shownLine(QStringView text, qsizetype max, qsizetype tail = 0, bool continues = false);

} // namespace vantrel::platform
