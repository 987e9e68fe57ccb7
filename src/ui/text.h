#pragma once

// Labels by role. A role is a look from the theme (colour, pixel size, weight); a screen asks for
// a label of a role instead of writing its style sheet, and varies a role where it needs to:
//
//     auto* count = ui::label(text, ui::text::hint, parent);
//     auto* state = ui::label(text, ui::text::body.in(color::danger).weighted(700), parent);
//
// Labels show their text as plain text; their background stays transparent.

#include "ui/theme.h"

#include <QColor>
#include <QString>

class QLabel;
class QWidget;

namespace vantrel::ui {

// How a text looks: its colour, its size in pixels and its weight (400 regular, 600 semibold, 700
// bold).
struct TextLook {
    QColor color;
    int size = theme::font::body;
    int weight = 400;

    constexpr TextLook in(const QColor& c) const { return {c, size, weight}; }
    constexpr TextLook sized(int pixels) const { return {color, pixels, weight}; }
    constexpr TextLook weighted(int w) const { return {color, size, w}; }
};

// The roles that the screens share.
namespace text {
using namespace theme;
// Dialogs' and sheets' titles.
inline constexpr TextLook dialogTitle{color::textTitle, font::title, 600};
// A panel's or card's heading, and a lighter one.
inline constexpr TextLook heading{color::textTitle, font::emphasis, 700};
inline constexpr TextLook subheading{color::textTitle, font::emphasis, 600};
// A section's title inside a dialog or card.
inline constexpr TextLook sectionTitle{color::textTitle, font::body, 700};
// Names, labels, the main text; a name or value that stands out.
inline constexpr TextLook label{color::textTitle, font::body};
inline constexpr TextLook strong{color::textTitle, font::body, 600};
// Values and body text set apart from titles.
inline constexpr TextLook body{color::textBody, font::body};
// Descriptions and notes; meta lines and counts; an empty list's text.
inline constexpr TextLook secondary{color::textSecondary, font::small};
inline constexpr TextLook meta{color::textTertiary, font::small};
inline constexpr TextLook empty{color::textTertiary, font::body};
// Subtitles and progress lines; small captions.
inline constexpr TextLook hint{color::textHint, font::small};
inline constexpr TextLook caption{color::textHint, font::caption};
// An inline error; an inline confirmation.
inline constexpr TextLook error{color::error, font::small};
inline constexpr TextLook success{color::success, font::small};
} // namespace text

// The style sheet of a look: colour, size, weight and a transparent background. A widget's own
// additions (padding, line height) follow it.
QString textStyle(const TextLook& look);

// A one-line label of plain text in `look` (without one: in the look its parents give it).
QLabel* label(const QString& text, const TextLook& look, QWidget* parent);
QLabel* label(const QString& text, QWidget* parent);
// A label of plain text that wraps its lines.
QLabel* paragraph(const QString& text, const TextLook& look, QWidget* parent);
QLabel* paragraph(const QString& text, QWidget* parent);

} // namespace vantrel::ui
