#pragma once

#include "api/attachment.h"

#include <QColor>
#include <QFrame>
#include <QImage>
#include <QUrl>
#include <chrono>
#include <optional>
#include <qcoro/qcorotask.h>

class QLabel;

namespace vantrel::panels {

// One attachment inside a feedback bubble: a small rounded box with the picture loaded from the
// attachment's address (images and SVG drawings, 120 px high), else a file icon and the name; on
// the user's blue bubble (`onBrand`) these are white. A click on a tile whose attachment has an
// address emits clicked().
class FeedbackAttachmentTile : public QFrame {
    Q_OBJECT
public:
    struct Timings {
        std::chrono::milliseconds loadLimit{30000}; // the whole download of the picture
    };
    static constexpr int kPictureHeight = 120;

    FeedbackAttachmentTile(const api::Attachment& attachment, int maxWidth, bool onBrand,
                           QWidget* parent = nullptr);

    const api::Attachment& attachment() const { return m_attachment; }
    // The picture is shown (for tests); false while loading, after a failure and for files.
    bool showsPicture() const { return m_showsPicture; }

    // Draws a downloaded picture into a pixmap of at most `maxWidth` and kPictureHeight logical
    // pixels; none when the bytes are not a picture of that kind.
    static std::optional<QImage> decode(const QByteArray& bytes, bool svg, int maxWidth, qreal scale);

signals:
    void clicked();
    void pictureShown();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QCoro::Task<> load(bool svg);
    static QCoro::Task<std::optional<QImage>> fetchPicture(QUrl url, bool svg, int maxWidth, qreal scale);
    void showFailure();

    api::Attachment m_attachment;
    int m_maxWidth;
    QColor m_textColor;
    QLabel* m_picture = nullptr;
    bool m_showsPicture = false;
};

} // namespace vantrel::panels
