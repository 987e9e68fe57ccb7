// The exercise card against the fake tenant server: the answer each type posts, the local check,
// the verdict, exam mode, reporting, asking the tutor, the learner's input across a new value of
// the exercise, the locked card, and figures drawn only from their own bytes.

#include "education/exercise_card.h"
#include "education/exercise_card_state.h"
#include "education/svg_figure.h"

#include "learning_fixture.h"
#include "support/run_task.h"
#include "ui/notice.h"

#include <QBuffer>
#include <QCheckBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUrl>
#include <limits>

using namespace vantrel;
using namespace vantrel::education;
using namespace vantrel::test;
using api::Json;

namespace {

Json options() {
    return Json::array({Json{{"key", "A"}, {"text", "甲"}}, Json{{"key", "B"}, {"text", "乙"}},
                        Json{{"key", "C"}, {"text", "丙"}}});
}

// Builds an exercise with id 5 by default, which matches the "/exercise/5/..." routes the tests
// stub. A stem is added only when the content has none, so the blank-count rows that give their
// own stem keep it. Because the content is taken by value, the caller's Json is left unchanged.
Exercise exercise(const char* type, Json content = Json::object(), qint64 id = 5) {
    if (!content.contains("stem"))
        content["stem"] = "题干";
    return Exercise::fromJson(Json{{"id", id}, {"type", type}, {"subject", "math"}, {"content", content}});
}

// One step of the learner's input on a card.
using Input = std::function<void(ExerciseCard&)>;

// Looks up a button by object name and clicks it. If no button has that name, the check fails with
// the name as its message.
void click(ExerciseCard& card, const char* name) {
    QAbstractButton* b = child<QAbstractButton>(&card, name);
    QVERIFY2(b, name);
    b->click();
}

// Sets text on whichever widget kind carries the name, either a line edit or a plain text edit;
// any other widget kind is left untouched.
void type(ExerciseCard& card, const char* name, const QString& text) {
    QWidget* w = child(&card, name);
    QVERIFY2(w, name);
    if (auto* line = qobject_cast<QLineEdit*>(w))
        line->setText(text);
    else if (auto* edit = qobject_cast<QPlainTextEdit*>(w))
        edit->setPlainText(text);
}

// Renders the widget onto a white ARGB32 image of its own size, so areas the widget leaves
// unpainted read as white when a pixel is sampled later.
QImage grab(QWidget* w) {
    QImage image(w->size(), QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    w->render(&p);
    return image;
}

} // namespace

// Registers the std::function alias with the meta-type system, so QTest data columns can hold an
// input step and QFETCH can read it back.
Q_DECLARE_METATYPE(Input)

class TstExerciseCard : public QObject, public LearningFixture {
    Q_OBJECT
private slots:
    // QtTest calls init before each test function and cleanup after it, so every test starts with
    // a session from setUpSession and ends with tearDownSession.
    void init() { setUpSession(); }
    void cleanup() { tearDownSession(); }

    // What each type posts as "answer", driven through the card's own inputs.
    void answerPerType_data() {
        // Each row names the exercise type, gives its content as JSON bytes and the learner's
        // steps, and expects the exact bytes of the request body.
        QTest::addColumn<QString>("type");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<Input>("input");
        QTest::addColumn<QByteArray>("body");
        // Wraps the three options into {"options":[...]} by dumping the Json array between literal
        // bytes.
        const QByteArray opts = QByteArray(R"({"options":)") + api::dumpJson(options()) + '}';
        // Clicking A and then B leaves only B chosen, because a later radio choice replaces the
        // earlier one.
        QTest::newRow("single: the chosen key") << "single" << opts << Input([](ExerciseCard& c) {
            click(c, "option_A");
            click(c, "option_B");
        }) << QByteArray(R"({"answer":"B"})");
        // The clicks B, A, B, B tick B, tick A, untick B and tick B again, so the current tick
        // order is A then B, and that is the order posted.
        QTest::newRow("multiple: keys in the order ticked")
            << "multiple" << opts << Input([](ExerciseCard& c) {
                   click(c, "option_B");
                   click(c, "option_A");
                   click(c, "option_B");
                   click(c, "option_B");
               })
            << QByteArray(R"({"answer":["A","B"]})");
        // A second tap on the chosen "false" chip does not clear it, so false is still posted.
        QTest::newRow("judge: the verdict, the chosen chip tapped again stays")
            << "judge" << QByteArray("{}") << Input([](ExerciseCard& c) {
                   click(c, "judgeFalse");
                   click(c, "judgeFalse");
               })
            << QByteArray(R"({"answer":false})");
        // blank_1 is typed before blank_0, yet the answer follows the blank index, and " 40 " is
        // trimmed to "40".
        QTest::newRow("fill: trimmed texts in blank order")
            << "fill" << QByteArray(R"({"blanks":2})") << Input([](ExerciseCard& c) {
                   type(c, "blank_1", QStringLiteral(" 40 "));
                   type(c, "blank_0", QStringLiteral("14"));
               })
            << QByteArray(R"({"answer":["14","40"]})");
        // With zero blanks there is nothing to fill, so the local check passes and an empty list
        // is posted.
        QTest::newRow("fill without blanks: an empty list")
            << "fill" << QByteArray(R"({"blanks":0})") << Input([](ExerciseCard&) {})
            << QByteArray(R"({"answer":[]})");
        // Both the leading spaces and the trailing newline and spaces are trimmed away.
        QTest::newRow("steps: the trimmed text") << "steps" << QByteArray("{}") << Input([](ExerciseCard& c) {
            type(c, "answerText", QStringLiteral("  AB = 5\n  "));
        }) << QByteArray(R"({"answer":"AB = 5"})");
        QTest::newRow("short") << "short" << QByteArray("{}") << Input([](ExerciseCard& c) {
            type(c, "answerText", QStringLiteral("推翻帝制"));
        }) << QByteArray(R"({"answer":"推翻帝制"})");
        // The essay type gets no local check, so it is posted with an empty string even though
        // nothing was typed.
        QTest::newRow("another type is posted unchecked, also empty")
            << "essay" << QByteArray("{}") << Input([](ExerciseCard&) {}) << QByteArray(R"({"answer":""})");
    }
    void answerPerType() {
        QFETCH(QString, type);
        QFETCH(QByteArray, content);
        QFETCH(Input, input);
        QFETCH(QByteArray, body);
        // Stubs the submit path with a correct verdict, so every row should end on the "correct"
        // headline.
        route("POST", QStringLiteral("/exercise/5/submit"), json(R"({"isCorrect":true,"score":10})"));
        // The content bytes are parsed with json(); the empty braces stand for an ask callback
        // that does nothing.
        ExerciseCard card(exercise(type.toUtf8().constData(), json(content.constData())), session, {});
        card.show();
        input(card);
        click(card, "submitButton");
        // The submit is asynchronous, so QTRY_COMPARE polls until exactly one request has reached
        // the path.
        QTRY_COMPARE(count(QStringLiteral("/exercise/5/submit")), 1);
        // The comparison is byte for byte, so key order and spacing in the posted JSON must match
        // the expected bytes exactly.
        QCOMPARE(server->last(apiPath(QStringLiteral("/exercise/5/submit")))->body, body);
        QTRY_VERIFY(shown(child(&card, "resultBox")));
        QCOMPARE(labelText(&card, "resultHeadline"), QStringLiteral("✅ 回答正确"));
    }

    // The local check: its text under the form, and nothing reaches the server.
    void validation_data() {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<Input>("input");
        QTest::addColumn<QString>("error");
        const QByteArray opts = QByteArray(R"({"options":)") + api::dumpJson(options()) + '}';
        // With no click at all, a single-choice card must refuse to submit and name the missing
        // choice.
        QTest::newRow("single") << "single" << opts << Input([](ExerciseCard&) {}) << "请选择一个选项";
        // Ticking A and then unticking it leaves nothing chosen, which is the same as never
        // ticking anything.
        QTest::newRow("multiple, ticked and unticked") << "multiple" << opts << Input([](ExerciseCard& c) {
            click(c, "option_A");
            click(c, "option_A");
        }) << "请至少选择一个选项";
        QTest::newRow("judge") << "judge" << QByteArray("{}") << Input([](ExerciseCard&) {})
                               << "请选择「对」或「错」";
        // Only blank_0 is filled out of two blanks, so the check asks for every blank to be
        // filled.
        QTest::newRow("fill, one blank of two left blank")
            << "fill" << QByteArray(R"({"blanks":2})")
            << Input([](ExerciseCard& c) { type(c, "blank_0", QStringLiteral("14")); }) << "请填写所有空";
        // Text made only of spaces and a newline trims to empty and counts as no answer.
        QTest::newRow("short of only blanks")
            << "short" << QByteArray("{}")
            << Input([](ExerciseCard& c) { type(c, "answerText", QStringLiteral("  \n ")); }) << "请输入答案";
        QTest::newRow("steps") << "steps" << QByteArray("{}") << Input([](ExerciseCard&) {}) << "请输入答案";
    }
    void validation() {
        QFETCH(QString, type);
        QFETCH(QByteArray, content);
        QFETCH(Input, input);
        QFETCH(QString, error);
        ExerciseCard card(exercise(type.toUtf8().constData(), json(content.constData())), session, {});
        card.show();
        input(card);
        click(card, "submitButton");
        // The error is read straight after the click with no polling, because the local check runs
        // at once.
        QCOMPARE(labelText(&card, "cardError"), error);
        QVERIFY(shown(child(&card, "cardError")));
        // Waiting 50 ms gives any stray asynchronous request time to reach the fake server before
        // the test asserts there were none.
        QTest::qWait(50);
        QCOMPARE(server->requests().size(), 0);
    }

    // The rows show the order of sources for the count. An integer "blanks" field comes first,
    // then the length of "answer", then runs of two or more underscores in the stem, and otherwise
    // the count is 1. For example, "x ____ y __ z _ w" counts 2, because the lone underscore is
    // not a run. A "blanks" given as the string "2" is ignored, so the stem "____" gives 1.
    void blankCount_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<int>("blanks");
        QTest::newRow("blanks before the answer list")
            << QByteArray(R"({"blanks":2,"answer":["a","b","c"]})") << 2;
        QTest::newRow("the answer list") << QByteArray(R"({"answer":["a","b","c"]})") << 3;
        QTest::newRow("runs of underscores") << QByteArray(R"({"stem":"x ____ y __ z _ w"})") << 2;
        QTest::newRow("one long run") << QByteArray(R"({"stem":"a ______ b"})") << 1;
        QTest::newRow("no underscores: one") << QByteArray(R"({"stem":"没有空"})") << 1;
        QTest::newRow("only the stem counts, not the prompt") << QByteArray(R"({"prompt":"__ __"})") << 1;
        QTest::newRow("zero blanks") << QByteArray(R"({"blanks":0})") << 0;
        QTest::newRow("blanks as text: not an integer") << QByteArray(R"({"blanks":"2","stem":"____"})") << 1;
    }
    // The static count and the number of line edits named blank_N that the card builds must agree
    // for every row.
    void blankCount() {
        QFETCH(QByteArray, content);
        QFETCH(int, blanks);
        Exercise e =
            Exercise::fromJson(Json{{"id", 1}, {"type", "fill"}, {"content", json(content.constData())}});
        QCOMPARE(ExerciseCardState::blankCount(e), blanks);
        ExerciseCard card(e, session, {});
        QCOMPARE(card.findChildren<QLineEdit*>(QRegularExpression(QStringLiteral("^blank_"))).size(), blanks);
    }

    // Every blank has its input and its answer; a fill exercise with more blanks than a card
    // offers inputs for is not answered in part: it says so and sends nothing.
    void manyBlanks_data() {
        // The rows span the card's limit of 50 inputs: 50 can be answered, while 51, 60 or more
        // cannot.
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<int>("blanks");
        QTest::addColumn<bool>("answerable");
        // The sixty answers are the strings "0" to "59"; with no "blanks" field, their count sets
        // the number of blanks.
        Json sixty = Json::array();
        for (int i = 0; i < 60; ++i)
            sixty.push_back(std::to_string(i));
        QTest::newRow("fifty") << QByteArray(R"({"blanks":50})") << 50 << true;
        QTest::newRow("fifty-one") << QByteArray(R"({"blanks":51})") << 51 << false;
        QTest::newRow("an answer list of sixty") << api::dumpJson(Json{{"answer", sixty}}) << 60 << false;
        // 5000000000 does not fit in an int, and the count is expected to clamp to INT_MAX.
        QTest::newRow("a count beyond any int")
            << QByteArray(R"({"blanks":5000000000})") << std::numeric_limits<int>::max() << false;
    }
    void manyBlanks() {
        QFETCH(QByteArray, content);
        QFETCH(int, blanks);
        QFETCH(bool, answerable);
        route("POST", QStringLiteral("/exercise/5/submit"), json(R"({"isCorrect":true,"score":10})"));
        ExerciseCard card(exercise("fill", json(content.constData())), session, {});
        card.show();
        QCOMPARE(ExerciseCardState::blankCount(card.state()->exercise()), blanks);
        const QList<QLineEdit*> inputs =
            card.findChildren<QLineEdit*>(QRegularExpression(QStringLiteral("^blank_")));
        // Above the limit the card builds no blank inputs at all, rather than a partial set.
        QCOMPARE(inputs.size(), answerable ? blanks : 0);
        // Each blank is filled with its own placeholder text before submitting.
        for (QLineEdit* input : inputs)
            input->setText(input->placeholderText());
        click(card, "submitButton");
        if (answerable) {
            QTRY_COMPARE(count(QStringLiteral("/exercise/5/submit")), 1);
            // The posted answer list has one entry per blank; the count is compared as std::size_t
            // to match the Json size type.
            QCOMPARE(lastBody(QStringLiteral("/exercise/5/submit"))["answer"].size(), std::size_t(blanks));
            return;
        }
        // The note puts the exercise's own blank count into its text; with 51 blanks, for example,
        // it reads "本题共 51 空…".
        QCOMPARE(labelText(&card, "blanksNote"),
                 QStringLiteral("本题共 %1 空，超出卡片可作答的 50 空，请向老师提问").arg(blanks));
        QVERIFY(shown(child(&card, "blanksNote")));
        QVERIFY(!child<QPushButton>(&card, "submitButton")->isEnabled());
        // runTask drives the state's submit to completion directly, going around the disabled
        // button.
        runTask(card.state()->submit()); // nor does the state send a part of the answer
        // When the submit is refused, the state's error becomes the same text as its blanks note.
        QCOMPARE(card.state()->error(), card.state()->blanksNote());
        QTest::qWait(50);
        QCOMPARE(count(QStringLiteral("/exercise/5/submit")), 0);
    }

    // Exam mode records the answer only: no verdict, whatever the server answers.
    void examModeRecordsOnly() {
        // The server answers "wrong" with score 0, so any verdict appearing on the card would be
        // visible to the checks below.
        route("POST", QStringLiteral("/exercise/5/submit"), json(R"({"isCorrect":false,"score":0})"));
        // copyWith(true) yields the exam-mode value of the exercise, as the "记录答案" button text
        // then shows.
        ExerciseCard card(exercise("judge").copyWith(true), session, {});
        card.show();
        auto* submit = child<QPushButton>(&card, "submitButton");
        QCOMPARE(submit->text(), QStringLiteral("记录答案"));
        // Asking the tutor is hidden while the card is in exam mode.
        QVERIFY(!shown(child(&card, "askButton")));
        click(card, "judgeTrue");
        click(card, "submitButton");
        QTRY_VERIFY(shown(child(&card, "recordedLine")));
        QCOMPARE(labelText(&card, "recordedLine"), QStringLiteral("✓ 已记录（考试模式，交卷后统一评分）"));
        QVERIFY(!submit->isEnabled());
        QVERIFY(!shown(child(&card, "resultBox")));
        QCOMPARE(server->last(apiPath(QStringLiteral("/exercise/5/submit")))->body,
                 QByteArray(R"({"answer":true})"));
        // The button is already disabled, so this click sends nothing and the count stays at 1.
        click(card, "submitButton"); // one recorded answer ends the card's answering
        QTest::qWait(50);
        QCOMPARE(count(QStringLiteral("/exercise/5/submit")), 1);
    }

    // Each expected line has the form "objectName=text"; a label whose name has no line is
    // expected to be empty.
    void resultBox_data() {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("headline");
        QTest::addColumn<QString>("score");
        QTest::addColumn<QStringList>("lines"); // object name = text
        // The reply has a string score and no isCorrect, which gives the subjective headline. The
        // key points are joined with "；" and each step becomes a bulleted line.
        QTest::newRow("subjective, real score")
            << QByteArray(
                   R"({"score":"8.5","reference":"参考","keyPoints":["要点一","要点二"],)"
                   R"("referenceSteps":["第一步","第二步"],"finalAnswer":"5","explanation":{"general":"解析文字"}})")
            << "已提交（主观题，参考下方）"
            << "得分 8.5"
            << QStringList{"resultExplanation=解析：解析文字", "resultReference=参考答案：参考",
                           "resultKeyPoints=得分要点：要点一；要点二",
                           "resultSteps=参考步骤：\n• 第一步\n• 第二步", "resultFinalAnswer=最终答案：5"};
        // isCorrect given as 1 counts as true, and the whole score 10 is shown as "10.0".
        QTest::newRow("right, whole score shows a decimal")
            << QByteArray(R"({"isCorrect":1,"score":10})") << "✅ 回答正确"
            << "得分 10.0" << QStringList();
        // With no score the score label is empty, and the empty reference and null explanation
        // leave their labels empty too.
        QTest::newRow("wrong, no score, empty texts left out")
            << QByteArray(R"({"isCorrect":false,"reference":"","explanation":{"general":null}})")
            << "❌ 回答错误" << QString() << QStringList();
    }
    void resultBox() {
        QFETCH(QByteArray, reply);
        QFETCH(QString, headline);
        QFETCH(QString, score);
        QFETCH(QStringList, lines);
        // This sets the raw reply bytes on the fake server directly, so the JSON can include the
        // string score and the null field.
        server->on("POST", apiPath(QStringLiteral("/exercise/5/submit")), FakeReply::json(reply));
        ExerciseCard card(exercise("short"), session, {});
        card.show();
        type(card, "answerText", QStringLiteral("答"));
        click(card, "submitButton");
        QTRY_VERIFY(shown(child(&card, "resultBox")));
        QCOMPARE(labelText(&card, "resultHeadline"), headline);
        QCOMPARE(labelText(&card, "resultScore"), score);
        // For each result label, the expected text is taken from the first section after '=' in
        // its line, or an empty QString when no line names the label.
        for (const char* name : {"resultExplanation", "resultReference", "resultKeyPoints", "resultSteps",
                                 "resultFinalAnswer"}) {
            QString expected;
            for (const QString& l : lines)
                if (l.startsWith(QLatin1String(name) + QLatin1Char('=')))
                    expected = l.section(QLatin1Char('='), 1);
            QCOMPARE(labelText(&card, name), expected);
        }
        // Answering again replaces the verdict; the input stays.
        QCOMPARE(child<QPlainTextEdit>(&card, "answerText")->toPlainText(), QStringLiteral("答"));
        QVERIFY(child<QPushButton>(&card, "submitButton")->isEnabled());
    }

    // A 500 reply gives "HTTP 500" after the prefix; a reply that is a JSON array rather than a
    // map fails with some message after the same prefix.
    void submitFailures_data() {
        QTest::addColumn<FakeReply>("reply");
        QTest::addColumn<QString>("error");
        QTest::newRow("HTTP error") << FakeReply::json("boom", 500) << "提交失败：HTTP 500";
        QTest::newRow("a reply that is not a map") << FakeReply::json("[1]") << "提交失败：";
    }
    void submitFailures() {
        QFETCH(FakeReply, reply);
        QFETCH(QString, error);
        server->on("POST", apiPath(QStringLiteral("/exercise/5/submit")), reply);
        ExerciseCard card(exercise("judge"), session, {});
        card.show();
        click(card, "judgeTrue");
        click(card, "submitButton");
        QTRY_VERIFY(labelText(&card, "cardError").startsWith(error));
        // The error must carry more than the bare prefix, so the failure always comes with a
        // reason.
        QVERIFY(labelText(&card, "cardError").size() > QStringLiteral("提交失败：").size());
        QVERIFY(!shown(child(&card, "resultBox")));
        QVERIFY(child<QPushButton>(&card, "submitButton")->isEnabled()); // the learner can try again
    }

    // The card sits in a parent window because the check below reads ui::Notice::current from that
    // window; the window owns the card through its parent.
    void report() {
        route("POST", QStringLiteral("/exercise/5/flag"), json(R"({"ok":true,"flagId":12})"));
        QWidget window;
        window.resize(600, 500);
        // The arguments are an empty ask callback, false for an unlocked card, and the parent
        // window.
        auto* card = new ExerciseCard(exercise("judge"), session, {}, false, &window);
        window.show();
        QVERIFY(!shown(child(card, "reportForm")));
        click(*card, "reportButton");
        QVERIFY(shown(child(card, "reportForm")));
        click(*card, "reportSend");
        QTRY_COMPARE(ui::Notice::current(&window), QStringLiteral("已上报，等待老师审核"));
        // With nothing typed, the flag is posted as an empty object.
        QCOMPARE(server->last(apiPath(QStringLiteral("/exercise/5/flag")))->body, QByteArray("{}"));
        QVERIFY(!shown(child(card, "reportForm")));

        // Texts are trimmed, stay in the form, and a failure keeps it open.
        server->on("POST", apiPath(QStringLiteral("/exercise/5/flag")), FakeReply::json("nope", 400));
        click(*card, "reportButton");
        type(*card, "reportReason", QStringLiteral(" 答案错误 "));
        type(*card, "reportDetail", QStringLiteral("应选 B"));
        click(*card, "reportSend");
        QTRY_COMPARE(labelText(card, "cardError"), QStringLiteral("上报失败：HTTP 400"));
        // The reason's spaces are trimmed in the posted body, while the input field keeps the text
        // as typed, as the last check shows.
        QCOMPARE(lastBody(QStringLiteral("/exercise/5/flag")),
                 json(R"({"reason":"答案错误","detail":"应选 B"})"));
        QVERIFY(shown(child(card, "reportForm")));
        // Cancelling and reopening the form keeps the untrimmed text in the reason field.
        click(*card, "reportCancel");
        click(*card, "reportButton");
        QCOMPARE(child<QLineEdit>(card, "reportReason")->text(), QStringLiteral(" 答案错误 "));
    }

    // The callback collects whatever text the card asks with.
    void askText() {
        QStringList asked;
        ExerciseCard card(exercise("single", Json{{"stem", "1+1=?"}}, 42), session,
                          [&asked](QString text) { asked << text; });
        click(card, "askButton");
        // The asked text is the stem followed by a marker holding the exercise id, 42 here.
        QCOMPARE(asked, QStringList{QStringLiteral("请详细讲解这道题：1+1=?\n[[EX:42]]")});
    }

    // A new value of the exercise at the same place keeps the learner's choices and texts, and
    // its exam mode shows at once.
    void setExerciseKeepsInput() {
        // A new exam-mode value of the exercise keeps the chosen C and at once changes the button
        // to "记录答案".
        ExerciseCard single(exercise("single", Json{{"options", options()}}), session, {});
        click(single, "option_C");
        single.setExercise(single.state()->exercise().copyWith(true));
        QCOMPARE(single.state()->chosenOption(), QStringLiteral("C"));
        QVERIFY(child<QRadioButton>(&single, "option_C")->isChecked());
        QCOMPARE(child<QPushButton>(&single, "submitButton")->text(), QStringLiteral("记录答案"));

        ExerciseCard fill(exercise("fill", Json{{"blanks", 2}}), session, {});
        type(fill, "blank_0", QStringLiteral("14"));
        Exercise changed = fill.state()->exercise();
        // The new value asks for 3 blanks, yet the card keeps its 2 inputs and the text already
        // typed; only the stem label takes the new value.
        changed.content["blanks"] = 3;
        changed.content["stem"] = "新题干";
        fill.setExercise(changed);
        QCOMPARE(fill.findChildren<QLineEdit*>(QRegularExpression(QStringLiteral("^blank_"))).size(), 2);
        QCOMPARE(child<QLineEdit>(&fill, "blank_0")->text(), QStringLiteral("14"));
        QCOMPARE(labelText(&fill, "exerciseStem"), QStringLiteral("新题干"));

        ExerciseCard multiple(exercise("multiple", Json{{"options", options()}}), session, {});
        click(multiple, "option_C");
        click(multiple, "option_A");
        multiple.setExercise(multiple.state()->exercise().copyWith(true));
        // Both ticked keys survive the new value, in the order C then A.
        QCOMPARE(multiple.state()->chosenOptions(), (QStringList{"C", "A"}));
        QVERIFY(child<QCheckBox>(&multiple, "option_A")->isChecked());

        ExerciseCard text(exercise("short"), session, {});
        type(text, "answerText", QStringLiteral("我的答案"));
        text.setExercise(text.state()->exercise().copyWith(true));
        QCOMPARE(child<QPlainTextEdit>(&text, "answerText")->toPlainText(), QStringLiteral("我的答案"));
    }

    void lockedCard() {
        // The trailing true builds the card locked.
        ExerciseCard card(exercise("single", Json{{"options", options()}}), session, {}, true);
        card.show();
        auto* submit = child<QPushButton>(&card, "submitButton");
        QCOMPARE(submit->text(), QStringLiteral("已收卷"));
        QVERIFY(!submit->isEnabled());
        QVERIFY(!child<QPushButton>(&card, "askButton")->isEnabled());
        QVERIFY(!shown(child(&card, "reportButton")));
        // Choosing through the state directly is refused, so no option becomes chosen.
        card.state()->chooseOption(QStringLiteral("A"));
        QVERIFY(!card.state()->chosenOption());
        // The task is started but not awaited; after the wait no request has reached the server.
        card.state()->submit();
        QTest::qWait(50);
        QCOMPARE(server->requests().size(), 0);
    }

    // The figure draws only its own bytes: an <image> of a local file is not read, directly or
    // from a drawing embedded in it, and a data: image is drawn.
    // A choice's mark sits on the middle of its text's first line: the ink of the radio or tick
    // box and the ink of the text share their middle row (a wrapped text goes on below).
    void choiceMarkOnTheTextLine_data() {
        QTest::addColumn<QByteArray>("type");
        QTest::newRow("single") << QByteArray("single");
        QTest::newRow("multiple") << QByteArray("multiple");
    }
    void choiceMarkOnTheTextLine() {
        QFETCH(QByteArray, type);
        ExerciseCard card(exercise(type.constData(), Json{{"options", options()}}), session, {});
        // A fixed size gives the option rows room, so the first line of each text can be measured.
        card.resize(420, 400);
        card.show();
        QVERIFY(QTest::qWaitForWindowExposed(&card));
        auto* mark = child<QAbstractButton>(&card, "option_A");
        QVERIFY(mark);
        QWidget* row = mark->parentWidget();
        auto* text = row->findChild<QLabel*>();
        QVERIFY(text);
        // The paper colour is sampled just inside the label's right edge at its middle row, where
        // the short option text leaves background.
        const QImage shot = row->grab().toImage();
        const QRgb paper = shot.pixel(text->geometry().right() - 2, text->geometry().center().y());
        // The first and last rows of `area` that hold ink, the first band only.
        const auto band = [&](const QRect& area) {
            int first = -1;
            int last = -1;
            for (int y = area.top(); y <= area.bottom(); ++y) {
                bool ink = false;
                for (int x = area.left(); x <= area.right() && !ink; ++x)
                    ink = shot.pixel(x, y) != paper;
                if (ink && first < 0)
                    first = y;
                if (ink)
                    last = y;
                else if (first >= 0)
                    break;
            }
            // This returns the middle of the first inked band; ink from row 10 to row 18, for
            // example, gives 14.0. An area with no ink gives (-1 + -1) / 2 = -1.
            return (first + last) / 2.0;
        };
        const double markMiddle = band(mark->geometry());
        const double textMiddle = band(text->geometry());
        // The two middles may differ by at most 1.5 pixels.
        QVERIFY2(qAbs(markMiddle - textMiddle) <= 1.5,
                 qPrintable(QStringLiteral("mark %1, text %2").arg(markMiddle).arg(textMiddle)));
    }

    // The same red square is written both to a temporary PNG file and to in-memory PNG bytes, so
    // the drawn and the refused forms of the image differ only in how the image is referred to.
    void figureOwnBytesOnly() {
        QTemporaryDir dir;
        QImage red(40, 40, QImage::Format_RGB32);
        red.fill(Qt::red);
        const QString file = dir.filePath(QStringLiteral("red.png"));
        QVERIFY(red.save(file));
        QByteArray png;
        {
            QBuffer buffer(&png);
            buffer.open(QIODevice::WriteOnly);
            red.save(&buffer, "PNG");
        }
        // Builds a 40 by 40 drawing whose single image fills the whole area from the given href.
        const auto svgWith = [](const QByteArray& href) {
            return QByteArray(
                       R"(<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink")"
                       R"( width="40" height="40"><image x="0" y="0" width="40" height="40" xlink:href=")") +
                   href + "\"/></svg>";
        };
        // Draws the figure at 40 by 40 and checks that its centre pixel is pure red, which means
        // the image was drawn.
        const auto redPixels = [](const QByteArray& svg) {
            SvgFigure figure(svg);
            figure.resize(40, 40);
            const QImage image = grab(&figure);
            return image.pixelColor(20, 20) == QColor(Qt::red);
        };
        // The data: URI carries the PNG bytes inside the drawing, so the square is drawn.
        QVERIFY(redPixels(svgWith("data:image/png;base64," + png.toBase64())));
        // The same file is named both as a file URL and as a bare path, and in neither form is it
        // drawn.
        QVERIFY(!redPixels(svgWith(QUrl::fromLocalFile(file).toEncoded())));
        QVERIFY(!redPixels(svgWith(file.toUtf8())));

        // A drawing embedded in the figure that names the file is left out too.
        const QByteArray nested = "data:image/svg+xml;base64," + svgWith(file.toUtf8()).toBase64();
        // The outer data: image holds an SVG whose own image names the file, so the red must not
        // appear at any depth.
        QVERIFY(!redPixels(svgWith(nested)));

        // The card's figure box is at most 280 pixels high and scrolls beyond.
        ExerciseCard card(
            exercise("steps", Json{{"svg", "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"200\" "
                                           "height=\"900\"><rect width=\"200\" height=\"900\"/></svg>"}}),
            session, {});
        // The card is made tall enough that only the box's own limit can cap the height of the
        // 900-pixel drawing.
        card.resize(500, 800);
        card.show();
        auto* box = child<FigureBox>(&card, "exerciseFigure");
        QVERIFY(box);
        // Layout settles after show, so the height is polled; it must lie between 280 and 282.
        QTRY_VERIFY(box->height() <= 282);
        QVERIFY(box->height() >= 280);
    }

    // A figure that asks for too much (a side of two thousand million pixels, 200,000 elements)
    // or that is no drawing shows one line of fallback text in its box; a figure at the edge of
    // what is allowed is still drawn, at its own height up to the box's limit.
    void figuresThatCannotBeDrawn_data() {
        QTest::addColumn<QByteArray>("svg");
        const QByteArray open = R"(<svg xmlns="http://www.w3.org/2000/svg" )";
        // A side of 2e9 pixels given by width and height is refused.
        QTest::newRow("2e9 × 2e9") << open +
                                          R"(width="2e9" height="2e9"><rect width="10" height="10"/></svg>)";
        // The same size given only through the view box is refused as well.
        QTest::newRow("2e9 × 2e9 by its view box")
            << open + R"(viewBox="0 0 2e9 2e9"><rect width="10" height="10"/></svg>)";
        // NaN is no number, and 1e999 overflows a double, so neither can size the drawing.
        QTest::newRow("a size that is no number") << open + R"(width="NaN" height="1e999"></svg>)";
        // 200,000 one-pixel rectangles keep the size small but exceed the element limit.
        QByteArray many = open + R"(width="400" height="300">)";
        for (int i = 0; i < 200000; ++i)
            many += "<rect width=\"1\" height=\"1\"/>";
        QTest::newRow("200,000 elements") << many + "</svg>";
        QTest::newRow("not well-formed") << QByteArray("<svg><unclosed></svg>");
    }
    void figuresThatCannotBeDrawn() {
        QFETCH(QByteArray, svg);
        FigureBox box(svg);
        // The box is sized to its own size hint so that the height checks below measure what the
        // box asks for.
        box.resize(500, box.sizeHint().height());
        box.show();
        QVERIFY(QTest::qWaitForWindowExposed(&box));
        auto* fallback = box.findChild<QLabel*>(QStringLiteral("exerciseFigureFallback"));
        QVERIFY(fallback);
        QVERIFY(fallback->isVisible());
        QCOMPARE(fallback->text(), QStringLiteral("图形无法显示"));
        // The fallback is set as plain text, so it is never read as rich text.
        QCOMPARE(fallback->textFormat(), Qt::PlainText);
        QVERIFY(box.height() >= fallback->fontMetrics().height());
        QVERIFY(box.height() <= 282);
        // A figure that could not be drawn leaves the box with no figure object.
        QVERIFY(!box.figure());

        const QByteArray open = R"(<svg xmlns="http://www.w3.org/2000/svg" )";
        // 8192 by 2000 sits at the edge of what is allowed and must still be drawn, without any
        // fallback label.
        FigureBox wide(open + R"(width="8192" height="2000"><rect width="8192" height="2000"/></svg>)");
        wide.resize(500, wide.sizeHint().height());
        wide.show();
        QVERIFY(wide.figure() && wide.figure()->isValid());
        QVERIFY(!wide.findChild<QLabel*>(QStringLiteral("exerciseFigureFallback")));
        // The height follows the aspect ratio: 2000 × 4096 / 8192 = 1000.
        QCOMPARE(wide.figure()->heightForWidth(4096), 1000);
        // The box grows to at least 120 pixels once layout has run, which is why the height is
        // polled.
        QTRY_VERIFY(wide.height() >= 120);
    }
};

// QTEST_MAIN creates the application and runs every private slot; the moc include is needed
// because the Q_OBJECT class is defined in this .cpp file.
QTEST_MAIN(TstExerciseCard)
#include "tst_exercise_card.moc"
