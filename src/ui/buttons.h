#pragma once

// The three looks of a push button in a colour: coloured text, white text on the colour, and
// coloured text in a coloured frame.

#include "ui/theme.h"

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

} // namespace vantrel::ui
