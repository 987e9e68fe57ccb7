#include "education/exercise_strip.h"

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
    render();
    m_state->start();
}

ExerciseCardsForMessage::~ExerciseCardsForMessage() = default;

void ExerciseCardsForMessage::setMessage(const api::Message& message) {
    m_state->setMessage(message);
}

ui::Overlay* ExerciseCardsForMessage::openSheet() {
    if (m_state->exercises().isEmpty())
        return nullptr;
    return showExerciseSheet(this, m_session, m_state->exercises(), m_onAsk);
}

void ExerciseCardsForMessage::render() {
    const ExerciseStripState::Display display = m_state->display();
    // The chip's count and the paper are fixed once shown: the list changes only once.
    if (static_cast<int>(display) == m_shown)
        return;
    m_shown = static_cast<int>(display);
    delete m_content;
    m_content = nullptr;
    m_paper = nullptr;
    setVisible(display != ExerciseStripState::Display::Nothing);

    switch (display) {
    case ExerciseStripState::Display::Nothing:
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
        connect(chip, &QPushButton::clicked, this, [this] { openSheet(); });
        row->addWidget(chip);
        row->addStretch(1);
        break;
    }
    }
    layout()->addWidget(m_content);
    m_content->show();
}

// ---- the sheet ------------------------------------------------------------------------------

ui::Overlay* showExerciseSheet(QWidget* anyWidget, std::shared_ptr<core::Session> session,
                               QList<Exercise> exercises, std::function<void(QString)> onAsk) {
    auto* panel =
        new CardPanel(QStringLiteral("exerciseSheet"), QSize(size::sheetMaxWidth, size::sheetMaxHeight));
    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(0, 0, 0, radius::sheet); // the rounded corners stay clear
    column->setSpacing(0);

    auto* header = new QWidget(panel);
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(space::xl, space::l, space::m, space::l);
    QLabel* title = ui::paragraph(QStringLiteral("作答"), ui::text::heading, header);
    title->setObjectName(QStringLiteral("sheetTitle"));
    headerRow->addWidget(title, 1);
    auto* close = new QPushButton(QStringLiteral("×"), header);
    close->setObjectName(QStringLiteral("sheetClose"));
    close->setCursor(Qt::PointingHandCursor);
    close->setFixedSize(size::iconButton, size::iconButton);
    close->setStyleSheet(
        QStringLiteral("QPushButton#sheetClose { background: transparent; border: none; color: %1;"
                       " font-size: %2; }"
                       "QPushButton#sheetClose:hover { color: %3; }")
            .arg(css(color::textHint), px(size::closeIcon), css(color::textTitle)));
    headerRow->addWidget(close);
    column->addWidget(header);
    column->addWidget(dividerLine(panel));

    auto* scroll = new QScrollArea(panel);
    scroll->setObjectName(QStringLiteral("sheetBody"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* body = new QWidget;
    body->setObjectName(QStringLiteral("sheetCards"));
    body->setStyleSheet(QStringLiteral("QWidget#sheetCards { background: %1; }").arg(css(color::surface)));
    auto* cards = new QVBoxLayout(body);
    cards->setContentsMargins(space::xl, space::l, space::xl, space::xl);
    cards->setSpacing(space::l);
    scroll->setWidget(body);
    // Named, so that the white stops at the viewport (an open rule would paint every label of the
    // cards white, over the tinted verdict box).
    scroll->viewport()->setObjectName(QStringLiteral("sheetViewport"));
    scroll->viewport()->setStyleSheet(
        QStringLiteral("QWidget#sheetViewport { background: %1; }").arg(css(color::surface)));
    column->addWidget(scroll, 1);
    panel->setParts(header, scroll);

    // A card's request to the tutor closes the sheet first.
    auto sheet = std::make_shared<QPointer<ui::Overlay>>();
    for (const Exercise& e : exercises) {
        auto* card = new ExerciseCard(
            e, session,
            [sheet, onAsk](QString text) {
                if (*sheet)
                    (*sheet)->close();
                if (onAsk)
                    onAsk(text);
            },
            false, body);
        cards->addWidget(card);
    }
    cards->addStretch(1);

    ui::Overlay::Options options;
    options.maxWidth = size::sheetMaxWidth;
    options.maxHeightPercent = 100;
    ui::Overlay* overlay = ui::Overlay::open(anyWidget, panel, options);
    *sheet = overlay;
    QObject::connect(close, &QPushButton::clicked, overlay, &ui::Overlay::close);
    return overlay;
}

} // namespace vantrel::education
