/*
 * Shows one feedback attachment as a tile and fetches its picture when it has one. The constructor
 * picks a picture tile or a file tile from the state's tileKind and the url. A picture tile starts
 * load(), which runs fetchPicture (an HTTP fetch, then decoding on a worker) under settle. It then
 * either shows the scaled pixmap and emits pictureShown(), or falls back to showFailure(). A file
 * tile shows an icon and a middle-elided name. A click emits clicked() only for an attachment with
 * a non-empty url.
 */
#include "panels/feedback_attachment_tile.h"

#include "net/http_engine.h"
#include "panels/feedback_chat_screen_state.h"
#include "platform/async.h"
#include "platform/launcher.h"
#include "ui/icons.h"
#include "ui/image_decoding.h"
#include "ui/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>
#include <QUrl>

namespace vantrel::panels {

using namespace ui::theme;
using State = FeedbackChatScreenState;

FeedbackAttachmentTile::FeedbackAttachmentTile(const api::Attachment& attachment, int maxWidth, bool onBrand,
                                               QWidget* parent)
    : QFrame(parent), m_attachment(attachment), m_maxWidth(maxWidth),
      m_textColor(onBrand ? color::textOnBrand : color::textBody) {
    setObjectName(QStringLiteral("feedbackAttachmentTile"));
    setStyleSheet(QStringLiteral("QFrame#feedbackAttachmentTile { background: %1; border-radius: %2; }")
                      .arg(css(color::attachmentTile), px(radius::control)));
    // The same non-empty-url test gates clicked() in mouseReleaseEvent, so the hand cursor appears
    // exactly on tiles that react.
    const bool opens = attachment.url && !attachment.url->isEmpty();
    if (opens)
        setCursor(Qt::PointingHandCursor);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(space::s, space::s, space::s, space::s);
    layout->setSpacing(space::s);
    const State::TileKind kind = State::tileKind(attachment);
    // A picture tile needs a non-File kind and a url that is a web address; every other attachment
    // becomes a file tile.
    if (kind != State::TileKind::File && platform::isWebAddress(*attachment.url)) {
        m_picture = new QLabel(this);
        m_picture->setObjectName(QStringLiteral("attachmentPicture"));
        m_picture->setFixedHeight(kPictureHeight);
        // Half the height as the least width gives the picture area a visible box before anything
        // has loaded.
        m_picture->setMinimumWidth(kPictureHeight / 2);
        m_picture->setAlignment(Qt::AlignCenter);
        layout->addWidget(m_picture);
        load(kind == State::TileKind::Svg);
        return;
    }
    auto* icon = new QLabel(this);
    icon->setObjectName(QStringLiteral("attachmentFileIcon"));
    icon->setPixmap(ui::icon(QStringLiteral("file"), onBrand ? color::textOnBrand : color::textSecondary, 28)
                        .pixmap(28, 28));
    layout->addWidget(icon);
    auto* name = new QLabel(this);
    name->setObjectName(QStringLiteral("attachmentName"));
    name->setTextFormat(Qt::PlainText);
    name->setStyleSheet(QStringLiteral("color: %1;").arg(css(m_textColor)));
    QFont small = name->font();
    small.setPixelSize(font::small);
    name->setFont(small);
    // The name gets the width left after the 28-pixel icon and three gaps (two margins and the
    // spacing), never under 40: for maxWidth 240 and a gap of 8, that is 188.
    const int room = std::max(40, maxWidth - 28 - 3 * space::s);
    name->setText(name->fontMetrics().elidedText(State::chipLabel(attachment), Qt::ElideMiddle, room));
    layout->addWidget(name, 1);
}

void FeedbackAttachmentTile::mouseReleaseEvent(QMouseEvent* event) {
    QFrame::mouseReleaseEvent(event);
    // The release must fall inside the tile, so pressing and then dragging out does not open the
    // attachment.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) &&
        m_attachment.url && !m_attachment.url->isEmpty())
        emit clicked();
}

std::optional<QImage> FeedbackAttachmentTile::decode(const QByteArray& bytes, bool svg, int maxWidth,
                                                     qreal scale) {
    // The width is at least 1, so a zero or negative maxWidth still gives a valid box to scale
    // into.
    const QSize box(std::max(1, maxWidth), kPictureHeight);
    if (svg) {
        const std::unique_ptr<QSvgRenderer> renderer = ui::svgRenderer(bytes);
        if (!renderer->isValid())
            return std::nullopt;
        QSizeF size = renderer->defaultSize();
        // An SVG with no intrinsic size fills the whole box.
        if (size.isEmpty())
            size = QSizeF(box);
        // A default size of 400×100 in a 300×120 box fits to 300×75. At scale 2 the image is
        // 600×150 device pixels with ratio 2, so it lays out as 300×75.
        const QSize fitted = size.scaled(QSizeF(box), Qt::KeepAspectRatio).toSize().expandedTo(QSize(1, 1));
        QImage image(fitted * scale, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        renderer->render(&painter);
        painter.end();
        image.setDevicePixelRatio(scale);
        return image;
    }
    QImage image = ui::readRaster(bytes);
    if (image.isNull())
        return std::nullopt;
    const QSize fitted =
        QSizeF(image.size()).scaled(QSizeF(box), Qt::KeepAspectRatio).toSize().expandedTo(QSize(1, 1));
    // The fit is worked out in logical pixels, then multiplied by the scale, so the raster stays
    // sharp on high-density screens.
    image = image.scaled(fitted * scale, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    image.setDevicePixelRatio(scale);
    return image;
}

// The picture at `url`, decoded on a worker; none for a status other than 200.
QCoro::Task<std::optional<QImage>> FeedbackAttachmentTile::fetchPicture(QUrl url, bool svg, int maxWidth,
                                                                        qreal scale) {
    net::HttpRequest request;
    request.url = std::move(url);
    // The limit covers the whole download, 30 seconds by default.
    request.timeout = Timings{}.loadLimit;
    QCoro::Task<net::HttpResponse> fetching = net::HttpEngine::instance().fetch(std::move(request));
    const net::HttpResponse response = co_await std::move(fetching);
    if (response.head.status != 200)
        co_return std::nullopt;
    const QByteArray body = response.body;
    // The body is captured by value and decode is static and uses no widget, so it can run off the
    // GUI thread.
    QCoro::Task<std::optional<QImage>> decoding =
        runInWorker([body, svg, maxWidth, scale] { return decode(body, svg, maxWidth, scale); });
    co_return co_await std::move(decoding);
}

QCoro::Task<> FeedbackAttachmentTile::load(bool svg) {
    // The picture may use the tile's width minus its two margins.
    const int maxWidth = m_maxWidth - 2 * space::s;
    QCoro::Task<Outcome<std::optional<QImage>>> loading =
        settle(this, fetchPicture(QUrl(*m_attachment.url), svg, maxWidth, devicePixelRatioF()));
    const Outcome<std::optional<QImage>> loaded = co_await loading;
    // A thrown error and undecodable bytes both end up as no image, and so as the failure text.
    const std::optional<QImage> image = loaded ? loaded.value() : std::nullopt;
    if (!image) {
        showFailure();
        co_return;
    }
    m_picture->setPixmap(QPixmap::fromImage(*image));
    // The label takes the picture's logical width: 600 device pixels at ratio 2 gives 300.
    m_picture->setFixedWidth(int(image->width() / image->devicePixelRatio()));
    m_showsPicture = true;
    emit pictureShown();
}

// A picture that cannot be loaded shows the attachment's name, or "图片".
void FeedbackAttachmentTile::showFailure() {
    const QString name = m_attachment.name.value_or(QString());
    m_picture->setTextFormat(Qt::PlainText);
    // Releases the fixed picture height and width bounds, so the label sizes to the elided name
    // instead.
    m_picture->setFixedHeight(QWIDGETSIZE_MAX);
    m_picture->setMinimumHeight(0);
    m_picture->setMaximumWidth(m_maxWidth);
    m_picture->setMinimumWidth(0);
    m_picture->setStyleSheet(QStringLiteral("color: %1;").arg(css(m_textColor)));
    QFont small = m_picture->font();
    small.setPixelSize(font::small);
    m_picture->setFont(small);
    // The text is elided to the tile's width minus its two margins.
    m_picture->setText(m_picture->fontMetrics().elidedText(name.isEmpty() ? QStringLiteral("图片") : name,
                                                           Qt::ElideMiddle, m_maxWidth - 2 * space::s));
}

} // namespace vantrel::panels
