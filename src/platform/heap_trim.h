#pragma once

// Gives the heap's free pages back to the system once a window has stopped repainting for a
// while. Building and painting a screen allocates large short-lived buffers (text layouts, glyph
// images, the pixmaps of shadow effects) that the C library keeps resident after they are freed;
// one trim after each burst returns them, and none runs while the window keeps repainting.

#include <QObject>
#include <QTimer>
#include <chrono>
#include <functional>

namespace vantrel::platform {

// Returns the free pages of every heap arena to the system (nothing where the C library cannot).
void releaseFreedHeap();

class HeapTrim : public QObject {
public:
    // Watches the repaint requests of `window` (a top-level widget) and calls `release` once
    // `quiet` has passed after the last of a burst. Owned by `window`.
    explicit HeapTrim(QObject* window, std::chrono::milliseconds quiet = std::chrono::seconds(1),
                      std::function<void()> release = releaseFreedHeap);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QTimer m_quiet;
    std::function<void()> m_release;
};

} // namespace vantrel::platform
