/*
 * Builds the frameless modal dialog shell shared by several dialogs, and the LoadingStack used
 * inside content boxes. DialogFrame stacks a title row, a content box and an action row in one
 * vertical layout, and paints its own rounded background because the window is translucent. On
 * show it watches the owner window, so each resize of that window re-runs fitToWindow().
 * fitToWindow() shrinks the content box to the room left inside the insets and recentres the
 * dialog. LoadingStack switches among a spinner page, a message label and a replaceable body
 * widget.
 */
#include "panels/dialog_frame.h"

#include "panels/workflow_widgets.h"
#include "ui/spinner.h"
#include "ui/text.h"
#include "ui/theme.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

namespace vantrel::panels {

using namespace ui::theme;

namespace {
// The content box never shrinks below this on a small window.
constexpr QSize kSmallestContent(280, 160);
} // namespace

DialogFrame::DialogFrame(const QString& title, const Geometry& geometry, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint), m_geometry(geometry) {
    setModal(true);
    setAttribute(Qt::WA_TranslucentBackground);
    // Closing deletes the dialog, so callers must not keep a plain pointer to it past close.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(title);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(space::xxl, space::xl + space::xs, space::xxl, space::xl);
    outer->setSpacing(space::xl);

    m_titleRow = new QHBoxLayout;
    m_titleRow->setSpacing(space::m);
    m_title = ui::label(title, ui::text::dialogTitle, this);
    m_title->setObjectName(QStringLiteral("dialogTitle"));
    m_titleRow->addWidget(m_title);
    outer->addLayout(m_titleRow);

    m_content = new QWidget(this);
    m_content->setObjectName(QStringLiteral("contentBox"));
    if (geometry.content.isValid()) {
        // The minimum never exceeds the requested content: a content of 200×400 gives a minimum of
        // 200×160.
        m_content->setMinimumSize(kSmallestContent.boundedTo(geometry.content));
        m_content->setMaximumSize(geometry.content);
        m_content->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    }
    outer->addWidget(m_content, 1);

    m_actions = new QHBoxLayout;
    m_actions->setSpacing(space::m);
    m_actions->addStretch();
    if (geometry.closeButton) {
        m_close = makeButton(ButtonLook::Text, QStringLiteral("关闭"), color::brand,
                             QStringLiteral("closeButton"), this, font::input);
        connect(m_close, &QPushButton::clicked, this, &QDialog::reject);
        m_actions->addWidget(m_close);
    }
    outer->addLayout(m_actions);
}

void DialogFrame::addAction(QPushButton* button) {
    button->setParent(this);
    // With a close button, "关闭" is the last item, so new buttons go at count-1, just before it.
    // The stretch at index 0 keeps all buttons right-aligned.
    m_actions->insertWidget(m_close ? m_actions->count() - 1 : m_actions->count(), button);
}

void DialogFrame::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(color::divider, 1));
    p.setBrush(color::surface);
    // Insetting by half a pixel puts the 1-pixel border on pixel centres inside the widget, so no
    // edge is clipped.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius::dialog, radius::dialog);
}

void DialogFrame::showEvent(QShowEvent* event) {
    // Sizing and placing happen before QDialog::showEvent, so the dialog first appears at its
    // fitted size and position.
    fitToWindow();
    if (QWidget* window = owner())
        window->installEventFilter(this);
    QDialog::showEvent(event);
}

bool DialogFrame::eventFilter(QObject* watched, QEvent* event) {
    // Owner resizes while the dialog is hidden are ignored; the next show refits anyway.
    if (watched == owner() && event->type() == QEvent::Resize && isVisible())
        fitToWindow();
    return QDialog::eventFilter(watched, event);
}

QWidget* DialogFrame::owner() const {
    QWidget* owner = parentWidget() ? parentWidget()->window() : nullptr;
    // Climbs past stacked frames: for a frame opened over another frame that sits over the main
    // window, the loop climbs once and ends at the main window.
    while (owner && qobject_cast<DialogFrame*>(owner) && owner->parentWidget())
        owner = owner->parentWidget()->window();
    return owner && owner != this ? owner : nullptr;
}

void DialogFrame::fitToWindow() {
    QWidget* owner = this->owner();
    QRect area;
    // Falls back from the owner window to the primary screen's available area, then to the minimum
    // window size when there is no screen.
    if (owner)
        area = owner->geometry();
    else if (QScreen* screen = QGuiApplication::primaryScreen())
        area = screen->availableGeometry();
    else
        area = QRect(0, 0, size::windowMinWidth, size::windowMinHeight);
    const QRect room =
        area.adjusted(m_geometry.insetX, m_geometry.insetY, -m_geometry.insetX, -m_geometry.insetY);

    // Fixing the box at full size makes totalSizeHint report the rows' needs plus the full
    // content, so subtracting the content below leaves only the rows.
    if (m_geometry.content.isValid())
        m_content->setFixedSize(m_geometry.content);
    layout()->activate();
    QSize wanted = layout()->totalSizeHint();
    if (m_geometry.content.isValid()) {
        // The content box takes the room that is left once the rows have theirs.
        const QSize rows = wanted - m_geometry.content;
        const QSize smallest = kSmallestContent.boundedTo(m_geometry.content);
        // Content 600×500, rows 48×120 and room 500×400 give a box of 452×280 and a dialog of
        // 500×400. With room 300×250 the box would be 252×130, raised to 280×160, so the dialog
        // asks for 328×280 and is then clipped to the room.
        const QSize box = m_geometry.content.boundedTo(room.size() - rows).expandedTo(smallest);
        m_content->setMinimumSize(smallest);
        m_content->setMaximumSize(box);
        wanted = rows + box;
        // The window's minimum follows the box's new minimum before the dialog is resized.
        layout()->invalidate();
        layout()->activate();
    }
    wanted = wanted.boundedTo(room.size());
    resize(wanted);
    // Centred on the area: a 500×400 dialog in an area at x=100 that is 1000 wide lands at x=350.
    move(area.x() + (area.width() - wanted.width()) / 2, area.y() + (area.height() - wanted.height()) / 2);
}

// ---- LoadingStack ----

LoadingStack::LoadingStack(QWidget* parent) : QStackedWidget(parent) {
    m_spinnerPage = new QWidget(this);
    auto* spinnerLayout = new QVBoxLayout(m_spinnerPage);
    auto* spinner = new ui::Spinner(color::brand, size::spinner, size::spinnerStroke, m_spinnerPage);
    spinner->setObjectName(QStringLiteral("loadingSpinner"));
    spinnerLayout->addWidget(spinner, 0, Qt::AlignCenter);
    addWidget(m_spinnerPage);

    m_message = new QLabel(this);
    m_message->setObjectName(QStringLiteral("stackMessage"));
    m_message->setTextFormat(Qt::PlainText);
    m_message->setAlignment(Qt::AlignCenter);
    m_message->setWordWrap(true);
    m_message->setContentsMargins(space::xl, space::xl, space::xl, space::xl);
    addWidget(m_message);
}

void LoadingStack::setBody(QWidget* body) {
    if (m_body) {
        removeWidget(m_body);
        // Deletion is deferred to the event loop, so the old body still exists until control
        // returns there.
        m_body->deleteLater();
    }
    m_body = body;
    addWidget(body);
}

void LoadingStack::showSpinner() {
    setCurrentWidget(m_spinnerPage);
}

void LoadingStack::showMessage(const QString& text, const QColor& c) {
    m_message->setText(text);
    m_message->setStyleSheet(ui::textStyle(ui::text::body.in(c)));
    setCurrentWidget(m_message);
}

void LoadingStack::showBody() {
    // Without a body the current page stays as it is.
    if (m_body)
        setCurrentWidget(m_body);
}

LoadingStack::Page LoadingStack::page() const {
    if (currentWidget() == m_spinnerPage)
        return Page::Spinner;
    if (currentWidget() == m_message)
        return Page::Message;
    // Any other current widget counts as the body.
    return Page::Body;
}

QString LoadingStack::message() const {
    return page() == Page::Message ? m_message->text() : QString();
}

} // namespace vantrel::panels
