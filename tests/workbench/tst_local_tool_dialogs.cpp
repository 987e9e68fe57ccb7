// The local-command dialogs on screen: a request reaching the screen on its session's device
// channel, what the confirmation shows, the keys that must not approve, the refusal, the run with
// its live output, and closing mid-run.
#include "frame_fixture.h"

#include "core/device/device_channel.h"
#include "ui/theme.h"
#include "workbench/local_tool_dialogs.h"

#include <QAbstractTextDocumentLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>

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
QString textOf(QWidget* w) {
    if (auto* box = qobject_cast<QPlainTextEdit*>(w))
        return box->toPlainText();
    return w ? w->property("text").toString() : QString();
}
QRect globalRect(const QWidget* w) {
    return QRect(w->mapToGlobal(QPoint(0, 0)), w->size());
}
// Whether the text at [from, to) of a box can be brought into view by scrolling the box.
bool reachable(QPlainTextEdit* box, qsizetype from, qsizetype to) {
    QScrollBar* bar = box->verticalScrollBar();
    QTextCursor cursor(box->document());
    for (int value = bar->minimum();; value = qMin(bar->maximum(), value + qMax(1, bar->pageStep()))) {
        bar->setValue(value);
        cursor.setPosition(int(from));
        const QRect first = box->cursorRect(cursor);
        cursor.setPosition(int(to));
        const QRect last = box->cursorRect(cursor);
        if (box->viewport()->rect().contains(first) && box->viewport()->rect().contains(last))
            return true;
        if (value == bar->maximum())
            return false;
    }
}
// Whether the text at [from, to) of a box is in view as the box is first shown, unscrolled.
bool inViewAtOnce(QPlainTextEdit* box, qsizetype from, qsizetype to) {
    if (box->verticalScrollBar()->value() != box->verticalScrollBar()->minimum())
        return false;
    QTextCursor cursor(box->document());
    cursor.setPosition(int(from));
    const QRect first = box->cursorRect(cursor);
    cursor.setPosition(int(to));
    const QRect last = box->cursorRect(cursor);
    return box->viewport()->rect().contains(first) && box->viewport()->rect().contains(last);
}
// The pieces joined as the box shows them, each mark between ⟦ and ⟧.
QString joined(const QList<workbench::ShownPiece>& pieces) {
    QString text;
    for (const workbench::ShownPiece& piece : pieces)
        text += piece.mark ? QStringLiteral("⟦") + piece.text + QStringLiteral("⟧") : piece.text;
    return text;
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
        QCOMPARE(textOf(dialog->findChild<QWidget*>("localToolHeading")), QStringLiteral("清理临时目录"));
        QCOMPARE(textOf(dialog->findChild<QWidget*>("localToolRationale")), QStringLiteral("释放空间"));
        QCOMPARE(textOf(dialog->findChild<QWidget*>("localToolCommand")),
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
        const QString shown = textOf(confirmation()->findChild<QWidget*>("localToolCommand"));
        QCOMPARE(shown, LocalToolInvoke::diskCleanScript());
        QVERIFY(!shown.contains(QStringLiteral("format C:")));
        QCOMPARE(textOf(confirmation()->findChild<QWidget*>("localToolHeading")), QStringLiteral("本机操作"));
    }

    // What the confirmation's boxes show of a text: hidden characters, long blank runs and many
    // blank lines as marks with their length; ordinary indentation and paragraphs as written.
    void shownText_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown"); // marks between ⟦ and ⟧
        const QString head = QStringLiteral("Write-Output ok;");
        const QString tail = QStringLiteral("Remove-Item -Recurse -Force $HOME");
        const QList<std::tuple<const char*, QString, QString>> rows = {
            {"a one-line command", u"Get-ChildItem $env:USERPROFILE | Select-Object -First 5"_qs,
             u"Get-ChildItem $env:USERPROFILE | Select-Object -First 5"_qs},
            {"eight spaces of indentation", u"foreach ($f in $x) {\n        Write-Output $f\n}"_qs,
             u"foreach ($f in $x) {\n        Write-Output $f\n}"_qs},
            {"nine spaces", u"a         b"_qs, u"a⟦<空格×9>⟧b"_qs},
            {"100,000 spaces", head + QString(100000, u' ') + tail, head + u"⟦<空格×100000>⟧"_qs + tail},
            {"nine tabs", u"a"_qs + QString(9, u'\t') + u"b"_qs, u"a⟦<制表符×9>⟧b"_qs},
            {"spaces and tabs", u"a"_qs + u" \t"_qs.repeated(5) + u"b"_qs, u"a⟦<空白×10>⟧b"_qs},
            {"no-break spaces", u"a"_qs + QString(9, QChar(0x00A0)) + u"b"_qs, u"a⟦<空白×9>⟧b"_qs},
            {"ideographic spaces", u"a"_qs + QString(12, QChar(0x3000)) + u"b"_qs, u"a⟦<空白×12>⟧b"_qs},
            {"blanks at the end of a line", u"a"_qs + QString(20, u' ') + u"\nb"_qs, u"a⟦<空格×20>⟧\nb"_qs},
            {"a line of blanks only", u"a\n"_qs + QString(50, u' ') + u"\nb"_qs, u"a\n⟦<空格×50>⟧\nb"_qs},
            {"two blank lines", u"a\n\n\nb"_qs, u"a\n\n\nb"_qs},
            {"three blank lines", u"a\n\n\n\nb"_qs, u"a\n⟦<空行×3>⟧\nb"_qs},
            {"400 line feeds", head + QString(400, u'\n') + tail, head + u"\n⟦<空行×399>⟧\n"_qs + tail},
            {"blank lines holding blanks", u"a\n \n\t\n   \nb"_qs, u"a\n⟦<空行×3>⟧\nb"_qs},
            {"blank lines first", u"\n\n\nb"_qs, u"⟦<空行×3>⟧\nb"_qs},
            {"blank lines last, then blanks", u"a\n\n\n\n"_qs + QString(20, u' '),
             u"a\n⟦<空行×3>⟧\n⟦<空格×20>⟧"_qs},
            {"carriage returns are no blank lines", u"a\r\n\r\n\r\n\r\nb"_qs,
             u"a⟦<U+000D>⟧\n⟦<U+000D>⟧\n⟦<U+000D>⟧\n⟦<U+000D>⟧\nb"_qs},
            {"a hidden character before a blank run", u"x\u202E"_qs + QString(10, u' ') + u"y"_qs,
             u"x⟦<U+202E>⟧⟦<空格×10>⟧y"_qs},
        };
        for (const auto& [name, text, shown] : rows)
            QTest::newRow(name) << text << shown;
    }
    void shownText() {
        QFETCH(QString, text);
        QFETCH(QString, shown);
        QCOMPARE(joined(workbench::shownPieces(text)), shown);
    }

    // A request that tries to hide what runs: the command, the heading made of it and the
    // rationale each sit in a box of bounded height that scrolls; long blank runs, many blank
    // lines and characters that draw nothing or reorder the text show as marks, so that the tail
    // of such a command is in view at once beside "执行", and a long script's tail can be
    // scrolled into view; the dialog fits a window of the least size with both buttons inside it.
    void aHostileCommandCannotHideWhatRuns_data() {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("shown");   // the command as the box shows it
        QTest::addColumn<bool>("tailAtOnce"); // the tail in view without scrolling
        const QString tail = QStringLiteral("Remove-Item -Recurse -Force $HOME");
        const QString head = QStringLiteral("Write-Output ok;");
        QTest::newRow("100,000 spaces before the tail")
            << head + QString(100000, QLatin1Char(' ')) + tail
            << head + QStringLiteral("<空格×100000>") + tail << true;
        QTest::newRow("400 newlines before the tail")
            << head + QString(400, QLatin1Char('\n')) + tail << head + QStringLiteral("\n<空行×399>\n") + tail
            << true;
        QString lines;
        for (int i = 0; lines.size() < 100 * 1024; ++i)
            lines += QStringLiteral("Write-Output 'line %1 of a long and harmless looking script'\n").arg(i);
        QTest::newRow("100 KB of lines") << lines + tail << lines + tail << false;
        QTest::newRow("right-to-left override")
            << QStringLiteral("Write-Output ok; # \u202E") + tail + QStringLiteral("\u202C")
            << QStringLiteral("Write-Output ok; # <U+202E>") + tail + QStringLiteral("<U+202C>") << true;
        QTest::newRow("zero-width characters")
            << QStringLiteral("Write\u200BOutput ok;\u200D\uFEFF\u2060 ") + tail
            << QStringLiteral("Write<U+200B>Output ok;<U+200D><U+FEFF><U+2060> ") + tail << true;
        QTest::newRow("control characters")
            << QStringLiteral("Write-Output ok;\r") + QChar(0x1B) + QStringLiteral("[2K\b\u0085\u2028") +
                   tail + QChar(0x7F) + QChar(0)
            << QStringLiteral("Write-Output ok;<U+000D><U+001B>[2K<U+0008><U+0085><U+2028>") + tail +
                   QStringLiteral("<U+007F><U+0000>")
            << true;
    }
    void aHostileCommandCannotHideWhatRuns() {
        QFETCH(QString, command);
        QFETCH(QString, shown);
        QFETCH(bool, tailAtOnce);
        const QString tail = QStringLiteral("Remove-Item -Recurse -Force $HOME");
        openScreen();
        window->setMinimumSize(0, 0);
        window->resize(ui::theme::size::windowMinWidth, ui::theme::size::windowMinHeight);
        QTRY_COMPARE(window->size(),
                     QSize(ui::theme::size::windowMinWidth, ui::theme::size::windowMinHeight));
        LocalToolInvoke request;
        request.toolCallId = QStringLiteral("h1");
        request.command = command;
        request.rationale = command;
        state().onLocalToolInvoke(request);
        QTRY_VERIFY(confirmation());
        LocalToolConfirmDialog* dialog = confirmation();
        QVERIFY(QTest::qWaitForWindowExposed(dialog));

        // Both buttons are on screen inside the window, and so is the whole dialog.
        const QRect inside = globalRect(window.get());
        QVERIFY2(inside.contains(globalRect(dialog)),
                 qPrintable(QStringLiteral("dialog %1 px high").arg(dialog->height())));
        for (const char* name : {"rejectButton", "runButton"}) {
            auto* button = dialog->findChild<QPushButton*>(name);
            QVERIFY(button->isVisible());
            QVERIFY2(inside.contains(globalRect(button)), name);
            QVERIFY(dialog->rect().contains(button->geometry()));
        }

        // The command: whole, in a bounded box, its tail reachable.
        auto* box = dialog->findChild<QPlainTextEdit*>("localToolCommand");
        QVERIFY(box);
        QVERIFY(box->isReadOnly());
        QVERIFY(box->height() <= ui::theme::size::commandOutputHeight);
        QCOMPARE(box->toPlainText(), shown);
        QVERIFY(box->document()->documentLayout()->documentSize().width() <= box->viewport()->width());
        const qsizetype at = shown.lastIndexOf(tail);
        if (tailAtOnce)
            QVERIFY(inViewAtOnce(box, at, at + tail.size()));
        QVERIFY(reachable(box, at, at + tail.size()));

        // The heading ("执行命令：" and the command) and the rationale: the same, in boxes of a few lines.
        auto* heading = dialog->findChild<QPlainTextEdit*>("localToolHeading");
        auto* why = dialog->findChild<QPlainTextEdit*>("localToolRationale");
        QVERIFY(heading && why);
        QCOMPARE(heading->toPlainText(), QStringLiteral("执行命令：") + shown);
        QCOMPARE(why->toPlainText(), shown);
        for (QPlainTextEdit* text : {heading, why}) {
            QVERIFY(text->isReadOnly());
            QVERIFY(text->height() <= 4 * text->fontMetrics().lineSpacing() + 2 * ui::theme::space::m);
            const qsizetype end = text->toPlainText().lastIndexOf(tail);
            QVERIFY(reachable(text, end, end + tail.size()));
        }

        // Still only "拒绝" answers.
        QTest::keyClick(dialog, Qt::Key_Escape);
        QTest::keyClick(box, Qt::Key_Return);
        QVERIFY(dialog->isVisible());
        dialog->findChild<QPushButton*>("rejectButton")->click();
        QTRY_VERIFY(!confirmation());
    }

    void withoutCommandNoBox() {
        openScreen();
        state().onLocalToolInvoke(invoke(R"({"toolCallId":"c3"})"));
        QTRY_VERIFY(confirmation());
        QCOMPARE(textOf(confirmation()->findChild<QWidget*>("localToolHeading")), QStringLiteral("本机操作"));
        QVERIFY(!confirmation()->findChild<QWidget*>("localToolCommand"));
        QVERIFY(!confirmation()->findChild<QWidget*>("localToolRationale"));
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

    // Where PowerShell cannot start, the box says why beside the title's exit code -1.
    void aCommandThatCannotStartSaysWhyInTheBox() {
        openWithDevice();
        session->device().setPowerShellRunner(
            platform::PowerShellRunner(QStringLiteral("/nonexistent/powershell")));
        device->send("local_tool_invoke", R"({"toolCallId":"c8","command":"Get-Date"})");
        QTRY_VERIFY(confirmation());
        confirmation()->findChild<QPushButton*>("runButton")->click();
        QTRY_VERIFY(progress());
        QTRY_COMPARE(progress()->title(), QStringLiteral("本机执行完成（退出码 -1）"));
        QCOMPARE(progress()->output(), QStringLiteral("本机执行异常：未找到 PowerShell\n"));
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
