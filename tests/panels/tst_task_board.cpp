// The task board against the fake tenant server: columns, the delayed search, overtaken loads
// and decisions from the cards.
#include "panels/loading_stack.h"
#include "panels/task_board_dialog.h"
#include "panels/task_board_dialog_state.h"
#include "panels/task_detail_dialog.h"
#include "panels/workflow_chips.h"
#include "panels/workflow_widgets.h"
#include "ui/dialog_frame.h"
#include "ui/notice.h"
#include "workflow_fixture.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QThread>
#include <QtTest>

using namespace vantrel;
using namespace vantrel::panels;
using namespace std::chrono_literals;
using vantrel::test::FakeReply;
using vantrel::test::J;

namespace {
// Seven cards covering each status the board knows, plus a second running card. Only card 2 comes
// from an approval with the numeric source id 17, which the decision tests post to. Paused card 6
// belongs to no column.
const QByteArray kBoard =
    J("{'cards':["
      "{'id':1,'title':'执行','status':'running','progress':40},"
      "{'id':2,'title':'等审批','status':'waiting_approval','source_type':'approval','source_id':'17'},"
      "{'id':3,'title':'完成','status':'done'},"
      "{'id':4,'title':'取消','status':'cancelled'},"
      "{'id':5,'title':'失败','status':'failed'},"
      "{'id':6,'title':'暂停','status':'paused'},"
      "{'id':7,'title':'又一个','status':'running'}],'counts':{},'total':7}");

// Reduces cards to their ids in the order the state gives them, so a column's contents compare as
// a plain list.
QList<qint64> ids(const QList<api::TaskCard>& cards) {
    QList<qint64> out;
    for (const auto& c : cards)
        out << c.id;
    return out;
}
} // namespace

// Each slot runs against a fresh fake server: init sets it up and cleanup tears it down, so the
// routes and recorded request counts of one test never reach the next.
class TestTaskBoard : public QObject, public test::WorkflowFixture {
    Q_OBJECT

    std::unique_ptr<TaskBoardDialog> openBoard(std::function<void(qint64)> onOpenSession = {}) {
        // The board is built on the fixture's session, and onOpenSession is handed through as
        // given (empty by default).
        auto dialog = std::make_unique<TaskBoardDialog>(session, std::move(onOpenSession));
        // With delete-on-close off, the unique_ptr stays the only owner, so a test can close the
        // dialog and still read its state.
        dialog->setAttribute(Qt::WA_DeleteOnClose, false);
        // open() shows the dialog without blocking, so the load it starts is answered while the
        // QTRY macros below spin the event loop.
        dialog->open();
        return dialog;
    }

private slots:
    void init() { setUpServer(); }
    void cleanup() { tearDownServer(); }

    // Failed cards stand with the cancelled ones; a paused card is in no column but counted.
    void columnsAndCount() {
        onJson("GET", "/tasks", kBoard);
        auto dialog = openBoard();
        TaskBoardDialogState* state = dialog->state();
        // QTRY_VERIFY keeps processing events until the load ends; reading the columns earlier
        // would find them empty.
        QTRY_VERIFY(!state->loading());
        // Within a column, cards keep the server's order: 1 before 7.
        QCOMPARE(ids(state->colCards(QStringLiteral("running"))), (QList<qint64>{1, 7}));
        QCOMPARE(ids(state->colCards(QStringLiteral("waiting_approval"))), QList<qint64>{2});
        QCOMPARE(ids(state->colCards(QStringLiteral("done"))), QList<qint64>{3});
        // Card 4 is cancelled and card 5 failed, yet both sit in the cancelled column.
        QCOMPARE(ids(state->colCards(QStringLiteral("cancelled"))), (QList<qint64>{4, 5}));
        // The pill shows all seven cards, the paused one included, though no column draws it.
        QCOMPARE(dialog->findChild<CountPill*>()->text(), QStringLiteral("7 条"));

        // Six frames are shown because paused card 6 has none. The ids are sorted because
        // findChildren order says nothing about columns.
        QStringList shown;
        for (auto* card : dialog->findChildren<CardFrame*>(QStringLiteral("taskCard")))
            shown << card->property("taskId").toString();
        shown.sort();
        QCOMPARE(shown, (QStringList{"1", "2", "3", "4", "5", "7"}));
        auto* cancelledColumn = dialog->findChild<QWidget*>(QStringLiteral("column_cancelled"));
        QCOMPARE(cancelledColumn->findChild<QLabel*>(QStringLiteral("pill"))->text(),
                 QStringLiteral("已取消"));
        QCOMPARE(cancelledColumn->findChild<QLabel*>(QStringLiteral("columnCount"))->text(),
                 QStringLiteral("2"));
        // Only the waiting card carries the decision.
        QCOMPARE(dialog->findChildren<QPushButton*>(QStringLiteral("approveButton")).size(), 1);
    }

    // A failed load says so in place of the four columns, without a count and without a notice;
    // "重试" reads the board again. A board without cards shows four columns of "暂无".
    void failedLoadOffersRetry_data() { loadFailureRows(); }
    void failedLoadOffersRetry() {
        QFETCH(FakeReply, reply);
        QFETCH(bool, offline);
        QFETCH(QString, error);
        server->on("GET", apiPath("/tasks"), reply);
        // Offline rows cut the session off before the board opens, so its first load fails.
        if (offline)
            goOffline();
        auto dialog = openBoard();
        auto* stack = dialog->findChild<LoadingStack*>(QStringLiteral("boardStack"));
        QTRY_VERIFY(!dialog->state()->loading());
        // The helper checks the failure page and its text. The early return is needed because a
        // failed QVERIFY inside a helper only leaves the helper.
        verifyLoadFailed(dialog.get(), stack, error);
        if (QTest::currentTestFailed())
            return;
        // On failure the columns are replaced, not drawn empty, so no empty-column label shows.
        QVERIFY(visibleNamed<QLabel>(dialog.get(), QStringLiteral("columnEmpty")).isEmpty());

        // The route is swapped for an empty board before the retry, so the second read succeeds
        // when online.
        onJson("GET", "/tasks", J("{'cards':[]}"));
        retryLoad(dialog.get());
        // Offline, the retry fails the same way and the stack stays on its failure page.
        if (offline) {
            QCOMPARE(stack->page(), LoadingStack::Page::Failure);
            return;
        }
        QCOMPARE(stack->page(), LoadingStack::Page::Body);
        const QList<QLabel*> empty = visibleNamed<QLabel>(dialog.get(), QStringLiteral("columnEmpty"));
        // There are four empty labels, not five statuses, because paused has no column.
        QCOMPARE(empty.size(), 4);
        QCOMPARE(empty.first()->text(), QStringLiteral("暂无"));
        // The pill, which the failure page left out, is back and reads zero.
        QCOMPARE(dialog->findChild<CountPill*>()->text(), QStringLiteral("0 条"));
        QVERIFY(dialog->findChild<CountPill*>()->isVisibleTo(dialog.get()));
    }

    // Each row splices a raw JSON value into the card's progress field. A fraction of -1 means no
    // bar may exist.
    void progressBar_data() {
        QTest::addColumn<QByteArray>("progress");
        QTest::addColumn<double>("fraction"); // -1: no bar
        QTest::newRow("none") << QByteArray("null") << -1.0;
        QTest::newRow("40") << QByteArray("40") << 0.4;
        // A quoted "30" still counts as a number and gives 0.3.
        QTest::newRow("as text") << QByteArray("\"30\"") << 0.3;
        // Out-of-range values are clamped into [0, 1]: 150 gives 1.0 and -5 gives 0.0.
        QTest::newRow("above 100") << QByteArray("150") << 1.0;
        QTest::newRow("below 0") << QByteArray("-5") << 0.0;
    }
    void progressBar() {
        QFETCH(QByteArray, progress);
        QFETCH(double, fraction);
        onJson("GET", "/tasks",
               "{\"cards\":[{\"id\":1,\"status\":\"running\",\"progress\":" + progress + "}]}");
        auto dialog = openBoard();
        QTRY_VERIFY(!dialog->state()->loading());
        auto* bar = dialog->findChild<ProgressLine*>();
        if (fraction < 0) {
            QVERIFY(!bar);
        } else {
            QVERIFY(bar);
            QCOMPARE(bar->fraction(), fraction);
        }
    }

    // Three keystrokes within the delay send one request, with the three letters.
    void searchWaitsForTheTypingToRest() {
        // This pins the default delay so the waits below keep their meaning: 100 ms falls inside
        // it, and the later 400 ms outlasts it.
        QCOMPARE(TaskBoardDialogState::Timings().searchDelay, 300ms);
        onJson("GET", "/tasks", J("{'cards':[]}"));
        auto dialog = openBoard();
        QTRY_VERIFY(!dialog->state()->loading());
        // The only request so far is the board's opening load.
        QCOMPARE(count(QStringLiteral("/tasks")), 1);
        auto* search = dialog->findChild<QLineEdit*>(QStringLiteral("taskSearch"));
        QElapsedTimer typed;
        typed.start();
        QTest::keyClicks(search, QStringLiteral("abc"));
        // Right after the keystrokes a search is pending, but none has been sent.
        QVERIFY(dialog->state()->searchPending());
        // The check below is skipped when a slow machine has already spent 250 ms, because the
        // delay could then have run out legitimately.
        QTest::qWait(100);
        if (typed.elapsed() < 250) // nothing goes out before the typing has rested for the delay
            QCOMPARE(count(QStringLiteral("/tasks")), 1);
        // The second request goes out once the delay has passed after the last key.
        QTRY_COMPARE(count(QStringLiteral("/tasks")), 2);
        // Waiting past another whole delay shows the three keys made one request, not one per key.
        QTest::qWait(400);
        QCOMPARE(count(QStringLiteral("/tasks")), 2);
        QCOMPARE(last(QStringLiteral("/tasks"))->query.value(QStringLiteral("q")), QStringLiteral("abc"));
        QCOMPARE(dialog->state()->query(), QStringLiteral("abc"));
    }

    // Each row gives the typed text, whether q should be in the query, and its expected value.
    void searchQueryTrimmed_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("hasQuery");
        QTest::addColumn<QString>("q");
        // Blanks trim to nothing, so q is left out rather than sent empty.
        QTest::newRow("blanks only send no query") << "   " << false << QString();
        QTest::newRow("trimmed") << "  差旅 " << true << "差旅";
        // "a&b=c" must come back whole in q, so the text travels as one encoded value and does not
        // split into extra parameters.
        QTest::newRow("encoded") << "a&b=c" << true << "a&b=c";
    }
    void searchQueryTrimmed() {
        QFETCH(QString, typed);
        QFETCH(bool, hasQuery);
        QFETCH(QString, q);
        onJson("GET", "/tasks", J("{'cards':[]}"));
        // The state is used without a dialog. It starts its own load on construction, which is why
        // the code waits for it and then expects a second request. The 10 ms delay keeps the test
        // short.
        TaskBoardDialogState state(session, TaskBoardDialogState::Timings{10ms});
        QTRY_VERIFY(!state.loading());
        state.onSearch(typed);
        QTRY_COMPARE(count(QStringLiteral("/tasks")), 2);
        const auto request = last(QStringLiteral("/tasks"));
        QCOMPARE(request->query.contains(QStringLiteral("q")), hasQuery);
        QCOMPARE(request->query.value(QStringLiteral("q")), q);
        // Lets the search's answer land before the state goes out of scope.
        QTRY_VERIFY(!state.loading());
    }

    // Closing the board within the delay sends nothing.
    void closingDropsAPendingSearch() {
        onJson("GET", "/tasks", J("{'cards':[]}"));
        auto dialog = openBoard();
        QTRY_VERIFY(!dialog->state()->loading());
        QTest::keyClicks(dialog->findChild<QLineEdit*>(QStringLiteral("taskSearch")), QStringLiteral("ab"));
        QVERIFY(dialog->state()->searchPending());
        // Closing with reject() cancels the pending search at once instead of leaving it to the
        // timer.
        dialog->reject();
        QVERIFY(!dialog->state()->searchPending());
        // 450 ms outlasts the 300 ms delay, so a search that survived the close would have been
        // counted.
        QTest::qWait(450);
        QCOMPARE(count(QStringLiteral("/tasks")), 1);
    }

    // The unfiltered board arrives after the search's answer: it is dropped.
    void overtakenLoadDropped() {
        // The unfiltered read sleeps 300 ms before answering, while the filtered one answers at
        // once. The search's answer therefore arrives first, even though its request was sent
        // second.
        server->on("GET", apiPath("/tasks"), [](const test::RecordedRequest& r) {
            if (r.query.value(QStringLiteral("q")).isEmpty()) {
                QThread::msleep(300);
                return FakeReply::json(J("{'cards':[{'id':1,'status':'running'},{'id':2,'status':'done'}]}"));
            }
            return FakeReply::json(J("{'cards':[{'id':9,'title':'abc','status':'running'}]}"));
        });
        // With a 5 ms delay the search goes out while the opening load is still waiting on its
        // sleep.
        TaskBoardDialogState state(session, TaskBoardDialogState::Timings{5ms});
        state.onSearch(QStringLiteral("abc"));
        QTRY_COMPARE(count(QStringLiteral("/tasks")), 2);
        QTRY_VERIFY(!state.loading());
        QCOMPARE(ids(state.cards()), QList<qint64>{9});
        QTest::qWait(400); // the first answer has arrived by now
        // The late unfiltered answer neither replaces card 9 nor sets loading again, so an
        // overtaken load is dropped whole.
        QCOMPARE(ids(state.cards()), QList<qint64>{9});
        QVERIFY(!state.loading());
    }

    // Only a card from an approval names an approval; any other gets the notice and sends nothing.
    void decisionNeedsAnApprovalId_data() {
        // Each row is a waiting card whose source cannot give an approval id.
        QTest::addColumn<QByteArray>("card");
        QTest::newRow("abc as source id")
            << J("{'id':2,'status':'waiting_approval','source_type':'approval','source_id':'abc'}");
        QTest::newRow("empty source id")
            << J("{'id':2,'status':'waiting_approval','source_type':'approval','source_id':''}");
        // The id is numeric, but the source type is goal; only the approval type counts.
        QTest::newRow("a goal's numeric id")
            << J("{'id':2,'status':'waiting_approval','source_type':'goal','source_id':'17'}");
        // Here the source id is a JSON number on an entity_task card.
        QTest::newRow("an entity task")
            << J("{'id':2,'status':'waiting_approval','source_type':'entity_task','source_id':17}");
    }
    void decisionNeedsAnApprovalId() {
        QFETCH(QByteArray, card);
        onJson("GET", "/tasks", "{\"cards\":[" + card + "]}");
        // The route is registered so that a decision that did go out would show up in the request
        // count.
        onJson("POST", "/approvals/17/resolve", "{}");
        auto dialog = openBoard();
        QTRY_VERIFY(!dialog->state()->loading());
        QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("approveButton")), Qt::LeftButton);
        // The notice is read straight after the click, with no waiting, so it is raised during the
        // click itself.
        QCOMPARE(ui::Notice::current(dialog.get()), QStringLiteral("无法解析审批 ID"));
        QTest::qWait(50);
        QCOMPARE(server->requests().size(), 1); // the board's load only
    }

    // Each row gives the button to press, the resolve reply and its status, the expected notice,
    // and how many board loads should follow.
    void decisionFromACard_data() {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("notice");
        QTest::addColumn<int>("loads");
        // A successful decision reloads the board, which makes two loads.
        QTest::newRow("approved") << "approveButton" << QByteArray("{}") << 200 << "已通过" << 2;
        QTest::newRow("rejected") << "rejectButton" << QByteArray("{}") << 200 << "已拒绝" << 2;
        // An error key in a 200 reply counts as a refusal: the notice carries the code, and the
        // board is not reloaded.
        QTest::newRow("refused") << "approveButton" << J("{'error':'no_permission'}") << 200
                                 << "操作失败：no_permission" << 1;
    }
    void decisionFromACard() {
        QFETCH(QString, button);
        QFETCH(QByteArray, reply);
        QFETCH(int, status);
        QFETCH(QString, notice);
        QFETCH(int, loads);
        onJson("GET", "/tasks", kBoard);
        onJson("POST", "/approvals/17/resolve", reply, status);
        auto dialog = openBoard();
        QTRY_VERIFY(!dialog->state()->loading());
        QTest::mouseClick(dialog->findChild<QPushButton*>(button), Qt::LeftButton);
        QTRY_COMPARE(ui::Notice::current(dialog.get()), notice);
        // The button pressed decides which value the request body should carry.
        const QString decision =
            button == u"approveButton" ? QStringLiteral("approved") : QStringLiteral("rejected");
        // The bodies are compared after parsing, so key order and spacing do not matter.
        QCOMPARE(api::parseJson(last(QStringLiteral("/approvals/17/resolve"))->body),
                 api::parseJson(QStringLiteral("{\"decision\":\"%1\"}").arg(decision)));
        QTRY_COMPARE(count(QStringLiteral("/tasks")), loads);
        QTRY_VERIFY(!dialog->state()->loading());
    }

    void secondDecisionIgnoredWhileSending() {
        onJson("GET", "/tasks", kBoard);
        // hold keeps the POST unanswered until release, so the sending phase can be observed.
        server->hold("POST", apiPath("/approvals/17/resolve"), FakeReply::json("{}"));
        auto dialog = openBoard();
        QTRY_VERIFY(!dialog->state()->loading());
        QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("approveButton")), Qt::LeftButton);
        QTRY_COMPARE(server->heldCount("POST", apiPath("/approvals/17/resolve")), 1);
        // While a decision is being sent, both buttons on the card are disabled.
        QVERIFY(!dialog->findChild<QPushButton*>(QStringLiteral("approveButton"))->isEnabled());
        QVERIFY(!dialog->findChild<QPushButton*>(QStringLiteral("rejectButton"))->isEnabled());
        // Calling resolve directly goes around the disabled buttons, so this checks that the state
        // itself refuses a second decision.
        dialog->state()->resolve(dialog->state()->colCards(QStringLiteral("waiting_approval")).first(),
                                 api::Decision::Rejected);
        server->release("POST", apiPath("/approvals/17/resolve"));
        // After the release, the first decision's success reloads the board.
        QTRY_COMPARE(count(QStringLiteral("/tasks")), 2);
        // The second decision never went out.
        QCOMPARE(count(QStringLiteral("/approvals/17/resolve")), 1);
        QTRY_VERIFY(!dialog->state()->loading());
    }

    // A card opens its detail; closing the detail reloads the board.
    void detailFromACard() {
        onJson("GET", "/tasks", kBoard);
        auto dialog = openBoard();
        QTRY_VERIFY(!dialog->state()->loading());
        // Card 3 is found by its taskId property, since the frames share one object name.
        CardFrame* card = nullptr;
        for (auto* c : dialog->findChildren<CardFrame*>(QStringLiteral("taskCard")))
            if (c->property("taskId").toLongLong() == 3)
                card = c;
        QVERIFY(card);
        // A click on the card frame opens the detail as a child of the board.
        QTest::mouseClick(card, Qt::LeftButton, {}, QPoint(10, 10));
        auto* detail = dialog->findChild<TaskDetailDialog*>();
        QVERIFY(detail);
        // The detail's title is built from the card's id.
        QCOMPARE(detail->titleLabel()->text(), QStringLiteral("🗂 任务 #3"));
        detail->reject();
        // Closing the detail starts a second board load, and the board stays open.
        QTRY_COMPARE(count(QStringLiteral("/tasks")), 2);
        QVERIFY(dialog->isVisible());
        QTRY_VERIFY(!dialog->state()->loading());
    }
};

QTEST_MAIN(TestTaskBoard)
#include "tst_task_board.moc"
