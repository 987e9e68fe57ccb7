// The question sheet: options and their choice, "确认", the custom answer and skipping; and the
// sheet on the workbench, opened by its state and answering through it.
#include "frame_fixture.h"

#include "ui/overlay.h"
#include "workbench/question_options.h"
#include "workbench/question_sheet.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

using namespace vantrel;
using namespace vantrel::test;
using api::Json;
using workbench::QuestionOptionsList;
using workbench::QuestionOptionsModel;
using workbench::QuestionSheet;

namespace {

QList<Json> questionsOf(const QByteArray& request) {
    return workbench::AgentQuestions::normalizeQuestions(*api::parseJson(request));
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
    // The option's index in the sheet's list.
    static QModelIndex option(QuestionSheet* sheet, int question, int position) {
        QuestionOptionsModel* model = sheet->optionsList()->optionsModel();
        return model->index(model->rowOf(question, position));
    }
    // A click on the option, scrolled into view first.
    static void click(QuestionSheet* sheet, int question, int position) {
        QuestionOptionsList* list = sheet->optionsList();
        const QModelIndex index = option(sheet, question, position);
        QVERIFY(index.isValid());
        list->scrollTo(index);
        const QRect rect = list->visualRect(index);
        QVERIFY(list->viewport()->rect().contains(rect.center()));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rect.center());
    }
    static QString label(QuestionSheet* sheet, int question, int position) {
        return option(sheet, question, position).data().toString();
    }
    static QList<bool> selection(QuestionSheet* sheet, int question, int count) {
        QList<bool> out;
        for (int i = 0; i < count; ++i)
            out << option(sheet, question, i).data(QuestionOptionsModel::SelectedRole).toBool();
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
        QCOMPARE(option(sheet, 0, 1).data(QuestionOptionsModel::NumberRole).toInt(), 2);
        QCOMPARE(label(sheet, 0, 1), QStringLiteral("乙"));
        click(sheet, 0, 1);
        QCOMPARE(submitted, (QList<Json>{Json{{"选哪个？", "b"}}}));
        QCOMPARE(selection(sheet, 0, 3), (QList<bool>{false, true, false}));
    }

    void multipleChoiceToggles() {
        QuestionSheet* sheet = openSheet(kMulti);
        auto* confirm = sheet->findChild<QPushButton*>("questionConfirm");
        QVERIFY(confirm && confirm->isVisible());
        click(sheet, 0, 0);
        click(sheet, 0, 2);
        click(sheet, 0, 0);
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
            click(sheet, taps[i], taps[i + 1]);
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
        QCOMPARE(label(sheet, 0, 1), QString());
        QCOMPARE(label(sheet, 2, 0), QStringLiteral("7"));
        click(sheet, 0, 0);
        QCOMPARE(selection(sheet, 1, 1), QList<bool>{true});
        click(sheet, 2, 0);
        click(sheet, 0, 1);
        QCOMPARE(selection(sheet, 1, 1), QList<bool>{false});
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
        for (const char* name :
             {"questionConfirm", "questionOptions", "questionCustomField", "questionSkip", "questionClose"}) {
            QWidget* w = sheet->findChild<QWidget*>(QLatin1String(name));
            QVERIFY2(inside.contains(QRect(w->mapTo(sheet, QPoint(0, 0)), w->size())), name);
        }
    }

    // A question of thousands of options builds no widget per option: the sheet holds as many
    // widgets as with three; the custom answer, "跳过" and × stay on screen.
    void manyOptionsBuildNoWidgets() {
        Json options = Json::array();
        for (int i = 1; i <= 2000; ++i)
            options.push_back({{"label", "选项" + std::to_string(i)}, {"value", "v" + std::to_string(i)}});
        const Json many{{"question", "选一个"}, {"options", options}};
        const qsizetype few = openSheet(kSingle)->findChildren<QWidget*>().size();
        QuestionSheet* sheet = openSheet(QByteArray::fromStdString(many.dump()));
        QCOMPARE(sheet->findChildren<QWidget*>().size(), few);
        QTRY_VERIFY(sheet->isVisible());
        QCOMPARE(sheet->height(), 600 * 70 / 100);
        const QRect inside = sheet->rect();
        for (const char* name : {"questionOptions", "questionCustomField", "questionSkip", "questionClose"}) {
            QWidget* w = sheet->findChild<QWidget*>(QLatin1String(name));
            QVERIFY2(w->isVisible() && inside.contains(QRect(w->mapTo(sheet, QPoint(0, 0)), w->size())),
                     name);
        }
        // The last option is reached with the keyboard and chosen, or with the mouse after a scroll.
        QuestionOptionsList* list = sheet->optionsList();
        list->setFocus();
        QTest::keyClick(list, Qt::Key_End);
        QTest::keyClick(list, Qt::Key_Up);
        QTest::keyClick(list, Qt::Key_Space);
        QCOMPARE(submitted, (QList<Json>{Json{{"选一个", "v1999"}}}));
        click(sheet, 0, 1999);
        QCOMPARE(submitted.last(), (Json{{"选一个", "v2000"}}));
    }

    // The keyboard walks the options of every question (skipping the questions' texts) and
    // chooses with Space or Enter; the ring follows it.
    void keyboardWalksTheOptions() {
        QuestionSheet* sheet = openSheet(kTwo);
        QuestionOptionsList* list = sheet->optionsList();
        list->setFocus();
        QTRY_VERIFY(list->hasFocus());
        QCOMPARE(list->currentIndex(), option(sheet, 0, 0));
        QTest::keyClick(list, Qt::Key_Down);
        QTest::keyClick(list, Qt::Key_Down); // past the second question's text
        QCOMPARE(list->currentIndex(), option(sheet, 1, 0));
        QTest::keyClick(list, Qt::Key_Return);
        QTest::keyClick(list, Qt::Key_Up);
        QTest::keyClick(list, Qt::Key_Space);
        QCOMPARE(selection(sheet, 0, 2), (QList<bool>{false, true}));
        QCOMPARE(selection(sheet, 1, 2), (QList<bool>{true, false}));
        QTest::keyClick(list, Qt::Key_Home);
        QCOMPARE(list->currentIndex(), option(sheet, 0, 0));
        QVERIFY(submitted.isEmpty());
        sheet->findChild<QPushButton*>("questionConfirm")->click();
        QCOMPARE(submitted, (QList<Json>{Json{{"选尺寸", "L"}, {"颜色", "b"}}})); // in the order chosen
    }

    // Long labels and question texts wrap inside the sheet, and the rows grow to hold them.
    void longTextsWrap() {
        const QString longLabel = QString(30, QChar(0x957F)) + QString(300, QLatin1Char('x'));
        QuestionSheet* sheet = openSheet(R"({"question":"问题","options":[{"label":")" + longLabel.toUtf8() +
                                         R"("},{"label":"短"}]})");
        QuestionOptionsList* list = sheet->optionsList();
        QTRY_VERIFY(list->visualRect(option(sheet, 0, 1)).isValid());
        const QRect tall = list->visualRect(option(sheet, 0, 0));
        const QRect one = list->visualRect(option(sheet, 0, 1));
        QVERIFY2(tall.height() > 2 * one.height(),
                 qPrintable(QStringLiteral("%1 %2").arg(tall.height()).arg(one.height())));
        QVERIFY(tall.right() < list->viewport()->width());
    }

    // On the workbench: the state's question opens the sheet; a tap answers through the state
    // and closes it; a click outside closes it without an answer.
    void onTheWorkbench() {
        openScreen();
        server->on("GET", apiPath("/chat/groups/9/messages"),
                   FakeReply::json(R"({"messages":[],"hasMore":false})"));
        api::Group group;
        group.id = 9;
        QVERIFY(runTask(state().selectGroup(group)).ok());
        server->clearLog();
        workbench::AgentQuestions& questions = state().questions();
        const auto arrives = [&](const char* id) {
            questions.onAgentQuestion(api::Json{
                {"toolCallId", id}, {"request", *api::parseJson(kSingle)}, {"conversationId", "9"}});
        };
        arrives("t1");
        QCOMPARE(questions.queuedQuestions(), QStringList{QStringLiteral("t1")});
        QTRY_VERIFY(find<QuestionSheet>("questionSheet"));
        QVERIFY(questions.questionSheetOpen());
        click(find<QuestionSheet>("questionSheet"), 0, 2);
        QTRY_VERIFY(!find<QuestionSheet>("questionSheet"));
        QVERIFY(!questions.questionSheetOpen());
        QVERIFY(questions.queuedQuestions().isEmpty());
        QTRY_COMPARE(server->count(apiPath("/chat/answer-question")), 1);

        arrives("t2");
        QTRY_VERIFY(ui::Overlay::openIn(window.get()).size() == 1);
        QTest::mouseClick(ui::Overlay::openIn(window.get()).first(), Qt::LeftButton, {}, QPoint(5, 5));
        QTRY_VERIFY(!questions.questionSheetOpen());
        QVERIFY(!questions.resolvedQuestions().contains("t2"));
        QVERIFY(questions.pendingQuestions().contains("t2"));
    }
};

QTEST_MAIN(TstQuestionSheet)
#include "tst_question_sheet.moc"
