// The approvals list against the fake tenant server: tabs and their filters, overtaken loads,
// cards, quick decisions and the thread opened from a card.
#include "panels/approval_list_dialog.h"
#include "panels/approval_thread_dialog.h"
#include "panels/approvals_dialog_state.h"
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
// Two pending approvals with different shapes. Item 9 has an action and a description but no
// title. Item 10 has a title and a de_name. Tests that need cards for both ids 9 and 10 read this
// list.
const QByteArray kPendingList =
    J("[{'id':9,'status':'pending','action':'payment_release','description':'差旅'},"
      "{'id':10,'title':'合同签署','status':'pending','de_name':'法务顾问'}]");
// A single approved item with id 31, so a card list of exactly {31} shows that the mine tab's
// reply is on screen and the pending list's is not.
const QByteArray kMineList = J("[{'id':31,'title':'我的采购','status':'approved','de_name':'小岚'}]");

// Collects the approvalId property of every CardFrame named approvalCard and skips cards that lack
// it. The ids are sorted so that comparisons do not depend on widget order; cards for 10 and then
// 9 give {9, 10}.
QList<qint64> cardIds(QWidget* root) {
    QList<qint64> ids;
    for (auto* card : root->findChildren<CardFrame*>(QStringLiteral("approvalCard")))
        if (!card->property("approvalId").isNull())
            ids << card->property("approvalId").toLongLong();
    std::sort(ids.begin(), ids.end());
    return ids;
}
} // namespace

// QtTest runs each private slot as a test function. init and cleanup wrap every function and every
// data row, so each one starts against a fresh fake server.
class TestApprovalsList : public QObject, public test::WorkflowFixture {
    Q_OBJECT

    std::unique_ptr<ApprovalsDialog> openList() {
        // WA_DeleteOnClose is switched off because the unique_ptr owns the dialog. A dialog that
        // deleted itself on close would later be deleted a second time. open() returns at once,
        // unlike exec(), so the test keeps running while the dialog is shown.
        auto dialog = std::make_unique<ApprovalsDialog>(session);
        dialog->setAttribute(Qt::WA_DeleteOnClose, false);
        dialog->open();
        return dialog;
    }
    // Returns null when no LoadingStack named listStack exists, so callers dereference it only
    // once the dialog has built its list.
    static LoadingStack* stackOf(QWidget* dialog) {
        return dialog->findChild<LoadingStack*>(QStringLiteral("listStack"));
    }
    // Reads the first CountPill found under the dialog. It assumes the dialog holds exactly one.
    static QString pill(QWidget* dialog) { return dialog->findChild<CountPill*>()->text(); }

private slots:
    void init() { setUpServer(); }
    void cleanup() { tearDownServer(); }

    // The first load is asynchronous, so QTRY_VERIFY waits for loading to clear before the status
    // filter, the empty text and the zero count are checked.
    void opensOnPendingWithItsEmptyText() {
        onJson("GET", "/approvals", "[]");
        auto dialog = openList();
        QTRY_VERIFY(!dialog->state()->loading());
        QCOMPARE(last(QStringLiteral("/approvals"))->query.value(QStringLiteral("status")),
                 QStringLiteral("pending"));
        QCOMPARE(stackOf(dialog.get())->message(), QStringLiteral("当前没有需要你审批的任务 🎉"));
        QCOMPARE(pill(dialog.get()), QStringLiteral("0 条"));
    }

    // key picks the tab button named "tab_" + key. The mine row expects an empty status, so its
    // request must not carry a status value, and it reads /approvals/mine instead.
    void tabsSendTheirFilter_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("emptyText");
        QTest::newRow("approved") << "approved"
                                  << "/approvals"
                                  << "approved"
                                  << "你还没有通过过任何审批";
        QTest::newRow("rejected") << "rejected"
                                  << "/approvals"
                                  << "rejected"
                                  << "你还没有拒绝过任何审批";
        QTest::newRow("mine") << "mine"
                              << "/approvals/mine" << QString() << "你还没有发起过任何审批 🎉";
    }
    // The opening load on the pending tab is cleared from the log first. After that, count(path)
    // == 1 proves that one click sent exactly one request.
    void tabsSendTheirFilter() {
        QFETCH(QString, key);
        QFETCH(QString, path);
        QFETCH(QString, status);
        QFETCH(QString, emptyText);
        onJson("GET", "/approvals", "[]");
        onJson("GET", "/approvals/mine", "[]");
        auto dialog = openList();
        QTRY_VERIFY(!dialog->state()->loading());
        server->clearLog();
        QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("tab_") + key), Qt::LeftButton);
        QTRY_VERIFY(!dialog->state()->loading());
        QCOMPARE(count(path), 1);
        QCOMPARE(last(path)->query.value(QStringLiteral("status")), status);
        QCOMPARE(stackOf(dialog.get())->message(), emptyText);
        // Tapping the selected tab again reloads it.
        QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("tab_") + key), Qt::LeftButton);
        // The reload of an already selected tab is also asynchronous, hence the QTRY form.
        QTRY_COMPARE(count(path), 2);
    }

    // A tab's answer that arrives after a later tab's is dropped.
    void overtakenTabLoadDropped() {
        // The pending list is held at the server, while the mine tab is answered at once. This
        // lets the later tab's answer arrive first.
        server->hold("GET", apiPath("/approvals"), FakeReply::json(kPendingList));
        onJson("GET", "/approvals/mine", kMineList);
        auto dialog = openList();
        // Waiting until the held request has actually reached the server makes sure the tab click
        // comes after the pending load began. Otherwise there would be nothing to overtake.
        QTRY_COMPARE(server->heldCount("GET", apiPath("/approvals")), 1);
        QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("tab_mine")), Qt::LeftButton);
        QTRY_VERIFY(!dialog->state()->loading());
        QCOMPARE(cardIds(dialog.get()), QList<qint64>{31});
        // The stale reply is released, and the test waits until it has left the server. qWait(100)
        // then gives the event loop time to deliver it, so any wrong update would be visible to
        // the checks below.
        server->release("GET", apiPath("/approvals"));
        QTRY_COMPARE(server->heldCount("GET", apiPath("/approvals")), 0);
        QTest::qWait(100);
        QCOMPARE(dialog->state()->tab(), QStringLiteral("mine"));
        QCOMPARE(dialog->state()->approvals().size(), 1);
        QCOMPARE(dialog->state()->approvals().first().id, 31);
        // The dropped reply must not touch the loading flag either, not just the list.
        QVERIFY(!dialog->state()->loading());
        QCOMPARE(pill(dialog.get()), QStringLiteral("1 条"));
    }

    // A failed load says so in place of the tab's empty text, without a count and without a
    // notice; "重试" reads the tab again, and what it reads shows as any list does.
    void failedLoadOffersRetry_data() { loadFailureRows(); }
    // The rows come from the fixture's loadFailureRows: a reply, whether the session is offline,
    // and the expected error text.
    void failedLoadOffersRetry() {
        QFETCH(FakeReply, reply);
        QFETCH(bool, offline);
        QFETCH(QString, error);
        server->on("GET", apiPath("/approvals"), reply);
        if (offline)
            goOffline();
        auto dialog = openList();
        LoadingStack* stack = stackOf(dialog.get());
        QTRY_VERIFY(!dialog->state()->loading());
        verifyLoadFailed(dialog.get(), stack, error);
        // A failed QCOMPARE inside verifyLoadFailed only returns from that helper, so the test
        // stops here itself instead of retrying on a broken page.
        if (QTest::currentTestFailed())
            return;

        // From here the route answers with kPendingList, so a successful retry shows cards 9 and
        // 10.
        onJson("GET", "/approvals", kPendingList);
        // The request count is taken before retrying so the check is relative to whatever the
        // failure left in the log.
        const int asked = count(QStringLiteral("/approvals"));
        retryLoad(dialog.get());
        // When offline the retry cannot reach the server, so only the page is checked.
        if (offline) {
            QCOMPARE(stack->page(), LoadingStack::Page::Failure); // still nobody there
            return;
        }
        QCOMPARE(count(QStringLiteral("/approvals")), asked + 1);
        QCOMPARE(stack->page(), LoadingStack::Page::Body);
        QCOMPARE(cardIds(dialog.get()), (QList<qint64>{9, 10}));
        // isVisibleTo checks the pill relative to the dialog. The failure had hidden it, and a
        // successful load shows it again.
        QVERIFY(dialog->findChild<CountPill*>()->isVisibleTo(dialog.get()));
        QCOMPARE(pill(dialog.get()), QStringLiteral("2 条"));
    }

    // After a failure another tab loads as usual, and a list that is empty shows its empty text.
    void tabAfterFailureShowsItsList() {
        // The pending tab fails with a 500, and the mine tab answers with an empty list.
        onJson("GET", "/approvals", "oops", 500);
        onJson("GET", "/approvals/mine", "[]");
        auto dialog = openList();
        QTRY_VERIFY(!dialog->state()->loading());
        QCOMPARE(stackOf(dialog.get())->page(), LoadingStack::Page::Failure);
        QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("tab_mine")), Qt::LeftButton);
        QTRY_VERIFY(!dialog->state()->loading());
        // The mine tab's empty text replaces the failure. Its zero count is shown and visible
        // again.
        QCOMPARE(stackOf(dialog.get())->message(), QStringLiteral("你还没有发起过任何审批 🎉"));
        QCOMPARE(pill(dialog.get()), QStringLiteral("0 条"));
        QVERIFY(dialog->findChild<CountPill*>()->isVisibleTo(dialog.get()));
    }

    // Card 9 is pending with only an action. Card 10 is approved and has a title, an initiator
    // (de_name) and a description.
    void cards() {
        onJson("GET", "/approvals",
               J("[{'id':9,'status':'pending','action':'payment_release'},"
                 "{'id':10,'title':'合同签署','status':'approved','de_name':'法务顾问','description':'"
                 "远航物流年度合同'}]"));
        auto dialog = openList();
        QTRY_VERIFY(!dialog->state()->loading());
        const auto cards = dialog->findChildren<CardFrame*>(QStringLiteral("approvalCard"));
        QCOMPARE(cards.size(), 2);
        auto titleOf = [](QWidget* card) {
            return card->findChild<TextBlock*>(QStringLiteral("cardTitle"))->text();
        };
        auto metaOf = [](QWidget* card) {
            return card->findChild<QLabel*>(QStringLiteral("cardMeta"))->text();
        };
        // findChildren order is not relied on; the two cards are told apart by their approvalId.
        QWidget* pending = cards[0]->property("approvalId").toLongLong() == 9 ? cards[0] : cards[1];
        QWidget* approved = pending == cards[0] ? cards[1] : cards[0];
        // Titles read "#<id>", two spaces, then the title, with a default text when the item has
        // none. Meta joins the action's label and the initiator with " · ", showing "—" for a
        // missing part, as card 10 has no action.
        QCOMPARE(titleOf(pending), QStringLiteral("#9  审批任务"));
        QCOMPARE(metaOf(pending), QStringLiteral("付款放行 · 发起：—"));
        // A pending card carries the decision buttons and no chevron. An approved card is the
        // reverse. A description block appears only when the item has a description.
        QVERIFY(pending->findChild<QPushButton*>(QStringLiteral("approveButton")));
        QVERIFY(!pending->findChild<QLabel*>(QStringLiteral("chevron")));
        QVERIFY(!pending->findChild<TextBlock*>(QStringLiteral("cardDescription")));
        QCOMPARE(titleOf(approved), QStringLiteral("#10  合同签署"));
        QCOMPARE(metaOf(approved), QStringLiteral("— · 发起：法务顾问"));
        QVERIFY(!approved->findChild<QPushButton*>(QStringLiteral("approveButton")));
        QVERIFY(approved->findChild<QLabel*>(QStringLiteral("chevron")));
        QCOMPARE(approved->findChild<TextBlock*>(QStringLiteral("cardDescription"))->text(),
                 QStringLiteral("远航物流年度合同"));
        QCOMPARE(pill(dialog.get()), QStringLiteral("2 条"));
    }

    // A pending card in the "我发起的" tab has the buttons too; the server's refusal is a notice.
    void decisionFromACard_data() {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("notice");
        QTest::addColumn<int>("reloads");
        QTest::newRow("approved") << "approveButton" << QByteArray("{}") << 200 << QString() << 1;
        QTest::newRow("rejected") << "rejectButton" << QByteArray("{}") << 200 << QString() << 1;
        QTest::newRow("refused by an error key")
            << "approveButton" << J("{'error':'no_permission'}") << 200 << "操作失败：no_permission" << 0;
        QTest::newRow("refused by a status")
            << "rejectButton" << QByteArray("gone") << 409 << "操作失败：HTTP 409" << 0;
    }
    // Item 31 is pending in the mine tab with canApprove false, yet the button must still be found
    // there.
    void decisionFromACard() {
        QFETCH(QString, button);
        QFETCH(QByteArray, reply);
        QFETCH(int, status);
        QFETCH(QString, notice);
        QFETCH(int, reloads);
        onJson("GET", "/approvals", "[]");
        onJson("GET", "/approvals/mine",
               J("[{'id':31,'title':'我的采购','status':'pending','canApprove':false}]"));
        onJson("POST", "/approvals/31/resolve", reply, status);
        auto dialog = openList();
        QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("tab_mine")), Qt::LeftButton);
        QTRY_VERIFY(!dialog->state()->loading());
        // The mine tab must have been read exactly once before a decision is made, so the later
        // count of 1 + reloads starts from a known base.
        QTRY_COMPARE(count(QStringLiteral("/approvals/mine")), 1);
        auto* b = dialog->findChild<QPushButton*>(button);
        QVERIFY(b);
        QTest::mouseClick(b, Qt::LeftButton);
        QTRY_COMPARE(count(QStringLiteral("/approvals/31/resolve")), 1);
        const QString decision =
            button == u"approveButton" ? QStringLiteral("approved") : QStringLiteral("rejected");
        // Both sides are parsed as JSON, so key order and spacing in the request body do not
        // matter.
        QCOMPARE(api::parseJson(last(QStringLiteral("/approvals/31/resolve"))->body),
                 api::parseJson(QStringLiteral("{\"decision\":\"%1\"}").arg(decision)));
        // An accepted decision is awaited through the reload of the tab. A refusal is awaited
        // through the notice text.
        if (notice.isEmpty()) {
            QTRY_COMPARE(count(QStringLiteral("/approvals/mine")), 2);
        } else {
            QTRY_COMPARE(ui::Notice::current(dialog.get()), notice);
        }
        // The pause lets a late reload arrive, so a refusal that wrongly reloaded the tab would
        // fail the exact count below.
        QTest::qWait(50);
        QCOMPARE(count(QStringLiteral("/approvals/mine")), 1 + reloads);
    }

    // Two quick clicks on a card send one decision; its buttons wait for the answer.
    void secondDecisionIgnoredWhileSending() {
        onJson("GET", "/approvals", kPendingList);
        server->hold("POST", apiPath("/approvals/9/resolve"), FakeReply::json("{}"));
        auto dialog = openList();
        QTRY_VERIFY(!dialog->state()->loading());
        // Both decisions are requested in the same turn of the event loop. The first one's POST is
        // held, so the second arrives while 9 is still deciding.
        dialog->state()->resolve(9, api::Decision::Approved);
        dialog->state()->resolve(9, api::Decision::Rejected);
        QTRY_COMPARE(server->heldCount("POST", apiPath("/approvals/9/resolve")), 1);
        QVERIFY(dialog->state()->deciding(9));
        QVERIFY(!dialog->state()->deciding(10));
        // Only card 9's buttons are disabled; card 10 stays usable while 9 waits.
        for (auto* card : dialog->findChildren<CardFrame*>(QStringLiteral("approvalCard"))) {
            const bool busy = card->property("approvalId").toLongLong() == 9;
            QCOMPARE(card->findChild<QPushButton*>(QStringLiteral("approveButton"))->isEnabled(), !busy);
            QCOMPARE(card->findChild<QPushButton*>(QStringLiteral("rejectButton"))->isEnabled(), !busy);
        }
        server->release("POST", apiPath("/approvals/9/resolve"));
        QTRY_VERIFY(!dialog->state()->deciding(9));
        // After the held reply is released, there is still exactly one resolve request, so the
        // Rejected call never went out.
        QCOMPARE(count(QStringLiteral("/approvals/9/resolve")), 1);
    }

    // A card opens its thread; closing the thread reloads the tab selected at that moment.
    void threadFromACard() {
        onJson("GET", "/approvals", kPendingList);
        onJson("GET", "/approvals/9", J("{'id':9,'status':'pending'}"));
        auto dialog = openList();
        QTRY_VERIFY(!dialog->state()->loading());
        CardFrame* card = nullptr;
        for (auto* c : dialog->findChildren<CardFrame*>(QStringLiteral("approvalCard")))
            if (c->property("approvalId").toLongLong() == 9)
                card = c;
        QVERIFY(card);
        // The click lands at a fixed point near the card's top-left corner, which opens the thread
        // instead of pressing one of the pending card's buttons.
        QTest::mouseClick(card, Qt::LeftButton, {}, QPoint(20, 10));
        auto* thread = dialog->findChild<ApprovalThreadDialog*>();
        QVERIFY(thread);
        QVERIFY(thread->isVisible());
        // The thread reads its own approval once, and the list is not reloaded while the thread is
        // open.
        QTRY_COMPARE(count(QStringLiteral("/approvals/9")), 1);
        QCOMPARE(count(QStringLiteral("/approvals")), 1);
        // reject() closes the thread. Closing triggers one reload of the tab selected at that
        // moment, which is still pending, so a second /approvals request with status=pending is
        // expected.
        thread->reject();
        QTRY_COMPARE(count(QStringLiteral("/approvals")), 2);
        QCOMPARE(last(QStringLiteral("/approvals"))->query.value(QStringLiteral("status")),
                 QStringLiteral("pending"));
        // The test waits for that reload to finish, so no list load is still under way when the
        // dialog is destroyed.
        QTRY_VERIFY(!dialog->state()->loading());
    }
};

// QTEST_MAIN builds the application object and runs every private slot. The moc include is needed
// because the Q_OBJECT class is defined in this .cpp file.
QTEST_MAIN(TestApprovalsList)
#include "tst_approvals_list.moc"
