/*
 * Builds the widget shown under one chat message from an ExerciseStripState. The state holds the
 * exercises and picks the Display, and each changed() signal runs render(). render() rebuilds the
 * content only when the Display differs from the one last built. The constructor connects that
 * signal, renders once, then calls start(), so exercises from the payload or a load reach render()
 * through changed(). The chip opens a card sheet through showExerciseSheet, and the paper case
 * hands the paper id, the exercises and both callbacks to a PaperView.
 */
#include "education/exercise_strip.h"

#include "education/card_dialog.h"
#include "education/exercise_card.h"
#include "education/exercise_strip_state.h"
#include "education/learning_widgets.h"
#include "education/paper_view.h"
#include "ui/overlay.h"
#include "ui/spinner.h"
#include "ui/text.h"
#include "ui/theme.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace vantrel::education {

using namespace ui::theme;

// m_state is declared before m_session, so it is built from the still-unmoved session parameter.
// It is parented to this widget, which deletes it.
ExerciseCardsForMessage::ExerciseCardsForMessage(const api::Message& message,
                                                 std::shared_ptr<core::Session> session,
                                                 std::function<void(QString)> onAsk,
                                                 std::function<void(QString, qint64)> onContinue,
                                                 QWidget* parent)
    : QWidget(parent), m_state(new ExerciseStripState(message, session, this)), m_session(std::move(session)),
      m_onAsk(std::move(onAsk)), m_onContinue(std::move(onContinue)) {
    setObjectName(QStringLiteral("exerciseStrip"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    connect(m_state, &ExerciseStripState::changed, this, &ExerciseCardsForMessage::render);
    // The first render sees no exercises and no load yet, so it records Nothing and hides the
    // strip. start() then emits changed() when the payload or a load alters that.
    render();
    m_state->start();
}

ExerciseCardsForMessage::~ExerciseCardsForMessage() = default;

void ExerciseCardsForMessage::setMessage(const api::Message& message) {
    m_state->setMessage(message);
}

ui::Overlay* ExerciseCardsForMessage::openSheet() {
    // Returns null and opens nothing while the list is empty, for example during loading or after
    // a failed load.
    if (m_state->exercises().isEmpty())
        return nullptr;
    return showExerciseSheet(this, m_session, m_state->exercises(), m_onAsk);
}

void ExerciseCardsForMessage::render() {
    const ExerciseStripState::Display display = m_state->display();
    // The chip's count and the paper are fixed once shown: the list changes only once.
    if (static_cast<int>(display) == m_shown)
        return;
    // The Display is stored as an int so that -1 can mean nothing built yet. Repeated changed()
    // signals with the same Display keep the existing widgets untouched.
    m_shown = static_cast<int>(display);
    // The previous content is destroyed before new content is built. m_paper lived inside it, so
    // it is cleared too, and paperView() is null outside the Paper case.
    delete m_content;
    m_content = nullptr;
    m_paper = nullptr;
    // A hidden widget takes no layout space, so Nothing leaves no gap under the message.
    setVisible(display != ExerciseStripState::Display::Nothing);

    switch (display) {
    case ExerciseStripState::Display::Nothing:
        // Nothing leaves m_content null and adds nothing to the layout.
        return;
    case ExerciseStripState::Display::Spinner: {
        m_content = new QWidget(this);
        auto* row = new QHBoxLayout(m_content);
        row->setContentsMargins(0, space::xs, 0, 0);
        auto* spinner = new ui::Spinner(color::brand, size::smallSpinner, size::spinnerStroke, m_content);
        spinner->setObjectName(QStringLiteral("exerciseStripSpinner"));
        row->addWidget(spinner);
        row->addStretch(1);
        break;
    }
    case ExerciseStripState::Display::Paper: {
        m_content = new QWidget(this);
        auto* column = new QVBoxLayout(m_content);
        column->setContentsMargins(0, space::xs, 0, 0);
        // paperId() always has a value here, because display() returns Paper only when paperId()
        // is set.
        m_paper = new PaperView(*m_state->paperId(), m_state->exercises(), m_session, m_onAsk, m_onContinue,
                                PaperViewOpeners::standard(), m_content);
        column->addWidget(m_paper);
        break;
    }
    case ExerciseStripState::Display::Chip: {
        m_content = new QWidget(this);
        auto* row = new QHBoxLayout(m_content);
        row->setContentsMargins(0, space::xs, 0, 0);
        const qsizetype n = m_state->exercises().size();
        // One exercise gets its own wording. With n = 3 the plural form reads "老师出了 3 道题 · 点击作答".
        const QString text =
            n == 1 ? QStringLiteral("老师出了一道题 · 点击作答")
                   : QStringLiteral("老师出了 ") + QString::number(n) + QStringLiteral(" 道题 · 点击作答");
        auto* chip = new QPushButton(QStringLiteral("📝 ") + text + QStringLiteral("  ›"), m_content);
        chip->setObjectName(QStringLiteral("exerciseChip"));
        chip->setCursor(Qt::PointingHandCursor);
        chip->setStyleSheet(QStringLiteral("QPushButton#exerciseChip { background: %1; border: 1px solid %2;"
                                           " border-radius: %3; color: %4; font-size: %5; font-weight: 600;"
                                           " padding: 0 %6; }"
                                           "QPushButton#exerciseChip:hover { background: %7; }")
                                .arg(css(color::learningTint), css(color::brandBorder), px(radius::roundChip),
                                     css(color::learningAccent), px(font::body), px(space::l),
                                     css(color::brandTint)));
        chip->setFixedHeight(2 * radius::roundChip); // fully rounded ends
        // The overlay returned by openSheet() is not kept. The connection ends with the chip,
        // which is destroyed with m_content on the next rebuild.
        connect(chip, &QPushButton::clicked, this, [this] { openSheet(); });
        row->addWidget(chip);
        row->addStretch(1);
        break;
    }
    }
    // layout() is the column made in the constructor. The new content is shown explicitly because
    // it is created after the strip may already be visible.
    layout()->addWidget(m_content);
    m_content->show();
}

// ---- the sheet ------------------------------------------------------------------------------

ui::Overlay* showExerciseSheet(QWidget* anyWidget, std::shared_ptr<core::Session> session,
                               QList<Exercise> exercises, std::function<void(QString)> onAsk) {
    // The sheet is a card dialog with fixed object names, the title "作答", a size cap from the
    // theme, space::l between cards and textClose set. The exercises are passed in the order
    // given.
    CardDialogLook look;
    look.panelName = QStringLiteral("exerciseSheet");
    look.name = QStringLiteral("sheet");
    look.title = QStringLiteral("作答");
    look.maxSize = QSize(size::sheetMaxWidth, size::sheetMaxHeight);
    look.cardSpacing = space::l;
    look.textClose = true;
    return showCardDialog(anyWidget, std::move(session), exercises, look, std::move(onAsk));
}

} // namespace vantrel::education
