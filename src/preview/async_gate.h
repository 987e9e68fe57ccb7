#pragma once

#include <QObject>
#include <qcoro/qcorotask.h>

namespace vantrel::preview {

// A flag that can be raised from anywhere on the UI thread; waiters learn of it at once
// through `raised`.
class CancelFlag : public QObject {
    Q_OBJECT
public:
    bool isSet() const { return m_set; }
    void set();
    void clear() { m_set = false; }

signals:
    void raised();

private:
    bool m_set = false;
};

// Lets one asynchronous operation run at a time on the UI thread; the others wait in acquire().
class AsyncLock : public QObject {
    Q_OBJECT
public:
    QCoro::Task<> acquire();
    // Wakes the waiters from the event loop, never from inside the releasing code.
    void release();
    bool isHeld() const { return m_held; }

    // Releases the lock when it goes out of scope.
    class Holder {
    public:
        explicit Holder(AsyncLock* lock) : m_lock(lock) {}
        Holder(const Holder&) = delete;
        Holder& operator=(const Holder&) = delete;
        ~Holder() { m_lock->release(); }

    private:
        AsyncLock* m_lock;
    };

signals:
    void released();

private:
    bool m_held = false;
};

} // namespace vantrel::preview
