/*
 * Shows one attachment either as an image tile, painted from the shared image cache with an
 * optional remove badge, or as a text chip with "📎" and the elided name. The address is resolved
 * lazily: the first show or hover of a tile, or a click once an opener is set, calls
 * resolveAddress(). That call uses a web url as it is, otherwise asks the API for the key's
 * address. addressArrived() stores the result once, takes the image from the cache, and resumes a
 * waiting preview or open. A hover shows a HoverPreview parented to the window, and a slot shared
 * by the whole file keeps at most one preview across all thumbs.
 */
#include "workbench/attachment_thumb.h"

#include "api/api_client.h"
#include "platform/async.h"
#include "ui/display_helpers.h"
#include "ui/image_decoding.h"
#include "ui/notice.h"
#include "ui/text.h"
#include "ui/theme.h"
#include "workbench/state/inline_images.h"

#include <QEnterEvent>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QSvgRenderer>
#include <QToolButton>

namespace vantrel::workbench {

namespace theme = ui::theme;

namespace {

constexpr int kTile = theme::size::thumbnail;
constexpr int kBadge = theme::message::removeBadge;
constexpr int kBadgeOverhang = 6; // the badge reaches this far beyond the tile's corner
constexpr int kEdge = theme::space::m;

// A function-local static, so every thumb shares one slot. The QPointer turns null by itself when
// that preview is deleted, whether by its own thumb or together with the window.
QPointer<QWidget>& shownPreview() {
    static QPointer<QWidget> preview;
    return preview;
}

// The card above (or below) a thumbnail under the pointer: the image fitted within 320 × 240,
// or "图片加载失败" when it cannot be drawn.
class HoverPreview : public QFrame {
public:
    // Parented to the window so the card can extend past the thumb. Because it is transparent to
    // the mouse, it never takes the pointer away from the thumb beneath and so never causes a
    // leave event there.
    HoverPreview(QWidget* window, ImageRef image) : QFrame(window), m_image(std::move(image)) {
        setObjectName(QStringLiteral("attachmentPreview"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        auto* shadow = new QGraphicsDropShadowEffect(this);
        shadow->setBlurRadius(theme::space::xxl);
        shadow->setOffset(0, theme::space::xs);
        shadow->setColor(theme::color::shadow);
        setGraphicsEffect(shadow);
        m_failed = new QLabel(QStringLiteral("图片加载失败"), this);
        m_failed->setObjectName(QStringLiteral("attachmentPreviewFailed"));
        m_failed->setAlignment(Qt::AlignCenter);
        m_failed->setStyleSheet(ui::textStyle(ui::text::hint));
        // When the cache finishes this address, refresh() runs again, so a preview opened before
        // its image loaded grows to the real size.
        QObject::connect(&ImageCache::instance(), &ImageCache::finished, this,
                         [this](const QString& address) {
                             if (m_image && address == m_image->address())
                                 refresh();
                         });
        refresh();
    }

    bool showsFailure() const { return m_failed->isVisible(); }

    // Until the image is ready, the card is previewWidth × previewFailedHeight, and the failure
    // label shows only for a null image or the Failed state, so a loading image shows an empty
    // card. Once ready, a raster image larger than the bound is scaled down with its aspect ratio
    // kept (640 × 240 into 320 × 240 gives 320 × 120), while an SVG is always scaled to the bound,
    // even when it is smaller. The size is at least 1 × 1.
    void refresh() {
        const bool ready = m_image && m_image->isReady();
        const bool failed = !m_image || m_image->state() == CachedImage::State::Failed;
        QSize size(theme::message::previewWidth, theme::message::previewFailedHeight);
        if (ready) {
            QSizeF natural = m_image->naturalSize();
            const QSizeF bound(theme::message::previewWidth, theme::message::previewHeight);
            if (m_image->isSvg() || natural.width() > bound.width() || natural.height() > bound.height())
                natural = natural.scaled(bound, Qt::KeepAspectRatio);
            size = natural.toSize().expandedTo(QSize(1, 1));
            // The SVG renderer is built only once, on the first refresh that finds the image
            // ready.
            if (m_image->isSvg() && !m_svg)
                m_svg = ui::svgRenderer(m_image->drawing());
        }
        m_failed->setVisible(failed);
        m_failed->setGeometry(QRect(QPoint(0, 0), size));
        resize(size);
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        QPainterPath card;
        card.addRoundedRect(QRectF(rect()), theme::radius::pill, theme::radius::pill);
        painter.fillPath(card, theme::color::surface);
        // The card background is painted even while the image is not ready; only the picture
        // waits.
        if (!m_image || !m_image->isReady())
            return;
        painter.setClipPath(card);
        if (m_svg && m_svg->isValid())
            m_svg->render(&painter, QRectF(rect()));
        else
            painter.drawImage(QRectF(rect()), m_image->display());
    }

private:
    ImageRef m_image;
    std::unique_ptr<QSvgRenderer> m_svg;
    QLabel* m_failed;
};

} // namespace

// The name wins when it is non-empty, then the url, then nothing, which returns false. Only the
// text after the last dot counts: "a.b.PNG" gives "png" and is an image, and "notes.txt" is not.
bool AttachmentThumb::isImage(const api::Attachment& attachment) {
    const QString name = attachment.name && !attachment.name->isEmpty() ? *attachment.name
                         : attachment.url                               ? *attachment.url
                                                                        : QString();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot < 0)
        return false;
    static const QStringList kinds{QStringLiteral("png"), QStringLiteral("jpg"),  QStringLiteral("jpeg"),
                                   QStringLiteral("gif"), QStringLiteral("webp"), QStringLiteral("bmp"),
                                   QStringLiteral("svg")};
    return kinds.contains(name.mid(dot + 1).toLower());
}

// Example with a 40-wide tile at x = 100 and a 320-wide card: 100 + 20 − 160 = −40, which is
// clamped up to kEdge. The space above is measured with previewHeight, whatever the card's real
// height, so a shorter card leaves a gap above the tile.
QPoint AttachmentThumb::previewPosition(const QRect& tile, int windowWidth) {
    const int width = theme::message::previewWidth;
    const int left = qMax(kEdge, qMin(tile.x() + tile.width() / 2 - width / 2, windowWidth - width - kEdge));
    int top = tile.top() - theme::message::previewHeight - kEdge;
    if (top < kEdge)
        top = tile.top() + tile.height() + kEdge;
    return QPoint(left, top);
}

QWidget* AttachmentThumb::currentPreview() {
    return shownPreview();
}

AttachmentThumb::AttachmentThumb(api::Attachment attachment, std::shared_ptr<api::ApiClient> api,
                                 bool removable, std::function<void()> onRemove, QWidget* parent)
    : QWidget(parent), m_attachment(std::move(attachment)), m_api(std::move(api)), m_removable(removable),
      m_onRemove(std::move(onRemove)), m_imageForm(isImage(m_attachment)) {
    // The image form has no layout and loads nothing here; resolution waits for show, hover or
    // click.
    if (m_imageForm) {
        setObjectName(QStringLiteral("attachmentThumb"));
        setFixedSize(sizeHint());
        connect(&ImageCache::instance(), &ImageCache::finished, this, &AttachmentThumb::imageFinished);
        if (m_removable)
            setCursor(Qt::ArrowCursor);
        return;
    }

    setObjectName(QStringLiteral("attachmentChip"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#attachmentChip { background: %1; border-radius: %2; }")
                      .arg(theme::css(theme::color::surfaceSunken), theme::px(theme::radius::control)));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(theme::space::m, theme::space::xs, theme::space::m, theme::space::xs);
    row->setSpacing(theme::space::xs);
    const QString name =
        m_attachment.name && !m_attachment.name->isEmpty() ? *m_attachment.name : QStringLiteral("附件");
    auto* label = ui::label(QString(), ui::text::caption.in(ui::theme::color::textBody), this);
    label->setObjectName(QStringLiteral("attachmentChipName"));
    const QString text = QStringLiteral("📎 ") + name;
    // The name is elided in the middle to 240 pixels so its ending stays visible; the tooltip
    // carries the full name.
    label->setText(label->fontMetrics().elidedText(text, Qt::ElideMiddle, 240));
    label->setToolTip(ui::plainToolTip(name));
    row->addWidget(label);
    if (m_removable) {
        auto* remove = new QToolButton(this);
        remove->setObjectName(QStringLiteral("attachmentRemove"));
        remove->setText(QStringLiteral("×"));
        remove->setCursor(Qt::PointingHandCursor);
        remove->setStyleSheet(
            QStringLiteral("QToolButton { color: %1; background: transparent; border: none; "
                           "font-size: %2; padding: 0; }")
                .arg(theme::css(theme::color::textHint), theme::px(theme::font::small)));
        connect(remove, &QToolButton::clicked, this, [this] {
            if (m_onRemove)
                m_onRemove();
        });
        row->addWidget(remove);
    }
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
}

// Removes only this thumb's own preview, so it does not outlive the thumb on the window.
AttachmentThumb::~AttachmentThumb() {
    removePreview();
}

void AttachmentThumb::setOpener(Opener open) {
    m_open = std::move(open);
    setCursor(m_open ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

QSize AttachmentThumb::sizeHint() const {
    if (!m_imageForm)
        return QWidget::sizeHint();
    // The removable tile grows by the overhang on the top and the right. tileRect() moves the tile
    // down by that amount, and badgeRect() puts the badge flush with the widget's top-right
    // corner: x = kTile + overhang − kBadge, y = 0.
    return m_removable ? QSize(kTile + kBadgeOverhang, kTile + kBadgeOverhang) : QSize(kTile, kTile);
}

QRect AttachmentThumb::tileRect() const {
    return QRect(0, m_removable ? kBadgeOverhang : 0, kTile, kTile);
}

QRect AttachmentThumb::badgeRect() const {
    const QRect tile = tileRect();
    return QRect(tile.right() + 1 + kBadgeOverhang - kBadge, tile.top() - kBadgeOverhang, kBadge, kBadge);
}

// The guard means at most one request is in flight, and none once an answer, even an empty one,
// has arrived. Both the success and the failure of the API call end in addressArrived(); with
// neither a web url nor a key plus client, the address is none at once.
void AttachmentThumb::resolveAddress() {
    if (m_addressKnown || m_resolving)
        return;
    m_resolving = true;
    if (m_attachment.url && platform::isWebAddress(*m_attachment.url)) {
        addressArrived(*m_attachment.url);
        return;
    }
    if (m_attachment.key && m_api) {
        whenDone(
            m_api->attachmentUrl(*m_attachment.key), this,
            [this](std::optional<QString> address) { addressArrived(std::move(address)); },
            [this](std::exception_ptr) { addressArrived(std::nullopt); });
        return;
    }
    addressArrived(std::nullopt);
}

// The address is marked known even when there is none, so it is never asked for again. The cache
// lookup happens only for the image form. A preview resumes only if the pointer is still over the
// thumb and the thumb is visible; an open resumes only if a click was waiting.
void AttachmentThumb::addressArrived(std::optional<QString> address) {
    m_resolving = false;
    m_addressKnown = true;
    m_address = std::move(address);
    if (m_address && m_imageForm)
        m_image = ImageCache::instance().get(*m_address);
    update();
    emit addressResolved();
    if (m_hovered && m_address && isVisible())
        showPreview();
    if (m_openAsked)
        openWhenKnown();
}

// The pending flag is cleared first, so a click made while the thumb was hidden is dropped rather
// than kept for later.
void AttachmentThumb::openWhenKnown() {
    m_openAsked = false;
    if (!m_open || !isVisible())
        return;
    if (m_address)
        m_open(m_attachment.shownFileName(), *m_address);
    else
        ui::Notice::show(this, QStringLiteral("无法打开：") + m_attachment.shownFileName());
}

// Dropping the cut tile makes the next paint cut it again from the newly loaded image.
void AttachmentThumb::imageFinished(const QString& address) {
    if (m_image && address == m_image->address()) {
        m_tile = QImage();
        update();
    }
}

// Showing a tile starts resolution so the thumbnail loads without a hover; a chip resolves only on
// a click.
void AttachmentThumb::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (m_imageForm)
        resolveAddress();
}

void AttachmentThumb::hideEvent(QHideEvent* event) {
    removePreview();
    QWidget::hideEvent(event);
}

void AttachmentThumb::enterEvent(QEnterEvent* event) {
    QWidget::enterEvent(event);
    if (!m_imageForm)
        return;
    m_hovered = true;
    if (m_addressKnown) {
        if (m_address)
            showPreview();
    } else {
        resolveAddress();
    }
}

void AttachmentThumb::leaveEvent(QEvent* event) {
    m_hovered = false;
    removePreview();
    QWidget::leaveEvent(event);
}

// Any preview shown anywhere, even another thumb's, is deleted first; that thumb's QPointer then
// becomes null. The tile is mapped into window coordinates for placement.
void AttachmentThumb::showPreview() {
    QWidget* win = window();
    if (!win || !m_address)
        return;
    if (QWidget* old = shownPreview())
        delete old;
    auto* preview = new HoverPreview(win, m_image);
    const QRect tile(mapTo(win, tileRect().topLeft()), tileRect().size());
    preview->move(previewPosition(tile, win->width()));
    preview->show();
    preview->raise();
    m_preview = preview;
    shownPreview() = preview;
}

// Deletes only this thumb's preview. If another thumb has already replaced it, the pointer is null
// and nothing happens.
void AttachmentThumb::removePreview() {
    if (m_preview) {
        delete m_preview.data();
        m_preview = nullptr;
    }
}

// A left press on the badge removes the attachment. With an opener set, the left press is accepted
// so the release comes back here instead of going to the parent.
void AttachmentThumb::mousePressEvent(QMouseEvent* event) {
    if (m_imageForm && m_removable && event->button() == Qt::LeftButton &&
        badgeRect().contains(event->position().toPoint())) {
        event->accept();
        if (m_onRemove)
            m_onRemove();
        return;
    }
    if (m_open && event->button() == Qt::LeftButton) {
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

void AttachmentThumb::mouseReleaseEvent(QMouseEvent* event) {
    // The open happens only when the release is inside the widget, so dragging off before letting
    // go cancels it.
    if (!m_open || event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint())) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    event->accept();
    // The preview is removed before opening so it does not sit over whatever the opener shows.
    removePreview();
    m_openAsked = true;
    if (m_addressKnown)
        openWhenKnown();
    else
        resolveAddress();
}

void AttachmentThumb::paintEvent(QPaintEvent*) {
    if (!m_imageForm)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // The half-pixel inset makes the 1-pixel border stroke fall on whole pixels.
    const QRectF tile = QRectF(tileRect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath corners;
    corners.addRoundedRect(tile, theme::radius::control, theme::radius::control);
    painter.fillPath(corners, theme::color::surfaceMuted);

    bool drawn = false;
    if (m_image && m_image->isReady()) {
        const qreal ratio = devicePixelRatioF();
        // The cut is made at device pixels and cached. Example: a 200 × 100 image at ratio 2 gives
        // an 80 × 80 target, scaling by expanding gives 160 × 80, and the copy starts at x = 40,
        // keeping the middle.
        if (m_tile.isNull()) {
            // Cover the tile: scale to fill, then keep the middle.
            const QSize target = QSize(kTile, kTile) * ratio;
            const QImage scaled =
                m_image->display().scaled(target, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
            m_tile = scaled.copy((scaled.width() - target.width()) / 2,
                                 (scaled.height() - target.height()) / 2, target.width(), target.height());
            m_tile.setDevicePixelRatio(ratio);
        }
        painter.save();
        painter.setClipPath(corners);
        painter.drawImage(QRectF(tileRect()), m_tile);
        painter.restore();
        drawn = true;
    }
    // The emoji mark stands in while the image is loading, has failed, or has no address.
    if (!drawn) {
        QFont font = painter.font();
        font.setPixelSize(theme::message::imageMark);
        painter.setFont(font);
        painter.setPen(theme::color::textHint);
        painter.drawText(QRectF(tileRect()), Qt::AlignCenter, QStringLiteral("🖼️"));
    }
    painter.setPen(QPen(theme::color::divider, 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(corners);

    // The badge is painted last so it covers the tile's border at the corner.
    if (m_removable) {
        const QRectF badge(badgeRect());
        painter.setPen(Qt::NoPen);
        painter.setBrush(theme::color::badgeScrim);
        painter.drawEllipse(badge);
        QFont font = painter.font();
        font.setPixelSize(theme::font::small);
        painter.setFont(font);
        painter.setPen(theme::color::textOnBrand);
        painter.drawText(badge, Qt::AlignCenter, QStringLiteral("×"));
    }
}

} // namespace vantrel::workbench
