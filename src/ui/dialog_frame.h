#pragma once

// The frame of every dialog: a white dialog with rounded corners, a title row, a content box of the
// dialog's own size and an action row whose last button is "关闭" (unless the dialog has its own
// way out). It opens in one of two ways:
// - open(): a modal window over the window of its parent that keeps its insets from that window's
//   edges, also when the window is resized while it shows; on a small window the content box gives
//   up height and width first. Escape rejects it.
// - openInWindow(): inside the window, on an overlay (a click outside or Escape closes it) that
//   places it centred and gives it the height it asks for its width, as much as the window has.
// Whichever way, "关闭" rejects the dialog and a dialog that finishes closes its overlay.

#include <QColor>
#include <QDialog>
#include <QPointer>
#include <QSize>

class QHBoxLayout;
class QLabel;
class QPushButton;

namespace vantrel::ui {

class Overlay;

class DialogFrame : public QDialog {
    Q_OBJECT
public:
    struct Geometry {
        // The content box at its full size; a side of 0 (or an invalid size): as its content asks.
        // Inside the window, a width of 0 is as wide as the window allows up to the widest dialog.
        QSize content;
        int insetX = 24;         // the least gap to the window's left and right edges
        int insetY = 24;         // and to its top and bottom edges
        bool closeButton = true; // "关闭" ends the action row
    };

    DialogFrame(const QString& title, const Geometry& geometry, QWidget* parent = nullptr);

    QLabel* titleLabel() const { return m_title; }
    // The title row: the title, then whatever the dialog adds.
    QHBoxLayout* titleRow() const { return m_titleRow; }
    // The content box; the dialog gives it a layout.
    QWidget* contentBox() const { return m_content; }
    // Adds a button to the action row, before "关闭".
    void addAction(QPushButton* button);
    QPushButton* closeButton() const { return m_close; }
    // The dialog's surface: its fill, its thin edge and its corner radius (white, a hairline, 16).
    void setSurface(const QColor& fill, const QColor& edge, int cornerRadius);
    void setTitle(const QString& title);

    // Opens the dialog inside the window of `anyWidget` (see above).
    Overlay* openInWindow(QWidget* anyWidget);
    // The overlay that holds the dialog, when it was opened inside the window.
    Overlay* overlay() const;
    // Replaces what the content box shows (deleting the widget it showed).
    void setContent(QWidget* widget);
    // Inside the window with a content height of 0: the widget whose height for the content's width
    // is the content's (a scrolling body).
    void setNaturalContent(QWidget* widget) { m_natural = widget; }
    // The content changed its size: the overlay places the dialog again.
    void contentChanged();

    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The window beneath the dialog: a dialog opened over another one keeps its insets from the
    // main window, not from the dialog below.
    QWidget* owner() const;
    // Sizes the dialog to its content within the window's insets and centres it on the window.
    void fitToWindow();

    Geometry m_geometry;
    QColor m_fill;
    QColor m_edge;
    int m_radius;
    QLabel* m_title;
    QHBoxLayout* m_titleRow;
    QWidget* m_content;
    QHBoxLayout* m_actions;
    QPushButton* m_close = nullptr;
    QPointer<QWidget> m_natural;
    QWidget* m_shownContent = nullptr;
    bool m_inWindow = false;
};

} // namespace vantrel::ui
