#pragma once

#include <QAbstractButton>
#include <QColor>

namespace vantrel::workbench {

// A button made of other widgets (a row of an avatar and texts): as large as its layout, with a
// rounded highlight under the pointer and while the keyboard has reached it. Space and Enter press
// it like any button.
class RowButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit RowButton(QWidget* parent = nullptr);

    void setHighlight(const QColor& color) { m_highlight = color; }
    void setRadius(int radius) { m_radius = radius; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    QColor m_highlight;
    int m_radius = 0;
    bool m_hovered = false;
    bool m_keyboardFocus = false; // reached with Tab: shown
};

} // namespace vantrel::workbench
