/*
 * Builds the pieces that the learning screens share, all styled from the theme's colour, spacing,
 * radius and font tokens. CardPanel works out its height for a given width from its header, a
 * one-pixel divider and its scrolling cards, capped at its maximum size. It watches the cards'
 * widget for layout requests so that the panel is resized when a card changes. BusyButton keeps a
 * normal label and a busy label; every setter goes through update_, which syncs the text, the
 * spinner, its position and the enabled state, and paintEvent draws the busy look by hand. The
 * remaining free functions each build and return a new widget, icon or style sheet.
 */
#include "education/learning_widgets.h"

#include "education/clamped_label.h"
#include "ui/icons.h"
#include "ui/spinner.h"
#include "ui/text.h"
#include "ui/theme.h"
#include "workbench/row_button.h"

#include <QAbstractTextDocumentLayout>
#include <QCoreApplication>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>
#include <QScrollArea>
#include <QStyleOptionButton>
#include <QStylePainter>
#include <QVBoxLayout>

namespace vantrel::education {

using namespace ui::theme;

QLabel* chipLabel(const QString& text, const QColor& background, const QColor& foreground, QWidget* parent) {
    auto* label = new QLabel(parent);
    // Plain text, so any markup-like characters in the chip's text are shown as they are.
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    // The vertical padding is xxs and the horizontal padding is s, which gives the chip its pill
    // shape.
    label->setStyleSheet(QStringLiteral("background: %1; color: %2; border-radius: %3; padding: %4 %5;"
                                        " font-size: %6;")
                             .arg(css(background), css(foreground), px(radius::small), px(space::xxs),
                                  px(space::s), px(font::caption)));
    return label;
}

QWidget* dividerLine(QWidget* parent) {
    auto* line = new QFrame(parent);
    // One pixel high; CardPanel::heightForWidth adds exactly one pixel for this divider.
    line->setFixedHeight(1);
    line->setStyleSheet(QStringLiteral("background: %1; border: none;").arg(css(color::divider)));
    return line;
}

QString primaryButtonStyle(const QString& name) {
    // Every rule is scoped to the button's object name (%1 is used in all three), so the sheet
    // does not spread to other buttons under the same parent.
    return QStringLiteral("QPushButton#%1 { background: %2; color: %3; border: none; border-radius: %4;"
                          " padding: %5 %6; font-size: %7; }"
                          "QPushButton#%1:hover { background: %8; }"
                          "QPushButton#%1:disabled { background: %9; }")
        .arg(name, css(color::brand), css(color::textOnBrand), px(radius::control), px(space::s),
             px(space::xl), px(font::body), css(color::brandHover), css(color::brandDisabled));
}

QString secondaryButtonStyle(const QString& name) {
    // The first arg call fills %1 to %9; %10 is then the lowest marker left, so the second arg
    // call fills it.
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
    // These selectors are not scoped to a name, so every line and multi-line edit under the widget
    // that takes this sheet is styled; on focus the border turns to the brand colour and the
    // background to the plain surface.
    return QStringLiteral(
               "QLineEdit, QPlainTextEdit { background: %1; border: 1px solid %2; border-radius: %3;"
               " padding: %4 %5; font-size: %6; color: %7; }"
               "QLineEdit:focus, QPlainTextEdit:focus { border: 1px solid %8; background: %9; }")
        .arg(css(color::surfaceMuted), css(color::divider), px(radius::control), px(space::xs), px(space::m),
             px(font::body), css(color::textTitle), css(color::brand), css(color::surface));
}

// ---- CardPanel ------------------------------------------------------------------------------

CardPanel::CardPanel(const QString& objectName, QSize maxSize, QWidget* parent)
    : QFrame(parent), m_max(maxSize) {
    // The selector uses the object name so the background and radius apply only to this frame and
    // not to child QFrames such as the divider.
    setObjectName(objectName);
    setStyleSheet(QStringLiteral("QFrame#%1 { background: %2; border-radius: %3; }")
                      .arg(objectName, css(color::surface), px(radius::sheet)));
    // Also caps what the layout may give the panel; heightForWidth caps its answer to the same
    // height.
    setMaximumSize(maxSize);
}

// The pointers are only kept, not owned. The cards are watched only if the scroll area already has
// its widget, so call this after setWidget.
void CardPanel::setParts(QWidget* header, QScrollArea* scroll) {
    m_header = header;
    m_scroll = scroll;
    if (QWidget* cards = scroll->widget())
        cards->installEventFilter(this);
}

// Adds the margins, the header's height (height-for-width when it supports it, else its size
// hint), one pixel for the divider, and the cards' height at the width left inside the margins and
// the scroll frame on both sides. Example: width 600, margins 16 on each side, no frame, header
// 40, cards 900 at width 568, maximum 700: 32 + 41 + 900 = 973, capped to 700, and the cards
// scroll beyond that.
int CardPanel::heightForWidth(int width) const {
    // Takes the layout's margins when there is a layout, otherwise the frame's own contents
    // margins.
    const QMargins m = layout() ? layout()->contentsMargins() : contentsMargins();
    int height = m.top() + m.bottom();
    if (m_header)
        height += (m_header->hasHeightForWidth() ? m_header->heightForWidth(width)
                                                 : m_header->sizeHint().height()) +
                  1; // the divider
    if (QWidget* cards = m_scroll ? m_scroll->widget() : nullptr) {
        const int inner = width - m.left() - m.right() - 2 * m_scroll->frameWidth();
        // -1 means the cards have no height-for-width answer, and then their size hint height is
        // used instead.
        const int forWidth = cards->hasHeightForWidth() ? cards->heightForWidth(inner) : -1;
        height += forWidth >= 0 ? forWidth : cards->sizeHint().height();
    }
    return qMin(height, m_max.height());
}

QSize CardPanel::sizeHint() const {
    // The preferred size is the full maximum width at the height the content needs there.
    return {m_max.width(), heightForWidth(m_max.width())};
}

QSize CardPanel::minimumSizeHint() const {
    // The panel may shrink down to just its header; the cards then scroll.
    return {0, m_header ? m_header->sizeHint().height() : 0};
}

bool CardPanel::eventFilter(QObject* watched, QEvent* event) {
    // The cards' layout changed: the overlay places the panel again on its layout request.
    if (m_scroll && watched == m_scroll->widget() && event->type() == QEvent::LayoutRequest) {
        // Drops the cached size hints so the next query recomputes them from the cards.
        updateGeometry();
        // Posted rather than sent, so the panel's own layout request is handled after the current
        // event, once the cards' new sizes are in place.
        QCoreApplication::postEvent(this, new QEvent(QEvent::LayoutRequest));
    }
    // The base result is returned, so the cards still receive their layout request.
    return QFrame::eventFilter(watched, event);
}

// ---- BusyButton -----------------------------------------------------------------------------

BusyButton::BusyButton(const QString& text, const QColor& spinnerColor, QWidget* parent)
    : QPushButton(text, parent), m_label(text),
      m_spinner(new ui::Spinner(spinnerColor, size::smallSpinner, size::spinnerStroke, this)) {
    // The spinner is a child of the button and stays hidden until the button is busy.
    m_spinner->hide();
}

void BusyButton::setLabel(const QString& text) {
    m_label = text;
    update_();
}

void BusyButton::setBusy(bool busy, const QString& busyLabel) {
    // The busy label is replaced on every call, so setBusy(false) also clears it through the
    // default argument.
    m_busy = busy;
    m_busyLabel = busyLabel;
    update_();
}

void BusyButton::setBlocked(bool blocked) {
    m_blocked = blocked;
    update_();
}

void BusyButton::paintEvent(QPaintEvent* event) {
    // Not busy: the ordinary push button painting with its text and icon.
    if (!m_busy) {
        QPushButton::paintEvent(event);
        return;
    }
    // The button without its label; the spinner (a child) sits in its place or beside the busy
    // label. The button keeps its size.
    QStylePainter p(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    // With no busy label the button's text stays the normal label (see update_), so its size hint
    // is unchanged while it paints blank.
    option.text.clear();
    option.icon = QIcon();
    p.drawControl(QStyle::CE_PushButton, option);
    if (!m_busyLabel.isEmpty()) {
        p.setPen(palette().color(QPalette::ButtonText));
        // Drawn by hand at the same rectangle that placeSpinner uses, so text and spinner line up.
        p.drawText(busyTextRect(), Qt::AlignVCenter | Qt::AlignLeft, m_busyLabel);
    }
}

QRect BusyButton::busyTextRect() const {
    // Centres the spinner, the gap and the text as one group and returns the text's part. Example:
    // width 200, spinner 16, gap 8, text 60: total 84, left = 58 + 24 = 82, and the spinner sits
    // at 82 - 8 - 16 = 58.
    const int textWidth = fontMetrics().horizontalAdvance(m_busyLabel);
    const int total = m_spinner->width() + space::s + textWidth;
    const int left = (width() - total) / 2 + m_spinner->width() + space::s;
    return {left, 0, textWidth + 1, height()};
}

void BusyButton::resizeEvent(QResizeEvent* event) {
    QPushButton::resizeEvent(event);
    // The centred spinner's position depends on the width, so it is placed again after every
    // resize.
    placeSpinner();
}

void BusyButton::placeSpinner() {
    // The spinner is always centred vertically; horizontally it is centred alone, or placed one
    // gap to the left of the busy label.
    const int y = (height() - m_spinner->height()) / 2;
    if (m_busyLabel.isEmpty())
        m_spinner->move((width() - m_spinner->width()) / 2, y);
    else
        m_spinner->move(busyTextRect().left() - space::s - m_spinner->width(), y);
}

void BusyButton::update_() {
    // While busy with a busy label, the button's text becomes that label, so its size hint fits
    // the busy text.
    setText(m_busy && !m_busyLabel.isEmpty() ? m_busyLabel : m_label);
    m_spinner->setVisible(m_busy);
    // Placed after the text changes, because the position depends on the busy label.
    placeSpinner();
    // Busy or blocked both disable the button, so no click reaches its action until both are
    // cleared.
    setEnabled(!m_busy && !m_blocked);
    update();
}

// ---- dialogs ----

ui::DialogFrame::Geometry learningGeometry(int width, int height, bool closeButton) {
    // Only the content size and the close-button flag are set; all other geometry fields keep
    // their defaults.
    ui::DialogFrame::Geometry g;
    g.content = QSize(width, height);
    g.closeButton = closeButton;
    return g;
}

QPushButton* actionButton(const QString& objectName, const QString& text, bool raised, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(objectName);
    button->setCursor(Qt::PointingHandCursor);
    // Raised buttons take the primary style. Others take the link style plus one more rule for the
    // same selector; being later in the sheet, it overrides the link style's font size with the
    // input size.
    button->setStyleSheet(
        raised ? primaryButtonStyle(objectName)
               : linkButtonStyle(objectName) +
                     QStringLiteral("QPushButton#%1 { font-size: %2; }").arg(objectName, px(font::input)));
    return button;
}

// ---- rows and list states ----

QIcon resultIcon(std::optional<bool> isCorrect, int size) {
    // No verdict gives the open check circle in the hint colour; a wrong verdict gives the red
    // close icon.
    if (!isCorrect)
        return ui::icon(QStringLiteral("checkCircle"), color::textHint, size);
    if (!*isCorrect)
        return ui::icon(QStringLiteral("close"), color::danger, size);
    // A filled green circle with a white check.
    QPixmap pm(size * 2, size * 2);
    pm.setDevicePixelRatio(2.0);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(color::success);
    const qreal s = size;
    // All coordinates are fractions of the size: the circle is inset by a tenth on each side, and
    // the check is stroked a tenth of the size wide.
    p.drawEllipse(QRectF(s * 0.1, s * 0.1, s * 0.8, s * 0.8));
    QPen pen(color::textOnBrand, s * 0.1, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    QPainterPath check;
    check.moveTo(s * 0.32, s * 0.52);
    check.lineTo(s * 0.45, s * 0.65);
    check.lineTo(s * 0.69, s * 0.39);
    p.drawPath(check);
    return QIcon(pm);
}

QLabel* iconLabel(const QIcon& icon, int size, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setPixmap(icon.pixmap(size, size));
    // A fixed size, so the row's layout neither stretches nor squeezes the mark.
    label->setFixedSize(size, size);
    return label;
}

DenseRow denseRow(QWidget* leading, const QString& title, const QString& subtitle, int titleLines,
                  bool clickable, QWidget* parent) {
    DenseRow out;
    // A clickable row is the RowButton itself; otherwise the row is a plain widget and button
    // stays null.
    if (clickable) {
        out.button = new workbench::RowButton(parent);
        out.button->setRadius(radius::small);
        out.widget = out.button;
    } else {
        out.widget = new QWidget(parent);
    }
    // The row layout is set on the row's widget; callers add trailing widgets to out.row after the
    // texts.
    out.row = new QHBoxLayout(out.widget);
    out.row->setContentsMargins(space::xs, space::s, space::xs, space::s);
    out.row->setSpacing(space::l);
    if (leading) {
        // The leading widget is reparented into the row whatever parent it had before.
        leading->setParent(out.widget);
        out.row->addWidget(leading, 0, Qt::AlignVCenter);
    }
    auto* texts = new QVBoxLayout;
    texts->setSpacing(space::xxs);
    out.title = new ClampedLabel(title, titleLines, out.widget);
    out.title->setObjectName(QStringLiteral("rowTitle"));
    // The title's size is set on its font; the style sheet below sets only its colour.
    QFont titleFont = out.title->font();
    titleFont.setPixelSize(font::body);
    out.title->setFont(titleFont);
    out.title->setStyleSheet(QStringLiteral("color: %1;").arg(css(color::textTitle)));
    texts->addWidget(out.title);
    out.subtitle = ui::paragraph(subtitle, ui::text::caption, out.widget);
    out.subtitle->setObjectName(QStringLiteral("rowSubtitle"));
    texts->addWidget(out.subtitle);
    // The texts take stretch 1, so they use all the free width and trailing widgets stay at the
    // right end.
    out.row->addLayout(texts, 1);
    return out;
}

QWidget* centredText(const QString& text, const char* objectName, QWidget* parent) {
    QLabel* label = ui::paragraph(text, ui::text::empty, parent);
    // The object name lets callers and tests find this state by name.
    label->setObjectName(QLatin1String(objectName));
    label->setAlignment(Qt::AlignCenter);
    return label;
}

QWidget* centredSpinner(QWidget* parent) {
    auto* box = new QWidget(parent);
    box->setObjectName(QStringLiteral("loadingSpinner"));
    auto* l = new QVBoxLayout(box);
    // Equal stretches above and below keep the spinner vertically centred in whatever height the
    // box gets.
    l->addStretch(1);
    l->addWidget(new ui::Spinner(color::brand, size::spinner, size::spinnerStroke, box), 0, Qt::AlignCenter);
    l->addStretch(1);
    return box;
}

QLabel* errorLabel(const QString& text, QWidget* parent, int fontSize) {
    QLabel* label = ui::paragraph(text, ui::text::error.sized(fontSize), parent);
    label->setObjectName(QStringLiteral("errorText"));
    return label;
}

QWidget* topErrorBox(const QString& text, QWidget* parent) {
    auto* box = new QWidget(parent);
    auto* l = new QVBoxLayout(box);
    l->addWidget(errorLabel(text, box, font::body));
    // The stretch below keeps the error line at the top when the box is taller than the line.
    l->addStretch(1);
    return box;
}

QWidget* scrolling(QWidget* body, QWidget* parent, const char* objectName) {
    auto* scroll = new QScrollArea(parent);
    scroll->setObjectName(QLatin1String(objectName));
    scroll->setFrameShape(QFrame::NoFrame);
    // The body follows the viewport's width, and with the horizontal bar turned off its content
    // has to wrap to that width.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(body);
    // A body that already has an object name keeps it; only an unnamed body is called scrollBody.
    body->setObjectName(body->objectName().isEmpty() ? QStringLiteral("scrollBody") : body->objectName());
    // The body and the viewport paint no background, so the parent's background shows through the
    // scroll area.
    body->setAutoFillBackground(false);
    scroll->viewport()->setAutoFillBackground(false);
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    return scroll;
}

} // namespace vantrel::education
