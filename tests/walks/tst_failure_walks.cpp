// Failures on the road, walked through the real program: the token refused in the middle of a
// walk, the server falling silent while a reply is awaited, and a list refresh that fails.
#include "walk_fixture.h"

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

    // The approvals, the task board and the inbox, opened while the server drops their loads:
    // each says "加载失败：" and why, shows no count, and "重试" shows what the server has once
    // it answers again (a list, or an empty one with its own text).
    void workflowDialogsThatCannotLoad() {
        for (const char* path : {"/approvals", "/tasks", "/notifications"})
            tenant->route("GET", QString::fromLatin1(path), [](const RecordedRequest&) { return FakeReply::drop(); });
        if (!startSignedIn(QStringLiteral("zhangwei"), QStringLiteral("secret")))
            return;
        clickRow(QStringLiteral("小岚"));
        WALK_COMPARE(title(), QStringLiteral("小岚"));
        clickRow(QStringLiteral("财务助手"));
        WALK_COMPARE(title(), QStringLiteral("财务助手"));

        struct Dialog {
            const char* button;
            const char* name;
            QString path;
            api::Json answer;
            QString shown; // the card's title, or the text of what the server answered
        };
        const QList<Dialog> dialogsToOpen = {
            {"approvalsButton", "approvalsDialog", QStringLiteral("/approvals"),
             J("[{'id':77,'title':'采购单：显示器 2 台','status':'pending'}]"), QStringLiteral("#77  采购单：显示器 2 台")},
            {"taskBoardButton", "taskBoardDialog", QStringLiteral("/tasks"), J("{'cards':[]}"), QStringLiteral("暂无")},
            {"inboxButton", "inboxDialog", QStringLiteral("/notifications"), J("[]"),
             QStringLiteral("暂无事件动态 🎉")},
        };
        for (const Dialog& d : dialogsToOpen) {
            const int asked = tenant->count(d.path);
            clickNamed(QString::fromLatin1(d.button));
            QDialog* dialog = nullptr;
            WALK_VERIFY((dialog = visible<QDialog>(QString::fromLatin1(d.name))));
            WALK_VERIFY(shownText(shownIn(dialog, QStringLiteral("stackFailure"))).startsWith(QStringLiteral("加载失败：")));
            QVERIFY2(tenant->count(d.path) > asked, d.name);
            QVERIFY2(!shownIn(dialog, QStringLiteral("stackMessage")), d.name); // no "nothing to do"
            QVERIFY2(!shownIn(dialog, QStringLiteral("columnEmpty")), d.name);
            QVERIFY2(!shownIn(dialog, QStringLiteral("countPill")), d.name);

            tenant->reply("GET", d.path, d.answer);
            click(shownIn<QAbstractButton>(dialog, QStringLiteral("retryButton")));
            WALK_VERIFY(!shownIn(dialog, QStringLiteral("stackFailure")));
            if (d.path == u"/approvals") {
                WALK_COMPARE(shownText(shownIn(dialog, QStringLiteral("cardTitle"))), d.shown);
                QCOMPARE(shownText(shownIn(dialog, QStringLiteral("countPill"))), QStringLiteral("1 条"));
            } else if (d.path == u"/tasks") {
                WALK_COMPARE(dialog->findChildren<QLabel*>(QStringLiteral("columnEmpty")).size(), 4);
                for (QLabel* empty : dialog->findChildren<QLabel*>(QStringLiteral("columnEmpty")))
                    WALK_VERIFY(empty->isVisible() && empty->text() == d.shown);
                QCOMPARE(shownText(shownIn(dialog, QStringLiteral("countPill"))), QStringLiteral("0 条"));
            } else {
                WALK_COMPARE(shownText(shownIn(dialog, QStringLiteral("stackMessage"))), d.shown);
            }
            key(Qt::Key_Escape);
            WALK_VERIFY(dialogs().isEmpty());
        }
        WALK_COMPARE(title(), QStringLiteral("财务助手"));
    }

    // The reception queue and the intelligence summary cannot be read for a poll: their sidebar
    // rows stay where they were (a failed read says nothing about the user), and the next poll
    // that reads them shows what changed meanwhile.
    void receptionAndIntelligenceThroughAnOutage() {
        tenant->reply("GET", QStringLiteral("/reception/queue"),
                      J("{'isReceptionist':true,'items':[{'id':'v1','session_id':'v1','needs_human':true,"
                        "'updated_at':'2026-03-02T08:30:00Z'}]}"));
        tenant->reply("GET", QStringLiteral("/intel/unread"), J("{'count':1,'latestAt':'2026-03-02T08:45:00Z'}"));
        if (!startSignedIn(QStringLiteral("zhangwei"), QStringLiteral("secret")))
            return;
        const QStringList before{"小岚", "行业情报", "官网接待", "财务助手", "同事", "群"};
        WALK_COMPARE(rowTitles(), before);
        const auto subtitleOf = [this](const QString& title) {
            if (workbench::SidebarList* list = sidebarList(); list && list->isVisible())
                for (const workbench::ListRow& r : static_cast<workbench::SidebarModel*>(list->model())->rows())
                    if (r.title == title)
                        return r.subtitle;
            return QString();
        };
        WALK_COMPARE(subtitleOf(QStringLiteral("官网接待")), QStringLiteral("1 个访客待接待"));
        clickRow(QStringLiteral("小岚"));
        WALK_COMPARE(title(), QStringLiteral("小岚"));

        // Neither the queue nor the summary can be read for a poll (the lists' own failures are
        // walked above).
        const auto drop = [](const RecordedRequest&) { return FakeReply::drop(); };
        tenant->route("GET", QStringLiteral("/reception/queue"), drop);
        tenant->route("GET", QStringLiteral("/intel/unread"), drop);
        const int queueReads = tenant->count(QStringLiteral("/reception/queue"));
        const int intelReads = tenant->count(QStringLiteral("/intel/unread"));
        WALK_VERIFY(tenant->count(QStringLiteral("/reception/queue")) > queueReads &&
                    tenant->count(QStringLiteral("/intel/unread")) > intelReads);
        QTest::qWait(500); // the retries spent (nothing on screen tells)
        QCOMPARE(rowTitles(), before);
        QCOMPARE(subtitleOf(QStringLiteral("官网接待")), QStringLiteral("1 个访客待接待"));
        QCOMPARE(notice(), QString());
        QCOMPARE(title(), QStringLiteral("小岚"));

        // Up again, with a second visitor waiting and newer intelligence.
        tenant->reply("GET", QStringLiteral("/reception/queue"),
                      J("{'isReceptionist':true,'items':[{'id':'v1','session_id':'v1','needs_human':true,"
                        "'updated_at':'2026-03-02T08:30:00Z'},{'id':'v2','session_id':'v2','needs_human':true,"
                        "'updated_at':'2026-03-02T09:30:00Z'}]}"));
        tenant->reply("GET", QStringLiteral("/intel/unread"), J("{'count':2,'latestAt':'2026-03-02T09:40:00Z'}"));
        WALK_COMPARE(subtitleOf(QStringLiteral("官网接待")), QStringLiteral("2 个访客待接待"));
        WALK_COMPARE(rowTitles(), (QStringList{"行业情报", "官网接待", "小岚", "财务助手", "同事", "群"}));
        QCOMPARE(title(), QStringLiteral("小岚"));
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
};

QTEST_MAIN(FailureWalks)
#include "tst_failure_walks.moc"
