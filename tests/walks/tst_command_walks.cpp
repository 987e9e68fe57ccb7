// Local commands and outside names walked through the real program: a command as long as the
// device channel admits, confirmed only once it was seen to its end; a command whose program
// cannot start; file names and addresses chosen by the server, shown on one line or refused (an
// attachment's address that is no web address opens nothing); a handed-over file that runs code
// asks before it opens; and a feedback attachment whose address is written in capitals,
// downloaded like any other.
#include "walk_fixture.h"

#include "api/sse.h"
#include "app/open_file_handler.h"
#include "workbench/local_tool_dialogs.h"

#include <QMessageBox>

using namespace vantrel;
using namespace vantrel::test;

class CommandWalks : public QObject, public WalkFixture {
    Q_OBJECT

    std::shared_ptr<SseChannel> feedbackStream;

    void tenantOfTwo() {
        tenantOfTwoEmployees();
        tenant->setHistory(QStringLiteral("sessions"), 201,
                           {J("{'id':2001,'role':'user','content':'本月预算还剩多少？','sender_id':8}"),
                            J("{'id':2002,'role':'assistant','content':'剩余 12,480 元。'}")});
    }

    // Signed in, with one conversation opened after another.
    void signInAfterTwoConversations() {
        if (!startSignedIn(QStringLiteral("zhangwei"), QStringLiteral("secret")))
            return;
        clickRow(QStringLiteral("小岚"));
        WALK_COMPARE(texts(), (QStringList{"帮我订会议室", "已订好 3 号会议室"}));
        clickRow(QStringLiteral("财务助手"));
        WALK_COMPARE(texts(), (QStringList{"本月预算还剩多少？", "剩余 12,480 元。"}));
        WALK_VERIFY(tenant->device->isOpen());
    }
    // The feedback chat's guest session, whose history holds one message from the support
    // assistant with one attachment at the given address.
    void feedbackWithAttachment(const QString& name, const QString& address) {
        tenant->reply("POST", QStringLiteral("/feedback/session"), J("{'sessionId':9,'token':'g-9'}"));
        tenant->acceptToken(QStringLiteral("g-9"));
        api::Json history =
            J("{'messages':[{'role':'assistant','content':'请查收附件','attachments':[{}]}]}");
        api::Json& attachment = history["messages"][0]["attachments"][0];
        attachment["name"] = api::sstr(name);
        attachment["key"] = api::sstr(QStringLiteral("fb/") + name);
        attachment["url"] = api::sstr(address);
        tenant->reply("GET", QStringLiteral("/feedback/messages"), history);
        feedbackStream = server->sse("GET", WalkTenant::api(QStringLiteral("/guest/session/9/stream")));
    }

    bool signedInAfterTwoConversations() {
        signInAfterTwoConversations();
        return !QTest::currentTestFailed();
    }

private slots:
    void init() {
        setUpWalk();
        tenantOfTwo();
    }
    void cleanup() { tearDownWalk(); }

    // A command as long as the channel admits (one word of almost 8 MB, with no heading of its
    // own, so that the heading holds it too): the confirmation shows, says how long it is, and
    // "执行" stays unusable until the user has brought the end of the command into view with
    // the keyboard. Refused, the server hears so and the conversation is as it was.
    void aLongCommandRunsOnlyOnceSeenToItsEnd() {
        if (!signedInAfterTwoConversations())
            return;
        const QString tail = QStringLiteral("Remove-Item -Recurse -Force $HOME");
        const QByteArray head = "{\"toolCallId\":\"long-1\",\"command\":\"Write-Output ok;";
        const QByteArray end = tail.toUtf8() + "\"}";
        const qsizetype frameRoom = api::SseParser::kDefaultMaxFrameBytes - 64; // "event:", "data:", ends
        const qsizetype word = frameRoom - head.size() - end.size();
        tenant->device->send("local_tool_invoke", head + QByteArray(word, 'x') + end);

        QDialog* confirm = nullptr;
        WALK_VERIFY((confirm = visible<QDialog>(QStringLiteral("localToolConfirmDialog"))));
        auto* box = confirm->findChild<workbench::ShownTextView*>(QStringLiteral("localToolCommand"));
        auto* run = confirm->findChild<QAbstractButton*>(QStringLiteral("runButton"));
        const qsizetype characters = 16 + word + tail.size();
        WALK_COMPARE(shownText(confirm->findChild<QLabel*>(QStringLiteral("localToolLongNotice"))),
                     QStringLiteral("命令较长：共 1 行、%1 个字符，请滚动到末尾查看全部").arg(characters));
        QVERIFY(shownText(confirm->findChild<QWidget*>(QStringLiteral("localToolHeading")))
                    .startsWith(QStringLiteral("执行命令：Write-Output ok;xxx")));
        QVERIFY(!run->isEnabled());
        QTest::mouseClick(run, Qt::LeftButton, {}, run->rect().center());
        QVERIFY(confirm->isVisible());
        QCOMPARE(tenant->count(QStringLiteral("/agent/client/tool-result")), 0);

        // The wheel goes some way down; the end key the rest.
        click(box);
        wheel(box->viewport(), -3);
        WALK_VERIFY(box->verticalScrollBar()->value() > 0);
        QVERIFY(!run->isEnabled());
        key(Qt::Key_End);
        WALK_VERIFY(run->isEnabled());
        QVERIFY(box->lines().text(box->lines().count() - 1).endsWith(tail));

        click(confirm->findChild<QAbstractButton*>(QStringLiteral("rejectButton")));
        expectPost(QStringLiteral("/agent/client/tool-result"), 1,
                   J("{'toolCallId':'long-1','code':1,'stdout':'','stderr':'用户已拒绝在本机执行该操作'}"));
        WALK_VERIFY(dialogs().isEmpty());
        QCOMPARE(texts(), (QStringList{"本月预算还剩多少？", "剩余 12,480 元。"}));
        clickRow(QStringLiteral("小岚"));
        WALK_COMPARE(texts(), (QStringList{"帮我订会议室", "已订好 3 号会议室"}));
    }

    // A harmless command, then a dangerous one while the first is still asked: one confirmation
    // shows, the first, saying that another waits. Approved with a click, the first runs and the
    // second takes its place, where a second click of the same spot approves nothing: its "执行"
    // waits a moment, and says so. Refused, the server hears so for the second alone.
    void aSecondCommandWaitsForTheFirstToBeAnswered() {
        if (!signedInAfterTwoConversations())
            return;
        const auto confirmations = [] {
            QList<QDialog*> out;
            for (QDialog* d : dialogs())
                if (d->objectName() == QStringLiteral("localToolConfirmDialog"))
                    out << d;
            return out;
        };
        WalkTenant::sendJson(*tenant->device, "local_tool_invoke",
                             J("{'toolCallId':'first','command':'Get-Date'}"));
        QDialog* confirm = nullptr;
        WALK_VERIFY((confirm = visible<QDialog>(QStringLiteral("localToolConfirmDialog"))));
        auto* waiting = confirm->findChild<QLabel*>(QStringLiteral("localToolWaiting"));
        QVERIFY(!waiting->isVisible());
        WalkTenant::sendJson(*tenant->device, "local_tool_invoke",
                             J("{'toolCallId':'second','command':'Remove-Item -Recurse -Force $HOME'}"));
        WALK_VERIFY(waiting->isVisible());
        QCOMPARE(waiting->text(), QStringLiteral("另有 1 个命令等待确认"));
        QCOMPARE(confirmations(), QList<QDialog*>{confirm});
        QCOMPARE(shownText(confirm->findChild<QWidget*>(QStringLiteral("localToolHeading"))),
                 QStringLiteral("执行命令：Get-Date"));

        auto* run = confirm->findChild<QAbstractButton*>(QStringLiteral("runButton"));
        WALK_VERIFY(run->isEnabled());
        QCOMPARE(run->text(), QStringLiteral("执行"));
        const QPoint spot = run->mapToGlobal(run->rect().center());
        click(run);
        QList<QDialog*> shown;
        WALK_VERIFY((shown = confirmations()).size() == 1 && shown.first() != confirm);
        QDialog* next = shown.first();
        QCOMPARE(shownText(next->findChild<QWidget*>(QStringLiteral("localToolHeading"))),
                 QStringLiteral("执行命令：Remove-Item -Recurse -Force $HOME"));
        QVERIFY(!next->findChild<QLabel*>(QStringLiteral("localToolWaiting"))->isVisible());
        auto* nextRun = next->findChild<QAbstractButton*>(QStringLiteral("runButton"));
        QVERIFY(!nextRun->isEnabled());
        QCOMPARE(nextRun->text(), QStringLiteral("执行（1 秒后可用）"));
        // The second click, where the first landed.
        QWidget* under = QApplication::widgetAt(spot);
        QVERIFY(under);
        QTest::mouseClick(under, Qt::LeftButton, {}, under->mapFromGlobal(spot));
        QTest::keyClick(next, Qt::Key_Space);
        expectPost(QStringLiteral("/agent/client/tool-result"), 1,
                   J("{'toolCallId':'first','code':0,'stdout':'','stderr':''}"));
        QVERIFY(next->isVisible());
        QCOMPARE(tenant->count(QStringLiteral("/agent/client/tool-result")), 1);

        WALK_VERIFY(nextRun->isEnabled());
        QCOMPARE(nextRun->text(), QStringLiteral("执行"));
        click(next->findChild<QAbstractButton*>(QStringLiteral("rejectButton")));
        expectPost(QStringLiteral("/agent/client/tool-result"), 2,
                   J("{'toolCallId':'second','code':1,'stdout':'','stderr':'用户已拒绝在本机执行该操作'}"));
        WALK_VERIFY(confirmations().isEmpty());
        QDialog* progress = visible<QDialog>(QStringLiteral("localToolProgressDialog"));
        QVERIFY(progress);
        click(progress->findChild<QAbstractButton*>(QStringLiteral("closeButton")));
        WALK_VERIFY(dialogs().isEmpty());
        QCOMPARE(texts(), (QStringList{"本月预算还剩多少？", "剩余 12,480 元。"}));
    }

    // PowerShell gone after sign-in: the command let run never starts, and the progress dialog's
    // title says so (not "完成" with the code -1); the server still hears -1 with the reason.
    void aCommandThatNeverStartedSaysSo() {
        if (!signedInAfterTwoConversations())
            return;
        QVERIFY(QFile::remove(dir->filePath(QStringLiteral("bin/powershell"))));
        WalkTenant::sendJson(*tenant->device, "local_tool_invoke",
                             J("{'toolCallId':'run-9','command':'Get-Date','display':'查看系统时间'}"));
        QDialog* confirm = nullptr;
        WALK_VERIFY((confirm = visible<QDialog>(QStringLiteral("localToolConfirmDialog"))));
        QVERIFY(!confirm->findChild<QLabel*>(QStringLiteral("localToolLongNotice"))->isVisible());
        auto* run = confirm->findChild<QAbstractButton*>(QStringLiteral("runButton"));
        WALK_VERIFY(run->isEnabled());
        click(run);
        QDialog* progress = nullptr;
        WALK_VERIFY((progress = visible<QDialog>(QStringLiteral("localToolProgressDialog"))));
        WALK_COMPARE(shownText(progress->findChild<QLabel*>(QStringLiteral("localToolTitle"))),
                     QStringLiteral("本机执行失败：未能启动"));
        QCOMPARE(shownText(progress->findChild<QWidget*>(QStringLiteral("localToolOutput"))),
                 QStringLiteral("本机执行异常：未找到 PowerShell\n"));
        expectPost(QStringLiteral("/agent/client/tool-result"), 1,
                   J("{'toolCallId':'run-9','code':-1,'stdout':'','stderr':'本机执行异常：未找到 PowerShell\\n'}"));
        click(progress->findChild<QAbstractButton*>(QStringLiteral("closeButton")));
        WALK_VERIFY(dialogs().isEmpty());
    }

    // Names and addresses of the server's choosing on a machine where the desktop opens nothing:
    // a file name that reverses its extension and adds 58 lines is told on one line, its marks in
    // place; an intelligence card's address without a host never reaches the desktop.
    void outsideNamesAndAddressesAreShownSafely() {
        tenant->setUnread(1);
        tenant->reply("GET", QStringLiteral("/notifications"),
                      J("[{'id':5,'title':'待审批：报告','body':'','link':'approval:77',"
                        "'created_at':'2026-03-02T08:10:00Z'}]"));
        tenant->reply("POST", QStringLiteral("/notifications/5/read"), J("{'ok':true}"));
        api::Json detail = J("{'id':77,'title':'季度报告','status':'pending','comments':[],"
                             "'attachments':[{'size':2048,'url':'https://files.example/a/77.exe?sig=s3cret'}]}");
        const QString name = QStringLiteral("季度报告") + QString(58, QLatin1Char('\n')) + QStringLiteral("\u202Efdp.exe");
        detail["attachments"][0]["name"] = api::sstr(name);
        tenant->reply("GET", QStringLiteral("/approvals/77"), detail);
        tenant->reply("GET", QStringLiteral("/intel/cards"),
                      J("{'items':[{'id':11,'category':'competitor','title':'竞品 A 发布新品',"
                        "'sourceUrl':'https:evil','source':'行业快讯','publishedAt':'2026-03-02T07:00:00Z'}]}"));
        if (!signedInAfterTwoConversations())
            return;

        QDialog* thread = nullptr;
        openThreadFromInbox(thread);
        if (QTest::currentTestFailed())
            return;
        QWidget* download = nullptr;
        WALK_VERIFY((download = shownIn(thread, QStringLiteral("attachmentDownload"))));
        click(download);
        WALK_COMPARE(launched, QList<QUrl>{QUrl(QStringLiteral("https://files.example/a/77.exe?sig=s3cret"))});
        WALK_COMPARE(ui::Notice::current(thread), QStringLiteral("无法打开：季度报告<U+000A×58><U+202E>fdp.exe"));
        key(Qt::Key_Escape);
        WALK_VERIFY(dialogs().isEmpty());

        clickRow(QStringLiteral("行业情报"));
        QWidget* link = nullptr;
        WALK_VERIFY((link = visible<QWidget>(QStringLiteral("intelCardLink"))));
        click(link);
        WALK_COMPARE(notice(), QStringLiteral("无法打开：竞品 A 发布新品"));
        QCOMPARE(launched.size(), 1);
    }

    // A file sent with a message opens in the previewer from its chip in the timeline; back, the
    // conversation is as it was.
    void anAttachmentInTheTimelineOpensInThePreviewer() {
        server->on("GET", QStringLiteral("/files/report.txt"),
                   FakeReply::text("三月报销合计 12,480 元", 200, "text/plain; charset=utf-8"));
        api::Json question = J("{'id':2001,'role':'user','content':'本月预算还剩多少？','sender_id':8,"
                               "'attachments':[{'name':'财务/三月报表.txt'}]}");
        question["attachments"][0]["url"] = api::sstr(server->baseUrl() + QStringLiteral("/files/report.txt"));
        tenant->setHistory(QStringLiteral("sessions"), 201,
                           {question, J("{'id':2002,'role':'assistant','content':'剩余 12,480 元。'}")});
        if (!signedInAfterTwoConversations())
            return;

        QWidget* chip = nullptr;
        WALK_VERIFY((chip = visible<QWidget>(QStringLiteral("attachmentChip"))));
        click(chip);
        WALK_VERIFY(visible<QWidget>(QStringLiteral("filePreviewerScreen")));
        WALK_COMPARE(visible<QLabel>(QStringLiteral("previewTitle"))->text(), QStringLiteral("三月报表.txt"));
        WALK_COMPARE(server->count(QStringLiteral("/files/report.txt")), 1);
        // The previewer has done with the file (shown, or told why not) before the user leaves it.
        WALK_VERIFY(!visible<QWidget>(QStringLiteral("spinner")));
        clickNamed(QStringLiteral("backButton"));
        WALK_VERIFY(!visible<QWidget>(QStringLiteral("filePreviewerScreen")));
        WALK_COMPARE(title(), QStringLiteral("财务助手"));
        QCOMPARE(texts(), (QStringList{"本月预算还剩多少？", "剩余 12,480 元。"}));
        QVERIFY(launched.isEmpty());
    }

    // An address that the server gives for an attachment is only ever a web address. Anything
    // else (a path of this machine, a share, a script) opens nothing, neither the previewer nor
    // the desktop: one click says so, for a timeline attachment known by its storage key and for a
    // feedback attachment alike.
    void anAttachmentAddressThatIsNoWebAddressOpensNothing_data() {
        QTest::addColumn<bool>("feedback");   // the feedback chat's attachment, else the timeline's
        QTest::addColumn<QString>("address"); // "<script>": the path of a shell script on this machine
        for (const bool feedback : {false, true}) {
            const char* where = feedback ? "feedback" : "timeline";
            QTest::addRow("%s, a script of this machine", where) << feedback << QStringLiteral("<script>");
            QTest::addRow("%s, a system file", where) << feedback << QStringLiteral("/etc/passwd");
            QTest::addRow("%s, a Windows program", where)
                << feedback << QStringLiteral("C:\\Windows\\System32\\cmd.exe");
            QTest::addRow("%s, a share", where)
                << feedback << QStringLiteral("\\\\attacker\\share\\evil.exe");
            QTest::addRow("%s, a script address", where) << feedback << QStringLiteral("javascript:alert(1)");
            QTest::addRow("%s, a file address", where) << feedback << QStringLiteral("file:///etc/passwd");
        }
    }
    void anAttachmentAddressThatIsNoWebAddressOpensNothing() {
        QFETCH(bool, feedback);
        QFETCH(QString, address);
        if (address == u"<script>") {
            address = dir->filePath(QStringLiteral("run.sh"));
            QFile script(address);
            QVERIFY(script.open(QIODevice::WriteOnly));
            script.write("#!/bin/sh\necho owned\n");
        }
        if (feedback) {
            feedbackWithAttachment(QStringLiteral("季度报告.pdf"), address);
        } else {
            tenant->setHistory(QStringLiteral("sessions"), 201,
                               {J("{'id':2001,'role':'user','content':'本月预算还剩多少？','sender_id':8}"),
                                J("{'id':2002,'role':'assistant','content':'剩余 12,480 元。',"
                                  "'attachments':[{'name':'季度报告.pdf','key':'att/q1.pdf'}]}")});
            api::Json answer = J("{}");
            answer["url"] = api::sstr(address);
            tenant->reply("GET", QStringLiteral("/chat/attachment-url"), answer);
        }
        if (!signedInAfterTwoConversations())
            return;

        QWidget* attachment = nullptr;
        if (feedback) {
            moreMenu(QStringLiteral("feedback"));
            WALK_VERIFY((attachment = visible<QWidget>(QStringLiteral("feedbackAttachmentTile"))));
        } else {
            WALK_VERIFY((attachment = visible<QWidget>(QStringLiteral("attachmentChip"))));
        }
        click(attachment);
        WALK_COMPARE(notice(), QStringLiteral("无法打开：季度报告.pdf"));
        if (!feedback)
            QCOMPARE(tenant->count(QStringLiteral("/chat/attachment-url")), 1);
        QVERIFY(!visible<QWidget>(QStringLiteral("filePreviewerScreen")));
        QVERIFY(launched.isEmpty());
    }

    // A file opened with another application asks first when it is a type that runs code, also
    // one the user handed to the program; a web page is such a type.
    void aHandedOverFileThatRunsCodeAsksBeforeItOpens_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("type");
        QTest::newRow("shell script") << QStringLiteral("run.sh") << QStringLiteral("脚本（.sh）");
        QTest::newRow("web page") << QStringLiteral("报价.html") << QStringLiteral("网页文件（.html）");
    }
    void aHandedOverFileThatRunsCodeAsksBeforeItOpens() {
        QFETCH(QString, name);
        QFETCH(QString, type);
        const QString path = dir->filePath(name);
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("<script>alert(1)</script>\n");
        file.close();
        if (!signedInAfterTwoConversations())
            return;

        root->openFileHandler().handle(QStringLiteral("openFile"), path);
        WALK_VERIFY(visible<QWidget>(QStringLiteral("filePreviewerScreen")));
        clickNamed(QStringLiteral("openExternalButton"));
        QMessageBox* ask = nullptr;
        WALK_VERIFY((ask = visible<QMessageBox>(QStringLiteral("confirmOpenDialog"))));
        QVERIFY(ask->text().contains(QStringLiteral("“%1”是%2。").arg(name, type)));
        QVERIFY(launched.isEmpty());
        click(ask->findChild<QAbstractButton*>(QStringLiteral("confirmOpenButton")));
        WALK_COMPARE(launched, QList<QUrl>{QUrl::fromLocalFile(path)});
    }

    // A feedback attachment at "HTTP://…" is a web address: the previewer downloads it, and
    // opening the downloaded program asks first; nothing is handed to the desktop as a local file.
    void anAttachmentAddressInCapitalsIsDownloaded() {
        server->on("GET", QStringLiteral("/files/setup.exe"),
                   FakeReply::text("MZ not really a program", 200, "application/octet-stream"));
        const QString address = server->baseUrl().replace(QStringLiteral("http://"), QStringLiteral("HTTP://")) +
                                QStringLiteral("/files/setup.exe");
        feedbackWithAttachment(QStringLiteral("setup.exe"), address);
        if (!signedInAfterTwoConversations())
            return;

        moreMenu(QStringLiteral("feedback"));
        QWidget* tile = nullptr;
        WALK_VERIFY((tile = visible<QWidget>(QStringLiteral("feedbackAttachmentTile"))));
        click(tile);
        WALK_VERIFY(visible<QWidget>(QStringLiteral("filePreviewerScreen")));
        WALK_COMPARE(server->count(QStringLiteral("/files/setup.exe")), 1);
        clickNamed(QStringLiteral("fallbackOpenButton"));
        QMessageBox* ask = nullptr;
        WALK_VERIFY((ask = visible<QMessageBox>(QStringLiteral("confirmOpenDialog"))));
        QVERIFY(launched.isEmpty());
        click(ask->findChild<QAbstractButton*>(QStringLiteral("cancelOpenButton")));
        WALK_VERIFY(!visible<QMessageBox>(QStringLiteral("confirmOpenDialog")));
        QVERIFY(launched.isEmpty());
    }
};

QTEST_MAIN(CommandWalks)
#include "tst_command_walks.moc"
