#pragma once

// The transient notice at the bottom of a window: a short text on a dark rounded box that goes
// away by itself. One notice per window: a new one replaces the one showing.

#include <QLabel>
#include <QPointer>
#include <QTimer>

namespace vantrel::ui {

class Notice : public QLabel {
    Q_OBJECT
public:
    static constexpr int kDefaultMs = 4000;

    // Shows `text` as plain text over the window of `anyWidget` for `durationMs`.
    static Notice* show(QWidget* anyWidget, const QString& text, int durationMs = kDefaultMs);
    // The text showing in the window of `anyWidget`, or "" when none shows (for tests).
    static QString current(QWidget* anyWidget);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit Notice(QWidget* window);
    void place();

    QTimer m_timer;
};

} // namespace vantrel::ui
