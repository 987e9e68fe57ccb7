// Reply walks: a group reply whose report comes before the rest of what the server sends (an
// approval card that the user decides), and a stop while the user reads the start of a long
// answer further up.
#include "walk_fixture.h"

#include <QScrollBar>

using namespace vantrel;
using namespace vantrel::test;

class ReplyWalks : public QObject, public WalkFixture {
    Q_OBJECT

private slots:
    void init() {
        setUpWalk();
        tenantOfTwoEmployees();
        tenant->setHistory(QStringLiteral("sessions"), 201, {});
        tenant->setGroups(J("[{'id':12,'name':'研发中心','type':'all','last_content':'收到'}]"));
        tenant->setHistory(
            QStringLiteral("groups"), 12,
            {J("{'id':1201,'role':'user','content':'收到','sender_id':2,'sender_name':'李娜'}")});
    }
    void cleanup() { tearDownWalk(); }

    // The report ends the reply's row and unlocks the composer; the approval card that the
    // stream brings after it shows, and its button decides the approval.
    void groupReportThenApprovalCard() {
        tenant->reply("POST", QStringLiteral("/approvals/31/resolve"), J("{'ok':true}"));
        if (!startSignedIn(QStringLiteral("zhangwei"), QStringLiteral("secret")))
            return;
        clickRow(QStringLiteral("群"));
        clickRow(QStringLiteral("研发中心"));
        WALK_COMPARE(texts(), QStringList{"收到"});
        const std::shared_ptr<SseChannel> reply =
            server->sse("POST", WalkTenant::api(QStringLiteral("/chat/group/12/message")));
        send(QStringLiteral("@小岚 这周的报销"));
        WALK_VERIFY(reply->isOpen());
        WalkTenant::sendJson(*reply, "token", J("{'text':'正在汇总'}"));
        WALK_COMPARE(bubbles().last().text, QStringLiteral("正在汇总"));
        WalkTenant::sendJson(*reply, "report", J("{'content':'本周报销 3 笔，待审批 1 笔'}"));
        WALK_VERIFY(composerReady());

        WalkTenant::sendJson(*reply, "approval",
                             J("{'id':31,'title':'差旅报销','description':'1,200 元','status':'pending'}"));
        QWidget* card = nullptr;
        WALK_VERIFY((card = shownIn(timeline(), QStringLiteral("approvalCard"))));
        click(shownIn<QAbstractButton>(card, QStringLiteral("approveButton")));
        WALK_COMPARE(tenant->count(QStringLiteral("/approvals/31/resolve")), 1);
        WALK_COMPARE(notice(), QStringLiteral("已批准"));

        WalkTenant::sendJson(*reply, "done", J("{'reply':''}"));
        reply->close();
        WALK_VERIFY(composerReady());
        QVERIFY(shownIn(timeline(), QStringLiteral("approvalCard")));
        QCOMPARE(tenant->count(QStringLiteral("/chat/cancel")), 0);
    }

    // A long answer streams; the user wheels up to read its start and stops it there: the view
    // stays where they were.
    void stopWhileScrolledUp() {
        if (!startSignedIn(QStringLiteral("zhangwei"), QStringLiteral("secret")))
            return;
        clickRow(QStringLiteral("小岚"));
        WALK_COMPARE(texts(), (QStringList{"帮我订会议室", "已订好 3 号会议室"}));
        send(QStringLiteral("写一份详细的会议纪要"));
        WALK_VERIFY(tenant->chat->isOpen());
        QString text;
        for (int i = 1; i <= 60; ++i)
            text += QStringLiteral("第 %1 段：会议讨论了下一季度的预算与排期。\n\n").arg(i);
        WalkTenant::sendJson(*tenant->chat, "token", api::Json{{"text", text.toStdString()}});
        QScrollBar* bar = timeline()->verticalScrollBar();
        WALK_VERIFY(bar->maximum() > 300 && bar->value() == bar->maximum());

        wheelToTop();
        QTest::qWait(200); // whatever keeps the timeline at its end has given way
        const int reading = bar->value();
        QVERIFY(reading < bar->maximum());
        click(stopButton());
        WALK_VERIFY(composerReady());
        WALK_COMPARE(tenant->count(QStringLiteral("/chat/cancel")), 1);
        QTest::qWait(300);
        QCOMPARE(bar->value(), reading);
    }
};

QTEST_MAIN(ReplyWalks)
#include "tst_reply_walks.moc"
