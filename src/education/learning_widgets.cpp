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

QLabel* plainLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setText(text);
    return label;
}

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
        .arg(name, css(color::brand), css(color::textOnBrand), px(radius::control), px(space::s), px(space::xl),
             px(font::body), css(color::brandHover), css(color::brandDisabled));
}

QString secondaryButtonStyle(const QString& name) {
    return QStringLiteral("QPushButton#%1 { background: %2; color: %3; border: 1px solid %4; border-radius: %5;"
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
    return QStringLiteral("QLineEdit, QPlainTextEdit { background: %1; border: 1px solid %2; border-radius: %3;"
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

// ---- GrowingTextEdit ------------------------------------------------------------------------

GrowingTextEdit::GrowingTextEdit(int maxLines, QWidget* parent) : QPlainTextEdit(parent), m_maxLines(maxLines) {
    setTabChangesFocus(true);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    connect(document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
            &GrowingTextEdit::fit);
    fit();
}

int GrowingTextEdit::heightFor(int lines) const {
    // What the frame, the style's padding and the margins take around the text area.
    const int chrome = qMax(0, height() - viewport()->height());
    return lines * fontMetrics().lineSpacing() + static_cast<int>(2 * document()->documentMargin()) + chrome;
}

void GrowingTextEdit::fit() {
    // The plain-text layout measures the document in lines.
    const int lines = qMax(1, static_cast<int>(document()->documentLayout()->documentSize().height()));
    const int wanted = heightFor(qMin(lines, m_maxLines));
    if (wanted != height())
        setFixedHeight(wanted);
    // The plain-text scroll range counts a last line that only just fits; scroll only beyond it.
    setVerticalScrollBarPolicy(lines > m_maxLines ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
}

QSize GrowingTextEdit::sizeHint() const {
    return {QPlainTextEdit::sizeHint().width(), height()};
}

QSize GrowingTextEdit::minimumSizeHint() const {
    return {QPlainTextEdit::minimumSizeHint().width(), heightFor(1)};
}

void GrowingTextEdit::changeEvent(QEvent* event) {
    QPlainTextEdit::changeEvent(event);
    if (event->type() == QEvent::StyleChange || event->type() == QEvent::FontChange)
        fit();
}

// The frame and padding around the text are known once the input is laid out.
void GrowingTextEdit::showEvent(QShowEvent* event) {
    QPlainTextEdit::showEvent(event);
    fit();
}

void GrowingTextEdit::resizeEvent(QResizeEvent* event) {
    QPlainTextEdit::resizeEvent(event);
    fit();
}

// ---- FlowLayout -----------------------------------------------------------------------------

FlowLayout::FlowLayout(QWidget* parent, int hSpacing, int vSpacing, bool lastRight)
    : QLayout(parent), m_hSpacing(hSpacing), m_vSpacing(vSpacing), m_lastRight(lastRight) {
    setContentsMargins(0, 0, 0, 0);
}

FlowLayout::~FlowLayout() {
    while (QLayoutItem* item = takeAt(0))
        delete item;
}

void FlowLayout::addItem(QLayoutItem* item) {
    m_items.append(item);
}

QLayoutItem* FlowLayout::takeAt(int index) {
    return index >= 0 && index < m_items.size() ? m_items.takeAt(index) : nullptr;
}

void FlowLayout::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    arrange(rect, true);
}

QSize FlowLayout::sizeHint() const {
    int width = 0;
    int height = 0;
    for (QLayoutItem* item : m_items) {
        if (item->isEmpty())
            continue;
        const QSize hint = item->sizeHint();
        width += (width ? m_hSpacing : 0) + hint.width();
        height = qMax(height, hint.height());
    }
    const QMargins m = contentsMargins();
    return {width + m.left() + m.right(), height + m.top() + m.bottom()};
}

QSize FlowLayout::minimumSize() const {
    QSize size;
    for (QLayoutItem* item : m_items)
        if (!item->isEmpty())
            size = size.expandedTo(item->minimumSize());
    const QMargins m = contentsMargins();
    return size + QSize(m.left() + m.right(), m.top() + m.bottom());
}

int FlowLayout::arrange(const QRect& rect, bool apply) const {
    const QMargins m = contentsMargins();
    const QRect area = rect.adjusted(m.left(), m.top(), -m.right(), -m.bottom());
    struct Placed {
        QLayoutItem* item;
        QRect geometry;
    };
    QList<QList<Placed>> lines(1);
    int x = area.x();
    int y = area.y();
    int lineHeight = 0;
    for (QLayoutItem* item : m_items) {
        if (item->isEmpty())
            continue;
        QSize hint = item->sizeHint().boundedTo(QSize(area.width(), QWIDGETSIZE_MAX));
        if (item->hasHeightForWidth())
            hint.setHeight(item->heightForWidth(hint.width()));
        if (x > area.x() && x + hint.width() > area.right() + 1) {
            x = area.x();
            y += lineHeight + m_vSpacing;
            lineHeight = 0;
            lines.append(QList<Placed>());
        }
        lines.last().append(Placed{item, QRect(QPoint(x, y), hint)});
        x += hint.width() + m_hSpacing;
        lineHeight = qMax(lineHeight, hint.height());
    }
    if (apply) {
        for (QList<Placed>& line : lines) {
            int height = 0;
            for (const Placed& p : line)
                height = qMax(height, p.geometry.height());
            for (Placed& p : line) {
                QRect g = p.geometry;
                g.moveTop(g.top() + (height - g.height()) / 2); // centred on the line
                if (m_lastRight && p.item == m_items.last() && &p == &line.last())
                    g.moveRight(area.right());
                p.item->setGeometry(g);
            }
        }
    }
    return y + lineHeight - rect.y() + m.bottom();
}

// ---- ElidedLabel ----------------------------------------------------------------------------

ElidedLabel::ElidedLabel(const QString& text, QWidget* parent) : QWidget(parent), m_text(text) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

void ElidedLabel::setText(const QString& text) {
    m_text = text;
    updateGeometry();
    update();
}

QSize ElidedLabel::sizeHint() const {
    return {fontMetrics().horizontalAdvance(m_text), fontMetrics().height()};
}

QSize ElidedLabel::minimumSizeHint() const {
    return {0, fontMetrics().height()};
}

void ElidedLabel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setPen(palette().color(QPalette::WindowText));
    p.drawText(rect(), Qt::AlignVCenter | Qt::AlignLeft, fontMetrics().elidedText(m_text, Qt::ElideRight, width()));
}

} // namespace vantrel::education
