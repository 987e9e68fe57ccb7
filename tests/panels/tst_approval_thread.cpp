// The approval thread against the fake tenant server: what it shows of an approval, its files,
// comments and decisions, and how reloads and failures show.
#include "panels/approval_thread_dialog.h"
#include "panels/approval_thread_dialog_state.h"
#include "panels/loading_stack.h"
#include "panels/workflow_chips.h"
#include "panels/workflow_widgets.h"
#include "ui/dialog_frame.h"
#include "ui/notice.h"
#include "workflow_fixture.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

using namespace vantrel;
using namespace vantrel::panels;
using vantrel::test::FakeReply;
using vantrel::test::J;

namespace {

// The full pending approval most tests load: pending with canApprove true, which together make the
// decision section show; its action code shows as the translated text in the "everything" row.
const QByteArray kPending =
    J("{'id':12,'title':'差旅费付款','status':'pending','action':'payment_release','de_name':'财务助手','"
      "session_title':'差旅预算','canApprove':true,'comments':[],'attachments':[]}");
// What the reload returns after a decision: no longer pending and not decidable, so the title tag
// changes and the decision section hides.
const QByteArray kApproved =
    J("{'id':12,'title':'差旅费付款','status':'approved','canApprove':false,'comments':[]}");

// The texts of the label-and-value chips under `root`.
QStringList chipTexts(QWidget* root) {
    // Collected in findChildren order, which the expected lists compare against, so the chips'
    // order matters.
    QStringList out;
    for (auto* chip : root->findChildren<MetaChipView*>())
        out << chip->text();
    return out;
}

QString labelText(QWidget* root, const QString& name) {
    auto* label = root->findChild<QLabel*>(name);
    return label ? label->text() : QStringLiteral("<none>");
}

} // namespace

// Runs the approval thread dialog and its state object against the fake server of WorkflowFixture;
// onJson, count, last and the opened list of launched URLs all come from that fixture.
class TestApprovalThread : public QObject, public test::WorkflowFixture {
    Q_OBJECT

    // A thread dialog for approval 12, shown, its first load done.
    std::unique_ptr<ApprovalThreadDialog> openThread() {
        auto dialog = std::make_unique<ApprovalThreadDialog>(session, 12);
        // Delete-on-close is turned off so the unique_ptr stays the dialog's only owner and a
        // close during a test cannot delete it under the pointer.
        dialog->setAttribute(Qt::WA_DeleteOnClose, false);
        dialog->open();
        // QTRY_VERIFY returns from its function on failure, which cannot compile in a function
        // returning a unique_ptr; the lambda gives it a void function to return from, so on
        // failure the test goes on with a dialog still loading.
        [&] { QTRY_VERIFY(!dialog->state()->loading()); }();
        return dialog;
    }

private slots:
    // Each test gets fresh routes and counts; tearDownServer drops them afterwards.
    void init() { setUpServer(); }
    void cleanup() { tearDownServer(); }

    void headingAndChips_data() {
        QTest::addColumn<QByteArray>("approval");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QStringList>("chips");
        QTest::addColumn<QString>("tag");
        // No title falls back to "#" and the id; an empty session title adds no session chip, and
        // a missing action or DE shows a dash.
        QTest::newRow("no title, no DE, empty session title")
            << QByteArray(J("{'id':12,'status':'pending','session_title':''}")) << QStringLiteral("#12")
            << QStringList{QStringLiteral("操作  —"), QStringLiteral("数字员工  —")}
            << QStringLiteral("待审批");
        QTest::newRow("everything") << kPending << QStringLiteral("差旅费付款")
                                    << QStringList{QStringLiteral("操作  付款放行"),
                                                   QStringLiteral("数字员工  财务助手"),
                                                   QStringLiteral("会话  差旅预算")}
                                    << QStringLiteral("待审批");
        // Without a title the summary becomes the heading; an action code the dialog does not list
        // shows with its underscore and hyphen turned into spaces.
        QTest::newRow("summary for a title, unlisted action and status")
            << QByteArray(J("{'id':3,'summary':'对账邮件','action':'custom_flow-x','status':'expired'}"))
            << QStringLiteral("对账邮件")
            << QStringList{QStringLiteral("操作  custom flow x"), QStringLiteral("数字员工  —")}
            << QStringLiteral("退回补充");
    }
    void headingAndChips() {
        QFETCH(QByteArray, approval);
        QFETCH(QString, title);
        QFETCH(QStringList, chips);
        QFETCH(QString, tag);
        onJson("GET", "/approvals/12", approval);
        auto dialog = openThread();
        auto* heading = dialog->findChild<TextBlock*>(QStringLiteral("summaryTitle"));
        QVERIFY(heading);
        QCOMPARE(heading->text(), title);
        QCOMPARE(chipTexts(dialog.get()), chips);
        // The title row carries the approval's status tag once it is loaded.
        auto* titleTag = dialog->findChild<QLabel*>(QStringLiteral("titleTag"));
        QVERIFY(titleTag->isVisibleTo(dialog.get()));
        QCOMPARE(titleTag->text(), tag);
    }

    void reasonBoxes_data() {
        QTest::addColumn<QByteArray>("approval");
        QTest::addColumn<QString>("rejection"); // "<none>" when there is no box
        QTest::addColumn<QString>("returned");
        // A rejector without a reason shows no box.
        QTest::newRow("rejected without a reason")
            << QByteArray(J("{'id':12,'status':'rejected','meta':{'rejectedBy':{'displayName':'李娜'}}}"))
            << QStringLiteral("<none>") << QStringLiteral("<none>");
        // Here meta is a JSON string holding the object, and it is still read; with no rejector
        // name the box labels the reason with 审批人.
        QTest::newRow("rejected with a reason, no name")
            << QByteArray("{\"id\":12,\"status\":\"rejected\",\"meta\":\"{\\\"rejectedBy\\\":{\\\"reason\\\":"
                          "\\\"金额有误\\\"}}\"}")
            << QStringLiteral("审批人：金额有误") << QStringLiteral("<none>");
        // The rejector's name goes before the reason.
        QTest::newRow("rejected by name")
            << QByteArray(
                   J("{'id':12,'status':'rejected','meta':{'rejectedBy':{'name':'赵磊','reason':'缺发票'}}}"))
            << QStringLiteral("赵磊：缺发票") << QStringLiteral("<none>");
        // A revision without a returnReason shows no box either.
        QTest::newRow("returned without a reason") << QByteArray(J("{'id':12,'status':'revision'}"))
                                                   << QStringLiteral("<none>") << QStringLiteral("<none>");
        QTest::newRow("returned with a reason")
            << QByteArray(J("{'id':12,'status':'revision','meta':{'returnReason':'请补充截图'}}"))
            << QStringLiteral("<none>") << QStringLiteral("请补充截图");
    }
    void reasonBoxes() {
        QFETCH(QByteArray, approval);
        QFETCH(QString, rejection);
        QFETCH(QString, returned);
        onJson("GET", "/approvals/12", approval);
        auto dialog = openThread();
        QCOMPARE(labelText(dialog.get(), QStringLiteral("rejectionReason")), rejection);
        QCOMPARE(labelText(dialog.get(), QStringLiteral("returnReason")), returned);
    }

    // Names, sizes and the heading of the file rows.
    void attachmentRows() {
        // The third file has only a url: its name falls back to 文件, and with no size it gets no
        // size label, so two sizes show while the heading counts three files.
        onJson("GET", "/approvals/12",
               J("{'id':12,'status':'pending','attachments':[{'name':'报告.pdf','size':1536},{'name':'明细."
                 "xlsx','size':1024},{'url':'http://x/y'}]}"));
        auto dialog = openThread();
        QStringList names;
        for (auto* n : dialog->findChildren<TextBlock*>(QStringLiteral("attachmentName")))
            names << n->text();
        QCOMPARE(names, (QStringList{QStringLiteral("报告.pdf"), QStringLiteral("明细.xlsx"),
                                     QStringLiteral("文件")}));
        QStringList sizes;
        for (auto* s : dialog->findChildren<QLabel*>(QStringLiteral("attachmentSize")))
            sizes << s->text();
        // Sizes are divided by 1024 and shown to one decimal: 1536 gives 1.5 KB, and 1024 gives
        // 1.0 KB.
        QCOMPARE(sizes, (QStringList{QStringLiteral("1.5 KB"), QStringLiteral("1.0 KB")}));
        bool heading = false;
        for (auto* l : dialog->findChildren<QLabel*>())
            heading = heading || l->text() == QStringLiteral("待审产出物 / 相关附件（3）");
        QVERIFY(heading);
    }

    void openAttachment_data() {
        QTest::addColumn<QByteArray>("attachment");
        QTest::addColumn<QByteArray>("addressReply"); // the storage-key address route's answer
        QTest::addColumn<int>("addressStatus");
        QTest::addColumn<int>("addressRequests");
        QTest::addColumn<QString>("opened");    // what is handed to the desktop, "" for nothing
        QTest::addColumn<bool>("desktopOpens"); // the desktop's answer
        QTest::addColumn<QString>("notice");    // the notice in the dialog, "" for none
        const QString noAddress = QStringLiteral("该附件暂无可下载链接");
        // An http or https url is opened as given and the key is not used, so no address request
        // is made.
        QTest::newRow("http address opens at once")
            << QByteArray(J("{'name':'a','url':'http://files.example/a.pdf','key':'k1'}")) << QByteArray("{}")
            << 200 << 0 << QStringLiteral("http://files.example/a.pdf") << true << QString();
        // The scheme matches regardless of case; QUrl keeps schemes in lower case, so the handed
        // URL equals the lower-case form.
        QTest::newRow("https address in capitals")
            << QByteArray(J("{'name':'a','url':'HTTPS://files.example/a.pdf'}")) << QByteArray("{}") << 200
            << 0 << QStringLiteral("https://files.example/a.pdf") << true << QString();
        // Any other scheme, with a key, asks the attachment-url route once and opens the url it
        // answers.
        QTest::newRow("storage address of another scheme asks for one")
            << QByteArray(J("{'name':'a','url':'s3://bucket/a.pdf','key':'k1'}"))
            << QByteArray(J("{'url':'https://cdn.example/k1?sig=1'}")) << 200 << 1
            << QStringLiteral("https://cdn.example/k1?sig=1") << true << QString();
        QTest::newRow("only a key") << QByteArray(J("{'name':'a','key':'k1'}"))
                                    << QByteArray(J("{'url':'http://cdn.example/k1'}")) << 200 << 1
                                    << QStringLiteral("http://cdn.example/k1") << true << QString();
        // When the launcher returns false, the notice names the file by its name, not by the
        // signed address.
        QTest::newRow("the desktop refuses the address: the file's name")
            << QByteArray(J("{'name':'报告.pdf','url':'https://files.example/r.pdf?sig=s3cret'}"))
            << QByteArray("{}") << 200 << 0 << QStringLiteral("https://files.example/r.pdf?sig=s3cret")
            << false << QStringLiteral("无法打开：报告.pdf");
        // Without a name, the notice takes the last path segment of the address the key gave,
        // without its query: k1.png.
        QTest::newRow("the desktop refuses the key's address of a file without a name")
            << QByteArray(J("{'key':'k1'}")) << QByteArray(J("{'url':'https://cdn.example/k1.png?sig=1'}"))
            << 200 << 1 << QStringLiteral("https://cdn.example/k1.png?sig=1") << false
            << QStringLiteral("无法打开：k1.png");
        // The scheme must be exactly http or https; a longer scheme that begins with http is not
        // opened and ends in the no-address notice.
        QTest::newRow("a scheme that only begins with http")
            << QByteArray(J("{'name':'a','url':'httpx://evil.example/a'}")) << QByteArray("{}") << 200 << 0
            << QString() << true << noAddress;
        // A null url, a url with a scheme that is not a web scheme, and a failed request (the next
        // two rows) all end in the same notice with nothing opened.
        QTest::newRow("the key gives no address")
            << QByteArray(J("{'name':'a','key':'k1'}")) << QByteArray(J("{'url':null}")) << 200 << 1
            << QString() << true << noAddress;
        QTest::newRow("the key gives an address that is not a web address")
            << QByteArray(J("{'name':'a','key':'k1'}")) << QByteArray(J("{'url':'file:///etc/passwd'}"))
            << 200 << 1 << QString() << true << noAddress;
        QTest::newRow("the address request fails")
            << QByteArray(J("{'name':'a','key':'k1'}")) << QByteArray("boom") << 500 << 1 << QString() << true
            << noAddress;
        // With neither url nor key there is nothing to ask for, so the notice comes without any
        // request.
        QTest::newRow("neither address nor key")
            << QByteArray(J("{'name':'a','size':10}")) << QByteArray("{}") << 200 << 0 << QString() << true
            << noAddress;
    }
    // A click on the file's row, as the user gives it.
    void openAttachment() {
        QFETCH(QByteArray, attachment);
        QFETCH(QByteArray, addressReply);
        QFETCH(int, addressStatus);
        QFETCH(int, addressRequests);
        QFETCH(QString, opened);
        QFETCH(bool, desktopOpens);
        QFETCH(QString, notice);
        // Replaces the desktop launch: each URL is appended to the fixture's list (this->opened,
        // not the local QString of the same name), and the row's desktopOpens is returned as the
        // desktop's answer.
        platform::Launcher::setHandler([this, desktopOpens](const QUrl& url) {
            this->opened << url;
            return desktopOpens;
        });
        // The row's attachment is placed alone in the approval's array, so the dialog has exactly
        // one file row.
        onJson("GET", "/approvals/12", J("{'id':12,'status':'pending','attachments':[") + attachment + "]}");
        // Every row answers the address route, even rows that must never call it; addressRequests
        // checks the count.
        onJson("GET", "/chat/attachment-url", addressReply, addressStatus);
        auto dialog = openThread();
        auto* row = dialog->findChild<CardFrame*>(QStringLiteral("attachmentRow"));
        QVERIFY(row);
        // The spy exists before the click, so a notice sent during the click itself is still
        // counted.
        QSignalSpy notices(dialog->state(), &ApprovalThreadDialogState::notice);
        QTest::mouseClick(row, Qt::LeftButton);
        // With a notice expected, wait for it; otherwise wait for the launcher call, since the
        // address may first need a request.
        if (!notice.isEmpty()) {
            QTRY_COMPARE(notices.count(), 1);
            QCOMPARE(notices.first().first().toString(), notice);
            QCOMPARE(ui::Notice::current(dialog.get()), notice);
        } else {
            QTRY_COMPARE(this->opened.size(), 1);
        }
        // Exactly the expected URL was opened, or nothing at all.
        QCOMPARE(this->opened, opened.isEmpty() ? QList<QUrl>{} : QList<QUrl>{QUrl(opened)});
        QCOMPARE(notices.count(), notice.isEmpty() ? 0 : 1);
        QCOMPARE(count(QStringLiteral("/chat/attachment-url")), addressRequests);
        // The address request carries the attachment's key as the key query item.
        if (addressRequests)
            QCOMPARE(last(QStringLiteral("/chat/attachment-url"))->query.value(QStringLiteral("key")),
                     QStringLiteral("k1"));
    }

    void comments() {
        // The first comment has only a userId and mentions; the second has display_name and a
        // created_at that is not a time.
        onJson("GET", "/approvals/12",
               J("{'id':12,'status':'approved','comments':[{'userId':7,'content':'第一条','createdAt':'2024-"
                 "03-05T01:07:00Z','mentions':[1,2]},{'userId':8,'display_name':'李娜','content':'第二条','"
                 "created_at':'不是时间'}]}"));
        auto dialog = openThread();
        QStringList authors, times, mentions;
        for (auto* l : dialog->findChildren<QLabel*>(QStringLiteral("commentAuthor")))
            authors << l->text();
        for (auto* l : dialog->findChildren<QLabel*>(QStringLiteral("commentTime")))
            times << l->text();
        for (auto* l : dialog->findChildren<QLabel*>(QStringLiteral("commentMentions")))
            mentions << l->text();
        // With no name, the author falls back to 用户# and the userId; display_name in snake case is
        // read as the name.
        QCOMPARE(authors, (QStringList{QStringLiteral("用户#7"), QStringLiteral("李娜")}));
        // The ISO UTC time shows as date and minutes after conversion; the unreadable time still
        // gets a label, an empty one, so both lists have two entries.
        QCOMPARE(times, (QStringList{QStringLiteral("2024-03-05 09:07"), QString()}));
        // Only a comment with mentions gets a mentions label, showing how many ids it lists.
        QCOMPARE(mentions, QStringList{QStringLiteral("📣 提及 2 人")});
        // With comments present, the empty-comments label is not created.
        QVERIFY(!dialog->findChild<QLabel*>(QStringLiteral("noComments")));
        // Server text stays plain text.
        for (auto* l : dialog->findChildren<QLabel*>(QStringLiteral("commentContent")))
            QCOMPARE(l->textFormat(), Qt::PlainText);
    }

    void decisionOfferedOnlyWhilePendingAndAllowed_data() {
        QTest::addColumn<QByteArray>("approval");
        QTest::addColumn<bool>("offered");
        QTest::newRow("pending, may decide") << kPending << true;
        // A decision shows only when both hold: status pending, and canApprove a JSON true; the
        // string 'true' does not count.
        QTest::newRow("approved, may decide")
            << QByteArray(J("{'id':12,'status':'approved','canApprove':true}")) << false;
        QTest::newRow("pending, may not decide")
            << QByteArray(J("{'id':12,'status':'pending','canApprove':false}")) << false;
        QTest::newRow("canApprove as text")
            << QByteArray(J("{'id':12,'status':'pending','canApprove':'true'}")) << false;
    }
    void decisionOfferedOnlyWhilePendingAndAllowed() {
        QFETCH(QByteArray, approval);
        QFETCH(bool, offered);
        onJson("GET", "/approvals/12", approval);
        auto dialog = openThread();
        QCOMPARE(dialog->findChild<QWidget*>(QStringLiteral("decisionSection"))->isVisibleTo(dialog.get()),
                 offered);
    }

    // The reason goes with either decision when one is typed, and is left out when it is blank.
    void reasonSentWithDecision_data() {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("approved with a reason")
            << QStringLiteral("approveButton") << QStringLiteral("  预算内 ")
            << QByteArray(J("{'decision':'approved','reason':'预算内'}"));
        QTest::newRow("approved, blank reason") << QStringLiteral("approveButton") << QStringLiteral(" \n ")
                                                << QByteArray(J("{'decision':'approved'}"));
        QTest::newRow("rejected with a reason") << QStringLiteral("rejectButton") << QStringLiteral("缺发票")
                                                << QByteArray(J("{'decision':'rejected','reason':'缺发票'}"));
        QTest::newRow("rejected, no reason")
            << QStringLiteral("rejectButton") << QString() << QByteArray(J("{'decision':'rejected'}"));
    }
    void reasonSentWithDecision() {
        QFETCH(QString, button);
        QFETCH(QString, reason);
        QFETCH(QByteArray, body);
        // The first load returns pending and the reload after the decision returns approved.
        server->onSequence("GET", apiPath("/approvals/12"),
                           {FakeReply::json(kPending), FakeReply::json(kApproved)});
        onJson("POST", "/approvals/12/resolve", J("{'ok':true}"));
        auto dialog = openThread();
        // The reason is trimmed before sending; if it is blank, the reason key is left out, as the
        // body column shows.
        dialog->findChild<GrowingTextEdit*>(QStringLiteral("reasonField"))->setPlainText(reason);
        QTest::mouseClick(dialog->findChild<QPushButton*>(button), Qt::LeftButton);
        QTRY_COMPARE(count(QStringLiteral("/approvals/12")), 2); // reloaded after the decision
        QTRY_VERIFY(!dialog->state()->resolving());
        // Bodies compare as parsed JSON, so key order and spacing do not matter.
        QCOMPARE(api::parseJson(last(QStringLiteral("/approvals/12/resolve"))->body), api::parseJson(body));
        // The reloaded approval is no longer pending: no decision any more. The reload's request has
        // reached the server; its answer may still be on its way back.
        QTRY_COMPARE(dialog->findChild<QLabel*>(QStringLiteral("titleTag"))->text(),
                     QStringLiteral("已通过"));
        QVERIFY(!dialog->findChild<QWidget*>(QStringLiteral("decisionSection"))->isVisibleTo(dialog.get()));
    }

    // Two quick clicks send one decision; the buttons show that it is on its way.
    void secondDecisionIgnoredWhileSending() {
        onJson("GET", "/approvals/12", kPending);
        // The resolve request is held until release, which catches the state mid-send; once
        // released it answers with an error body.
        server->hold("POST", apiPath("/approvals/12/resolve"),
                     FakeReply::json(J("{'error':'already_resolved'}")));
        auto dialog = openThread();
        auto* approve = dialog->findChild<QPushButton*>(QStringLiteral("approveButton"));
        auto* reject = dialog->findChild<QPushButton*>(QStringLiteral("rejectButton"));
        // Called on the state directly, bypassing the buttons, so the guard against a second
        // decision must be the state's own.
        dialog->state()->resolve(api::Decision::Approved);
        dialog->state()->resolve(api::Decision::Rejected);
        // One held request shows the second resolve sent nothing.
        QTRY_COMPARE(server->heldCount("POST", apiPath("/approvals/12/resolve")), 1);
        QVERIFY(!approve->isEnabled());
        QVERIFY(!reject->isEnabled());
        server->release("POST", apiPath("/approvals/12/resolve"));
        // The buttons are enabled again once the answer is in, even though it is a refusal.
        QTRY_VERIFY(approve->isEnabled());
        QCOMPARE(count(QStringLiteral("/approvals/12/resolve")), 1);
        // A refusal is a notice; the approval is not reloaded and the reason stays.
        QCOMPARE(ui::Notice::current(dialog.get()), QStringLiteral("操作失败：already_resolved"));
        QCOMPARE(count(QStringLiteral("/approvals/12")), 1);
    }

    void commentSentThenReloaded() {
        // The reload returns one comment, which the final count of comment labels checks.
        server->onSequence("GET", apiPath("/approvals/12"),
                           {FakeReply::json(kPending),
                            FakeReply::json(J("{'id':12,'status':'pending','canApprove':true,'comments':[{'"
                                              "userId':1,'displayName':'演示用户','content':'好的'}]}"))});
        onJson("POST", "/approvals/12/comments", J("{'ok':true}"));
        auto dialog = openThread();
        auto* field = dialog->findChild<GrowingTextEdit*>(QStringLiteral("commentField"));
        auto* reason = dialog->findChild<GrowingTextEdit*>(QStringLiteral("reasonField"));
        reason->setPlainText(QStringLiteral("先留着"));
        field->setPlainText(QStringLiteral("  好的 \n"));
        QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("sendCommentButton")),
                          Qt::LeftButton);
        QTRY_COMPARE(count(QStringLiteral("/approvals/12")), 2);
        QTRY_VERIFY(!dialog->state()->sending());
        // The comment is trimmed of its spaces and newline before sending.
        QCOMPARE(api::parseJson(last(QStringLiteral("/approvals/12/comments"))->body),
                 api::parseJson(QByteArray(J("{'content':'好的'}"))));
        QCOMPARE(field->toPlainText(), QString());
        QCOMPARE(reason->toPlainText(), QStringLiteral("先留着")); // survives the reload
        QCOMPARE(dialog->findChildren<QLabel*>(QStringLiteral("commentContent")).size(), 1);
    }

    void blankCommentNotSent() {
        onJson("GET", "/approvals/12", kPending);
        auto dialog = openThread();
        auto* field = dialog->findChild<GrowingTextEdit*>(QStringLiteral("commentField"));
        // Only whitespace: nothing is sent, and the field keeps the text as typed.
        field->setPlainText(QStringLiteral("  \n "));
        QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("sendCommentButton")),
                          Qt::LeftButton);
        // The wait gives a wrongly sent request time to arrive before the count is checked.
        QTest::qWait(50);
        QCOMPARE(count(QStringLiteral("/approvals/12/comments")), 0);
        QCOMPARE(field->toPlainText(), QStringLiteral("  \n "));
    }

    void failedComment() {
        onJson("GET", "/approvals/12", kPending);
        // The error field's text follows the failure prefix in the notice.
        onJson("POST", "/approvals/12/comments", J("{'error':'no_permission'}"));
        auto dialog = openThread();
        auto* field = dialog->findChild<GrowingTextEdit*>(QStringLiteral("commentField"));
        field->setPlainText(QStringLiteral("看看"));
        QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("sendCommentButton")),
                          Qt::LeftButton);
        QTRY_COMPARE(ui::Notice::current(dialog.get()), QStringLiteral("评论发送失败：no_permission"));
        QTRY_VERIFY(!dialog->state()->sending());
        // A failed comment keeps the typed text and does not reload the approval.
        QCOMPARE(field->toPlainText(), QStringLiteral("看看"));
        QCOMPARE(count(QStringLiteral("/approvals/12")), 1);
    }

    // The reload after a comment fails: the content box shows the failure, no comment notice.
    void failedReloadAfterComment() {
        // The reload after the comment answers HTTP 500 with a text body.
        server->onSequence("GET", apiPath("/approvals/12"),
                           {FakeReply::json(kPending), FakeReply::text("boom", 500)});
        onJson("POST", "/approvals/12/comments", J("{'ok':true}"));
        auto dialog = openThread();
        dialog->findChild<GrowingTextEdit*>(QStringLiteral("commentField"))
            ->setPlainText(QStringLiteral("好的"));
        QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("sendCommentButton")),
                          Qt::LeftButton);
        QTRY_COMPARE(count(QStringLiteral("/approvals/12")), 2);
        QTRY_VERIFY(!dialog->state()->sending());
        auto* stack = dialog->findChild<LoadingStack*>(QStringLiteral("threadStack"));
        QCOMPARE(stack->page(), LoadingStack::Page::Message);
        QCOMPARE(stack->message(), QStringLiteral("加载失败：HTTP 500"));
        QCOMPARE(ui::Notice::current(dialog.get()), QString());
        // The title keeps the tag of the approval loaded before.
        QCOMPARE(dialog->findChild<QLabel*>(QStringLiteral("titleTag"))->text(), QStringLiteral("待审批"));
    }

    // Closed while its load is under way: the late answer changes nothing.
    void closedWhileLoading() {
        // The GET is held, so the state's first load is still under way when it is closed.
        server->hold("GET", apiPath("/approvals/12"), FakeReply::json(kPending));
        // The state is used without a dialog; building it starts the load, as the held count then
        // shows.
        ApprovalThreadDialogState state(session, 12);
        QTRY_COMPARE(server->heldCount("GET", apiPath("/approvals/12")), 1);
        QSignalSpy changed(&state, &ApprovalThreadDialogState::changed);
        // close() comes before the answer is released, so the answer reaches a closed state: no
        // changed signal, and approval() stays empty.
        state.close();
        server->release("GET", apiPath("/approvals/12"));
        QTest::qWait(100);
        QCOMPARE(changed.count(), 0);
        QVERIFY(!state.approval());
    }

    // Closed and gone while its load is under way: the load goes with it (the server sees its
    // client leave) and nothing runs for the dead dialog (ASan) when the answer would have come.
    void goneWhileLoading() {
        server->hold("GET", apiPath("/approvals/12"), FakeReply::json(kPending));
        QWidget window;
        // Unlike openThread, delete-on-close is left as the dialog sets it; the close button
        // destroys the dialog, which the QPointer turning null shows.
        QPointer<ApprovalThreadDialog> dialog = new ApprovalThreadDialog(session, 12, &window);
        dialog->open();
        QTRY_COMPARE(server->heldCount("GET", apiPath("/approvals/12")), 1);
        QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("closeButton")), Qt::LeftButton);
        QTRY_VERIFY(!dialog);
        QTRY_COMPARE(server->heldCount("GET", apiPath("/approvals/12")), 0);
        server->release("GET", apiPath("/approvals/12"));
        // The count stays at one: the destroyed dialog's load was not sent again.
        QCOMPARE(count(QStringLiteral("/approvals/12")), 1);
        // No notice reaches the parent window.
        QCOMPARE(ui::Notice::current(&window), QString());
    }

    // Gone while a comment is on its way: the comment, which the user wrote, still reaches the
    // server; its answer resumes nothing of the dialog (ASan): no reload, no late notice.
    void goneWhileCommenting() {
        onJson("GET", "/approvals/12", kPending);
        // Held, and it would answer with an error that becomes a notice if any of the dialog's
        // code still ran.
        server->hold("POST", apiPath("/approvals/12/comments"),
                     FakeReply::json(J("{'error':'no_permission'}")));
        QWidget window;
        QPointer<ApprovalThreadDialog> dialog = new ApprovalThreadDialog(session, 12, &window);
        dialog->open();
        QTRY_VERIFY(!dialog->state()->loading());
        dialog->findChild<GrowingTextEdit*>(QStringLiteral("commentField"))
            ->setPlainText(QStringLiteral("好的"));
        QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("sendCommentButton")),
                          Qt::LeftButton);
        QTRY_COMPARE(server->heldCount("POST", apiPath("/approvals/12/comments")), 1);
        // Deleted directly rather than closed, so the dialog is gone at once while its comment
        // request is held.
        delete dialog.data();
        QTest::qWait(50);
        QCOMPARE(server->heldCount("POST", apiPath("/approvals/12/comments")), 1); // still on its way
        server->release("POST", apiPath("/approvals/12/comments"));
        QTRY_COMPARE(server->heldCount("POST", apiPath("/approvals/12/comments")), 0);
        QTest::qWait(100);
        QCOMPARE(count(QStringLiteral("/approvals/12")), 1);
        QCOMPARE(ui::Notice::current(&window), QString());
    }
};

// QTEST_MAIN creates a QApplication, which the dialogs need.
QTEST_MAIN(TestApprovalThread)
#include "tst_approval_thread.moc"
