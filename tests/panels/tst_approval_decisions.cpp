// One approval decided from several screens of one session: the chat's inline card beside the
// approvals list, the approval thread, the task board or the task detail. While a decision from
// either side is on its way, both show the approval's buttons disabled and neither sends a second
// one; once it is back, the dialog loads what it shows again.

#include "panels/approval_list_dialog.h"
#include "panels/approval_thread_dialog.h"
#include "panels/approval_thread_dialog_state.h"
#include "panels/approvals_dialog_state.h"
#include "panels/task_board_dialog.h"
#include "panels/task_board_dialog_state.h"
#include "panels/task_detail_dialog.h"
#include "panels/task_detail_dialog_state.h"
#include "ui/notice.h"
#include "workbench/chat_fixture.h"
#include "workbench/state/workbench_records.h"

#include <QPushButton>

using namespace vantrel;
using namespace vantrel::test;
using namespace vantrel::workbench;

namespace {

const QString kResolve = QStringLiteral("/approvals/31/resolve");

QByteArray J(const char* text) {
    QByteArray out(text);
    out.replace('\'', '"');
    return out;
}

api::TaskCard approvalTask() {
    return api::TaskCard::fromJson(api::parseJson(J("{'id':2,'title':'导出','status':'waiting_approval',"
                                                    "'source_type':'approval','source_id':'31'}"))
                                       .value());
}

} // namespace

class TstApprovalDecisions : public QObject, public ChatFixture {
    Q_OBJECT

    std::unique_ptr<QDialog> m_dialog;

    int count(const QString& path) const { return server->count(apiPath(path)); }

    ApprovalCard* card() const {
        const auto cards = rows<ApprovalCard>();
        return cards.size() == 1 ? cards.first() : nullptr;
    }
    // The dialog's approve and reject buttons as they are now (the lists rebuild their cards).
    QPushButton* dialogButton(const char* name) const {
        for (auto* b : m_dialog->findChildren<QPushButton*>(QLatin1String(name)))
            if (b->isVisibleTo(m_dialog.get()))
                return b;
        return nullptr;
    }
    bool dialogBusy() const {
        QPushButton* approve = dialogButton("approveButton");
        QPushButton* reject = dialogButton("rejectButton");
        return approve && reject && !approve->isEnabled() && !reject->isEnabled();
    }
    bool cardBusy() const {
        return !card()->findChild<QPushButton*>("approveButton")->isEnabled() &&
               !card()->findChild<QPushButton*>("rejectButton")->isEnabled();
    }

    // The dialog over the workbench, for the same session, and the path it loads from.
    QString openDialog(const QString& screen) {
        QWidget* parent = window.get();
        if (screen == u"approvals list") {
            m_dialog = std::make_unique<panels::ApprovalsDialog>(session, parent);
        } else if (screen == u"approval thread") {
            m_dialog = std::make_unique<panels::ApprovalThreadDialog>(session, 31, parent);
        } else if (screen == u"task board") {
            m_dialog = std::make_unique<panels::TaskBoardDialog>(
                session, [](qint64) {}, parent);
        } else {
            m_dialog = std::make_unique<panels::TaskDetailDialog>(
                session, approvalTask(), [](qint64) {}, parent);
        }
        m_dialog->setAttribute(Qt::WA_DeleteOnClose, false);
        m_dialog->open();
        if (screen == u"approvals list")
            return QStringLiteral("/approvals");
        if (screen == u"task board")
            return QStringLiteral("/tasks");
        return QStringLiteral("/approvals/31");
    }
    void decideInDialog(const QString& screen) {
        const api::Decision approve = api::Decision::Approved;
        if (auto* list = qobject_cast<panels::ApprovalsDialog*>(m_dialog.get()))
            list->state()->resolve(31, approve);
        else if (auto* thread = qobject_cast<panels::ApprovalThreadDialog*>(m_dialog.get()))
            thread->state()->resolve(approve);
        else if (auto* board = qobject_cast<panels::TaskBoardDialog*>(m_dialog.get()))
            board->state()->resolve(approvalTask(), approve);
        else if (auto* detail = qobject_cast<panels::TaskDetailDialog*>(m_dialog.get()))
            detail->state()->resolve(approve);
        else
            QFAIL(qPrintable(screen));
    }

private slots:
    void init() {
        openScreen();
        const QByteArray pending = J("{'id':31,'title':'导出客户名单','status':'pending','canApprove':true}");
        server->on("GET", apiPath("/approvals"), FakeReply::json("[" + pending + "]"));
        server->on("GET", apiPath("/approvals/31"), FakeReply::json(pending));
        server->on("GET", apiPath("/tasks"),
                   FakeReply::json(J("{'cards':[{'id':2,'title':'导出','status':'waiting_approval',"
                                     "'source_type':'approval','source_id':'31'}]}")));
        server->hold("POST", apiPath(kResolve), FakeReply::json("{}"));
    }
    void cleanup() {
        m_dialog.reset();
        tearDown();
    }

    void oneDecisionEverywhere_data() {
        QTest::addColumn<QString>("screen");
        QTest::addColumn<bool>("fromCard"); // the decision starts on the inline card, else in the dialog
        for (const char* screen : {"approvals list", "approval thread", "task board", "task detail"}) {
            QTest::addRow("%s, from the chat's card", screen) << QString::fromLatin1(screen) << true;
            QTest::addRow("%s, from the dialog", screen) << QString::fromLatin1(screen) << false;
        }
    }
    void oneDecisionEverywhere() {
        QFETCH(QString, screen);
        QFETCH(bool, fromCard);
        api::Approval approval;
        approval.id = 31;
        approval.title = QStringLiteral("导出客户名单");
        showDe({approvalEntry(approval)});
        QVERIFY(card());
        const QString loads = openDialog(screen);
        QTRY_VERIFY(dialogButton("approveButton") && dialogButton("approveButton")->isEnabled());
        const int loaded = count(loads);

        if (fromCard) {
            // A double click on the card: the second finds the buttons disabled.
            card()->findChild<QPushButton*>("rejectButton")->click();
            card()->findChild<QPushButton*>("rejectButton")->click();
        } else {
            decideInDialog(screen);
        }
        QTRY_COMPARE(server->heldCount("POST", apiPath(kResolve)), 1);
        QTRY_VERIFY(cardBusy());
        QTRY_VERIFY(dialogBusy());
        // Neither side sends a second decision while the first is on its way.
        state().resolveApproval(31, api::Decision::Approved, std::nullopt);
        decideInDialog(screen);
        card()->findChild<QPushButton*>("approveButton")->click();
        dialogButton("approveButton")->click();
        QTest::qWait(50);
        QCOMPARE(count(kResolve), 1);

        server->release("POST", apiPath(kResolve));
        // The dialog loads the decided approval again; the card can be used again.
        QTRY_COMPARE(count(loads), loaded + 1);
        QTRY_VERIFY(!cardBusy());
        if (fromCard)
            QTRY_COMPARE(ui::Notice::current(panel()), QStringLiteral("已拒绝"));
        QTest::qWait(50);
        QCOMPARE(count(kResolve), 1);
        QCOMPARE(count(loads), loaded + 1);
    }
};

QTEST_MAIN(TstApprovalDecisions)
#include "tst_approval_decisions.moc"
