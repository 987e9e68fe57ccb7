/*
 * Builds styled push buttons from one colour and makes a button hand focus back to a field.
 * makeButton derives three translucent tints of the colour and fills one of three style sheets
 * with them and with the theme's radii, spacing and font size; returnsFocusTo connects a click to
 * the field.
 */
#include "ui/buttons.h"

#include "ui/theme.h"

namespace vantrel::ui {

using namespace theme;

QPushButton* makeButton(ButtonLook look, const QString& text, const QColor& c, const QString& objectName,
                        QWidget* parent, int fontPx) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(objectName);
    button->setCursor(Qt::PointingHandCursor);
    // Alpha 20 and 40 of 255 are the hover and pressed tints, alpha 110 the disabled colour;
    // working on copies leaves the caller's colour untouched.
    QColor soft = c;
    soft.setAlpha(20);
    QColor softer = c;
    softer.setAlpha(40);
    QColor faded = c;
    faded.setAlpha(110);
    QString sheet;
    switch (look) {
    case ButtonLook::Text:
        sheet = QStringLiteral(
                    "QPushButton { color: %1; background: transparent; border: none; border-radius: %2;"
                    " padding: %3 %4; font-size: %5; font-weight: 600; }"
                    "QPushButton:hover, QPushButton:focus { background: %6; }"
                    "QPushButton:pressed { background: %7; }"
                    "QPushButton:disabled { color: %8; background: transparent; }")
                    .arg(css(c), px(radius::small), px(space::xs), px(space::m + 2), px(fontPx), css(soft),
                         css(softer), css(faded));
        break;
    case ButtonLook::Filled:
        // Filled has no pressed state of its own; hover and focus show the colour at 1/1.12 of its
        // brightness through darker(112).
        sheet = QStringLiteral("QPushButton { color: %1; background: %2; border: none; border-radius: %3;"
                               " padding: %4 %5; font-size: %6; font-weight: 600; }"
                               "QPushButton:hover, QPushButton:focus { background: %7; }"
                               "QPushButton:disabled { background: %8; }")
                    .arg(css(color::textOnBrand), css(c), px(radius::control), px(space::s), px(space::xl),
                         px(fontPx), css(c.darker(112)), css(faded));
        break;
    case ButtonLook::Outlined:
        // The vertical padding is one pixel less than Filled's to make room for the 1px border, so
        // both looks come out the same height.
        sheet = QStringLiteral("QPushButton { color: %1; background: transparent; border: 1px solid %1;"
                               " border-radius: %2; padding: %3 %4; font-size: %5; font-weight: 600; }"
                               "QPushButton:hover, QPushButton:focus { background: %6; }"
                               "QPushButton:pressed { background: %7; }"
                               "QPushButton:disabled { color: %8; border-color: %8; }")
                    .arg(css(c), px(radius::control), px(space::s - 1), px(space::xl), px(fontPx), css(soft),
                         css(softer), css(faded));
        break;
    }
    button->setStyleSheet(sheet);
    return button;
}

void returnsFocusTo(QAbstractButton* button, QWidget* field) {
    // The field is the connection's context, so the connection ends with the field; a disabled or
    // hidden field is skipped and focus stays where the click put it.
    QObject::connect(button, &QAbstractButton::clicked, field, [field] {
        if (field->isEnabled() && field->isVisible())
            field->setFocus(Qt::OtherFocusReason);
    });
}

} // namespace vantrel::ui
