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
    // Neutral: white on dark. Success: white on green after a check mark (a confirmation).
    enum class Tone { Neutral, Success };

    // Shows `text` as plain text over the window of `anyWidget` for `durationMs`.
    static Notice* show(QWidget* anyWidget, const QString& text, int durationMs = kDefaultMs,
                        Tone tone = Tone::Neutral);
    // The text showing in the window of `anyWidget`, or "" when none shows (for tests).
    static QString current(QWidget* anyWidget);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    Notice(QWidget* window, Tone tone);
    void place();

    QTimer m_timer;
    QLabel* m_mark = nullptr; // a confirmation's check mark
};

} // namespace vantrel::ui
