/*
 * Builds the dialog frame's title, content and action rows and sizes it for its two ways of
 * showing. Shown as its own window, showEvent fits and centres it on the owner window and filters
 * that window's resizes to fit it again. Opened in the window, m_inWindow switches sizeHint,
 * heightForWidth and minimumSizeHint to values computed from the geometry and the rows. setContent
 * and contentChanged send layout requests so that the dialog is placed again.
 */
#include "ui/dialog_frame.h"

#include "ui/buttons.h"
#include "ui/overlay.h"
#include "ui/text.h"
#include "ui/theme.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

namespace vantrel::ui {

using namespace theme;

namespace {
// The content box never shrinks below this on a small window.
constexpr QSize kSmallestContent(280, 160);
} // namespace

DialogFrame::DialogFrame(const QString& title, const Geometry& geometry, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint), m_geometry(geometry), m_fill(color::surface),
      m_edge(color::divider), m_radius(radius::dialog) {
    setModal(true);
    // The translucent background lets the corners outside paintEvent's rounded rect show what lies
    // beneath.
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(title);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(space::xxl, space::xl + space::xs, space::xxl, space::xl);
    outer->setSpacing(space::xl);

    m_titleRow = new QHBoxLayout;
    m_titleRow->setSpacing(space::m);
    m_title = label(title, text::dialogTitle, this);
    m_title->setObjectName(QStringLiteral("dialogTitle"));
    m_titleRow->addWidget(m_title);
    outer->addLayout(m_titleRow);

    m_content = new QWidget(this);
    m_content->setObjectName(QStringLiteral("contentBox"));
    if (!geometry.content.isEmpty()) {
        // The box may shrink to 280×160 but never below the content size itself: a 600×120 content
        // gives a minimum of 280×120.
        m_content->setMinimumSize(kSmallestContent.boundedTo(geometry.content));
        m_content->setMaximumSize(geometry.content);
        m_content->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    }
    outer->addWidget(m_content, 1);

    m_actions = new QHBoxLayout;
    m_actions->setSpacing(space::m);
    // The stretch pushes every button to the right; the close button, when there is one, is added
    // last.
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
    // With a close button it is the last item, so new buttons go just before it; otherwise they go
    // at the end, after the stretch.
    m_actions->insertWidget(m_close ? m_actions->count() - 1 : m_actions->count(), button);
}

void DialogFrame::setSurface(const QColor& fill, const QColor& edge, int cornerRadius) {
    m_fill = fill;
    m_edge = edge;
    m_radius = cornerRadius;
    update();
}

void DialogFrame::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(m_edge, 1));
    p.setBrush(m_fill);
    // The half-pixel inset puts the 1px edge on whole pixels, inside the widget.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), m_radius, m_radius);
}

void DialogFrame::setTitle(const QString& title) {
    m_title->setText(title);
    setWindowTitle(title);
}

void DialogFrame::showEvent(QShowEvent* event) {
    // Only a dialog shown as its own window is fitted and follows the owner's resizes; inside the
    // window its position is left to the overlay.
    if (!m_inWindow) {
        fitToWindow();
        if (QWidget* window = owner())
            window->installEventFilter(this);
    }
    QDialog::showEvent(event);
}

void DialogFrame::keyPressEvent(QKeyEvent* event) {
    // Inside the window the overlay takes Escape, and Enter is the focused widget's.
    if (m_inWindow)
        QWidget::keyPressEvent(event);
    else
        QDialog::keyPressEvent(event);
}

bool DialogFrame::eventFilter(QObject* watched, QEvent* event) {
    if (!m_inWindow && watched == owner() && event->type() == QEvent::Resize && isVisible())
        fitToWindow();
    return QDialog::eventFilter(watched, event);
}

// ---- inside the window ----

Overlay* DialogFrame::openInWindow(QWidget* anyWidget) {
    m_inWindow = true;
    // Modality is dropped here; the width cap is this frame's sizeHint, which m_inWindow has just
    // switched to the in-window computation.
    setModal(false);
    Overlay::Options options;
    options.maxHeightPercent = 100;
    options.maxWidth = sizeHint().width();
    Overlay* overlay = Overlay::open(anyWidget, this, options);
    connect(this, &QDialog::finished, overlay, &Overlay::close);
    return overlay;
}

Overlay* DialogFrame::overlay() const {
    // Null when the frame was not opened in the window, or when its parent widget is not an
    // Overlay.
    return m_inWindow ? qobject_cast<Overlay*>(parentWidget()) : nullptr;
}

void DialogFrame::setContent(QWidget* widget) {
    // The widget shown before is deleted first (null on the first call, which delete ignores); the
    // column layout is made once.
    delete m_shownContent;
    m_shownContent = widget;
    if (!m_content->layout()) {
        auto* column = new QVBoxLayout(m_content);
        column->setContentsMargins(0, 0, 0, 0);
    }
    widget->setParent(m_content);
    m_content->layout()->addWidget(widget);
    widget->show();
    contentChanged();
}

void DialogFrame::contentChanged() {
    updateGeometry();
    // The overlay places its dialog again on a layout request: now, and once the new widgets have
    // been laid out.
    QEvent now(QEvent::LayoutRequest);
    QCoreApplication::sendEvent(this, &now);
    QPointer<DialogFrame> self(this);
    // The delayed request runs after pending layout work; the QPointer skips it if the frame was
    // deleted meanwhile.
    QTimer::singleShot(0, this, [self] {
        if (!self)
            return;
        QEvent later(QEvent::LayoutRequest);
        QCoreApplication::sendEvent(self, &later);
    });
}

bool DialogFrame::hasHeightForWidth() const {
    return m_inWindow || QDialog::hasHeightForWidth();
}

int DialogFrame::heightForWidth(int width) const {
    if (!m_inWindow)
        return QDialog::heightForWidth(width);
    // Sums margins, title row, content, action row and two spacings. The content height comes from
    // the fixed geometry height, else from the natural widget at the inner width, else from the
    // content box's layout, else 0.
    const QMargins m = layout()->contentsMargins();
    const int spacing = layout()->spacing();
    const int inner = width - m.left() - m.right();
    int content = m_geometry.content.height();
    if (content <= 0 && m_natural) {
        content = m_natural->hasHeightForWidth() ? m_natural->heightForWidth(inner)
                                                 : m_natural->sizeHint().height();
    } else if (content <= 0) {
        QLayout* l = m_content->layout();
        content = l ? (l->hasHeightForWidth() ? l->heightForWidth(inner) : l->sizeHint().height()) : 0;
    }
    return m.top() + m_titleRow->sizeHint().height() + spacing + content + spacing +
           m_actions->sizeHint().height() + m.bottom();
}

QSize DialogFrame::sizeHint() const {
    if (!m_inWindow)
        return QDialog::sizeHint();
    const QMargins m = layout()->contentsMargins();
    // A fixed content width adds the margins; a width of 0 takes size::learningDialogMaxWidth.
    const int width = m_geometry.content.width() > 0 ? m_geometry.content.width() + m.left() + m.right()
                                                     : size::learningDialogMaxWidth;
    return {width, heightForWidth(width)};
}

QSize DialogFrame::minimumSizeHint() const {
    if (!m_inWindow)
        return QDialog::minimumSizeHint();
    // A width of 0 lets the dialog be narrowed freely; the least height still holds the title and
    // action rows.
    return {0, m_titleRow->sizeHint().height() + m_actions->sizeHint().height()};
}

QWidget* DialogFrame::owner() const {
    // Climbs past dialog frames stacked on one another to the first window that is not one; null
    // when there is none or it is the frame itself.
    QWidget* owner = parentWidget() ? parentWidget()->window() : nullptr;
    while (owner && qobject_cast<DialogFrame*>(owner) && owner->parentWidget())
        owner = owner->parentWidget()->window();
    return owner && owner != this ? owner : nullptr;
}

void DialogFrame::fitToWindow() {
    QWidget* owner = this->owner();
    QRect area;
    // The room is the owner's geometry, else the primary screen's available area, else the
    // smallest window size at the origin.
    if (owner)
        area = owner->geometry();
    else if (QScreen* screen = QGuiApplication::primaryScreen())
        area = screen->availableGeometry();
    else
        area = QRect(0, 0, size::windowMinWidth, size::windowMinHeight);
    const QRect room =
        area.adjusted(m_geometry.insetX, m_geometry.insetY, -m_geometry.insetX, -m_geometry.insetY);

    const bool fixed = !m_geometry.content.isEmpty();
    // With the box fixed at full size, the total size hint includes it whole, so subtracting it
    // leaves just the rows and margins.
    if (fixed)
        m_content->setFixedSize(m_geometry.content);
    layout()->activate();
    QSize wanted = layout()->totalSizeHint();
    if (fixed) {
        // The content box takes the room that is left once the rows have theirs.
        const QSize rows = wanted - m_geometry.content;
        const QSize smallest = kSmallestContent.boundedTo(m_geometry.content);
        // A room of 800×500 with rows of 96×180 and a 600×400 content gives a 600×320 box, never
        // below the smallest box.
        const QSize box = m_geometry.content.boundedTo(room.size() - rows).expandedTo(smallest);
        m_content->setMinimumSize(smallest);
        m_content->setMaximumSize(box);
        wanted = rows + box;
        // The window's minimum follows the box's new minimum before the dialog is resized.
        layout()->invalidate();
        layout()->activate();
    }
    // Never larger than the room; the dialog's own minimum may still make it larger.
    resize(wanted.boundedTo(room.size()));
    // Centred by the size it took (a dialog's own minimum can exceed what it asked for).
    move(area.x() + (area.width() - width()) / 2, area.y() + (area.height() - height()) / 2);
}

} // namespace vantrel::ui
