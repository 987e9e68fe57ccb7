/*
 * Runs real /bin/sh commands through runToCompletion and checks the RunResult each one yields:
 * captured standard output and error, the exit code, added environment variables, prompt reporting
 * of a start failure, and a timeout that ends the whole process group. runTask drives each
 * coroutine task to its end and returns an outcome holding a value or a failure, so ok() is
 * checked before the value is read.
 */
#include "platform/process_runner.h"
#include "support/run_task.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace vantrel::platform;
using vantrel::test::runTask;

class TestProcessRunner : public QObject {
    Q_OBJECT
private slots:
    void capturesOutputExitCodeAndEnvironment() {
        RunOptions options;
        // A non-ASCII value shows the added variable reaches the child as UTF-8 bytes, which come
        // back unchanged in standardOutput.
        options.extraEnvironment.insert("VANTREL_PROBE", "探针");
        auto outcome = runTask(
            runToCompletion("/bin/sh", {"-c", "printf \"$VANTREL_PROBE\"; echo err >&2; exit 3"}, options));
        QVERIFY(outcome.ok());
        const RunResult& r = *outcome.value;
        QVERIFY(r.started);
        QCOMPARE(r.exitCode, 3);
        QCOMPARE(QString::fromUtf8(r.standardOutput), QStringLiteral("探针"));
        QCOMPARE(r.standardError, QByteArray("err\n"));
    }

    // A program that cannot start is reported at once, not after a long wait.
    void programThatCannotStartFailsPromptly() {
        QTemporaryDir dir;
        // The file is written without execute permission, so starting it fails and the result has
        // started false and an error text.
        const QString path = dir.filePath("not-executable");
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("#!/bin/sh\n");
        f.close();
        QElapsedTimer clock;
        clock.start();
        auto outcome = runTask(runToCompletion(path, {}));
        QVERIFY(outcome.ok());
        QVERIFY(!outcome.value->started);
        QVERIFY(!outcome.value->error.isEmpty());
        QVERIFY2(clock.elapsed() < 5000, "start failure took too long to report");
    }

    // At the limit the whole process group goes, children included.
    void timeoutKillsTheProcessGroup() {
        QTemporaryDir dir;
        const QString marker = dir.filePath("child-survived");
        RunOptions options;
        options.timeout = std::chrono::milliseconds(300);
        auto outcome = runTask(runToCompletion(
            "/bin/sh", {"-c", QStringLiteral("(sleep 1; touch '%1') & sleep 5").arg(marker)}, options));
        QVERIFY(outcome.ok());
        QVERIFY(outcome.value->timedOut);
        // A timed-out run reports -1 as its exit code.
        QCOMPARE(outcome.value->exitCode, -1);
        QTest::qWait(1500);
        QVERIFY(!QFile::exists(marker));
    }
};

QTEST_GUILESS_MAIN(TestProcessRunner)
#include "tst_process_runner.moc"
