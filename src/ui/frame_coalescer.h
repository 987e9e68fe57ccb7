#pragma once

// Many requests to redraw, one redraw: a view asks for its render as often as its state changes,
// and the render runs once, at the next turn of the event loop or, with a frame length, at most
// once per frame.

#include <QElapsedTimer>
#include <QObject>
#include <chrono>
#include <functional>

class QTimer;

namespace vantrel::ui {

class FrameCoalescer : public QObject {
    Q_OBJECT
public:
    // `run` is called by the coalescer only; `frame` 0: at the next turn of the event loop.
    FrameCoalescer(std::function<void()> run, QObject* parent,
                   std::chrono::milliseconds frame = std::chrono::milliseconds{0});

    // Asks for one run; requests made before it runs are merged into it.
    void request();
    // A run is asked for and has not happened yet.
    bool pending() const { return m_pending; }
    // The caller runs now what was asked for: a pending run is dropped.
    void done();

private:
    void fire();

    std::function<void()> m_run;
    std::chrono::milliseconds m_frame;
    QTimer* m_timer;
    QElapsedTimer m_sinceRun;
    bool m_pending = false;
};

} // namespace vantrel::ui
