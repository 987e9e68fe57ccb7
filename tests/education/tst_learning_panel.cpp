// The learning panel against the fake tenant server: the figures, the subject tiles reopening the
// panel for one subject, weak points and their toggle, recommendations asking the tutor, recent
// attempts with redo and the full history, and the administrators' review entry.

#include "education/exercise_card.h"
#include "education/flag_review_dialog.h"
#include "education/history_dialog.h"
#include "education/learning_panel.h"
#include "education/learning_panel_dialog_state.h"

#include "learning_fixture.h"
#include "ui/overlay.h"

#include <QPushButton>

using namespace vantrel;
using namespace vantrel::education;
using namespace vantrel::test;
using api::Json;

namespace {

// n math attempts with ids 100 + i. They alternate right and wrong, starting with the right one at
// i = 0.
Json attempts(int n) {
    Json list = Json::array();
    for (int i = 0; i < n; ++i)
        list.push_back(Json{{"exerciseId", 100 + i},
                            {"subject", "math"},
                            {"type", "single"},
                            {"prompt", "第" + std::to_string(i) + "题"},
                            {"isCorrect", i % 2 == 0}});
    return list;
}

// n math points named 点0, 点1 and so on, each at mastery 0.3.
Json weak(int n) {
    Json list = Json::array();
    for (int i = 0; i < n; ++i)
        list.push_back(
            Json{{"subject", "math"}, {"knowledgePoint", "点" + std::to_string(i)}, {"mastery", 0.3}});
    return list;
}

// Each top-level key of `fields` is added to the progress object or replaces a key there, on top
// of the default overview (40 attempts, accuracy 0.8567, mastery 0.5, 31 exercises). `fields` must
// be a JSON object; Json::object() leaves only the overview.
Json progress(Json fields) {
    Json p = Json{
        {"overview",
         Json{{"attempts", 40}, {"accuracy", 0.8567}, {"overallMastery", 0.5}, {"distinctExercises", 31}}}};
    for (auto it = fields.begin(); it != fields.end(); ++it)
        p[it.key()] = it.value();
    return Json{{"ok", true}, {"progress", p}};
}

// Texts of every label with that object name, in findChildren order, which the comparisons below
// rely on.
QStringList texts(QWidget* root, const char* name) {
    QStringList out;
    for (QLabel* l : root->findChildren<QLabel*>(QLatin1String(name)))
        out << l->text();
    return out;
}

} // namespace

// Each slot opens the panel in a fresh window through showLearningPanel, answered by routed fake
// replies, and inspects the overlays it opens.
class TestLearningPanel : public QObject, public LearningFixture {
    Q_OBJECT
    std::unique_ptr<QWidget> window;

    // Routes progress and recommend before opening, since the panel asks for both on load. The
    // grade 高二 and the track 理科 are passed through to the queries.
    LearningPanelDialog* openPanel(const Json& progressReply, const Json& suggestions = Json::array(),
                                   bool isAdmin = false, std::function<void(QString)> onAsk = {},
                                   std::optional<QString> subject = {}) {
        route("GET", QStringLiteral("/learning/progress"), progressReply);
        route("GET", QStringLiteral("/learning/recommend"), Json{{"ok", true}, {"suggestions", suggestions}});
        showLearningPanel(window.get(), session, QStringLiteral("高二"), isAdmin, std::move(onAsk),
                          QStringLiteral("理科"), std::move(subject));
        return loadedPanel();
    }
    // The checks run in a lambda because QTRY_VERIFY and QVERIFY return from the function they sit
    // in, which must return void. On failure the test is already marked failed, and p may be null.
    // The panel taken is that of the last open overlay, returned only once its state has stopped
    // loading.
    LearningPanelDialog* loadedPanel() {
        LearningPanelDialog* p = nullptr;
        [&] {
            QTRY_VERIFY(!ui::Overlay::openIn(window.get()).isEmpty());
            p = qobject_cast<LearningPanelDialog*>(ui::Overlay::openIn(window.get()).last()->panel());
            QVERIFY(p);
            QTRY_VERIFY(!p->state()->loading());
        }();
        return p;
    }

private slots:
    // A shown 1400 by 900 window as the overlays' host, new for each test.
    void init() {
        setUpSession();
        window = std::make_unique<QWidget>();
        window->resize(1400, 900);
        window->show();
    }
    void cleanup() {
        // The window, with every overlay and dialog inside it, is destroyed before the session is
        // torn down.
        window.reset();
        tearDownSession();
    }

    // 0.8567 gives 85.67%, shown as 85.7% with one decimal and 86% whole; 0.596 gives 59.6% and
    // 60%; 0.00049 gives 0.049%, shown as 0.0% and 0%.
    void figures_data() {
        QTest::addColumn<double>("fraction");
        QTest::addColumn<QString>("oneDecimal");
        QTest::addColumn<QString>("whole");
        QTest::newRow("0.8567") << 0.8567 << "85.7%"
                                << "86%";
        QTest::newRow("0.596") << 0.596 << "59.6%"
                               << "60%";
        QTest::newRow("0.00049") << 0.00049 << "0.0%"
                                 << "0%";
        QTest::newRow("1") << 1.0 << "100.0%"
                           << "100%";
    }
    void figures() {
        QFETCH(double, fraction);
        QFETCH(QString, oneDecimal);
        QFETCH(QString, whole);
        QCOMPARE(LearningPanelDialogState::oneDecimalPercent(fraction), oneDecimal);
        QCOMPARE(LearningPanelDialogState::wholePercent(fraction), whole);
    }

    // The observing row, with 2 more correct answers needed, adds "待观察 · 再对2题" after the subject,
    // the point and the rounded mastery. The row with no status and 0 needed shows only the
    // subject, the point and 20%.
    void weakChipText_data() {
        QTest::addColumn<QString>("point");
        QTest::addColumn<QString>("text");
        QTest::newRow("observing")
            << R"({"subject":"math","knowledgePoint":"函数","mastery":0.45,"status":"observing","correctToPass":2})"
            << "数学·函数（45%） 待观察 · 再对2题";
        QTest::newRow("weak")
            << R"({"subject":"physics","knowledgePoint":"电场","mastery":0.2,"correctToPass":0})"
            << "物理·电场（20%）";
    }
    void weakChipText() {
        QFETCH(QString, point);
        QFETCH(QString, text);
        QCOMPARE(LearningPanelDialogState::weakChipText(WeakPoint::fromJson(*api::parseJson(point))), text);
    }

    void overviewAndRequests() {
        // An empty progress except for the overview: the four figures appear in order, and every
        // section shows its empty text. The recommend query carries the grade and track and has no
        // subject key when the panel has no subject. For a user who is not an admin, there is no
        // flagReviewButton.
        LearningPanelDialog* p = openPanel(progress(Json::object()));
        QCOMPARE(labelText(p, "dialogTitle"), QStringLiteral("📊 学情看板"));
        QCOMPARE(texts(p, "statValue"), (QStringList{"40", "85.7%", "50.0%", "31"}));
        QCOMPARE(texts(p, "statLabel"), (QStringList{"练习次数", "正确率", "平均掌握度", "已练习题"}));
        const auto q = server->last(apiPath(QStringLiteral("/learning/recommend")))->query;
        QCOMPARE(q.value("grade"), QStringLiteral("高二"));
        QCOMPARE(q.value("track"), QStringLiteral("理科"));
        QVERIFY(!q.contains("subject"));
        QVERIFY(child<QLabel>(p, "subjectsEmpty"));
        QVERIFY(child<QLabel>(p, "weakEmpty"));
        QVERIFY(child<QLabel>(p, "recommendEmpty"));
        QVERIFY(!child<QWidget>(p, "recentRow"));
        QVERIFY(!child<QWidget>(p, "flagReviewButton"));
    }

    void loadFailure() {
        route("GET", QStringLiteral("/learning/progress"), progress(Json::object()));
        // Only the recommend call fails, yet the whole panel shows the error, with the server's
        // error field after the HTTP status, and no overview card.
        route("GET", QStringLiteral("/learning/recommend"), json(R"({"error":"x"})"), 500);
        showLearningPanel(window.get(), session, QString(), false, {}, std::nullopt);
        LearningPanelDialog* p = loadedPanel();
        QCOMPARE(labelText(p, "errorText"), QStringLiteral(R"(加载学情失败：HTTP 500: x)"));
        QVERIFY(!child<QWidget>(p, "overviewCard"));
    }

    // A subject tile shows the rounded mastery in the band of the unrounded one, and reopens the
    // panel for its subject; that panel shows the first subject's mastery, else the overall one.
    void subjectTileReopens() {
        // 0.596 shows 60% while staying in the Low band (see masteryBand).
        LearningPanelDialog* p = openPanel(progress(
            Json{{"subjects",
                  json(R"([{"subject":"math","mastery":0.596},{"subject":"physics","mastery":0.8}])")}}));
        QCOMPARE(texts(p, "tilePercent"), (QStringList{"60%", "80%"}));
        QList<QAbstractButton*> tiles = p->findChildren<QAbstractButton*>(QStringLiteral("subjectTile"));
        QCOMPARE(tiles.size(), 2);
        // Rerouted before the click, so the reopened panel's progress has no subjects entry at
        // all.
        route("GET", QStringLiteral("/learning/progress"), progress(Json{{"subjects", Json::array()}}));
        tiles.first()->click();
        // The click replaces the panel, so one overlay remains, with a new panel for math.
        QTRY_COMPARE(ui::Overlay::openIn(window.get()).size(), 1);
        LearningPanelDialog* again = loadedPanel();
        QVERIFY(again != p);
        QCOMPARE(labelText(again, "dialogTitle"), QStringLiteral("📊 数学 学情"));
        QCOMPARE(server->last(apiPath(QStringLiteral("/learning/progress")))->query.value("subject"),
                 QStringLiteral("math"));
        QCOMPARE(labelText(again, "masteryFigure"), QStringLiteral("50.0%")); // the overall mastery
    }

    // Three chips show at first; a fourth point is the first to bring the toggle.
    void weakToggle_data() {
        QTest::addColumn<int>("points");
        QTest::newRow("three") << 3;
        QTest::newRow("four") << 4;
    }
    void weakToggle() {
        QFETCH(int, points);
        LearningPanelDialog* p = openPanel(progress(Json{{"weakPoints", weak(points)}}));
        QCOMPARE(p->findChildren<QWidget*>(QStringLiteral("weakChip")).size(), 3);
        auto* toggle = child<QPushButton>(p, "weakToggle");
        if (points == 3) {
            QVERIFY(!toggle);
            return;
        }
        // The toggle's text carries the full number of points, and after the click it reads 收起
        // with all four chips shown.
        QCOMPARE(toggle->text(), QStringLiteral("查看全部薄弱点（4）"));
        toggle->click();
        QCOMPARE(p->findChildren<QWidget*>(QStringLiteral("weakChip")).size(), 4);
        QCOMPARE(child<QPushButton>(p, "weakToggle")->text(), QStringLiteral("收起"));
    }

    void banners() {
        // A mastered point with an empty knowledgePoint shows as （未标注）. reviewDue is counted by
        // entries, so two entries for the same subject still read 2.
        LearningPanelDialog* p = openPanel(progress(Json{
            {"mastered",
             json(
                 R"([{"subject":"math","knowledgePoint":"数列"},{"subject":"physics","knowledgePoint":""}])")},
            {"reviewDue", json(R"([{"subject":"math"},{"subject":"math"}])")}}));
        QCOMPARE(labelText(p, "masteredText"),
                 QStringLiteral("🎉 太棒了！最近攻克了 2 个知识点：数学·数列、物理·（未标注）"));
        QCOMPARE(labelText(p, "reviewDueText"), QStringLiteral("⏰ 2 个知识点超过 14 天没练了，该复习啦"));
        // No weak points were given, yet weakEmpty is absent here while the banners show.
        QVERIFY(!child<QLabel>(p, "weakEmpty"));
    }

    // "让老师出这题" closes the panel, then asks, also with an empty prompt.
    void recommendationAsks() {
        QStringList asked;
        bool openWhenAsked = true;
        // Four suggestions, of which three show before the toggle. Titles read subject·point, or
        // the subject alone, and priorities map through priorityLabel. The first suggestion's
        // prompt is empty.
        Json suggestions = json(
            R"([{"subject":"math","knowledgePoint":"函数","priority":"high","reason":"掌握度低","prompt":""},
            {"subject":"physics","priority":"low","reason":"间隔复习","prompt":"出两道题"},
            {"subject":"english","priority":"medium","reason":"r","prompt":"p"},
            {"subject":"math","reason":"r","prompt":"p"}])");
        LearningPanelDialog* p = openPanel(progress(Json::object()), suggestions, false, [&](QString text) {
            asked << text;
            // Records whether any overlay is still open at the moment of asking, to check that the
            // panel closed first.
            openWhenAsked = !ui::Overlay::openIn(window.get()).isEmpty();
        });
        QCOMPARE(texts(p, "recommendTitle"), (QStringList{"数学·函数", "物理", "英语"}));
        QCOMPARE(texts(p, "recommendSubtitle"),
                 (QStringList{"高优先级 · 掌握度低", "复习 · 间隔复习", "建议 · r"}));
        QCOMPARE(child<QPushButton>(p, "recommendToggle")->text(), QStringLiteral("查看全部推荐（4）"));
        p->findChildren<QPushButton*>(QStringLiteral("askTutorButton")).first()->click();
        // The empty prompt is still passed on, as an empty QString.
        QCOMPARE(asked, QStringList{QString()});
        QVERIFY(!openWhenAsked);
    }

    // Five attempts show; a sixth brings "查看全部历史", which opens the history with the panel's
    // filter; a row asks for the exercise and opens the redo dialog above everything.
    void recentAndHistory_data() {
        QTest::addColumn<int>("n");
        QTest::newRow("five") << 5;
        QTest::newRow("six") << 6;
    }
    // At most five recent rows show, and allHistoryButton appears only when there are more. The
    // history dialog must carry the panel's subject, grade and track.
    void recentAndHistory() {
        QFETCH(int, n);
        LearningPanelDialog* p = openPanel(progress(Json{{"recent", attempts(n)}}), Json::array(), false, {},
                                           QStringLiteral("math"));
        QCOMPARE(p->findChildren<QWidget*>(QStringLiteral("recentRow")).size(), 5);
        auto* all = child<QPushButton>(p, "allHistoryButton");
        QCOMPARE(all != nullptr, n == 6);
        if (!all)
            return;
        route(
            "GET", QStringLiteral("/learning/history"),
            json(
                R"({"ok":true,"items":[{"exerciseId":100,"subject":"math","type":"single","prompt":"第0题"}],"hasMore":false,"total":1})"));
        // Routes exercise 100 so the redo dialog can load the first history row's exercise.
        route("GET", QStringLiteral("/exercise/100"),
              json(R"({"exercise":{"id":100,"type":"judge","subject":"math","content":{"stem":"第0题"}}})"));
        all->click();
        QTRY_VERIFY(window->findChild<HistoryDialog*>());
        QTRY_COMPARE(count(QStringLiteral("/learning/history")), 1);
        const auto q = server->last(apiPath(QStringLiteral("/learning/history")))->query;
        QCOMPARE(q.value("subject"), QStringLiteral("math"));
        QCOMPARE(q.value("grade"), QStringLiteral("高二"));
        QCOMPARE(q.value("track"), QStringLiteral("理科"));
        auto* history = window->findChild<HistoryDialog*>();
        QTRY_VERIFY(history->findChild<QAbstractButton*>(QStringLiteral("historyRow")));
        history->findChild<QAbstractButton*>(QStringLiteral("historyRow"))->click();
        // Three overlays: the panel, the history and the redo dialog last, on top.
        QTRY_COMPARE(ui::Overlay::openIn(window.get()).size(), 3);
        ui::Overlay* redo = ui::Overlay::openIn(window.get()).last();
        QCOMPARE(labelText(redo, "redoTitle"), QStringLiteral("重做练习"));
        QVERIFY(redo->findChild<ExerciseCard*>());
    }

    void adminSeesReview() {
        // With isAdmin set, flagReviewButton appears. Its dialog opens as a second overlay above
        // the panel.
        LearningPanelDialog* p = openPanel(progress(Json::object()), Json::array(), true);
        auto* review = child<QPushButton>(p, "flagReviewButton");
        QVERIFY(review);
        route("GET", QStringLiteral("/education/exercise-flags"), json(R"({"ok":true,"flags":[]})"));
        review->click();
        QTRY_VERIFY(window->findChild<FlagReviewDialog*>());
        QCOMPARE(ui::Overlay::openIn(window.get()).size(), 2);
    }
};

QTEST_MAIN(TestLearningPanel)
#include "tst_learning_panel.moc"
