/*
 * Covers a window with a scrim widget that owns one panel and keeps it placed. open() remembers
 * the focused widget, shows the overlay above its siblings, and focuses the panel or, failing
 * that, the overlay. The window's resizes and the panel's layout requests re-run place(). close()
 * runs once: it returns focus, hides the overlay, emits closed and schedules deletion, and
 * m_closing keeps a closing overlay out of openIn().
 */
#include "ui/overlay.h"

#include "ui/theme.h"

#include <QKeyEvent>
#include <QPainter>

namespace vantrel::ui {

namespace {
const char* const kName = "overlay";
}

Overlay::Overlay(QWidget* window, QWidget* panel, const Options& options)
    : QWidget(window), m_panel(panel), m_options(options) {
    setObjectName(QLatin1String(kName));
    // Presses on the scrim do not pass to the window below.
    setAttribute(Qt::WA_NoMousePropagation);
    // Lets the overlay itself hold focus when the panel cannot, so Escape still arrives.
    setFocusPolicy(Qt::StrongFocus);
    panel->setParent(this);
    panel->installEventFilter(this);
    window->installEventFilter(this);
    place();
}

Overlay* Overlay::open(QWidget* anyWidget, QWidget* panel) {
    return open(anyWidget, panel, Options{});
}

Overlay* Overlay::open(QWidget* anyWidget, QWidget* panel, const Options& options) {
    QWidget* window = anyWidget->window();
    // Read before the overlay exists, because opening it moves the focus.
    QWidget* focused = window->focusWidget();
    auto* overlay = new Overlay(window, panel, options);
    overlay->m_focusBefore = focused;
    overlay->show();
    overlay->raise();
    panel->show();
    panel->setFocus(Qt::OtherFocusReason);
    if (!panel->hasFocus())
        overlay->setFocus(Qt::OtherFocusReason);
    return overlay;
}

QList<Overlay*> Overlay::openIn(QWidget* anyWidget) {
    QList<Overlay*> result;
    for (Overlay* o :
         anyWidget->window()->findChildren<Overlay*>(QLatin1String(kName), Qt::FindDirectChildrenOnly)) {
        if (!o->m_closing)
            result << o;
    }
    return result;
}

void Overlay::close() {
    if (m_closing)
        return;
    m_closing = true;
    // Before it hides: the window would hand the keyboard to its next widget otherwise (also
    // while another window is active: the window's own focus comes back with it).
    QWidget* focused = window()->focusWidget();
    const bool hadFocus = focused && (focused == this || isAncestorOf(focused));
    // Focus goes back only if it was inside the overlay, and only to a widget outside it that is
    // still visible and enabled; otherwise it is left where it is.
    if (hadFocus && m_focusBefore && !isAncestorOf(m_focusBefore) && m_focusBefore->isVisible() &&
        m_focusBefore->isEnabled())
        m_focusBefore->setFocus(Qt::OtherFocusReason);
    hide();
    // Emitted before deleteLater, so receivers can still reach the overlay and its panel.
    emit closed();
    deleteLater();
}

void Overlay::place() {
    QWidget* window = parentWidget();
    setGeometry(window->rect());
    if (!m_panel)
        return;
    // Example: a window 800 tall with 70 gives 560.
    const int maxHeight = window->height() * m_options.maxHeightPercent / 100;
    const QSize hint = m_panel->sizeHint();
    if (m_options.placement == Placement::Bottom) {
        const int width =
            qMin(window->width(), m_options.maxWidth > 0 ? m_options.maxWidth : window->width());
        // The sheet's height comes from the panel's hint, never below its minimum hint and capped
        // at maxHeight; the sheet sits flush with the bottom edge.
        const int height = qMin(maxHeight, qMax(hint.height(), m_panel->minimumSizeHint().height()));
        m_panel->setGeometry((window->width() - width) / 2, window->height() - height, width, height);
    } else {
        // Example: in a window 1000 wide with margin 24 and a hint 200 wide, the width is min(952,
        // 320) = 320. A centred panel is at least 320 wide unless the window is narrower.
        const int width = qMin(window->width() - 2 * m_options.margin, qMax(hint.width(), 320));
        const int boundedWidth = m_options.maxWidth > 0 ? qMin(width, m_options.maxWidth) : width;
        const int heightForWidth =
            m_panel->hasHeightForWidth() ? m_panel->heightForWidth(boundedWidth) : hint.height();
        // Example: in a window 600 tall, with maxHeight 420, 552 between the margins and content
        // wanting 500, the height is 420.
        const int height = qMin(qMin(maxHeight, window->height() - 2 * m_options.margin), heightForWidth);
        m_panel->setGeometry((window->width() - boundedWidth) / 2, (window->height() - height) / 2,
                             boundedWidth, height);
    }
}

void Overlay::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), theme::rgb(0x000000, 90));
}

void Overlay::mousePressEvent(QMouseEvent* event) {
    // A press inside the panel goes to the panel itself, so only scrim presses arrive here.
    if (m_panel && !m_panel->geometry().contains(event->position().toPoint()) &&
        m_options.closeOnOutsideClick)
        close();
    // Accepted whether or not it closes, so the press never reaches the window.
    event->accept();
}

void Overlay::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        if (m_options.closeOnEscape)
            close();
        // Accepted even when Escape does not close the overlay, so the key does not pass on to the
        // parent.
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

bool Overlay::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        place();
    if (watched == m_panel && event->type() == QEvent::LayoutRequest)
        place();
    return QWidget::eventFilter(watched, event);
}

} // namespace vantrel::ui
