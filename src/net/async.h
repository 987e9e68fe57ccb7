#pragma once

#include <QObject>
#include <QPointer>
#include <exception>
#include <qcoro/qcorotask.h>
#include <utility>

namespace vantrel {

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
            if (!g) co_return;
            if (failure) err(failure); else ok();
        } else {
            std::optional<T> value;
            try {
                value.emplace(co_await std::move(t));
            } catch (...) {
                failure = std::current_exception();
            }
            if (!g) co_return;
            if (failure) err(failure); else ok(std::move(*value));
        }
    };
    wrapper(std::move(task), guard, std::move(onValue), std::move(onError));
}

// The user-facing text of a failure caught as an exception_ptr.
QString errorText(const std::exception_ptr& error);

} // namespace vantrel
