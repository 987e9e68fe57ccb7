/*
 * Implements the out-of-line async helpers: opening a latch now or on a later event-loop turn, a
 * sleep built from a single-shot timer and a latch, and the text of a caught failure.
 */
#include "platform/async.h"

#include <QCoreApplication>
#include <QString>
#include <QTimer>
#include <stdexcept>

namespace vantrel {

void Latch::open() {
    if (m_open)
        return;
    // The flag is set before any waiter resumes. A waiter that waits again passes straight
    // through, and a second open() returns early.
    m_open = true;
    // A woken coroutine may destroy this latch: work from a local copy.
    const std::vector<std::coroutine_handle<>> waiters = std::exchange(m_waiters, {});
    for (const auto h : waiters)
        h.resume();
}

void Latch::openLater(std::shared_ptr<Latch> self) {
    QObject* context = QCoreApplication::instance();
    if (!context) {
        self->open();
        return;
    }
    QMetaObject::invokeMethod(
        context, [self = std::move(self)] { self->open(); }, Qt::QueuedConnection);
}

QCoro::Task<> sleepFor(std::chrono::milliseconds delay) {
    auto latch = std::make_shared<Latch>();
    QTimer::singleShot(delay, Qt::PreciseTimer, QCoreApplication::instance(), [latch] { latch->open(); });
    co_await latch->wait();
}

QString errorText(const std::exception_ptr& error) {
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
    }
    return QStringLiteral("未知错误");
}

} // namespace vantrel
