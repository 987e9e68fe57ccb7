// The shared asynchronous helpers: the latch, the sleep, work on a worker thread.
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
    void latchWakesEveryWaiterInOrder() {
        auto latch = std::make_shared<Latch>();
        std::vector<int> woken;
        auto waiter = [](std::shared_ptr<Latch> l, std::vector<int>* out, int id) -> QCoro::Task<> {
            co_await l->wait();
            out->push_back(id);
        };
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
        Latch::openLater(latch);
        QVERIFY(!woken);
        QTRY_VERIFY(woken);
    }

    void sleepIsNeverEarly() {
        QElapsedTimer clock;
        clock.start();
        const auto outcome = runTask(sleepFor(std::chrono::milliseconds(120)));
        QVERIFY(outcome.ok());
        QVERIFY(clock.elapsed() >= 120);
    }

    void workerRunsOffTheUiThreadAndCarriesFailures() {
        QThread* ui = QThread::currentThread();
        const auto value = runTask(runInWorker([ui] { return QThread::currentThread() != ui ? 42 : 0; }));
        QVERIFY(value.ok());
        QCOMPARE(*value.value, 42);

        const auto failed = runTask(runInWorker([]() -> int { throw std::runtime_error("损坏"); }));
        QCOMPARE(failed.errorText(), QStringLiteral("损坏"));
    }
};

QTEST_GUILESS_MAIN(TstAsync)
#include "tst_async.moc"
