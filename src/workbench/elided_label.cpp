/*
 * Draws the label's text as a single line: newlines become spaces, the line is cut at the right
 * with an ellipsis to the contents width, and a tooltip with the whole text is set only when the
 * line was cut.
 */
#include "workbench/elided_label.h"

#include "ui/display_helpers.h"

#include <QPainter>
#include <QStyle>

namespace vantrel::workbench {

ElidedLabel::ElidedLabel(QWidget* parent) : ElidedLabel(QString(), parent) {}

ElidedLabel::ElidedLabel(const QString& text, QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setText(text);
}

QSize ElidedLabel::minimumSizeHint() const {
    // A minimum width of 0 lets layouts squeeze the label to any width, while the height still
    // follows QLabel's.
    return {0, QLabel::minimumSizeHint().height()};
}

void ElidedLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRect area = contentsRect();
    QString line = text();
    line.replace(QLatin1Char('\n'), QLatin1Char(' '));
    const QString shown = fontMetrics().elidedText(line, Qt::ElideRight, area.width());
    setToolTip(shown == line ? QString() : ui::plainToolTip(text()));
    style()->drawItemText(&painter, area, int(alignment()), palette(), isEnabled(), shown, foregroundRole());
}

} // namespace vantrel::workbench
