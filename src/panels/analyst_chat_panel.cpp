/*
 * Draws the floating analyst chat from IntelligencePanelState and passes user actions back to it.
 * The constructor builds a card with a header, a two-page body (chat or history) and a footer,
 * connects the state's signals and renders once. render runs on each change: it picks the pages
 * and rebuilds every turn row when the turns revision moved, or else arms a single-shot timer that
 * re-renders only the last bubble when its text grew. m_pendingEnd carries a wish to follow the
 * end of the list across layout passes until the user scrolls.
 */
#include "panels/analyst_chat_panel.h"

#include "panels/intelligence_panel_state.h"
#include "panels/loading_stack.h"
#include "panels/panel_chrome.h"
#include "panels/workflow_widgets.h"
#include "ui/buttons.h"
#include "ui/text.h"
#include "ui/theme.h"
#include "workbench/elided_label.h"
#include "workbench/message_body.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace vantrel::panels {

using namespace ui::theme;
using State = IntelligencePanelState;

namespace {

constexpr int kHeaderHeight = 48;

// Runs left to right and serves as the header background inside chatStyles.
QString gradient() {
    return QStringLiteral("qlineargradient(x1:0, y1:0, x2:1, y2:0, stop:0 %1, stop:1 %2)")
        .arg(css(color::analystGradientStart), css(color::analystGradientEnd));
}

// Each of the three parts numbers its placeholders from %1 and is filled by its own arg call
// before the parts are joined.
QString chatStyles() {
    return QStringLiteral(
               "QFrame#analystChat { background: %1; border-radius: %2; }"
               "QWidget#analystHeader { background: %3; border-top-left-radius: %2;"
               " border-top-right-radius: %2; }"
               "QPushButton#analystHistoryButton, QPushButton#analystClose { background: transparent;"
               " border: none; color: %4; font-size: %5; padding: 2px 6px; border-radius: %6; }"
               "QPushButton#analystHistoryButton:hover, QPushButton#analystClose:hover { background: %7; }"
               "QWidget#analystFooter { border-top: 1px solid %8; background: transparent; }")
               .arg(css(color::surface), px(radius::card), gradient(), css(color::textOnBrand),
                    px(font::heading), px(radius::small), css(color::surfaceTranslucent),
                    css(color::divider)) +
           QStringLiteral(
               "QLineEdit#analystInput { background: %1; border: 1px solid %2; border-radius: %3;"
               " padding: 0 10px; color: %4; font-size: %5; }"
               "QLineEdit#analystInput:focus { border-color: %6; }"
               "QPushButton#analystSend { background: %6; color: %7; border: none; border-radius: %3;"
               " padding: 0 14px; font-size: %5; font-weight: 600; }"
               "QPushButton#analystSend:hover { background: %8; }"
               "QPushButton#analystSend:disabled { background: %9; }")
               .arg(css(color::surfaceMuted), css(color::divider), px(radius::control), css(color::textTitle),
                    px(font::body), css(color::brand), css(color::textOnBrand), css(color::brandHover),
                    css(color::brandDisabled)) +
           QStringLiteral(
               "QScrollArea#analystTurns, QScrollArea#analystHistoryList { background: transparent;"
               " border: none; }"
               "QFrame#analystUserBubble { background: %1; border-radius: %2; }"
               "QFrame#analystAnswerBubble { background: %3; border: 1px solid %4; border-radius: %2; }"
               "QPushButton#analystNew { background: transparent; border: none; color: %5; font-size: %6; }"
               "QPushButton#consultationRow { background: %3; border: none; border-bottom: 1px solid %4;"
               " text-align: left; }"
               "QPushButton#consultationRow:hover { background: %7; }")
               .arg(css(color::analystUserBubble), px(radius::card), css(color::surface), css(color::divider),
                    css(color::brand), px(font::body), css(color::surfaceMuted));
}

// Centred, wrapping text with side margins, used for the greeting page.
QLabel* centredHint(const QString& name, const QString& text, QWidget* parent) {
    QLabel* label = ui::label(text, ui::text::empty, parent);
    label->setObjectName(name);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    label->setContentsMargins(space::xl, 0, space::xl, 0);
    label->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    return label;
}

QScrollArea* listScroll(const QString& name, QWidget* content, QWidget* parent) {
    QScrollArea* scroll = verticalScroll(content, parent);
    scroll->setObjectName(name);
    return scroll;
}

} // namespace

AnalystChatPanel::AnalystChatPanel(IntelligencePanelState* state, QWidget* parent)
    : QWidget(parent), m_state(state) {
    setObjectName(QStringLiteral("analystChatShadow"));
    // The widget itself stays clear; only the card inside its margins and the shadow drawn in
    // paintEvent are seen.
    setAttribute(Qt::WA_TranslucentBackground);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(kShadowMargin, kShadowMargin, kShadowMargin, kShadowMargin);
    auto* card = new QFrame(this);
    card->setObjectName(QStringLiteral("analystChat"));
    card->setAttribute(Qt::WA_StyledBackground);
    card->setStyleSheet(chatStyles());
    outer->addWidget(card);
    // Single shot, so a streamed answer re-renders at most once per kStreamRenderMs: render starts
    // it only when it is not already running, and every change made before it fires is taken up in
    // that one render.
    m_streamTimer.setSingleShot(true);
    m_streamTimer.setInterval(kStreamRenderMs);
    connect(&m_streamTimer, &QTimer::timeout, this, &AnalystChatPanel::renderLastTurn);

    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // Header.
    auto* header = new QWidget(card);
    header->setObjectName(QStringLiteral("analystHeader"));
    header->setAttribute(Qt::WA_StyledBackground);
    header->setFixedHeight(kHeaderHeight);
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(space::xl, 0, space::m, 0);
    headerRow->setSpacing(space::xs);
    QLabel* title = ui::label(QStringLiteral("🤖 行业情报分析师"),
                              ui::TextLook{color::textOnBrand, font::input, 600}, header);
    title->setObjectName(QStringLiteral("analystTitle"));
    auto* historyButton = new QPushButton(QStringLiteral("🕘"), header);
    historyButton->setObjectName(QStringLiteral("analystHistoryButton"));
    historyButton->setToolTip(QStringLiteral("代阅读记录"));
    historyButton->setCursor(Qt::PointingHandCursor);
    auto* close = new QPushButton(QStringLiteral("×"), header);
    close->setObjectName(QStringLiteral("analystClose"));
    close->setCursor(Qt::PointingHandCursor);
    headerRow->addWidget(title, 1);
    headerRow->addWidget(historyButton);
    headerRow->addWidget(close);
    column->addWidget(header);
    connect(historyButton, &QPushButton::clicked, this, [this] { m_state->toggleHistory(); });
    connect(close, &QPushButton::clicked, this, [this] { m_state->closeChat(); });

    m_body = new QStackedWidget(card);
    column->addWidget(m_body, 1);

    // The chat: the greeting without turns, else the turns.
    m_chatBody = new QStackedWidget(m_body);
    // Page 0 is the greeting and page 1 the turns, the order render relies on when it picks by
    // whether any turns exist.
    m_chatBody->addWidget(centredHint(
        QStringLiteral("analystGreeting"),
        QStringLiteral("你好，我已读过本租户最近的行业情报。直接问我，例如：「哪些竞品最值得关注？」"),
        m_chatBody));
    m_turnContent = new QWidget;
    m_turnLayout = new QVBoxLayout(m_turnContent);
    m_turnLayout->setContentsMargins(space::l, space::l, space::l, space::l);
    m_turnLayout->setSpacing(space::m);
    // The stretch keeps the bubbles at the top; rows are inserted by index in front of it, so it
    // always stays the last item.
    m_turnLayout->addStretch(1);
    m_turnScroll = listScroll(QStringLiteral("analystTurns"), m_turnContent, m_chatBody);
    m_chatBody->addWidget(m_turnScroll);
    m_body->addWidget(m_chatBody);
    QScrollBar* bar = m_turnScroll->verticalScrollBar();
    // While a jump to the end is pending, each growth of the range moves the view to the new
    // maximum, so it keeps up with bubbles whose height settles over several layout passes.
    connect(bar, &QScrollBar::rangeChanged, this, [this, bar](int, int max) {
        if (m_pendingEnd)
            bar->setValue(max);
    });
    // Any user action on the scroll bar cancels the pending jump, so the view stops chasing the
    // end once the user scrolls.
    connect(bar, &QScrollBar::actionTriggered, this, [this] { m_pendingEnd = false; });

    // The history pane.
    auto* historyPane = new QWidget(m_body);
    auto* historyColumn = new QVBoxLayout(historyPane);
    historyColumn->setContentsMargins(0, 0, 0, 0);
    historyColumn->setSpacing(0);
    auto* historyHeader = new QWidget(historyPane);
    auto* historyHeaderRow = new QHBoxLayout(historyHeader);
    historyHeaderRow->setContentsMargins(space::xl, space::m, space::l, space::m);
    QLabel* historyTitle = ui::label(QStringLiteral("代阅读记录"),
                                     ui::TextLook{color::textTitle, font::input, 600}, historyHeader);
    historyTitle->setObjectName(QStringLiteral("analystHistoryTitle"));
    auto* newButton = new QPushButton(QStringLiteral("+ 新建提问"), historyHeader);
    newButton->setObjectName(QStringLiteral("analystNew"));
    newButton->setCursor(Qt::PointingHandCursor);
    connect(newButton, &QPushButton::clicked, this, [this] { m_state->newConsultation(); });
    historyHeaderRow->addWidget(historyTitle, 1);
    historyHeaderRow->addWidget(newButton);
    historyColumn->addWidget(historyHeader);
    // The history, or in its place the spinner, the empty text or a failed read with "重试".
    m_historyBody = new LoadingStack(historyPane);
    m_historyBody->setObjectName(QStringLiteral("analystHistoryBody"));
    // The connection's context is the state, so the retry link lasts as long as the state does.
    connect(m_historyBody, &LoadingStack::retryRequested, m_state, [state = m_state] { state->loadHistory(); });
    auto* historyContent = new QWidget;
    m_historyLayout = new QVBoxLayout(historyContent);
    m_historyLayout->setContentsMargins(0, 0, 0, 0);
    m_historyLayout->setSpacing(0);
    // The stretch stays last; renderHistory removes every item in front of it before adding rows.
    m_historyLayout->addStretch(1);
    m_historyScroll = listScroll(QStringLiteral("analystHistoryList"), historyContent, m_historyBody);
    m_historyBody->setBody(m_historyScroll);
    historyColumn->addWidget(m_historyBody, 1);
    m_body->addWidget(historyPane);

    // Footer.
    m_footer = new QWidget(card);
    m_footer->setObjectName(QStringLiteral("analystFooter"));
    m_footer->setAttribute(Qt::WA_StyledBackground);
    auto* footerRow = new QHBoxLayout(m_footer);
    footerRow->setContentsMargins(space::l, space::m, space::l, space::m);
    footerRow->setSpacing(space::m);
    m_input = new QLineEdit(m_footer);
    m_input->setObjectName(QStringLiteral("analystInput"));
    m_input->setPlaceholderText(QStringLiteral("问分析师：最值得关注的竞品是哪些？"));
    m_input->setFixedHeight(size::iconButton + 4);
    // Return and Enter are caught in eventFilter and submit the question.
    m_input->installEventFilter(this);
    m_send = new QPushButton(QStringLiteral("发送"), m_footer);
    m_send->setObjectName(QStringLiteral("analystSend"));
    m_send->setCursor(Qt::PointingHandCursor);
    m_send->setFixedHeight(size::iconButton + 4);
    footerRow->addWidget(m_input, 1);
    footerRow->addWidget(m_send);
    column->addWidget(m_footer);
    // The field starts with whatever draft the state holds.
    m_input->setText(m_state->chatInput());
    // textEdited fires only on edits by the user, not on setText, so writing the state's text back
    // into the field below does not echo into setChatInput.
    connect(m_input, &QLineEdit::textEdited, this,
            [this](const QString& text) { m_state->setChatInput(text); });
    connect(m_send, &QPushButton::clicked, this, [this] { m_state->submitChatInput(); });
    ui::returnsFocusTo(m_send, m_input);
    connect(m_state, &State::chatInputReplaced, this, [this] {
        // Compared first so that an unchanged text keeps the cursor and selection, which setText
        // would reset.
        if (m_input->text() != m_state->chatInput())
            m_input->setText(m_state->chatInput());
    });
    connect(m_state, &State::changed, this, &AnalystChatPanel::render);
    connect(m_state, &State::chatScrollToEndRequested, this, &AnalystChatPanel::scrollToEnd);
    // Jumping to the top also cancels any pending jump to the end, or a later range change would
    // pull the view back down.
    connect(m_state, &State::chatScrollToTopRequested, this, [this] {
        m_pendingEnd = false;
        m_turnScroll->verticalScrollBar()->setValue(0);
    });
    render();
}

void AnalystChatPanel::setCardGeometry(const QRect& card) {
    // The widget reaches kShadowMargin past the card on each side: a card at (100,100) sized
    // 300×400 gives a widget at (86,86) sized 328×428.
    setGeometry(card.adjusted(-kShadowMargin, -kShadowMargin, kShadowMargin, kShadowMargin));
}

// Each opening is ready for a question: the keyboard goes to the input, not left on "代阅读",
// which a space would press again and close the chat.
void AnalystChatPanel::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (m_input->isEnabled())
        m_input->setFocus(Qt::OtherFocusReason);
}

void AnalystChatPanel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // The shadow is drawn around the rectangle inset by kShadowMargin, which is exactly where the
    // card sits.
    paintSoftShadow(p, QRectF(rect()).adjusted(kShadowMargin, kShadowMargin, -kShadowMargin, -kShadowMargin),
                    radius::card, kShadowMargin, color::analystShadow);
}

bool AnalystChatPanel::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_input && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // The key is consumed so the line edit does not handle it as well; every other key passes
        // on.
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            m_state->submitChatInput();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void AnalystChatPanel::render() {
    const bool history = m_state->historyShown();
    // Index 1 is the history pane and 0 the chat; the footer is hidden while the history is shown.
    m_body->setCurrentIndex(history ? 1 : 0);
    m_footer->setVisible(!history);
    // Only the send button reflects busy; the field itself stays editable.
    m_send->setEnabled(!m_state->busy());
    m_chatBody->setCurrentIndex(m_state->turns().isEmpty() ? 0 : 1);
    // A new revision rebuilds every row. With the same revision, only a change in the last turn's
    // text is looked at, and it is left to the timer rather than drawn at once, which is what
    // throttles a streamed answer.
    if (m_shownTurnsRevision != m_state->turnsRevision())
        renderTurns();
    else if (!m_state->turns().isEmpty() && m_state->turns().last().content != m_shownLast &&
             !m_streamTimer.isActive())
        m_streamTimer.start();
    // The history list is refreshed only while shown; renderHistory also skips the rebuild when
    // nothing on it changed.
    if (history)
        renderHistory();
}

QWidget* AnalystChatPanel::turnRow(int index) {
    const api::IntelMsg& turn = m_state->turns()[index];
    // Role "user" gets a bubble on the right; any other role is drawn as an answer on the left.
    const bool user = turn.role == u"user";
    auto* row = new QWidget(m_turnContent);
    row->setObjectName(QStringLiteral("analystTurn"));
    auto* rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    rowLayout->setSpacing(0);
    auto* bubble = new QFrame(row);
    bubble->setObjectName(user ? QStringLiteral("analystUserBubble") : QStringLiteral("analystAnswerBubble"));
    bubble->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    auto* bubbleLayout = new QVBoxLayout(bubble);
    bubbleLayout->setContentsMargins(space::l, space::m, space::l, space::m);
    if (user) {
        // Plain, selectable text, cut and laid out as every message text is: it prefers the
        // width of its widest line and wraps only when it must.
        const workbench::RenderedBody::Colors colors{color::textOnBrand, color::selectionOnBrand, {}};
        auto* text = new workbench::BodyView(
            workbench::RenderedBody::create(workbench::RenderedBody::Kind::Plain, turn.content, colors),
            bubble);
        text->setObjectName(QStringLiteral("analystQuestion"));
        bubbleLayout->addWidget(text);
        // Fixed room on the left and a stretch push the question to the right; answers mirror this
        // with the room on their right.
        rowLayout->addSpacing(size::analystBubbleFree);
        rowLayout->addStretch(1);
        rowLayout->addWidget(bubble, 0);
    } else {
        // An answer with no text yet shows an ellipsis in its bubble.
        if (turn.content.isEmpty()) {
            QLabel* dots = ui::label(QStringLiteral("…"), ui::text::body.in(color::textHint), bubble);
            dots->setObjectName(QStringLiteral("analystPending"));
            bubbleLayout->addWidget(dots);
        } else {
            auto* body = new workbench::MessageBody(turn.content, bubble);
            body->setObjectName(QStringLiteral("analystAnswer"));
            bubbleLayout->addWidget(body);
        }
        rowLayout->addWidget(bubble, 1);
        rowLayout->addSpacing(size::analystBubbleFree);
    }
    return row;
}

void AnalystChatPanel::renderTurns() {
    // Stopping the timer drops any pending last-bubble update, since the rebuild below already
    // shows the newest text.
    m_streamTimer.stop();
    m_shownTurnsRevision = m_state->turnsRevision();
    // Deleting a widget also takes it out of the layout, so only the stretch is left behind.
    for (QWidget* row : m_rows)
        delete row;
    m_rows.clear();
    const int count = int(m_state->turns().size());
    for (int i = 0; i < count; ++i) {
        QWidget* row = turnRow(i);
        // Inserting at i puts each row in order in front of the trailing stretch.
        m_turnLayout->insertWidget(i, row);
        m_rows << row;
    }
    // Records the text on screen so render can tell when the last turn has changed since.
    m_shownLast = count ? m_state->turns().last().content : QString();
}

// A streamed answer grows only its own bubble.
void AnalystChatPanel::renderLastTurn() {
    // When the row count no longer matches the turn count, the rows are stale and this update is
    // dropped.
    if (m_rows.isEmpty() || m_rows.size() != m_state->turns().size())
        return;
    const int last = int(m_rows.size()) - 1;
    // The last bubble is replaced whole, at the same layout index, rather than changed in place.
    delete m_rows[last];
    m_rows[last] = turnRow(last);
    m_turnLayout->insertWidget(last, m_rows[last]);
    m_shownLast = m_state->turns().last().content;
    // Keeps following the end while the answer grows, unless the user has scrolled away since.
    if (m_pendingEnd)
        scrollToEnd();
}

void AnalystChatPanel::renderHistory() {
    // While loading, only the spinner shows and the rows are left as they were.
    if (m_state->historyLoading()) {
        m_historyBody->showSpinner();
        return;
    }
    const QList<api::IntelConsultation>& list = m_state->consultations();
    if (m_state->historyFailure())
        m_historyBody->showFailure(*m_state->historyFailure());
    else if (list.isEmpty())
        m_historyBody->showMessage(QStringLiteral("还没有咨询记录\n点「+ 新建提问」开始向分析师提问"),
                                   color::textTertiary);
    else
        m_historyBody->showBody();
    // One entry per consultation of id, title and meta; when it equals what is on screen the rows
    // are not rebuilt on this render.
    QStringList shown;
    for (const api::IntelConsultation& c : list)
        shown << QString::number(c.id) + QLatin1Char('\n') + c.title.value_or(QString()) + QLatin1Char('\n') +
                     m_state->consultationMeta(c);
    if (shown == m_shownHistory)
        return;
    m_shownHistory = shown;
    // Every item but the trailing stretch is removed, and each row widget is deleted along with
    // its layout item.
    while (m_historyLayout->count() > 1) {
        QLayoutItem* item = m_historyLayout->takeAt(0);
        delete item->widget();
        delete item;
    }
    int index = 0;
    for (const api::IntelConsultation& consultation : list) {
        auto* row = new QPushButton(m_historyScroll->widget());
        row->setObjectName(QStringLiteral("consultationRow"));
        row->setCursor(Qt::PointingHandCursor);
        auto* rowLayout = new QVBoxLayout(row);
        rowLayout->setContentsMargins(space::xl, space::m, space::xl, space::m);
        rowLayout->setSpacing(space::xxs);
        const QString title = consultation.title.value_or(QString());
        // A consultation without a title is listed as "咨询".
        auto* titleLabel = new workbench::ElidedLabel(title.isEmpty() ? QStringLiteral("咨询") : title, row);
        titleLabel->setStyleSheet(ui::textStyle(ui::text::sectionTitle.weighted(500)));
        titleLabel->setObjectName(QStringLiteral("consultationTitle"));
        // Both labels let mouse events through, so a click anywhere on the row reaches the button.
        titleLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
        QLabel* meta = ui::label(m_state->consultationMeta(consultation), ui::text::hint, row);
        meta->setObjectName(QStringLiteral("consultationMeta"));
        meta->setAttribute(Qt::WA_TransparentForMouseEvents);
        meta->setMinimumHeight(meta->fontMetrics().height());
        rowLayout->addWidget(titleLabel);
        rowLayout->addWidget(meta);
        // The row is given at least the height its title and meta lines need.
        row->setMinimumHeight(rowLayout->sizeHint().height());
        const qint64 id = consultation.id;
        // The id is captured by value, so each row opens its own consultation.
        connect(row, &QPushButton::clicked, this, [this, id] { m_state->openConsultation(id); });
        m_historyLayout->insertWidget(index++, row);
    }
}

void AnalystChatPanel::scrollToEnd() {
    // After the next frame: the list's extent follows the new bubbles.
    m_pendingEnd = true;
    // A zero delay runs after the pending layout; the check skips the jump if the user scrolled
    // meanwhile or the turns are not visible, while the rangeChanged handler keeps following later
    // growth.
    QTimer::singleShot(0, this, [this] {
        if (m_pendingEnd && m_turnScroll->isVisible())
            m_turnScroll->verticalScrollBar()->setValue(m_turnScroll->verticalScrollBar()->maximum());
    });
}

} // namespace vantrel::panels
