/*
 * Builds the learning panel's content from a LearningPanelDialogState and sends user actions back
 * to it. Loading starts when the panel is first shown. Each `changed` signal from the state runs
 * refresh, which shows a spinner, an error line, or a newly built body of sections inside a scroll
 * area that keeps its position. Toggle buttons flip the state's flags, which causes another
 * rebuild. A recent row asks the state for its exercise, and the state's `redoReady` opens the
 * redo dialog. A subject tile closes this panel and opens a new one for that subject. An ask
 * button closes the panel and passes the prompt to onAsk. The helpers in the anonymous namespace
 * build the labels, cards, bars, tiles and sections that the builders share.
 */
#include "education/learning_panel.h"

#include "education/flag_review_dialog.h"
#include "education/history_dialog.h"
#include "education/learning_panel_dialog_state.h"
#include "education/learning_widgets.h"
#include "education/card_dialog.h"
#include "education_api/labels.h"
#include "ui/flow_layout.h"
#include "ui/icons.h"
#include "ui/overlay.h"
#include "ui/text.h"
#include "ui/theme.h"
#include "workbench/row_button.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace vantrel::education {

using namespace ui::theme;

namespace {

constexpr int kSectionGap = space::l + space::xxs; // 14 between the panel's sections

// Returns a paragraph label in the given look. The object name is set only when `name` is not
// null.
QLabel* text(const QString& value, const ui::TextLook& look, QWidget* parent, const char* name = nullptr) {
    QLabel* l = ui::paragraph(value, look, parent);
    if (name)
        l->setObjectName(QLatin1String(name));
    return l;
}

// Maps the band chosen by masteryBand to its colour. The return after the switch handles an enum
// value outside the three cases and falls back to the high colour.
QColor bandColour(double mastery) {
    switch (masteryBand(mastery)) {
    case MasteryBand::Low:
        return color::masteryLow;
    case MasteryBand::Middle:
        return color::masteryMiddle;
    case MasteryBand::High:
        return color::masteryHigh;
    }
    return color::masteryHigh;
}

// A bar 8 high filled to the mastery (clamped to 0..1) in its band's colour.
class MasteryBar : public QWidget {
public:
    // Only the stored value is clamped; the colour comes from the raw mastery. A mastery of 1.3
    // draws a full bar in whatever band masteryBand gives for 1.3.
    MasteryBar(double mastery, QWidget* parent)
        : QWidget(parent), m_value(qBound(0.0, mastery, 1.0)), m_colour(bandColour(mastery)) {
        setObjectName(QStringLiteral("masteryBar"));
        setFixedHeight(size::masteryBar);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    double value() const { return m_value; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        // A radius of half the height makes both ends of the track and the fill semicircles.
        const qreal r = height() / 2.0;
        p.setBrush(color::masteryTrack);
        p.drawRoundedRect(rect(), r, r);
        // Nothing is filled at 0. At 0.5 on a bar 200 px wide, the fill covers the left 100 px,
        // over the full track.
        if (m_value > 0) {
            p.setBrush(m_colour);
            p.drawRoundedRect(QRectF(0, 0, width() * m_value, height()), r, r);
        }
    }

private:
    double m_value;
    QColor m_colour;
};

// A subject's tile: white with a grey border, pressed like a button.
class SubjectTile : public workbench::RowButton {
public:
    explicit SubjectTile(QWidget* parent) : RowButton(parent) {
        setObjectName(QStringLiteral("subjectTile"));
        setFixedWidth(size::subjectTile);
        setRadius(radius::pill);
    }

protected:
    // The painter lives in its own scope so that it ends before RowButton::paintEvent opens its
    // own painter on the same widget. Qt allows only one active painter per widget.
    void paintEvent(QPaintEvent* event) override {
        {
            QPainter p(this);
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(QPen(color::divider, 1));
            p.setBrush(color::surface);
            // The half-pixel inset puts the 1 px border on pixel centres, so the widget's edges do
            // not clip it.
            p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius::pill, radius::pill);
        }
        RowButton::paintEvent(event);
    }
};

// A stat tile: the bold figure above its hint-styled label, both centred. The tile has no margins,
// so the caller's stretch factors decide its width.
QWidget* stat(const QString& label, const QString& value, QWidget* parent) {
    auto* tile = new QWidget(parent);
    tile->setObjectName(QStringLiteral("stat"));
    auto* l = new QVBoxLayout(tile);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(space::xxs);
    QLabel* v = text(value, ui::TextLook{color::textTitle, font::stat, 700}, tile, "statValue");
    v->setAlignment(Qt::AlignCenter);
    QLabel* k = text(label, ui::text::hint, tile, "statLabel");
    k->setAlignment(Qt::AlignCenter);
    l->addWidget(v);
    l->addWidget(k);
    return tile;
}

// The selector uses the frame's object name, so the style applies to this frame and not to child
// widgets that inherit the sheet. With no border colour given, the border takes the background
// colour. A plain card therefore keeps the same 1 px border box as a bordered one.
QFrame* card(const char* name, const QColor& background, QWidget* parent, const QColor& border = QColor()) {
    auto* box = new QFrame(parent);
    box->setObjectName(QLatin1String(name));
    box->setStyleSheet(
        QStringLiteral("QFrame#%1 { background: %2; border: 1px solid %3; border-radius: %4; }")
            .arg(QLatin1String(name), css(background), css(border.isValid() ? border : background),
                 px(radius::pill)));
    return box;
}

// A flat text button; linkButtonStyle is keyed to the object name just set.
QPushButton* linkButton(const QString& label, const char* name, QWidget* parent) {
    auto* b = new QPushButton(label, parent);
    b->setObjectName(QLatin1String(name));
    b->setStyleSheet(linkButtonStyle(b->objectName()));
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

// A small right-aligned row holding one button.
QWidget* rightAligned(QPushButton* button, QWidget* parent) {
    // The stretch before the button pushes it to the right edge. setParent moves the button out of
    // the parent it was created with.
    auto* row = new QWidget(parent);
    auto* l = new QHBoxLayout(row);
    l->setContentsMargins(0, 0, 0, 0);
    l->addStretch(1);
    button->setParent(row);
    l->addWidget(button);
    return row;
}

// Returns the box and hands its column back through `column`, so the caller can add rows under the
// heading. An empty heading adds no title label.
QWidget* section(QWidget* parent, QVBoxLayout*& column, const QString& heading = {}) {
    auto* box = new QWidget(parent);
    column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(space::m);
    if (!heading.isEmpty())
        column->addWidget(text(heading, ui::text::sectionTitle, box, "sectionHeading"));
    return box;
}

} // namespace

// The state is a child of this dialog and is deleted with it. The title comes from the state's
// static helper, so it is ready before any data loads. The signals are connected before the first
// refresh, so every later change rebuilds the content. The first refresh fills the content box
// before any load has started.
LearningPanelDialog::LearningPanelDialog(QWidget* opener, std::shared_ptr<core::Session> session,
                                         QString grade, bool isAdmin, std::function<void(QString)> onAsk,
                                         std::optional<QString> track, std::optional<QString> subject,
                                         QWidget* parent)
    : DialogFrame(LearningPanelDialogState::title(subject), learningGeometry(0, 0), parent),
      m_state(new LearningPanelDialogState(session, grade, subject, track, this)), m_opener(opener),
      m_session(std::move(session)), m_grade(std::move(grade)), m_isAdmin(isAdmin), m_onAsk(std::move(onAsk)),
      m_track(std::move(track)), m_subject(std::move(subject)) {
    setObjectName(QStringLiteral("learningPanel"));
    setStyleSheet(inputStyle());
    connect(m_state, &LearningPanelDialogState::changed, this, &LearningPanelDialog::refresh);
    connect(m_state, &LearningPanelDialogState::redoReady, this, &LearningPanelDialog::openRedoDialog);
    refresh();
}

// Loading starts on show, not on construction. load ignores later calls, so showing the panel
// again does not fetch again.
void LearningPanelDialog::showEvent(QShowEvent* event) {
    DialogFrame::showEvent(event);
    m_state->load();
}

// Closes only when the panel is placed in an overlay; otherwise nothing happens.
void LearningPanelDialog::closePanel() {
    if (ui::Overlay* o = overlay())
        o->close();
}

void LearningPanelDialog::refresh() {
    const LearningPanelDialogState& s = *m_state;
    // setContent deletes the widget it showed, so the scroll area and body are about to go.
    // Clearing the pointers makes the next successful refresh build a new scroll area instead of
    // reusing a deleted one.
    if (s.loading() || s.error()) {
        m_scroll = nullptr;
        m_body = nullptr;
    }
    if (s.loading()) {
        QWidget* spinner = centredSpinner(contentBox());
        // Gives the loading panel a height of three spinners instead of the spinner's own size.
        spinner->setMinimumHeight(size::spinner * 3);
        // The spinner is both the natural content and the shown content, so the dialog's height
        // follows the spinner.
        setNaturalContent(spinner);
        setContent(spinner);
        return;
    }
    if (s.error()) {
        QLabel* error = errorLabel(*s.error(), contentBox(), font::body);
        setNaturalContent(error);
        setContent(error);
        return;
    }
    // The body is built again on each change; the scroll position stays.
    auto* body = new QWidget;
    body->setObjectName(QStringLiteral("panelBody"));
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, space::s, 0);
    column->setSpacing(kSectionGap);
    // The sections go top to bottom in a fixed order. A recent section exists only when there are
    // attempts, and the review button appears only for administrators.
    column->addWidget(buildOverview(body));
    column->addWidget(buildSubjects(body));
    column->addWidget(buildWeakPoints(body));
    column->addWidget(buildRecommend(body));
    if (QWidget* recent = buildRecent(body))
        column->addWidget(recent);
    if (m_isAdmin) {
        auto* review = new QPushButton(QStringLiteral("纠错审核"), body);
        review->setObjectName(QStringLiteral("flagReviewButton"));
        review->setIcon(ui::icon(QStringLiteral("checklist"), color::textOnBrand));
        review->setStyleSheet(primaryButtonStyle(review->objectName()));
        review->setCursor(Qt::PointingHandCursor);
        // The review dialog opens over this panel and uses the same session.
        connect(review, &QPushButton::clicked, this, [this] { showFlagReview(this, m_session); });
        column->addWidget(review, 0, Qt::AlignLeft);
    }
    // The final stretch keeps the sections at the top when the body is taller than they need.
    column->addStretch(1);

    auto* scroll = qobject_cast<QScrollArea*>(m_scroll);
    int position = 0;
    // The body is swapped in place only while the scroll area still shows the previous body. After
    // a spinner or error, m_scroll is null and the else branch builds a new scroll area.
    if (scroll && scroll->widget() == m_body && m_body) {
        position = scroll->verticalScrollBar()->value();
        // takeWidget hands the old body back without deleting it, so it is deleted here.
        delete scroll->takeWidget();
        scroll->setWidget(body);
        body->setAutoFillBackground(false); // the dialog's white shows through
    } else {
        scroll = static_cast<QScrollArea*>(scrolling(body, contentBox(), "panelScroll"));
        m_scroll = scroll;
        setNaturalContent(body);
        setContent(scroll);
    }
    m_body = body;
    // Set again in both branches, so the dialog measures the new body and not the deleted one.
    setNaturalContent(body);
    contentChanged();
    // The body must have its new size before the saved position is restored. QScrollBar::setValue
    // clamps to the current range, so a saved 300 on a range that has shrunk to 0..120 becomes
    // 120.
    body->adjustSize();
    scroll->verticalScrollBar()->setValue(position);
}

// Called only from refresh, after loading ended without an error, and it reads progress without
// checking. The four stats get equal shares of the row through stretch factor 1. Percentages use
// tenths: an accuracy of 0.8567 shows as 85.7%.
QWidget* LearningPanelDialog::buildOverview(QWidget* parent) {
    const LearningProgress& p = *m_state->progress();
    QFrame* box = card("overviewCard", color::brandTintSubtle, parent);
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(space::l, space::l, space::l, space::l);
    row->addWidget(stat(QStringLiteral("练习次数"), QString::number(p.attempts()), box), 1);
    row->addWidget(
        stat(QStringLiteral("正确率"), LearningPanelDialogState::oneDecimalPercent(p.accuracy()), box), 1);
    row->addWidget(stat(QStringLiteral("平均掌握度"),
                        LearningPanelDialogState::oneDecimalPercent(p.overallMastery()), box),
                   1);
    row->addWidget(stat(QStringLiteral("已练习题"), QString::number(p.distinctExercises()), box), 1);
    return box;
}

// With a subject set, one card shows that subject's large figure in its band colour with a bar.
// Without one, each subject becomes a tile in a wrapping flow layout, or a hint line when the list
// is empty.
QWidget* LearningPanelDialog::buildSubjects(QWidget* parent) {
    const LearningPanelDialogState& s = *m_state;
    const LearningProgress& p = *s.progress();
    if (s.hasSubject()) {
        const double mastery = s.subjectMastery();
        QFrame* box = card("subjectCard", color::brandTintSubtle, parent);
        auto* column = new QVBoxLayout(box);
        column->setContentsMargins(space::l, space::l, space::l, space::l);
        column->setSpacing(space::s);
        column->addWidget(
            text(subjLabel(*s.subject()) + QStringLiteral(" · 掌握度"), ui::text::sectionTitle, box));
        column->addWidget(text(LearningPanelDialogState::oneDecimalPercent(mastery),
                               ui::TextLook{bandColour(mastery), font::masteryFigure, 700}, box,
                               "masteryFigure"));
        column->addWidget(new MasteryBar(mastery, box));
        return box;
    }
    if (p.subjects.isEmpty())
        return text(QStringLiteral("暂无分科掌握度数据"), ui::text::body.in(color::textHint), parent,
                    "subjectsEmpty");
    QVBoxLayout* column = nullptr;
    QWidget* box = section(parent, column, QStringLiteral("分科掌握度（点击查看单科）"));
    auto* tiles = new QWidget(box);
    auto* flow = new ui::FlowLayout(tiles, space::m, space::m);
    for (const SubjectMastery& m : p.subjects) {
        auto* tile = new SubjectTile(tiles);
        auto* l = new QVBoxLayout(tile);
        l->setContentsMargins(space::l, space::m, space::l, space::m);
        l->setSpacing(space::s);
        l->addWidget(text(subjLabel(m.subject), ui::text::strong, tile));
        l->addWidget(new MasteryBar(m.mastery, tile));
        QLabel* figure =
            text(LearningPanelDialogState::wholePercent(m.mastery), ui::text::hint, tile, "tilePercent");
        l->addWidget(figure);
        // Stores the subject code on the tile as a dynamic property.
        tile->setProperty("subject", m.subject);
        // The code is copied so that the lambda does not refer to the loop variable after the loop
        // ends.
        const QString code = m.subject;
        connect(tile, &QAbstractButton::clicked, this, [this, code] { reopenFor(code); });
        flow->addWidget(tile);
    }
    column->addWidget(tiles);
    return box;
}

// The empty hint appears only when the weak, mastered and review-due lists are all empty.
// Otherwise the section shows a banner for mastered points, a banner for due reviews, and chips
// for the weak points, each only when its list has entries.
QWidget* LearningPanelDialog::buildWeakPoints(QWidget* parent) {
    const LearningPanelDialogState& s = *m_state;
    const LearningProgress& p = *s.progress();
    if (p.weakPoints.isEmpty() && p.mastered.isEmpty() && p.reviewDue.isEmpty())
        return text(QStringLiteral("暂无薄弱点 🎉"), ui::text::body.in(color::textHint), parent, "weakEmpty");
    QVBoxLayout* column = nullptr;
    QWidget* box = section(parent, column, QStringLiteral("薄弱点"));
    if (!p.mastered.isEmpty()) {
        QFrame* banner = card("masteredBanner", color::successBackground, box, color::success);
        auto* l = new QVBoxLayout(banner);
        l->setContentsMargins(space::l, space::m, space::l, space::m);
        l->addWidget(text(LearningPanelDialogState::masteredText(p.mastered), ui::text::success, banner,
                          "masteredText"));
        column->addWidget(banner);
    }
    if (!p.reviewDue.isEmpty()) {
        QFrame* banner = card("reviewDueBanner", color::reviewDueBackground, box, color::reviewDueBorder);
        auto* l = new QVBoxLayout(banner);
        l->setContentsMargins(space::l, space::m, space::l, space::m);
        l->addWidget(text(LearningPanelDialogState::reviewDueText(p.reviewDue.size()),
                          ui::text::hint.in(color::reviewDueText), banner, "reviewDueText"));
        column->addWidget(banner);
    }
    if (!p.weakPoints.isEmpty()) {
        auto* chips = new QWidget(box);
        auto* flow = new ui::FlowLayout(chips, space::s, space::s);
        // Only the points the state shows are drawn: the first kCollapsed, or all of them when
        // expanded. Points under observation get the review-due colours and an eye icon; the
        // others get the danger colour.
        for (const WeakPoint& w : s.shownWeak()) {
            auto* chip = new QFrame(chips);
            chip->setObjectName(QStringLiteral("weakChip"));
            const QColor background = w.observing() ? color::reviewDueBackground : color::focusWeak;
            chip->setStyleSheet(QStringLiteral("QFrame#weakChip { background: %1; border-radius: %2; }")
                                    .arg(css(background), px(radius::control)));
            auto* l = new QHBoxLayout(chip);
            l->setContentsMargins(space::m, space::xs, space::m, space::xs);
            l->setSpacing(space::xs);
            if (w.observing())
                l->addWidget(iconLabel(ui::icon(QStringLiteral("eye"), color::reviewDueText, font::input),
                                       font::input, chip));
            QLabel* label = text(LearningPanelDialogState::weakChipText(w),
                                 ui::text::hint.in(w.observing() ? color::reviewDueText : color::danger),
                                 chip, "weakChipText");
            // Word wrap is off, so each chip stays one line and the flow layout wraps whole chips.
            label->setWordWrap(false);
            l->addWidget(label);
            flow->addWidget(chip);
        }
        column->addWidget(chips);
    }
    // The toggle appears only when there are more points than the collapsed count. Clicking it
    // flips the state's flag, which emits changed and rebuilds the whole body.
    if (p.weakPoints.size() > LearningPanelDialogState::kCollapsed) {
        QPushButton* toggle =
            linkButton(LearningPanelDialogState::weakToggleText(s.weakExpanded(), p.weakPoints.size()),
                       "weakToggle", box);
        connect(toggle, &QPushButton::clicked, this, [this] { m_state->toggleWeak(); });
        column->addWidget(rightAligned(toggle, box));
    }
    return box;
}

// Shows the suggestions the state lets through, one bordered card each, with an ask button. The
// expand toggle works as it does for weak points.
QWidget* LearningPanelDialog::buildRecommend(QWidget* parent) {
    const LearningPanelDialogState& s = *m_state;
    if (s.suggestions().isEmpty())
        return text(QStringLiteral("暂无推荐练习"), ui::text::body.in(color::textHint), parent,
                    "recommendEmpty");
    QVBoxLayout* column = nullptr;
    QWidget* box =
        section(parent, column, QStringLiteral("🤖 推荐练习（薄弱点优先 / 间隔复习）"));
    for (const RecommendSuggestion& r : s.shownSuggestions()) {
        QFrame* item = card("recommendCard", color::surface, box, color::border);
        auto* row = new QHBoxLayout(item);
        row->setContentsMargins(space::l, space::m, space::m, space::m);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(space::xxs);
        texts->addWidget(
            text(LearningPanelDialogState::recommendTitle(r), ui::text::strong, item, "recommendTitle"));
        texts->addWidget(text(LearningPanelDialogState::recommendSubtitle(r), ui::text::caption, item,
                              "recommendSubtitle"));
        row->addLayout(texts, 1);
        QPushButton* ask = linkButton(QStringLiteral("让老师出这题"), "askTutorButton", item);
        // The prompt is copied into the lambda, so it outlives the loop's reference.
        const QString prompt = r.prompt;
        connect(ask, &QPushButton::clicked, this, [this, prompt] {
            // The callback is copied to a local before closePanel, and `this` is not used
            // afterwards. Closing can end the panel's life together with m_onAsk.
            std::function<void(QString)> onAsk = m_onAsk;
            closePanel();
            if (onAsk)
                onAsk(prompt);
        });
        row->addWidget(ask);
        column->addWidget(item);
    }
    if (s.suggestions().size() > LearningPanelDialogState::kCollapsed) {
        QPushButton* toggle = linkButton(
            LearningPanelDialogState::recommendToggleText(s.recommendExpanded(), s.suggestions().size()),
            "recommendToggle", box);
        connect(toggle, &QPushButton::clicked, this, [this] { m_state->toggleRecommend(); });
        column->addWidget(rightAligned(toggle, box));
    }
    return box;
}

// Returns null when there are no attempts, and refresh then leaves the section out. Zero spacing
// makes the rows sit flush. An attempt with an empty prompt shows a placeholder title.
QWidget* LearningPanelDialog::buildRecent(QWidget* parent) {
    const LearningPanelDialogState& s = *m_state;
    const LearningProgress& p = *s.progress();
    if (p.recent.isEmpty())
        return nullptr;
    QVBoxLayout* column = nullptr;
    QWidget* box = section(parent, column, QStringLiteral("最近练习（点击可重做）"));
    column->setSpacing(0);
    for (const RecentAttempt& a : s.shownRecent()) {
        DenseRow row =
            denseRow(iconLabel(resultIcon(a.isCorrect, size::icon), size::icon, nullptr),
                     a.prompt.isEmpty() ? QStringLiteral("(习题)") : a.prompt,
                     subjLabel(a.subject) + QStringLiteral(" · ") + typeLabel(a.type), 1, true, box);
        row.widget->setObjectName(QStringLiteral("recentRow"));
        row.row->addWidget(
            iconLabel(ui::icon(QStringLiteral("replay"), color::learningAccent), size::icon, row.widget));
        const qint64 exerciseId = a.exerciseId;
        // A click asks the state to fetch the exercise. Its redoReady signal then reaches
        // openRedoDialog; if the fetch fails or finds nothing, nothing opens.
        connect(row.button, &QAbstractButton::clicked, this,
                [this, exerciseId] { m_state->openRedo(exerciseId); });
        column->addWidget(row.widget);
    }
    // The history link appears only when there are more attempts than the rows shown.
    if (p.recent.size() > LearningPanelDialogState::kRecentShown) {
        QPushButton* all = linkButton(QStringLiteral("查看全部历史"), "allHistoryButton", box);
        all->setIcon(ui::icon(QStringLiteral("history"), color::brand, font::input));
        connect(all, &QPushButton::clicked, this, &LearningPanelDialog::openHistory);
        column->addWidget(rightAligned(all, box));
    }
    return box;
}

void LearningPanelDialog::openRedoDialog(const Exercise& exercise) {
    // The redo dialog can outlive this panel. The guarded pointer turns a later ask into nothing
    // once the panel is gone.
    QPointer<LearningPanelDialog> self(this);
    showRedoDialog(this, m_session, exercise, QStringLiteral("重做练习"), [self](QString text) {
        if (self && self->m_onAsk)
            self->m_onAsk(text);
    });
}

void LearningPanelDialog::openHistory() {
    // The history dialog gets a guarded pointer to the state, not the panel. A chosen exercise is
    // fetched by the state, whose redoReady opens the redo dialog from this panel while the state
    // still exists.
    QPointer<LearningPanelDialogState> state = m_state;
    auto* history =
        new HistoryDialog(this, m_session, m_subject, m_grade, m_track, [state](qint64 exerciseId) {
            if (state)
                state->openRedo(exerciseId);
        });
    history->openOverOpener();
}

// Copies every setting before closePanel, because the members must not be read after the panel
// closes. If the opener widget has been destroyed, the guarded pointer is null and no new panel
// opens. Every setting except the subject carries over to the new panel.
void LearningPanelDialog::reopenFor(const QString& subject) {
    QWidget* opener = m_opener ? m_opener.data() : nullptr;
    std::shared_ptr<core::Session> session = m_session;
    const QString grade = m_grade;
    const bool isAdmin = m_isAdmin;
    std::function<void(QString)> onAsk = m_onAsk;
    const std::optional<QString> track = m_track;
    closePanel();
    if (opener)
        showLearningPanel(opener, session, grade, isAdmin, onAsk, track, subject);
}

void showLearningPanel(QWidget* anyWidget, std::shared_ptr<core::Session> session, QString grade,
                       bool isAdmin, std::function<void(QString)> onAsk, std::optional<QString> track,
                       std::optional<QString> subject) {
    // The panel has no parent; `anyWidget` is its opener and the widget whose window it opens in.
    auto* panel = new LearningPanelDialog(anyWidget, std::move(session), std::move(grade), isAdmin,
                                          std::move(onAsk), std::move(track), std::move(subject));
    panel->openInWindow(anyWidget);
}

} // namespace vantrel::education
