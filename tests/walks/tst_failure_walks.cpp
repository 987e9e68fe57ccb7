// Failures on the road, walked through the real program: the token refused in the middle of a
// walk, the server falling silent while a reply is awaited, a list refresh that fails, and the
// server's streams cut off under an open conversation.
#include "walk_fixture.h"

#include "workbench/safe_markdown.h"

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

    // The server's long-lived streams break off under an open conversation: both come back by
    // themselves, the conversation shows what was written meanwhile, once, with the draft still in
    // the composer, and what the server pushes afterwards appears as it comes.
    void streamsComeBackAfterTheyBreakOff() {
        core::Session::Timings timings = quickSessions();
        timings.device.reconnectDelay = std::chrono::milliseconds(500);
        if (!startSignedIn(QStringLiteral("zhangwei"), QStringLiteral("secret"), timings))
            return;
        clickRow(QStringLiteral("财务助手"));
        clickRow(QStringLiteral("小岚"));
        WALK_COMPARE(texts(), (QStringList{"帮我订会议室", "已订好 3 号会议室"}));
        WALK_VERIFY(tenant->events->isOpen());
        WALK_VERIFY(tenant->device->isOpen());
        click(input());
        type(QStringLiteral("还没写完的"));

        // The connections go; meanwhile the user wrote on another device and got an answer.
        tenant->events->breakConnection();
        tenant->device->breakConnection();
        tenant->appendHistory(QStringLiteral("sessions"), 101,
                              J("{'id':1003,'role':'user','content':'改到下午三点','sender_id':8}"));
        tenant->appendHistory(QStringLiteral("sessions"), 101,
                              J("{'id':1004,'role':'assistant','content':'已改到下午三点'}"));
        WALK_COMPARE(tenant->device->connections(), 2);
        WALK_COMPARE(tenant->events->connections(), 2);
        WALK_COMPARE(texts(),
                     (QStringList{"帮我订会议室", "已订好 3 号会议室", "改到下午三点", "已改到下午三点"}));
        QCOMPARE(input()->toPlainText(), QStringLiteral("还没写完的"));

        // A report the DE pushes now reaches the open conversation.
        WalkTenant::sendJson(*tenant->events, "message",
                             J("{'type':'de_dm','deId':1,'sessionId':101,'content':'今日会议室已全部确认',"
                               "'msgType':'report'}"));
        WALK_VERIFY(reportShown(QStringLiteral("今日会议室已全部确认")));
        QTest::qWait(300);
        QCOMPARE(texts(), (QStringList{"帮我订会议室", "已订好 3 号会议室", "改到下午三点", "已改到下午三点"}));
    }

private:
    // A report card in the timeline shows this text.
    bool reportShown(const QString& text) const {
        for (QWidget* card : timeline()->findChildren<QWidget*>(QStringLiteral("reportCard")))
            for (auto* body : card->findChildren<workbench::SafeMarkdown*>())
                if (card->isVisible() && body->text() == text)
                    return true;
        return false;
    }
};

QTEST_MAIN(FailureWalks)
#include "tst_failure_walks.moc"
