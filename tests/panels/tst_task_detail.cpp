// The task detail against the fake tenant server: chips and payload rows, the approval behind
// a task, decisions, cancellation and the way to the conversation.
#include "panels/task_board_dialog.h"
#include "panels/task_detail_dialog.h"
#include "panels/task_detail_dialog_state.h"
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
using Rows = QList<TaskDetailDialogState::PayloadRow>;

// Registering Rows with the metatype system lets it serve as a QTest data column type.
Q_DECLARE_METATYPE(Rows)

namespace {
// The parse result is dereferenced without a check, so the JSON passed in must parse.
api::TaskCard cardOf(const QByteArray& json) {
    return api::TaskCard::fromJson(*api::parseJson(json));
}

// A cancellable task waiting on approval 17, used wherever the detail should load and act on that
// approval.
const QByteArray kApprovalTask =
    J("{'id':41,'title':'差旅费付款','source_type':'approval','source_id':'17','status':'waiting_approval',"
      "'digital_employee_id':2,'owner_user_id':1,'canCancel':true,'created_at':'2024-03-05T01:07:00Z'}");

// Collects chip texts under the named host in findChildren order. If the host is missing the list
// is empty, which is how rows expect "no chips".
QStringList chipTexts(QWidget* root, const QString& host) {
    QStringList out;
    if (auto* w = root->findChild<QWidget*>(host))
        for (auto* chip : w->findChildren<MetaChipView*>())
            out << chip->text();
    return out;
}
} // namespace

// Each slot gets a fresh fake server through init and cleanup, so request counts start at zero.
class TestTaskDetail : public QObject, public test::WorkflowFixture {
    Q_OBJECT

    std::unique_ptr<TaskDetailDialog> openDetail(const QByteArray& card,
                                                 std::function<void(qint64)> onOpen = {}) {
        // The detail is built straight from a card, with no read of the task itself.
        auto dialog = std::make_unique<TaskDetailDialog>(session, cardOf(card), std::move(onOpen));
        dialog->setAttribute(Qt::WA_DeleteOnClose, false);
        dialog->open();
        return dialog;
    }
    // Presses "取消任务" and answers the confirmation with the button named `answer` ("" closes
    // it with Escape).
    static void cancelWith(QWidget* dialog, const QString& answer) {
        QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("cancelTaskButton")),
                          Qt::LeftButton);
        // The confirmation is a child DialogFrame of the detail, found by its object name.
        auto* confirm = dialog->findChild<ui::DialogFrame*>(QStringLiteral("confirmCancelDialog"));
        QVERIFY(confirm);
        QVERIFY(confirm->isVisible());
        QCOMPARE(confirm->titleLabel()->text(), QStringLiteral("确认取消任务？"));
        // An empty answer dismisses the confirmation with Escape instead of a button.
        if (answer.isEmpty())
            QTest::keyClick(confirm, Qt::Key_Escape);
        else
            QTest::mouseClick(confirm->findChild<QPushButton*>(answer), Qt::LeftButton);
        // Every answer, Escape included, closes the confirmation.
        QVERIFY(!confirm->isVisible());
    }

private slots:
    void init() { setUpServer(); }
    void cleanup() { tearDownServer(); }

    void payloadRows_data() {
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<Rows>("rows");
        // null and the text "undefined" are dropped, and so is the unlisted key foo. priority
        // "high" is shown as 高.
        QTest::newRow("null, undefined, priority and an unlisted key")
            << J("{'note':null,'reason':'undefined','priority':'high','foo':'bar'}")
            << Rows{{QStringLiteral("优先级"), QStringLiteral("高")}};
        // Rows follow the payload's own key order: reason comes before note here, and after it in
        // the next row.
        QTest::newRow("the payload's own order") << J("{'reason':'超预算','note':'华东区'}")
                                                 << Rows{{QStringLiteral("原因"), QStringLiteral("超预算")},
                                                         {QStringLiteral("备注"), QStringLiteral("华东区")}};
        // An empty string and the text "null" are dropped. The number 7 becomes text, the unlisted
        // priority "urgent" passes through unchanged, and due_at appears as its raw text.
        QTest::newRow("empty, 'null', numbers, unlisted priority, due_at as text")
            << J("{'assignee':'','note':'null','reason':7,'priority':'urgent','due_at':'2024-03-05T01:07:00Z'"
                 "}")
            << Rows{{QStringLiteral("原因"), QStringLiteral("7")},
                    {QStringLiteral("优先级"), QStringLiteral("urgent")},
                    {QStringLiteral("截止时间"), QStringLiteral("2024-03-05T01:07:00Z")}};
        // A payload that is not an object gives no rows.
        QTest::newRow("not a map") << QByteArray("[1,2]") << Rows{};
    }
    void payloadRows() {
        QFETCH(QByteArray, payload);
        QFETCH(Rows, rows);
        // payloadRows is static, so no dialog or server is involved.
        QCOMPARE(TaskDetailDialogState::payloadRows(*api::parseJson(payload)), rows);
    }

    void summaryChips_data() {
        QTest::addColumn<QByteArray>("card");
        QTest::addColumn<QStringList>("chips");
        QTest::addColumn<QString>("progress"); // "" when there is no bar
        // Missing or empty values show as "—" (here the creation time). The goal source and low
        // priority are translated, the ids are shown as DE# and U#, and a progress of 0 still
        // draws a bar at 0%.
        QTest::newRow("no due time, no creation time, progress 0")
            << J("{'id':5,'title':'t','source_type':'goal','priority':'low','digital_employee_id':3,'owner_"
                 "user_id':8,"
                 "'created_at':'','progress':0}")
            << QStringList{"来源  数字员工目标", "优先级  低", "数字员工  DE#3", "负责人  U#8", "创建  —"}
            << "0%";
        // The unknown source "custom" passes through, and a missing priority reads 普通. The due
        // chip appears only when due_at is present, and times are shown without seconds.
        QTest::newRow("due and created")
            << J("{'id':5,'title':'t','source_type':'custom','digital_employee_id':3,'owner_user_id':8,"
                 "'due_at':'2024-03-06T02:00:00Z','created_at':'2024-03-05T01:07:00Z'}")
            << QStringList{"来源  custom", "优先级  普通",           "数字员工  DE#3",
                           "负责人  U#8",  "截止  2024-03-06 10:00", "创建  2024-03-05 09:07"}
            << QString();
    }
    void summaryChips() {
        QFETCH(QByteArray, card);
        QFETCH(QStringList, chips);
        QFETCH(QString, progress);
        auto dialog = openDetail(card);
        QCOMPARE(chipTexts(dialog.get(), QStringLiteral("summaryChips")), chips);
        auto* percent = dialog->findChild<QLabel*>(QStringLiteral("progressText"));
        // A missing progress label compares as an empty string.
        QCOMPARE(percent ? percent->text() : QString(), progress);
        // Only the first row has a bar, and its progress is 0.
        if (percent)
            QCOMPARE(dialog->findChild<ProgressLine*>()->fraction(), 0.0);
    }

    void cancelOffered_data() {
        QTest::addColumn<bool>("canCancel");
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("offered");
        QTest::newRow("running") << true << "running" << true;
        QTest::newRow("waiting") << true << "waiting_approval" << true;
        // Terminal statuses (done, cancelled, failed) get no cancel button even when canCancel is
        // true.
        QTest::newRow("done") << true << "done" << false;
        QTest::newRow("cancelled") << true << "cancelled" << false;
        QTest::newRow("failed") << true << "failed" << false;
        QTest::newRow("not allowed") << false << "running" << false;
    }
    void cancelOffered() {
        QFETCH(bool, canCancel);
        QFETCH(QString, status);
        QFETCH(bool, offered);
        const QByteArray card =
            QStringLiteral("{\"id\":5,\"source_type\":\"goal\",\"status\":\"%1\",\"canCancel\":%2}")
                .arg(status, canCancel ? QStringLiteral("true") : QStringLiteral("false"))
                .toUtf8();
        auto dialog = openDetail(card);
        // When cancellation is not offered the button is absent, not merely disabled.
        QCOMPARE(bool(dialog->findChild<QPushButton*>(QStringLiteral("cancelTaskButton"))), offered);
    }

    // Only the answer "确认取消" sends the cancellation.
    void confirmationAnswers_data() {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<int>("sent");
        QTest::newRow("再想想") << "keepTaskButton" << 0;
        QTest::newRow("Escape") << QString() << 0;
        QTest::newRow("确认取消") << "confirmCancelButton" << 1;
    }
    void confirmationAnswers() {
        QFETCH(QString, answer);
        QFETCH(int, sent);
        onJson("POST", "/tasks/5/cancel", J("{'ok':true}"));
        QWidget board; // the notice of a successful cancellation stays on what lies beneath
        board.resize(900, 600);
        board.show();
        auto* dialog = new TaskDetailDialog(
            session, cardOf(J("{'id':5,'source_type':'goal','status':'running','canCancel':true}")), {},
            &board);
        QPointer<TaskDetailDialog> guard(dialog);
        dialog->open();
        cancelWith(dialog, answer);
        // The short wait gives a cancel request time to be recorded before the count is checked.
        QTest::qWait(50);
        if (sent) {
            QTRY_VERIFY(!guard || !guard->isVisible());
            QCOMPARE(ui::Notice::current(&board), QStringLiteral("已取消任务"));
        } else {
            QVERIFY(dialog->isVisible());
        }
        QCOMPARE(count(QStringLiteral("/tasks/5/cancel")), sent);
        if (sent)
            QCOMPARE(last(QStringLiteral("/tasks/5/cancel"))->body, QByteArray("{}"));
        delete guard.data();
    }

    // A refusal as a 200 error reply or as an error status shows the same words.
    void cancelRefused_data() {
        QTest::addColumn<FakeReply>("reply");
        QTest::addColumn<QString>("notice");
        // An error code maps to fixed text, whether it arrives in a 200 reply or with an error
        // status.
        QTest::newRow("200 with an error key")
            << FakeReply::json(J("{'error':'no_permission'}")) << "无权限取消该任务";
        QTest::newRow("409 with a body")
            << FakeReply::json(J("{'error':'already_terminal'}"), 409) << "任务已处于终态，无法取消";
        QTest::newRow("404 with a body")
            << FakeReply::json(J("{'error':'task_card_not_found'}"), 404) << "任务不存在或已删除";
        // The error string names two codes. The text follows the mapping table's order, so
        // no_permission wins even though it is listed second.
        QTest::newRow("two codes: the first in table order")
            << FakeReply::json(J("{'error':'already_terminal, no_permission'}"), 409)
            << "无权限取消该任务";
        // A plain-text 500 with no known code falls back to the generic text with the HTTP status.
        QTest::newRow("unknown") << FakeReply::text("boom", 500) << "取消失败：HTTP 500";
    }
    void cancelRefused() {
        QFETCH(FakeReply, reply);
        QFETCH(QString, notice);
        server->on("POST", apiPath("/tasks/5/cancel"), reply);
        auto dialog = openDetail(J("{'id':5,'source_type':'proactive','status':'running','canCancel':true}"));
        cancelWith(dialog.get(), QStringLiteral("confirmCancelButton"));
        QTRY_COMPARE(ui::Notice::current(dialog.get()), notice);
        // After a refusal the cancelling flag clears, the detail stays open, and the button
        // returns enabled with its first label.
        QTRY_VERIFY(!dialog->state()->cancelling());
        QVERIFY(dialog->isVisible());
        auto* button = dialog->findChild<QPushButton*>(QStringLiteral("cancelTaskButton"));
        QVERIFY(button->isEnabled());
        QCOMPARE(button->text(), QStringLiteral("取消任务"));
    }

    void cancelFailsOnTheNetwork() {
        // drop() makes the request fail on the network rather than with a reply.
        server->on("POST", apiPath("/tasks/5/cancel"), FakeReply::drop());
        TaskDetailDialogState state(session, cardOf(J("{'id':5,'status':'running','canCancel':true}")));
        QSignalSpy notices(&state, &TaskDetailDialogState::notice);
        // Runs the task returned by cancel() to its end before the notices are counted.
        test::runTask(state.cancel());
        QCOMPARE(notices.count(), 1);
        // Exactly one notice is raised. Only its prefix and a non-empty remainder are checked,
        // because the rest comes from the network failure.
        QVERIFY2(notices.first().first().toString().startsWith(QStringLiteral("取消失败：")),
                 qPrintable(notices.first().first().toString()));
        QVERIFY(notices.first().first().toString().size() > QStringLiteral("取消失败：").size());
    }

    // Tasks that do not come from an approval, or do not name one, load none and offer no decision.
    void noApprovalToLoad_data() {
        QTest::addColumn<QByteArray>("card");
        QTest::addColumn<bool>("area");
        // A goal card with a numeric id gets no approval area at all.
        QTest::newRow("goal")
            << J("{'id':5,'source_type':'goal','source_id':'17','status':'waiting_approval'}") << false;
        // An approval card whose id cannot be used still gets the area, but no section is loaded
        // into it.
        QTest::newRow("approval, abc")
            << J("{'id':5,'source_type':'approval','source_id':'abc','status':'waiting_approval'}") << true;
        QTest::newRow("approval, empty")
            << J("{'id':5,'source_type':'approval','source_id':'','status':'waiting_approval'}") << true;
    }
    void noApprovalToLoad() {
        QFETCH(QByteArray, card);
        QFETCH(bool, area);
        // The route is registered so that a load sent by mistake would be counted.
        onJson("GET", "/approvals/17", J("{'id':17,'status':'pending','canApprove':true}"));
        auto dialog = openDetail(card);
        QTest::qWait(50);
        // With no usable approval, opening the detail sends no request at all.
        QCOMPARE(server->requests().size(), 0);
        QCOMPARE(bool(dialog->findChild<QWidget*>(QStringLiteral("approvalArea"))), area);
        QVERIFY(!dialog->findChild<QWidget*>(QStringLiteral("approvalSection")));
        // The approve button exists even here, but it is hidden.
        QVERIFY(!dialog->findChild<QPushButton*>(QStringLiteral("approveButton"))->isVisibleTo(dialog.get()));
    }

    void approvalSection_data() {
        QTest::addColumn<FakeReply>("reply");
        QTest::addColumn<QStringList>("chips");
        QTest::addColumn<QString>("note");    // "<none>" when there is none
        QTest::addColumn<QString>("failure"); // "<none>" when the load succeeded
        QTest::addColumn<bool>("decision");
        // The action code is translated, de_name is shown as the initiator, and a user who may
        // decide sees no note.
        QTest::newRow("pending, may decide")
            << FakeReply::json(J("{'id':17,'status':'pending','canApprove':true,'action':'payment_release','"
                                 "de_name':'财务助手'}"))
            << QStringList{"动作  付款放行", "状态  pending", "发起  财务助手"} << "<none>"
            << "<none>" << true;
        // Without canApprove, the missing fields read "—" and a note explains why no decision is
        // offered.
        QTest::newRow("pending, may not decide")
            << FakeReply::json(J("{'id':17,'status':'pending','canApprove':false}"))
            << QStringList{"动作  —", "状态  pending", "发起  —"} << "你没有直接审批权限"
            << "<none>" << false;
        // A non-pending approval gets a different note and offers no decision either.
        QTest::newRow("approved, may not decide")
            << FakeReply::json(J("{'id':17,'status':'approved'}"))
            << QStringList{"动作  —", "状态  approved", "发起  —"} << "当前状态无需你审批"
            << "<none>" << false;
        // A failed load shows its HTTP status and no chips.
        QTest::newRow("load failed") << FakeReply::text("x", 500) << QStringList{} << "<none>"
                                     << "审批信息加载失败：HTTP 500" << false;
    }
    void approvalSection() {
        QFETCH(FakeReply, reply);
        QFETCH(QStringList, chips);
        QFETCH(QString, note);
        QFETCH(QString, failure);
        QFETCH(bool, decision);
        server->on("GET", apiPath("/approvals/17"), reply);
        auto dialog = openDetail(kApprovalTask);
        QTRY_VERIFY(!dialog->state()->loadingApproval());
        QCOMPARE(chipTexts(dialog.get(), QStringLiteral("approvalChips")), chips);
        auto text = [&](const QString& name) {
            auto* l = dialog->findChild<QLabel*>(name);
            return l ? l->text() : QStringLiteral("<none>");
        };
        QCOMPARE(text(QStringLiteral("approvalNote")), note);
        QCOMPARE(text(QStringLiteral("approvalFailure")), failure);
        QCOMPARE(dialog->findChild<QPushButton*>(QStringLiteral("approveButton"))->isVisibleTo(dialog.get()),
                 decision);
        QCOMPARE(dialog->findChild<QPushButton*>(QStringLiteral("rejectButton"))->isVisibleTo(dialog.get()),
                 decision);
    }

    // A decision without a reason, the approval reloaded, the notice; a second one while it is
    // being sent is ignored.
    void decide() {
        // onSequence answers successive reads in turn: pending before the decision, rejected after
        // it.
        server->onSequence("GET", apiPath("/approvals/17"),
                           {FakeReply::json(J("{'id':17,'status':'pending','canApprove':true}")),
                            FakeReply::json(J("{'id':17,'status':'rejected','canApprove':true}"))});
        server->hold("POST", apiPath("/approvals/17/resolve"), FakeReply::json("{}"));
        auto dialog = openDetail(kApprovalTask);
        QTRY_VERIFY(!dialog->state()->loadingApproval());
        auto* reject = dialog->findChild<QPushButton*>(QStringLiteral("rejectButton"));
        auto* approve = dialog->findChild<QPushButton*>(QStringLiteral("approveButton"));
        QTest::mouseClick(reject, Qt::LeftButton);
        QTRY_COMPARE(server->heldCount("POST", apiPath("/approvals/17/resolve")), 1);
        QVERIFY(!reject->isEnabled());
        QVERIFY(!approve->isEnabled());
        // A second decision while the first is held has no effect.
        dialog->state()->resolve(api::Decision::Approved);
        server->release("POST", apiPath("/approvals/17/resolve"));
        // The notice follows the first decision, the rejection.
        QTRY_COMPARE(ui::Notice::current(dialog.get()), QStringLiteral("已拒绝"));
        QCOMPARE(count(QStringLiteral("/approvals/17/resolve")), 1);
        QCOMPARE(api::parseJson(last(QStringLiteral("/approvals/17/resolve"))->body),
                 api::parseJson(J("{'decision':'rejected'}")));
        // The approval is read again after the decision, which makes two reads.
        QCOMPARE(count(QStringLiteral("/approvals/17")), 2);
        // The reloaded status is rejected. The buttons are hidden despite canApprove, so they also
        // need a pending status.
        QVERIFY(!reject->isVisibleTo(dialog.get()));
        // Index 1 is the status chip, the second of the three.
        QCOMPARE(chipTexts(dialog.get(), QStringLiteral("approvalChips")).value(1),
                 QStringLiteral("状态  rejected"));
    }

    void decisionRefused() {
        onJson("GET", "/approvals/17", J("{'id':17,'status':'pending','canApprove':true}"));
        // A 200 reply with an error key counts as a refusal.
        onJson("POST", "/approvals/17/resolve", J("{'error':'already_resolved'}"));
        auto dialog = openDetail(kApprovalTask);
        QTRY_VERIFY(!dialog->state()->loadingApproval());
        QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("approveButton")), Qt::LeftButton);
        QTRY_COMPARE(ui::Notice::current(dialog.get()), QStringLiteral("操作失败：already_resolved"));
        QTRY_VERIFY(!dialog->state()->resolving());
        // A refused decision does not reload the approval.
        QCOMPARE(count(QStringLiteral("/approvals/17")), 1);
    }

    // "查看关联会话" hands the DE to the workbench and closes the detail and the board.
    void leaveForTheConversation() {
        onJson("GET", "/tasks",
               J("{'cards':[{'id':3,'title':'完成','status':'done','digital_employee_id':4}]}"));
        QList<qint64> opened;
        // The board is allocated with new and keeps delete-on-close, unlike the helpers, so the
        // test can see both dialogs delete themselves.
        auto* board = new TaskBoardDialog(session, [&](qint64 deId) { opened << deId; });
        QPointer<TaskBoardDialog> boardGuard(board);
        QSignalSpy boardFinished(board, &QDialog::finished);
        board->open();
        // Waits until the board's load has drawn its single card.
        QTRY_COMPARE(board->findChildren<CardFrame*>(QStringLiteral("taskCard")).size(), 1);
        QTest::mouseClick(board->findChild<CardFrame*>(QStringLiteral("taskCard")), Qt::LeftButton, {},
                          QPoint(10, 10));
        auto* detail = board->findChild<TaskDetailDialog*>();
        QVERIFY(detail);
        QSignalSpy detailFinished(detail, &QDialog::finished);
        QTest::mouseClick(detail->findChild<QPushButton*>(QStringLiteral("openSessionButton")),
                          Qt::LeftButton);
        // The callback receives the card's digital_employee_id, which is 4.
        QCOMPARE(opened, QList<qint64>{4});
        // Both dialogs have finished by the time the click returns, each exactly once.
        QCOMPARE(detailFinished.count(), 1);
        QCOMPARE(boardFinished.count(), 1);
        QTRY_VERIFY(!boardGuard); // both delete themselves
        QTest::qWait(50);
        QCOMPARE(count(QStringLiteral("/tasks")), 1); // no reload of a board that has gone
    }
};

QTEST_MAIN(TestTaskDetail)
#include "tst_task_detail.moc"
