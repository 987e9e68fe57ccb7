/*
 * Shows one cached image as a full-window overlay over the top-level window of the widget that
 * opens it. The image is fitted down to the window, then zoomed and panned by wheel, keys, double
 * click and drag. place() lays out the close button, spinner and failure label at construction and
 * on every window resize. Drawing depends on m_zoom and m_pan: imageRect centres fittedSize times
 * m_zoom on the viewer's centre plus m_pan, and every change to either goes through clampPan.
 * close() runs once, and m_closing keeps openIn from returning a viewer that is waiting for
 * deletion.
 */
#include "workbench/image_viewer.h"

#include "ui/image_decoding.h"
#include "ui/spinner.h"
#include "ui/text.h"
#include "ui/theme.h"

#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QSvgRenderer>
#include <QToolButton>
#include <QWheelEvent>
#include <cmath>

namespace vantrel::workbench {

namespace theme = ui::theme;

namespace {
const char* const kName = "imageViewer";
constexpr qreal kWheelStep = 1.25; // one wheel notch
} // namespace

// Returns null without a context or when the cache gives no image; otherwise the viewer is shown,
// raised and focused so keys reach it at once.
ImageViewer* previewInlineImage(QWidget* context, const QString& address) {
    if (!context)
        return nullptr;
    ImageRef image = ImageCache::instance().get(address);
    if (!image)
        return nullptr;
    auto* viewer = new ImageViewer(context, std::move(image));
    viewer->show();
    viewer->raise();
    viewer->setFocus(Qt::OtherFocusReason);
    return viewer;
}

// Parented to the top-level window, not to anyWidget, so the overlay covers the whole window.
ImageViewer::ImageViewer(QWidget* anyWidget, ImageRef image)
    : QWidget(anyWidget->window()), m_image(std::move(image)) {
    setObjectName(QLatin1String(kName));
    setAttribute(Qt::WA_NoMousePropagation);
    setAttribute(Qt::WA_DeleteOnClose, false);
    setFocusPolicy(Qt::StrongFocus);

    m_close = new QToolButton(this);
    m_close->setObjectName(QStringLiteral("imageViewerClose"));
    m_close->setText(QStringLiteral("✕"));
    m_close->setCursor(Qt::PointingHandCursor);
    m_close->setToolTip(QStringLiteral("关闭"));
    m_close->setStyleSheet(
        QStringLiteral("QToolButton { color: %1; background: transparent; border: none; "
                       "font-size: %2; padding: 0; }")
            .arg(theme::css(theme::color::textOnBrand), theme::px(theme::message::viewerClose)));
    m_close->setFixedSize(theme::message::viewerClose + theme::space::m,
                          theme::message::viewerClose + theme::space::m);
    connect(m_close, &QToolButton::clicked, this, &ImageViewer::close);

    m_spinner =
        new ui::Spinner(theme::color::textOnBrand, theme::space::xxxl, theme::size::spinnerStroke, this);
    m_failed = new QLabel(QStringLiteral("图片加载失败"), this);
    m_failed->setObjectName(QStringLiteral("imageViewerFailed"));
    m_failed->setStyleSheet(ui::textStyle(ui::text::hint.in(ui::theme::color::textCaption)));

    connect(&ImageCache::instance(), &ImageCache::finished, this, &ImageViewer::imageFinished);
    // Watching the window lets eventFilter re-run place() on each resize, keeping the overlay the
    // window's full size.
    parentWidget()->installEventFilter(this);
    place();
    showState();
}

ImageViewer::~ImageViewer() = default;

ImageViewer* ImageViewer::openIn(QWidget* anyWidget) {
    for (ImageViewer* v :
         anyWidget->window()->findChildren<ImageViewer*>(QLatin1String(kName), Qt::FindDirectChildrenOnly)) {
        if (!v->m_closing)
            return v;
    }
    return nullptr;
}

// m_closing makes a second call, such as the button and then Escape, emit closed only once.
void ImageViewer::close() {
    if (m_closing)
        return;
    m_closing = true;
    hide();
    emit closed();
    deleteLater();
}

void ImageViewer::place() {
    setGeometry(parentWidget()->rect());
    m_close->move(width() - theme::space::l - m_close->width(), theme::space::l);
    m_spinner->move((width() - m_spinner->sizeHint().width()) / 2,
                    (height() - m_spinner->sizeHint().height()) / 2);
    m_failed->adjustSize();
    m_failed->move((width() - m_failed->width()) / 2, (height() - m_failed->height()) / 2);
    clampPan();
}

// The cache reports every finished image, so only this viewer's address refreshes the state.
void ImageViewer::imageFinished(const QString& address) {
    if (address == m_image->address())
        showState();
}

void ImageViewer::showState() {
    const CachedImage::State state = m_image->state();
    m_spinner->setVisible(state == CachedImage::State::Loading);
    m_failed->setVisible(state == CachedImage::State::Failed);
    // The renderer is built once, on the first Ready state; an invalid one is dropped, so
    // paintEvent draws the raster image instead.
    if (state == CachedImage::State::Ready && m_image->isSvg() && !m_svg) {
        m_svg = ui::svgRenderer(m_image->drawing());
        if (!m_svg->isValid())
            m_svg.reset();
    }
    update();
}

// Shrinks only, keeping the aspect ratio: 4000x1000 in an 800x600 viewer gives 800x200, while
// 300x200 stays 300x200. The result is empty before the image is ready, so only the scrim is
// painted.
QSizeF ImageViewer::fittedSize() const {
    if (!m_image->isReady())
        return {};
    QSizeF size = m_image->isSvg() ? QSizeF(m_image->naturalSize()) : QSizeF(m_image->image().size());
    if (size.isEmpty())
        return {};
    if (size.width() > width() || size.height() > height())
        size = size.scaled(QSizeF(width(), height()), Qt::KeepAspectRatio);
    return size;
}

QRectF ImageViewer::imageRect() const {
    const QSizeF size = fittedSize() * m_zoom;
    if (size.isEmpty())
        return {};
    const QPointF centre = QPointF(width() / 2.0, height() / 2.0) + m_pan;
    return QRectF(centre - QPointF(size.width() / 2, size.height() / 2), size);
}

void ImageViewer::clampPan() {
    // The image never leaves an edge of the window open while it is larger than the window.
    const QSizeF size = fittedSize() * m_zoom;
    // Example: 800x200 at zoom 2 in 800x600 is 1600x400, so maxX is 400 and maxY is 0; the pan
    // stays within ±400 horizontally, and the image stays centred vertically.
    const qreal maxX = qMax<qreal>(0, (size.width() - width()) / 2);
    const qreal maxY = qMax<qreal>(0, (size.height() - height()) / 2);
    m_pan.setX(qBound(-maxX, m_pan.x(), maxX));
    m_pan.setY(qBound(-maxY, m_pan.y(), maxY));
}

void ImageViewer::setZoom(qreal zoom, const QPointF& anchor) {
    const qreal next = qBound<qreal>(1, zoom, kMaxZoom);
    if (qFuzzyCompare(next, m_zoom))
        return;
    // The image point under the anchor stays under it.
    const QPointF centre = QPointF(width() / 2.0, height() / 2.0) + m_pan;
    const QPointF fromCentre = anchor - centre;
    // The anchor's offset from the image centre scales by next/m_zoom. Zooming from 1 to 2 with
    // the anchor 100 px right of the centre and no pan gives a pan of -100, leaving that point
    // under the anchor before clampPan trims the pan.
    m_pan = anchor - fromCentre * (next / m_zoom) - QPointF(width() / 2.0, height() / 2.0);
    m_zoom = next;
    clampPan();
    update();
}

void ImageViewer::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), theme::color::scrim);
    const QRectF target = imageRect();
    if (target.isEmpty())
        return;
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setRenderHint(QPainter::Antialiasing);
    if (m_svg)
        m_svg->render(&painter, target);
    else
        painter.drawImage(target, m_image->image());
}

void ImageViewer::wheelEvent(QWheelEvent* event) {
    // 120 units of angleDelta make one notch; fractional deltas give fractional powers, and two
    // notches multiply the zoom by 1.5625.
    const qreal notches = event->angleDelta().y() / 120.0;
    if (notches != 0)
        setZoom(m_zoom * std::pow(kWheelStep, notches), event->position());
    event->accept();
}

void ImageViewer::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        m_dragging = true;
        m_dragFrom = event->position();
    }
    event->accept();
}

void ImageViewer::mouseMoveEvent(QMouseEvent* event) {
    if (m_dragging) {
        // Each move adds only the step since the last event, then clamps, so dragging past an edge
        // builds up no slack.
        m_pan += event->position() - m_dragFrom;
        m_dragFrom = event->position();
        clampPan();
        update();
    }
    event->accept();
}

void ImageViewer::mouseReleaseEvent(QMouseEvent* event) {
    m_dragging = false;
    event->accept();
}

void ImageViewer::mouseDoubleClickEvent(QMouseEvent* event) {
    // Back to the whole image, or closer in at the point.
    setZoom(m_zoom > 1 ? 1 : 2.5, event->position());
    event->accept();
}

void ImageViewer::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        close();
        event->accept();
        return;
    }
    const QPointF centre(width() / 2.0, height() / 2.0);
    if (event->key() == Qt::Key_Plus || event->key() == Qt::Key_Equal) {
        setZoom(m_zoom * kWheelStep, centre);
        event->accept();
        return;
    }
    if (event->key() == Qt::Key_Minus) {
        setZoom(m_zoom / kWheelStep, centre);
        event->accept();
        return;
    }
    event->accept(); // nothing under the viewer takes keys while it is open
}

bool ImageViewer::focusNextPrevChild(bool) {
    // The keyboard stays inside the viewer while it is open: the viewer and its close mark.
    if (m_close->hasFocus())
        setFocus(Qt::TabFocusReason);
    else
        m_close->setFocus(Qt::TabFocusReason);
    // Returning true claims Tab and Backtab, so focus only alternates between the viewer and its
    // close button.
    return true;
}

bool ImageViewer::eventFilter(QObject* watched, QEvent* event) {
    // The event is still passed on, so the window handles its own resize as usual.
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        place();
    return QWidget::eventFilter(watched, event);
}

} // namespace vantrel::workbench
