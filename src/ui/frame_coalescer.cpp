/*
 * Merges redraw requests into one call of the stored function, made either by a queued call or by
 * a single-shot timer that keeps runs at least one frame apart.
 */
#include "ui/frame_coalescer.h"

#include <QTimer>
#include <algorithm>

namespace vantrel::ui {

FrameCoalescer::FrameCoalescer(std::function<void()> run, QObject* parent, std::chrono::milliseconds frame)
    : QObject(parent), m_run(std::move(run)), m_frame(frame), m_timer(new QTimer(this)) {
    m_timer->setSingleShot(true);
    connect(m_timer, &QTimer::timeout, this, &FrameCoalescer::fire);
}

void FrameCoalescer::request() {
    if (m_pending)
        return;
    m_pending = true;
    if (m_frame.count() <= 0) {
        // The next turn of the event loop, after the events already posted.
        QMetaObject::invokeMethod(this, &FrameCoalescer::fire, Qt::QueuedConnection);
        return;
    }
    // The rest of the frame since the last run: frame 16 ms and 10 elapsed wait 6; before any run,
    // none.
    const qint64 wait =
        m_sinceRun.isValid() ? std::max<qint64>(0, m_frame.count() - m_sinceRun.elapsed()) : 0;
    m_timer->start(int(wait));
}

void FrameCoalescer::done() {
    m_pending = false;
    m_timer->stop();
    m_sinceRun.start();
}

void FrameCoalescer::fire() {
    if (!m_pending)
        return;
    done();
    m_run();
}

} // namespace vantrel::ui
