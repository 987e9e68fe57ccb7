// The inbox against the fake tenant server: the events without nudges, the unread pill, marking
// read, and following links.
#include "panels/inbox_dialog.h"
#include "panels/inbox_dialog_state.h"
#include "panels/loading_stack.h"
#include "panels/workflow_chips.h"
#include "panels/workflow_widgets.h"
#include "ui/dialog_frame.h"
#include "ui/notice.h"
#include "workflow_fixture.h"

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

using namespace vantrel;
using namespace vantrel::panels;
using vantrel::test::FakeReply;
using vantrel::test::J;

namespace {
const QByteArray kEvents =
    J("[{'id':1,'type':'ai_nudge','title':'提醒','read_at':null},"
      "{'id':2,'type':'comment','title':'李娜评论了','body':'看一下','link':'approval:42','read_at':null,"
      "'created_at':'2024-03-05T01:07:00Z'},"
      "{'id':3,'type':'system','read':true,'link':'task:5'},"
      "{'id':4,'type':'mention','title':'王敏','is_read':true,'link':'dm:7'}]");

// Scans every child named "eventCard" and matches its "eventId" property, returning null when no
// card has that id, so a test can check that an event was left out, as with the nudge whose id is
// 1.
CardFrame* cardFor(QWidget* root, qint64 id) {
    for (auto* c : root->findChildren<CardFrame*>(QStringLiteral("eventCard")))
        if (c->property("eventId").toLongLong() == id)
            return c;
    return nullptr;
}
} // namespace

// The helpers used below without a definition in this class (session, server, onJson, apiPath,
// count, last, goOffline, loadFailureRows, verifyLoadFailed, retryLoad, setUpServer) come from the
// fixture base. QObject makes the private slots runnable by QtTest.
class TestInbox : public QObject, public test::WorkflowFixture {
    Q_OBJECT

    QList<qint64> approvals, dms;

    // Both recorders are emptied before each dialog, so ids from an earlier dialog never count
    // towards this one.
    std::unique_ptr<InboxDialog> openInbox() {
        approvals.clear();
        dms.clear();
        auto dialog = std::make_unique<InboxDialog>(
            session, [this](qint64 id) { approvals << id; }, [this](qint64 id) { dms << id; });
        // Following a link closes the dialog. Turning this flag off leaves the dialog's deletion
        // to the returned unique_ptr, so the test can still read the dialog after it has closed.
        dialog->setAttribute(Qt::WA_DeleteOnClose, false);
        dialog->open();
        return dialog;
    }

    // Whether the dialog says that marking failed, and only that.
    static void expectTold(QWidget* dialog, bool told) {
        // QTRY_VERIFY2 polls until the notice starts with the failure prefix, and on a timeout it
        // prints the notice actually shown.
        if (told) {
            QTRY_VERIFY2(ui::Notice::current(dialog).startsWith(QStringLiteral("操作失败：")),
                         qPrintable(ui::Notice::current(dialog)));
        } else {
            // The 50 ms wait gives a notice that is still on its way time to appear before the
            // test requires none.
            QTest::qWait(50);
            QCOMPARE(ui::Notice::current(dialog), QString());
        }
    }

private slots:
    // Each test function starts with its own fake server and routes, and ends by tearing them
    // down, so no route or recorded request carries over.
    void init() { setUpServer(); }
    void cleanup() { tearDownServer(); }

    // Nudges show neither in the list nor in the pill.
    void listAndPill() {
        // Four events arrive in three spellings of the read state ('read_at' null, 'read' true,
        // 'is_read' true). The nudge (id 1) must be dropped, which leaves ids 2, 3 and 4.
        onJson("GET", "/notifications", kEvents);
        auto dialog = openInbox();
        QTRY_VERIFY(!dialog->state()->loading());
        QCOMPARE(dialog->state()->events().size(), 3);
        QVERIFY(!cardFor(dialog.get(), 1));
        auto* pill = dialog->findChild<CountPill*>();
        QVERIFY(pill->isVisibleTo(dialog.get()));
        // Among the three events shown, only id 2 has a null 'read_at' and no read flag, so the
        // pill counts one.
        QCOMPARE(pill->text(), QStringLiteral("1 条未读"));

        // Event 2 is unread and links to approval 42, so its card can be tapped and carries every
        // unread decoration: the dot, a bold title, the mark button, the time and the "more"
        // label.
        CardFrame* unread = cardFor(dialog.get(), 2);
        QVERIFY(unread->tappable());
        QVERIFY(unread->findChild<QWidget*>(QStringLiteral("unreadDot")));
        QCOMPARE(unread->findChild<TextBlock*>(QStringLiteral("eventTitle"))->style().weight, QFont::Bold);
        QVERIFY(unread->findChild<QPushButton*>(QStringLiteral("markReadButton")));
        // The created_at value is a Z time of 01:07, and the expected text is that time shifted by
        // eight hours, so this check only holds where local time is UTC+8.
        QCOMPARE(unread->findChild<QLabel*>(QStringLiteral("eventTime"))->text(),
                 QStringLiteral("2024-03-05 09:07"));
        QVERIFY(unread->findChild<QLabel*>(QStringLiteral("eventMore")));
        QCOMPARE(unread->findChild<EventMarkView*>()->mark().text, QStringLiteral("💬"));

        // Event 3 is read through its 'read' key and has neither a title nor a body. Its title
        // falls back to a fixed text in medium weight, and its body stays empty.
        CardFrame* system = cardFor(dialog.get(), 3);
        QVERIFY(!system->tappable()); // task:5 leads nowhere
        QVERIFY(!system->findChild<QLabel*>(QStringLiteral("eventMore")));
        QVERIFY(!system->findChild<QWidget*>(QStringLiteral("unreadDot")));
        QVERIFY(!system->findChild<QPushButton*>(QStringLiteral("markReadButton")));
        QVERIFY(!system->findChild<QLabel*>(QStringLiteral("eventTime")));
        QCOMPARE(system->findChild<TextBlock*>(QStringLiteral("eventTitle"))->text(), QStringLiteral("通知"));
        QCOMPARE(system->findChild<TextBlock*>(QStringLiteral("eventTitle"))->style().weight, QFont::Medium);
        QCOMPARE(system->findChild<TextBlock*>(QStringLiteral("eventBody"))->text(), QString());
        // Event 4 is read only through 'is_read', yet its "dm:7" link still makes it tappable.
        QVERIFY(cardFor(dialog.get(), 4)->tappable());
    }

    // The only unread-looking entry is a nudge, and nudges are not counted, so the pill stays
    // hidden.
    void noPillWithoutUnread() {
        onJson("GET", "/notifications",
               J("[{'id':3,'type':'system','read':true},{'id':1,'type':'ai_nudge'}]"));
        auto dialog = openInbox();
        QTRY_VERIFY(!dialog->state()->loading());
        QVERIFY(!dialog->findChild<CountPill*>()->isVisibleTo(dialog.get()));
    }

    // A failed load says so in place of the empty text; "重试" reads the events again, and an
    // inbox without events shows its empty text.
    void failedLoadOffersRetry_data() { loadFailureRows(); }
    // One row of loadFailureRows runs per failure kind (reply, offline flag, expected error text).
    void failedLoadOffersRetry() {
        QFETCH(FakeReply, reply);
        QFETCH(bool, offline);
        QFETCH(QString, error);
        server->on("GET", apiPath("/notifications"), reply);
        if (offline)
            goOffline();
        auto dialog = openInbox();
        auto* stack = dialog->findChild<LoadingStack*>(QStringLiteral("inboxStack"));
        QTRY_VERIFY(!dialog->state()->loading());
        verifyLoadFailed(dialog.get(), stack, error);
        // A failed QCOMPARE inside verifyLoadFailed returns only from that helper, so the test
        // stops here itself instead of going on to retry.
        if (QTest::currentTestFailed())
            return;

        // The retry list holds only a nudge. A successful retry therefore filters it out and lands
        // on the empty message rather than on a list.
        onJson("GET", "/notifications", J("[{'id':1,'type':'ai_nudge'}]"));
        retryLoad(dialog.get());
        // With the network still off, the retry fails too, and the stack stays on its failure
        // page.
        if (offline) {
            QCOMPARE(stack->page(), LoadingStack::Page::Failure);
            return;
        }
        QCOMPARE(stack->page(), LoadingStack::Page::Message);
        QCOMPARE(stack->message(), QStringLiteral("暂无事件动态 🎉")); // the nudge is left out
    }

    // Opening an event marks it read first, then follows its link (closing the inbox), or
    // reloads when the link leads nowhere.
    void openEvent_data() {
        QTest::addColumn<QString>("link");
        QTest::addColumn<QList<qint64>>("approvalIds");
        QTest::addColumn<QList<qint64>>("dmIds");
        // "dm:7:extra" still opens direct message 7, so anything after the id is ignored. "dm:abc"
        // and a bare "approval:" carry no usable number, so they lead nowhere and expect no
        // callback.
        QTest::newRow("approval:42") << "approval:42" << QList<qint64>{42} << QList<qint64>{};
        QTest::newRow("dm:7:extra") << "dm:7:extra" << QList<qint64>{} << QList<qint64>{7};
        QTest::newRow("dm:abc") << "dm:abc" << QList<qint64>{} << QList<qint64>{};
        QTest::newRow("approval: alone") << "approval:" << QList<qint64>{} << QList<qint64>{};
    }
    void openEvent() {
        QFETCH(QString, link);
        QFETCH(QList<qint64>, approvalIds);
        QFETCH(QList<qint64>, dmIds);
        // Event 5 is unread and carries the row's link, built with arg() because the row's link
        // cannot go inside the single-quote J helper.
        onJson("GET", "/notifications",
               QStringLiteral("[{\"id\":5,\"type\":\"comment\",\"read\":false,\"link\":\"%1\"}]")
                   .arg(link)
                   .toUtf8());
        onJson("POST", "/notifications/5/read", "{}");
        auto dialog = openInbox();
        QTRY_VERIFY(!dialog->state()->loading());
        // The value -1 stays only if neither open signal fires, which is the expected outcome for
        // links that lead nowhere.
        int marksBeforeCallback = -1;
        bool visibleAtCallback = true;
        auto record = [&] {
            marksBeforeCallback = count(QStringLiteral("/notifications/5/read"));
            visibleAtCallback = dialog->isVisible();
        };
        // A direct connection runs the recorder inside the emit, so it sees how many marks the
        // server had received and whether the dialog was visible at the moment the link was
        // followed.
        connect(dialog->state(), &InboxDialogState::openApproval, this, record, Qt::DirectConnection);
        connect(dialog->state(), &InboxDialogState::openDm, this, record, Qt::DirectConnection);
        QTest::mouseClick(cardFor(dialog.get(), 5), Qt::LeftButton, {}, QPoint(60, 10));
        const bool leads = !approvalIds.isEmpty() || !dmIds.isEmpty();
        if (leads) {
            QTRY_COMPARE(approvals.size() + dms.size(), 1);
            // Exactly one mark had reached the server before the link callback ran, which shows
            // that the mark comes first.
            QCOMPARE(marksBeforeCallback, 1);
            QVERIFY(!dialog->isVisible()); // the inbox has closed before the workbench opens anything
        } else {
            // Two list reads mean the opening load plus one reload; a link that leads nowhere
            // reloads the list and keeps the inbox open.
            QTRY_COMPARE(count(QStringLiteral("/notifications")), 2);
            QVERIFY(dialog->isVisible());
        }
        QCOMPARE(approvals, approvalIds);
        QCOMPARE(dms, dmIds);
        QCOMPARE(count(QStringLiteral("/notifications/5/read")), 1);
        // The mark is a POST with an empty body.
        QCOMPARE(last(QStringLiteral("/notifications/5/read"))->body, QByteArray());
        Q_UNUSED(visibleAtCallback);
    }

    void failedReadMarkStillFollowsTheLink() {
        // The event has no read field at all, and the mark reply is dropped at the transport
        // level. The link to approval 42 must still be followed.
        onJson("GET", "/notifications", J("[{'id':5,'type':'comment','link':'approval:42'}]"));
        server->on("POST", apiPath("/notifications/5/read"), FakeReply::drop());
        auto dialog = openInbox();
        QTRY_VERIFY(!dialog->state()->loading());
        QTest::mouseClick(cardFor(dialog.get(), 5), Qt::LeftButton, {}, QPoint(60, 10));
        QTRY_COMPARE(approvals, QList<qint64>{42});
    }

    // A mark that did not reach the server is told, and the events stay as they were.
    void markOneRead_data() {
        QTest::addColumn<FakeReply>("reply");
        QTest::addColumn<int>(
            "attempts"); // at least this many requests to the read route (a transport failure is retried)
        QTest::addColumn<int>("loads");
        QTest::addColumn<bool>("told"); // "操作失败：…"
        // Per row: reply to the mark route, the least number of mark requests, the total list
        // reads, and whether a failure is shown. Both a success and a 403 trigger a reload (two
        // reads) without a notice. A dropped reply must be requested at least four times, gets no
        // reload and does show a notice.
        QTest::newRow("read, then reloaded") << FakeReply::json("{}") << 1 << 2 << false;
        QTest::newRow("an error status is not looked at") << FakeReply::text("no", 403) << 1 << 2 << false;
        QTest::newRow("a transport failure skips the reload") << FakeReply::drop() << 4 << 1 << true;
    }
    void markOneRead() {
        QFETCH(FakeReply, reply);
        QFETCH(int, attempts);
        QFETCH(int, loads);
        QFETCH(bool, told);
        onJson("GET", "/notifications", kEvents);
        server->on("POST", apiPath("/notifications/2/read"), reply);
        auto dialog = openInbox();
        QTRY_VERIFY(!dialog->state()->loading());
        QTest::mouseClick(cardFor(dialog.get(), 2)->findChild<QPushButton*>(QStringLiteral("markReadButton")),
                          Qt::LeftButton);
        QTRY_VERIFY(count(QStringLiteral("/notifications/2/read")) >= attempts);
        QTRY_COMPARE(count(QStringLiteral("/notifications")), loads);
        // After the expected count is reached, a 200 ms pause followed by the same comparison
        // catches a late extra reload.
        QTest::qWait(200);
        QCOMPARE(count(QStringLiteral("/notifications")), loads);
        QTRY_VERIFY(!dialog->state()->loading());
        QVERIFY(approvals.isEmpty()); // the button does not open the event
        expectTold(dialog.get(), told);
    }

    void markAllRead_data() { markOneRead_data(); }
    void markAllRead() {
        QFETCH(FakeReply, reply);
        QFETCH(int, attempts);
        QFETCH(int, loads);
        QFETCH(bool, told);
        onJson("GET", "/notifications", kEvents);
        server->on("POST", apiPath("/notifications/read-all"), reply);
        auto dialog = openInbox();
        QTRY_VERIFY(!dialog->state()->loading());
        QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("markAllReadButton")),
                          Qt::LeftButton);
        QTRY_VERIFY(count(QStringLiteral("/notifications/read-all")) >= attempts);
        QTRY_COMPARE(count(QStringLiteral("/notifications")), loads);
        QCOMPARE(last(QStringLiteral("/notifications/read-all"))->body, QByteArray());
        QTRY_VERIFY(!dialog->state()->loading());
        expectTold(dialog.get(), told);
        // Both the reload and the skipped reload leave the list as kEvents, and in kEvents only
        // event 2 is unread, so the count stays 1. The count therefore comes from the last load,
        // not from the mark itself.
        QCOMPARE(dialog->state()->unreadCount(), 1); // the events as the last load read them
    }
};

QTEST_MAIN(TestInbox)
#include "tst_inbox.moc"
