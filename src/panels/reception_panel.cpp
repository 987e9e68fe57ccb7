/*
 * The reception panel's widgets: a top bar, a left pane with the scope switch, the waiting count
 * and the session queue, and a right pane with the selected session's transcript and a reply bar.
 * ReceptionPanelState holds the data. The widgets pass clicks, keys and typed text to the state,
 * and each changed() signal makes render() bring every widget up to date with it. The queue and
 * the transcript are rebuilt only when the state's list or transcript revision differs from the
 * one last shown. One flag, m_transcriptAtEnd, decides whether the transcript keeps its end in
 * view; render, the scroll bar's signals and the key filter all read or clear it.
 */
#include "panels/reception_panel.h"

#include "panels/loading_stack.h"
#include "panels/panel_chrome.h"
#include "panels/reception_queue_list.h"
#include "ui/buttons.h"
#include "ui/icons.h"
#include "ui/notice.h"
#include "ui/text.h"
#include "ui/theme.h"
#include "workbench/body_view.h"

#include <QEasingCurve>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QPlainTextEdit>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace vantrel::panels {

using namespace ui::theme;
using State = ReceptionPanelState;

namespace {

// The widest a transcript bubble gets, in pixels; a narrower pane lowers this limit (see
// renderTranscript()).
constexpr int kTranscriptBubbleMax = 480;
// The reply box grows with its text up to this many lines, then scrolls.
constexpr int kReplyMaxLines = 3;

// The "ease" curve of the scroll animations.
QEasingCurve ease() {
    // Control points (0.25, 0.1) and (0.25, 1.0), ending at (1, 1): the scroll starts quickly and
    // settles slowly into its target.
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(QPointF(0.25, 0.1), QPointF(0.25, 1.0), QPointF(1.0, 1.0));
    return curve;
}

// Built from four chunks, each with its own arg() call, so each chunk numbers its placeholders
// from %1. Within a chunk one number can fill several places: in the second chunk %7 is the brand
// colour for both the checked scope's text and the send button's background, and %2 is the control
// radius of both the scope frame and the send button.
QString panelStyles() {
    return QStringLiteral(
               "QWidget#receptionTopBar, QWidget#receptionListPane, QWidget#receptionReplyBar,"
               " QWidget#receptionTranscriptHeader { background: %1; }"
               "QWidget#receptionListPane { border-right: 1px solid %2; }"
               "QWidget#receptionTopBar, QWidget#receptionTranscriptHeader { border-bottom: 1px solid %2; }"
               "QWidget#receptionReplyBar { border-top: 1px solid %2; }"
               "QStackedWidget#receptionTranscriptBody { background: %3; }"
               "QToolButton#receptionBack, QToolButton#receptionRefresh { border: none; border-radius: %4;"
               " background: transparent; color: %5; font-size: %6; padding: 4px 8px; }"
               "QToolButton#receptionBack:hover, QToolButton#receptionRefresh:hover { background: %7; }")
               .arg(css(color::surface), css(color::divider), css(color::windowBackground),
                    px(radius::control), css(color::brand), px(font::body), css(color::surfaceSunken)) +
           QStringLiteral(
               "QFrame#receptionScopes { background: %1; border-radius: %2; }"
               "QPushButton[scope=\"true\"] { border: none; border-radius: %3; background: transparent;"
               " color: %4; font-size: %5; padding: 6px 0; }"
               "QPushButton[scope=\"true\"]:checked { background: %6; color: %7; font-weight: 600; }"
               "QPushButton#receptionSend { background: %7; color: %8; border: none; border-radius: %2;"
               " font-size: %9; font-weight: 600; padding: 0 18px; }")
               .arg(css(color::surfaceSunken), px(radius::control), px(radius::small),
                    css(color::textSecondary), px(font::body), css(color::brandTint), css(color::brand),
                    css(color::textOnBrand), px(font::input)) +
           QStringLiteral(
               "QPushButton#receptionSend:hover { background: %1; }"
               "QPushButton#receptionResolve { background: %2; color: %3; border: 1px solid %3;"
               " border-radius: %4; font-size: %5; padding: 0 12px; }"
               "QPushButton#receptionResolve:disabled { color: %6; border-color: %7; }"
               "QPlainTextEdit#receptionReply { background: %2; border: 1px solid %7; border-radius: %4;"
               " color: %8; }")
               .arg(css(color::brandHover), css(color::surface), css(color::success), px(radius::control),
                    px(font::input), css(color::textPlaceholder), css(color::divider),
                    css(color::textTitle)) +
           QStringLiteral("QPlainTextEdit#receptionReply:focus { border-color: %1; }"
                          "QPlainTextEdit#receptionReply:disabled { background: %2; }"
                          "QListView#receptionQueue { background: %3; border: none; outline: none; }"
                          "QScrollArea#receptionTranscript { background: transparent; border: none; }"
                          "QScrollArea#receptionTranscript:focus { border: none; }")
               .arg(css(color::brand), css(color::surfaceMuted), css(color::surface)) +
           slimScrollBars(QStringLiteral("QScrollArea#receptionTranscript")) +
           slimScrollBars(QStringLiteral("QListView#receptionQueue")) +
           slimScrollBars(QStringLiteral("QPlainTextEdit#receptionReply"));
}

} // namespace

ReceptionPanel::ReceptionPanel(std::shared_ptr<core::Session> session, std::function<void()> onBack,
                               QWidget* parent)
    : QWidget(parent), m_state(new ReceptionPanelState(std::move(session), this)),
      m_onBack(std::move(onBack)) {
    // The panel's column: the top bar, then a row with the list pane and the transcript pane,
    // which take all the remaining height.
    QVBoxLayout* column = panelColumn(this, QStringLiteral("receptionPanel"), panelStyles());

    // Top bar.
    QHBoxLayout* topRow = addTopBar(column, QStringLiteral("receptionTopBar"), this);
    // The bar widget that addTopBar() created; the bar's own widgets are parented to it.
    QWidget* top = topRow->parentWidget();
    auto* back = backArrowButton(QStringLiteral("receptionBack"), QStringLiteral("返回工作台"), top);
    connect(back, &QToolButton::clicked, this, [this] {
        if (m_onBack)
            m_onBack();
    });
    auto* title = new QLabel(QStringLiteral("💬 官网接待"), top);
    title->setObjectName(QStringLiteral("receptionTitle"));
    title->setStyleSheet(ui::textStyle(ui::text::subheading));
    auto* user = ui::label(QString(), ui::text::hint, top);
    user->setObjectName(QStringLiteral("receptionUser"));
    user->setText(m_state->userLabel());
    // The user label takes no room when the state has no label to show.
    user->setVisible(!user->text().isEmpty());
    auto* refresh = new QToolButton(top);
    refresh->setObjectName(QStringLiteral("receptionRefresh"));
    refresh->setText(QStringLiteral("刷新"));
    refresh->setIcon(ui::icon(QStringLiteral("refresh"), color::brand, 16));
    refresh->setIconSize(QSize(16, 16));
    refresh->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    refresh->setCursor(Qt::PointingHandCursor);
    // "刷新" asks the state for the queue again; the result arrives through changed().
    connect(refresh, &QToolButton::clicked, this, [this] { m_state->loadQueue(false); });
    topRow->addWidget(back);
    topRow->addWidget(title);
    topRow->addWidget(user);
    topRow->addStretch(1);
    topRow->addWidget(refresh);

    auto* body = new QHBoxLayout;
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(0);
    column->addLayout(body, 1);

    // List pane.
    auto* listPane = new QWidget(this);
    listPane->setObjectName(QStringLiteral("receptionListPane"));
    listPane->setAttribute(Qt::WA_StyledBackground);
    listPane->setFixedWidth(size::sidebarWidth);
    auto* listColumn = new QVBoxLayout(listPane);
    listColumn->setContentsMargins(0, space::l, 1, 0);
    listColumn->setSpacing(space::m);
    auto* scopes = new QFrame(listPane);
    scopes->setObjectName(QStringLiteral("receptionScopes"));
    auto* scopeRow = new QHBoxLayout(scopes);
    scopeRow->setContentsMargins(3, 3, 3, 3);
    scopeRow->setSpacing(3);
    // One checkable button per scope, in the state's order; render() relies on m_scopeButtons
    // keeping that order, matching button i against scopes()[i].
    for (const State::Scope& scope : State::scopes()) {
        auto* button = new QPushButton(scope.label, scopes);
        button->setObjectName(QStringLiteral("scope_") + scope.key);
        // Matches the QPushButton[scope="true"] rules of panelStyles().
        button->setProperty("scope", true);
        button->setCheckable(true);
        button->setCursor(Qt::PointingHandCursor);
        // Clicking a scope leaves the keyboard where it was, for example on the queue.
        button->setFocusPolicy(Qt::NoFocus);
        const QString key = scope.key;
        connect(button, &QPushButton::clicked, this, [this, key] {
            m_state->switchScope(key);
            render(); // the switch shows the state's scope, also when it was already selected
        });
        scopeRow->addWidget(button, 1);
        m_scopeButtons.append(button);
    }
    auto* scopeMargin = new QHBoxLayout;
    scopeMargin->setContentsMargins(space::l, 0, space::l, 0);
    scopeMargin->addWidget(scopes);
    listColumn->addLayout(scopeMargin);

    auto* headingRow = new QHBoxLayout;
    headingRow->setContentsMargins(space::l + 2, 0, space::l + 2, 0);
    headingRow->setSpacing(space::s);
    m_heading = ui::label(QString(), ui::text::strong, listPane);
    m_heading->setObjectName(QStringLiteral("receptionHeading"));
    m_pill = ui::label(QString(), listPane);
    m_pill->setObjectName(QStringLiteral("receptionWaitingPill"));
    m_pill->setAlignment(Qt::AlignCenter);
    m_pill->setMinimumWidth(20);
    // A rounded pill for the waiting count; render() hides it for scopes that do not count waiting
    // sessions and after a failed load.
    m_pill->setStyleSheet(
        QStringLiteral("background: %1; color: %2; font-size: %3; font-weight: 600;"
                       " border-radius: 9px; padding: 1px 6px;")
            .arg(css(color::receptionWaitingPill), css(color::textOnBrand), px(font::caption)));
    m_total = ui::label(QString(), ui::text::meta, listPane);
    m_total->setObjectName(QStringLiteral("receptionTotal"));
    headingRow->addWidget(m_heading);
    headingRow->addWidget(m_pill);
    headingRow->addStretch(1);
    headingRow->addWidget(m_total);
    listColumn->addLayout(headingRow);

    // The queue, or in its place the spinner, the scope's empty text or a failed load with "重试".
    m_listBody = new LoadingStack(listPane);
    m_listBody->setObjectName(QStringLiteral("receptionListBody"));
    // The failure page's "重试" goes straight to the state's retryQueue().
    connect(m_listBody, &LoadingStack::retryRequested, m_state, &State::retryQueue);
    m_list = new QListView(m_listBody);
    m_list->setObjectName(QStringLiteral("receptionQueue"));
    // The model and the delegate are owned by the list view; render() refills the model only when
    // the list revision moves.
    m_model = new ReceptionQueueModel(m_list);
    m_list->setModel(m_model);
    m_list->setItemDelegate(new ReceptionQueueDelegate(m_list));
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setUniformItemSizes(false);
    m_list->setMouseTracking(true);
    m_list->setFocusPolicy(Qt::StrongFocus);
    // The list takes keyboard focus, and its arrow keys go through eventFilter(), which hands them
    // to the state.
    m_list->installEventFilter(this);
    connect(m_list, &QListView::clicked, this, [this](const QModelIndex& index) {
        // A click on a row past the model's items is ignored; a valid row opens that session in
        // the state.
        if (index.row() < m_model->items().size())
            m_state->openSession(m_model->items()[index.row()]);
    });
    m_listBody->setBody(m_list);
    listColumn->addWidget(m_listBody, 1);
    body->addWidget(listPane);

    // Transcript pane.
    auto* detail = new QWidget(this);
    detail->setObjectName(QStringLiteral("receptionDetail"));
    auto* detailColumn = new QVBoxLayout(detail);
    detailColumn->setContentsMargins(0, 0, 0, 0);
    detailColumn->setSpacing(0);
    auto* headerBox = new QWidget(detail);
    headerBox->setObjectName(QStringLiteral("receptionTranscriptHeader"));
    headerBox->setAttribute(Qt::WA_StyledBackground);
    auto* headerLayout = new QHBoxLayout(headerBox);
    headerLayout->setContentsMargins(space::xl, space::l, space::xl, space::l);
    m_transcriptHeading = ui::label(QString(), ui::TextLook{color::textTitle, font::input, 600}, headerBox);
    m_transcriptHeading->setObjectName(QStringLiteral("receptionTranscriptHeading"));
    headerLayout->addWidget(m_transcriptHeading, 1);
    detailColumn->addWidget(headerBox);

    m_transcriptBody = new QStackedWidget(detail);
    m_transcriptBody->setObjectName(QStringLiteral("receptionTranscriptBody"));
    m_transcriptBody->setAttribute(Qt::WA_StyledBackground);
    // The transcript stack's pages by index: 0 is this hint (no session selected), 1 a spinner, 2
    // the scrolling transcript; renderTranscript() picks among them by these indexes.
    auto* hint = ui::label(QString(), ui::text::empty, m_transcriptBody);
    hint->setObjectName(QStringLiteral("receptionTranscriptHint"));
    hint->setText(QStringLiteral("访客的对话将显示在这里"));
    hint->setAlignment(Qt::AlignCenter);
    m_transcriptBody->addWidget(hint);
    m_transcriptBody->addWidget(spinnerPage(QStringLiteral("receptionTranscriptSpinner"), 20, m_transcriptBody));
    m_transcript = new QScrollArea(m_transcriptBody);
    m_transcript->setObjectName(QStringLiteral("receptionTranscript"));
    m_transcript->setWidgetResizable(true);
    m_transcript->setFrameShape(QFrame::NoFrame);
    m_transcript->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Click focus only: a click in the transcript gives it the keyboard (see eventFilter()), and
    // Tab does not stop on it.
    m_transcript->setFocusPolicy(Qt::ClickFocus);
    m_transcript->viewport()->setAutoFillBackground(false);
    // Arrow keys are caught on the scroll area, and mouse presses on its viewport and its content.
    m_transcript->installEventFilter(this);
    m_transcript->viewport()->installEventFilter(this);
    m_transcriptContent = new QWidget(m_transcript);
    m_transcriptContent->setAutoFillBackground(false);
    m_transcriptContent->installEventFilter(this);
    m_transcriptLayout = new QVBoxLayout(m_transcriptContent);
    m_transcriptLayout->setContentsMargins(space::xl, space::xl, space::xl, space::xl);
    m_transcriptLayout->setSpacing(space::l);
    // The trailing stretch keeps the bubbles at the top; renderTranscript() inserts rows before it
    // and removes every item except this last one.
    m_transcriptLayout->addStretch(1);
    m_transcript->setWidget(m_transcriptContent);
    m_transcriptBody->addWidget(m_transcript);
    // A transcript shown from its end keeps its end in view while its bubbles settle their
    // heights, until the user scrolls it.
    QScrollBar* transcriptBar = m_transcript->verticalScrollBar();
    // Whenever the content's height changes while the end is being followed, the bar moves to its
    // new maximum, for example when a bubble wraps to one more line.
    connect(transcriptBar, &QScrollBar::rangeChanged, this, [this, transcriptBar](int, int max) {
        if (m_transcriptAtEnd)
            transcriptBar->setValue(max);
    });
    // A scroll-bar action, such as a page step or dragging the handle, stops the following.
    connect(transcriptBar, &QScrollBar::actionTriggered, this, [this] { m_transcriptAtEnd = false; });
    detailColumn->addWidget(m_transcriptBody, 1);

    auto* replyBar = new QWidget(detail);
    replyBar->setObjectName(QStringLiteral("receptionReplyBar"));
    replyBar->setAttribute(Qt::WA_StyledBackground);
    auto* replyRow = new QHBoxLayout(replyBar);
    replyRow->setContentsMargins(space::l, space::m, space::l, space::m);
    replyRow->setSpacing(space::m);
    m_reply = new QPlainTextEdit(replyBar);
    m_reply->setObjectName(QStringLiteral("receptionReply"));
    m_reply->setPlaceholderText(QStringLiteral("以人工身份回复访客…（Ctrl/⌘+Enter 发送）"));
    // Tab leaves the box instead of typing a tab character.
    m_reply->setTabChangesFocus(true);
    m_reply->setFont(pixelFont(m_reply->font(), font::body));
    // This margin counts twice in fitReply()'s height.
    m_reply->document()->setDocumentMargin(6);
    m_reply->installEventFilter(this);
    m_send = new QPushButton(QStringLiteral("回复"), replyBar);
    m_send->setObjectName(QStringLiteral("receptionSend"));
    m_send->setCursor(Qt::PointingHandCursor);
    m_send->setFixedHeight(size::iconButton + 4);
    m_resolve = new QPushButton(QStringLiteral("已解决"), replyBar);
    m_resolve->setObjectName(QStringLiteral("receptionResolve"));
    m_resolve->setIcon(ui::icon(QStringLiteral("checkCircle"), color::success, 16));
    m_resolve->setIconSize(QSize(16, 16));
    m_resolve->setCursor(Qt::PointingHandCursor);
    m_resolve->setFixedHeight(size::iconButton + 4);
    replyRow->addWidget(m_reply, 1, Qt::AlignBottom);
    replyRow->addWidget(m_send, 0, Qt::AlignBottom);
    replyRow->addWidget(m_resolve, 0, Qt::AlignBottom);
    detailColumn->addWidget(replyBar);
    body->addWidget(detail, 1);

    // Each edit goes to the state at once, and the box's height is refitted to its line count.
    connect(m_reply, &QPlainTextEdit::textChanged, this, [this] {
        m_state->setReply(m_reply->toPlainText());
        fitReply();
    });
    connect(m_send, &QPushButton::clicked, this, [this] { m_state->sendReply(); });
    ui::returnsFocusTo(m_send, m_reply);
    connect(m_resolve, &QPushButton::clicked, this, [this] { m_state->resolve(); });
    connect(m_state, &State::changed, this, &ReceptionPanel::render);
    // Only a text that differs is written back, with the cursor at its end; a text the box already
    // holds keeps its cursor where it is.
    connect(m_state, &State::replyReplaced, this, [this] {
        if (m_reply->toPlainText() != m_state->reply()) {
            m_reply->setPlainText(m_state->reply());
            m_reply->moveCursor(QTextCursor::End);
        }
    });
    connect(m_state, &State::notice, this,
            [this](const QString& text, int ms) { ui::Notice::show(this, text, ms); });
    connect(m_state, &State::selectedRowScrollRequested, this, &ReceptionPanel::scrollQueueRowIntoView);

    // The first render shows the state before any data has loaded; fitReply() sets the one-line
    // height.
    render();
    fitReply();
}

ReceptionPanel::~ReceptionPanel() = default;

void ReceptionPanel::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Only the first show starts the state; later shows after a hide do nothing more.
    if (m_shownOnce)
        return;
    m_shownOnce = true;
    m_state->start();
    // The list takes the keyboard after the first frame (once it shows: a spinner may stand in).
    m_focusListWhenShown = true;
    // Deferred to after the first frame; if the spinner still hides the list then, render() gives
    // the list focus when it first shows the body.
    QTimer::singleShot(0, this, [this] { focusListIfShown(); });
}

void ReceptionPanel::render() {
    const State::Scope& scope = State::scopeFor(m_state->scope());
    // Exactly the button of the state's scope is checked; this also undoes the toggle that a click
    // gives a checkable button.
    for (int i = 0; i < m_scopeButtons.size(); ++i)
        m_scopeButtons[i]->setChecked(State::scopes()[i].key == scope.key);
    m_heading->setText(scope.heading);
    // A list that could not be read has no count.
    const bool failed = m_state->loadFailure().has_value();
    m_pill->setVisible(scope.countsWaiting && !failed);
    m_pill->setText(QString::number(m_state->waitingCount()));
    m_total->setVisible(!failed);
    m_total->setText(QStringLiteral("共 ") + QString::number(m_state->list().size()));

    // Rebuilding the model only on a new list revision leaves it as it is across renders that
    // change other state only.
    if (m_shownListRevision != m_state->listRevision()) {
        m_shownListRevision = m_state->listRevision();
        m_model->setItems(m_state->list(), scope.key == u"leads");
    }
    const auto& selected = m_state->selected();
    // The highlight follows the selection on every render, with an empty id when nothing is
    // selected.
    m_model->setSelectedSessionId(selected ? selected->sessionId : QString());
    // Page order for the list: loading shows the spinner even over a failure or an old list, then
    // comes a failure with "重试", then the scope's empty text, then the queue.
    if (m_state->loading())
        m_listBody->showSpinner();
    else if (failed)
        m_listBody->showFailure(*m_state->loadFailure());
    else if (m_state->list().isEmpty())
        m_listBody->showMessage(scope.emptyText, color::textTertiary);
    else {
        m_listBody->showBody();
        // The deferred first-show focus lands here if the list was still hidden when it came due.
        focusListIfShown();
    }

    if (!selected) {
        m_transcriptHeading->setText(QStringLiteral("← 请在左侧选择一个待接待会话"));
    } else {
        const QString title = selected->title.value_or(QString());
        // For example, id 42 with title 退款 reads "会话 #42 · 退款"; an empty or missing title leaves
        // "会话 #42".
        m_transcriptHeading->setText(QStringLiteral("会话 #") + selected->id +
                                     (title.isEmpty() ? QString() : QStringLiteral(" · ") + title));
    }
    // Replying and resolving need a selected session.
    m_reply->setEnabled(selected.has_value());
    m_resolve->setEnabled(selected.has_value());
    renderTranscript();
}

void ReceptionPanel::focusListIfShown() {
    // Acts at most once after the first show: the flag is cleared as soon as focus is given.
    if (!m_focusListWhenShown || !m_list->isVisible())
        return;
    m_focusListWhenShown = false;
    m_list->setFocus(Qt::OtherFocusReason);
}

void ReceptionPanel::renderTranscript() {
    const auto& selected = m_state->selected();
    // A session that is still loading keeps showing its old messages; the spinner stands in only
    // while there are none.
    if (!selected)
        m_transcriptBody->setCurrentIndex(0);
    else if (m_state->transcriptLoading() && m_state->transcript().isEmpty())
        m_transcriptBody->setCurrentIndex(1);
    else
        m_transcriptBody->setCurrentIndex(2);
    // The page choice above runs on every render; the bubbles are rebuilt only when the transcript
    // revision moves.
    if (m_shownTranscriptRevision == m_state->transcriptRevision())
        return;
    m_shownTranscriptRevision = m_state->transcriptRevision();
    // Takes out every row before the trailing stretch, deleting each row widget, with its bubble,
    // and its layout item.
    while (m_transcriptLayout->count() > 1) {
        QLayoutItem* item = m_transcriptLayout->takeAt(0);
        delete item->widget();
        delete item;
    }
    // For example, 900 pixels of room give bubbles of at most 480, 350 pixels give 350, and
    // anything under 200 is raised to 200.
    const int room = std::max(200, m_transcript->viewport()->width() - 2 * space::xl);
    const int maxWidth = std::min(kTranscriptBubbleMax, room);
    int index = 0;
    for (const api::ReceptionMessage& message : m_state->transcript()) {
        const State::Sender sender = State::senderOf(message);
        // Visitor messages sit on the left; the messages of any other sender sit on the right.
        const bool right = sender != State::Sender::Visitor;
        auto* row = new QWidget(m_transcriptContent);
        row->setObjectName(QStringLiteral("transcriptRow"));
        auto* rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(0, 0, 0, 0);
        auto* bubble = new QFrame(row);
        bubble->setObjectName(QStringLiteral("transcriptBubble"));
        bubble->setMaximumWidth(maxWidth);
        // A visitor gets the surface colour with a border, a colleague the brand colour with
        // on-brand text, and any other sender the AI bubble colour.
        const QColor background = sender == State::Sender::Visitor     ? color::surface
                                  : sender == State::Sender::Colleague ? color::brand
                                                                       : color::receptionAiBubble;
        const QColor text = sender == State::Sender::Visitor     ? color::textTitle
                            : sender == State::Sender::Colleague ? color::textOnBrand
                                                                 : color::textSecondary;
        const QColor meta = sender == State::Sender::Colleague ? color::selectionOnBrand : color::textCaption;
        bubble->setStyleSheet(
            QStringLiteral("QFrame#transcriptBubble { background: %1; border-radius: %2; %3 }"
                           "QLabel#transcriptMeta { color: %4; font-size: %5; }")
                .arg(css(background), px(radius::card),
                     sender == State::Sender::Visitor
                         ? QStringLiteral("border: 1px solid %1;").arg(css(color::border))
                         : QString(),
                     css(meta), px(font::caption)));
        auto* bubbleLayout = new QVBoxLayout(bubble);
        bubbleLayout->setContentsMargins(space::l, space::m, space::l, space::m);
        bubbleLayout->setSpacing(space::xs);
        auto* metaLabel = ui::label(QString(), bubble);
        metaLabel->setObjectName(QStringLiteral("transcriptMeta"));
        const QString time = State::fmtReceptionTime(message.createdAt);
        metaLabel->setText(State::senderLabel(sender) + QStringLiteral(" · ") + time);
        // Plain, selectable text, cut and laid out as every message text is; its arrow keys
        // reach the transcript, which scrolls.
        const workbench::RenderedBody::Colors colors{
            text, sender == State::Sender::Colleague ? color::selectionOnBrand : color::brandTint, {}};
        auto* content = new workbench::BodyView(
            workbench::RenderedBody::create(workbench::RenderedBody::Kind::Plain, message.content, colors),
            bubble);
        content->setObjectName(QStringLiteral("transcriptText"));
        // The text may not grow past the bubble's inner width and does not shrink below its
        // natural width up to that cap, so a short message keeps its own width and a long one
        // wraps at the cap.
        content->setMaximumWidth(maxWidth - 2 * space::l);
        content->setMinimumWidth(std::min(content->sizeHint().width(), maxWidth - 2 * space::l));
        bubbleLayout->addWidget(metaLabel, 0, right ? Qt::AlignRight : Qt::AlignLeft);
        bubbleLayout->addWidget(content);
        if (right)
            rowLayout->addStretch(1);
        rowLayout->addWidget(bubble);
        if (!right)
            rowLayout->addStretch(1);
        // Rows go in message order, before the stretch.
        m_transcriptLayout->insertWidget(index++, row);
    }
    // A transcript is shown from its beginning; re-read after a reply, from its end.
    if (m_transcriptAnimation)
        m_transcriptAnimation->stop();
    m_transcriptAtEnd = m_state->transcriptFromEnd();
    QScrollBar* bar = m_transcript->verticalScrollBar();
    // This value may not be final: the new rows have no heights yet, so the maximum still grows,
    // and rangeChanged or the deferred call below carries the bar on to the end.
    bar->setValue(m_transcriptAtEnd ? bar->maximum() : 0);
    if (m_transcriptAtEnd) {
        // After the next frame too: the new rows are laid out by then.
        QTimer::singleShot(0, this, [this] {
            // Checked again because a user scroll before the timer fires ends the following.
            if (m_transcriptAtEnd)
                m_transcript->verticalScrollBar()->setValue(m_transcript->verticalScrollBar()->maximum());
        });
    }
}

void ReceptionPanel::animate(QScrollBar* bar, int target, int durationMs) {
    // Each scroll bar has one animation slot; starting a new scroll stops the old animation, which
    // then deletes itself.
    QPointer<QPropertyAnimation>& slot =
        bar == m_list->verticalScrollBar() ? m_listAnimation : m_transcriptAnimation;
    if (slot)
        slot->stop();
    auto* animation = new QPropertyAnimation(bar, "value", bar);
    animation->setDuration(durationMs);
    animation->setEasingCurve(ease());
    animation->setStartValue(bar->value());
    // For example, a bar at 100 given a target of -40 animates to 0: the target is clamped to the
    // bar's range as it stands at the start.
    animation->setEndValue(std::clamp(target, bar->minimum(), bar->maximum()));
    slot = animation;
    // The animation deletes itself when it stops, and the QPointer slot then reads null.
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void ReceptionPanel::scrollQueueRowIntoView() {
    // After the next frame, once the row is laid out: its middle to the middle of the list.
    QTimer::singleShot(0, this, [this] {
        const std::optional<int> row = m_state->selectedIndex();
        // Nothing is scrolled when there is no selection, when the list is hidden, or when the
        // model does not have the row yet.
        if (!row || !m_list->isVisible() || *row >= m_model->rowCount())
            return;
        const QRect rect = m_list->visualRect(m_model->index(*row));
        if (!rect.isValid())
            return;
        QScrollBar* bar = m_list->verticalScrollBar();
        // For example, value 300, a row centred 500 pixels down the viewport and a 400-pixel
        // viewport give 300 + 500 - 200 = 600, which animate() clamps to the bar's range.
        const int target = bar->value() + rect.center().y() - m_list->viewport()->height() / 2;
        animate(bar, target, kRowScrollMs);
    });
}

void ReceptionPanel::fitReply() {
    const QFontMetrics metrics(m_reply->font());
    // For a QPlainTextEdit the document's height counts lines, so this is the line count held
    // between 1 and kReplyMaxLines; five typed lines give a three-line box that scrolls.
    const int lines = std::clamp(int(m_reply->document()->size().height()), 1, kReplyMaxLines);
    // The document margin of 6 at top and bottom plus the frame on both sides: a three-line box is
    // 3 × line spacing + 12 + twice the frame width + 2 pixels.
    const int chrome = int(m_reply->document()->documentMargin() * 2) + m_reply->frameWidth() * 2;
    m_reply->setFixedHeight(lines * metrics.lineSpacing() + chrome + 2);
}

bool ReceptionPanel::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (type == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        const bool arrow = key->key() == Qt::Key_Up || key->key() == Qt::Key_Down;
        // Any Up or Down, held or not, goes to the state with its auto-repeat flag and is consumed
        // here.
        if (watched == m_list && arrow) {
            // The state moves the selection; the list view's own cursor never does.
            m_state->onQueueKey(key->key(), key->isAutoRepeat());
            return true;
        }
        // Held arrows skip this branch and reach the scroll area's own handling; single presses
        // animate one step.
        if (watched == m_transcript && arrow && !key->isAutoRepeat()) {
            // While the hint or the spinner shows, the key is left to the normal handling.
            if (m_transcriptBody->currentWidget() != m_transcript)
                return false;
            QScrollBar* bar = m_transcript->verticalScrollBar();
            m_transcriptAtEnd = false; // the user moves it now
            // Starting from a running animation's target makes quick presses add up: two Down
            // presses in a row aim two steps below where the first one began.
            const int from = m_transcriptAnimation ? m_transcriptAnimation->endValue().toInt() : bar->value();
            animate(bar, from + (key->key() == Qt::Key_Down ? kTranscriptStep : -kTranscriptStep),
                    kTranscriptScrollMs);
            return true;
        }
        // Ctrl or Meta with Return or Enter sends; a plain Enter falls through and inserts a new
        // line.
        if (watched == m_reply && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
            (key->modifiers() & (Qt::ControlModifier | Qt::MetaModifier))) {
            // A held key sends once; its repeats are consumed without sending again.
            if (!key->isAutoRepeat())
                m_state->sendReply();
            return true;
        }
    } else if (type == QEvent::MouseButtonPress &&
               (watched == m_transcript->viewport() || watched == m_transcriptContent)) {
        // A click in the transcript's area gives the scroll area focus so that its arrow keys
        // reach this filter; the press itself is still passed on.
        m_transcript->setFocus(Qt::MouseFocusReason);
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace vantrel::panels
