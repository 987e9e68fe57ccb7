#pragma once

// Runs a QCoro task to its end on a nested event loop, for tests. Failures are caught and kept,
// so a test can look at the exception; a task that outlives `limit` is left running.

#include <QEventLoop>
#include <QPointer>
#include <QTimer>
#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <stdexcept>
#include <variant>

namespace vantrel::test {

template <typename T> struct TaskOutcome {
    using Value = std::conditional_t<std::is_void_v<T>, std::monostate, T>;
    bool done = false;
    std::optional<Value> value;
    std::exception_ptr error;

    bool ok() const { return done && !error; }
    // The failure as E, or none when it failed otherwise (or did not fail).
    template <typename E> std::optional<E> errorAs() const {
        if (!error)
            return std::nullopt;
        try {
            std::rethrow_exception(error);
        } catch (const E& e) {
            return e;
        } catch (...) {
        }
        return std::nullopt;
    }
    QString errorText() const {
        if (!error)
            return {};
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& e) {
            return QString::fromUtf8(e.what());
        } catch (...) {
        }
        return QStringLiteral("?");
    }
};

template <typename T>
TaskOutcome<T> runTask(QCoro::Task<T> task, std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    auto outcome = std::make_shared<TaskOutcome<T>>();
    QEventLoop loop;
    QPointer<QEventLoop> guard(&loop);
    auto wrapper = [](QCoro::Task<T> t, std::shared_ptr<TaskOutcome<T>> out,
                      QPointer<QEventLoop> l) -> QCoro::Task<> {
        try {
            if constexpr (std::is_void_v<T>) {
                co_await std::move(t);
                out->value.emplace();
            } else {
                out->value.emplace(co_await std::move(t));
            }
        } catch (...) {
            out->error = std::current_exception();
        }
        out->done = true;
        if (l)
            l->quit();
    };
    wrapper(std::move(task), outcome, guard);
    if (!outcome->done) {
        QTimer::singleShot(limit, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return *outcome;
}

// Runs a task to its end and gives its value; its failure is thrown again.
template <typename T> T await(QCoro::Task<T>&& task) {
    TaskOutcome<T> out = runTask(std::move(task));
    if (out.error)
        std::rethrow_exception(out.error);
    if (!out.done)
        throw std::runtime_error("the task did not end in time");
    if constexpr (!std::is_void_v<T>)
        return std::move(*out.value);
}

} // namespace vantrel::test
