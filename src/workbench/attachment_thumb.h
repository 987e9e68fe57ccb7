#pragma once

// One attachment of a message or of the composer: an image as a 40 × 40 thumbnail with a hover
// preview, anything else as a "📎" chip with its name. The removable form (the composer's) has a
// delete mark.

#include "api/attachment.h"
#include "workbench/image_cache.h"

#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

namespace vantrel::api {
class ApiClient;
}

namespace vantrel::workbench {

class AttachmentThumb : public QWidget {
    Q_OBJECT
public:
    AttachmentThumb(api::Attachment attachment, std::shared_ptr<api::ApiClient> api, bool removable = false,
                    std::function<void()> onRemove = {}, QWidget* parent = nullptr);
    ~AttachmentThumb() override;

    // Shows the attachment in a viewer, given the name to show it under and its address as the
    // server gave it (the viewer opens only a web address).
    using Opener = std::function<void(QString title, QString address)>;
    // A click on the tile or the chip opens the attachment with `open` once its address is known
    // (the timeline's attachments; the composer's have none). Without an address it says so.
    void setOpener(Opener open);

    // An image by its name (else its url): the text after the last "." is png, jpg, jpeg, gif,
    // webp, bmp or svg, in any case. A name without such an ending is not an image whatever the url.
    static bool isImage(const api::Attachment& attachment);
    // Top-left corner of a hover preview for a tile at `tile` (window coordinates): centred over
    // the tile, 8 inside the window's edges, 8 above the tile, or below it when there is no room.
    static QPoint previewPosition(const QRect& tile, int windowWidth);
    // The hover preview showing in the whole program (at most one), or none.
    static QWidget* currentPreview();

    const api::Attachment& attachment() const { return m_attachment; }
    bool isImageForm() const { return m_imageForm; }
    bool isRemovable() const { return m_removable; }
    // The address once it is known (none when there is none); asked at most once.
    bool addressKnown() const { return m_addressKnown; }
    const std::optional<QString>& address() const { return m_address; }
    // The tile's rectangle inside this view.
    QRect tileRect() const;

    QSize sizeHint() const override;

signals:
    void addressResolved();

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void resolveAddress();
    void addressArrived(std::optional<QString> address);
    void imageFinished(const QString& address);
    void showPreview();
    void removePreview();
    QRect badgeRect() const;
    void openWhenKnown();

    api::Attachment m_attachment;
    std::shared_ptr<api::ApiClient> m_api;
    bool m_removable;
    std::function<void()> m_onRemove;
    bool m_imageForm;
    bool m_resolving = false;
    bool m_addressKnown = false;
    std::optional<QString> m_address;
    ImageRef m_image;
    QImage m_tile; // the image cut to the tile
    bool m_hovered = false;
    QPointer<QWidget> m_preview;
    Opener m_open;
    bool m_openAsked = false; // a click waits for the address
};

} // namespace vantrel::workbench
