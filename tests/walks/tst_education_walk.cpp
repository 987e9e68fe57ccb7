// The education edition walked through: a learner signs in, opens a tutor, gets an exercise in a
// streamed reply and answers it on its card, gets a paper, starts the exam, answers, hands in and
// reads the report, and opens every learning dashboard.
#include "walk_fixture.h"

#include <QComboBox>

using namespace vantrel;
using namespace vantrel::test;

namespace {

// The two items of paper 7, used both by the paper route and by the second streamed reply, so the
// chat and the paper endpoint hand out the same items. Item 611 is a single choice with options A
// and B, and item 612 is a judge item with no options. The walk answers 611 with option A and 612
// with judgeTrue.
const char* const kPaperItems = R"([
    {'id':611,'type':'single','subject':'math','knowledgePoint':'函数单调性','difficulty':'2','paperId':7,
     'content':{'stem':'f(x)=2x+1 是？','options':[{'key':'A','text':'增函数'},{'key':'B','text':'减函数'}]}},
    {'id':612,'type':'judge','subject':'math','knowledgePoint':'函数奇偶性','difficulty':'2','paperId':7,
     'content':{'stem':'f(x)=x³ 是奇函数。'}}])";

} // namespace

// One slot walks the whole education edition. Before it runs, init builds a fresh fixture and
// registers every stub the walk needs on tenant, and cleanup tears that fixture down afterwards.
class EducationWalk : public QObject, public WalkFixture {
    Q_OBJECT

    void schoolTenant() {
        // An administrator who also learns here, so that the review queue is on the walk too.
        tenant->addAccount(QStringLiteral("xiaoming"), QStringLiteral("secret"),
                           J("{'id':31,'username':'xiaoming','display_name':'小明','role':'admin'}"),
                           QStringLiteral("education"));
        // There are two 高二 tutors and one 高三 tutor. The list is later expected to hold only 21 and
        // 22 while the grade selector shows 高二, so tutor 23 is the one left out. Tutor 22 has no
        // track and is still listed.
        tenant->setEmployees(J(R"([
            {'id':21,'name':'数学老师','description':'高二数学','grade':'高二','track':'理科',
             'last_at':'2026-03-02T09:00:00Z','last_content':'看导数的符号。'},
            {'id':22,'name':'语文老师','description':'高二语文','grade':'高二','last_at':'2026-03-02T08:00:00Z'},
            {'id':23,'name':'高三物理老师','grade':'高三','track':'理科','last_at':'2026-03-02T10:00:00Z'}])"));
        // Session 601 ties tutor 21 to an existing conversation. The history below then belongs to
        // it, and the first /chat body is expected to carry sessionId 601.
        tenant->setSessions(J("[{'id':601,'digital_employee_id':21}]"));
        // These two messages are exactly what the timeline is expected to show after the tutor is
        // clicked, in this order.
        tenant->setHistory(QStringLiteral("sessions"), 601,
                           {J("{'id':6001,'role':'user','content':'函数的单调性怎么判断？','sender_id':31}"),
                            J("{'id':6002,'role':'assistant','content':'看导数的符号。'}")});
        // This is a handler rather than a fixed reply, and the walk counts its requests. Paper 7
        // must be fetched exactly once after the reply's exercises, which carry paperId 7, arrive.
        // Its durationMin of 30 is what the start button's text "限时 30 分钟" is checked against.
        tenant->route("GET", QStringLiteral("/exercise/paper/7"), [this](const RecordedRequest&) {
            return FakeReply::json(api::dumpJson(
                api::Json{{"ok", true},
                          {"paper", J("{'id':7,'paperType':'exam','title':'函数单元测验','subject':'math',"
                                      "'grade':'高二','durationMin':30,'totalScore':100,'passScore':60}")},
                          {"items", J(kPaperItems)}}));
        });
        // The deadline lies thirty minutes after serverNow. Because the real time keeps moving,
        // the walk only checks the countdown's prefix and never its value.
        tenant->reply("POST", QStringLiteral("/exercise/paper/7/start-exam"),
                      J("{'ok':true,'session':{'status':'ongoing','deadlineAt':'2026-03-02T10:30:00Z',"
                        "'serverNow':'2026-03-02T10:00:00Z'}}"));
        // The hand-in result scores 50 against a passScore of 60 from the paper, so the report
        // must say 未及格. The values 50%, 1/2 and the single weak point each map to one report
        // label.
        tenant->reply(
            "POST", QStringLiteral("/exercise/paper/7/submit"),
            J("{'ok':true,'earned':50,'totalScore':100,'accuracy':50,'correctCount':1,'totalCount':2,"
              "'passed':false,'weakPoints':['函数奇偶性']}"));
        // A graded result for the streamed exercise 501. Its score of 10 is expected to be shown
        // with one decimal, as "得分 10.0".
        tenant->reply(
            "POST", QStringLiteral("/exercise/501/submit"),
            J("{'attemptId':1,'isCorrect':true,'score':10,'explanation':{'general':'一次项系数为正'}}"));
        // Answers given during the exam return only an attempt id, with no verdict. The card must
        // then show its recorded line instead of a result.
        tenant->reply("POST", QStringLiteral("/exercise/611/submit"), J("{'attemptId':2}"));
        tenant->reply("POST", QStringLiteral("/exercise/612/submit"), J("{'attemptId':3}"));
        // One wrong-answer entry, so the wrong-answer book has exactly one row to find.
        tenant->reply("GET", QStringLiteral("/exercise/wrong-questions"),
                      J("{'wrongQuestions':[{'id':1,'exerciseId':612,'subject':'math','type':'judge',"
                        "'stem':'f(x)=x³ "
                        "是奇函数。','attemptCount':2,'wrongCount':1,'knowledgePoint':'函数奇偶性'}]}"));
        // One bank exercise, so the bank compose dialog shows one bankRow.
        tenant->reply(
            "GET", QStringLiteral("/exercise/bank"),
            J("{'exercises':[{'id':801,'type':'single','subject':'math','content':{'stem':'题库第一题'}}]}"));
        // The diagnosis dialog is only checked for opening and for making one request, so a
        // minimal report is enough here.
        tenant->reply("GET", QStringLiteral("/exercise/diagnosis"),
                      J("{'ok':true,'report':{'overview':{'attempts':12,'accuracy':75}}}"));
        // This builds six recent attempts, 701 to 706, in which the even ones are correct, giving
        // three right and three wrong. The same array feeds both progress.recent and the history
        // items.
        api::Json recent = api::Json::array();
        for (int i = 1; i <= 6; ++i)
            recent.push_back({{"exerciseId", 700 + i},
                              {"subject", "math"},
                              {"type", "single"},
                              {"isCorrect", i % 2 == 0},
                              {"createdAt", "2026-03-01T09:00:00Z"},
                              {"prompt", QStringLiteral("练习 %1").arg(i).toStdString()}});
        // The progress stub is built as a nested Json, not a single string, because it embeds the
        // recent array built above.
        tenant->reply(
            "GET", QStringLiteral("/learning/progress"),
            api::Json{{"progress",
                       {{"overview",
                         J("{'attempts':12,'accuracy':75,'overallMastery':0.6,'distinctExercises':10}")},
                        {"subjects", J("[{'subject':'math','mastery':0.6}]")},
                        {"weakPoints", J("[{'subject':'math','knowledgePoint':'函数奇偶性','mastery':0.3}]")},
                        {"recent", recent}}}});
        // A single high-priority suggestion, which is requested once when the overview dashboard
        // opens.
        tenant->reply("GET", QStringLiteral("/learning/recommend"),
                      J("{'suggestions':[{'subject':'math','knowledgePoint':'函数奇偶性','priority':'high',"
                        "'reason':'错得较多','prompt':'讲讲函数奇偶性'}]}"));
        // hasMore is false and total is 6, so the history dialog has one page, and that page is
        // requested at offset 0.
        tenant->reply("GET", QStringLiteral("/learning/history"),
                      api::Json{{"items", recent}, {"hasMore", false}, {"total", 6}});
        // The flag review queue is reachable because the account's role is admin. The one flag
        // here gives the dialog one flagCard.
        tenant->reply(
            "GET", QStringLiteral("/education/exercise-flags"),
            J("{'flags':[{'id':4,'reason':'答案错误','detail':'应选 B','subject':'math','type':'single',"
              "'content':{'stem':'题库第一题'}}]}"));
    }

private slots:
    // setUpWalk runs first, and schoolTenant then registers every account, list and stub on tenant
    // for this run.
    void init() {
        setUpWalk();
        schoolTenant();
    }
    void cleanup() { tearDownWalk(); }

    // A false return from startSignedIn ends the walk here, before any of the checks below.
    void aLearnersWalk() {
        if (!startSignedIn(QStringLiteral("xiaoming"), QStringLiteral("secret")))
            return;

        // The tutors of the grade and track chosen; no workflow buttons in this edition.
        WALK_COMPARE(rowTitles(), (QStringList{"数学老师", "语文老师"}));
        QCOMPARE(qobject_cast<QComboBox*>(visible<QWidget>(QStringLiteral("gradeSelector")))->currentText(),
                 QStringLiteral("高二"));
        // This edition shows no approvals button, so its absence is part of what the walk checks.
        QVERIFY(!visible<QWidget>(QStringLiteral("approvalsButton")));
        QCOMPARE(shownText(workbench()->findChild<QLabel*>(QStringLiteral("userTagline"))),
                 QStringLiteral("AI 学习辅导 · 工作台"));

        // A tutor: the history, the tutor's hint, the subject's dashboard button.
        clickRow(QStringLiteral("数学老师"));
        WALK_COMPARE(texts(), (QStringList{"函数的单调性怎么判断？", "看导数的符号。"}));
        QCOMPARE(input()->placeholderText(),
                 QStringLiteral(
                     "向老师提问，或让老师出题练习（回车发送，Shift+Enter 换行，Ctrl/Cmd+V 粘贴图片）"));
        WALK_VERIFY(visible<QWidget>(QStringLiteral("subjectDashboardButton")));
        QCOMPARE(visible<QWidget>(QStringLiteral("subjectDashboardButton"))->toolTip(),
                 QStringLiteral("数学学情看板"));

        // An exercise in a streamed reply: the sheet opens by itself, the card takes the answer.
        send(QStringLiteral("出一道函数题"));
        // The chat body carries the tutor id and session, along with the grade and track that are
        // in force. There are no attachments and archive is false.
        expectPost(QStringLiteral("/chat"), 1,
                   J("{'digitalEmployeeId':21,'sessionId':601,'message':'出一道函数题','attachments':null,"
                     "'archive':false,'grade':'高二','track':'理科'}"));
        // The stream has to be open before events can be pushed into it through sendJson.
        WALK_VERIFY(tenant->chat->isOpen());
        // A token event shows its partial text in the last bubble while the stream is still
        // running.
        WalkTenant::sendJson(*tenant->chat, "token", J("{'text':'好的，'}"));
        WALK_COMPARE(bubbles().last().text, QStringLiteral("好的，"));
        // The done event carries the final reply and one exercise. After the stream closes, the
        // exercise sheet is expected to open without any click.
        WalkTenant::sendJson(
            *tenant->chat, "done",
            J("{'reply':'好的，请作答：','exercises':[{'id':501,'type':'single','subject':'math',"
              "'knowledgePoint':'函数单调性','difficulty':'2','content':{'stem':'f(x)=x² 在 (0,+∞) 上是？',"
              "'options':[{'key':'A','text':'增函数'},{'key':'B','text':'减函数'}]}}]}"));
        tenant->chat->close();
        QWidget* sheet = waitForVisible(QStringLiteral("exerciseSheet"));
        QVERIFY(sheet);
        QCOMPARE(shownText(sheet->findChild<QWidget*>(QStringLiteral("exerciseStem"))),
                 QStringLiteral("f(x)=x² 在 (0,+∞) 上是？"));
        // Choosing A and then submitting must post exactly {'answer':'A'}, which the stub above
        // answers as correct with score 10.
        click(sheet->findChild<QAbstractButton*>(QStringLiteral("option_A")));
        click(sheet->findChild<QAbstractButton*>(QStringLiteral("submitButton")));
        expectPost(QStringLiteral("/exercise/501/submit"), 1, J("{'answer':'A'}"));
        WALK_COMPARE(shownText(shownIn(sheet, QStringLiteral("resultHeadline"))),
                     QStringLiteral("✅ 回答正确"));
        QCOMPARE(shownText(shownIn(sheet, QStringLiteral("resultScore"))), QStringLiteral("得分 10.0"));
        // Once the sheet is closed, the bubble keeps the final reply text and an exercise chip
        // remains visible in the timeline.
        click(sheet->findChild<QAbstractButton*>(QStringLiteral("sheetClose")));
        WALK_VERIFY(!visible<QWidget>(QStringLiteral("exerciseSheet")));
        WALK_COMPARE(bubbles().last().text, QStringLiteral("好的，请作答："));
        WALK_VERIFY(visible<QWidget>(QStringLiteral("exerciseChip")));

        // A paper: shown in the reply; the exam starts, an answer is recorded, the paper is handed
        // in and the report shows.
        send(QStringLiteral("来一套函数测验"));
        // This is the second /chat request overall; the first came from the single exercise above.
        WALK_COMPARE(tenant->count(QStringLiteral("/chat")), 2);
        WALK_VERIFY(tenant->chat->isOpen());
        // Items that carry a paperId lead to a fetch of that paper and to a start button, and no
        // sheet opens this time.
        WalkTenant::sendJson(*tenant->chat, "done",
                             api::Json{{"reply", "测验已生成："}, {"exercises", J(kPaperItems)}});
        tenant->chat->close();
        WALK_COMPARE(tenant->count(QStringLiteral("/exercise/paper/7")), 1);
        QAbstractButton* start = nullptr;
        // The assignment sits inside the check, so the button found is kept for the clicks that
        // follow.
        WALK_VERIFY((start = visible<QAbstractButton>(QStringLiteral("startExamButton"))));
        QCOMPARE(start->text(), QStringLiteral("开始考试（限时 30 分钟）"));
        QVERIFY(!visible<QWidget>(QStringLiteral("exerciseSheet")));
        click(start);
        // start-exam is posted with an empty JSON object as its body.
        expectPost(QStringLiteral("/exercise/paper/7/start-exam"), 1, api::Json::object());
        QWidget* paper = nullptr;
        WALK_VERIFY((paper = visible<QWidget>(QStringLiteral("paperView"))) &&
                    shownIn<QLabel>(paper, QStringLiteral("countdown")));
        // On failure, the message prints the countdown text that was actually shown.
        QVERIFY2(shownText(shownIn<QLabel>(paper, QStringLiteral("countdown")))
                     .startsWith(QStringLiteral("⏱ 剩余 ")),
                 qPrintable(shownText(shownIn<QLabel>(paper, QStringLiteral("countdown")))));
        QWidget* first = nullptr;
        // In exam mode the first card's submit button reads 记录答案, not a grading label.
        WALK_VERIFY((first = shownIn(paper, QStringLiteral("exerciseCard"))) &&
                    shownText(first->findChild<QAbstractButton*>(QStringLiteral("submitButton"))) ==
                        QStringLiteral("记录答案"));
        click(first->findChild<QAbstractButton*>(QStringLiteral("option_A")));
        click(first->findChild<QAbstractButton*>(QStringLiteral("submitButton")));
        expectPost(QStringLiteral("/exercise/611/submit"), 1, J("{'answer':'A'}"));
        WALK_VERIFY(shownIn(first, QStringLiteral("recordedLine")));
        QCOMPARE(shownText(shownIn(first, QStringLiteral("recordedLine"))),
                 QStringLiteral("✓ 已记录（考试模式，交卷后统一评分）"));
        // The last card, at the end of the conversation: recording its answer adds the line
        // under its buttons, and the card under the pointer stays where it was on screen (the
        // next click aimed at it lands where the learner sees it).
        QList<QWidget*> cards = paper->findChildren<QWidget*>(QStringLiteral("exerciseCard"));
        // The paper holds two items, so the last card must be a different one from the first.
        QWidget* last = cards.isEmpty() ? nullptr : cards.last();
        QVERIFY(last && last != first);
        // On a judge card, judgeTrue is posted as the boolean true, not as a key.
        click(last->findChild<QAbstractButton*>(QStringLiteral("judgeTrue")));
        auto* lastSubmit = last->findChild<QAbstractButton*>(QStringLiteral("submitButton"));
        QWidget* view = timeline()->viewport();
        // onScreen maps a widget's origin into viewport coordinates. Any scroll or shift of the
        // content therefore shows up as a changed rectangle.
        const auto onScreen = [view](QWidget* w) { return QRect(w->mapTo(view, QPoint(0, 0)), w->size()); };
        // The timeline has given the paper the height it asks for (its rows are laid out by it).
        const auto laidOut = [paper] { return paper->height() == paper->heightForWidth(paper->width()); };
        // The walk waits until the paper's height equals its heightForWidth, meaning layout has
        // settled, before it measures anything. Otherwise the before and after rectangles could
        // differ only because layout was still pending.
        WALK_VERIFY(laidOut());
        // The button must be inside the viewport before the click, or the position check below
        // would not show what the learner sees.
        QVERIFY2(view->rect().contains(onScreen(lastSubmit)), "the last card's button is out of sight");
        const QRect cardBefore = onScreen(last);
        const QRect buttonBefore = onScreen(lastSubmit);
        // Recording the answer adds a line under this card's buttons. The checks that follow
        // require both the button's rectangle and the card's top-left to stay where they were.
        click(lastSubmit);
        expectPost(QStringLiteral("/exercise/612/submit"), 1, J("{'answer':true}"));
        WALK_VERIFY(shownIn(last, QStringLiteral("recordedLine")) && laidOut());
        QCOMPARE(onScreen(lastSubmit), buttonBefore);
        QCOMPARE(onScreen(last).topLeft(), cardBefore.topLeft());
        // Handing in posts the paper submit once, and the report built from the hand-in stub then
        // appears inside the paper.
        click(shownIn<QAbstractButton>(paper, QStringLiteral("handInButton")));
        WALK_COMPARE(tenant->count(QStringLiteral("/exercise/paper/7/submit")), 1);
        QWidget* report = nullptr;
        WALK_VERIFY((report = shownIn(paper, QStringLiteral("paperReport"))));
        QCOMPARE(shownText(report->findChild<QLabel*>(QStringLiteral("reportScore"))),
                 QStringLiteral("得分 50 / 100"));
        QCOMPARE(shownText(report->findChild<QLabel*>(QStringLiteral("reportAccuracy"))),
                 QStringLiteral("正确率 50%"));
        QCOMPARE(shownText(report->findChild<QLabel*>(QStringLiteral("reportCorrect"))),
                 QStringLiteral("答对 1/2"));
        QCOMPARE(shownText(report->findChild<QLabel*>(QStringLiteral("reportPassed"))),
                 QStringLiteral("未及格"));
        QCOMPARE(shownText(report->findChild<QLabel*>(QStringLiteral("weakPointChip"))),
                 QStringLiteral("函数奇偶性"));
        // After hand-in the paper is locked. The lock line shows, the hand-in button is gone, and
        // the first card's button reads 已收卷.
        QCOMPARE(shownText(shownIn(paper, QStringLiteral("lockedLine"))), QStringLiteral("✅ 本卷已交卷。"));
        QVERIFY(!shownIn(paper, QStringLiteral("handInButton")));
        QCOMPARE(shownText(first->findChild<QAbstractButton*>(QStringLiteral("submitButton"))),
                 QStringLiteral("已收卷"));

        // The paper's own dialogs: the wrong-answer book, bank compose, the diagnosis.
        click(shownIn<QAbstractButton>(paper, QStringLiteral("wrongBookButton")));
        // Closing the dialog by its closeButton must hide it, which is checked before the next
        // dialog opens.
        QWidget* book = waitForVisible(QStringLiteral("wrongBookDialog"));
        WALK_VERIFY(book && shownIn(book, QStringLiteral("wrongEntry")));
        click(book->findChild<QAbstractButton*>(QStringLiteral("closeButton")));
        WALK_VERIFY(!visible<QWidget>(QStringLiteral("wrongBookDialog")));
        click(shownIn<QAbstractButton>(paper, QStringLiteral("bankComposeButton")));
        QWidget* bank = waitForVisible(QStringLiteral("bankComposeDialog"));
        WALK_VERIFY(bank && shownIn(bank, QStringLiteral("bankRow")));
        click(bank->findChild<QAbstractButton*>(QStringLiteral("cancelButton")));
        WALK_VERIFY(!visible<QWidget>(QStringLiteral("bankComposeDialog")));
        click(shownIn<QAbstractButton>(paper, QStringLiteral("diagnosisButton")));
        QWidget* diagnosis = waitForVisible(QStringLiteral("diagnosisDialog"));
        QVERIFY(diagnosis);
        // The diagnosis is fetched once each time the dialog opens, and this is the first open.
        WALK_COMPARE(tenant->count(QStringLiteral("/exercise/diagnosis")), 1);
        click(diagnosis->findChild<QAbstractButton*>(QStringLiteral("closeButton")));
        WALK_VERIFY(!visible<QWidget>(QStringLiteral("diagnosisDialog")));

        // The overview dashboard: progress and advice for the grade and track, the whole
        // history, and the review queue.
        clickNamed(QStringLiteral("learningOverviewButton"));
        QWidget* panel = waitForVisible(QStringLiteral("learningPanel"));
        QVERIFY(panel);
        WALK_VERIFY(shownIn(panel, QStringLiteral("recentRow")));
        // The raw target keeps the percent-encoding, so the grade and track query is compared byte
        // for byte against the path built by WalkTenant::api.
        QCOMPARE(QString::fromUtf8(tenant->requests(QStringLiteral("/learning/progress")).last().rawTarget),
                 WalkTenant::api(
                     QStringLiteral("/learning/progress?grade=%E9%AB%98%E4%BA%8C&track=%E7%90%86%E7%A7%91")));
        QCOMPARE(tenant->count(QStringLiteral("/learning/recommend")), 1);
        click(shownIn<QAbstractButton>(panel, QStringLiteral("allHistoryButton")));
        QWidget* history = waitForVisible(QStringLiteral("historyDialog"));
        WALK_VERIFY(history && shownIn(history, QStringLiteral("historyRow")));
        // The history dialog asks for its first page at offset "0".
        QCOMPARE(tenant->requests(QStringLiteral("/learning/history")).last().query.value("offset"),
                 QStringLiteral("0"));
        // Escape closes the history dialog, and the flag review dialog later, without needing
        // their buttons.
        key(Qt::Key_Escape);
        WALK_VERIFY(!visible<QWidget>(QStringLiteral("historyDialog")));
        click(shownIn<QAbstractButton>(panel, QStringLiteral("flagReviewButton")));
        QWidget* review = waitForVisible(QStringLiteral("flagReviewDialog"));
        WALK_VERIFY(review && shownIn(review, QStringLiteral("flagCard")));
        key(Qt::Key_Escape);
        WALK_VERIFY(!visible<QWidget>(QStringLiteral("flagReviewDialog")));
        click(panel->findChild<QAbstractButton*>(QStringLiteral("closeButton")));
        WALK_VERIFY(!visible<QWidget>(QStringLiteral("learningPanel")));

        // The subject's dashboard.
        const int progress = tenant->count(QStringLiteral("/learning/progress"));
        clickNamed(QStringLiteral("subjectDashboardButton"));
        panel = waitForVisible(QStringLiteral("learningPanel"));
        QVERIFY(panel);
        WALK_COMPARE(tenant->count(QStringLiteral("/learning/progress")), progress + 1);
        // This is the same query with subject=math in front of grade and track, taken from the
        // tutor's subject.
        QCOMPARE(QString::fromUtf8(tenant->requests(QStringLiteral("/learning/progress")).last().rawTarget),
                 WalkTenant::api(QStringLiteral(
                     "/learning/progress?subject=math&grade=%E9%AB%98%E4%BA%8C&track=%E7%90%86%E7%A7%91")));
        key(Qt::Key_Escape);
        WALK_VERIFY(!visible<QWidget>(QStringLiteral("learningPanel")));
        // Closing the panel leaves the open conversation as it was, still titled with the tutor's
        // name.
        QCOMPARE(title(), QStringLiteral("数学老师"));
    }
};

// QTEST_MAIN provides main(). The .moc include is needed because the Q_OBJECT class is declared in
// this .cpp file.
QTEST_MAIN(EducationWalk)
#include "tst_education_walk.moc"
