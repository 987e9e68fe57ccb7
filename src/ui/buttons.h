#pragma once

// The three looks of a push button in a colour: coloured text, white text on the colour, and
// coloured text in a coloured frame.

#include "ui/theme.h"

#include <QAbstractButton>
#include <QColor>
#include <QPushButton>
#include <QString>

namespace vantrel::ui {

enum class ButtonLook {
    Text,     // coloured text, no frame
    Filled,   // white text on the colour
    Outlined, // coloured text in a coloured frame
};

// A push button of one of the three looks in `color`, text at `fontPx`.
QPushButton* makeButton(ButtonLook look, const QString& text, const QColor& color, const QString& objectName,
                        QWidget* parent = nullptr, int fontPx = theme::font::body);

// The send button of a text field: a click hands the keyboard back to the field (when it takes
// input), so that what is typed next lands there and not on the button.
void returnsFocusTo(QAbstractButton* button, QWidget* field);

} // namespace vantrel::ui
