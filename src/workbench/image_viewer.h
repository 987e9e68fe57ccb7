#pragma once

// The full-window image viewer: the image centred on black (87 %) over the whole window, zoomed
// with the wheel up to 8 times around the pointer and panned by dragging; a white close mark at
// the top right (and Escape) closes it.

#include "workbench/image_cache.h"

#include <QPointer>
#include <QWidget>

class QLabel;
class QToolButton;
class QSvgRenderer;

namespace vantrel::ui {
class Spinner;
}

namespace vantrel::workbench {

class ImageViewer : public QWidget {
    Q_OBJECT
public:
    static constexpr qreal kMaxZoom = 8;

    // Over the window of `anyWidget`.
    ImageViewer(QWidget* anyWidget, ImageRef image);
    ~ImageViewer() override;

    // The viewer open over the window of `anyWidget`, if any (for tests).
    static ImageViewer* openIn(QWidget* anyWidget);

    const ImageRef& image() const { return m_image; }
    qreal zoom() const { return m_zoom; }
    // Zooms keeping the point `anchor` (in the viewer) where it is.
    void setZoom(qreal zoom, const QPointF& anchor);
    // Where the image is drawn now.
    QRectF imageRect() const;

public slots:
    void close();

signals:
    void closed();

protected:
    void paintEvent(QPaintEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool focusNextPrevChild(bool next) override;

private:
    void imageFinished(const QString& address);
    void showState();
    QSizeF fittedSize() const;
    void clampPan();
    void place();

    ImageRef m_image;
    std::unique_ptr<QSvgRenderer> m_svg;
    qreal m_zoom = 1;
    QPointF m_pan; // offset of the image's centre from the viewer's centre
    QPointF m_dragFrom;
    bool m_dragging = false;
    QToolButton* m_close;
    ui::Spinner* m_spinner;
    QLabel* m_failed;
    bool m_closing = false;
};

// Opens the viewer for an image address (a data or http(s) address). Nothing opens for an
// address that no image is taken from (another scheme, a data address without "," or with a
// payload that is not Base64): gives none then.
ImageViewer* previewInlineImage(QWidget* context, const QString& address);

} // namespace vantrel::workbench
