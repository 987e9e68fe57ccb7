#include "workbench/body_view.h"

#include "workbench/image_viewer.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <cmath>

namespace vantrel::workbench {

namespace {
// The width a body is measured at before any layout gives it one: its unwrapped width.
constexpr qreal kNaturalWidth = 4096;
constexpr int kMinWidth = 24;
} // namespace

BodyView::BodyView(std::shared_ptr<RenderedBody> body, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("messageText"));
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setFocusPolicy(Qt::ClickFocus);
    setMouseTracking(true);
    setCursor(Qt::IBeamCursor);
    connect(&ImageCache::instance(), &ImageCache::finished, this, &BodyView::imageFinished);
    setBody(std::move(body));
}

BodyView::~BodyView() = default;

void BodyView::setBody(std::shared_ptr<RenderedBody> body) {
    m_body = std::move(body);
    m_seenRevision = m_body ? m_body->revision() : 0;
    m_selection = {};
    m_selecting = false;
    updateGeometry();
    update();
}

QString BodyView::selectedText() const {
    return m_body ? m_body->selectedText(m_selection) : QString();
}

void BodyView::setSelection(const RenderedBody::Selection& selection) {
    m_selection = selection;
    update();
    emit selectionChanged();
}

void BodyView::selectAll() {
    if (m_body)
        setSelection({0, m_body->length()});
}

void BodyView::clearSelection() {
    if (!m_selection.isEmpty())
        setSelection({});
}

void BodyView::setImageTapHandler(std::function<void(const QString&)> handler) {
    m_onImageTap = std::move(handler);
}

QSize BodyView::sizeHint() const {
    if (!m_body || m_body->isEmpty())
        return QSize(0, 0);
    const QSizeF size = m_body->sizeFor(kNaturalWidth);
    return QSize(int(std::ceil(size.width())), int(std::ceil(size.height())));
}

QSize BodyView::minimumSizeHint() const {
    if (!m_body || m_body->isEmpty())
        return QSize(0, 0);
    // Wrapping text has no useful minimum height of its own: its height for the width it gets.
    // Before a layout has given it a width, that is its unwrapped width: measured at a new
    // widget's default width it would be many lines too tall, and a layout keeps what it was
    // given (a scrolling list would grow by the difference, blank under its last row).
    const int natural = sizeHint().width();
    const int w = testAttribute(Qt::WA_Resized) && width() > 0 ? qMin(width(), natural) : natural;
    m_minimumFor = w;
    return QSize(qMin(natural, kMinWidth), heightForWidth(w));
}

void BodyView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The layout holds the minimum height of the width measured last; a new width that changes
    // it is announced, so that the layout takes the minimum again.
    if (m_minimumFor > 0 && m_body && !m_body->isEmpty() &&
        heightForWidth(qMin(width(), sizeHint().width())) != heightForWidth(m_minimumFor))
        updateGeometry();
}

bool BodyView::hasHeightForWidth() const {
    return true;
}

int BodyView::heightForWidth(int width) const {
    if (!m_body || m_body->isEmpty())
        return 0;
    return int(std::ceil(m_body->heightFor(width)));
}

void BodyView::followRevision() {
    if (m_body && m_body->revision() != m_seenRevision) {
        m_seenRevision = m_body->revision();
        updateGeometry();
        update();
    }
}

void BodyView::imageFinished(const QString& address) {
    if (!m_body || !m_body->imageAddresses().contains(address))
        return;
    m_body->refreshImages();
    followRevision();
}

void BodyView::paintEvent(QPaintEvent* event) {
    if (!m_body)
        return;
    QPainter painter(this);
    m_body->paint(&painter, QPointF(0, 0), width(), m_selection, QRectF(event->rect()));
    painter.end();
    followRevision();
}

void BodyView::mousePressEvent(QMouseEvent* event) {
    if (!m_body || event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    const QPointF point = event->position();
    m_pressPoint = point.toPoint();
    m_pressedImage = m_body->imageAt(point, width());
    const int position = m_body->positionAt(point, width());
    if (event->modifiers() & Qt::ShiftModifier)
        m_selection.position = position;
    else
        m_selection = {position, position};
    m_selecting = true;
    update();
    emit selectionChanged();
}

void BodyView::mouseMoveEvent(QMouseEvent* event) {
    if (!m_body)
        return;
    const QPointF point = event->position();
    if (m_selecting && (event->buttons() & Qt::LeftButton)) {
        const int position = m_body->positionAt(point, width());
        if (position != m_selection.position) {
            m_selection.position = position;
            update();
            emit selectionChanged();
        }
        if ((point.toPoint() - m_pressPoint).manhattanLength() >= QApplication::startDragDistance())
            m_pressedImage.clear();
        return;
    }
    setCursor(m_body->imageAt(point, width()).isEmpty() ? Qt::IBeamCursor : Qt::PointingHandCursor);
}

void BodyView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !m_body) {
        event->ignore();
        return;
    }
    m_selecting = false;
    const QString pressed = std::exchange(m_pressedImage, QString());
    if (!pressed.isEmpty() && m_body->imageAt(event->position(), width()) == pressed) {
        clearSelection();
        if (m_onImageTap)
            m_onImageTap(pressed);
        else
            previewInlineImage(this, pressed);
    }
}

void BodyView::mouseDoubleClickEvent(QMouseEvent* event) {
    if (!m_body || event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    setSelection(m_body->wordAt(m_body->positionAt(event->position(), width())));
}

void BodyView::keyPressEvent(QKeyEvent* event) {
    if (event == QKeySequence::Copy && !m_selection.isEmpty()) {
        QApplication::clipboard()->setText(selectedText());
        event->accept();
        return;
    }
    if (event == QKeySequence::SelectAll) {
        selectAll();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void BodyView::focusOutEvent(QFocusEvent* event) {
    // The selection stays while a context menu for it is open.
    if (event->reason() != Qt::PopupFocusReason)
        clearSelection();
    QWidget::focusOutEvent(event);
}

} // namespace vantrel::workbench
