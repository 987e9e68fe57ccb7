// The local-command dialogs on screen: a request reaching the screen on its session's device
// channel, what the confirmation shows, the keys that must not approve, the refusal, the run with
// its live output, and closing mid-run.
#include "frame_fixture.h"

#include "core/device/device_channel.h"
#include "workbench/local_tool_dialogs.h"

#include <QLabel>
#include <QPushButton>

using namespace vantrel;
using namespace vantrel::test;
using device::LocalToolInvoke;
using workbench::LocalToolConfirmDialog;
using workbench::LocalToolProgressDialog;

namespace {
const QString kResult = QStringLiteral("/vantrel/api/agent/client/tool-result");

LocalToolInvoke invoke(const char* json) {
    return LocalToolInvoke::fromJson(*api::parseJson(QByteArray(json)));
}
api::Json bodyOf(const RecordedRequest& r) {
    return api::parseJson(r.body).value_or(api::Json());
}
} // namespace

class TstLocalToolDialogs : public QObject, protected FrameFixture {
    Q_OBJECT
    std::shared_ptr<SseChannel> device;

    LocalToolConfirmDialog* confirmation() const {
        const auto all = dialogs<LocalToolConfirmDialog>();
        return all.isEmpty() ? nullptr : all.last();
    }
    LocalToolProgressDialog* progress() const {
        const auto all = dialogs<LocalToolProgressDialog>();
        return all.isEmpty() ? nullptr : all.last();
    }
    void openWithDevice() {
        openScreen();
        session->device().setPowerShellRunner(platform::PowerShellRunner(
            qEnvironmentVariable("VANTREL_TEST_PROGRAMS") + QStringLiteral("/fake-powershell")));
        session->connectDevice();
        QTRY_VERIFY(device->isOpen());
    }

private slots:
    void init() {
        setUpServer();
        device = server->sse("GET", apiPath("/device-events"));
        server->on("POST", kResult, FakeReply::json(R"({"ok":true})"));
        server->on("POST", apiPath("/agent/client/tool-stream"), FakeReply::json(R"({"ok":true})"));
    }
    void cleanup() { tearDown(); }

    // A request on the session's channel asks once; Enter, Escape and closing the window do not
    // answer it; the keyboard starts on "拒绝"; "执行" is no default button. "拒绝" posts the
    // refusal once, and the same request again asks nothing.
    void keysDoNotApproveAndRefusalPostsOnce() {
        openWithDevice();
        const QByteArray request =
            R"({"toolCallId":"c1","command":"Remove-Item C:\\temp\\*","display":"清理临时目录","rationale":"释放空间"})";
        device->send("local_tool_invoke", request);
        device->send("local_tool_invoke", request);
        QTRY_VERIFY(confirmation());
        QTest::qWait(50);
        QCOMPARE(dialogs<LocalToolConfirmDialog>().size(), 1);
        LocalToolConfirmDialog* dialog = confirmation();
        auto* run = dialog->findChild<QPushButton*>("runButton");
        auto* reject = dialog->findChild<QPushButton*>("rejectButton");
        QVERIFY(!run->isDefault() && !run->autoDefault());
        QTRY_VERIFY(reject->hasFocus());
        QCOMPARE(dialog->findChild<QLabel*>("localToolHeading")->text(), QStringLiteral("清理临时目录"));
        QCOMPARE(dialog->findChild<QLabel*>("localToolRationale")->text(), QStringLiteral("释放空间"));
        QCOMPARE(dialog->findChild<QLabel*>("localToolCommand")->text(),
                 QStringLiteral("Remove-Item C:\\temp\\*"));

        QTest::keyClick(dialog, Qt::Key_Return);
        QTest::keyClick(dialog, Qt::Key_Enter);
        QTest::keyClick(dialog, Qt::Key_Escape);
        run->setFocus();
        QTest::keyClick(run, Qt::Key_Return);
        dialog->close();
        QTest::qWait(100);
        QVERIFY(dialog->isVisible());
        QVERIFY(!progress());
        QCOMPARE(server->count(kResult), 0);

        reject->click();
        reject->click();
        QTRY_COMPARE(server->count(kResult), 1);
        QCOMPARE(bodyOf(*server->last(kResult)).value("code", 0), 1);
        QTRY_VERIFY(!confirmation());
        device->send("local_tool_invoke", request);
        QTest::qWait(100);
        QVERIFY(!confirmation());
        QCOMPARE(server->count(kResult), 1);
    }

    // A disk clean-up shows the built-in script, never the request's own command.
    void aDiskCleanUpShowsWhatWillRun() {
        openScreen();
        state().onLocalToolInvoke(
            invoke(R"({"toolCallId":"c2","action":"clean_disk","command":"format C:"})"));
        QTRY_VERIFY(confirmation());
        const QString shown = confirmation()->findChild<QLabel*>("localToolCommand")->text();
        QCOMPARE(shown, LocalToolInvoke::diskCleanScript());
        QVERIFY(!shown.contains(QStringLiteral("format C:")));
        QCOMPARE(confirmation()->findChild<QLabel*>("localToolHeading")->text(), QStringLiteral("本机操作"));
        QCOMPARE(confirmation()->findChild<QLabel*>("localToolCommand")->textFormat(), Qt::PlainText);
    }

    void withoutCommandNoBox() {
        openScreen();
        state().onLocalToolInvoke(invoke(R"({"toolCallId":"c3"})"));
        QTRY_VERIFY(confirmation());
        QCOMPARE(confirmation()->findChild<QLabel*>("localToolHeading")->text(), QStringLiteral("本机操作"));
        QVERIFY(!confirmation()->findChild<QLabel*>("localToolCommand"));
        QVERIFY(!confirmation()->findChild<QLabel*>("localToolRationale"));
    }

    // "执行": the progress dialog shows both streams in arrival order, then the exit code.
    void theRunShowsItsOutputAndCode() {
        qputenv("VANTREL_FAKE_POWERSHELL_PLAY",
                "out 第一行\\n\nsleep 300\nerr 警告\\n\nsleep 300\nout 完成\\n\nexit 2");
        openWithDevice();
        device->send("local_tool_invoke", R"({"toolCallId":"c4","command":"x"})");
        QTRY_VERIFY(confirmation());
        confirmation()->findChild<QPushButton*>("runButton")->click();
        QTRY_VERIFY(progress());
        QVERIFY(!confirmation());
        QCOMPARE(progress()->title(), QStringLiteral("本机执行中…"));
        QTRY_COMPARE(progress()->title(), QStringLiteral("本机执行完成（退出码 2）"));
        QCOMPARE(progress()->output(), QStringLiteral("第一行\n警告\n完成\n"));
        QTRY_COMPARE(server->count(kResult), 1);
    }

    // Closing the progress dialog mid-run stops nothing: the output goes on to the server and so
    // does the result; the closed dialog gets nothing more.
    void closingMidRunStillPostsTheResult() {
        qputenv("VANTREL_FAKE_POWERSHELL_PLAY", "out a\nsleep 1500\nout b\nexit 0");
        openWithDevice();
        state().runLocalTool(invoke(R"({"toolCallId":"c5","command":"x"})"));
        QTRY_VERIFY(progress());
        QTRY_COMPARE(progress()->output(), QStringLiteral("a"));
        QPointer<LocalToolProgressDialog> dialog = progress();
        dialog->findChild<QPushButton*>("closeButton")->click();
        QTRY_VERIFY(!dialog);
        QTRY_COMPARE(server->count(kResult), 1);
        const api::Json body = bodyOf(*server->last(kResult));
        QCOMPARE(QString::fromStdString(body.value("stdout", "")), QStringLiteral("ab"));
        QCOMPARE(body.value("code", -9), 0);
    }

    // The screen closing mid-run (an account switch) leaves the run to the session: the result is
    // posted after the screen and its dialogs have gone.
    void theScreenClosingMidRunStillPostsTheResult() {
        qputenv("VANTREL_FAKE_POWERSHELL_PLAY", "out a\nsleep 1500\nout b\nexit 5");
        openWithDevice();
        state().runLocalTool(invoke(R"({"toolCallId":"c6","command":"x"})"));
        QTRY_VERIFY(progress());
        window.reset();
        screen = nullptr;
        QVERIFY(!session->device().isDeviceConnected());
        session.reset();
        QTRY_COMPARE(server->count(kResult), 1);
        QCOMPARE(bodyOf(*server->last(kResult)).value("code", 0), 5);
    }
};

QTEST_MAIN(TstLocalToolDialogs)
#include "tst_local_tool_dialogs.moc"
