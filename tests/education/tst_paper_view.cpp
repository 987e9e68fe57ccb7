// The paper and exam view against the fake tenant server: loading a paper, the report, the exam's
// start, its countdown against the server's clock (an injected local clock), the automatic
// hand-in and the hand-ins that race it, refused hand-ins, appended exercises, the continue bar
// and the header's openers.

#include "education/exercise_card.h"
#include "education/exercise_card_state.h"
#include "education/paper_view.h"
#include "education/paper_view_state.h"

#include "api/paper_appended_bus.h"
#include "learning_fixture.h"
#include "ui/notice.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <atomic>
#include <thread>

using namespace vantrel;
using namespace vantrel::education;
using namespace vantrel::test;
using api::Json;

namespace {

// An exercise of type judge on paper 7 by default, with a stem that carries its id.
Json item(qint64 id, qint64 paperId = 7, const char* type = "judge") {
    return Json{{"id", id},           {"type", type},
                {"subject", "math"},  {"knowledgePoint", "函数"},
                {"paperId", paperId}, {"content", Json{{"stem", "题 " + std::to_string(id)}}}};
}

// Practice paper 7 with two judge items, 701 and 702; the pass score of 60 shows as a fact chip.
Json practiceReply() {
    return Json{{"ok", true},
                {"paper", Json{{"id", 7},
                               {"title", "高一数学 · 函数基础练习"},
                               {"subject", "math"},
                               {"grade", "高一"},
                               {"totalScore", 100},
                               {"passScore", 60},
                               {"paperType", "practice"}}},
                {"items", Json::array({item(701), item(702)})}};
}

// Exam paper 8 of 45 minutes. The exam key is set only when a session is given; without it, the
// exam loads as not started.
Json examReply(std::optional<Json> exam = {}, Json items = Json::array({item(801, 8), item(802, 8)})) {
    Json reply{{"ok", true},
               {"paper", Json{{"id", 8}, {"title", "随堂小测"}, {"durationMin", 45}, {"paperType", "exam"}}},
               {"items", std::move(items)}};
    if (exam)
        reply["exam"] = *exam;
    return reply;
}

// Fixed server time. It is years away from m_local, so a countdown right on both clocks can only
// come from the server's deadline and time.
const QDateTime kServerNow = QDateTime::fromString(QStringLiteral("2024-05-01T10:00:00Z"), Qt::ISODate);

// UTC text with milliseconds, as the session's times are sent.
QString iso(const QDateTime& t) {
    return t.toUTC().toString(Qt::ISODateWithMs);
}

// The deadline is serverNow plus remainingMs, so a view that counts from the server's pair starts
// at remainingMs, whatever the local clock reads.
Json examSession(const char* status, qint64 remainingMs) {
    return Json{{"status", status},
                {"deadlineAt", api::sstr(iso(kServerNow.addMSecs(remainingMs)))},
                {"serverNow", api::sstr(iso(kServerNow))}};
}

// accuracy is already a percentage (87.5), and the report shows it as 87.5% as it stands.
Json reportReply() {
    return Json{{"ok", true},        {"earned", 85},
                {"totalScore", 100}, {"accuracy", 87.5},
                {"correctCount", 7}, {"totalCount", 8},
                {"passed", true},    {"weakPoints", Json::array({"三角函数"})}};
}

QStringList factChips(QWidget* view) {
    QStringList out;
    for (QLabel* l : view->findChildren<QLabel*>(QStringLiteral("factChip")))
        out << l->text();
    return out;
}

// Whether the child with that object name is shown.
bool visible(QWidget* root, const char* name) {
    return shown(child(root, name));
}

} // namespace

// Each slot builds a PaperView with an injected clock and timing, answered by routed fake replies,
// and moves m_local to drive the exam's countdown.
class TstPaperView : public QObject, public LearningFixture {
    Q_OBJECT

    // A local clock the test moves; it has nothing to do with the server's.
    QDateTime m_local = QDateTime::fromString(QStringLiteral("2031-07-09T08:00:00Z"), Qt::ISODate);

    // Owned by the returned pointer and not parented. Asking does nothing, while onContinue and
    // the openers are optional. The 20 ms timing lets the 100 ms waits below span several ticks.
    std::unique_ptr<PaperView> view(qint64 paperId, QList<Exercise> exercises = {},
                                    std::function<void(QString, qint64)> onContinue = {},
                                    PaperViewOpeners openers = {}) {
        auto v = std::make_unique<PaperView>(
            paperId, std::move(exercises), session, [](QString) {}, std::move(onContinue),
            std::move(openers));
        // The clock reads m_local through this, so moving m_local moves the view's time.
        v->state()->setClock([this] { return m_local; });
        v->state()->setTimings({std::chrono::milliseconds(20)});
        v->resize(700, 900);
        return v;
    }
    QString submitPath(qint64 paperId) const {
        return QStringLiteral("/exercise/paper/%1/submit").arg(paperId);
    }

private slots:
    void init() { setUpSession(); }
    void cleanup() { tearDownSession(); }

    // The kind label is right before any load, since the view starts as a practice paper. After
    // the hand-in, the report replaces the hand-in button while the continue bar stays, and
    // practice cards are not locked.
    void practicePaperAndReport() {
        route("GET", QStringLiteral("/exercise/paper/7"), practiceReply());
        route("POST", submitPath(7), reportReply());
        auto v = view(7);
        QCOMPARE(labelText(v.get(), "paperKind"), QStringLiteral("📄 模拟卷"));
        v->show();
        QTRY_VERIFY(!v->state()->loading());
        QCOMPARE(labelText(v.get(), "paperTitle"), QStringLiteral("高一数学 · 函数基础练习"));
        QCOMPARE(factChips(v.get()), (QStringList{"学科：数学", "年级：高一", "满分：100", "及格：60"}));
        QCOMPARE(labelText(v.get(), "paperCount"), QStringLiteral("共 2 题"));
        QCOMPARE(v->cards().size(), 2);
        QCOMPARE(v->cards()[1]->state()->exercise().id, qint64(702));
        QVERIFY(!v->state()->isExam());
        QTRY_VERIFY(visible(v.get(), "continueBar"));
        QVERIFY(!visible(v.get(), "startExamButton"));

        child<QPushButton>(v.get(), "handInButton")->click();
        QTRY_VERIFY(visible(v.get(), "paperReport"));
        QCOMPARE(labelText(v.get(), "reportScore"), QStringLiteral("得分 85 / 100"));
        QCOMPARE(labelText(v.get(), "reportAccuracy"), QStringLiteral("正确率 87.5%"));
        QCOMPARE(labelText(v.get(), "reportCorrect"), QStringLiteral("答对 7/8"));
        QCOMPARE(labelText(v.get(), "reportPassed"), QStringLiteral("已及格"));
        QCOMPARE(labelText(v.get(), "weakPointChip"), QStringLiteral("三角函数"));
        QVERIFY(!visible(v.get(), "handInButton"));
        QVERIFY(visible(v.get(), "continueBar"));
        QVERIFY(!v->cards()[0]->state()->locked());
    }

    // Reals of the report read as the server meant them, not in 17 digits.
    void reportWithReals() {
        route("GET", QStringLiteral("/exercise/paper/7"), practiceReply());
        Json reply = reportReply();
        // 66.7 must show as 66.7, not as its 17-digit double. The real 100.0 shows as 100.0, while
        // reportReply's integer 100 shows as 100.
        reply["earned"] = 66.7;
        reply["totalScore"] = 100.0;
        reply["accuracy"] = 66.7;
        route("POST", submitPath(7), reply);
        auto v = view(7);
        v->show();
        QTRY_VERIFY(!v->state()->loading());
        child<QPushButton>(v.get(), "handInButton")->click();
        QTRY_VERIFY(visible(v.get(), "paperReport"));
        QCOMPARE(labelText(v.get(), "reportScore"), QStringLiteral("得分 66.7 / 100.0"));
        QCOMPARE(labelText(v.get(), "reportAccuracy"), QStringLiteral("正确率 66.7%"));
    }

    // Bank compose's count and the paper's own notice come together: both are read, in turn.
    void bankComposeNoticesInTurn() {
        route("GET", QStringLiteral("/exercise/paper/7"), practiceReply());
        route("GET", QStringLiteral("/exercise/bank"),
              Json{{"ok", true},
                   {"exercises", Json::array({Json{{"id", 5}, {"type", "fill"}, {"subject", "math"}}})}});
        route("POST", QStringLiteral("/exercise/paper/7/add-from-bank"),
              Json{{"ok", true}, {"added", 1}, {"deduped", 0}});
        // The view is a child of window, which deletes it; standard openers open the real bank
        // dialog inside window.
        QWidget window;
        window.resize(900, 600);
        auto* v = new PaperView(
            7, {}, session, [](QString) {}, {}, PaperViewOpeners::standard(), &window);
        v->resize(900, 600);
        window.show();
        QTRY_VERIFY(!v->state()->loading());
        child<QPushButton>(v, "bankComposeButton")->click();
        QCheckBox* check = nullptr;
        QTRY_VERIFY((check = window.findChild<QCheckBox*>(QStringLiteral("bankCheck"))));
        check->click();
        window.findChild<QPushButton*>(QStringLiteral("composeButton"))->click();
        // The appended count's notice shows first. Up to 15 s later, the generated-paper notice
        // follows it rather than replacing it.
        QTRY_COMPARE(ui::Notice::current(v), QStringLiteral("已追加 1 题（去重 0 题）到当前卷"));
        QTRY_COMPARE_WITH_TIMEOUT(ui::Notice::current(v),
                                  QStringLiteral("已生成模拟卷 #7，可在对话中说「打开我的模拟卷」查看"),
                                  15000);
    }

    // Exercises appended to this paper while a tutor's reply streams in.
    void appendedExercises_data() {
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<QList<qint64>>("ids");
        QTest::addColumn<bool>("reportCleared");
        // 703 is appended, while 701, already shown, and id 0 are skipped; the paper id may come
        // as numeric text. The other rows change nothing: another paper, added not being an array,
        // a single item that is not a map (which stops even the valid 705), and a paper id beyond
        // the integer range.
        QTest::newRow("new ones appended, a shown one not doubled")
            << QByteArray(R"({"paperId":7,"added":[{"id":703},{"id":701},{"id":0}]})")
            << QList<qint64>{701, 702, 703} << true;
        QTest::newRow("the paper's id as numeric text")
            << QByteArray(R"({"paperId":"7","added":[{"id":704}]})") << QList<qint64>{701, 702, 704} << true;
        QTest::newRow("another paper")
            << QByteArray(R"({"paperId":8,"added":[{"id":705}]})") << QList<qint64>{701, 702} << false;
        QTest::newRow("no added list")
            << QByteArray(R"({"paperId":7,"added":{"id":705}})") << QList<qint64>{701, 702} << false;
        QTest::newRow("an item that is not a map")
            << QByteArray(R"({"paperId":7,"added":[{"id":705},3]})") << QList<qint64>{701, 702} << false;
        QTest::newRow("a paper id far outside the integer range")
            << QByteArray(R"({"paperId":1e300,"added":[{"id":705}]})") << QList<qint64>{701, 702} << false;
    }
    void appendedExercises() {
        QFETCH(QByteArray, payload);
        QFETCH(QList<qint64>, ids);
        QFETCH(bool, reportCleared);
        route("GET", QStringLiteral("/exercise/paper/7"), practiceReply());
        route("POST", submitPath(7), reportReply());
        auto v = view(7);
        v->show();
        QTRY_VERIFY(!v->state()->loading());
        child<QPushButton>(v.get(), "handInButton")->click();
        // A report exists first, so each row can show whether an append clears it.
        QTRY_VERIFY(v->state()->report());

        api::PaperAppendedBus::publish(json(payload.constData()));
        QTest::qWait(20);
        QList<qint64> shownIds;
        for (ExerciseCard* c : v->cards())
            shownIds << c->state()->exercise().id;
        QCOMPARE(shownIds, ids);
        QCOMPARE(!v->state()->report(), reportCleared);
        // A cleared report brings the hand-in button back.
        QTRY_COMPARE(visible(v.get(), "handInButton"), reportCleared);
        QCOMPARE(labelText(v.get(), "paperCount"), QStringLiteral("共 %1 题").arg(ids.size()));
    }

    // The exam from its start to the automatic hand-in, against the server's clock.
    void examFromStartToTimeOut() {
        // The started session ends exactly 45 minutes after kServerNow.
        route("GET", QStringLiteral("/exercise/paper/8"), examReply());
        route("POST", QStringLiteral("/exercise/paper/8/start-exam"),
              Json{{"ok", true}, {"session", examSession("ongoing", 45 * 60 * 1000)}});
        route("POST", submitPath(8), reportReply());
        auto v = view(8);
        v->show();
        QTRY_VERIFY(!v->state()->loading());
        QCOMPARE(labelText(v.get(), "paperKind"), QStringLiteral("📝 考试卷"));
        QVERIFY(v->state()->notStarted());
        auto* start = child<QPushButton>(v.get(), "startExamButton");
        QTRY_VERIFY(shown(start));
        QCOMPARE(start->text(), QStringLiteral("开始考试（限时 45 分钟）"));
        // Before the start, the cards stay hidden and the hand-in button shows, but there is no
        // continue bar.
        QVERIFY(!visible(v.get(), "exerciseCard"));
        QVERIFY(visible(v.get(), "handInButton"));
        QVERIFY(!visible(v.get(), "continueBar"));

        start->click();
        QTRY_COMPARE(v->state()->examStatus().value_or(QString()), QStringLiteral("ongoing"));
        // 45 * 60 * 1000 ms of deadline minus serverNow reads 45:00.
        QCOMPARE(labelText(v.get(), "countdown"), QStringLiteral("⏱ 剩余 45:00"));
        QTRY_VERIFY(visible(v.get(), "countdown"));
        // In exam mode, each card's submit button only records the answer.
        for (ExerciseCard* c : v->cards()) {
            QVERIFY(c->state()->exercise().examMode);
            QCOMPARE(child<QPushButton>(c, "submitButton")->text(), QStringLiteral("记录答案"));
        }

        // 44:55 on the local clock leaves 5 s of the server's 45:00, still not enough for a
        // hand-in.
        m_local = m_local.addSecs(44 * 60 + 55);
        QTRY_COMPARE(labelText(v.get(), "countdown"), QStringLiteral("⏱ 剩余 00:05"));
        QCOMPARE(count(submitPath(8)), 0);
        // Remaining reaches zero, which hands the paper in once by itself.
        m_local = m_local.addSecs(5);
        QTRY_COMPARE(count(submitPath(8)), 1);
        QTRY_COMPARE(v->state()->examStatus().value_or(QString()), QStringLiteral("submitted"));
        QVERIFY(v->state()->report());
        QTRY_COMPARE(labelText(v.get(), "lockedLine"), QStringLiteral("✅ 本卷已交卷。"));
        QVERIFY(visible(v.get(), "lockedLine"));
        // Once handed in, the cards' buttons read 已收卷, and the hand-in button is gone.
        QCOMPARE(child<QPushButton>(v->cards()[0], "submitButton")->text(), QStringLiteral("已收卷"));
        QVERIFY(!visible(v.get(), "handInButton"));
        QTest::qWait(100);
        QCOMPARE(count(submitPath(8)), 1); // the countdown stopped
    }

    void countdown_data() {
        QTest::addColumn<qint64>("remainingMs"); // deadlineAt minus serverNow
        QTest::addColumn<bool>("withDeadline");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("handsIn");
        // Under an hour reads mm:ss, and an hour or more reads h:mm:ss: 3723000 ms is 1:02:03. A
        // 400 ms remainder already counts as time up and hands in, as does a deadline already
        // past. Without deadlineAt there is no countdown text and no hand-in.
        QTest::newRow("59:05") << qint64((59 * 60 + 5) * 1000) << true << "⏱ 剩余 59:05" << false;
        QTest::newRow("1:02:03") << qint64((3600 + 2 * 60 + 3) * 1000) << true << "⏱ 剩余 1:02:03" << false;
        QTest::newRow("an hour, whatever the local clock says")
            << qint64(3600 * 1000) << true << "⏱ 剩余 1:00:00" << false;
        QTest::newRow("0.4 seconds") << qint64(400) << true << "⏰ 时间到，正在收卷…" << true;
        QTest::newRow("already past") << qint64(-10000) << true << "⏰ 时间到，正在收卷…" << true;
        QTest::newRow("no deadline") << qint64(600000) << false << "" << false;
    }
    void countdown() {
        QFETCH(qint64, remainingMs);
        QFETCH(bool, withDeadline);
        QFETCH(QString, text);
        QFETCH(bool, handsIn);
        Json exam = examSession("ongoing", remainingMs);
        if (!withDeadline)
            exam.erase("deadlineAt");
        // An ongoing exam as loaded: the countdown starts with the load.
        route("GET", QStringLiteral("/exercise/paper/8"), examReply(exam));
        route("POST", submitPath(8), reportReply());
        auto v = view(8);
        v->show();
        QTRY_VERIFY(!v->state()->loading());
        // The text is right as soon as loading ends, before any tick.
        QCOMPARE(v->state()->countdown(), text);
        if (handsIn)
            QTRY_COMPARE(count(submitPath(8)), 1);
        QTest::qWait(100); // a few ticks: no further hand-in, and the text stays
        QCOMPARE(count(submitPath(8)), handsIn ? 1 : 0);
        if (!handsIn)
            QCOMPARE(v->state()->countdown(), text);
    }

    // The time-out's hand-in racing the learner's: whichever reply comes last, a refused one
    // never replaces an accepted report.
    void racingHandIns_data() {
        QTest::addColumn<int>("acceptedDelayMs");
        QTest::addColumn<int>("refusedDelayMs");
        // The accepted reply waits long enough that the time-out's hand-in is sent meanwhile,
        // even on a busy machine.
        QTest::newRow("accepted first") << 1500 << 2500;
        QTest::newRow("refused first") << 1500 << 0;
    }
    void racingHandIns() {
        QFETCH(int, acceptedDelayMs);
        QFETCH(int, refusedDelayMs);
        route("GET", QStringLiteral("/exercise/paper/8"), examReply(examSession("ongoing", 60000)));
        // The handler runs off the test thread, so the call counter is atomic and shared by value.
        auto calls = std::make_shared<std::atomic<int>>(0);
        server->on("POST", apiPath(submitPath(8)), [=](const RecordedRequest&) {
            const bool first = calls->fetch_add(1) == 0;
            std::this_thread::sleep_for(std::chrono::milliseconds(first ? acceptedDelayMs : refusedDelayMs));
            return first ? FakeReply::json(api::dumpJson(reportReply()))
                         : FakeReply::json(R"({"ok":false,"error":"本卷已交卷"})");
        });
        auto v = view(8);
        v->show();
        QTRY_COMPARE(v->state()->examStatus().value_or(QString()), QStringLiteral("ongoing"));
        child<QPushButton>(v.get(), "handInButton")->click(); // the learner's
        QTRY_COMPARE(count(submitPath(8)), 1);
        // 61 s on the local clock passes the 60 s deadline while the learner's submit is still
        // pending. The time-out sends a second submit anyway, as the count of 2 shows.
        m_local = m_local.addSecs(61); // the time-out's
        QTRY_COMPARE(count(submitPath(8)), 2);
        // Whichever order the replies come in, the accepted report stays, the status is submitted
        // and no message shows.
        QTRY_VERIFY(!v->state()->submitting());
        QVERIFY(v->state()->report());
        QCOMPARE(v->state()->examStatus().value_or(QString()), QStringLiteral("submitted"));
        QVERIFY(!v->state()->message());
        QTRY_VERIFY(visible(v.get(), "paperReport"));
        QVERIFY(!visible(v.get(), "paperMessage"));
    }

    // A refused exam hand-in is not a hand-in; a practice paper's keeps its button silently.
    void refusedHandIn_data() {
        QTest::addColumn<bool>("exam");
        QTest::newRow("exam") << true;
        QTest::newRow("practice") << false;
    }
    void refusedHandIn() {
        QFETCH(bool, exam);
        const qint64 paperId = exam ? 8 : 7;
        route("GET", QStringLiteral("/exercise/paper/%1").arg(paperId),
              exam ? examReply(examSession("ongoing", 600000)) : practiceReply());
        route("POST", submitPath(paperId), Json{{"ok", false}, {"error", "稍后再试"}});
        auto v = view(paperId);
        v->show();
        QTRY_VERIFY(!v->state()->loading());
        child<QPushButton>(v.get(), "handInButton")->click();
        QTRY_COMPARE(count(submitPath(paperId)), 1);
        QTRY_VERIFY(!v->state()->submitting());
        QVERIFY(!v->state()->report());
        QVERIFY(!v->state()->locked());
        QTRY_VERIFY(visible(v.get(), "handInButton"));
        if (exam) {
            QCOMPARE(v->state()->examStatus().value_or(QString()), QStringLiteral("ongoing"));
            QCOMPARE(labelText(v.get(), "paperMessage"), QStringLiteral("交卷失败，请重试"));
            QVERIFY(visible(v.get(), "paperMessage"));
            QVERIFY(!child<QPushButton>(v->cards()[0], "submitButton")
                         ->text()
                         .contains(QStringLiteral("已收卷")));
        } else {
            QVERIFY(!visible(v.get(), "paperMessage"));
        }
        // Handing in again.
        route("POST", submitPath(paperId), reportReply());
        child<QPushButton>(v.get(), "handInButton")->click();
        QTRY_VERIFY(v->state()->report());
        QVERIFY(!visible(v.get(), "paperMessage"));
    }

    void handInFailure() {
        route("GET", QStringLiteral("/exercise/paper/7"), practiceReply());
        // The body is not JSON, so the message carries only the HTTP status.
        server->on("POST", apiPath(submitPath(7)), FakeReply::json("boom", 500));
        auto v = view(7);
        v->show();
        QTRY_VERIFY(!v->state()->loading());
        child<QPushButton>(v.get(), "handInButton")->click();
        QTRY_COMPARE(labelText(v.get(), "paperMessage"), QStringLiteral("交卷失败：HTTP 500"));
        QVERIFY(!v->state()->report());
        // Polled, since the button is re-enabled only once the failed reply has been handled.
        QTRY_VERIFY(child<QPushButton>(v.get(), "handInButton")->isEnabled());
    }

    // An ongoing exam whose load reads no items still shows its cards in exam mode.
    void ongoingExamWithoutItems() {
        // The load has an ongoing session but an empty items array, so the exercises given to
        // view() are the ones shown, in exam mode and with no ask button.
        route("GET", QStringLiteral("/exercise/paper/8"),
              examReply(examSession("ongoing", 600000), Json::array()));
        QList<Exercise> given{Exercise::fromJson(item(801, 8)), Exercise::fromJson(item(802, 8))};
        auto v = view(8, given);
        v->show();
        QTRY_COMPARE(v->state()->examStatus().value_or(QString()), QStringLiteral("ongoing"));
        QCOMPARE(v->cards().size(), 2);
        for (ExerciseCard* c : v->cards()) {
            QVERIFY(c->state()->exercise().examMode);
            QVERIFY(!shown(child(c, "askButton")));
        }
    }

    void startFailures_data() {
        QTest::addColumn<FakeReply>("reply");
        QTest::addColumn<QString>("message");
        // A refusal, a session that is not a map, and an HTTP error all leave the exam not
        // started, with the start button enabled again; only the HTTP case names the status.
        QTest::newRow("refused") << FakeReply::json(R"({"ok":false})") << "开始考试失败，请重试";
        QTest::newRow("no session map")
            << FakeReply::json(R"({"ok":true,"session":"x"})") << "开始考试失败，请重试";
        QTest::newRow("HTTP error") << FakeReply::json("boom", 500) << "开始考试失败：HTTP 500";
    }
    void startFailures() {
        QFETCH(FakeReply, reply);
        QFETCH(QString, message);
        route("GET", QStringLiteral("/exercise/paper/8"), examReply());
        server->on("POST", apiPath(QStringLiteral("/exercise/paper/8/start-exam")), reply);
        auto v = view(8);
        v->show();
        QTRY_VERIFY(!v->state()->loading());
        child<QPushButton>(v.get(), "startExamButton")->click();
        QTRY_COMPARE(labelText(v.get(), "paperMessage"), message);
        QVERIFY(v->state()->notStarted());
        QTRY_VERIFY(child<QPushButton>(v.get(), "startExamButton")->isEnabled());
    }

    // An exam that is over when loaded: locked cards and the line for its status.
    void examOverWhenLoaded_data() {
        // The exam map holds only a status. expired has its own line, and any other status, such
        // as graded, reads like submitted. The locked cards are not in exam mode.
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("line");
        QTest::newRow("submitted") << "submitted"
                                   << "✅ 本卷已交卷。";
        QTest::newRow("expired") << "expired"
                                 << "⏰ 考试时间已到，试卷已自动收卷。";
        QTest::newRow("another status") << "graded"
                                        << "✅ 本卷已交卷。";
    }
    void examOverWhenLoaded() {
        QFETCH(QString, status);
        QFETCH(QString, line);
        route("GET", QStringLiteral("/exercise/paper/8"), examReply(Json{{"status", api::sstr(status)}}));
        auto v = view(8);
        v->show();
        QTRY_VERIFY(v->state()->locked());
        QTRY_VERIFY(visible(v.get(), "lockedLine"));
        QCOMPARE(labelText(v.get(), "lockedLine"), line);
        QVERIFY(!visible(v.get(), "handInButton"));
        QVERIFY(!v->cards()[0]->state()->exercise().examMode);
        QVERIFY(v->cards()[0]->state()->locked());
    }

    // A load that fails leaves the view with the exercises it was given.
    void failedLoad_data() {
        // Each reply fails the whole load: HTTP 500, ok as the text "true" rather than a bool, a
        // paper that is not a map, and durationMin as text. The view keeps the one given exercise,
        // the default kind label and both bars, with no title.
        QTest::addColumn<FakeReply>("reply");
        QTest::newRow("HTTP error") << FakeReply::json("boom", 500);
        QTest::newRow("not accepted") << FakeReply::json(R"({"ok":"true","paper":{}})");
        QTest::newRow("paper not a map") << FakeReply::json(R"({"ok":true,"paper":"x"})");
        QTest::newRow("duration as text")
            << FakeReply::json(R"({"ok":true,"paper":{"durationMin":"45"},"items":[]})");
    }
    void failedLoad() {
        QFETCH(FakeReply, reply);
        server->on("GET", apiPath(QStringLiteral("/exercise/paper/7")), reply);
        auto v = view(7, {Exercise::fromJson(item(701))});
        v->show();
        QTRY_VERIFY(!v->state()->loading());
        QVERIFY(!v->state()->paper());
        QCOMPARE(labelText(v.get(), "paperKind"), QStringLiteral("📄 模拟卷"));
        QVERIFY(!child(v.get(), "paperTitle"));
        QCOMPARE(v->cards().size(), 1);
        QVERIFY(visible(v.get(), "continueBar"));
        QVERIFY(visible(v.get(), "handInButton"));
    }

    void continueText_data() {
        QTest::addColumn<QString>("count");
        QTest::addColumn<QString>("topic");
        QTest::addColumn<QString>("text");
        // The count is trimmed before it is read, and text that is not a number or is beyond the
        // integer range falls back to 3. Zero and negative numbers pass through unchanged. A topic
        // of only blanks counts as none, and a given topic adds 主题为「…」.
        QTest::newRow("not a number, no topic") << "abc"
                                                << "  "
                                                << "请再出 3 道练习题，难度适中，附答案与解析。";
        QTest::newRow("blanks around 5, a topic")
            << " 5 "
            << "三角函数"
            << "请再出 5 道练习题，主题为「三角函数」，难度适中，附答案与解析。";
        QTest::newRow("0 and negative numbers are sent") << "-2"
                                                         << ""
                                                         << "请再出 -2 道练习题，难度适中，附答案与解析。";
        QTest::newRow("beyond the integer range") << "99999999999999999999"
                                                  << ""
                                                  << "请再出 3 道练习题，难度适中，附答案与解析。";
    }
    void continueText() {
        QFETCH(QString, count);
        QFETCH(QString, topic);
        QFETCH(QString, text);
        QCOMPARE(PaperViewState::continueText(count, topic), text);
    }

    void continueBar() {
        route("GET", QStringLiteral("/exercise/paper/7"), practiceReply());
        QList<QPair<QString, qint64>> sent;
        // With onContinue given, the click sends right away, before the load has come back, with
        // the paper id from the constructor.
        auto v = view(7, {}, [&sent](QString text, qint64 paperId) { sent.append({text, paperId}); });
        v->show();
        child<QLineEdit>(v.get(), "continueTopic")->setText(QStringLiteral("数列"));
        child<QPushButton>(v.get(), "continueButton")->click();
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent[0].first,
                 QStringLiteral("请再出 3 道练习题，主题为「数列」，难度适中，附答案与解析。"));
        QCOMPARE(sent[0].second, qint64(7));
        // Sending keeps the topic in the field and the button enabled.
        QCOMPARE(child<QLineEdit>(v.get(), "continueTopic")->text(), QStringLiteral("数列"));
        QVERIFY(child<QPushButton>(v.get(), "continueButton")->isEnabled());

        // Without onContinue, the continue button is disabled.
        auto without = view(7);
        QVERIFY(!child<QPushButton>(without.get(), "continueButton")->isEnabled());
    }

    // The header's openers get the session and the paper; without them their buttons are off.
    void openers() {
        route("GET", QStringLiteral("/exercise/paper/7"), practiceReply());
        QStringList opened;
        PaperViewOpeners o;
        // Each opener records whether it got the test's own session. wrongBook also records
        // whether it got a callable ask callback.
        o.wrongBook = [&](QWidget*, std::shared_ptr<core::Session> s, PaperViewOpeners::AskCallback ask) {
            opened << QStringLiteral("wrongBook:%1:%2").arg(s == session).arg(bool(ask));
        };
        o.bankCompose = [&](QWidget*, std::shared_ptr<core::Session> s, qint64 paperId,
                            std::function<void(qint64)> onAdded) {
            opened << QStringLiteral("bank:%1:%2").arg(s == session).arg(paperId);
            // Reporting the paper id back is what brings the generated-paper notice for #7.
            onAdded(paperId);
        };
        o.diagnosis = [&](QWidget*, std::shared_ptr<core::Session> s, PaperViewOpeners::AskCallback) {
            opened << QStringLiteral("diagnosis:%1").arg(s == session);
        };
        QWidget window;
        window.resize(900, 600);
        // The view is a child of window, which deletes it; the clicks happen before any load
        // completes.
        auto* v = new PaperView(
            7, {}, session, [](QString) {}, {}, o, &window);
        window.show();
        for (const char* name : {"wrongBookButton", "bankComposeButton", "diagnosisButton"})
            child<QPushButton>(v, name)->click();
        QCOMPARE(opened, (QStringList{"wrongBook:1:1", "bank:1:7", "diagnosis:1"}));
        QCOMPARE(ui::Notice::current(v),
                 QStringLiteral("已生成模拟卷 #7，可在对话中说「打开我的模拟卷」查看"));

        // With default-constructed openers, all three header buttons are disabled.
        auto plain = view(7);
        for (const char* name : {"wrongBookButton", "bankComposeButton", "diagnosisButton"})
            QVERIFY(!child<QPushButton>(plain.get(), name)->isEnabled());
    }
};

QTEST_MAIN(TstPaperView)
#include "tst_paper_view.moc"
