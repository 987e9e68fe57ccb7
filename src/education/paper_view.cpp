/*
 * Shows one paper in a rounded frame: a header with its kind, count, exam countdown and three
 * opener buttons, the paper's facts, an exam's start step, one card per exercise under a position
 * badge, the continue bar for papers that are not exams, an error message, the hand-in button and,
 * after hand-in, the report. All data and actions live in PaperViewState: the view forwards start
 * and hand-in clicks to it and redraws on its signals. changed runs refresh, which sets texts and
 * visibility, and exercisesChanged runs refreshCards, which keeps the card slots in step with the
 * exercise list. The state's load runs only on the first show, and the continue bar hands its
 * request to the caller's callback.
 */
#include "education/paper_view.h"

#include "api/json_read.h"
#include "education/exercise_card.h"
#include "education/learning_widgets.h"
#include "education/paper_view_state.h"
#include "education_api/labels.h"
#include "ui/flow_layout.h"
#include "ui/notice.h"
#include "ui/spinner.h"
#include "ui/text.h"
#include "ui/theme.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QVBoxLayout>

namespace vantrel::education {

using namespace ui::theme;
namespace read = api::read;
using api::Json;

namespace {

// A value of the hand-in reply in its own text form; "0" when missing.
QString valueText(const Json& reply, const char* key) {
    return read::textOf(read::at(reply, key)).value_or(QStringLiteral("0"));
}

QIcon playIcon(const QColor& color, int size) {
    // Drawn at twice the size with a device pixel ratio of 2; the triangle's corners are fractions
    // of the size.
    QPixmap pm(size * 2, size * 2);
    pm.setDevicePixelRatio(2.0);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.moveTo(size * 0.25, size * 0.15);
    path.lineTo(size * 0.85, size * 0.5);
    path.lineTo(size * 0.25, size * 0.85);
    path.closeSubpath();
    p.fillPath(path, color);
    return QIcon(pm);
}

QLabel* styledLabel(const QString& text, const ui::TextLook& look, QWidget* parent,
                    const char* name = nullptr) {
    QLabel* label = ui::paragraph(text, look, parent);
    // The object name is set only when one is given.
    if (name)
        label->setObjectName(QLatin1String(name));
    return label;
}

} // namespace

PaperView::PaperView(qint64 paperId, QList<Exercise> exercises, std::shared_ptr<core::Session> session,
                     std::function<void(QString)> onAsk, std::function<void(QString, qint64)> onContinue,
                     PaperViewOpeners openers, QWidget* parent)
    : QFrame(parent), m_state(new PaperViewState(paperId, std::move(exercises), session, this)),
      m_session(std::move(session)), m_onAsk(std::move(onAsk)), m_onContinue(std::move(onContinue)),
      m_openers(std::move(openers)) {
    setObjectName(QStringLiteral("paperView"));
    // The input style is added to the frame's own sheet, so the continue bar's line edits get it.
    setStyleSheet(
        QStringLiteral("QFrame#paperView { background: %1; border: 1px solid %2; border-radius: %3; }")
            .arg(css(color::paperBackground), css(color::paperBorder), px(radius::sheet)) +
        inputStyle());
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(space::l, space::l, space::l, space::l);
    column->setSpacing(space::m);

    // The order of the addWidget calls below is the top-to-bottom order of the view.
    buildHeader(column);

    // Shown only while the state is loading (see refresh).
    m_loadingSpinner = new ui::Spinner(color::brand, size::smallSpinner, size::spinnerStroke, this);
    column->addWidget(m_loadingSpinner, 0, Qt::AlignLeft);

    m_facts = new QWidget(this);
    m_factsLayout = new QVBoxLayout(m_facts);
    m_factsLayout->setContentsMargins(0, 0, 0, 0);
    m_factsLayout->setSpacing(space::s);
    column->addWidget(m_facts);
    column->addWidget(dividerLine(this));

    // The start step of an exam.
    m_startRow = new QWidget(this);
    auto* startLayout = new QHBoxLayout(m_startRow);
    startLayout->setContentsMargins(0, space::m, 0, space::m);
    m_start = new BusyButton(QStringLiteral("开始考试"), color::textOnBrand, m_startRow);
    m_start->setObjectName(QStringLiteral("startExamButton"));
    m_start->setStyleSheet(primaryButtonStyle(m_start->objectName()));
    m_start->setIcon(playIcon(color::textOnBrand, size::icon));
    // The click only asks the state; the busy look comes back through changed and refresh.
    connect(m_start, &QPushButton::clicked, this, [this] { m_state->startExam(); });
    startLayout->addStretch(1);
    startLayout->addWidget(m_start);
    startLayout->addStretch(1);
    column->addWidget(m_startRow);

    // Its text is chosen in refresh from the exam status.
    m_lockedLine = styledLabel(QString(), ui::text::strong.in(color::textSecondary), this, "lockedLine");
    column->addWidget(m_lockedLine);

    m_cardsBox = new QWidget(this);
    m_cardsLayout = new QVBoxLayout(m_cardsBox);
    m_cardsLayout->setContentsMargins(0, 0, 0, 0);
    m_cardsLayout->setSpacing(space::l);
    column->addWidget(m_cardsBox);

    buildContinueBar(column);

    m_message = styledLabel(QString(), ui::text::error, this, "paperMessage");
    column->addWidget(m_message);

    m_submit = new BusyButton(QStringLiteral("交卷并查看报告"), color::textOnBrand, this);
    m_submit->setObjectName(QStringLiteral("handInButton"));
    m_submit->setStyleSheet(primaryButtonStyle(m_submit->objectName()));
    m_submit->setMinimumHeight(size::fieldHeight);
    connect(m_submit, &QPushButton::clicked, this, [this] { m_state->submit(); });
    column->addWidget(m_submit);

    m_reportHolder = new QWidget(this);
    auto* holder = new QVBoxLayout(m_reportHolder);
    holder->setContentsMargins(0, 0, 0, 0);
    column->addWidget(m_reportHolder);

    // Connected before the first redraw so that no change of the state after construction is
    // missed.
    connect(m_state, &PaperViewState::changed, this, &PaperView::refresh);
    connect(m_state, &PaperViewState::exercisesChanged, this, &PaperView::refreshCards);
    // The slots are built first, so that refresh's loop sets the lock on existing cards.
    refreshCards();
    refresh();
}

PaperView::~PaperView() = default;

QList<ExerciseCard*> PaperView::cards() const {
    QList<ExerciseCard*> out;
    // The cards in position order, one for each slot.
    for (const Slot& s : m_slots)
        out.append(s.card);
    return out;
}

void PaperView::showEvent(QShowEvent* event) {
    QFrame::showEvent(event);
    // Loads on the first show only; later shows do not reload, and a view that is never shown
    // never loads.
    if (!m_loadRequested) {
        m_loadRequested = true;
        m_state->load();
    }
}

void PaperView::buildHeader(QVBoxLayout* column) {
    auto* header = new QWidget(this);
    // The two groups go into a flow layout as two items.
    auto* flow = new ui::FlowLayout(header, space::m, space::xs, true);

    auto* left = new QWidget(header);
    auto* leftRow = new QHBoxLayout(left);
    leftRow->setContentsMargins(0, 0, 0, 0);
    leftRow->setSpacing(space::m);
    m_kind = styledLabel(QString(), ui::text::strong, left, "paperKind");
    m_kind->setWordWrap(false);
    m_count = styledLabel(QString(), ui::text::secondary, left, "paperCount");
    m_count->setWordWrap(false);
    leftRow->addWidget(m_kind);
    leftRow->addWidget(m_count);
    flow->addWidget(left);

    auto* right = new QWidget(header);
    auto* rightRow = new QHBoxLayout(right);
    rightRow->setContentsMargins(0, 0, 0, 0);
    rightRow->setSpacing(space::xs);
    m_countdown = styledLabel(QString(), ui::text::sectionTitle.in(color::danger), right, "countdown");
    m_countdown->setWordWrap(false);
    rightRow->addWidget(m_countdown);
    rightRow->addSpacing(space::s);
    // A button whose opener is empty starts disabled; its click handler checks the opener again
    // anyway.
    const auto opener = [&](const QString& text, const char* name, bool available) {
        auto* b = new QPushButton(text, right);
        b->setObjectName(QLatin1String(name));
        b->setStyleSheet(linkButtonStyle(b->objectName()));
        b->setEnabled(available);
        b->setCursor(Qt::PointingHandCursor);
        rightRow->addWidget(b);
        return b;
    };
    QPushButton* wrongBook = opener(QStringLiteral("错题本"), "wrongBookButton", bool(m_openers.wrongBook));
    QPushButton* bank = opener(QStringLiteral("题库组卷"), "bankComposeButton", bool(m_openers.bankCompose));
    QPushButton* diagnosis = opener(QStringLiteral("学情诊断"), "diagnosisButton", bool(m_openers.diagnosis));
    connect(wrongBook, &QPushButton::clicked, this, [this] {
        if (m_openers.wrongBook)
            m_openers.wrongBook(this, m_session, m_onAsk);
    });
    connect(bank, &QPushButton::clicked, this, [this] {
        if (!m_openers.bankCompose)
            return;
        // The done callback can run after the view is gone, so the guard is checked before a
        // notice is shown on it; the notice names the new paper's id.
        QPointer<PaperView> self(this);
        m_openers.bankCompose(this, m_session, m_state->paperId(), [self](qint64 paperId) {
            if (self)
                ui::Notice::show(self, QStringLiteral("已生成模拟卷 #") + QString::number(paperId) +
                                           QStringLiteral("，可在对话中说「打开我的模拟卷」查看"));
        });
    });
    connect(diagnosis, &QPushButton::clicked, this, [this] {
        if (m_openers.diagnosis)
            m_openers.diagnosis(this, m_session, m_onAsk);
    });
    flow->addWidget(right);
    column->addWidget(header);
}

void PaperView::buildContinueBar(QVBoxLayout* column) {
    auto* bar = new QFrame(this);
    bar->setObjectName(QStringLiteral("continueBar"));
    bar->setStyleSheet(
        QStringLiteral("QFrame#continueBar { background: %1; border: 1px solid %2; border-radius: %3; }")
            .arg(css(color::surface), css(color::divider), px(radius::card)));
    auto* barColumn = new QVBoxLayout(bar);
    barColumn->setContentsMargins(space::l, space::m, space::l, space::m);
    barColumn->setSpacing(space::s);
    barColumn->addWidget(
        styledLabel(QStringLiteral("🔁 继续出题（追加到本卷，自动去重）"), ui::text::strong, bar));

    auto* row = new QHBoxLayout;
    row->setSpacing(space::m);
    row->addWidget(styledLabel(QStringLiteral("题数"), ui::text::secondary, bar));
    // Starts at 3; the digits-only input hint does not stop other text from being typed.
    m_countInput = new QLineEdit(QStringLiteral("3"), bar);
    m_countInput->setObjectName(QStringLiteral("continueCount"));
    m_countInput->setFixedWidth(size::countInputWidth);
    m_countInput->setInputMethodHints(Qt::ImhDigitsOnly);
    row->addWidget(m_countInput);
    m_topicInput = new QLineEdit(bar);
    m_topicInput->setObjectName(QStringLiteral("continueTopic"));
    m_topicInput->setPlaceholderText(QStringLiteral("主题/知识点（可选，如：三角函数）"));
    m_topicInput->setMinimumWidth(size::countInputWidth);
    row->addWidget(m_topicInput, 1);
    m_continue = new BusyButton(QStringLiteral("继续出题"), color::textOnBrand, bar);
    m_continue->setObjectName(QStringLiteral("continueButton"));
    m_continue->setStyleSheet(primaryButtonStyle(m_continue->objectName()));
    // Without a continue callback the button stays disabled, however busy it is.
    m_continue->setBlocked(!m_onContinue);
    connect(m_continue, &QPushButton::clicked, this, &PaperView::continueAsking);
    row->addWidget(m_continue);
    barColumn->addLayout(row);
    m_continueBar = bar;
    column->addWidget(bar);
}

void PaperView::continueAsking() {
    // m_sending stops a second request while the first callback is still running.
    if (!m_onContinue || m_sending)
        return;
    const QString text = PaperViewState::continueText(m_countInput->text(), m_topicInput->text());
    // The callback may destroy this view, so it is checked through the guard before any member is
    // touched again.
    QPointer<PaperView> self(this);
    m_sending = true;
    m_continue->setBusy(true);
    // The callback's own work (the send) is not awaited; the inputs keep their texts.
    m_onContinue(text, m_state->paperId());
    if (!self)
        return;
    m_sending = false;
    // The send is not awaited, so the spinner shows only while the callback itself runs.
    m_continue->setBusy(false);
}

void PaperView::refresh() {
    const PaperViewState& s = *m_state;
    m_kind->setText(paperKindLabel(s.paper()));
    m_count->setText(QStringLiteral("共 ") + QString::number(s.exercises().size()) + QStringLiteral(" 题"));
    // The countdown shows only during an ongoing exam and only when it has text.
    const bool ongoing = s.isExam() && s.examStatus() == QLatin1String("ongoing");
    m_countdown->setText(s.countdown());
    m_countdown->setVisible(ongoing && !s.countdown().isEmpty());
    m_loadingSpinner->setVisible(s.loading());

    refreshFacts();

    const bool notStarted = s.notStarted();
    m_startRow->setVisible(notStarted);
    if (notStarted) {
        QString label = QStringLiteral("开始考试");
        // The start label gets the time limit appended when the paper has a duration.
        if (s.paper() && s.paper()->durationMin)
            label += QStringLiteral("（限时 ") + QString::number(*s.paper()->durationMin) +
                     QStringLiteral(" 分钟）");
        m_start->setLabel(label);
        // While starting, the button shows its spinner beside the starting text and is disabled.
        m_start->setBusy(s.starting(), QStringLiteral("开考中…"));
    }

    const bool locked = s.locked();
    // The locked line is hidden before the exam starts even if the state counts the paper as
    // locked; an expired exam gets the auto-collected text, any other locked paper the handed-in
    // text.
    m_lockedLine->setVisible(locked && !notStarted);
    m_lockedLine->setText(s.examStatus() == QLatin1String("expired")
                              ? QStringLiteral("⏰ 考试时间已到，试卷已自动收卷。")
                              : QStringLiteral("✅ 本卷已交卷。"));
    // Before the start the cards are hidden, so nothing can be answered early.
    m_cardsBox->setVisible(!notStarted);
    for (const Slot& slot : m_slots)
        slot.card->setLocked(locked);

    // Appending more exercises is offered only on papers that are not exams.
    m_continueBar->setVisible(!s.isExam());
    m_message->setText(s.message().value_or(QString()));
    m_message->setVisible(s.message().has_value());
    // The hand-in button disappears once a report exists or the paper is locked.
    m_submit->setVisible(!s.report() && !locked);
    m_submit->setBusy(s.submitting());
    // Runs last; it rebuilds the report box only when the report has changed.
    refreshReport();
}

void PaperView::refreshFacts() {
    const std::optional<Paper>& paper = m_state->paper();
    m_facts->setVisible(paper.has_value());
    // The facts are built once, from the first paper that arrives; later changes to the paper only
    // change their visibility.
    if (!paper || m_factsShown)
        return;
    m_factsShown = true;
    QLabel* title =
        styledLabel(paper->title, ui::TextLook{color::textTitle, font::input, 600}, m_facts, "paperTitle");
    m_factsLayout->addWidget(title);
    auto* chips = new QWidget(m_facts);
    auto* flow = new ui::FlowLayout(chips, space::s, space::s);
    const auto chip = [&](const QString& text) {
        QLabel* c = chipLabel(text, color::surface, color::textSecondary, chips);
        c->setObjectName(QStringLiteral("factChip"));
        flow->addWidget(c);
    };
    // Empty subjects and grades and missing duration and pass scores get no chip; the full score
    // always gets one.
    if (paper->subject && !paper->subject->isEmpty())
        chip(QStringLiteral("学科：") + subjLabel(*paper->subject));
    if (paper->grade && !paper->grade->isEmpty())
        chip(QStringLiteral("年级：") + *paper->grade);
    if (paper->durationMin)
        chip(QStringLiteral("时长：") + QString::number(*paper->durationMin) + QStringLiteral(" 分钟"));
    chip(QStringLiteral("满分：") + QString::number(paper->totalScore));
    if (paper->passScore)
        chip(QStringLiteral("及格：") + QString::number(*paper->passScore));
    m_factsLayout->addWidget(chips);
}

void PaperView::refreshCards() {
    const QList<Exercise>& exercises = m_state->exercises();
    const bool locked = m_state->locked();
    // A card keeps its place: the same position shows the changed value with the learner's input.
    while (m_slots.size() > exercises.size()) {
        Slot slot = m_slots.takeLast();
        delete slot.badgeRow;
        delete slot.card;
    }
    for (qsizetype i = 0; i < exercises.size(); ++i) {
        const Exercise& e = exercises[i];
        // Positions past the existing slots get a new badge row and card appended, created with
        // the current lock; existing positions keep their card and take the new exercise.
        if (i == m_slots.size()) {
            auto* row = new QWidget(m_cardsBox);
            auto* rowLayout = new QHBoxLayout(row);
            rowLayout->setContentsMargins(0, 0, 0, 0);
            rowLayout->setSpacing(space::m);
            auto* badge = new QLabel(row);
            badge->setObjectName(QStringLiteral("positionBadge"));
            badge->setTextFormat(Qt::PlainText);
            badge->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
            badge->setStyleSheet(
                QStringLiteral("background: %1; color: %2; border-radius: %3; padding: %4 %5;"
                               " font-size: %6; font-weight: 600;")
                    .arg(css(color::textAccent), css(color::textOnBrand), px(radius::small), px(space::xxs),
                         px(space::m), px(font::caption)));
            rowLayout->addWidget(badge);
            auto* point = new workbench::ElidedLabel(QString(), row);
            point->setObjectName(QStringLiteral("positionPoint"));
            point->setStyleSheet(ui::textStyle(ui::text::secondary));
            rowLayout->addWidget(point, 1);
            rowLayout->addStretch(0);
            auto* card = new ExerciseCard(e, m_session, m_onAsk, locked, m_cardsBox);
            m_cardsLayout->addWidget(row);
            m_cardsLayout->addWidget(card);
            m_slots.append({row, badge, point, card});
        } else {
            m_slots[i].card->setExercise(e);
        }
        m_slots[i].point->setText(e.knowledgePoint);
        // An exercise without a knowledge point shows no point text in its row.
        m_slots[i].point->setVisible(!e.knowledgePoint.isEmpty());
    }
    const QString count = QString::number(exercises.size());
    // Every badge is rewritten because the total may have changed. Example: going from 3 to 5
    // exercises reuses three cards, adds two, and badge 1 now reads 第 1 / 5 题.
    for (qsizetype i = 0; i < m_slots.size(); ++i)
        m_slots[i].badge->setText(QStringLiteral("第 ") + QString::number(i + 1) + QStringLiteral(" / ") +
                                  count + QStringLiteral(" 题"));
}

void PaperView::refreshReport() {
    const std::optional<Json>& report = m_state->report();
    // The same report as last time leaves the box alone; only a new or cleared report rebuilds it.
    if (report == m_shownReport)
        return;
    m_shownReport = report;
    // Deletes each old item's widget and its layout item before adding the new box.
    while (QLayoutItem* item = m_reportHolder->layout()->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    if (report)
        m_reportHolder->layout()->addWidget(buildReportBox());
    m_reportHolder->setVisible(report.has_value());
}

QWidget* PaperView::buildReportBox() {
    // Only called while a report is present.
    const Json& r = *m_state->report();
    auto* box = new QFrame(m_reportHolder);
    box->setObjectName(QStringLiteral("paperReport"));
    box->setStyleSheet(
        QStringLiteral("QFrame#paperReport { background: %1; border: 1px solid %2; border-radius: %3; }")
            .arg(css(color::surface), css(color::paperBorder), px(radius::card)));
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(space::l, space::l, space::l, space::l);
    column->setSpacing(space::s);
    column->addWidget(styledLabel(QStringLiteral("📊 交卷报告"), ui::text::subheading, box));
    // Missing numbers show as 0 through valueText.
    column->addWidget(styledLabel(QStringLiteral("得分 ") + valueText(r, "earned") + QStringLiteral(" / ") +
                                      valueText(r, "totalScore"),
                                  ui::text::sectionTitle, box, "reportScore"));

    auto* facts = new QWidget(box);
    auto* flow = new ui::FlowLayout(facts, space::l, space::xs);
    const auto fact = [&](const QString& text, const QColor& colour, const char* name) {
        QLabel* label = styledLabel(text, ui::text::body.in(colour), facts, name);
        label->setWordWrap(false);
        flow->addWidget(label);
    };
    fact(QStringLiteral("正确率 ") + valueText(r, "accuracy") + QLatin1Char('%'), color::textBody,
         "reportAccuracy");
    fact(QStringLiteral("答对 ") + valueText(r, "correctCount") + QLatin1Char('/') +
             valueText(r, "totalCount"),
         color::textBody, "reportCorrect");
    const Json& passed = read::at(r, "passed");
    // The pass line shows only when the reply's passed value is a boolean.
    if (passed.is_boolean())
        fact(passed.get<bool>() ? QStringLiteral("已及格") : QStringLiteral("未及格"),
             passed.get<bool>() ? color::success : color::danger, "reportPassed");
    column->addWidget(facts);

    QStringList weak;
    // A weakPoints value that is not an array is read as empty, and items that are not strings are
    // skipped.
    for (const Json& item : read::at(r, "weakPoints").is_array() ? read::at(r, "weakPoints") : Json::array())
        if (item.is_string())
            weak << api::qstr(item.get<std::string>());
    // With no weak points left, a single line saying there are none replaces the chips.
    if (weak.isEmpty()) {
        column->addWidget(
            styledLabel(QStringLiteral("薄弱知识点：无，掌握良好 🎉"), ui::text::body, box, "reportWeakNone"));
    } else {
        auto* points = new QWidget(box);
        auto* pointsFlow = new ui::FlowLayout(points, space::s, space::xs);
        QLabel* lead = styledLabel(QStringLiteral("薄弱知识点："), ui::text::body, points);
        lead->setWordWrap(false);
        pointsFlow->addWidget(lead);
        for (const QString& w : weak) {
            QLabel* c = chipLabel(w, color::dangerBackground, color::danger, points);
            c->setObjectName(QStringLiteral("weakPointChip"));
            pointsFlow->addWidget(c);
        }
        column->addWidget(points);
    }
    return box;
}

} // namespace vantrel::education
