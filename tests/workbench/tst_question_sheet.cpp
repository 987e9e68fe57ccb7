// The question sheet: options and their choice, "确认", the custom answer and skipping; and the
// sheet on the workbench, opened by its state and answering through it.
#include "frame_fixture.h"

#include "ui/overlay.h"
#include "workbench/question_sheet.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

using namespace vantrel;
using namespace vantrel::test;
using api::Json;
using workbench::OptionRow;
using workbench::QuestionSheet;

namespace {

QList<Json> questionsOf(const QByteArray& request) {
    return workbench::WorkbenchScreenState::normalizeQuestions(*api::parseJson(request));
}

const QByteArray kSingle =
    R"({"question":"选哪个？","options":[{"label":"甲","value":"a"},{"label":"乙","value":"b"},{"label":"丙","value":"c"}]})";
const QByteArray kMulti =
    R"({"question":"多选","multiSelect":true,"options":[{"label":"甲","value":"a"},{"label":"乙","value":"b"},{"label":"丙","value":"c"}]})";
const QByteArray kTwo = R"({"questions":[
    {"header":"颜色","question":"选颜色","options":[{"label":"红","value":"r"},{"label":"蓝","value":"b"}]},
    {"question":"选尺寸","options":[{"label":"大","value":"L"},{"label":"小","value":"S"}]}]})";

} // namespace

class TstQuestionSheet : public QObject, protected FrameFixture {
    Q_OBJECT

    std::unique_ptr<QWidget> host;
    QList<Json> submitted;
    QStringList custom;
    int skips = 0;

    // The sheet for a request in an overlay over a 900 × 600 window.
    QuestionSheet* openSheet(const QByteArray& request) {
        host = std::make_unique<QWidget>();
        host->resize(900, 600);
        host->show();
        auto* sheet = new QuestionSheet(
            questionsOf(request), [this](Json answers) { submitted << answers; },
            [this](QString text) { custom << text; }, [this] { ++skips; });
        ui::Overlay::Options options;
        options.placement = ui::Overlay::Placement::Bottom;
        ui::Overlay::open(host.get(), sheet, options);
        return sheet;
    }
    OptionRow* option(QuestionSheet* sheet, int question, int position) {
        return sheet->findChild<OptionRow*>(QStringLiteral("option_%1_%2").arg(question).arg(position));
    }
    QList<bool> selection(QuestionSheet* sheet, int question, int count) {
        QList<bool> out;
        for (int i = 0; i < count; ++i)
            out << option(sheet, question, i)->isSelected();
        return out;
    }

private slots:
    void init() {
        submitted.clear();
        custom.clear();
        skips = 0;
    }
    void cleanup() {
        host.reset();
        if (window)
            tearDown();
    }

    void singleChoiceSubmitsOnTap() {
        QuestionSheet* sheet = openSheet(kSingle);
        QVERIFY(!sheet->findChild<QPushButton*>("questionConfirm"));
        QCOMPARE(sheet->findChild<QLabel*>("questionSheetTitle")->text(), QStringLiteral("请选择"));
        QCOMPARE(option(sheet, 0, 1)->findChild<QLabel*>("optionNumber")->text(), QStringLiteral("2"));
        QCOMPARE(option(sheet, 0, 1)->findChild<QLabel*>("optionLabel")->text(), QStringLiteral("乙"));
        option(sheet, 0, 1)->click();
        QCOMPARE(submitted, (QList<Json>{Json{{"选哪个？", "b"}}}));
        QCOMPARE(selection(sheet, 0, 3), (QList<bool>{false, true, false}));
    }

    void multipleChoiceToggles() {
        QuestionSheet* sheet = openSheet(kMulti);
        auto* confirm = sheet->findChild<QPushButton*>("questionConfirm");
        QVERIFY(confirm && confirm->isVisible());
        option(sheet, 0, 0)->click();
        option(sheet, 0, 2)->click();
        option(sheet, 0, 0)->click();
        QVERIFY(submitted.isEmpty());
        QCOMPARE(selection(sheet, 0, 3), (QList<bool>{false, false, true}));
        confirm->click();
        QCOMPARE(submitted, (QList<Json>{Json{{"多选", Json::array({"c"})}}}));
    }

    // Several questions: taps only mark; "确认" submits what was chosen, possibly nothing.
    void confirmSubmitsChoices_data() {
        QTest::addColumn<QList<int>>("taps"); // pairs of question and position
        QTest::addColumn<QByteArray>("answers");
        QTest::newRow("both") << QList<int>{0, 1, 1, 0} << QByteArray(R"({"颜色":"b","选尺寸":"L"})");
        QTest::newRow("one, changed") << QList<int>{1, 0, 1, 1} << QByteArray(R"({"选尺寸":"S"})");
        QTest::newRow("none") << QList<int>{} << QByteArray("{}");
    }
    void confirmSubmitsChoices() {
        QFETCH(QList<int>, taps);
        QFETCH(QByteArray, answers);
        QuestionSheet* sheet = openSheet(kTwo);
        for (int i = 0; i + 1 < taps.size(); i += 2)
            option(sheet, taps[i], taps[i + 1])->click();
        QVERIFY(submitted.isEmpty());
        sheet->findChild<QPushButton*>("questionConfirm")->click();
        QCOMPARE(submitted, (QList<Json>{*api::parseJson(answers)}));
    }

    // Questions without header or text are keyed by position; two with one header share one
    // answer; an option that is not a map is empty, one with only an id shows and records it.
    void keysAndOptions() {
        QuestionSheet* sheet = openSheet(R"({"questions":[
            {"header":"同","options":[{"value":"x"},"纯文本"]},
            {"header":"同","options":[{"value":"x"}]},
            {"options":[{"id":7}]}]})");
        QCOMPARE(option(sheet, 0, 1)->findChild<QLabel*>("optionLabel")->text(), QString());
        QCOMPARE(option(sheet, 2, 0)->findChild<QLabel*>("optionLabel")->text(), QStringLiteral("7"));
        option(sheet, 0, 0)->click();
        QVERIFY(option(sheet, 1, 0)->isSelected());
        option(sheet, 2, 0)->click();
        option(sheet, 0, 1)->click();
        QVERIFY(!option(sheet, 1, 0)->isSelected());
        sheet->findChild<QPushButton*>("questionConfirm")->click();
        QCOMPARE(submitted, (QList<Json>{Json{{"同", ""}, {"q2", "7"}}}));
    }

    void customAnswer_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("sendShown");
        QTest::newRow("blanks") << QStringLiteral("   ") << false;
        QTest::newRow("text") << QStringLiteral("  换个方案 ") << true;
    }
    void customAnswer() {
        QFETCH(QString, typed);
        QFETCH(bool, sendShown);
        QuestionSheet* sheet = openSheet(kSingle);
        auto* field = sheet->findChild<QLineEdit*>("questionCustomField");
        QCOMPARE(field->placeholderText(), QStringLiteral("自定义想法…"));
        auto* send = sheet->findChild<QPushButton*>("questionCustomSend");
        QVERIFY(!send->isVisible());
        field->setFocus();
        field->insert(typed);
        QCOMPARE(send->isVisible(), sendShown);
        QTest::keyClick(field, Qt::Key_Return);
        QCOMPARE(custom, sendShown ? QStringList{typed.trimmed()} : QStringList{});
        if (sendShown) {
            send->click();
            QCOMPARE(custom.size(), 2);
        }
        QVERIFY(submitted.isEmpty());
        QCOMPARE(skips, 0);
    }

    void skipAndClose_data() {
        QTest::addColumn<QString>("button");
        QTest::newRow("跳过") << QStringLiteral("questionSkip");
        QTest::newRow("×") << QStringLiteral("questionClose");
    }
    void skipAndClose() {
        QFETCH(QString, button);
        QuestionSheet* sheet = openSheet(kSingle);
        sheet->findChild<QPushButton*>(button)->click();
        QCOMPARE(skips, 1);
    }

    void noQuestionsSkipsOnce() {
        openSheet(R"({"prompt":"没有问题"})");
        QTRY_COMPARE(skips, 1);
        QTest::qWait(30);
        QCOMPARE(skips, 1);
    }

    // Nothing clipped at the window's minimum size: every row lies inside the sheet, which stays
    // within 70 % of the window.
    void fitsSmallestWindow() {
        QuestionSheet* sheet = openSheet(kTwo);
        QTest::qWait(20);
        QVERIFY(sheet->height() <= 600 * 70 / 100);
        QVERIFY(sheet->height() >= sheet->sizeHint().height() || sheet->height() == 600 * 70 / 100);
        const QRect inside = sheet->rect();
        for (const char* name : {"questionConfirm", "questionCustomField", "questionSkip", "questionClose"}) {
            QWidget* w = sheet->findChild<QWidget*>(QLatin1String(name));
            QVERIFY2(inside.contains(QRect(w->mapTo(sheet, QPoint(0, 0)), w->size())), name);
        }
    }

    // On the workbench: the state's question opens the sheet; a tap answers through the state
    // and closes it; a click outside closes it without an answer.
    void onTheWorkbench() {
        openScreen();
        server->clearLog();
        const workbench::PendingQuestion question{QStringLiteral("t1"), *api::parseJson(kSingle),
                                                  QStringLiteral("9"), QString()};
        state().pendingQuestions.insert(question.toolCallId, question);
        state().queuedQuestions << question.toolCallId;
        state().showQuestionSheet(question);
        QTRY_VERIFY(find<QuestionSheet>("questionSheet"));
        QVERIFY(state().questionSheetOpen);
        find<OptionRow>("option_0_2")->click();
        QTRY_VERIFY(!find<QuestionSheet>("questionSheet"));
        QVERIFY(!state().questionSheetOpen);
        QVERIFY(state().queuedQuestions.isEmpty());
        QTRY_COMPARE(server->count(apiPath("/chat/answer-question")), 1);

        const workbench::PendingQuestion other{QStringLiteral("t2"), *api::parseJson(kSingle),
                                               QStringLiteral("9"), QString()};
        state().pendingQuestions.insert(other.toolCallId, other);
        state().showQuestionSheet(other);
        QTRY_VERIFY(ui::Overlay::openIn(window.get()).size() == 1);
        QTest::mouseClick(ui::Overlay::openIn(window.get()).first(), Qt::LeftButton, {}, QPoint(5, 5));
        QTRY_VERIFY(!state().questionSheetOpen);
        QVERIFY(!state().resolvedQuestions.contains("t2"));
        QVERIFY(state().pendingQuestions.contains("t2"));
    }
};

QTEST_MAIN(TstQuestionSheet)
#include "tst_question_sheet.moc"
