#pragma once

// An in-window overlay: a scrim over the whole window and one panel on it, centred (a dialog
// that a click outside closes) or at the bottom edge (a bottom sheet). While it shows, the window
// below takes no mouse clicks; the panel takes the keyboard focus, and gives it back to the widget
// that had it when the overlay closes.

#include <QPointer>
#include <QWidget>

namespace vantrel::ui {

class Overlay : public QWidget {
    Q_OBJECT
public:
    enum class Placement { Center, Bottom };
    struct Options {
        Placement placement = Placement::Center;
        bool closeOnOutsideClick = true;
        bool closeOnEscape = true;
        int maxHeightPercent = 70; // of the window's height
        int maxWidth = 720;        // a centred panel; a bottom sheet spans the window up to this
        int margin = 24;           // the least gap to the window's edges
    };

    // Puts `panel` (reparented, deleted with the overlay) over the window of `anyWidget`.
    static Overlay* open(QWidget* anyWidget, QWidget* panel, const Options& options);
    static Overlay* open(QWidget* anyWidget, QWidget* panel);
    // The overlays open over the window of `anyWidget`, oldest first (for tests).
    static QList<Overlay*> openIn(QWidget* anyWidget);

    QWidget* panel() const { return m_panel; }

public slots:
    // Removes the overlay; `closed` is emitted once, before it goes.
    void close();

signals:
    void closed();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    Overlay(QWidget* window, QWidget* panel, const Options& options);
    void place();

    QPointer<QWidget> m_panel;
    QPointer<QWidget> m_focusBefore; // where the keyboard was when it opened
    Options m_options;
    bool m_closing = false;
};

} // namespace vantrel::ui
