/*
 * Builds the review queue dialog with one card per pending report. FlagReviewDialog loads its
 * state on show and rebuilds its content only when the kind changes (loading, error, empty or
 * list). While the kind stays list, later changes only remove cards whose reports left the state's
 * items. Each card owns a FlagItemState whose review callback goes through reviewVia to the dialog
 * state. A confirmed decision removes the report from the list, and the dialog then drops the
 * card. Cards write their correction form straight into the item state's public fields through
 * member pointers.
 */
#include "education/flag_review_dialog.h"

#include "education/clamped_label.h"
#include "education/flag_review_dialog_state.h"
#include "education/learning_widgets.h"
#include "ui/growing_text_edit.h"
#include "ui/notice.h"
#include "ui/overlay.h"
#include "ui/text.h"
#include "ui/theme.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSet>
#include <QVBoxLayout>

namespace vantrel::education {

using namespace ui::theme;
using api::Json;

namespace {

// The content kinds refresh() tells apart. The kind is stored in m_shownKind as an int, which is
// -1 before the first refresh.
enum Kind { Loading, Error, Empty, List };

// The queue's review for a card; a queue that has gone decides nothing.
QCoro::Task<bool> reviewVia(QPointer<FlagReviewDialogState> queue, ExerciseFlag report, QString action,
                            std::optional<Json> correction) {
    if (!queue)
        co_return false;
    QCoro::Task<bool> call = queue->review(std::move(report), std::move(action), std::move(correction));
    // The queue's result passes through unchanged: true only when the server confirmed the
    // decision.
    const bool done = co_await std::move(call);
    co_return done;
}

} // namespace

// ---- one card -------------------------------------------------------------------------------

FlagItem::FlagItem(FlagItemState* state, QWidget* parent) : QFrame(parent), m_state(state) {
    // The card takes ownership of its state, so the state is deleted together with the card.
    state->setParent(this);
    setObjectName(QStringLiteral("flagCard"));
    setStyleSheet(
        QStringLiteral("QFrame#flagCard { background: %1; border: 1px solid %2; border-radius: %3; }")
            .arg(css(color::surface), css(color::divider), px(radius::pill)));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(space::l, space::l, space::l, space::l);
    column->setSpacing(space::s);
    const ExerciseFlag& r = state->report();
    // Adds one named paragraph label to the card's column. It captures by reference and is used
    // only inside this constructor.
    const auto line = [&](const QString& text, const ui::TextLook& look, const char* name) {
        QLabel* l = ui::paragraph(text, look, this);
        l->setObjectName(QLatin1String(name));
        column->addWidget(l);
    };
    line(FlagItemState::heading(r), ui::text::sectionTitle, "flagHeading");
    if (!r.knowledgePoint.isEmpty())
        line(QStringLiteral("知识点：") + r.knowledgePoint, ui::text::body, "flagPoint");
    // The stem is clamped to two lines. Its font size and colour are set by hand rather than
    // through a text look.
    auto* stem = new ClampedLabel(QStringLiteral("题干：") + r.stem(), 2, this);
    stem->setObjectName(QStringLiteral("flagStem"));
    QFont f = stem->font();
    f.setPixelSize(font::body);
    stem->setFont(f);
    stem->setStyleSheet(QStringLiteral("color: %1;").arg(css(color::textBody)));
    column->addWidget(stem);
    line(QStringLiteral("错误类型：") + r.reason, ui::text::body.in(color::danger), "flagReason");
    if (!r.detail.isEmpty())
        line(QStringLiteral("说明：") + r.detail, ui::text::hint, "flagDetail");

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(space::m);
    m_approve = new QPushButton(QStringLiteral("通过"), this);
    m_approve->setObjectName(QStringLiteral("approveButton"));
    m_approve->setStyleSheet(primaryButtonStyle(m_approve->objectName()));
    m_reject = new QPushButton(QStringLiteral("驳回"), this);
    m_reject->setObjectName(QStringLiteral("rejectButton"));
    m_reject->setStyleSheet(linkButtonStyle(m_reject->objectName()));
    auto* fix = new QPushButton(QStringLiteral("提供修正版"), this);
    fix->setObjectName(QStringLiteral("correctionButton"));
    fix->setStyleSheet(linkButtonStyle(fix->objectName()));
    // The stretch after the three buttons keeps them left-aligned in the order approve, reject,
    // correction.
    for (QPushButton* b : {m_approve, m_reject, fix}) {
        b->setCursor(Qt::PointingHandCursor);
        buttons->addWidget(b);
    }
    buttons->addStretch(1);
    column->addLayout(buttons);
    // The buttons only call into the state. Enabling and form visibility follow the state's
    // changed() signal through refresh().
    connect(m_approve, &QPushButton::clicked, this, [this] { m_state->approve(); });
    connect(m_reject, &QPushButton::clicked, this, [this] { m_state->reject(); });
    connect(fix, &QPushButton::clicked, this, [this] { m_state->toggleForm(); });

    m_form = new QFrame(this);
    m_form->setObjectName(QStringLiteral("correctionForm"));
    m_form->setStyleSheet(QStringLiteral("QFrame#correctionForm { background: %1; border: 1px solid %2;"
                                         " border-radius: %3; }")
                              .arg(css(color::surfaceMuted), css(color::divider), px(radius::control)) +
                          inputStyle());
    auto* form = new QFormLayout(m_form);
    form->setContentsMargins(space::m, space::m, space::m, space::m);
    form->setSpacing(space::s);
    // Binds a line edit to one QString member of the item state through a member pointer. The edit
    // starts with the current value (for example type "single", difficulty "medium"), and each
    // edit writes back, so correction() reads what is shown.
    const auto field = [&](const QString& label, const char* name, QString FlagItemState::*value) {
        auto* edit = new QLineEdit(m_state->*value, m_form);
        edit->setObjectName(QLatin1String(name));
        connect(edit, &QLineEdit::textChanged, this,
                [this, value](const QString& text) { m_state->*value = text; });
        QLabel* l = ui::paragraph(label, ui::text::secondary, m_form);
        form->addRow(l, edit);
    };
    // Does the same with a text edit of one to three lines for the content and correct JSON.
    // correction() parses these only when approving with the form open.
    const auto jsonField = [&](const QString& label, const char* name, QString FlagItemState::*value) {
        auto* edit = new ui::GrowingTextEdit(1, 3, m_form);
        edit->setObjectName(QLatin1String(name));
        edit->setPlainText(m_state->*value);
        connect(edit, &QPlainTextEdit::textChanged, this,
                [this, edit, value] { m_state->*value = edit->toPlainText(); });
        QLabel* l = ui::paragraph(label, ui::text::secondary, m_form);
        form->addRow(l, edit);
    };
    field(QStringLiteral("题型"), "typeField", &FlagItemState::type);
    field(QStringLiteral("科目"), "subjectField", &FlagItemState::subject);
    field(QStringLiteral("知识点"), "pointField", &FlagItemState::knowledgePoint);
    field(QStringLiteral("难度"), "difficultyField", &FlagItemState::difficulty);
    jsonField(QStringLiteral("content (JSON)"), "contentField", &FlagItemState::content);
    jsonField(QStringLiteral("correct (JSON)"), "correctField", &FlagItemState::correct);
    // Combined with the column's space::s spacing, this places the form space::m below the
    // buttons.
    column->addSpacing(space::m - space::s);
    column->addWidget(m_form);

    connect(m_state, &FlagItemState::changed, this, &FlagItem::refresh);
    connect(m_state, &FlagItemState::notice, this,
            [this](const QString& text) { ui::Notice::show(this, text); });
    // The first refresh hides the form, since formOpen starts false.
    refresh();
}

void FlagItem::refresh() {
    // Approve and reject are disabled while busy. The correction toggle stays enabled.
    m_approve->setEnabled(!m_state->busy());
    m_reject->setEnabled(!m_state->busy());
    m_form->setVisible(m_state->formOpen());
}

// ---- the queue ------------------------------------------------------------------------------

FlagReviewDialog::FlagReviewDialog(std::shared_ptr<core::Session> session, QWidget* parent)
    : DialogFrame(QStringLiteral("🛠 纠错审核"), learningGeometry(0, size::learningListHeight), parent),
      m_state(new FlagReviewDialogState(std::move(session), this)) {
    setObjectName(QStringLiteral("flagReviewDialog"));
    setStyleSheet(inputStyle());
    connect(m_state, &FlagReviewDialogState::changed, this, &FlagReviewDialog::refresh);
    connect(m_state, &FlagReviewDialogState::notice, this,
            [this](const QString& text) { ui::Notice::show(this, text); });
    refresh();
}

void FlagReviewDialog::showEvent(QShowEvent* event) {
    DialogFrame::showEvent(event);
    // Runs on every show, but the state starts its request only once, so reopening does not
    // reload.
    m_state->load();
}

void FlagReviewDialog::refresh() {
    const FlagReviewDialogState& s = *m_state;
    // Loading is checked before error, and error before emptiness. For example, a failed load
    // shows Error even though items is empty.
    const Kind kind = s.loading() ? Loading : s.error() ? Error : s.items().isEmpty() ? Empty : List;
    if (kind != m_shownKind) {
        m_shownKind = kind;
        // m_cards points into the content being replaced, so it is emptied before the content
        // changes.
        m_cards.clear();
        switch (kind) {
        case Loading:
            setContent(centredSpinner(contentBox()));
            return;
        case Error:
            setContent(topErrorBox(*s.error(), contentBox()));
            return;
        case Empty:
            setContent(centredText(QStringLiteral("暂无待审核项"), "emptyText", contentBox()));
            return;
        case List: {
            auto* body = new QWidget;
            auto* list = new QVBoxLayout(body);
            list->setContentsMargins(0, 0, space::s, 0);
            list->setSpacing(space::m + space::xxs); // 10 below each card
            // Each callback captures the queue as a QPointer rather than a raw pointer, so
            // reviewVia can tell whether it still exists.
            QPointer<FlagReviewDialogState> queue = m_state;
            for (const ExerciseFlag& f : s.items()) {
                auto* itemState =
                    new FlagItemState(f, [queue](ExerciseFlag r, QString a, std::optional<Json> c) {
                        return reviewVia(queue, r, a, c);
                    });
                auto* card = new FlagItem(itemState, body);
                list->addWidget(card);
                // Cards are indexed by report id for the pruning below.
                m_cards.insert(f.id, card);
            }
            list->addStretch(1);
            setContent(scrolling(body, contentBox(), "flagList"));
            return;
        }
        }
    }
    // Every kind change has already returned. This part runs only when the kind stayed List, and
    // drops the cards whose reports the state removed.
    if (kind != List)
        return;
    QSet<qint64> ids;
    for (const ExerciseFlag& f : s.items())
        ids.insert(f.id);
    for (auto it = m_cards.begin(); it != m_cards.end();) {
        if (ids.contains(it.key())) {
            ++it;
            continue;
        }
        // The card is hidden at once and deleted later. This refresh can be reached through
        // changed() while a review started by that same card is still running.
        it.value()->deleteLater();
        it.value()->hide();
        it = m_cards.erase(it);
    }
}

ui::Overlay* showFlagReview(QWidget* anyWidget, std::shared_ptr<core::Session> session) {
    // The dialog is created without a parent. openInWindow places it over the window of anyWidget
    // and returns the overlay.
    auto* dialog = new FlagReviewDialog(std::move(session));
    return dialog->openInWindow(anyWidget);
}

} // namespace vantrel::education
