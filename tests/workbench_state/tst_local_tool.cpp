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

    void openRecorded() {
        openState();
        session->device().setPowerShellRunner(platform::PowerShellRunner(
            qEnvironmentVariable("VANTREL_TEST_PROGRAMS") + QStringLiteral("/fake-powershell")));
        asked.clear();
        started.clear();
        output.clear();
        finished.clear();
        connect(state.get(), &WorkbenchScreenState::localToolRequested, this,
                [this](const LocalToolInvoke& i) { asked << i; });
        connect(state.get(), &WorkbenchScreenState::localToolRunStarted, this,
                [this](int run, const LocalToolInvoke&) { started << run; });
        connect(state.get(), &WorkbenchScreenState::localToolOutput, this,
                [this](int, const QString& piece) { output << piece; });
        connect(state.get(), &WorkbenchScreenState::localToolFinished, this,
                [this](int, int code) { finished << code; });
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

    // A request shown once is not shown again, nor after it was answered; requests without an id
    // cannot be told apart and each gets its own dialog.
    void oneConfirmationPerRequest() {
        openRecorded();
        state->onLocalToolInvoke(invoke(R"({"toolCallId":"c1","command":"dir"})"));
        state->onLocalToolInvoke(invoke(R"({"toolCallId":"c1","command":"dir"})"));
        state->onLocalToolInvoke(invoke(R"({"toolCallId":"c2","command":"dir"})"));
        QCOMPARE(asked.size(), 2);
        state->rejectLocalTool(asked.at(0));
        state->onLocalToolInvoke(invoke(R"({"toolCallId":"c1"})"));
        QCOMPARE(asked.size(), 2);
        state->onLocalToolInvoke(invoke(R"({"command":"dir"})"));
        state->onLocalToolInvoke(invoke(R"({"command":"dir"})"));
        QCOMPARE(asked.size(), 4);
        state->dispose();
        state->onLocalToolInvoke(invoke(R"({"toolCallId":"c9"})"));
        QCOMPARE(asked.size(), 4);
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

    // A program that cannot start ends with -1; the error line goes to the server, not the dialog.
    void aCommandThatCannotStartEndsWithMinusOne() {
        openState();
        session->device().setPowerShellRunner(
            platform::PowerShellRunner(QStringLiteral("/nonexistent/powershell")));
        QList<int> codes;
        QStringList pieces;
        connect(state.get(), &WorkbenchScreenState::localToolFinished, this, [&](int, int c) { codes << c; });
        connect(state.get(), &WorkbenchScreenState::localToolOutput, this,
                [&](int, const QString& p) { pieces << p; });
        state->runLocalTool(invoke(R"({"toolCallId":"c3","command":"x"})"));
        QTRY_COMPARE(codes, QList<int>{-1});
        QVERIFY(pieces.isEmpty());
        QTRY_COMPARE(server->count(kResult), 1);
        QVERIFY(QString::fromStdString(bodyOf(*server->last(kResult)).value("stderr", ""))
                    .contains(QStringLiteral("本机执行异常：")));
    }
};

QTEST_GUILESS_MAIN(TstLocalTool)
#include "tst_local_tool.moc"
