/*
 * Builds labels by role. Every label shows plain text, a paragraph adds word wrap, and the
 * overloads that take a look set textStyle as the label's whole style sheet, replacing any it had.
 */
#include "ui/text.h"

#include <QLabel>

namespace vantrel::ui {

using namespace theme;

QString textStyle(const TextLook& look) {
    // The weight is written as a bare number; for example, 600 gives "font-weight: 600;".
    return QStringLiteral("color: %1; font-size: %2; font-weight: %3; background: transparent;")
        .arg(css(look.color), px(look.size), QString::number(look.weight));
}

QLabel* label(const QString& text, QWidget* parent) {
    auto* l = new QLabel(parent);
    l->setTextFormat(Qt::PlainText);
    l->setText(text);
    return l;
}

QLabel* label(const QString& text, const TextLook& look, QWidget* parent) {
    QLabel* l = label(text, parent);
    l->setStyleSheet(textStyle(look));
    return l;
}

QLabel* paragraph(const QString& text, QWidget* parent) {
    QLabel* l = label(text, parent);
    l->setWordWrap(true);
    return l;
}

QLabel* paragraph(const QString& text, const TextLook& look, QWidget* parent) {
    QLabel* l = paragraph(text, parent);
    l->setStyleSheet(textStyle(look));
    return l;
}

} // namespace vantrel::ui
