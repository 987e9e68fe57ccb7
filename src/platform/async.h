#pragma once

// The asynchronous building blocks of the whole code base: a one-shot wake-up that coroutines
// wait on, a sleep, work on a worker thread, and a guarded continuation for callback code.

#include <QFuture>
#include <QObject>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>
#include <chrono>
#include <coroutine>
#include <exception>
#include <memory>
#include <optional>
#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotask.h>
#include <type_traits>
#include <utility>
#include <vector>

namespace vantrel {

// A one-shot event on the UI thread that any number of coroutines wait for. open() wakes every
// waiter once, in the order they started waiting; waiting on an open latch does not suspend.
// Hold it in a shared_ptr when it must outlive the code that opens it.
//
//   auto done = std::make_shared<Latch>();
//   ... somewhere: done->open();
//   co_await done->wait();
//
// The awaitable holds a plain pointer on purpose: GCC 12 can destroy the temporaries of a
// co_await operand twice, so they must be trivially destructible. Keep the latch itself in a
// named local or a member, never a temporary.
class Latch {
public:
    struct Awaiter {
        Latch* latch;
        bool await_ready() const noexcept { return latch->m_open; }
        void await_suspend(std::coroutine_handle<> h) { latch->m_waiters.push_back(h); }
        void await_resume() const noexcept {}
    };

    Latch() = default;
    Latch(const Latch&) = delete;
    Latch& operator=(const Latch&) = delete;

    bool isOpen() const { return m_open; }
    // Wakes the waiters at once, inside this call.
    void open();
    // Wakes the waiters on a later turn of the event loop, away from whatever opens it (a
    // destructor, a signal handler that is tearing down). Keeps the latch alive until then only
    // when it is owned by `self`.
    static void openLater(std::shared_ptr<Latch> self);
    Awaiter wait() { return Awaiter{this}; }

private:
    bool m_open = false;
    std::vector<std::coroutine_handle<>> m_waiters;
};

// Waits at least `delay` on the UI thread's event loop (a precise timer: never early).
QCoro::Task<> sleepFor(std::chrono::milliseconds delay);

// Runs `fn` on a worker thread and gives its result (or rethrows its exception) on the UI thread.
// Only for pure CPU work that touches no shared state: hashing, decoding, unpacking.
template <typename Fn> auto runInWorker(Fn fn) -> QCoro::Task<std::invoke_result_t<Fn>> {
    using R = std::invoke_result_t<Fn>;
    struct Outcome {
        std::optional<std::conditional_t<std::is_void_v<R>, bool, R>> value;
        std::exception_ptr error;
    };
    QFuture<Outcome> future = QtConcurrent::run([fn = std::move(fn)]() mutable -> Outcome {
        Outcome out;
        try {
            if constexpr (std::is_void_v<R>) {
                fn();
                out.value.emplace(true);
            } else {
                out.value.emplace(fn());
            }
        } catch (...) {
            out.error = std::current_exception();
        }
        return out;
    });
    Outcome out = co_await future;
    if (out.error)
        std::rethrow_exception(out.error);
    if constexpr (!std::is_void_v<R>)
        co_return std::move(*out.value);
}

// Runs `task` and, when it ends while `context` still lives, calls onValue with its result or
// onError with the failure. A result for a context that has gone is dropped.
template <typename T, typename OnValue, typename OnError>
void whenDone(QCoro::Task<T>&& task, QObject* context, OnValue onValue, OnError onError) {
    QPointer<QObject> guard = context;
    auto wrapper = [](QCoro::Task<T> t, QPointer<QObject> g, OnValue ok, OnError err) -> QCoro::Task<> {
        std::exception_ptr failure;
        if constexpr (std::is_void_v<T>) {
            try {
                co_await std::move(t);
            } catch (...) {
                failure = std::current_exception();
            }
            if (!g)
                co_return;
            if (failure)
                err(failure);
            else
                ok();
        } else {
            std::optional<T> value;
            try {
                value.emplace(co_await std::move(t));
            } catch (...) {
                failure = std::current_exception();
            }
            if (!g)
                co_return;
            if (failure)
                err(failure);
            else
                ok(std::move(*value));
        }
    };
    wrapper(std::move(task), guard, std::move(onValue), std::move(onError));
}

// The user-facing text of a failure caught as an exception_ptr.
QString errorText(const std::exception_ptr& error);

} // namespace vantrel
