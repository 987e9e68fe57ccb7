// Failures on the road, walked through the real program: the token refused in the middle of a
// walk, the server falling silent while a reply is awaited, a list refresh that fails, a file the
// server refuses, and a reply whose connection fails.
#include "walk_fixture.h"

#include <QDialogButtonBox>
#include <QFileDialog>

using namespace vantrel;
using namespace vantrel::test;

class FailureWalks : public QObject, public WalkFixture {
    Q_OBJECT

    void tenantOfTwo() {
        tenant->addAccount(QStringLiteral("zhangwei"), QStringLiteral("secret"),
                           J("{'id':8,'username':'zhangwei','display_name':'张伟','role':'member'}"));
        tenant->setEmployees(J(R"([
            {'id':1,'name':'小岚','description':'行政助理','last_at':'2026-03-02T09:00:00Z','last_content':'好的'},
            {'id':2,'name':'财务助手','description':'报销与预算','last_at':'2026-03-02T08:00:00Z'}])"));
        tenant->setSessions(J("[{'id':101,'digital_employee_id':1},{'id':201,'digital_employee_id':2}]"));
        tenant->setHistory(QStringLiteral("sessions"), 101,
                           {J("{'id':1001,'role':'user','content':'帮我订会议室','sender_id':8}"),
                            J("{'id':1002,'role':'assistant','content':'已订好 3 号会议室'}")});
        tenant->setHistory(QStringLiteral("sessions"), 201, {});
        tenant->setPeers(J(R"([{'conversationId':31,'peer':{'id':2,'display_name':'李娜'},
                               'lastContent':'好的','lastAt':'2026-03-01T10:00:00Z'}])"));
        tenant->setHistory(QStringLiteral("peers"), 31,
                           {J("{'id':3101,'role':'user','content':'好的','sender_id':2}")});
    }

    // The composer's file picker, opened with its 📎 button.
    QFileDialog* openPicker() {
        clickNamed(QStringLiteral("attachButton"));
        return waitForVisible<QFileDialog>(QString());
    }

private slots:
    void init() {
        setUpWalk();
        tenantOfTwo();
    }
    void cleanup() { tearDownWalk(); }

    // The token is refused while the user works: one sign-out, back to the login screen with no
    // token kept anywhere, the server address kept, and signing in again goes on where it was.
    void refusedTokenMidWalk() {
        if (!startSignedIn(QStringLiteral("zhangwei"), QStringLiteral("secret")))
            return;
        clickRow(QStringLiteral("小岚"));
        WALK_COMPARE(texts(), (QStringList{"帮我订会议室", "已订好 3 号会议室"}));
        WALK_VERIFY(tenant->device->isOpen());

        tenant->revoke(QStringLiteral("zhangwei"));
        clickRow(QStringLiteral("财务助手"));
        WALK_VERIFY(loginScreen());
        QCOMPARE(root->navigator()->depth(), 1);
        WALK_COMPARE(root->findChildren<workbench::WorkbenchScreen*>().size(), 0);
        QVERIFY(core::AccountStore::getAccounts().isEmpty());
        QVERIFY(!platform::Preferences::get(QStringLiteral("token")));
        QVERIFY(!root->state().token());
        QCOMPARE(root->state().server(), serverUrl());
        WALK_VERIFY(!tenant->device->isOpen());
        const QByteArray refused = "Bearer " + tenant->tokenOf(QStringLiteral("zhangwei")).toUtf8();
        const int mark = tenant->logSize();

        // Signing in again needs no server address: the screen kept it.
        click(loginScreen()->findChild<QLineEdit*>(QStringLiteral("tenantField")));
        type(QStringLiteral("acme"));
        click(loginScreen()->findChild<QLineEdit*>(QStringLiteral("accountField")));
        type(QStringLiteral("zhangwei"));
        click(loginScreen()->findChild<QLineEdit*>(QStringLiteral("passwordField")));
        type(QStringLiteral("secret"));
        key(Qt::Key_Return);
        WALK_VERIFY(workbench());
        WALK_VERIFY(rowTitles().contains(QStringLiteral("小岚")));
        clickRow(QStringLiteral("小岚"));
        WALK_COMPARE(texts(), (QStringList{"帮我订会议室", "已订好 3 号会议室"}));
        // Nothing more went out in the refused token's name.
        QCOMPARE(tenant->count(QStringLiteral("/auth/login")), 2);
        for (const RecordedRequest& r : server->requests().mid(mark))
            QVERIFY2(r.header("Authorization") != refused, qPrintable(r.path));
    }

    // A message to a colleague whose answer never comes: after the silence limit the message
    // shows as failed and the composer takes the next one.
    void silentServerDuringReply() {
        core::Session::Timings timings = quickSessions();
        timings.api.silenceLimit = std::chrono::milliseconds(1500);
        server->hold("POST", WalkTenant::api(QStringLiteral("/chat/peer")), FakeReply::json("{}"));
        if (!startSignedIn(QStringLiteral("zhangwei"), QStringLiteral("secret"), timings))
            return;
        clickRow(QStringLiteral("同事"));
        clickRow(QStringLiteral("李娜"));
        WALK_COMPARE(texts(), QStringList{"好的"});
        send(QStringLiteral("明天的会几点？"));
        WALK_COMPARE(texts(), (QStringList{"好的", "明天的会几点？", "⏳ 发送中…"}));
        QVERIFY(!composerReady());
        WALK_COMPARE(server->heldCount("POST", WalkTenant::api(QStringLiteral("/chat/peer"))), 1);
        WALK_VERIFY(composerReady());
        WALK_VERIFY(texts().last().startsWith(QStringLiteral("⚠️ 发送失败：")));
        QCOMPARE(texts().size(), 3);
        QCOMPARE(tenant->count(QStringLiteral("/chat/peer")), 1); // not sent again by itself
        // The next message goes out.
        send(QStringLiteral("收到请回复"));
        expectPost(QStringLiteral("/chat/peer"), 2, J("{'peerId':2,'message':'收到请回复'}"));
    }

    // A refresh that fails keeps every list as it was and says nothing; the next one that works
    // shows what changed.
    void failedListRefreshKeepsLists() {
        if (!startSignedIn(QStringLiteral("zhangwei"), QStringLiteral("secret")))
            return;
        const QStringList before{"小岚", "财务助手", "同事", "群", "行业情报"};
        WALK_COMPARE(rowTitles(), before);
        clickRow(QStringLiteral("小岚"));
        WALK_COMPARE(title(), QStringLiteral("小岚"));

        // The DEs changed on the server, but the groups fail: nothing changes on the screen.
        tenant->setEmployees(J("[{'id':1,'name':'小岚','last_at':'2026-03-02T09:00:00Z'},"
                               "{'id':3,'name':'法务顾问','last_at':'2026-03-02T10:00:00Z'}]"));
        tenant->reply("GET", QStringLiteral("/chat/groups"), J("{'error':'db down'}"), 500);
        const int groups = tenant->count(QStringLiteral("/chat/groups"));
        WalkTenant::sendJson(*tenant->events, "notification", J("{'type':'notification'}"));
        WALK_VERIFY(tenant->count(QStringLiteral("/chat/groups")) > groups);
        QTest::qWait(200); // the four answers read (nothing on screen tells)
        QCOMPARE(rowTitles(), before);
        QCOMPARE(notice(), QString());
        QCOMPARE(title(), QStringLiteral("小岚"));
        QCOMPARE(texts(), (QStringList{"帮我订会议室", "已订好 3 号会议室"}));

        // The groups answer again: the next refresh shows the new list.
        tenant->reply("GET", QStringLiteral("/chat/groups"), J("[]"));
        WalkTenant::sendJson(*tenant->events, "notification", J("{'type':'notification'}"));
        WALK_COMPARE(rowTitles(), (QStringList{"法务顾问", "小岚", "同事", "群", "行业情报"}));
        QCOMPARE(title(), QStringLiteral("小岚"));
    }

    // The server refuses a file: the picker hands it over, the failure shows with the server's
    // status and reply, nothing waits in the composer, and the next message goes out without an
    // attachment.
    void refusedUploadSendsNothing() {
        if (!startSignedIn(QStringLiteral("zhangwei"), QStringLiteral("secret")))
            return;
        clickRow(QStringLiteral("小岚"));
        WALK_COMPARE(texts(), (QStringList{"帮我订会议室", "已订好 3 号会议室"}));
        const QString folder = dir->filePath(QStringLiteral("文件"));
        QDir().mkpath(folder);
        QFile file(folder + QStringLiteral("/报价单.pdf"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("%PDF-1.4");
        file.close();
        tenant->reply("POST", QStringLiteral("/uploads"), J("{'message':'存储已满'}"), 507);

        const QPointer<QFileDialog> picker = openPicker();
        QVERIFY(picker);
        // The user goes to the folder and picks the file.
        picker->setDirectory(folder);
        click(picker->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")));
        type(QStringLiteral("报价单.pdf"));
        click(picker->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Open));
        WALK_VERIFY(!picker || !picker->isVisible());
        WALK_COMPARE(tenant->count(QStringLiteral("/uploads")), 1);
        WALK_COMPARE(notice(), QStringLiteral(R"(附件上传失败：HTTP 507: {"message":"存储已满"})"));
        QVERIFY(!visible<QWidget>(QStringLiteral("composerAttachments")));

        send(QStringLiteral("报价单稍后发你"));
        expectPost(QStringLiteral("/chat"), 1,
                   J("{'digitalEmployeeId':1,'sessionId':101,'message':'报价单稍后发你','attachments':null,"
                     "'archive':false}"));
    }

    // Qt's own dialogs and menus read Chinese like the rest of the window: the file picker and
    // the context menu of its file name field.
    void standardDialogsReadChinese() {
        if (!startSignedIn(QStringLiteral("zhangwei"), QStringLiteral("secret")))
            return;
        clickRow(QStringLiteral("小岚"));
        const QPointer<QFileDialog> picker = openPicker();
        QVERIFY(picker);
        auto* buttons = picker->findChild<QDialogButtonBox*>();
        QVERIFY(buttons);
        QCOMPARE(buttons->button(QDialogButtonBox::Open)->text(), QStringLiteral("打开(&O)"));
        QCOMPARE(buttons->button(QDialogButtonBox::Cancel)->text(), QStringLiteral("取消"));
        auto* lookIn = picker->findChild<QLabel*>(QStringLiteral("lookInLabel"));
        QVERIFY(lookIn);
        QCOMPARE(lookIn->text(), QStringLiteral("查找范围："));

        auto* name = picker->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        QVERIFY(name);
        rightClick(name, name->rect().center());
        QMenu* menu = nullptr;
        WALK_VERIFY((menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())));
        QStringList entries;
        for (QAction* action : menu->actions())
            if (!action->isSeparator())
                entries << action->text().section(QLatin1Char('\t'), 0, 0);
        QCOMPARE(entries, (QStringList{"撤消(&U)", "重做(&R)", "剪切(&T)", "复制(&C)", "粘贴(&P)", "删除",
                                       "全选"}));
        QTest::keyClick(menu, Qt::Key_Escape);
        WALK_VERIFY(!QApplication::activePopupWidget());

        click(buttons->button(QDialogButtonBox::Cancel));
        WALK_VERIFY(!picker || !picker->isVisible());
        QCOMPARE(tenant->count(QStringLiteral("/uploads")), 0);
        WALK_VERIFY(composerReady());
    }

    // A reply whose connection fails says so in Chinese: what failed and which server, without
    // the path or the transport's English.
    void failedReplyReadsInChinese() {
        if (!startSignedIn(QStringLiteral("zhangwei"), QStringLiteral("secret")))
            return;
        clickRow(QStringLiteral("小岚"));
        WALK_COMPARE(texts(), (QStringList{"帮我订会议室", "已订好 3 号会议室"}));
        server->on("POST", WalkTenant::api(QStringLiteral("/chat")), FakeReply::drop());
        send(QStringLiteral("在吗"));
        const QString failure = QStringLiteral("网络传输出错（127.0.0.1:%1）").arg(server->port());
        WALK_VERIFY(texts().size() == 4 && texts().last().contains(failure));
        const QString shown = texts().last();
        QVERIFY2(shown.startsWith(QStringLiteral("⚠️")), qPrintable(shown));
        QVERIFY2(!shown.contains(QRegularExpression(QStringLiteral("[A-Za-z]"))), qPrintable(shown));
        WALK_VERIFY(composerReady());
    }
};

QTEST_MAIN(FailureWalks)
#include "tst_failure_walks.moc"
