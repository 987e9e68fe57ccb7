/*
 * Builds the full-window help-and-feedback chat widget and keeps it drawn from a
 * FeedbackChatScreenState. The constructor lays out the header, a stacked spinner/message area,
 * the banner, the pending-attachment chips and the input row. It wires widget actions to the
 * state's methods and the state's signals back to the widget, then renders once and starts the
 * state. Each changed signal goes through scheduleRender, which folds a burst of changes into one
 * render. render compares the message list with the bubbles already shown and rebuilds only from
 * the first difference, and rebuilds the chips only when the pending list differs.
 */
#include "panels/feedback_chat_screen.h"

#include "panels/feedback_attachment_tile.h"
#include "panels/panel_chrome.h"
#include "platform/async.h"
#include "ui/buttons.h"
#include "ui/display_helpers.h"
#include "ui/icons.h"
#include "ui/notice.h"
#include "ui/spinner.h"
#include "ui/text.h"
#include "ui/theme.h"
#include "workbench/body_view.h"

#include <QAbstractTextDocumentLayout>
#include <QFileDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTextBlock>
#include <QToolButton>
#include <QVBoxLayout>

namespace vantrel::panels {

using namespace ui::theme;

namespace {

// Upper bound in pixels on a bubble's width; bubbleMaxWidth lowers it to the viewport's room but
// never below 160.
constexpr int kBubbleMaxWidth = 520;
constexpr int kBubbleGap = 12;
constexpr int kBubblePadH = 12;
constexpr int kBubblePadV = 8;
// Height cap of the input box in lines, applied by fitInput; taller text scrolls inside the box.
constexpr int kInputMaxLines = 4;
// Coalescing delay: a stream of token events costs at most one render per 40 ms.
constexpr int kRenderIntervalMs = 40;
// Pixel width at which a chip's file name is elided in the middle.
constexpr int kChipNameWidth = 160;

// The platform's file-open dialog for one file of any type, opened without a nested loop.
QCoro::Task<std::optional<QString>> pickWithDialog(QPointer<QWidget> parent) {
    // The screen may already be gone when the picker runs; that counts as a cancel.
    if (!parent)
        co_return std::nullopt;
    // Parented to the top-level window, so it is destroyed with it; WA_DeleteOnClose frees it once
    // it closes.
    auto* dialog = new QFileDialog(parent->window());
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // The result and the latch are shared pointers because the dialog's lambdas hold them and the
    // dialog deletes itself, while the coroutine still reads them after it resumes.
    auto chosen = std::make_shared<std::optional<QString>>();
    auto done = std::make_shared<Latch>();
    QObject::connect(dialog, &QFileDialog::fileSelected, dialog,
                     [chosen](const QString& file) { *chosen = file; });
    // finished fires on accept and on reject alike; after a reject fileSelected never ran, so
    // chosen stays empty and the pick yields nullopt.
    QObject::connect(dialog, &QDialog::finished, dialog, [done] { Latch::openLater(done); });
    // Closing the chat closes the dialog with it: counts as cancelled.
    QObject::connect(dialog, &QObject::destroyed, [done] { Latch::openLater(done); });
    // open() returns at once, unlike exec(), so the coroutine waits on the latch instead of a
    // nested event loop.
    dialog->open();
    co_await done->wait();
    co_return *chosen;
}

// One style sheet for the whole screen, keyed by object names and set on the widget so it reaches
// every child; it is split into two templates because a single QString::arg call takes at most
// nine arguments.
QString buttonStyles() {
    return QStringLiteral(
               "QPushButton#feedbackSend { background: %1; color: %2; border: none; border-radius: %3;"
               " padding: 0 18px; font-size: %4; font-weight: 600; }"
               "QPushButton#feedbackSend:hover { background: %5; }"
               "QPushButton#feedbackSend:disabled { background: %6; }"
               "QPushButton#feedbackHandoff { background: %7; color: %1; border: 1px solid %1;"
               " border-radius: %3; padding: 0 14px; font-size: %4; }"
               "QPushButton#feedbackHandoff:disabled { color: %8; border-color: %9; }")
               .arg(css(color::brand), css(color::textOnBrand), px(radius::control), px(font::input),
                    css(color::brandHover), css(color::brandDisabled), css(color::surface),
                    css(color::textPlaceholder), css(color::divider)) +
           QStringLiteral(
               "QPushButton#feedbackClose { background: transparent; border: none; color: %1;"
               " font-size: %2; padding: 4px 10px; border-radius: %3; }"
               "QPushButton#feedbackClose:hover { background: %4; }"
               "QToolButton#feedbackAttach { border: none; border-radius: %3; background: transparent; }"
               "QToolButton#feedbackAttach:hover { background: %4; }"
               "QPlainTextEdit#feedbackInput { background: %5; border: 1px solid %6; border-radius: %3;"
               " color: %7; }"
               "QPlainTextEdit#feedbackInput:focus { border-color: %1; }")
               .arg(css(color::brand), px(font::input), px(radius::control), css(color::surfaceSunken),
                    css(color::surface), css(color::divider), css(color::textTitle)) +
           slimScrollBars(QStringLiteral("QScrollArea#feedbackList")) +
           slimScrollBars(QStringLiteral("QPlainTextEdit#feedbackInput"));
}

} // namespace

// m_state is a QObject child of this widget, so it is deleted together with the screen, and its
// destructor then cancels the event stream.
FeedbackChatScreen::FeedbackChatScreen(std::shared_ptr<core::Session> session, api::FeedbackSession feedback,
                                       std::function<void()> onClose,
                                       std::function<void(QString, QString)> openPreview, QWidget* parent)
    : QWidget(parent), m_state(new FeedbackChatScreenState(std::move(session), std::move(feedback), this)),
      m_onClose(std::move(onClose)), m_openPreview(std::move(openPreview)) {
    setObjectName(QStringLiteral("feedbackChatScreen"));
    setAutoFillBackground(true);
    setStyleSheet(buttonStyles());
    // Single-shot, so scheduleRender can start it only while it is idle and each burst yields a
    // single render.
    m_renderTimer.setSingleShot(true);
    m_renderTimer.setInterval(kRenderIntervalMs);
    connect(&m_renderTimer, &QTimer::timeout, this, &FeedbackChatScreen::render);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // Header.
    auto* header = new QWidget(this);
    header->setObjectName(QStringLiteral("feedbackHeader"));
    header->setFixedHeight(size::topBarHeight);
    // Without WA_StyledBackground a plain QWidget ignores the background set in its style sheet.
    header->setAttribute(Qt::WA_StyledBackground);
    header->setStyleSheet(
        QStringLiteral("QWidget#feedbackHeader { background: %1; }").arg(css(color::surface)));
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(space::xl, 0, space::m, 0);
    headerRow->setSpacing(space::m);
    auto* title = new QLabel(QStringLiteral("📣 帮助和反馈"), header);
    title->setObjectName(QStringLiteral("feedbackTitle"));
    title->setStyleSheet(ui::textStyle(ui::text::subheading));
    auto* subtitle = new QLabel(QStringLiteral("岚序支持助手 · 可转人工"), header);
    subtitle->setObjectName(QStringLiteral("feedbackSubtitle"));
    subtitle->setStyleSheet(ui::textStyle(ui::text::hint));
    auto* close = new QPushButton(QStringLiteral("关闭"), header);
    close->setObjectName(QStringLiteral("feedbackClose"));
    close->setCursor(Qt::PointingHandCursor);
    // An empty onClose leaves the button doing nothing.
    connect(close, &QPushButton::clicked, this, [this] {
        if (m_onClose)
            m_onClose();
    });
    headerRow->addWidget(title);
    headerRow->addWidget(subtitle);
    // The stretch pushes the close button to the right edge.
    headerRow->addStretch(1);
    headerRow->addWidget(close);
    column->addWidget(header);

    auto* divider = new QFrame(this);
    divider->setFixedHeight(1);
    divider->setStyleSheet(QStringLiteral("background: %1; border: none;").arg(css(color::divider)));
    column->addWidget(divider);

    // The message area: a spinner until the history has been applied, then the bubbles.
    m_area = new QStackedWidget(this);
    m_area->setObjectName(QStringLiteral("feedbackArea"));
    m_area->setAttribute(Qt::WA_StyledBackground);
    m_area->setStyleSheet(
        QStringLiteral("QStackedWidget#feedbackArea { background: %1; }").arg(css(color::windowBackground)));
    auto* loadingPage = new QWidget(m_area);
    auto* loadingLayout = new QVBoxLayout(loadingPage);
    auto* spinner = new ui::Spinner(color::brand, 22, size::spinnerStroke, loadingPage);
    spinner->setObjectName(QStringLiteral("feedbackSpinner"));
    loadingLayout->addWidget(spinner, 0, Qt::AlignCenter);
    m_area->addWidget(loadingPage);

    m_scroll = new QScrollArea(m_area);
    m_scroll->setObjectName(QStringLiteral("feedbackList"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    // A resizable widget keeps the list as wide as the viewport; the horizontal bar stays off
    // because bubbles are capped to the viewport's width.
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_scroll->setStyleSheet(QStringLiteral("QScrollArea#feedbackList { background: transparent; }"));
    m_listContent = new QWidget(m_scroll);
    m_listContent->setObjectName(QStringLiteral("feedbackListContent"));
    m_listContent->setAutoFillBackground(false);
    m_listLayout = new QVBoxLayout(m_listContent);
    m_listLayout->setContentsMargins(space::xl, space::xl, space::xl, space::xl);
    m_listLayout->setSpacing(kBubbleGap);
    // This stretch always stays last: renderMessages inserts rows at count() - 1, so bubbles stack
    // above it and the list stays top-aligned.
    m_listLayout->addStretch(1);
    m_scroll->setWidget(m_listContent);
    m_area->addWidget(m_scroll);
    column->addWidget(m_area, 1);
    QScrollBar* bar = m_scroll->verticalScrollBar();
    // The range grows once a new or lengthened bubble has been laid out; while a jump is pending
    // the bar follows each new maximum.
    connect(bar, &QScrollBar::rangeChanged, this, [this, bar](int, int max) {
        if (m_pendingEnd)
            bar->setValue(max);
    });
    // The user's own scrolling ends a pending jump.
    connect(bar, &QScrollBar::actionTriggered, this, [this] { m_pendingEnd = false; });

    // Banner.
    m_banner = new QLabel(this);
    m_banner->setObjectName(QStringLiteral("feedbackBanner"));
    // Plain text, so the server's error text is never read as rich text.
    m_banner->setTextFormat(Qt::PlainText);
    m_banner->setWordWrap(true);
    m_banner->setStyleSheet(
        QStringLiteral("QLabel#feedbackBanner { background: %1; color: %2; padding: 8px 16px;"
                       " font-size: %3; }")
            .arg(css(color::warningBackground), css(color::warning), px(font::small)));
    m_banner->hide();
    column->addWidget(m_banner);

    // Pending attachments.
    m_chips = new QWidget(this);
    m_chips->setObjectName(QStringLiteral("feedbackChips"));
    m_chips->setAttribute(Qt::WA_StyledBackground);
    m_chips->setStyleSheet(
        QStringLiteral("QWidget#feedbackChips { background: %1; border-top: 1px solid %2; }")
            .arg(css(color::surface), css(color::divider)));
    m_chipsLayout = new QHBoxLayout(m_chips);
    m_chipsLayout->setContentsMargins(space::l, space::m, space::l, space::xs);
    m_chipsLayout->setSpacing(space::s);
    // Chips are inserted before this stretch, and renderChips removes everything except it.
    m_chipsLayout->addStretch(1);
    m_chips->hide();
    column->addWidget(m_chips);

    // Input row.
    auto* inputBar = new QWidget(this);
    inputBar->setObjectName(QStringLiteral("feedbackInputBar"));
    inputBar->setAttribute(Qt::WA_StyledBackground);
    inputBar->setStyleSheet(
        QStringLiteral("QWidget#feedbackInputBar { background: %1; border-top: 1px solid %2; }")
            .arg(css(color::surface), css(color::divider)));
    auto* inputRow = new QHBoxLayout(inputBar);
    inputRow->setContentsMargins(space::l, space::m, space::l, space::m);
    inputRow->setSpacing(space::m);
    m_attach = new QToolButton(inputBar);
    m_attach->setObjectName(QStringLiteral("feedbackAttach"));
    m_attach->setToolTip(QStringLiteral("附件"));
    m_attach->setIcon(ui::icon(QStringLiteral("paperclip"), color::textSecondary, 20));
    m_attach->setIconSize(QSize(20, 20));
    m_attach->setFixedSize(size::iconButton + 4, size::iconButton + 4);
    m_attach->setCursor(Qt::PointingHandCursor);
    m_input = new QPlainTextEdit(inputBar);
    m_input->setObjectName(QStringLiteral("feedbackInput"));
    m_input->setPlaceholderText(QStringLiteral("描述你的问题或反馈…"));
    m_input->setFont(pixelFont(m_input->font(), font::body));
    m_input->document()->setDocumentMargin(6);
    // Tab moves focus out of the box instead of typing a tab character.
    m_input->setTabChangesFocus(true);
    m_input->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Enter is handled in eventFilter: plain Enter sends and Shift+Enter adds a line.
    m_input->installEventFilter(this);
    m_handoff = new QPushButton(QStringLiteral("转人工"), inputBar);
    m_handoff->setObjectName(QStringLiteral("feedbackHandoff"));
    m_handoff->setCursor(Qt::PointingHandCursor);
    m_handoff->setFixedHeight(size::iconButton + 4);
    m_send = new QPushButton(QStringLiteral("发送"), inputBar);
    m_send->setObjectName(QStringLiteral("feedbackSend"));
    m_send->setCursor(Qt::PointingHandCursor);
    m_send->setFixedHeight(size::iconButton + 4);
    // Bottom alignment keeps the buttons on the bottom line while the input grows upward.
    inputRow->addWidget(m_attach, 0, Qt::AlignBottom);
    inputRow->addWidget(m_input, 1, Qt::AlignBottom);
    inputRow->addWidget(m_handoff, 0, Qt::AlignBottom);
    inputRow->addWidget(m_send, 0, Qt::AlignBottom);
    column->addWidget(inputBar);

    // Every edit is copied into the state, which send() reads; fitInput then resizes the box for
    // the new line count.
    connect(m_input, &QPlainTextEdit::textChanged, this, [this] {
        m_state->setInput(m_input->toPlainText());
        fitInput();
    });
    connect(m_send, &QPushButton::clicked, this, [this] { m_state->send(); });
    ui::returnsFocusTo(m_send, m_input);
    connect(m_handoff, &QPushButton::clicked, this, [this] { m_state->handoff(); });
    connect(m_attach, &QToolButton::clicked, this, [this] { m_state->pickAndUpload(); });

    // A QPointer, so a picker run after the screen is gone sees null and cancels instead of
    // touching a deleted widget.
    QPointer<QWidget> self(this);
    m_state->setFilePicker([self] { return pickWithDialog(self); });
    connect(m_state, &FeedbackChatScreenState::changed, this, &FeedbackChatScreen::scheduleRender);
    // Skipped when the box is already empty, which avoids a needless textChanged round trip into
    // setInput.
    connect(m_state, &FeedbackChatScreenState::inputCleared, this, [this] {
        if (!m_input->toPlainText().isEmpty())
            m_input->clear();
    });
    connect(m_state, &FeedbackChatScreenState::scrollToEndRequested, this, &FeedbackChatScreen::scrollToEnd);
    connect(m_state, &FeedbackChatScreenState::notice, this,
            [this](const QString& text) { ui::Notice::show(this, text); });
    connect(m_state, &FeedbackChatScreenState::previewRequested, this,
            [this](const QString& title, const QString& url) {
                if (m_openPreview)
                    m_openPreview(title, url);
            });

    // The first render runs at once with whatever loading flag the state has; start() then loads
    // the history and opens the stream.
    render();
    fitInput();
    m_state->start();
}

FeedbackChatScreen::~FeedbackChatScreen() = default;

// A running timer is left alone, so the first change of a burst fixes the render time; tokens at
// 0, 10 and 30 ms all render together at 40 ms.
void FeedbackChatScreen::scheduleRender() {
    if (!m_renderTimer.isActive())
        m_renderTimer.start();
}

void FeedbackChatScreen::render() {
    // render is also called directly, and stopping the timer drops any render still scheduled.
    m_renderTimer.stop();
    m_area->setCurrentIndex(m_state->historyLoading() ? 0 : 1);
    renderMessages();
    renderChips();
    const auto& banner = m_state->banner();
    m_banner->setVisible(banner.has_value());
    if (banner)
        m_banner->setText(*banner);
    m_handoff->setEnabled(!m_state->handedOff());
    m_send->setEnabled(!m_state->sending());
}

// The room is the viewport width less the list's two side margins; a wide viewport gives 520, and
// a very narrow one still gives 160.
int FeedbackChatScreen::bubbleMaxWidth() const {
    const int room = m_scroll->viewport()->width() - 2 * space::xl;
    return std::max(160, std::min(kBubbleMaxWidth, room));
}

void FeedbackChatScreen::renderMessages() {
    const QList<FbMsg>& messages = m_state->messages();
    const int width = bubbleMaxWidth();
    // buildBubble bakes m_shownWidth into every bubble, so any change of width rebuilds all of
    // them.
    if (width != m_shownWidth) {
        // Bubble widths follow the window: build them all again.
        for (QWidget* row : m_rows)
            delete row;
        m_rows.clear();
        m_shown.clear();
        m_shownWidth = width;
    }
    // Keep the bubbles that did not change; rebuild from the first one that did.
    qsizetype same = 0;
    // Counts the common prefix by FbMsg equality: with [a, b, c] shown and [a, b, c'] in the state
    // it keeps 2 and rebuilds only the last bubble, which is how a streamed reply redraws just its
    // own bubble.
    while (same < m_shown.size() && same < messages.size() && m_shown[same] == messages[same])
        ++same;
    // Drops the rows past the prefix from the end, keeping m_rows and m_shown the same length.
    while (m_rows.size() > same) {
        delete m_rows.takeLast();
        m_shown.removeLast();
    }
    for (qsizetype i = same; i < messages.size(); ++i) {
        QWidget* row = buildBubble(messages[i], m_listContent);
        m_listLayout->insertWidget(m_listLayout->count() - 1, row);
        m_rows.append(row);
        m_shown.append(messages[i]);
    }
}

// Plain, selectable text, cut and laid out as every message text is (the text is never markdown).
QWidget* FeedbackChatScreen::messageBody(const FbMsg& message, QWidget* parent) {
    // Messages with role "user" use the on-brand text and selection colours; every other role uses
    // the title colour.
    const bool mine = message.role == u"user";
    const workbench::RenderedBody::Colors colors{
        mine ? color::textOnBrand : color::textTitle, mine ? color::selectionOnBrand : color::brandTint, {}};
    auto* text = new workbench::BodyView(
        workbench::RenderedBody::create(workbench::RenderedBody::Kind::Plain, message.content, colors),
        parent);
    text->setObjectName(QStringLiteral("bubbleText"));
    return text;
}

QWidget* FeedbackChatScreen::buildBubble(const FbMsg& message, QWidget* parent) {
    const bool mine = message.role == u"user";
    auto* row = new QWidget(parent);
    row->setObjectName(QStringLiteral("bubbleRow"));
    auto* rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    rowLayout->setSpacing(0);

    auto* bubble = new QFrame(row);
    // Each kind of sender gets its own object name, so the frame's style sheet applies only to
    // this bubble.
    const QString name = mine            ? QStringLiteral("bubbleUser")
                         : message.human ? QStringLiteral("bubbleHuman")
                                         : QStringLiteral("bubbleAssistant");
    bubble->setObjectName(name);
    const QColor background = mine ? color::brand : message.human ? color::brandTint : color::surface;
    const QColor labelColor = mine ? color::selectionOnBrand : color::textCaption;
    bubble->setStyleSheet(
        QStringLiteral("QFrame#%1 { background: %2; border-radius: %3; %4 }"
                       "QLabel#bubbleLabel { color: %5; font-size: %6; background: transparent; }")
            .arg(name, css(background), px(radius::card),
                 mine ? QString() : QStringLiteral("border-bottom: 1px solid %1;").arg(css(color::divider)),
                 css(labelColor), px(font::caption)));
    // Uses the width that renderMessages just recorded, so every bubble built in one pass agrees.
    const int maxWidth = m_shownWidth;
    bubble->setMaximumWidth(maxWidth);
    auto* content = new QVBoxLayout(bubble);
    content->setContentsMargins(kBubblePadH, kBubblePadV, kBubblePadH, kBubblePadV - 2);
    content->setSpacing(space::s);
    // The inner width is the bubble width less the side padding: 520 - 2 × 12 = 496.
    const int inner = maxWidth - 2 * kBubblePadH;

    for (const api::Attachment& attachment : message.attachments) {
        auto* tile = new FeedbackAttachmentTile(attachment, inner, mine, bubble);
        // The attachment is captured by value, so the click opens the same file even after the
        // state's list has changed.
        connect(tile, &FeedbackAttachmentTile::clicked, this,
                [this, attachment] { m_state->openAttachment(attachment); });
        content->addWidget(tile, 0, mine ? Qt::AlignRight : Qt::AlignLeft);
    }
    if (!message.content.isEmpty()) {
        QWidget* body = messageBody(message, bubble);
        // A short text keeps the bubble tight; a long one wraps at the bubble's width.
        body->setMaximumWidth(inner);
        // With inner 496, a text whose size hint is 80 wide gets a minimum of 80, while a hint of
        // 900 is clamped to 496 and wraps.
        body->setMinimumWidth(std::min(body->sizeHint().width(), inner));
        content->addWidget(body);
    }
    auto* label = new QLabel(FeedbackChatScreenState::labelFor(message), bubble);
    label->setObjectName(QStringLiteral("bubbleLabel"));
    content->addWidget(label, 0, mine ? Qt::AlignRight : Qt::AlignLeft);

    // User bubbles are pushed right by a leading stretch; all others are pushed left by a trailing
    // one.
    if (mine)
        rowLayout->addStretch(1);
    rowLayout->addWidget(bubble);
    if (!mine)
        rowLayout->addStretch(1);
    return row;
}

void FeedbackChatScreen::renderChips() {
    const QList<api::Attachment>& pending = m_state->pendingAttachments();
    // Visibility is set before the equality check, so it stays correct even when nothing is
    // rebuilt.
    m_chips->setVisible(!pending.isEmpty());
    if (pending == m_shownChips)
        return;
    m_shownChips = pending;
    // Deletes each chip widget and its layout item until only the trailing stretch remains.
    while (m_chipsLayout->count() > 1) {
        QLayoutItem* item = m_chipsLayout->takeAt(0);
        delete item->widget();
        delete item;
    }
    for (int i = 0; i < pending.size(); ++i) {
        auto* chip = new QFrame(m_chips);
        chip->setObjectName(QStringLiteral("attachmentChip"));
        chip->setStyleSheet(QStringLiteral("QFrame#attachmentChip { background: %1; border-radius: %2; }"
                                           "QLabel { color: %3; }"
                                           "QToolButton { border: none; background: transparent; }")
                                .arg(css(color::surfaceSunken), px(radius::control), css(color::textBody)));
        auto* chipRow = new QHBoxLayout(chip);
        chipRow->setContentsMargins(space::m, space::xs, space::xs, space::xs);
        chipRow->setSpacing(space::xs);
        auto* name = new QLabel(chip);
        name->setObjectName(QStringLiteral("attachmentChipName"));
        name->setTextFormat(Qt::PlainText);
        name->setFont(pixelFont(name->font(), font::small));
        const QString full = FeedbackChatScreenState::chipLabel(pending[i]);
        // Middle elision keeps both the start of the name and its extension visible.
        name->setText(name->fontMetrics().elidedText(full, Qt::ElideMiddle, kChipNameWidth));
        name->setToolTip(ui::plainToolTip(full));
        auto* remove = new QToolButton(chip);
        remove->setObjectName(QStringLiteral("removeAttachment"));
        remove->setIcon(ui::icon(QStringLiteral("close"), color::textHint, 14));
        remove->setIconSize(QSize(14, 14));
        remove->setCursor(Qt::PointingHandCursor);
        // The captured index stays valid because the chips are rebuilt whenever the pending list
        // changes.
        connect(remove, &QToolButton::clicked, this, [this, i] { m_state->removePendingAttachment(i); });
        chipRow->addWidget(name);
        chipRow->addWidget(remove);
        m_chipsLayout->insertWidget(i, chip);
    }
}

// One to four lines; the box scrolls beyond that.
void FeedbackChatScreen::fitInput() {
    const QFontMetrics metrics(m_input->font());
    // A QPlainTextEdit document measures its height in lines, not pixels: six lines clamp to 4,
    // and an empty box counts as 1.
    const int lines = std::clamp(int(m_input->document()->size().height()), 1, kInputMaxLines);
    // Vertical space outside the text: the document margin and the frame, each on both sides.
    const int chrome = int(m_input->document()->documentMargin() * 2) + m_input->frameWidth() * 2;
    // For example, 2 lines at 20 px spacing with margin 6 and frame 1 give 40 + 14 + 2 = 56 px.
    m_input->setFixedHeight(lines * metrics.lineSpacing() + chrome + 2);
}

void FeedbackChatScreen::scrollToEnd() {
    // While the flag is set, each range change in the constructor's handler also moves the bar to
    // the end.
    m_pendingEnd = true;
    // The zero-delay jump covers the case where the range does not change at all.
    QTimer::singleShot(0, this, [this] {
        QScrollBar* bar = m_scroll->verticalScrollBar();
        bar->setValue(bar->maximum());
    });
    // The layout settles within a few frames; after that the user's position is left alone.
    QTimer::singleShot(300, this, [this] { m_pendingEnd = false; });
}

bool FeedbackChatScreen::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_input && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter)
            return QWidget::eventFilter(watched, event);
        // Swallowing the key repeat also stops QPlainTextEdit from inserting lines while Enter is
        // held.
        if (key->isAutoRepeat())
            return true; // a held Enter neither sends again nor piles up lines
        // The event is swallowed in both branches, so Shift+Enter has to insert the newline
        // itself.
        if (key->modifiers() & Qt::ShiftModifier) {
            QTextCursor cursor = m_input->textCursor();
            cursor.insertText(QStringLiteral("\n"));
            m_input->setTextCursor(cursor);
        } else {
            // Returning true afterwards keeps the edit from adding a newline after the send.
            m_state->send();
        }
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

// The chat opens ready for typing: the keyboard starts in the input, not on "关闭" (which Enter
// would press).
void FeedbackChatScreen::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Only the first show moves focus, so showing the screen again leaves the user's focus alone.
    if (m_focusedOnce)
        return;
    m_focusedOnce = true;
    if (m_input->isEnabled())
        m_input->setFocus(Qt::OtherFocusReason);
}

void FeedbackChatScreen::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Only a real change in bubble width schedules a render; a resize that changes height alone,
    // or one inside the 160 floor, keeps the bubbles.
    if (bubbleMaxWidth() != m_shownWidth)
        scheduleRender();
    // The width changes how the text wraps, so the line count and height are worked out again.
    fitInput();
}

} // namespace vantrel::panels
