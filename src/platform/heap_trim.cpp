#include "platform/heap_trim.h"

#include <QEvent>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace vantrel::platform {

void releaseFreedHeap() {
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

HeapTrim::HeapTrim(QObject* window, std::chrono::milliseconds quiet, std::function<void()> release)
    : QObject(window), m_release(std::move(release)) {
    m_quiet.setSingleShot(true);
    m_quiet.setInterval(quiet);
    connect(&m_quiet, &QTimer::timeout, this, [this] { m_release(); });
    window->installEventFilter(this);
}

bool HeapTrim::eventFilter(QObject*, QEvent* event) {
    // Every repaint of the window's widgets reaches the window as one update request.
    if (event->type() == QEvent::UpdateRequest)
        m_quiet.start();
    return false;
}

} // namespace vantrel::platform
