// The exercise strip under a chat message and the exercise sheet, against the fake tenant server:
// what the strip shows for a message's exercises, when it asks the server (at most once, only for
// an assistant message with an id), a streamed reply's exercises at its end, and the sheet.

#include "education/exercise_card.h"
#include "education/exercise_card_state.h"
#include "education/exercise_strip.h"
#include "education/exercise_strip_state.h"
#include "education/paper_view.h"
#include "education/paper_view_state.h"
#include "education/card_dialog.h"

#include "learning_fixture.h"
#include "ui/overlay.h"
#include "ui/theme.h"

#include <QImage>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>

using namespace vantrel;
using namespace vantrel::education;
using namespace vantrel::test;
using api::Json;
using api::Message;

namespace {

// Builds one judge-type math exercise whose stem carries its id, so exercise 6 reads "题 6" and
// cards can be told apart by their stems; "paperId" is set only when given, so an exercise built
// without it belongs to no paper.
Json exerciseMap(qint64 id, std::optional<qint64> paperId = {}) {
    Json e{{"id", id},
           {"type", "judge"},
           {"subject", "math"},
           {"content", Json{{"stem", "题 " + std::to_string(id)}}}};
    if (paperId)
        e["paperId"] = *paperId;
    return e;
}

// Builds a message with the given id and role, fixed content and the exercises as its payload; an
// empty id is a reply that has no id yet, as while its tokens are still arriving.
Message message(std::optional<qint64> id, const char* role, QList<Json> exercises = {}) {
    return Message(id, QString::fromLatin1(role), QStringLiteral("内容"), {}, {}, {}, {}, {},
                   std::move(exercises));
}

// Gives the chip's text only while the chip exists and is shown, so an absent or hidden chip
// compares equal to the empty QString of the data rows.
QString chipText(QWidget* strip) {
    auto* chip = child<QPushButton>(strip, "exerciseChip");
    return chip && shown(chip) ? chip->text() : QString();
}

} // namespace

// init builds a fresh session for every slot and cleanup tears it down, so request counts on the
// fake server start from zero in each test and each data row.
class TstExerciseStrip : public QObject, public LearningFixture {
    Q_OBJECT
private slots:
    void init() { setUpSession(); }
    void cleanup() { tearDownSession(); }

    // What the strip shows for the exercises of a message's payload; it never asks the server.
    void payloadDisplay_data() {
        QTest::addColumn<QList<Json>>("payload");
        QTest::addColumn<QString>("chip");
        // Any other value is the paper id that the strip's inline paper view must carry.
        QTest::addColumn<qint64>("paper"); // 0: no inline paper
        // The exercise with id 0 does not count, so two payload entries give the chip text for a
        // single exercise.
        QTest::newRow("ids 5 and 0: one exercise")
            << QList<Json>{exerciseMap(5), exerciseMap(0)} << "📝 老师出了一道题 · 点击作答  ›" << qint64(0);
        // All three share paper 9, so no chip shows and the strip embeds a paper view of the three
        // cards instead.
        QTest::newRow("three of paper 9: the inline paper")
            << QList<Json>{exerciseMap(1, 9), exerciseMap(2, 9), exerciseMap(3, 9)} << QString() << qint64(9);
        // One exercise without a paper is enough to fall back to the chip, which then counts all
        // three.
        QTest::newRow("papers 9, 9 and none")
            << QList<Json>{exerciseMap(1, 9), exerciseMap(2, 9), exerciseMap(3)}
            << "📝 老师出了 3 道题 · 点击作答  ›" << qint64(0);
        QTest::newRow("papers 9 and 10") << QList<Json>{exerciseMap(1, 9), exerciseMap(2, 10)}
                                         << "📝 老师出了 2 道题 · 点击作答  ›" << qint64(0);
    }
    void payloadDisplay() {
        QFETCH(QList<Json>, payload);
        QFETCH(QString, chip);
        QFETCH(qint64, paper);
        // Paper 9 answers 404, yet its row still expects three cards, so the inline paper's cards
        // do not wait on this reply.
        server->on("GET", apiPath(QStringLiteral("/exercise/paper/9")), FakeReply::json("{}", 404));
        QWidget window;
        auto* strip =
            new ExerciseCardsForMessage(message(17, "assistant", payload), session, {}, {}, &window);
        window.show();
        QCOMPARE(chipText(strip), chip);
        if (paper) {
            QVERIFY(strip->paperView());
            QCOMPARE(strip->paperView()->state()->paperId(), paper);
            QCOMPARE(strip->paperView()->cards().size(), 3);
        } else {
            QVERIFY(!strip->paperView());
        }
        // The strip itself is shown exactly when it has a chip or an inline paper.
        QCOMPARE(shown(strip), !chip.isEmpty() || paper != 0);
        // The 50 ms wait gives a stray request time to reach the server before the count is read.
        QTest::qWait(50);
        QCOMPARE(count(QStringLiteral("/exercise/by-message/17")), 0);
    }

    // An assistant message with an id and no payload exercises is asked for once.
    void loadsOncePerMessage() {
        // Holding the reply keeps the load in flight, so the spinner and a repeated setMessage can
        // be checked while it is pending.
        server->hold("GET", apiPath(QStringLiteral("/exercise/by-message/17")),
                     FakeReply::json(
                         api::dumpJson(Json{{"exercises", Json::array({exerciseMap(5), exerciseMap(6)})}})));
        QWidget window;
        auto* strip = new ExerciseCardsForMessage(message(17, "assistant"), session, {}, {}, &window);
        window.show();
        // QTRY polls until the one request has reached the server, which happens after the window
        // is shown.
        QTRY_COMPARE(server->heldCount("GET", apiPath(QStringLiteral("/exercise/by-message/17"))), 1);
        QVERIFY(shown(child(strip, "exerciseStripSpinner")));
        // The same message set again while its load is pending must not start a second request.
        strip->setMessage(message(17, "assistant"));
        server->release("GET", apiPath(QStringLiteral("/exercise/by-message/17")));
        QTRY_COMPARE(chipText(strip), QStringLiteral("📝 老师出了 2 道题 · 点击作答  ›"));
        // Set again after the load has finished: the count below stays at 1, so a loaded message
        // is not asked for twice.
        strip->setMessage(message(17, "assistant"));
        QTest::qWait(50);
        QCOMPARE(count(QStringLiteral("/exercise/by-message/17")), 1);
    }

    void failedOrEmptyLoadShowsNothing_data() {
        QTest::addColumn<FakeReply>("reply");
        QTest::newRow("HTTP error") << FakeReply::json("boom", 500);
        // A successful reply with an empty list shows nothing, just as the HTTP error does.
        QTest::newRow("no exercises") << FakeReply::json(R"({"exercises":[]})");
    }
    void failedOrEmptyLoadShowsNothing() {
        QFETCH(FakeReply, reply);
        server->on("GET", apiPath(QStringLiteral("/exercise/by-message/17")), reply);
        QWidget window;
        auto* strip = new ExerciseCardsForMessage(message(17, "assistant"), session, {}, {}, &window);
        window.show();
        QTRY_COMPARE(count(QStringLiteral("/exercise/by-message/17")), 1);
        // Waits for the state to leave loading, so the visibility check sees the finished load and
        // not the spinner.
        QTRY_VERIFY(!strip->state()->loading());
        QVERIFY(!shown(strip));
        // A failed or empty load still counts as done for message 17, so setting it again must not
        // send another request.
        strip->setMessage(message(17, "assistant"));
        QTest::qWait(50);
        QCOMPARE(count(QStringLiteral("/exercise/by-message/17")), 1); // not retried
    }

    // Neither the user's own message nor a reply shown before it has an id is asked for.
    void neverAsked_data() {
        QTest::addColumn<Message>("first");
        QTest::addColumn<Message>("later");
        // A user message is not asked for even when it has an id.
        QTest::newRow("the user's message") << message(17, "user") << message(17, "user");
        // The id arriving later through setMessage does not start a load either.
        QTest::newRow("a reply without an id, later with one")
            << message({}, "assistant") << message(17, "assistant");
    }
    void neverAsked() {
        QFETCH(Message, first);
        QFETCH(Message, later);
        // With this route ready, any request would both be recorded and fill the strip, so both
        // checks below would catch it.
        route("GET", QStringLiteral("/exercise/by-message/17"),
              Json{{"exercises", Json::array({exerciseMap(5)})}});
        QWidget window;
        auto* strip = new ExerciseCardsForMessage(first, session, {}, {}, &window);
        window.show();
        strip->setMessage(later);
        QTest::qWait(100);
        // requests() holds every request the server saw, not just the by-message path, so nothing
        // at all may be sent.
        QCOMPARE(server->requests().size(), 0);
        QVERIFY(!shown(strip));
    }

    // A streamed reply's exercises arrive with its end: the strip shows them from the payload.
    void streamedReplyShowsItsExercisesAtDone_data() {
        QTest::addColumn<QList<Json>>("payload");
        QTest::addColumn<QString>("chip");
        QTest::newRow("loose exercises")
            << QList<Json>{exerciseMap(5), exerciseMap(6)} << "📝 老师出了 2 道题 · 点击作答  ›";
        QTest::newRow("one paper") << QList<Json>{exerciseMap(5, 7), exerciseMap(6, 7)} << QString();
    }
    void streamedReplyShowsItsExercisesAtDone() {
        QFETCH(QList<Json>, payload);
        QFETCH(QString, chip);
        // Paper 7 answers with "ok" false, yet the paper row still expects a paper view, so the
        // view does not depend on this reply.
        route("GET", QStringLiteral("/exercise/paper/7"), Json{{"ok", false}});
        QWidget window;
        auto* strip = new ExerciseCardsForMessage(message({}, "assistant"), session, {}, {}, &window);
        window.show();
        strip->setMessage(message({}, "assistant")); // tokens arriving
        QVERIFY(!shown(strip));
        strip->setMessage(message(8101, "assistant", payload)); // "done"
        QCOMPARE(chipText(strip), chip);
        // A paper view appears exactly in the row without a chip, the one where every exercise
        // shares one paper.
        QCOMPARE(strip->paperView() != nullptr, chip.isEmpty());
        QTest::qWait(50);
        // Id 8101 arrives together with its payload, so the strip shows the payload and never
        // loads by message.
        QCOMPARE(count(QStringLiteral("/exercise/by-message/8101")), 0);
    }

    // The chip opens the sheet with one card per exercise; asking the tutor from a card closes
    // the sheet before the text is sent.
    void sheet() {
        QWidget window;
        // A 900 by 600 window leaves room to check that the sheet is centred and stays within 560
        // by 520.
        window.resize(900, 600);
        QStringList asked;
        // Set inside the ask callback; it starts true so that only the callback's own finding can
        // make it false.
        bool openWhenAsked = true;
        auto* strip = new ExerciseCardsForMessage(
            message(17, "assistant", {exerciseMap(5), exerciseMap(6)}), session,
            [&](QString text) {
                asked << text;
                // Records, at the moment the text is handed over, whether any overlay is still
                // open in the window.
                openWhenAsked = !ui::Overlay::openIn(&window).isEmpty();
            },
            {}, &window);
        window.show();
        // The payload's two loose exercises give a chip, and clicking it opens the sheet as the
        // only overlay.
        child<QPushButton>(strip, "exerciseChip")->click();
        QList<ui::Overlay*> open = ui::Overlay::openIn(&window);
        QCOMPARE(open.size(), 1);
        QWidget* panel = open.first()->panel();
        QCOMPARE(labelText(panel, "sheetTitle"), QStringLiteral("作答"));
        const QList<ExerciseCard*> cards = panel->findChildren<ExerciseCard*>();
        QCOMPARE(cards.size(), 2);
        QCOMPARE(cards[0]->state()->exercise().id, qint64(5));
        // Sheet cards start unlocked, so the exercise can be answered in place.
        QVERIFY(!cards[0]->state()->locked());
        QVERIFY(panel->width() <= 560);
        QVERIFY(panel->height() <= 520);
        // A centred dialog with rounded corners, clear of the window's edges.
        const QRect g = panel->geometry();
        // A tolerance of 1 pixel covers rounding when the panel's centre is worked out in whole
        // pixels.
        QVERIFY(qAbs(g.center().y() - window.height() / 2) <= 1);
        QVERIFY(qAbs(g.center().x() - window.width() / 2) <= 1);
        QVERIFY(g.bottom() < window.height() - 1);
        const QImage shot = window.grab().toImage();
        // The middle of the panel's bottom row but one must be painted in the surface colour,
        // showing the panel fills its rect down there.
        QCOMPARE(shot.pixelColor(g.center().x(), g.bottom() - 1), QColor(ui::theme::color::surface));
        // Points one pixel in from three corners must not be surface colour, which is what rounded
        // corners leave there; the top-right corner is not checked.
        for (const QPoint corner :
             {g.topLeft() + QPoint(1, 1), g.bottomLeft() + QPoint(1, -1), g.bottomRight() + QPoint(-1, -1)})
            QVERIFY(shot.pixelColor(corner) != QColor(ui::theme::color::surface));
        QSignalSpy closed(open.first(), &ui::Overlay::closed);
        // Asks about the second card, exercise 6.
        child<QPushButton>(cards[1], "askButton")->click();
        // The text holds the card's stem "题 6" followed on a new line by an [[EX:6]] marker with
        // the exercise id.
        QCOMPARE(asked, QStringList{QStringLiteral("请详细讲解这道题：题 6\n[[EX:6]]")});
        // No overlay was open when the callback ran, so the sheet closed before the text was
        // handed over.
        QVERIFY(!openWhenAsked);
        QCOMPARE(closed.count(), 1);

        // The close button closes it too.
        ui::Overlay* again = showExerciseSheet(&window, session, strip->state()->exercises(), {});
        QSignalSpy closedAgain(again, &ui::Overlay::closed);
        child<QPushButton>(again->panel(), "sheetClose")->click();
        QCOMPARE(closedAgain.count(), 1);
    }

    // A dialog of one exercise card follows its card: once the verdict shows, the dialog has
    // grown to show it whole, without a scroll bar, and the verdict's lines read on the box's
    // tint (they draw no background of their own).
    void oneCardDialogShowsItsVerdict_data() {
        QTest::addColumn<bool>("sheet");
        // One card in the sheet that the chip opens.
        QTest::newRow("exercise sheet") << true;
        // One card in the dialog opened for redoing an exercise, under its own title.
        QTest::newRow("redo dialog") << false;
    }
    void oneCardDialogShowsItsVerdict() {
        QFETCH(bool, sheet);
        QWidget window;
        window.resize(900, 600);
        window.show();
        // The submit reply marks the answer wrong and carries a general explanation, which fills
        // the verdict's explanation line.
        route("POST", QStringLiteral("/exercise/5/submit"),
              Json{{"isCorrect", false}, {"explanation", Json{{"general", "解析文字"}}}});
        // The exercise is built from the same JSON the payloads use, so its id is 5 and matches
        // the submit route.
        const Exercise exercise = Exercise::fromJson(exerciseMap(5));
        ui::Overlay* overlay =
            sheet ? showExerciseSheet(&window, session, {exercise}, {})
                  : showRedoDialog(&window, session, exercise, QStringLiteral("重做练习"), {});
        QWidget* panel = overlay->panel();
        auto* card = panel->findChild<ExerciseCard*>();
        QVERIFY(card);
        // Waits until layout has given the card a height, so the recorded panel height is the one
        // before the verdict.
        QTRY_VERIFY(card->height() > 0);
        const int before = panel->height();
        // Picks an answer and submits it; the fake server replies with the verdict routed above.
        child<QAbstractButton>(card, "judgeTrue")->click();
        child<QPushButton>(card, "submitButton")->click();
        QTRY_VERIFY(shown(child(card, "resultExplanation")));

        auto* scroll = panel->findChild<QScrollArea*>();
        QVERIFY(scroll);
        // The dialog must grow once the verdict shows, not just scroll.
        QTRY_VERIFY(panel->height() > before);
        // A maximum of 0 means the scroll area's content fits and no scrolling is possible.
        QTRY_COMPARE(scroll->verticalScrollBar()->maximum(), 0);
        QWidget* box = child(card, "resultBox");
        // The box's geometry is in its parent's coordinates; shifting it by the parent's offset
        // within the viewport puts it in viewport coordinates, so containment means the whole
        // verdict box is in view.
        QVERIFY(scroll->viewport()->rect().contains(
            box->geometry().translated(box->parentWidget()->mapTo(scroll->viewport(), QPoint(0, 0)))));

        // The line's empty right end and the box's margin beside it, on the line's middle row.
        QWidget* line = child(card, "resultExplanation");
        const QImage shot = window.grab().toImage();
        // Two pixels in from the line's right end, halfway down, mapped to window coordinates so
        // it can be read from the window grab.
        const QPoint lineEnd = line->mapTo(&window, QPoint(line->width() - 2, line->height() / 2));
        // Six pixels in from the box's right edge, on the same row as the point on the line.
        const QPoint margin(box->mapTo(&window, QPoint(box->width() - 6, 0)).x(), lineEnd.y());
        // The margin point must lie to the right of the line's point, outside the line.
        QVERIFY(margin.x() > lineEnd.x());
        // Equal colours there mean the line paints no background over the box's tint.
        QCOMPARE(shot.pixelColor(lineEnd), shot.pixelColor(margin));
        // That colour differs from the dialog's surface, so the box really is tinted.
        QVERIFY(shot.pixelColor(margin) != QColor(ui::theme::color::surface));
    }
};

// QTEST_MAIN creates the application and runs every private slot, each _data slot feeding its
// test's rows.
QTEST_MAIN(TstExerciseStrip)
#include "tst_exercise_strip.moc"
