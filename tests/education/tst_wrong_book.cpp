// The wrong-answer book and bank compose against the fake tenant server: entries and their
// texts, "已掌握" only on the server's confirmation, the redo dialog, the selection order, the
// addition with its notice and callback, and the failures shown in the dialogs.

#include "education/clamped_label.h"
#include "education/exercise_card.h"
#include "education/wrong_book_dialog.h"
#include "education/wrong_book_dialog_state.h"

#include "learning_fixture.h"
#include "ui/notice.h"
#include "ui/overlay.h"

#include <QCheckBox>
#include <QPushButton>

using namespace vantrel;
using namespace vantrel::education;
using namespace vantrel::test;
using api::Json;

namespace {

// Two entries in reply order; the first has a stem and counts that read as wrong 2 of 3 attempts,
// and the second has no stem, so its row title falls back to "(习题)".
Json wrongList() {
    return json(R"({"ok":true,"wrongQuestions":[
        {"id":1,"exerciseId":101,"subject":"math","type":"single","stem":"函数 f(x)=x² 的最小值","attemptCount":3,"wrongCount":2},
        {"id":2,"exerciseId":102,"subject":"physics","type":"judge","attemptCount":1,"wrongCount":1}]})");
}

// Three math fill-in exercises with ids 5, 3 and 9 in that order, each stem built from its id (5
// gives "题5"), then id 4, which has no content but has a knowledgePoint; the tick-order test
// depends on this order.
Json bankList() {
    Json list = Json::array();
    for (int id : {5, 3, 9})
        list.push_back(Json{{"id", id},
                            {"type", "fill"},
                            {"subject", "math"},
                            {"content", Json{{"stem", "题" + std::to_string(id)}}}});
    list.push_back(Json{{"id", 4}, {"type", "single"}, {"subject", "english"}, {"knowledgePoint", "时态"}});
    return Json{{"ok", true}, {"exercises", list}};
}

// Every bank row's checkbox, found by the object name "bankCheck".
QList<QCheckBox*> checks(QWidget* dialog) {
    return dialog->findChildren<QCheckBox*>(QStringLiteral("bankCheck"));
}

// Matches on the checkbox's "exerciseId" property and returns nullptr when no row has the id;
// callers click the result at once, so the id must be one of those in bankList.
QCheckBox* checkFor(QWidget* dialog, qint64 id) {
    for (QCheckBox* c : checks(dialog))
        if (c->property("exerciseId").toLongLong() == id)
            return c;
    return nullptr;
}

} // namespace

// Each test routes the fake server's replies first, then opens a dialog in the fresh window made
// by init.
class TestWrongBook : public QObject, public LearningFixture {
    Q_OBJECT
    std::unique_ptr<QWidget> window;

    // The void lambda lets QTRY_VERIFY's early return on failure compile inside a function that
    // returns a pointer; it waits until the overlay's panel has the requested type and its state
    // has stopped loading.
    template <typename Dialog> Dialog* opened(ui::Overlay* overlay) {
        auto* d = qobject_cast<Dialog*>(overlay->panel());
        [&] { QTRY_VERIFY(d && !d->state()->loading()); }();
        return d;
    }

private slots:
    // A new session per test, and a shown window, so widgets inside the overlays can count as
    // visible in the shown() checks.
    void init() {
        setUpSession();
        window = std::make_unique<QWidget>();
        window->resize(900, 600);
        window->show();
    }
    // Destroys the window with its overlays before the session is torn down.
    void cleanup() {
        window.reset();
        tearDownSession();
    }

    // Subject and type are shown translated ("math" as 数学, "single" as 单选), followed by
    // wrongCount/attemptCount; rows keep the reply's order.
    void entryTexts() {
        route("GET", QStringLiteral("/exercise/wrong-questions"), wrongList());
        auto* book = opened<WrongBookDialog>(showWrongBook(window.get(), session, {}));
        QStringList titles, subtitles;
        for (auto* t : book->findChildren<ClampedLabel*>(QStringLiteral("rowTitle")))
            titles << t->text();
        for (auto* s : book->findChildren<QLabel*>(QStringLiteral("rowSubtitle")))
            subtitles << s->text();
        QCOMPARE(titles, (QStringList{"函数 f(x)=x² 的最小值", "(习题)"}));
        QCOMPARE(subtitles, (QStringList{"数学 · 单选 · 错 2/3 次", "物理 · 判断 · 错 1/1 次"}));
    }

    // "shown" is the object name of the child the dialog must contain after loading.
    void loadOutcomes_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("reply");
        QTest::addColumn<QString>("shown"); // the object name of what the content shows
        QTest::newRow("empty") << 200 << R"({"ok":true,"wrongQuestions":[]})"
                               << "emptyText";
        QTest::newRow("failed") << 500 << R"({"error":"x"})"
                                << "errorText";
    }
    void loadOutcomes() {
        QFETCH(int, status);
        QFETCH(QString, reply);
        QFETCH(QString, shown);
        // The route answers with the given status, so the 500 row exercises the failure path.
        route("GET", QStringLiteral("/exercise/wrong-questions"), *api::parseJson(reply), status);
        auto* book = opened<WrongBookDialog>(showWrongBook(window.get(), session, {}));
        QVERIFY(book->findChild<QWidget*>(shown));
        // Only the failed load sets an error, and the error begins with the load-failure prefix.
        if (status != 200)
            QVERIFY(book->state()->error()->startsWith(QStringLiteral("加载错题本失败：")));
    }

    // "已掌握" takes the entry off only when the server confirms it.
    void resolve_data() {
        // "left" is how many of wrongList's two entries remain, counted both in the state and as
        // row widgets; the "ok as number" row shows that only a boolean true counts as
        // confirmation.
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("reply");
        QTest::addColumn<int>("left");
        QTest::newRow("confirmed") << 200 << R"({"ok":true})" << 1;
        QTest::newRow("refused") << 200 << R"({"ok":false})" << 2;
        QTest::newRow("ok as number") << 200 << R"({"ok":1})" << 2;
        QTest::newRow("failed") << 500 << R"({})" << 2;
    }
    void resolve() {
        QFETCH(int, status);
        QFETCH(QString, reply);
        QFETCH(int, left);
        route("GET", QStringLiteral("/exercise/wrong-questions"), wrongList());
        route("POST", QStringLiteral("/exercise/wrong-questions/1/resolve"), *api::parseJson(reply), status);
        auto* book = opened<WrongBookDialog>(showWrongBook(window.get(), session, {}));
        // The first resolve button belongs to entry id 1, which matches the routed resolve path.
        book->findChildren<QPushButton*>(QStringLiteral("resolveButton")).first()->click();
        QTRY_COMPARE(count(QStringLiteral("/exercise/wrong-questions/1/resolve")), 1);
        // The request count only proves that the POST went out, so the short wait lets the reply
        // be applied before the entries are counted.
        QTest::qWait(30);
        QCOMPARE(book->state()->entries().size(), left);
        QCOMPARE(book->findChildren<QWidget*>(QStringLiteral("wrongEntry")).size(), left);
        // No notice appears in any of these cases.
        QCOMPARE(ui::Notice::current(window.get()), QString());
    }

    // "重做" opens an answerable card over the book; its request to the tutor closes only the
    // redo dialog and reaches the book's onAsk.
    void redo() {
        // Exercise 101 is the first entry's exerciseId, so the first redo button fetches it.
        route("GET", QStringLiteral("/exercise/wrong-questions"), wrongList());
        route(
            "GET", QStringLiteral("/exercise/101"),
            json(R"({"exercise":{"id":101,"type":"judge","subject":"math","content":{"stem":"0 是偶数"}}})"));
        QStringList asked;
        ui::Overlay* bookOverlay = showWrongBook(window.get(), session, [&](QString t) { asked << t; });
        auto* book = opened<WrongBookDialog>(bookOverlay);
        book->findChildren<QPushButton*>(QStringLiteral("redoButton")).first()->click();
        // The redo dialog opens as a second overlay above the book.
        QTRY_COMPARE(ui::Overlay::openIn(window.get()).size(), 2);
        ui::Overlay* redo = ui::Overlay::openIn(window.get()).last();
        QCOMPARE(labelText(redo, "redoTitle"), QStringLiteral("重做错题"));
        auto* card = redo->findChild<ExerciseCard*>();
        QVERIFY(card);
        QPushButton* ask = nullptr;
        // The ask-the-tutor button is found by its text; if several buttons match, the last one is
        // used.
        for (QPushButton* b : card->findChildren<QPushButton*>())
            if (b->text().contains(QStringLiteral("问老师")))
                ask = b;
        QVERIFY(ask && ask->isEnabled());
        ask->click();
        // Only the redo overlay closes; the book's overlay is still the one open.
        QTRY_COMPARE(ui::Overlay::openIn(window.get()), QList<ui::Overlay*>{bookOverlay});
        QCOMPARE(asked.size(), 1);
        // The text passed to onAsk ends with a marker carrying the redone exercise's id.
        QVERIFY(asked.first().endsWith(QStringLiteral("[[EX:101]]")));
    }

    // The last redo button is entry 2, whose exerciseId is 102; a null exercise in the reply
    // leaves only the book's overlay open.
    void redoWithoutExercise() {
        route("GET", QStringLiteral("/exercise/wrong-questions"), wrongList());
        route("GET", QStringLiteral("/exercise/102"), json(R"({"exercise":null})"));
        auto* book = opened<WrongBookDialog>(showWrongBook(window.get(), session, {}));
        book->findChildren<QPushButton*>(QStringLiteral("redoButton")).last()->click();
        QTRY_COMPARE(count(QStringLiteral("/exercise/102")), 1);
        QTest::qWait(30);
        QCOMPARE(ui::Overlay::openIn(window.get()).size(), 1);
    }

    // ---- bank compose ----

    void bankRows() {
        // Rows follow the reply order 5, 3, 9, 4; the knowledgePoint is appended to the subtitle
        // only for id 4, and its missing stem gives the fallback title.
        route("GET", QStringLiteral("/exercise/bank"), bankList());
        auto* d = opened<BankComposeDialog>(showBankCompose(window.get(), session, 7, {}));
        QStringList subtitles;
        for (auto* s : d->findChildren<QLabel*>(QStringLiteral("rowSubtitle")))
            subtitles << s->text();
        QCOMPARE(subtitles, (QStringList{"数学 · 填空", "数学 · 填空", "数学 · 填空", "英语 · 单选 · 时态"}));
        QCOMPARE(d->findChildren<ClampedLabel*>(QStringLiteral("rowTitle")).last()->text(),
                 QStringLiteral("(习题)"));
        // With nothing ticked, clearing is disabled but compose stays enabled, because an empty
        // selection is rejected on click.
        QCOMPARE(labelText(d, "selectedCount"), QStringLiteral("已选 0 题"));
        QVERIFY(!child<QPushButton>(d, "clearButton")->isEnabled());
        QVERIFY(child<QPushButton>(d, "composeButton")->isEnabled());
    }

    // The ids go in the order ticked; one unticked and ticked again moves to the end. The reply's
    // counts reach the notice (a missing one reads 0), then onAdded, then the dialog closes.
    void composeInTickOrder() {
        // The reply has "added" but no dedup count, and the notice shows that missing count as 0.
        route("GET", QStringLiteral("/exercise/bank"), bankList());
        route("POST", QStringLiteral("/exercise/paper/7/add-from-bank"), json(R"({"ok":true,"added":2})"));
        QList<qint64> added;
        ui::Overlay* overlay = showBankCompose(window.get(), session, 7, [&](qint64 id) { added << id; });
        auto* d = opened<BankComposeDialog>(overlay);
        // Ticking 5, 3 and 9 and then unticking and reticking 3 gives the order 5, 9, 3 with three
        // selected.
        for (qint64 id : {5, 3, 9})
            checkFor(d, id)->click();
        checkFor(d, 3)->click();
        checkFor(d, 3)->click();
        QCOMPARE(labelText(d, "selectedCount"), QStringLiteral("已选 3 题"));
        // The spy is attached before the click so the close after a successful addition is not
        // missed.
        QSignalSpy closed(overlay, &ui::Overlay::closed);
        child<QPushButton>(d, "composeButton")->click();
        QTRY_COMPARE(closed.size(), 1);
        QCOMPARE(lastBody(QStringLiteral("/exercise/paper/7/add-from-bank")),
                 json(R"({"exerciseIds":[5,9,3]})"));
        // onAdded receives the paper id passed to showBankCompose (7), not an exercise id.
        QCOMPARE(added, QList<qint64>{7});
        QCOMPARE(ui::Notice::current(window.get()), QStringLiteral("已追加 2 题（去重 0 题）到当前卷"));
    }

    // An empty selection shows its error while the list stays visible and the button stays
    // enabled, and no request is sent.
    void composeWithoutSelection() {
        route("GET", QStringLiteral("/exercise/bank"), bankList());
        auto* d = opened<BankComposeDialog>(showBankCompose(window.get(), session, 7, {}));
        child<QPushButton>(d, "composeButton")->click();
        QCOMPARE(labelText(d, "errorText"), QStringLiteral("请先勾选至少一道题"));
        QVERIFY(shown(child<QWidget>(d, "errorText")));
        QVERIFY(shown(child<QWidget>(d, "bankList")));
        QVERIFY(child<QPushButton>(d, "composeButton")->isEnabled());
        QCOMPARE(count(QStringLiteral("/exercise/paper/7/add-from-bank")), 0);
    }

    // A failed addition shows above the list and the dialog stays; a refused one changes nothing.
    void composeFails_data() {
        // A failed request yields "组卷失败：" followed by the status and the reply's error text; a
        // refusal with ok false yields no error, which appears here as the empty string.
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("reply");
        QTest::addColumn<QString>("error");
        QTest::newRow("failed") << 500 << R"({"error":"x"})"
                                << R"(组卷失败：HTTP 500: x)";
        QTest::newRow("refused") << 200 << R"({"ok":false})"
                                 << "";
    }
    void composeFails() {
        QFETCH(int, status);
        QFETCH(QString, reply);
        QFETCH(QString, error);
        route("GET", QStringLiteral("/exercise/bank"), bankList());
        route("POST", QStringLiteral("/exercise/paper/7/add-from-bank"), *api::parseJson(reply), status);
        bool added = false;
        ui::Overlay* overlay = showBankCompose(window.get(), session, 7, [&](qint64) { added = true; });
        auto* d = opened<BankComposeDialog>(overlay);
        checkFor(d, 9)->click();
        child<QPushButton>(d, "composeButton")->click();
        QTRY_COMPARE(count(QStringLiteral("/exercise/paper/7/add-from-bank")), 1);
        // Waiting for composing to end ensures the reply has been handled before the error is
        // read.
        QTRY_VERIFY(!d->state()->composing());
        // value_or turns "no error" into the empty string, so both rows compare the same way.
        QCOMPARE(d->state()->error().value_or(QString()), error);
        QVERIFY(!added);
        // The dialog stays open, onAdded is not called and the tick survives, so the user can try
        // again.
        QCOMPARE(ui::Overlay::openIn(window.get()), QList<ui::Overlay*>{overlay});
        QVERIFY(checkFor(d, 9)->isChecked());
    }

    // One tick in the math rows and one in the english row; clearing unticks them all, resets the
    // count and disables the clear button again.
    void clearUnticksEveryRow() {
        route("GET", QStringLiteral("/exercise/bank"), bankList());
        auto* d = opened<BankComposeDialog>(showBankCompose(window.get(), session, 7, {}));
        checkFor(d, 5)->click();
        checkFor(d, 4)->click();
        QVERIFY(child<QPushButton>(d, "clearButton")->isEnabled());
        child<QPushButton>(d, "clearButton")->click();
        for (QCheckBox* c : checks(d))
            QVERIFY(!c->isChecked());
        QCOMPARE(labelText(d, "selectedCount"), QStringLiteral("已选 0 题"));
        QVERIFY(!child<QPushButton>(d, "clearButton")->isEnabled());
    }

    // A load failure and an empty bank both disable compose, unlike a loaded bank with nothing
    // ticked.
    void bankLoadOutcomes_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("reply");
        QTest::addColumn<QString>("shown");
        QTest::newRow("failed") << 500 << R"({"error":"x"})"
                                << "errorText";
        QTest::newRow("empty") << 200 << R"({"ok":true,"exercises":[]})"
                               << "emptyText";
    }
    void bankLoadOutcomes() {
        QFETCH(int, status);
        QFETCH(QString, reply);
        QFETCH(QString, shown);
        route("GET", QStringLiteral("/exercise/bank"), *api::parseJson(reply), status);
        auto* d = opened<BankComposeDialog>(showBankCompose(window.get(), session, 7, {}));
        QVERIFY(d->findChild<QWidget*>(shown));
        QVERIFY(!child<QPushButton>(d, "composeButton")->isEnabled());
        // Only the failed load fills the error label, which repeats the HTTP status and the
        // reply's error text.
        if (status != 200)
            QCOMPARE(labelText(d, "errorText"), QStringLiteral(R"(加载题库失败：HTTP 500: x)"));
    }
};

QTEST_MAIN(TestWrongBook)
#include "tst_wrong_book.moc"
