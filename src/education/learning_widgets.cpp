#include "education/learning_widgets.h"

#include "ui/spinner.h"
#include "ui/theme.h"

#include <QAbstractTextDocumentLayout>
#include <QFrame>
#include <QPainter>
#include <QResizeEvent>
#include <QStyleOptionButton>
#include <QStylePainter>

namespace vantrel::education {

using namespace ui::theme;

QLabel* chipLabel(const QString& text, const QColor& background, const QColor& foreground, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setStyleSheet(QStringLiteral("background: %1; color: %2; border-radius: %3; padding: %4 %5;"
                                        " font-size: %6;")
                             .arg(css(background), css(foreground), px(radius::small), px(space::xxs),
                                  px(space::s), px(font::caption)));
    return label;
}

QWidget* dividerLine(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFixedHeight(1);
    line->setStyleSheet(QStringLiteral("background: %1; border: none;").arg(css(color::divider)));
    return line;
}

QString primaryButtonStyle(const QString& name) {
    return QStringLiteral("QPushButton#%1 { background: %2; color: %3; border: none; border-radius: %4;"
                          " padding: %5 %6; font-size: %7; }"
                          "QPushButton#%1:hover { background: %8; }"
                          "QPushButton#%1:disabled { background: %9; }")
        .arg(name, css(color::brand), css(color::textOnBrand), px(radius::control), px(space::s),
             px(space::xl), px(font::body), css(color::brandHover), css(color::brandDisabled));
}

QString secondaryButtonStyle(const QString& name) {
    return QStringLiteral(
               "QPushButton#%1 { background: %2; color: %3; border: 1px solid %4; border-radius: %5;"
               " padding: %6 %7; font-size: %8; }"
               "QPushButton#%1:hover { background: %9; }"
               "QPushButton#%1:disabled { color: %10; }")
        .arg(name, css(color::surface), css(color::brand), css(color::brandBorder), px(radius::control),
             px(space::s), px(space::l), px(font::body), css(color::brandTintSubtle))
        .arg(css(color::textPlaceholder));
}

QString linkButtonStyle(const QString& name) {
    return QStringLiteral("QPushButton#%1 { background: transparent; color: %2; border: none;"
                          " padding: %3 %4; font-size: %5; }"
                          "QPushButton#%1:hover { background: %6; border-radius: %7; }"
                          "QPushButton#%1:disabled { color: %8; }")
        .arg(name, css(color::brand), px(space::xs), px(space::s), px(font::small), css(color::brandTint),
             px(radius::small), css(color::textPlaceholder));
}

QString inputStyle() {
    return QStringLiteral(
               "QLineEdit, QPlainTextEdit { background: %1; border: 1px solid %2; border-radius: %3;"
               " padding: %4 %5; font-size: %6; color: %7; }"
               "QLineEdit:focus, QPlainTextEdit:focus { border: 1px solid %8; background: %9; }")
        .arg(css(color::surfaceMuted), css(color::divider), px(radius::control), px(space::xs), px(space::m),
             px(font::body), css(color::textTitle), css(color::brand), css(color::surface));
}

// ---- BusyButton -----------------------------------------------------------------------------

BusyButton::BusyButton(const QString& text, const QColor& spinnerColor, QWidget* parent)
    : QPushButton(text, parent), m_label(text),
      m_spinner(new ui::Spinner(spinnerColor, size::smallSpinner, size::spinnerStroke, this)) {
    m_spinner->hide();
}

void BusyButton::setLabel(const QString& text) {
    m_label = text;
    update_();
}

void BusyButton::setBusy(bool busy, const QString& busyLabel) {
    m_busy = busy;
    m_busyLabel = busyLabel;
    update_();
}

void BusyButton::setBlocked(bool blocked) {
    m_blocked = blocked;
    update_();
}

void BusyButton::paintEvent(QPaintEvent* event) {
    if (!m_busy) {
        QPushButton::paintEvent(event);
        return;
    }
    // The button without its label; the spinner (a child) sits in its place or beside the busy
    // label. The button keeps its size.
    QStylePainter p(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    option.text.clear();
    option.icon = QIcon();
    p.drawControl(QStyle::CE_PushButton, option);
    if (!m_busyLabel.isEmpty()) {
        p.setPen(palette().color(QPalette::ButtonText));
        p.drawText(busyTextRect(), Qt::AlignVCenter | Qt::AlignLeft, m_busyLabel);
    }
}

QRect BusyButton::busyTextRect() const {
    const int textWidth = fontMetrics().horizontalAdvance(m_busyLabel);
    const int total = m_spinner->width() + space::s + textWidth;
    const int left = (width() - total) / 2 + m_spinner->width() + space::s;
    return {left, 0, textWidth + 1, height()};
}

void BusyButton::resizeEvent(QResizeEvent* event) {
    QPushButton::resizeEvent(event);
    placeSpinner();
}

void BusyButton::placeSpinner() {
    const int y = (height() - m_spinner->height()) / 2;
    if (m_busyLabel.isEmpty())
        m_spinner->move((width() - m_spinner->width()) / 2, y);
    else
        m_spinner->move(busyTextRect().left() - space::s - m_spinner->width(), y);
}

void BusyButton::update_() {
    setText(m_busy && !m_busyLabel.isEmpty() ? m_busyLabel : m_label);
    m_spinner->setVisible(m_busy);
    placeSpinner();
    setEnabled(!m_busy && !m_blocked);
    update();
}

} // namespace vantrel::education
