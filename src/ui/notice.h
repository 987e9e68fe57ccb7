#pragma once

// The transient notice at the bottom of a window: a short text on a dark rounded box that goes
// away by itself. One notice shows at a time per window; notices that come together are shown one
// after the other, none lost.

#include <QElapsedTimer>
#include <QLabel>
#include <QPointer>
#include <QTimer>

namespace vantrel::ui {

class Notice : public QLabel {
    Q_OBJECT
public:
    static constexpr int kDefaultMs = 4000;
    // While another notice waits, the one showing stays this long (or its own time if shorter).
    static constexpr int kHandOverMs = 1500;
    // Neutral: white on dark. Success: white on green after a check mark (a confirmation).
    enum class Tone { Neutral, Success };

    // Shows `text` as plain text over the window of `anyWidget` for `durationMs`: at once, or after
    // the notices before it. The same text again while it shows or waits is not added.
    static Notice* show(QWidget* anyWidget, const QString& text, int durationMs = kDefaultMs,
                        Tone tone = Tone::Neutral);
    // The text showing in the window of `anyWidget`, or "" when none shows (for tests).
    static QString current(QWidget* anyWidget);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    Notice(QWidget* window, Tone tone, int durationMs);
    // The notices of a window that show or wait, in turn.
    static QList<Notice*> line(QWidget* window);
    void present();
    void dismiss();
    // Another notice waits: stay no longer than the hand-over time.
    void makeWay();
    void place();

    Tone m_tone;
    int m_durationMs;
    quint64 m_turn; // the order of arrival
    bool m_dismissed = false;
    QElapsedTimer m_shown;
    QTimer m_timer;
    QLabel* m_mark = nullptr; // a confirmation's check mark
};

} // namespace vantrel::ui
