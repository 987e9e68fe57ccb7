#include "ui/card_shadow.h"

#include <QEvent>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QWidget>
#include <qdrawutil.h>

// QtWidgets' blur, the one its drop-shadow effect uses (exported by the library, not declared in
// a public header).
Q_WIDGETS_EXPORT void qt_blurImage(QPainter* p, QImage& blurImage, qreal radius, bool quality, bool alphaOnly,
                                   int transposed = 0);

namespace vantrel::ui {

namespace {

// The shape blurred as the drop-shadow effect blurs a card: its alpha channel spread by `blur`
// with a margin of `blur` around it, then filled with `color`. The shape is a rounded square
// large enough that its middle row and column are flat.
QPixmap blurredShape(int cornerRadius, int blur, const QColor& color, int side) {
    const int pad = blur;
    QImage shape(side + 2 * pad, side + 2 * pad, QImage::Format_ARGB32_Premultiplied);
    shape.fill(Qt::transparent);
    {
        QPainter p(&shape);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(pad, pad, side, side), cornerRadius, cornerRadius);
        p.fillPath(path, Qt::black);
    }
    QImage blurred(shape.size(), QImage::Format_ARGB32_Premultiplied);
    blurred.fill(Qt::transparent);
    {
        QPainter p(&blurred);
        qt_blurImage(&p, shape, blur, false, true);
    }
    {
        QPainter p(&blurred);
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        p.fillRect(blurred.rect(), color);
    }
    return QPixmap::fromImage(blurred);
}

} // namespace

CardShadow::CardShadow(QWidget* card, int cornerRadius, int blurRadius, QPoint offset, const QColor& color)
    : QObject(card), m_card(card), m_blur(blurRadius), m_offset(offset) {
    // The blur reaches about two and a half radii; beyond that a row of the shape is flat.
    const int flat = cornerRadius + (5 * blurRadius) / 2;
    m_corner = flat + blurRadius;
    m_pieces = blurredShape(cornerRadius, blurRadius, color, 2 * flat + 1);
    card->installEventFilter(this);
    if (QWidget* parent = card->parentWidget())
        parent->installEventFilter(this);
}

QRect CardShadow::shadowRect() const {
    return m_card->geometry().translated(m_offset).adjusted(-m_blur, -m_blur, m_blur, m_blur);
}

bool CardShadow::eventFilter(QObject* watched, QEvent* event) {
    QWidget* parent = m_card->parentWidget();
    if (watched == parent && event->type() == QEvent::Paint && m_card->isVisible()) {
        paint();
    } else if (watched == m_card && parent) {
        switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Show:
        case QEvent::Hide:
            parent->update(); // the old place and the new
            break;
        default:
            break;
        }
    }
    return false;
}

// Under the parent's own painting, which for the card's parent draws nothing there.
void CardShadow::paint() {
    QPainter p(m_card->parentWidget());
    const QRect target = shadowRect();
    const int c = std::min({m_corner, target.width() / 2, target.height() / 2});
    qDrawBorderPixmap(&p, target, QMargins(c, c, c, c), m_pieces, m_pieces.rect(),
                      QMargins(m_corner, m_corner, m_corner, m_corner), QTileRules(Qt::StretchTile),
                      QDrawBorderPixmap::DrawingHints());
}

} // namespace vantrel::ui
