/*
 * Builds one answerable exercise card on top of an ExerciseCardState, which keeps the exercise,
 * the answer, the flags and the result. rebuild creates the body: chips, stem, optional figure,
 * the answer form for the exercise type, the error line, the buttons, the exam-record line, the
 * report form and a result holder. refresh then sets every widget from the state, and runs again
 * on each changed signal. Edits write back into the state at once; refresh blocks the option
 * buttons' signals so its own syncing is not echoed back. setExercise rebuilds only when a field
 * that rebuild draws from differs, and otherwise just refreshes.
 */
#include "education/exercise_card.h"

#include "api/json_read.h"
#include "education/exercise_card_state.h"
#include "education/learning_widgets.h"
#include "education/svg_figure.h"
#include "education_api/labels.h"
#include "ui/flow_layout.h"
#include "ui/growing_text_edit.h"
#include "ui/notice.h"
#include "ui/text.h"
#include "ui/theme.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMouseEvent>
#include <QRadioButton>
#include <QStyle>
#include <QVBoxLayout>
#include <cmath>

namespace vantrel::education {

using namespace ui::theme;
namespace read = api::read;
using api::Json;

namespace {

// One choice: the radio or tick box and its word-wrapped "key. text"; a click anywhere on the row
// chooses it.
class OptionRow : public QFrame {
public:
    OptionRow(QAbstractButton* button, const QString& text, QWidget* parent)
        : QFrame(parent), m_button(button) {
        setObjectName(QStringLiteral("optionRow"));
        setCursor(Qt::PointingHandCursor);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(space::m, space::s, space::m, space::s);
        row->setSpacing(space::m);
        // The row takes the button over, and the label lets mouse events pass through, so a click
        // on the text reaches the row's release handler.
        button->setParent(this);
        QLabel* label = ui::paragraph(text, ui::text::label, this);
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
        // The mark is as tall as the text's first line (the text's height on one line, with the
        // fonts it falls back to), so that it sits on that line's middle.
        label->ensurePolished();
        // A width of 1 << 16 pixels keeps the text on one line, giving the first line's height.
        // The button is fixed at the larger of that and its own height, and is top-aligned, so its
        // mark sits at the middle of the first line.
        button->setFixedHeight(qMax(button->sizeHint().height(), label->heightForWidth(1 << 16)));
        row->addWidget(button, 0, Qt::AlignTop);
        row->addWidget(label, 1);
    }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override {
        // Acts only on a left-button release that ends inside the row while it is enabled. click()
        // goes through the button group, so in a single-choice form the other radios uncheck and
        // toggled reaches the state.
        if (event->button() == Qt::LeftButton && isEnabled() && rect().contains(event->position().toPoint()))
            m_button->click();
    }

private:
    QAbstractButton* m_button;
};

QString optionRowStyle() {
    // The second rule matches the row's "chosen" property, which refresh sets.
    return QStringLiteral("QFrame#optionRow { background: %1; border: 1px solid %2; border-radius: %3; }"
                          "QFrame#optionRow[chosen=\"true\"] { background: %4; border: 1px solid %5; }")
        .arg(css(color::surface), css(color::divider), px(radius::control), css(color::brandTintSubtle),
             css(color::brand));
}

QString judgeChipStyle() {
    // In the checked state, the brand colour serves both the text and the border (%9 is used
    // twice).
    return QStringLiteral("QPushButton { background: %1; color: %2; border: 1px solid %3; border-radius: %4;"
                          " padding: %5 %6; font-size: %7; }"
                          "QPushButton:checked { background: %8; color: %9; border: 1px solid %9; }")
        .arg(css(color::surface), css(color::textTitle), css(color::divider), px(radius::roundChip),
             px(space::xs), px(space::xxl), px(font::body), css(color::brandTint), css(color::brand));
}

// Qt does not re-match property selectors when a property changes, so the row is unpolished and
// polished again to pick up the new "chosen" style.
void repolish(QWidget* w) {
    w->style()->unpolish(w);
    w->style()->polish(w);
}

// The text of a list item of the result: a text, a map's "text", else the value's text form.
QString itemText(const Json& item) {
    // For example, {"text":"x"} and "x" both give x; any other value gives its text form from
    // textOf, or empty.
    if (item.is_object() && read::at(item, "text").is_string())
        return api::qstr(read::at(item, "text").get<std::string>());
    return read::textOf(item).value_or(QString());
}

bool sameShown(const Exercise& a, const Exercise& b) {
    // Equality on these fields lets setExercise keep the built body and only refresh it.
    return a.id == b.id && a.type == b.type && a.subject == b.subject &&
           a.knowledgePoint == b.knowledgePoint && a.difficulty == b.difficulty && a.content == b.content;
}

} // namespace

ExerciseCard::ExerciseCard(Exercise exercise, std::shared_ptr<core::Session> session,
                           std::function<void(QString)> onAsk, bool locked, QWidget* parent)
    : QFrame(parent), m_state(new ExerciseCardState(std::move(exercise), std::move(session), this)),
      m_onAsk(std::move(onAsk)) {
    setObjectName(QStringLiteral("exerciseCard"));
    setStyleSheet(
        QStringLiteral("QFrame#exerciseCard { background: %1; border: 1px solid %2; border-radius: %3; }")
            .arg(css(color::surface), css(color::divider), px(radius::card)) +
        optionRowStyle() + inputStyle());
    // Set before the changed connection exists, so no refresh runs here; rebuild at the end of the
    // constructor refreshes.
    m_state->setLocked(locked);
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(space::l, space::l, space::l, space::l);
    m_layout->setSpacing(0);
    connect(m_state, &ExerciseCardState::changed, this, &ExerciseCard::refresh);
    connect(m_state, &ExerciseCardState::reported, this,
            [this](const QString& text) { ui::Notice::show(this, text, ui::Notice::kDefaultMs); });
    rebuild();
}

ExerciseCard::~ExerciseCard() = default;

void ExerciseCard::setExercise(const Exercise& exercise) {
    const bool rebuildBody = !sameShown(m_state->exercise(), exercise);
    // While blocked, the state's changed signal does not trigger refresh; the card then runs
    // rebuild or refresh itself, exactly once.
    const QSignalBlocker block(m_state);
    m_state->setExercise(exercise);
    if (rebuildBody)
        rebuild();
    else
        refresh();
}

void ExerciseCard::setLocked(bool locked) {
    m_state->setLocked(locked);
}

void ExerciseCard::rebuild() {
    // Deleting the old body deletes all of its children, so the option and judge pointers are
    // reset. m_shownResult becomes -1, so the coming refresh always rebuilds the result box.
    if (m_body)
        delete m_body;
    m_optionButtons.clear();
    m_judgeTrue = m_judgeFalse = nullptr;
    m_shownResult = -1;
    const Exercise& e = m_state->exercise();

    m_body = new QWidget(this);
    auto* column = new QVBoxLayout(m_body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(space::m);

    // 1. Chips: type, subject (also when empty), knowledge point, difficulty; they wrap when narrow.
    auto* chipRow = new QWidget(m_body);
    auto* chips = new ui::FlowLayout(chipRow, space::s, space::xs);
    chips->addWidget(chipLabel(typeLabel(e.type), color::learningTint, color::learningAccent, chipRow));
    // The subject chip is added even when the subject is empty, as subjLabel gives for it.
    chips->addWidget(chipLabel(subjLabel(e.subject), color::surfaceSunken, color::textSecondary, chipRow));
    if (!e.knowledgePoint.isEmpty()) {
        QLabel* kp = chipLabel(e.knowledgePoint, color::surfaceSunken, color::textSecondary, chipRow);
        kp->setObjectName(QStringLiteral("knowledgePointChip"));
        chips->addWidget(kp);
    }
    chips->addWidget(chipLabel(QStringLiteral("难度：") + diffLabel(e.difficulty), color::surfaceSunken,
                               color::textSecondary, chipRow));
    column->addWidget(chipRow);

    // 2. The stem.
    QLabel* stem = ui::paragraph(e.stem(), ui::text::subheading, m_body);
    stem->setObjectName(QStringLiteral("exerciseStem"));
    stem->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(stem);

    // 3. The figure, drawn only from its own bytes.
    const QString svg = read::optText(e.content, "svg").value_or(QString()).trimmed();
    if (!svg.isEmpty())
        column->addWidget(new FigureBox(svg.toUtf8(), m_body));

    // 4. The answer form.
    m_form = buildForm(m_body);
    column->addWidget(m_form);

    // 5. The error.
    m_error = ui::paragraph(QString(), ui::text::error, m_body);
    m_error->setObjectName(QStringLiteral("cardError"));
    column->addWidget(m_error);

    // 6. Submit, ask, report.
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(space::m);
    m_submit = new BusyButton(QStringLiteral("提交作答"), color::textOnBrand, m_body);
    m_submit->setObjectName(QStringLiteral("submitButton"));
    m_submit->setStyleSheet(primaryButtonStyle(m_submit->objectName()));
    connect(m_submit, &QPushButton::clicked, this, [this] { m_state->submit(); });
    buttons->addWidget(m_submit);
    auto* ask = new QPushButton(QStringLiteral("问老师讲解"), m_body);
    ask->setObjectName(QStringLiteral("askButton"));
    ask->setStyleSheet(secondaryButtonStyle(ask->objectName()));
    connect(ask, &QPushButton::clicked, this, [this] {
        if (m_onAsk)
            m_onAsk(m_state->askText());
    });
    m_ask = ask;
    buttons->addWidget(ask);
    auto* report = new QPushButton(QStringLiteral("标记有误"), m_body);
    report->setObjectName(QStringLiteral("reportButton"));
    report->setStyleSheet(linkButtonStyle(report->objectName()));
    // Each click toggles the report form; refresh shows it only while it is open and the card is
    // not locked.
    connect(report, &QPushButton::clicked, this, [this] { m_state->setReportOpen(!m_state->reportOpen()); });
    m_report = report;
    buttons->addWidget(report);
    buttons->addStretch(1);
    column->addLayout(buttons);

    // 7. The exam-mode record.
    m_recorded =
        ui::paragraph(QStringLiteral("✓ 已记录（考试模式，交卷后统一评分）"), ui::text::success, m_body);
    m_recorded->setObjectName(QStringLiteral("recordedLine"));
    column->addWidget(m_recorded);

    // 8. The report form.
    auto* form = new QFrame(m_body);
    form->setObjectName(QStringLiteral("reportForm"));
    form->setStyleSheet(QStringLiteral("QFrame#reportForm { background: %1; border-radius: %2; }")
                            .arg(css(color::surfaceMuted), px(radius::control)));
    auto* formColumn = new QVBoxLayout(form);
    formColumn->setContentsMargins(space::m, space::m, space::m, space::m);
    formColumn->setSpacing(space::s);
    auto* reason = new QLineEdit(form);
    reason->setObjectName(QStringLiteral("reportReason"));
    reason->setPlaceholderText(QStringLiteral("错误类型（如 答案错误/解析不清）"));
    // The form starts from the state, so a rebuild keeps a half-typed report.
    reason->setText(m_state->reportReason());
    connect(reason, &QLineEdit::textChanged, m_state, &ExerciseCardState::setReportReason);
    formColumn->addWidget(reason);
    auto* detail = new ui::GrowingTextEdit(1, 3, form);
    detail->setObjectName(QStringLiteral("reportDetail"));
    detail->setPlaceholderText(QStringLiteral("具体说明（可选）"));
    detail->setPlainText(m_state->reportDetail());
    // Each edit is copied into the state at once.
    connect(detail, &QPlainTextEdit::textChanged, this,
            [this, detail] { m_state->setReportDetail(detail->toPlainText()); });
    formColumn->addWidget(detail);
    auto* formButtons = new QHBoxLayout;
    m_reportSend = new BusyButton(QStringLiteral("提交上报"), color::textOnBrand, form);
    m_reportSend->setObjectName(QStringLiteral("reportSend"));
    m_reportSend->setStyleSheet(primaryButtonStyle(m_reportSend->objectName()));
    connect(m_reportSend, &QPushButton::clicked, this, [this] { m_state->sendReport(); });
    formButtons->addWidget(m_reportSend);
    auto* cancel = new QPushButton(QStringLiteral("取消"), form);
    cancel->setObjectName(QStringLiteral("reportCancel"));
    cancel->setStyleSheet(linkButtonStyle(cancel->objectName()));
    connect(cancel, &QPushButton::clicked, this, [this] { m_state->setReportOpen(false); });
    formButtons->addWidget(cancel);
    formButtons->addStretch(1);
    formColumn->addLayout(formButtons);
    m_reportForm = form;
    column->addWidget(form);

    // 9. The result box.
    m_resultHolder = new QWidget(m_body);
    auto* holder = new QVBoxLayout(m_resultHolder);
    holder->setContentsMargins(0, 0, 0, 0);
    column->addWidget(m_resultHolder);

    // refresh then sets checks, labels and visibility on the new widgets from the state.
    m_layout->addWidget(m_body);
    refresh();
}

QWidget* ExerciseCard::buildForm(QWidget* parent) {
    const Exercise& e = m_state->exercise();
    auto* form = new QWidget(parent);
    form->setObjectName(QStringLiteral("answerForm"));
    auto* column = new QVBoxLayout(form);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(space::s);

    if (e.type == QLatin1String("single") || e.type == QLatin1String("multiple")) {
        const bool single = e.type == QLatin1String("single");
        QList<ExerciseOption> options;
        // If reading the options throws, the list stays empty and no option row is built.
        try {
            options = e.options();
        } catch (const std::exception&) {
            // An unreadable options list offers no choice; the local check then says so.
        }
        auto* group = new QButtonGroup(form);
        // Only single choice is exclusive; multiple choice uses independent tick boxes in the same
        // group.
        group->setExclusive(single);
        for (const ExerciseOption& option : options) {
            // Created without a parent; OptionRow takes it over.
            QAbstractButton* button = single ? static_cast<QAbstractButton*>(new QRadioButton)
                                             : static_cast<QAbstractButton*>(new QCheckBox);
            button->setObjectName(QStringLiteral("option_") + option.key);
            // The key is stored on the button so that refresh can map the button back to the
            // state's choice.
            button->setProperty("optionKey", option.key);
            group->addButton(button);
            auto* row = new OptionRow(button, option.key + QStringLiteral(". ") + option.text, form);
            column->addWidget(row);
            m_optionButtons.append(button);
            const QString key = option.key;
            // Only the button turned on reports, so the radio the group unchecks sends no second
            // update.
            if (single)
                connect(button, &QAbstractButton::toggled, this, [this, key](bool on) {
                    if (on)
                        m_state->chooseOption(key);
                });
            else
                connect(button, &QAbstractButton::toggled, this,
                        [this, key](bool on) { m_state->tickOption(key, on); });
        }
    } else if (e.type == QLatin1String("judge")) {
        auto* row = new QHBoxLayout;
        row->setSpacing(space::m);
        const auto chip = [&](const QString& text, const char* name, bool verdict) {
            auto* b = new QPushButton(text, form);
            b->setObjectName(QLatin1String(name));
            b->setCheckable(true);
            b->setCursor(Qt::PointingHandCursor);
            b->setStyleSheet(judgeChipStyle());
            // A height of twice the radius makes the ends fully round.
            b->setFixedHeight(2 * radius::roundChip); // fully rounded ends
            // Tapping the chosen chip again keeps it chosen.
            connect(b, &QPushButton::clicked, this, [this, verdict] { m_state->setVerdict(verdict); });
            row->addWidget(b);
            return b;
        };
        m_judgeTrue = chip(QStringLiteral("对"), "judgeTrue", true);
        m_judgeFalse = chip(QStringLiteral("错"), "judgeFalse", false);
        row->addStretch(1);
        column->addLayout(row);
    } else if (e.type == QLatin1String("fill")) {
        // When the state has a blanks note, it is shown above the blanks, and refresh also blocks
        // submit.
        if (const std::optional<QString>& note = m_state->blanksNote()) {
            QLabel* label = ui::paragraph(*note, ui::text::hint, form);
            label->setObjectName(QStringLiteral("blanksNote"));
            column->addWidget(label);
        }
        for (int i = 0; i < m_state->blanks(); ++i) {
            auto* blank = new QLineEdit(form);
            blank->setObjectName(QStringLiteral("blank_") + QString::number(i));
            blank->setPlaceholderText(QStringLiteral("第 ") + QString::number(i + 1) + QStringLiteral(" 空"));
            // value(i) gives an empty text when the state holds fewer texts than there are blanks.
            blank->setText(m_state->blankTexts().value(i));
            connect(blank, &QLineEdit::textChanged, this,
                    [this, i](const QString& t) { m_state->setBlankText(i, t); });
            column->addWidget(blank);
        }
    } else {
        // Any type other than single, multiple, judge and fill gets a free-text box: up to 5 lines
        // for "steps" and 3 for the rest.
        const bool steps = e.type == QLatin1String("steps");
        auto* text = new ui::GrowingTextEdit(1, steps ? 5 : 3, form);
        text->setObjectName(QStringLiteral("answerText"));
        text->setPlaceholderText(steps ? QStringLiteral("解答过程") : QStringLiteral("你的答案"));
        text->setPlainText(m_state->answerText());
        connect(text, &QPlainTextEdit::textChanged, this,
                [this, text] { m_state->setAnswerText(text->toPlainText()); });
        column->addWidget(text);
    }
    return form;
}

QWidget* ExerciseCard::buildResult(QWidget* parent) {
    // Called only when the state holds a result.
    const ExerciseResult& r = *m_state->result();
    QColor tone = color::info;
    QString headline = QStringLiteral("已提交（主观题，参考下方）");
    // A true isCorrect gives the success tone, false gives danger, and no value keeps the info
    // tone with the subjective headline.
    if (r.isCorrect && *r.isCorrect) {
        tone = color::success;
        headline = QStringLiteral("✅ 回答正确");
    } else if (r.isCorrect) {
        tone = color::danger;
        headline = QStringLiteral("❌ 回答错误");
    }
    QColor fill = tone;
    // The tone at 6% alpha fills the box, and at 30% draws its border.
    fill.setAlphaF(0.06);
    QColor edge = tone;
    edge.setAlphaF(0.30);

    auto* box = new QFrame(parent);
    box->setObjectName(QStringLiteral("resultBox"));
    box->setStyleSheet(
        QStringLiteral("QFrame#resultBox { background: %1; border: 1px solid %2; border-radius: %3; }")
            .arg(css(fill), css(edge), px(radius::control)));
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(space::l, space::m, space::l, space::m);
    column->setSpacing(space::xs);

    auto* top = new QHBoxLayout;
    QLabel* head = ui::label(headline, box);
    head->setObjectName(QStringLiteral("resultHeadline"));
    head->setStyleSheet(
        QStringLiteral("color: %1; font-weight: 600; font-size: %2;").arg(css(tone), px(font::body)));
    top->addWidget(head);
    if (r.score) {
        QLabel* score =
            ui::label(QStringLiteral("得分 ") + read::realText(*r.score), ui::text::hint.in(tone), box);
        score->setObjectName(QStringLiteral("resultScore"));
        top->addSpacing(space::m);
        top->addWidget(score);
    }
    top->addStretch(1);
    column->addLayout(top);

    const auto line = [&](const QString& text, const char* name) {
        QLabel* label = ui::paragraph(text, ui::text::body, box);
        label->setObjectName(QLatin1String(name));
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        column->addWidget(label);
    };
    if (const std::optional<QString> explanation = r.explanationText();
        explanation && !explanation->isEmpty())
        line(QStringLiteral("解析：") + *explanation, "resultExplanation");
    if (r.reference && !r.reference->isEmpty())
        line(QStringLiteral("参考答案：") + *r.reference, "resultReference");
    if (r.keyPoints && !r.keyPoints->empty()) {
        QStringList points;
        // Empty key points are dropped, and the line is left out when none remain; steps keep a
        // bullet for each item, empty ones included.
        for (const Json& item : *r.keyPoints)
            if (const QString t = itemText(item); !t.isEmpty())
                points << t;
        if (!points.isEmpty())
            line(QStringLiteral("得分要点：") + points.join(QStringLiteral("；")), "resultKeyPoints");
    }
    if (r.referenceSteps && !r.referenceSteps->empty()) {
        QStringList steps;
        for (const Json& item : *r.referenceSteps)
            steps << QStringLiteral("• ") + itemText(item);
        line(QStringLiteral("参考步骤：\n") + steps.join(QLatin1Char('\n')), "resultSteps");
    }
    if (r.finalAnswer && !r.finalAnswer->isEmpty())
        line(QStringLiteral("最终答案：") + *r.finalAnswer, "resultFinalAnswer");
    return box;
}

void ExerciseCard::refresh() {
    const ExerciseCardState& s = *m_state;
    const Exercise& e = s.exercise();
    const bool locked = s.locked();

    // Locking disables the whole answer form at once.
    m_form->setEnabled(!locked);
    for (QAbstractButton* b : m_optionButtons) {
        const QString key = b->property("optionKey").toString();
        // Single choice compares against the one chosen key; multiple choice checks whether the
        // key is in the chosen set.
        const bool on =
            e.type == QLatin1String("single") ? s.chosenOption() == key : s.chosenOptions().contains(key);
        if (b->isChecked() != on) {
            // Blocked so that setting the check does not fire toggled back into the state.
            const QSignalBlocker block(b);
            b->setChecked(on);
        }
        // The property and the repolish change only when the chosen state differs, which spares a
        // restyle on every refresh.
        if (QWidget* row = b->parentWidget(); row && row->property("chosen").toBool() != on) {
            row->setProperty("chosen", on);
            repolish(row);
        }
    }
    if (m_judgeTrue) {
        // Each chip is checked exactly when the verdict equals its value.
        m_judgeTrue->setChecked(s.verdict() == true);
        m_judgeFalse->setChecked(s.verdict() == false);
    }

    m_error->setText(s.error().value_or(QString()));
    m_error->setVisible(s.error().has_value());

    // Locked takes precedence over exam mode, and exam mode over the normal label.
    m_submit->setLabel(locked       ? QStringLiteral("已收卷")
                       : e.examMode ? QStringLiteral("记录答案")
                                    : QStringLiteral("提交作答"));
    m_submit->setBusy(s.submitting());
    // Blocked when locked, when an exam answer is already recorded, or while a blanks note is
    // present.
    m_submit->setBlocked(locked || s.examRecorded() || s.blanksNote());
    m_ask->setVisible(!e.examMode);
    m_ask->setEnabled(!locked);
    m_report->setVisible(!locked);
    // An exam card holds the recorded line's room from the start: recording an answer then
    // moves nothing, also where the paper sits at the end of a timeline that keeps its end in
    // view (which would lift the card under the pointer by the line's height).
    if (m_recorded->sizePolicy().retainSizeWhenHidden() != e.examMode) {
        QSizePolicy policy = m_recorded->sizePolicy();
        policy.setRetainSizeWhenHidden(e.examMode);
        m_recorded->setSizePolicy(policy);
        m_recorded->ensurePolished(); // measured hidden with its own font
    }
    m_recorded->setVisible(s.examRecorded());
    m_reportForm->setVisible(s.reportOpen() && !locked);
    m_reportSend->setBusy(s.reporting());

    // The result box is rebuilt only when the state's result revision differs from the one shown;
    // the holder's visibility still follows whether a result exists.
    if (m_shownResult != s.resultRevision()) {
        m_shownResult = s.resultRevision();
        while (QLayoutItem* item = m_resultHolder->layout()->takeAt(0)) {
            delete item->widget();
            delete item;
        }
        if (s.result())
            m_resultHolder->layout()->addWidget(buildResult(m_resultHolder));
    }
    m_resultHolder->setVisible(s.result().has_value());
}

} // namespace vantrel::education
