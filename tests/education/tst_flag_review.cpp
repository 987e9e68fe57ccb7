// The review queue against the fake tenant server: the cards' lines, the correction form decoded
// as any JSON value, decisions confirmed only by "ok" true, failures leaving the report in place.

#include "education/clamped_label.h"
#include "education/flag_review_dialog.h"
#include "education/flag_review_dialog_state.h"

#include "learning_fixture.h"
#include "ui/notice.h"
#include "ui/overlay.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

using namespace vantrel;
using namespace vantrel::education;
using namespace vantrel::test;
using api::Json;

namespace {

// A pending queue of two reports: 31 has every optional line, while 32 lacks knowledge point and
// detail and keeps its text under "prompt" rather than "stem".
Json flags() {
    return json(R"({"ok":true,"flags":[
        {"id":31,"reason":"答案错误","detail":"B 才对","subject":"math","knowledgePoint":"函数","type":"single",
         "content":{"stem":"f(x)=2x+1 在 x=1 处的值"}},
        {"id":32,"reason":"题干不清","subject":"physics","type":"judge","content":{"prompt":"光速不变"}}]})");
}

} // namespace

class TestFlagReview : public QObject, public LearningFixture {
    Q_OBJECT
    std::unique_ptr<QWidget> window;

    // Routes the queue, opens the review overlay and waits until its state has finished loading;
    // the cast yields null if the panel is not a FlagReviewDialog, and the wait then fails.
    FlagReviewDialog* openQueue() {
        route("GET", QStringLiteral("/education/exercise-flags"), flags());
        auto* d = qobject_cast<FlagReviewDialog*>(showFlagReview(window.get(), session)->panel());
        // QTRY_VERIFY leaves the enclosing function with a bare return on failure, so it runs
        // inside a lambda returning void while openQueue itself returns a pointer.
        [&] { QTRY_VERIFY(d && !d->state()->loading()); }();
        return d;
    }
    // Every FlagItem below d, in findChildren order, which the tests read as the list order.
    static QList<FlagItem*> cards(QWidget* d) { return d->findChildren<FlagItem*>(); }

private slots:
    void init() {
        setUpSession();
        window = std::make_unique<QWidget>();
        window->resize(900, 600);
        window->show();
    }
    void cleanup() {
        window.reset();
        tearDownSession();
    }

    void cardLines() {
        FlagReviewDialog* d = openQueue();
        // The queue is fetched with status=pending.
        QCOMPARE(server->last(apiPath(QStringLiteral("/education/exercise-flags")))->query.value("status"),
                 QStringLiteral("pending"));
        const QList<FlagItem*> c = cards(d);
        QCOMPARE(c.size(), 2);
        // The heading joins the subject and type labels, here math and single choice.
        QCOMPARE(labelText(c[0], "flagHeading"), QStringLiteral("数学 · 单选"));
        QCOMPARE(labelText(c[0], "flagPoint"), QStringLiteral("知识点：函数"));
        QCOMPARE(child<ClampedLabel>(c[0], "flagStem")->text(),
                 QStringLiteral("题干：f(x)=2x+1 在 x=1 处的值"));
        QCOMPARE(labelText(c[0], "flagReason"), QStringLiteral("错误类型：答案错误"));
        QCOMPARE(labelText(c[0], "flagDetail"), QStringLiteral("说明：B 才对"));
        // Without knowledge point and detail: four lines and the buttons.
        QVERIFY(!child<QLabel>(c[1], "flagPoint"));
        QVERIFY(!child<QLabel>(c[1], "flagDetail"));
        // Report 32 has no "stem", so its stem line shows the "prompt" text.
        QCOMPARE(child<ClampedLabel>(c[1], "flagStem")->text(), QStringLiteral("题干：光速不变"));
        // The correction form stays hidden until its button is pressed.
        QVERIFY(!shown(child<QWidget>(c[1], "correctionForm")));
    }

    // The two JSON fields take any JSON value; text that is not JSON (empty text too) is refused.
    void correction_data() {
        QTest::addColumn<QString>("content");
        QTest::addColumn<QString>("correct");
        QTest::addColumn<QString>("sent"); // the correction, or "" when refused
        // An object as content and a JSON string as the correct answer.
        QTest::newRow("object and text")
            << R"({"stem":"1+1=?","options":[]})"
            << R"("A")"
            << R"({"type":"single","subject":"math","knowledgePoint":"加法","difficulty":"easy","content":{"stem":"1+1=?","options":[]},"correct":"A"})";
        // Any JSON value goes through: a list becomes the content and the number 7 the correct
        // answer.
        QTest::newRow("list and number")
            << R"(["x"])"
            << "7"
            << R"({"type":"single","subject":"math","knowledgePoint":"加法","difficulty":"easy","content":["x"],"correct":7})";
        // Empty text is not JSON, so the approval is refused before anything is sent.
        QTest::newRow("empty content") << ""
                                       << R"("A")"
                                       << "";
        // A truncated object is refused even though "true" is valid JSON for the other field.
        QTest::newRow("not json") << R"({"stem":)"
                                  << "true"
                                  << "";
    }
    void correction() {
        QFETCH(QString, content);
        QFETCH(QString, correct);
        QFETCH(QString, sent);
        route("POST", QStringLiteral("/education/exercise-flags/31/review"), json(R"({"ok":true})"));
        FlagItem* card = cards(openQueue()).first();
        child<QPushButton>(card, "correctionButton")->click();
        QVERIFY(shown(child<QWidget>(card, "correctionForm")));
        // The subject is typed with surrounding spaces, yet each expected correction sends "math",
        // so the field is trimmed.
        child<QLineEdit>(card, "subjectField")->setText(QStringLiteral(" math "));
        child<QLineEdit>(card, "pointField")->setText(QStringLiteral("加法"));
        child<QLineEdit>(card, "difficultyField")->setText(QStringLiteral("easy"));
        child<QPlainTextEdit>(card, "contentField")->setPlainText(content);
        child<QPlainTextEdit>(card, "correctField")->setPlainText(correct);
        child<QPushButton>(card, "approveButton")->click();
        if (sent.isEmpty()) {
            // A refused correction is reported through the window's notice instead of being sent.
            QVERIFY(ui::Notice::current(window.get()).startsWith(QStringLiteral("修正版 JSON 解析失败：")));
            // The short wait lets a stray request arrive before the count is checked.
            QTest::qWait(30);
            QCOMPARE(count(QStringLiteral("/education/exercise-flags/31/review")), 0);
            return;
        }
        QTRY_COMPARE(count(QStringLiteral("/education/exercise-flags/31/review")), 1);
        const Json body = lastBody(QStringLiteral("/education/exercise-flags/31/review"));
        // Compared as the serialized bytes, so key order matters: the type comes from the report,
        // then subject, knowledge point, difficulty, content and the correct answer.
        QCOMPARE(api::dumpJson(body),
                 QByteArray(R"({"action":"approve","correction":)") + sent.toUtf8() + "}");
    }

    // A decision: the reply's "ok" decides whether the report leaves the list.
    void decisions_data() {
        QTest::addColumn<QString>("button");
        QTest::addColumn<bool>("hideForm"); // open the form, then hide it
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("reply");
        QTest::addColumn<QString>("notice");
        // How many reports the state keeps after the reply.
        QTest::addColumn<int>("left");
        QTest::newRow("approve") << "approveButton" << false << 200 << R"({"ok":true})"
                                 << "已通过" << 1;
        // Opening and then hiding the form must send a plain approval with no correction.
        QTest::newRow("approve, form hidden") << "approveButton" << true << 200 << R"({"ok":true})"
                                              << "已通过" << 1;
        QTest::newRow("reject") << "rejectButton" << false << 200 << R"({"ok":true})"
                                << "已驳回" << 1;
        // Status 200 but "ok" false: the decision is not confirmed, the report stays and the
        // notice carries the server's error.
        QTest::newRow("not confirmed")
            << "approveButton" << false << 200 << R"({"ok":false,"error":"已被处理"})"
            << "操作失败：已被处理" << 2;
        // On HTTP 500 the notice shows the status and the reply's error text.
        QTest::newRow("failed") << "rejectButton" << false << 500 << R"({"error":"x"})"
                                << R"(操作失败：HTTP 500: x)" << 2;
    }
    void decisions() {
        QFETCH(QString, button);
        QFETCH(bool, hideForm);
        QFETCH(int, status);
        QFETCH(QString, reply);
        QFETCH(QString, notice);
        QFETCH(int, left);
        // parseJson gives an optional, dereferenced here since each row's reply is valid JSON.
        route("POST", QStringLiteral("/education/exercise-flags/31/review"), *api::parseJson(reply), status);
        FlagReviewDialog* d = openQueue();
        FlagItem* card = cards(d).first();
        // Two clicks on the correction button open the form and close it again.
        if (hideForm) {
            child<QPushButton>(card, "correctionButton")->click();
            child<QPushButton>(card, "correctionButton")->click();
        }
        child<QPushButton>(card, button.toLatin1().constData())->click();
        QTRY_COMPARE(ui::Notice::current(window.get()), notice);
        QCOMPARE(d->state()->items().size(), left);
        const Json body = lastBody(QStringLiteral("/education/exercise-flags/31/review"));
        // The body holds only the action, with no correction, even in the row where the form was
        // opened and hidden.
        QCOMPARE(body, (Json{{"action", button == QLatin1String("approveButton") ? "approve" : "reject"}}));
        // A report that stays gets its buttons enabled again, so it can be decided once more.
        if (left == 2) {
            // The report stays and can be decided again.
            QTRY_VERIFY(child<QPushButton>(card, "approveButton")->isEnabled());
        } else {
            // A confirmed decision also removes the card from the dialog, not just the report from
            // the state.
            QTRY_COMPARE(cards(d).size(), 1);
        }
    }

    void busyWhileApproving() {
        // Holding the reply keeps the approval pending while the buttons are checked.
        server->hold("POST", apiPath(QStringLiteral("/education/exercise-flags/31/review")),
                     FakeReply::json(R"({"ok":true})"));
        FlagItem* card = cards(openQueue()).first();
        child<QPushButton>(card, "approveButton")->click();
        // Approve and reject are disabled while a decision is pending, so the report cannot be
        // decided twice.
        QVERIFY(!child<QPushButton>(card, "approveButton")->isEnabled());
        QVERIFY(!child<QPushButton>(card, "rejectButton")->isEnabled());
        // The correction button stays enabled during the wait.
        QVERIFY(child<QPushButton>(card, "correctionButton")->isEnabled());
        server->release("POST", apiPath(QStringLiteral("/education/exercise-flags/31/review")));
        QTRY_COMPARE(ui::Notice::current(window.get()), QStringLiteral("已通过"));
    }

    void loadOutcomes_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("reply");
        QTest::addColumn<QString>("text");
        // A refused load shows the status and the server's error in the error text.
        QTest::newRow("refused") << 403 << R"({"error":"需要管理员权限"})"
                                 << R"(加载审核队列失败：HTTP 403: 需要管理员权限)";
        // An empty queue shows the empty text rather than an error.
        QTest::newRow("empty") << 200 << R"({"ok":true,"flags":[]})"
                               << "暂无待审核项";
    }
    void loadOutcomes() {
        QFETCH(int, status);
        QFETCH(QString, reply);
        QFETCH(QString, text);
        route("GET", QStringLiteral("/education/exercise-flags"), *api::parseJson(reply), status);
        // Opened directly instead of through openQueue, which would route its own queue over this
        // row's reply.
        auto* d = qobject_cast<FlagReviewDialog*>(showFlagReview(window.get(), session)->panel());
        QTRY_VERIFY(!d->state()->loading());
        // Status 200 picks the empty text and any other status the error text.
        QLabel* shownText = child<QLabel>(d, status == 200 ? "emptyText" : "errorText");
        QVERIFY(shownText);
        QCOMPARE(shownText->text(), text);
    }
};

// QTEST_MAIN creates the application and runs every private slot, each _data slot feeding its
// test's rows.
QTEST_MAIN(TestFlagReview)
#include "tst_flag_review.moc"
