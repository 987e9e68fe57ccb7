#pragma once

// The asynchronous building blocks of the whole code base: a one-shot wake-up that coroutines
// wait on, a sleep, work on a worker thread, a guarded continuation for callback code, and the
// outcome of a call awaited on behalf of an owner.

#include <QFuture>
#include <QObject>
#include <QPointer>
#include <QString>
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

// Thrown into a coroutine that awaits settle() for an owner that has been destroyed meanwhile:
// it unwinds the coroutine at once, so none of its code runs for the dead owner. Deliberately
// not a std::exception, so that no handler of failures mistakes it for one; a coroutine that
// awaits such a coroutine unwinds with it.
struct OwnerGone {};

// What an awaited call came to: its value, or the user-facing text of its failure.
template <typename T> class Outcome {
public:
    static Outcome success(T value) { return Outcome(std::move(value), {}); }
    static Outcome failure(QString error) { return Outcome(std::nullopt, std::move(error)); }

    bool ok() const { return m_value.has_value(); }
    explicit operator bool() const { return ok(); }
    // Only when ok().
    T& value() & { return *m_value; }
    const T& value() const& { return *m_value; }
    T&& value() && { return std::move(*m_value); }
    T* operator->() { return &*m_value; }
    const T* operator->() const { return &*m_value; }
    // Only when not ok().
    const QString& error() const { return m_error; }

private:
    Outcome(std::optional<T> value, QString error) : m_value(std::move(value)), m_error(std::move(error)) {}
    std::optional<T> m_value;
    QString m_error;
};

template <> class Outcome<void> {
public:
    static Outcome success() { return Outcome(true, {}); }
    static Outcome failure(QString error) { return Outcome(false, std::move(error)); }

    bool ok() const { return m_ok; }
    explicit operator bool() const { return m_ok; }
    const QString& error() const { return m_error; }

private:
    Outcome(bool ok, QString error) : m_ok(ok), m_error(std::move(error)) {}
    bool m_ok;
    QString m_error;
};

// Awaits `task` on behalf of `owner` and gives its value or the text of its failure, so that
// the awaiting code needs no try-block. When `owner` has been destroyed by the time the task
// ends, the awaiting coroutine does not go on: it unwinds with OwnerGone (see above), so it needs
// no check that its object is still alive either. Pair it with a call bound to the same owner
// (ApiClient::with), whose transfer is aborted when the owner goes.
//
//   QCoro::Task<Outcome<Approval>> call = settle(this, api->with(this).approvalDetail(id));
//   const Outcome<Approval> loaded = co_await call;
template <typename T> QCoro::Task<Outcome<T>> settle(QObject* owner, QCoro::Task<T> task) {
    const QPointer<QObject> guard = owner;
    std::optional<Outcome<T>> outcome;
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(task);
            outcome.emplace(Outcome<T>::success());
        } else {
            outcome.emplace(Outcome<T>::success(co_await std::move(task)));
        }
    } catch (const OwnerGone&) {
        throw;
    } catch (...) {
        outcome.emplace(Outcome<T>::failure(errorText(std::current_exception())));
    }
    if (!guard)
        throw OwnerGone{};
    co_return std::move(*outcome);
}

} // namespace vantrel
