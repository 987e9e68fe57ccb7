// The diagnosis against the fake tenant server: the overview's tiles and percentages, the focus
// chips, the start giving a paper (which opens in its own dialog), gaps, or a failure.

#include "education/diagnosis_dialog.h"
#include "education/diagnosis_dialog_state.h"
#include "education/paper_view.h"
#include "education/paper_view_state.h"

#include "learning_fixture.h"
#include "ui/overlay.h"

#include <QPushButton>

using namespace vantrel;
using namespace vantrel::education;
using namespace vantrel::test;
using api::Json;

// Each test builds its own fake server and signed-in session in init and drops them in cleanup, so
// routes, request counts and held replies never carry over between tests. Every route is
// registered before the code under test sends its request.
class TestDiagnosis : public QObject, public LearningFixture {
    Q_OBJECT

    // A state whose report has loaded.
    std::unique_ptr<DiagnosisDialogState> loaded(const Json& reply) {
        // The report is routed before the state exists because load() sends the GET at once. The
        // caller gets a state whose loading flag has already dropped, so canStart() and message()
        // reflect the parsed report.
        route("GET", QStringLiteral("/exercise/diagnosis"), reply);
        auto s = std::make_unique<DiagnosisDialogState>(session);
        s->load();
        // QTRY_VERIFY returns with no value when it fails, which a function returning a unique_ptr
        // cannot do, so it runs inside a void lambda. It spins the event loop until the reply has
        // been handled.
        [&] { QTRY_VERIFY(!s->loading()); }();
        return s;
    }

private slots:
    // cleanup resets the session before the server, so no client request outlives the server it
    // talks to.
    void init() { setUpSession(); }
    void cleanup() { tearDownSession(); }

    // The percent tiles (third and fifth) scale by 100 and round halves up: 0.61 gives 61%, 0.125
    // gives 12.5 and so 13%, 0.005 gives 1%, 0.004 gives 0%. The count tiles show the value as
    // given, so the text "4" and the real 2.5 both pass through, and 18.0 keeps its decimal. A
    // missing or null key shows 0 or 0%.
    void tiles_data() {
        QTest::addColumn<QString>("overview");
        QTest::addColumn<QStringList>("values");
        QTest::newRow("full")
            << R"({"kpTotal":18,"kpWeak":"4","coverage":0.61,"attempts":35,"accuracy":0.125,"kpStrong":7})"
            << QStringList{"18", "4", "61%", "35", "13%", "7"};
        QTest::newRow("reals in their shortest form") << R"({"kpTotal":18.0,"kpWeak":2.5,"attempts":66.7})"
                                                      << QStringList{"18.0", "2.5", "0%", "66.7", "0%", "0"};
        QTest::newRow("halves round up")
            << R"({"coverage":0.005})" << QStringList{"0", "0", "1%", "0", "0%", "0"};
        QTest::newRow("below a half")
            << R"({"coverage":0.004,"accuracy":null})" << QStringList{"0", "0", "0%", "0", "0%", "0"};
    }
    void tiles() {
        QFETCH(QString, overview);
        QFETCH(QStringList, values);
        // tilesOf is static and takes the overview map itself, so these rows need no server and no
        // dialog.
        const QList<DiagnosisDialogState::Tile> t = DiagnosisDialogState::tilesOf(*api::parseJson(overview));
        QStringList labels, shown;
        for (const auto& tile : t) {
            labels << tile.label;
            shown << tile.value;
        }
        // The six labels come back in this order whichever keys the overview holds, as the sparse
        // rows show.
        QCOMPARE(labels,
                 (QStringList{"知识点总数", "薄弱知识点", "已练习覆盖", "累计作答", "总正确率", "已掌握"}));
        QCOMPARE(shown, values);
    }

    // Known subject codes get a display name, while an unknown one such as art passes through.
    // weak and observing each get their own label, and any other reason, or none, gets the
    // unpracticed label. Mastery is appended as a rounded percent only when it is a number (0.125
    // gives 13%), and null or missing adds nothing. An empty map still yields the separator and
    // the fallback label.
    void focusChip_data() {
        QTest::addColumn<QString>("item");
        QTest::addColumn<QString>("text");
        QTest::newRow("weak with mastery")
            << R"({"subject":"math","knowledgePoint":"三角函数","reason":"weak","mastery":0.125})"
            << "数学·三角函数 薄弱 13%";
        QTest::newRow("without mastery")
            << R"({"subject":"math","knowledgePoint":"三角函数","reason":"weak"})"
            << "数学·三角函数 薄弱";
        QTest::newRow("observing, null mastery")
            << R"({"subject":"physics","knowledgePoint":"受力分析","reason":"observing","mastery":null})"
            << "物理·受力分析 待观察";
        QTest::newRow("other reason") << R"({"subject":"art","knowledgePoint":"素描","reason":"new"})"
                                      << "art·素描 未练";
        QTest::newRow("nothing") << R"({})"
                                 << "· 未练";
    }
    void focusChip() {
        QFETCH(QString, item);
        QFETCH(QString, text);
        QCOMPARE(DiagnosisDialogState::focusChipOf(*api::parseJson(item)).text, text);
    }

    // Ten of twelve focus items show, in order; the view's chips carry the reason's colour.
    void focusListAndView() {
        // Twelve weak items named 点0 to 点11. The dialog is expected to build chips for only the
        // first ten, in the server's order.
        Json focus = Json::array();
        for (int i = 0; i < 12; ++i)
            focus.push_back(
                Json{{"subject", "math"}, {"knowledgePoint", "点" + std::to_string(i)}, {"reason", "weak"}});
        route("GET", QStringLiteral("/exercise/diagnosis"),
              Json{{"ok", true}, {"report", Json{{"overview", Json{{"kpTotal", 18}}}, {"focus", focus}}}});
        QWidget window;
        window.resize(900, 600);
        window.show();
        // showDiagnosisModal puts the dialog in an overlay over the window. The dialog is the
        // overlay's panel and sends the report request itself.
        ui::Overlay* overlay = showDiagnosisModal(&window, session, {});
        auto* dialog = qobject_cast<DiagnosisDialog*>(overlay->panel());
        QVERIFY(dialog);
        QTRY_VERIFY(!dialog->state()->loading());
        const QList<QLabel*> chips = dialog->findChildren<QLabel*>(QStringLiteral("focusChip"));
        QCOMPARE(chips.size(), 10);
        QCOMPARE(chips.first()->text(), QStringLiteral("数学·点0 薄弱"));
        QCOMPARE(chips.last()->text(), QStringLiteral("数学·点9 薄弱"));
        // One value label per tile, six in all, even though this overview holds only kpTotal.
        QCOMPARE(dialog->findChildren<QLabel*>(QStringLiteral("tileValue")).size(), 6);
        QVERIFY(child<QPushButton>(dialog, "startDiagnosisButton")->isEnabled());

        // A chip is drawn with round ends: its corner shows what lies beneath, its side its colour.
        QLabel* chip = chips.first();
        // The grab must wait until layout has given the chip its hinted size; otherwise the
        // sampled pixels would come from an earlier geometry.
        QTRY_VERIFY(chip->isVisible() && chip->size() == chip->sizeHint());
        // (Through its parent: the chip's own grab fills its whole rectangle with its background.)
        const QImage image = chip->parentWidget()->grab(chip->geometry()).toImage();
        // Three pixels in from the left at mid-height lies inside the rounded fill, which has the
        // weak reason's colour. The pixels one in from the top-left and bottom-right corners fall
        // outside the rounding, so they show the parent instead.
        const QPoint middleLeft(3, image.height() / 2);
        QCOMPARE(image.pixelColor(middleLeft), QColor(0xFDECEC));
        QVERIFY(image.pixelColor(1, 1) != QColor(0xFDECEC));
        QVERIFY(image.pixelColor(image.width() - 2, image.height() - 2) != QColor(0xFDECEC));
    }

    // Without a focus list (a failed load, a refused one, an empty list) nothing can start.
    void withoutFocus_data() {
        // A failed load shows the prefix, the HTTP status and the server's error text. A reply
        // with ok false and an empty focus list both leave no message. In every row the start
        // button ends up disabled.
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("reply");
        QTest::addColumn<QString>("message");
        QTest::newRow("failed") << 500 << R"({"error":"服务繁忙"})"
                                << R"(加载诊断报告失败：HTTP 500: 服务繁忙)";
        QTest::newRow("refused") << 200 << R"({"ok":false})"
                                 << "";
        QTest::newRow("empty focus") << 200 << R"({"ok":true,"report":{"overview":{},"focus":[]}})"
                                     << "";
    }
    void withoutFocus() {
        QFETCH(int, status);
        QFETCH(QString, reply);
        QFETCH(QString, message);
        route("GET", QStringLiteral("/exercise/diagnosis"), *api::parseJson(reply), status);
        QWidget window;
        window.resize(900, 600);
        window.show();
        auto* dialog = qobject_cast<DiagnosisDialog*>(showDiagnosisModal(&window, session, {})->panel());
        QTRY_VERIFY(!dialog->state()->loading());
        // message() is optional; value_or turns "no message" into an empty string, so the refused
        // and empty rows check both the state and the label against "".
        QCOMPARE(dialog->state()->message().value_or(QString()), message);
        QCOMPARE(labelText(dialog, "diagnosisMessage"), message);
        // The empty-focus placeholder exists in each row, whatever the reason the list is missing.
        QVERIFY(child<QLabel>(dialog, "focusEmpty"));
        QVERIFY(!child<QPushButton>(dialog, "startDiagnosisButton")->isEnabled());
    }

    // Each gap's knowledgePoint is quoted in turn, and a gap without one gives empty quotes. ok
    // true with an empty gap list and no paperId, and ok false even when a paperId is present,
    // both give the generic retry message. A gap that is not a map gives a read error, and an HTTP
    // 500 gives the prefixed server error.
    void startOutcomes_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("reply");
        QTest::addColumn<QString>("message");
        QTest::newRow("gaps") << 200
                              << R"({"ok":true,"gaps":[{"knowledgePoint":"函数"},{"knowledgePoint":"数列"}]})"
                              << "题库暂无匹配题目：「函数」「数列」 等，可在对话中请老师出题后再诊断";
        QTest::newRow("gap without point") << 200 << R"({"ok":true,"gaps":[{}]})"
                                           << "题库暂无匹配题目：「」 等，可在对话中请老师出题后再诊断";
        QTest::newRow("neither") << 200 << R"({"ok":true,"gaps":[]})"
                                 << "开始诊断失败，请重试";
        QTest::newRow("not ok") << 200 << R"({"ok":false,"paperId":3})"
                                << "开始诊断失败，请重试";
        QTest::newRow("gap not a map") << 200 << R"({"ok":true,"gaps":["函数"]})"
                                       << "开始诊断失败：无法读取题库缺口：不是对象";
        QTest::newRow("failure") << 500 << R"({"error":"题库服务不可用"})"
                                 << R"(开始诊断失败：HTTP 500: 题库服务不可用)";
    }
    void startOutcomes() {
        QFETCH(int, status);
        QFETCH(QString, reply);
        QFETCH(QString, message);
        // One weak focus item is enough to make the state startable.
        auto s = loaded(json(R"({"ok":true,"report":{"focus":[{"reason":"weak"}]}})"));
        route("POST", QStringLiteral("/exercise/diagnosis/start"), *api::parseJson(reply), status);
        // paperReady must not fire in any of these rows: a reply without a usable paper id leaves
        // only a message.
        QSignalSpy paper(s.get(), &DiagnosisDialogState::paperReady);
        s->start();
        // start() marks the state as starting before the reply arrives and refuses a second start
        // while it is in flight.
        QVERIFY(s->starting());
        QVERIFY(!s->canStart());
        QTRY_VERIFY(!s->starting());
        QCOMPARE(s->message().value_or(QString()), message);
        QCOMPARE(paper.size(), 0);
        QVERIFY(s->canStart()); // the learner can try again
    }

    // A paper id given as text opens that paper in the paper dialog; the diagnosis closes.
    void startOpensThePaper() {
        // Three routes: the report, a start reply whose paper id is text, and the paper that id
        // names.
        route("GET", QStringLiteral("/exercise/diagnosis"),
              json(R"({"ok":true,"report":{"focus":[{"reason":"weak"}]}})"));
        route("POST", QStringLiteral("/exercise/diagnosis/start"), json(R"({"ok":true,"paperId":"31"})"));
        route("GET", QStringLiteral("/exercise/paper/31"),
              json(R"({"ok":true,"paper":{"id":31,"title":"诊断卷","paperType":"diagnostic"},"items":[]})"));
        QWidget window;
        window.resize(1400, 900);
        window.show();
        auto* dialog = qobject_cast<DiagnosisDialog*>(showDiagnosisModal(&window, session, {})->panel());
        // The button turns on only once the report has loaded with a focus list.
        QTRY_VERIFY(child<QPushButton>(dialog, "startDiagnosisButton")->isEnabled());
        child<QPushButton>(dialog, "startDiagnosisButton")->click();
        QTRY_VERIFY(window.findChild<PaperView*>());
        // After the click only one overlay remains, so the diagnosis overlay has closed and the
        // paper sits in an overlay of its own.
        QCOMPARE(ui::Overlay::openIn(&window).size(), 1);
        PaperView* paper = ui::Overlay::openIn(&window).first()->findChild<PaperView*>();
        QVERIFY(paper);
        // The text id "31" is read as the integer 31, and that paper's route is fetched exactly
        // once.
        QCOMPARE(paper->state()->paperId(), 31);
        QTRY_COMPARE(count(QStringLiteral("/exercise/paper/31")), 1);
        // With an empty item list, continuing is not possible.
        QVERIFY(!child<QPushButton>(paper, "continueButton")->isEnabled());
        const QRect box = ui::Overlay::openIn(&window).first()->panel()->geometry();
        // The paper dialog keeps within 720 by 640 even in a 1400 by 900 window.
        QVERIFY(box.width() <= 720 && box.height() <= 640);
    }

    // A result that arrives after the dialog closed changes nothing.
    void closedBeforeTheReport() {
        // hold keeps the reply on the server until release, so the dialog can be closed while the
        // request is pending.
        server->hold("GET", apiPath(QStringLiteral("/exercise/diagnosis")),
                     FakeReply::json(R"({"ok":true,"report":{}})"));
        QWidget window;
        window.show();
        ui::Overlay* overlay = showDiagnosisModal(&window, session, {});
        // The request must be pending before the close, or the test would not cover a late reply.
        QTRY_COMPARE(server->heldCount("GET", apiPath(QStringLiteral("/exercise/diagnosis"))), 1);
        // The QPointer turns null once the overlay is deleted, which shows the close has taken
        // effect.
        QPointer<ui::Overlay> gone = overlay;
        overlay->close();
        QTRY_VERIFY(!gone);
        // The late reply is let through, and the 50 ms wait gives it time to arrive. No overlay
        // may reappear, and nothing may touch the deleted dialog.
        server->release("GET", apiPath(QStringLiteral("/exercise/diagnosis")));
        QTest::qWait(50);
        QVERIFY(ui::Overlay::openIn(&window).isEmpty());
    }
};

QTEST_MAIN(TestDiagnosis)
#include "tst_diagnosis.moc"
