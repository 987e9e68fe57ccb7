// The shared asynchronous helpers: the latch, the sleep, work on a worker thread, the outcome of
// a call awaited on behalf of an owner.
#include "platform/async.h"
#include "support/run_task.h"

#include <QElapsedTimer>
#include <QTest>
#include <QThread>
#include <stdexcept>

using namespace vantrel;
using vantrel::test::runTask;

class TstAsync : public QObject {
    Q_OBJECT
private slots:
    // Two coroutines suspend on the same latch. open() resumes them synchronously, in the order
    // they began waiting, so woken is {1, 2} right after the call.
    void latchWakesEveryWaiterInOrder() {
        auto latch = std::make_shared<Latch>();
        std::vector<int> woken;
        auto waiter = [](std::shared_ptr<Latch> l, std::vector<int>* out, int id) -> QCoro::Task<> {
            co_await l->wait();
            out->push_back(id);
        };
        // Each call starts the coroutine at once and runs it up to its co_await, so nothing is
        // pushed before the latch opens.
        waiter(latch, &woken, 1);
        waiter(latch, &woken, 2);
        QVERIFY(woken.empty());
        latch->open();
        QCOMPARE(woken, (std::vector<int>{1, 2}));
        // An open latch lets a late waiter through without suspending.
        waiter(latch, &woken, 3);
        QCOMPARE(woken.size(), size_t(3));
    }

    void openLaterWakesFromTheEventLoop() {
        auto latch = std::make_shared<Latch>();
        bool woken = false;
        auto waiter = [](std::shared_ptr<Latch> l, bool* out) -> QCoro::Task<> {
            co_await l->wait();
            *out = true;
        };
        waiter(latch, &woken);
        // openLater leaves the opening to the event loop. The waiter is still asleep right after
        // the call and wakes only when QTRY_VERIFY spins the loop.
        Latch::openLater(latch);
        QVERIFY(!woken);
        QTRY_VERIFY(woken);
    }

    void sleepIsNeverEarly() {
        QElapsedTimer clock;
        clock.start();
        // runTask drives the task to its end and returns its outcome. The measured time must be at
        // least the 120 ms asked for.
        const auto outcome = runTask(sleepFor(std::chrono::milliseconds(120)));
        QVERIFY(outcome.ok());
        QVERIFY(clock.elapsed() >= 120);
    }

    void workerRunsOffTheUiThreadAndCarriesFailures() {
        QThread* ui = QThread::currentThread();
        // The lambda returns 42 only on a thread other than the caller's; 0 would show that it ran
        // inline.
        const auto value = runTask(runInWorker([ui] { return QThread::currentThread() != ui ? 42 : 0; }));
        QVERIFY(value.ok());
        QCOMPARE(*value.value, 42);

        // An exception thrown on the worker comes back as the outcome's error text.
        const auto failed = runTask(runInWorker([]() -> int { throw std::runtime_error("损坏"); }));
        QCOMPARE(failed.errorText(), QStringLiteral("损坏"));
    }

    void settleGivesTheValueOrTheFailureText_data() {
        QTest::addColumn<bool>("fails");
        QTest::newRow("value") << false;
        QTest::newRow("failure") << true;
    }
    // settle wraps the task's result in an Outcome: the value on success, or the exception's text
    // on failure. Both an int-valued and a void task are checked.
    void settleGivesTheValueOrTheFailureText() {
        QFETCH(bool, fails);
        QObject owner;
        auto call = [](bool fail) -> QCoro::Task<int> {
            co_await sleepFor(std::chrono::milliseconds(1));
            if (fail)
                throw std::runtime_error("服务器错误");
            co_return 7;
        };
        const auto outcome = runTask(settle(&owner, call(fails)));
        QVERIFY(outcome.ok()); // settle itself never fails for a living owner
        QCOMPARE(outcome.value->ok(), !fails);
        if (fails)
            QCOMPARE(outcome.value->error(), QStringLiteral("服务器错误"));
        else
            QCOMPARE(outcome.value->value(), 7);

        auto none = [](bool fail) -> QCoro::Task<> {
            co_await sleepFor(std::chrono::milliseconds(1));
            if (fail)
                throw std::runtime_error("失败");
        };
        const auto empty = runTask(settle(&owner, none(fails)));
        QVERIFY(empty.ok());
        QCOMPARE(empty.value->ok(), !fails);
        // For a void task, the error text is empty on success.
        QCOMPARE(empty.value->error(), fails ? QStringLiteral("失败") : QString());
    }

    // The owner goes while the call runs: the awaiting coroutine does not go on (its object is
    // gone), and a coroutine awaiting that one unwinds with it; both frames are freed (ASan).
    void settleForAGoneOwnerRunsNothingMore() {
        // The owner is destroyed while the call still waits on release. Opening release then
        // finishes the call, but neither awaiting coroutine may run on.
        auto owner = std::make_unique<QObject>();
        auto release = std::make_shared<Latch>();
        int resumed = 0;
        bool outerEnded = false;
        auto call = [](std::shared_ptr<Latch> l) -> QCoro::Task<QString> {
            co_await l->wait();
            co_return QStringLiteral("迟到的结果");
        };
        auto inner = [&](QObject* o) -> QCoro::Task<> {
            QCoro::Task<Outcome<QString>> settled = settle(o, call(release));
            const Outcome<QString> got = co_await settled;
            ++resumed; // would touch the dead owner
            Q_UNUSED(got);
        };
        auto outer = [&](QObject* o) -> QCoro::Task<> {
            QCoro::Task<> step = inner(o);
            co_await step;
            ++resumed;
            outerEnded = true;
        };
        QCoro::Task<> running = outer(owner.get());
        owner.reset();
        release->open();
        // The outer task counts as finished even though the code after both co_awaits never ran.
        QVERIFY(running.isReady());
        QCOMPARE(resumed, 0);
        QVERIFY(!outerEnded);

        // A living owner: the same chain runs to its end.
        QObject alive;
        auto again = std::make_shared<Latch>();
        auto chain = [&](QObject* o, std::shared_ptr<Latch> l) -> QCoro::Task<> {
            QCoro::Task<Outcome<QString>> settled = settle(o, call(l));
            const Outcome<QString> got = co_await settled;
            // An Outcome tests true on success, so with a living owner resumed goes from 0 to 1.
            if (got)
                ++resumed;
        };
        QCoro::Task<> second = chain(&alive, again);
        again->open();
        QVERIFY(second.isReady());
        QCOMPARE(resumed, 1);
    }
};

QTEST_GUILESS_MAIN(TstAsync)
#include "tst_async.moc"
