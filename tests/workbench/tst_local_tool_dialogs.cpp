// The local-command dialogs on screen: a request reaching the screen on its session's device
// channel, what the confirmation shows, the keys that must not approve, the refusal, the run with
// its live output, and closing mid-run.
#include "frame_fixture.h"

#include "core/device/device_channel.h"
#include "ui/theme.h"
#include "workbench/local_tool_dialogs.h"
#include "workbench/shown_text_view.h"

#include <QClipboard>
#include <QFontDatabase>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>

using namespace vantrel;
using namespace vantrel::test;
using device::LocalToolInvoke;
using workbench::LocalToolConfirmDialog;
using workbench::LocalToolProgressDialog;
using workbench::ShownTextView;

namespace {
const QString kResult = QStringLiteral("/vantrel/api/agent/client/tool-result");

LocalToolInvoke invoke(const char* json) {
    return LocalToolInvoke::fromJson(*api::parseJson(QByteArray(json)));
}
api::Json bodyOf(const RecordedRequest& r) {
    return api::parseJson(r.body).value_or(api::Json());
}
QString textOf(QWidget* w) {
    return w ? w->property("text").toString() : QString();
}
QRect globalRect(const QWidget* w) {
    return QRect(w->mapToGlobal(QPoint(0, 0)), w->size());
}
// Whether the shown text at [from, to) of a box is in view as the box now stands.
bool inView(const ShownTextView* box, qsizetype from, qsizetype to) {
    const qsizetype first = box->firstLineInView();
    const qsizetype last = first + box->linesInView() - 1;
    return box->lines().lineAt(from) >= first && box->lines().lineAt(to - 1) <= last;
}
// Whether the text at [from, to) of a box can be brought into view by scrolling it page by page.
bool reachable(ShownTextView* box, qsizetype from, qsizetype to) {
    QScrollBar* bar = box->verticalScrollBar();
    for (int value = bar->minimum();; value = qMin(bar->maximum(), value + qMax(1, bar->pageStep()))) {
        bar->setValue(value);
        if (inView(box, from, to))
            return true;
        if (value == bar->maximum())
            return false;
    }
}
// The command boxes' font, and the width of `n` of its letters.
QFont font() {
    QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    f.setPixelSize(12);
    return f;
}
qreal columns(int n) {
    return n * workbench::ShownLines::Advances(font()).of(U'x') + 0.5;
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
        // "执行" waits only in the tests of that wait.
        timings.confirmRunDelay = std::chrono::milliseconds{0};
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
            {"CR LF ends a line as a line feed does", u"a\r\nb\r\n"_qs, u"a\nb\n"_qs},
            {"CR LF blank lines are blank lines", u"a\r\n\r\n \r\n\r\n\r\nb"_qs, u"a\n⟦<空行×4>⟧\nb"_qs},
            {"100,000 CR LF blank lines", head + u"\r\n"_qs.repeated(100000) + tail,
             head + u"\n⟦<空行×99999>⟧\n"_qs + tail},
            {"a lone carriage return is hidden", u"a\rb\r\r\n"_qs, u"a⟦<U+000D>⟧b⟦<U+000D>⟧\n"_qs},
            {"a run of one hidden character: one counted mark", head + QString(100000, QChar(0xFEFF)) + tail,
             head + u"⟦<U+FEFF×100000>⟧"_qs + tail},
            {"a run of blank Braille patterns", head + QString(100000, QChar(0x2800)) + tail,
             head + u"⟦<U+2800×100000>⟧"_qs + tail},
            {"Hangul fillers", u"a\u115F\u1160b\u3164\uFFA0\uFFA0c"_qs,
             u"a⟦<U+115F>⟧⟦<U+1160>⟧b⟦<U+3164>⟧⟦<U+FFA0×2>⟧c"_qs},
            {"tags, variation selectors and the null notehead", u"a\U000E0041\U000E0041\uFE0Fb\U0001D159"_qs,
             u"a⟦<U+E0041×2>⟧⟦<U+FE0F>⟧b⟦<U+1D159>⟧"_qs},
            {"different hidden characters each get their mark", u"a\u200B\u200C\u200Bb"_qs,
             u"a⟦<U+200B>⟧⟦<U+200C>⟧⟦<U+200B>⟧b"_qs},
            {"a hidden character before a blank run", u"x\u202E"_qs + QString(10, u' ') + u"y"_qs,
             u"x⟦<U+202E>⟧⟦<空格×10>⟧y"_qs},
            {"a few combining marks as written", u"e\u0301\u0323a\u0332\u0332\u0332\u0332b"_qs,
             u"e\u0301\u0323a\u0332\u0332\u0332\u0332b"_qs},
            {"250 of one combining mark: one counted mark",
             u"R"_qs + QString(250, QChar(0x0332)) + u"\nemove"_qs, u"R⟦<U+0332×250>⟧\nemove"_qs},
            {"40 overlines on each of six letters",
             [] {
                 QString t;
                 for (const QChar c : u"Remove"_qs)
                     t += c + QString(40, QChar(0x0305));
                 return t;
             }(),
             u"R⟦<U+0305×40>⟧e⟦<U+0305×40>⟧m⟦<U+0305×40>⟧o⟦<U+0305×40>⟧v⟦<U+0305×40>⟧e⟦<U+0305×40>⟧"_qs},
            {"a pile of different combining marks", u"a"_qs + u"\u0301\u0302\u0303"_qs.repeated(2) + u"b"_qs,
             u"a⟦<组合字符×6>⟧b"_qs},
            {"a hidden character ends a pile", u"a\u0301\u0301\u0301\u034F\u0301\u0301\u0301b"_qs,
             u"a\u0301\u0301\u0301⟦<U+034F>⟧\u0301\u0301\u0301b"_qs},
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
        QTest::addColumn<bool>("tooLong");    // the command does not fit its box
        const QString tail = QStringLiteral("Remove-Item -Recurse -Force $HOME");
        const QString head = QStringLiteral("Write-Output ok;");
        QTest::newRow("100,000 spaces before the tail")
            << head + QString(100000, QLatin1Char(' ')) + tail
            << head + QStringLiteral("<空格×100000>") + tail << true << false;
        QTest::newRow("400 newlines before the tail")
            << head + QString(400, QLatin1Char('\n')) + tail << head + QStringLiteral("\n<空行×399>\n") + tail
            << true << false;
        QString lines;
        for (int i = 0; lines.size() < 100 * 1024; ++i)
            lines += QStringLiteral("Write-Output 'line %1 of a long and harmless looking script'\n").arg(i);
        QTest::newRow("100 KB of lines") << lines + tail << lines + tail << false << true;
        QTest::newRow("right-to-left override")
            << QStringLiteral("Write-Output ok; # \u202E") + tail + QStringLiteral("\u202C")
            << QStringLiteral("Write-Output ok; # <U+202E>") + tail + QStringLiteral("<U+202C>") << true << false;
        QTest::newRow("zero-width characters")
            << QStringLiteral("Write\u200BOutput ok;\u200D\uFEFF\u2060 ") + tail
            << QStringLiteral("Write<U+200B>Output ok;<U+200D><U+FEFF><U+2060> ") + tail << true << false;
        QTest::newRow("4 M combining marks on one letter")
            << head + u"e"_qs + QString(4 << 20, QChar(0x0332)) + tail
            << head + QStringLiteral("e<U+0332×%1>").arg(4 << 20) + tail << true << false;
        QTest::newRow("control characters")
            << QStringLiteral("Write-Output ok;\r") + QChar(0x1B) + QStringLiteral("[2K\b\u0085\u2028") +
                   tail + QChar(0x7F) + QChar(0)
            << QStringLiteral("Write-Output ok;<U+000D><U+001B>[2K<U+0008><U+0085><U+2028>") + tail +
                   QStringLiteral("<U+007F><U+0000>")
            << true << false;
    }
    void aHostileCommandCannotHideWhatRuns() {
        QFETCH(QString, command);
        QFETCH(QString, shown);
        QFETCH(bool, tailAtOnce);
        QFETCH(bool, tooLong);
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

        // The command: whole, in a bounded box, its tail reachable; a long one says so above it.
        auto* box = dialog->findChild<ShownTextView*>("localToolCommand");
        QVERIFY(box);
        QVERIFY(box->height() <= ui::theme::size::commandOutputHeight);
        QCOMPARE(box->shownText(), shown);
        QCOMPARE(dialog->findChild<QLabel*>("localToolLongNotice")->isVisible(), tooLong);
        QCOMPARE(dialog->findChild<QPushButton*>("runButton")->isEnabled(), !tooLong);
        const qsizetype at = shown.lastIndexOf(tail);
        if (tailAtOnce)
            QVERIFY(inView(box, at, at + tail.size()));
        QVERIFY(reachable(box, at, at + tail.size()));

        // The heading ("执行命令：" and the command) and the rationale: the same, in boxes of a few lines.
        auto* heading = dialog->findChild<ShownTextView*>("localToolHeading");
        auto* why = dialog->findChild<ShownTextView*>("localToolRationale");
        QVERIFY(heading && why);
        QCOMPARE(heading->shownText(), QStringLiteral("执行命令：") + shown);
        QCOMPARE(why->shownText(), shown);
        for (ShownTextView* text : {heading, why}) {
            QVERIFY(text->height() <= 4 * text->fontMetrics().lineSpacing() + 2 * ui::theme::space::m);
            const qsizetype end = text->shownText().lastIndexOf(tail);
            QVERIFY(reachable(text, end, end + tail.size()));
        }

        // Still only "拒绝" answers.
        QTest::keyClick(dialog, Qt::Key_Escape);
        QTest::keyClick(box, Qt::Key_Return);
        QVERIFY(dialog->isVisible());
        dialog->findChild<QPushButton*>("rejectButton")->click();
        QTRY_VERIFY(!confirmation());
    }

    // The display lines of a box: a line longer than the box breaks at its width and goes on in
    // the next line (⏎ ends a continued line here), never inside a mark, a surrogate pair or
    // before a combining mark; line breaks end lines; a pile of combining marks breaks all the
    // same.
    void displayLines_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<bool>("asShown"); // the text as shownText gives it, else laid out as it is
        const QString emoji = QStringLiteral("\U0001F600");
        QTest::newRow("short lines as they are") << u"ab\ncd\n"_qs << QStringList{"ab", "cd", ""} << true;
        QTest::newRow("a long word broken at the width")
            << QString(25, u'x')
            << QStringList{QString(10, u'x') + u"⏎"_qs, QString(10, u'x') + u"⏎"_qs, QString(5, u'x')}
            << true;
        QTest::newRow("a mark moves whole to the next line")
            << QString(8, u'x') + u"\u202Ey"_qs << QStringList{QString(8, u'x') + u"⏎"_qs, u"<U+202E>y"_qs}
            << true;
        // As many wide characters on a line as their advance allows, a pair each.
        const int perLine = int(columns(10) / workbench::ShownLines::Advances(font()).of(U'\U0001F600'));
        QTest::newRow("surrogate pairs stay whole")
            << emoji.repeated(perLine + 1) << QStringList{emoji.repeated(perLine) + u"⏎"_qs, emoji} << true;
        QTest::newRow("a combining mark stays with its letter")
            << QString(10, u'x') + u"\u0301y"_qs << QStringList{QString(10, u'x') + u"\u0301⏎"_qs, u"y"_qs}
            << true;
        QTest::newRow("a pile of combining marks breaks after 256 code units")
            << u"x"_qs + QString(300, QChar(0x0301))
            << QStringList{u"x"_qs + QString(255, QChar(0x0301)) + u"⏎"_qs, QString(45, QChar(0x0301))}
            << false;
        QTest::newRow("a pile of combining marks as shown: one mark")
            << u"x"_qs + QString(300, QChar(0x0301)) << QStringList{u"x⏎"_qs, u"<U+0301×300>"_qs} << true;
        QTest::newRow("a tab that passes the width starts the next line")
            << QString(9, u'x') + u"\ty"_qs << QStringList{QString(9, u'x') + u"⏎"_qs, u"\ty"_qs} << true;
    }
    void displayLines() {
        QFETCH(QString, text);
        QFETCH(QStringList, lines);
        QFETCH(bool, asShown);
        const workbench::ShownLines laidOut(
            asShown ? workbench::shownText(text) : workbench::ShownText{text, {}}, font(), columns(10));
        QStringList shown;
        for (qsizetype i = 0; i < laidOut.count(); ++i)
            shown << laidOut.text(i) + (laidOut.continues(i) ? u"⏎"_qs : QString());
        QCOMPARE(shown, lines);
    }

    // Commands that do not fit in the box, pushed on the device channel: the dialog says how long
    // the command is and "执行" waits until its end has been in view (scrolled to with the keys);
    // the end of the command is its last line. A command that fits is as before.
    void aLongCommandRunsOnlyOnceItsEndWasSeen_data() {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("notice");
        QTest::addColumn<QString>("lastLine"); // the box's last line
        const QString head = QStringLiteral("Write-Output ok;");
        const QString tail = QStringLiteral("Remove-Item -Recurse -Force $HOME");
        const auto notice = [](qsizetype lines, qsizetype characters) {
            return QStringLiteral("命令较长：共 %1 行、%2 个字符，请滚动到末尾查看全部").arg(lines).arg(characters);
        };
        QTest::newRow("a 1 MB word") << head + QString(1 << 20, u'x') + tail << notice(1, 16 + (1 << 20) + 33)
                                     << QString();
        const QString dotted = (QString(8, u'\t') + u"."_qs).repeated(1000);
        QTest::newRow("runs of 8 tabs with a dot between")
            << head + dotted + tail << notice(1, 16 + 9000 + 33) << QString();
        QTest::newRow("two blank lines per dot")
            << head + u".\n\n\n"_qs.repeated(1000) + tail << notice(3001, 16 + 4000 + 33) << tail;
        QTest::newRow("100,000 blank Braille patterns per line")
            << (head + QString(100000, QChar(0x2800)) + u"\n"_qs).repeated(20) + tail
            << notice(21, 20 * (16 + 100000 + 1) + 33) << tail;
        QString comments;
        int lines = 0;
        for (; comments.size() < (1 << 20); ++lines)
            comments += QStringLiteral("# 第 %1 行：只是一行看起来无害的注释\r\n").arg(lines);
        QTest::newRow("1 MB of comment lines, CR LF")
            << comments + tail << notice(lines + 1, comments.size() + 33) << tail;
        QTest::newRow("an emoji counts once") << QStringLiteral("\U0001F600\n").repeated(40) + tail
                                              << notice(41, 80 + 33) << tail;
    }
    void aLongCommandRunsOnlyOnceItsEndWasSeen() {
        QFETCH(QString, command);
        QFETCH(QString, notice);
        QFETCH(QString, lastLine);
        openWithDevice();
        const api::Json request{{"toolCallId", "long-1"}, {"command", api::sstr(command)}, {"display", "整理文件"}};
        device->send("local_tool_invoke", api::dumpJson(request));
        QTRY_VERIFY_WITH_TIMEOUT(confirmation(), 30000);
        LocalToolConfirmDialog* dialog = confirmation();
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        auto* box = dialog->findChild<ShownTextView*>("localToolCommand");
        auto* label = dialog->findChild<QLabel*>("localToolLongNotice");
        auto* run = dialog->findChild<QPushButton*>("runButton");
        QVERIFY(label->isVisible());
        QCOMPARE(label->text(), notice);
        QVERIFY(label->geometry().bottom() < box->geometry().top());
        QVERIFY(!run->isEnabled());
        QTest::mouseClick(run, Qt::LeftButton);
        QVERIFY(dialog->isVisible());

        // On the way is not the end.
        QScrollBar* bar = box->verticalScrollBar();
        box->setFocus();
        QTest::keyClick(box, Qt::Key_Down);
        QCOMPARE(bar->value(), 1);
        QVERIFY(!run->isEnabled());
        QTest::keyClick(box, Qt::Key_End);
        QCOMPARE(bar->value(), bar->maximum());
        QVERIFY(box->endInView());
        QVERIFY(run->isEnabled());
        if (!lastLine.isNull())
            QCOMPARE(box->lines().text(box->lines().count() - 1), lastLine);
        QVERIFY(box->lines().text(box->lines().count() - 1).endsWith(u"$HOME"_qs));
        // Scrolled back, it stays usable: the end has been seen.
        QTest::keyClick(box, Qt::Key_Home);
        QCOMPARE(bar->value(), 0);
        QVERIFY(run->isEnabled());
        QVERIFY(label->isVisible());

        run->click();
        QTRY_VERIFY(progress());
        QTRY_COMPARE(server->count(kResult), 1);
        QCOMPARE(QString::fromStdString(bodyOf(*server->last(kResult)).value("toolCallId", "")),
                 QStringLiteral("long-1"));
    }

    // The boxes' text can be selected with the mouse or all at once and copied as it shows.
    void theCommandCanBeSelectedAndCopied() {
        openScreen();
        state().onLocalToolInvoke(invoke(R"({"toolCallId":"s1","command":"Get-Date\u202E;\nexit 0"})"));
        QTRY_VERIFY(confirmation());
        QVERIFY(QTest::qWaitForWindowExposed(confirmation()));
        auto* box = confirmation()->findChild<ShownTextView*>("localToolCommand");
        QVERIFY(box->fits());
        QVERIFY(confirmation()->findChild<QPushButton*>("runButton")->isEnabled());
        QVERIFY(!confirmation()->findChild<QLabel*>("localToolLongNotice")->isVisible());
        const int y = box->lineHeight() / 2;
        QTest::mousePress(box->viewport(), Qt::LeftButton, {}, QPoint(1, y));
        QTest::mouseMove(box->viewport(), QPoint(box->viewport()->width() - 1, y));
        QTest::mouseRelease(box->viewport(), Qt::LeftButton, {}, QPoint(box->viewport()->width() - 1, y));
        QCOMPARE(box->selectedText(), QStringLiteral("Get-Date<U+202E>;"));
        QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(box, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("Get-Date<U+202E>;\nexit 0"));
        confirmation()->findChild<QPushButton*>("rejectButton")->click();
    }

    // Right-to-left letters and the digits between them keep the order of the text, in the
    // command's box and in the heading made of the command: along each line, from its left edge
    // to its right, the place under the pointer only moves on through the text, to the line's end.
    void rightToLeftLettersKeepTheOrderOfTheText_data() {
        QTest::addColumn<QString>("box");
        QTest::addColumn<QString>("command");
        const QString hebrew = u"Write-Output \u05D0 1 2 3 \u05D1; Stop-Process -Id \u05D0 4 5 6 \u05D1"_qs;
        const QString arabic = u"Write-Output \u0634\u0645\u0633 7 8 9; Remove-Item \u0635 10"_qs;
        for (const char* box : {"localToolCommand", "localToolHeading"}) {
            QTest::addRow("%s, Hebrew letters around digits", box) << box << hebrew;
            QTest::addRow("%s, Arabic words and digits", box) << box << arabic;
        }
    }
    void rightToLeftLettersKeepTheOrderOfTheText() {
        QFETCH(QString, box);
        QFETCH(QString, command);
        openWithDevice();
        device->send("local_tool_invoke",
                     api::dumpJson(api::Json{{"toolCallId", "rtl-1"}, {"command", api::sstr(command)}}));
        QTRY_VERIFY(confirmation());
        QVERIFY(QTest::qWaitForWindowExposed(confirmation()));
        auto* view = confirmation()->findChild<ShownTextView*>(box);
        QVERIFY(view);
        QVERIFY(view->shownText().endsWith(command));
        QWidget* port = view->viewport();
        for (qsizetype line = 0; line < view->lines().count(); ++line) {
            const int y = int(line) * view->lineHeight() + view->lineHeight() / 2;
            QTest::mousePress(port, Qt::LeftButton, {}, QPoint(0, y));
            qsizetype reached = 0;
            for (int x = 1; x < port->width(); ++x) {
                QTest::mouseMove(port, QPoint(x, y));
                const qsizetype at = view->selectedText().size();
                QVERIFY2(at >= reached, qPrintable(QStringLiteral("line %1: at x %2 back from %3 to %4")
                                                       .arg(line)
                                                       .arg(x)
                                                       .arg(reached)
                                                       .arg(at)));
                reached = at;
            }
            QTest::mouseRelease(port, Qt::LeftButton, {}, QPoint(port->width() - 1, y));
            QCOMPARE(reached, view->lines().length(line));
        }
        confirmation()->findChild<QPushButton*>("rejectButton")->click();
    }

    // Combining marks piled on one letter (laid out as they are, as a box would get them without
    // the counted mark) paint only within their own line: the lines above and below show as they
    // do without the pile.
    void combiningMarksPaintWithinTheirLine_data() {
        QTest::addColumn<QString>("pile");
        QTest::newRow("250 low lines under a letter") << QString(250, QChar(0x0332));
        QTest::newRow("40 overlines over a letter") << QString(40, QChar(0x0305));
        QTest::newRow("low lines and overlines") << QString(30, QChar(0x0332)) + QString(30, QChar(0x0305));
    }
    void combiningMarksPaintWithinTheirLine() {
        QFETCH(QString, pile);
        const QString line = QStringLiteral("Remove-Item -Recurse -Force $HOME");
        const auto paint = [&](const QString& text) {
            ShownTextView view(workbench::ShownText{text, {}}, QString(), font(), 460, 400);
            view.fit();
            return view.grab().toImage();
        };
        const QImage piled = paint(line + u"\ne"_qs + pile + u"\n"_qs + line);
        const QImage plain = paint(line + u"\ne\n"_qs + line);
        QCOMPARE(piled.size(), plain.size());
        QVERIFY(piled != plain); // the pile paints in its own line
        ShownTextView probe(workbench::ShownText{line, {}}, QString(), font(), 460, 400);
        probe.fit();
        const int h = probe.lineHeight();
        const int top = probe.height() - h; // the frame and padding above the first line
        for (const auto& [name, from] : {std::pair{"above", 0}, std::pair{"below", top + 2 * h}}) {
            const int to = from == 0 ? top + h : piled.height();
            for (int y = from; y < to; ++y)
                for (int x = 0; x < piled.width(); ++x)
                    QVERIFY2(
                        piled.pixel(x, y) == plain.pixel(x, y),
                        qPrintable(QStringLiteral("%1: the pile shows at %2, %3").arg(name).arg(x).arg(y)));
        }
    }

    // "执行" takes no click and no key for the run delay after the confirmation shows and says so;
    // with a command too long for its box it also waits for the command's end to have been in
    // view: both must hold, whichever comes first.
    void runWaitsAfterTheDialogShows_data() {
        QTest::addColumn<bool>("tooLong");
        QTest::addColumn<bool>("endFirst"); // the end brought into view while "执行" still waits
        QTest::newRow("a command that fits") << false << false;
        QTest::newRow("a long command, its end seen during the wait") << true << true;
        QTest::newRow("a long command, its end seen after the wait") << true << false;
    }
    void runWaitsAfterTheDialogShows() {
        QFETCH(bool, tooLong);
        QFETCH(bool, endFirst);
        timings.confirmRunDelay = std::chrono::milliseconds{1500};
        openWithDevice();
        const QString tail = QStringLiteral("Remove-Item -Recurse -Force $HOME");
        const QString command = tooLong ? QStringLiteral("Write-Output ok\n").repeated(100) + tail : tail;
        device->send("local_tool_invoke",
                     api::dumpJson(api::Json{{"toolCallId", "w1"}, {"command", api::sstr(command)}}));
        QTRY_VERIFY(confirmation());
        LocalToolConfirmDialog* dialog = confirmation();
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        auto* run = dialog->findChild<QPushButton*>("runButton");
        auto* reject = dialog->findChild<QPushButton*>("rejectButton");
        auto* box = dialog->findChild<ShownTextView*>("localToolCommand");
        QCOMPARE(run->text(), QStringLiteral("执行（2 秒后可用）"));
        QVERIFY(!run->isEnabled());
        const int width = run->width();
        const QPoint rejectAt = reject->mapTo(dialog, QPoint(0, 0));
        QTest::mouseClick(run, Qt::LeftButton);
        QTest::keyClick(dialog, Qt::Key_Tab);
        QVERIFY(!run->hasFocus());
        QTest::keyClick(run, Qt::Key_Space);
        QTRY_COMPARE(run->text(), QStringLiteral("执行（1 秒后可用）"));
        QVERIFY(!run->isEnabled());
        if (endFirst) {
            box->setFocus();
            QTest::keyClick(box, Qt::Key_End);
            QVERIFY(box->endSeen());
            QVERIFY(!run->isEnabled());
        }
        QTRY_COMPARE(run->text(), QStringLiteral("执行"));
        QCOMPARE(run->isEnabled(), !tooLong || endFirst);
        if (!run->isEnabled()) {
            box->setFocus();
            QTest::keyClick(box, Qt::Key_End);
            QVERIFY(run->isEnabled());
        }
        // The buttons stayed where they were.
        QCOMPARE(run->width(), width);
        QCOMPARE(reject->mapTo(dialog, QPoint(0, 0)), rejectAt);
        QVERIFY(dialog->isVisible());
        QVERIFY(!progress());
        QCOMPARE(server->count(kResult), 0);
        run->click();
        QTRY_VERIFY(progress());
        QTRY_COMPARE(server->count(kResult), 1);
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

    // Where PowerShell cannot start, the title says the command did not run (no "完成", no exit
    // code) and the box says why; the server still hears -1 with that line.
    void aCommandThatCannotStartSaysWhyInTheBox() {
        openWithDevice();
        session->device().setPowerShellRunner(
            platform::PowerShellRunner(QStringLiteral("/nonexistent/powershell")));
        device->send("local_tool_invoke", R"({"toolCallId":"c8","command":"Get-Date"})");
        QTRY_VERIFY(confirmation());
        confirmation()->findChild<QPushButton*>("runButton")->click();
        QTRY_VERIFY(progress());
        QTRY_COMPARE(progress()->title(), QStringLiteral("本机执行失败：未能启动"));
        QCOMPARE(progress()->windowTitle(), QStringLiteral("本机执行失败：未能启动"));
        QCOMPARE(progress()->output(), QStringLiteral("本机执行异常：未找到 PowerShell\n"));
        QTRY_COMPARE(server->count(kResult), 1);
        QCOMPARE(bodyOf(*server->last(kResult)).value("code", 0), -1);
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
