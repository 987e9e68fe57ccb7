#pragma once

#include <QColor>
#include <QObject>
#include <QPixmap>
#include <QPoint>

class QWidget;

namespace vantrel::ui {

// The soft shadow of a raised rounded card, painted by the card's parent under the card, as
// QGraphicsDropShadowEffect draws it but without rendering the card (and all it holds) offscreen
// and blurring it again at every repaint: the blurred shape is made once, in nine pieces that
// stretch with the card. It lives as a child of the card and goes with it.
class CardShadow : public QObject {
public:
    CardShadow(QWidget* card, int cornerRadius, int blurRadius, QPoint offset, const QColor& color);

    // How far the shadow reaches beyond the card's edges, on each side (for tests).
    int reach() const { return m_blur; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void paint();
    QRect shadowRect() const;

    QWidget* m_card;
    int m_blur;
    QPoint m_offset;
    QPixmap m_pieces; // the blurred shape: corners, and a one-pixel middle that stretches
    int m_corner;     // the width of a corner piece
};

} // namespace vantrel::ui
