// Local commands: one confirmation per request, the refusal, the run with its live output, and
// the result posted also when the screen has gone.
#include "state_fixture.h"

#include "core/device/device_channel.h"

using namespace vantrel;
using namespace vantrel::test;
using device::LocalToolInvoke;
using workbench::WorkbenchScreenState;

namespace {
const QString kResult = QStringLiteral("/vantrel/api/agent/client/tool-result");

LocalToolInvoke invoke(const char* json) {
    return LocalToolInvoke::fromJson(*api::parseJson(QByteArray(json)));
}
api::Json bodyOf(const RecordedRequest& r) {
    return api::parseJson(r.body).value_or(api::Json());
}
} // namespace

class TstLocalTool : public QObject, protected StateFixture {
    Q_OBJECT
    QList<LocalToolInvoke> asked;
    QList<int> started;
    QStringList output;
    QList<int> finished;
    QList<bool> ran; // per finished run: whether the program started at all

    void openRecorded() {
        openState();
        session->device().setPowerShellRunner(platform::PowerShellRunner(
            qEnvironmentVariable("VANTREL_TEST_PROGRAMS") + QStringLiteral("/fake-powershell")));
        asked.clear();
        started.clear();
        output.clear();
        finished.clear();
        ran.clear();
        connect(state.get(), &WorkbenchScreenState::localToolRequested, this,
                [this](const LocalToolInvoke& i) { asked << i; });
        connect(state.get(), &WorkbenchScreenState::localToolRunStarted, this,
                [this](int run, const LocalToolInvoke&) { started << run; });
        connect(state.get(), &WorkbenchScreenState::localToolOutput, this,
                [this](int, const QString& piece) { output << piece; });
        connect(state.get(), &WorkbenchScreenState::localToolFinished, this,
                [this](int, int code, bool started) {
                    finished << code;
                    ran << started;
                });
    }

private slots:
    void init() {
        notices.clear();
        changes = 0;
        setUpSession();
        server->on("POST", kResult, FakeReply::json(R"({"ok":true})"));
        server->on("POST", QStringLiteral("/vantrel/api/agent/client/tool-stream"),
                   FakeReply::json(R"({"ok":true})"));
    }
    void cleanup() { tearDownState(); }

    // One request is asked at a time: those that come meanwhile wait in the order they came, with
    // their number told, and are asked one by one as each is answered, by either answer. A request
    // shown, waiting or answered is not asked again; requests without an id cannot be told apart
    // and each is asked. Closing the screen drops those still waiting.
    void oneConfirmationAtATime() {
        openRecorded();
        QList<int> waiting;
        connect(state.get(), &WorkbenchScreenState::localToolsWaitingChanged, this,
                [&](int n) { waiting << n; });
        const auto ids = [this] {
            QStringList out;
            for (const LocalToolInvoke& i : std::as_const(asked))
                out << (i.toolCallId.isEmpty() ? i.command.value_or(QString()) : i.toolCallId);
            return out;
        };
        state->onLocalToolInvoke(invoke(R"({"toolCallId":"c1","command":"Get-Date"})"));
        state->onLocalToolInvoke(invoke(R"({"toolCallId":"c1","command":"Get-Date"})"));
        state->onLocalToolInvoke(
            invoke(R"({"toolCallId":"c2","command":"Remove-Item -Recurse -Force $HOME"})"));
        state->onLocalToolInvoke(invoke(R"({"toolCallId":"c3","command":"dir"})"));
        state->onLocalToolInvoke(
            invoke(R"({"toolCallId":"c2","command":"Remove-Item -Recurse -Force $HOME"})"));
        QCOMPARE(ids(), QStringList{"c1"});
        QCOMPARE(state->localToolsWaiting(), 2);
        QCOMPARE(waiting.last(), 2);

        state->rejectLocalTool(asked.last());
        QCOMPARE(ids(), (QStringList{"c1", "c2"}));
        QCOMPARE(state->localToolsWaiting(), 1);
        QCOMPARE(waiting.last(), 1);
        state->onLocalToolInvoke(invoke(R"({"toolCallId":"c1"})"));
        state->onLocalToolInvoke(invoke(R"({"command":"no id"})"));
        state->onLocalToolInvoke(invoke(R"({"command":"no id"})"));
        QCOMPARE(state->localToolsWaiting(), 3);
        state->runLocalTool(asked.last());
        QCOMPARE(ids(), (QStringList{"c1", "c2", "c3"}));
        const LocalToolInvoke third = asked.last();
        state->rejectLocalTool(third);
        state->rejectLocalTool(third);
        QCOMPARE(ids(), (QStringList{"c1", "c2", "c3", "no id"}));
        state->rejectLocalTool(asked.last());
        QCOMPARE(ids(), (QStringList{"c1", "c2", "c3", "no id", "no id"}));
        QCOMPARE(state->localToolsWaiting(), 0);
        QCOMPARE(waiting.last(), 0);
        state->rejectLocalTool(asked.last());

        state->onLocalToolInvoke(invoke(R"({"toolCallId":"c8"})"));
        state->rejectLocalTool(asked.last());
        state->onLocalToolInvoke(invoke(R"({"toolCallId":"c9"})"));
        state->onLocalToolInvoke(invoke(R"({"toolCallId":"c10"})"));
        QCOMPARE(asked.size(), 7);
        state->dispose();
        state->rejectLocalTool(asked.last());
        state->onLocalToolInvoke(invoke(R"({"toolCallId":"c11"})"));
        QCOMPARE(asked.size(), 7);
        QCOMPARE(state->localToolsWaiting(), 0);
    }

    // A refusal posts code 1 with the fixed text, once, however often it is answered; the refused
    // request does not run afterwards.
    void aRefusalPostsCodeOneOnce() {
        openRecorded();
        const LocalToolInvoke request = invoke(R"({"toolCallId":"c1","command":"Remove-Item x"})");
        state->onLocalToolInvoke(request);
        state->rejectLocalTool(request);
        state->rejectLocalTool(request);
        state->runLocalTool(request);
        QTRY_COMPARE(server->count(kResult), 1);
        QTest::qWait(100);
        QCOMPARE(server->count(kResult), 1);
        const api::Json body = bodyOf(*server->last(kResult));
        QCOMPARE(body.value("code", 0), 1);
        QCOMPARE(QString::fromStdString(body.value("stderr", "")),
                 QStringLiteral("用户已拒绝在本机执行该操作"));
        QVERIFY(started.isEmpty());
    }

    // Standard output and standard error reach the progress dialog in one stream in arrival
    // order, then the exit code; a second "执行" for the same request runs nothing.
    void theRunShowsBothStreamsInOrder() {
        qputenv("VANTREL_FAKE_POWERSHELL_PLAY", "out a\nsleep 300\nerr b\nsleep 300\nout c\nexit 3");
        openRecorded();
        const LocalToolInvoke request = invoke(R"({"toolCallId":"c1","command":"x"})");
        state->runLocalTool(request);
        state->runLocalTool(request);
        QCOMPARE(started, QList<int>{1});
        QTRY_COMPARE(finished, QList<int>{3});
        QCOMPARE(output, (QStringList{"a", "b", "c"}));
        QTRY_COMPARE(server->count(kResult), 1);
        QCOMPARE(bodyOf(*server->last(kResult)).value("code", 0), 3);
    }

    // The run belongs to the session's channel: with the screen closed and gone mid-run, the
    // output stops reaching it and the result is still posted in full.
    void closingMidRunStillPostsTheResult() {
        qputenv("VANTREL_FAKE_POWERSHELL_PLAY", "out first\nsleep 1500\nout second\nexit 0");
        openRecorded();
        state->runLocalTool(invoke(R"({"toolCallId":"c7","command":"x"})"));
        QTRY_COMPARE(output, QStringList{"first"});
        state->dispose();
        state.reset();
        session.reset(); // only the run holds the session now
        QTRY_COMPARE(server->count(kResult), 1);
        const api::Json body = bodyOf(*server->last(kResult));
        QCOMPARE(QString::fromStdString(body.value("stdout", "")), QStringLiteral("firstsecond"));
        QCOMPARE(body.value("code", -9), 0);
        QCOMPARE(output, QStringList{"first"});
        QVERIFY(finished.isEmpty());
    }

    // A program that cannot start, or that dies, ends with -1 and the result's failure line,
    // which no output piece carried, reaches the dialog after the output, on a line of its own;
    // a command that fails by itself adds nothing to what it wrote. Only the program that could
    // not be started is told apart: it did not run, whatever its code.
    void theFailureLineOfTheResultIsShown_data() {
        QTest::addColumn<QString>("program"); // "": the stand-in PowerShell
        QTest::addColumn<QByteArray>("steps");
        QTest::addColumn<QStringList>("pieces");
        QTest::addColumn<int>("code");
        QTest::addColumn<bool>("started");
        const QString died = QStringLiteral("本机执行异常：程序异常终止\n");
        QTest::newRow("no PowerShell")
            << QStringLiteral("/nonexistent/powershell") << QByteArray()
            << QStringList{QStringLiteral("本机执行异常：未找到 PowerShell\n")} << -1 << false;
        QTest::newRow("died after output") << QString() << QByteArray("out partial\nsleep 50\ncrash")
                                           << QStringList{"partial", "\n" + died} << -1 << true;
        QTest::newRow("died after a line of stderr")
            << QString() << QByteArray("err warn\\n\nsleep 50\ncrash") << QStringList{"warn\n", died} << -1 << true;
        QTest::newRow("died after stderr without a line end")
            << QString() << QByteArray("err warn\nsleep 50\ncrash") << QStringList{"warn", "\n" + died} << -1 << true;
        QTest::newRow("died after stdout ended the line")
            << QString() << QByteArray("err warn\nsleep 200\nout done\\n\nsleep 50\ncrash")
            << QStringList{"warn", "done\n", died} << -1 << true;
        QTest::newRow("a failure of the command itself")
            << QString() << QByteArray("err oops\\n\nexit 1") << QStringList{"oops\n"} << 1 << true;
    }
    void theFailureLineOfTheResultIsShown() {
        QFETCH(QString, program);
        QFETCH(QByteArray, steps);
        QFETCH(QStringList, pieces);
        QFETCH(int, code);
        QFETCH(bool, started);
        qputenv("VANTREL_FAKE_POWERSHELL_PLAY", steps);
        openRecorded();
        if (!program.isEmpty())
            session->device().setPowerShellRunner(platform::PowerShellRunner(program));
        QList<int> order; // 0 output, 1 the exit code
        QObject context;
        connect(state.get(), &WorkbenchScreenState::localToolOutput, &context, [&] { order << 0; });
        connect(state.get(), &WorkbenchScreenState::localToolFinished, &context, [&] { order << 1; });
        state->runLocalTool(invoke(R"({"toolCallId":"c3","command":"x"})"));
        QTRY_COMPARE(finished, QList<int>{code});
        QCOMPARE(ran, QList<bool>{started});
        QCOMPARE(output, pieces);
        QCOMPARE(order.last(), 1);
        QTRY_COMPARE(server->count(kResult), 1);
        const api::Json body = bodyOf(*server->last(kResult));
        QCOMPARE(body.value("code", 0), code);
    }
};

QTEST_GUILESS_MAIN(TstLocalTool)
#include "tst_local_tool.moc"
