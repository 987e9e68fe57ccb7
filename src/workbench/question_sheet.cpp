/*
 * Builds the bottom sheet in which the user answers questions: a header with a close button, one
 * painted list that scrolls through every question's text and options, and a footer with an
 * optional confirm button, a free-text field and a skip button. Each tap in the list reaches tap,
 * which writes the value into the answers object under the question's key and has the model
 * repaint; the model reads choices back through isChosen, so m_answers is the only record of what
 * is chosen. A lone single-choice question submits on its first tap, and any other set of
 * questions waits for the confirm button. open connects the three callbacks to the AgentQuestions
 * state and closes the overlay before each one reports.
 */
#include "workbench/question_sheet.h"

#include "api/json_read.h"
#include "ui/icons.h"
#include "ui/overlay.h"
#include "ui/text.h"
#include "ui/theme.h"
#include "workbench/question_options.h"
#include "workbench/state/agent_questions.h"
#include "workbench/state/question_format.h"

#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <memory>

namespace vantrel::workbench {

using namespace ui::theme;

// ---- the sheet ----------------------------------------------------------------------------------

namespace {

// A one-pixel line in the divider colour, placed between the confirm button and the free-text row.
QFrame* divider(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFixedHeight(1);
    line->setStyleSheet(QStringLiteral("background: %1; border: none;").arg(css(color::divider)));
    return line;
}

// A flat, transparent button that shows only coloured text, used here for the send and skip
// actions.
QPushButton* textButton(const QString& text, const QString& name, const QColor& colour, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(name);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; color: %1;"
                                         " font-size: %2; padding: %3 %4; }")
                              .arg(css(colour), px(font::body), px(space::xs), px(space::m)));
    return button;
}

} // namespace

QuestionSheet::QuestionSheet(QList<api::Json> questions, std::function<void(api::Json)> onSubmit,
                             std::function<void(QString)> onCustom, std::function<void()> onSkip,
                             QWidget* parent)
    : QFrame(parent), m_questions(std::move(questions)), m_onSubmit(std::move(onSubmit)),
      m_onCustom(std::move(onCustom)), m_onSkip(std::move(onSkip)) {
    setObjectName(QStringLiteral("questionSheet"));
    // Nothing to ask: the sheet shows nothing and skips at once (showEvent).
    if (m_questions.isEmpty()) {
        setAttribute(Qt::WA_TranslucentBackground);
        return;
    }
    setStyleSheet(QStringLiteral("QFrame#questionSheet { background: %1; border-top-left-radius: %2;"
                                 " border-top-right-radius: %2; }")
                      .arg(css(color::surface), px(radius::questionSheet)));
    auto* shadow = new QGraphicsDropShadowEffect(this);
    shadow->setBlurRadius(space::xxl);
    // A negative vertical offset puts the shadow above the sheet, because its top edge is the one
    // that borders the content.
    shadow->setOffset(0, -space::xxs);
    shadow->setColor(color::shadow);
    setGraphicsEffect(shadow);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(space::xl, size::questionSheetTop, space::xl, space::xl);
    layout->setSpacing(0);

    m_header = new QWidget(this);
    auto* header = new QHBoxLayout(m_header);
    header->setContentsMargins(0, 0, 0, space::l);
    auto* title = new QLabel(QStringLiteral("请选择"), m_header);
    title->setObjectName(QStringLiteral("questionSheetTitle"));
    title->setStyleSheet(ui::textStyle(ui::text::heading));
    header->addWidget(title);
    header->addStretch();
    auto* close = new QPushButton(m_header);
    close->setObjectName(QStringLiteral("questionClose"));
    close->setFlat(true);
    close->setCursor(Qt::PointingHandCursor);
    close->setToolTip(QStringLiteral("跳过"));
    close->setIcon(ui::icon(QStringLiteral("close"), color::textHint, size::questionClose));
    close->setIconSize(QSize(size::questionClose, size::questionClose));
    close->setFixedSize(size::questionClose, size::questionClose);
    close->setStyleSheet(
        QStringLiteral("QPushButton { border: none; background: transparent; padding: 0; }"));
    connect(close, &QPushButton::clicked, this, [this] { m_onSkip(); });
    header->addWidget(close);
    layout->addWidget(m_header);

    // Every question's text and options in one painted list that scrolls in the remaining height.
    m_list = new QuestionOptionsList(
        new QuestionOptionsModel(m_questions,
                                 [this](int index, const QString& value) { return isChosen(index, value); }),
        this);
    // A slim handle without arrows.
    m_list->setStyleSheet(
        QStringLiteral("QListView#questionOptions { background: transparent; border: none; }") +
        slimScrollBarSheet());
    // With no auto-fill, the sheet's surface shows through the transparent list.
    m_list->viewport()->setAutoFillBackground(false);
    connect(m_list, &QuestionOptionsList::optionTapped, this, &QuestionSheet::tap);
    // A stretch of 1 gives the list all the height the header and footer leave, so the list is the
    // only part that scrolls.
    layout->addWidget(m_list, 1);

    m_footer = new QWidget(this);
    auto* footer = new QVBoxLayout(m_footer);
    footer->setContentsMargins(0, 0, 0, 0);
    footer->setSpacing(0);
    // Without a confirm button, tap submits by itself as soon as the single question has an
    // answer.
    if (needConfirm()) {
        footer->addSpacing(space::m);
        auto* confirm = new QPushButton(QStringLiteral("确认"), m_footer);
        confirm->setObjectName(QStringLiteral("questionConfirm"));
        confirm->setCursor(Qt::PointingHandCursor);
        confirm->setFixedHeight(size::fieldHeight);
        confirm->setStyleSheet(
            QStringLiteral("QPushButton { background: %1; color: %2; border: none; border-radius: %3;"
                           " font-size: %4; font-weight: 600; }"
                           " QPushButton:hover { background: %5; }")
                .arg(css(color::brand), css(color::textOnBrand), px(radius::control), px(font::input),
                     css(color::brandHover)));
        // Submits m_answers as it stands. Nothing here checks whether every question has been
        // answered.
        connect(confirm, &QPushButton::clicked, this, [this] { m_onSubmit(m_answers); });
        footer->addWidget(confirm);
    }
    footer->addSpacing(space::m);
    footer->addWidget(divider(m_footer));

    auto* custom = new QHBoxLayout;
    custom->setContentsMargins(0, space::s, 0, 0);
    custom->setSpacing(space::m);
    auto* pencil = new QLabel(m_footer);
    pencil->setPixmap(
        ui::icon(QStringLiteral("pencil"), color::textHint, size::icon).pixmap(size::icon, size::icon));
    custom->addWidget(pencil);
    m_custom = new QLineEdit(m_footer);
    m_custom->setObjectName(QStringLiteral("questionCustomField"));
    m_custom->setPlaceholderText(QStringLiteral("自定义想法…"));
    m_custom->setFrame(false);
    m_custom->setMinimumHeight(size::iconButton);
    m_custom->setStyleSheet(QStringLiteral("QLineEdit { border: none; background: transparent; color: %1;"
                                           " font-size: %2; }")
                                .arg(css(color::textTitle), px(font::body)));
    custom->addWidget(m_custom, 1);
    m_send = textButton(QStringLiteral("发送"), QStringLiteral("questionCustomSend"), color::brand, m_footer);
    m_send->hide();
    custom->addWidget(m_send);
    footer->addLayout(custom);
    // The send button shows only when the text has a non-space character, which is the same test
    // sendCustom applies.
    connect(m_custom, &QLineEdit::textChanged, this,
            [this](const QString& text) { m_send->setVisible(!text.trimmed().isEmpty()); });
    // Pressing Enter in the field and clicking the send button both go through sendCustom, so the
    // trimming and the empty check happen in one place.
    connect(m_custom, &QLineEdit::returnPressed, this, &QuestionSheet::sendCustom);
    connect(m_send, &QPushButton::clicked, this, &QuestionSheet::sendCustom);

    footer->addSpacing(space::xs);
    auto* skip =
        textButton(QStringLiteral("跳过"), QStringLiteral("questionSkip"), color::textHint, m_footer);
    connect(skip, &QPushButton::clicked, this, [this] { m_onSkip(); });
    footer->addWidget(skip, 0, Qt::AlignHCenter);
    layout->addWidget(m_footer);
}

// For example, one single-choice question gives false, one multiple-choice question gives true,
// two or more questions of any kind give true, and no questions give false.
bool QuestionSheet::needConfirm() const {
    if (m_questions.size() >= 2)
        return true;
    return m_questions.size() == 1 && questions::multi(m_questions.first());
}

// Finds the stored answer under questions::key for this question. For a multiple-choice question
// it checks whether any array element's text equals value, and an entry that is not an array means
// nothing is chosen. For any other question it compares the entry's text directly.
bool QuestionSheet::isChosen(int index, const QString& value) const {
    const api::Json& question = m_questions.at(index);
    const std::string key = questions::key(question, index).toStdString();
    const api::Json& entry = api::read::at(m_answers, key.c_str());
    if (questions::multi(question)) {
        if (!entry.is_array())
            return false;
        for (const api::Json& v : entry) {
            if (api::read::textOf(v) == value)
                return true;
        }
        return false;
    }
    return api::read::textOf(entry) == value;
}

void QuestionSheet::tap(int index, const QString& value) {
    const api::Json& question = m_questions.at(index);
    const std::string key = questions::key(question, index).toStdString();
    // A multiple-choice tap toggles the value. The array is rebuilt without the value and the
    // value is appended only if it was absent, so ["a","b"] becomes ["b"] on a tap of "a" and
    // ["a","b","c"] on a tap of "c".
    if (questions::multi(question)) {
        const api::Json& old = api::read::at(m_answers, key.c_str());
        api::Json list = api::Json::array();
        bool had = false;
        if (old.is_array()) {
            for (const api::Json& v : old) {
                if (api::read::textOf(v) == value)
                    had = true;
                else
                    list.push_back(v);
            }
        }
        if (!had)
            list.push_back(api::sstr(value));
        // Writing a new array replaces the old entry, and the model then repaints every option
        // from m_answers.
        m_answers[key] = std::move(list);
        m_list->optionsModel()->choicesChanged();
        return;
    }
    // For a single-choice question a tap replaces the earlier answer rather than toggling it.
    m_answers[key] = api::sstr(value);
    m_list->optionsModel()->choicesChanged();
    // Reached only for a single-choice question. When it is the sheet's only question, the answer
    // is handed over right away.
    if (!needConfirm())
        m_onSubmit(m_answers);
}

void QuestionSheet::sendCustom() {
    const QString text = m_custom->text().trimmed();
    if (!text.isEmpty())
        m_onCustom(text);
}

// As tall as its content at the width the overlay gives it (which holds it to 70 % of the
// window's height; the questions scroll beyond that).
QSize QuestionSheet::sizeHint() const {
    // m_list is null only when there were no questions to build.
    if (!m_list)
        return {0, 0};
    // Until the overlay parent has a width, the overlay's default maximum width and an unbounded
    // height are used.
    int width = ui::Overlay::Options{}.maxWidth;
    int height = QWIDGETSIZE_MAX;
    if (const QWidget* overlay = parentWidget(); overlay && overlay->width() > 0) {
        width = qMin(width, overlay->width());
        height = overlay->height();
    }
    const QMargins m = layout()->contentsMargins();
    const int inner = width - m.left() - m.right();
    const int fixed = m.top() + m.bottom() + m_header->sizeHint().height() + m_footer->sizeHint().height();
    // Rows are measured only until the sheet is taller than the window would let it be.
    const int rows = m_list->contentHeight(inner, std::max(0, height - fixed));
    return {width, fixed + rows};
}

void QuestionSheet::showEvent(QShowEvent* event) {
    QFrame::showEvent(event);
    // m_shown makes the empty-sheet skip run once, even if the sheet is shown again.
    if (m_shown)
        return;
    m_shown = true;
    if (m_questions.isEmpty()) {
        QPointer<QuestionSheet> self(this);
        // The skip is deferred to the event loop so it runs after the show event has returned. The
        // timer's context object and the QPointer both keep it from reaching a deleted sheet.
        QTimer::singleShot(0, this, [self] {
            if (self)
                self->m_onSkip();
        });
    }
}

ui::Overlay* QuestionSheet::open(QWidget* anyWidget, AgentQuestions& questions,
                                 const PendingQuestion& question) {
    // The state may be destroyed while the sheet is open; in that case each callback checks target
    // and reports nothing.
    QPointer<AgentQuestions> target = &questions;
    // The callbacks are copied into the sheet before the overlay exists. Because they share this
    // slot, they can reach the overlay once it is assigned below, and the QPointer turns null if
    // the overlay is destroyed.
    auto overlay = std::make_shared<QPointer<ui::Overlay>>();
    auto close = [overlay] {
        if (*overlay)
            (*overlay)->close();
    };
    auto* sheet = new QuestionSheet(
        AgentQuestions::normalizeQuestions(question.request),
        [target, question, close](api::Json answers) {
            // The overlay closes before the answer is reported, so the state never sees an open
            // sheet for a question it has already received.
            close();
            if (target)
                target->submitQuestion(question, std::move(answers));
        },
        [target, question, close](QString text) {
            close();
            if (target)
                target->submitCustomAnswer(question, std::move(text));
        },
        [target, question, close] {
            close();
            if (target)
                target->skipQuestion(question);
        });
    ui::Overlay::Options options;
    options.placement = ui::Overlay::Placement::Bottom;
    // This is the 70% limit that sizeHint measures the list against.
    options.maxHeightPercent = 70;
    ui::Overlay* opened = ui::Overlay::open(anyWidget, sheet, options);
    *overlay = opened;
    // Any way of closing, whether a callback, the overlay itself or the state's request, goes
    // through closed. The state is used as the context object, so this connection ends with it.
    connect(opened, &ui::Overlay::closed, &questions, [target] {
        if (target)
            target->questionSheetClosed();
    });
    // Lets the state close the sheet itself. Because the overlay is the receiver, the connection
    // ends with the overlay.
    connect(&questions, &AgentQuestions::questionSheetCloseRequested, opened, &ui::Overlay::close);
    return opened;
}

} // namespace vantrel::workbench
