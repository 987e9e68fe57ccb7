/*
 * Builds the conversation view: a stacked area that shows one of a spinner, a load failure, a
 * placeholder label or the timeline, with a floating jump-to-end button over it and the composer
 * below. Every conversationChanged signal goes through a FrameCoalescer, so a burst of changes
 * leads to one render(). render() chooses the page from the conversation's entries, loading flag
 * and failure, then renders the composer. The constructor registers the timeline as the
 * conversation's chat scroll and the destructor releases it, so the two calls stay paired. The
 * panel also builds each message's context menu and opens the forward sheet and the voice
 * transcript dialog.
 */
#include "workbench/chat_panel.h"

#include "api/attachment.h"
#include "ui/dialog_frame.h"
#include "ui/frame_coalescer.h"
#include "ui/load_failure.h"
#include "ui/overlay.h"
#include "ui/spinner.h"
#include "ui/text.h"
#include "ui/theme.h"
#include "workbench/forward_sheet.h"
#include "workbench/state/workbench_screen_state.h"
#include "workbench/timeline_view.h"

#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QEasingCurve>
#include <QEvent>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedLayout>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace vantrel::workbench {

namespace theme = ui::theme;

namespace {

// The jump button sits kJumpInset pixels in from the area's bottom-right corner (see placeJump).
// It is a kJumpSize square, made round by a border radius of half that, and it scrolls to the end
// over kJumpMs milliseconds.
constexpr int kJumpInset = 18;
constexpr int kJumpSize = 40;
constexpr int kJumpArrow = 20;
constexpr int kJumpMs = 260;
// The voice transcript's text box: with its title and buttons, a dialog of about 420 by 300.
constexpr int kTranscriptWidth = 372;
constexpr int kTranscriptHeight = 180;

// Draws at twice the logical size with a device pixel ratio of 2, so all coordinates below are
// logical. With kJumpArrow 20 the pixmap is 40x40 device pixels, the shaft runs from (10,3) to
// (10,16), and the head goes from (4,10) to (10,16) to (16,10).
QIcon downArrow() {
    QPixmap pm(kJumpArrow * 2, kJumpArrow * 2);
    pm.setDevicePixelRatio(2);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    QPen pen(theme::color::brand, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    const qreal c = kJumpArrow / 2.0;
    p.drawLine(QPointF(c, 3), QPointF(c, kJumpArrow - 4));
    QPainterPath head;
    head.moveTo(c - 6, kJumpArrow - 10);
    head.lineTo(c, kJumpArrow - 4);
    head.lineTo(c + 6, kJumpArrow - 10);
    p.drawPath(head);
    return QIcon(pm);
}

// Both variants share radius, padding and font size, so a filled and an outlined button placed
// side by side are the same size. Only the background, text color and border differ.
QString buttonCss(bool filled) {
    return filled ? QStringLiteral("QPushButton { background: %1; color: %2; border: none; border-radius: %3;"
                                   " padding: %4 %5; font-size: %6; }")
                        .arg(theme::css(theme::color::brand), theme::css(theme::color::textOnBrand),
                             theme::px(theme::radius::control), theme::px(theme::space::s),
                             theme::px(theme::space::xl), theme::px(theme::font::body))
                  : QStringLiteral(
                        "QPushButton { background: %1; color: %2; border: 1px solid %3; border-radius: %4;"
                        " padding: %5 %6; font-size: %7; }")
                        .arg(theme::css(theme::color::surface), theme::css(theme::color::textBody),
                             theme::css(theme::color::divider), theme::px(theme::radius::control),
                             theme::px(theme::space::s), theme::px(theme::space::xl),
                             theme::px(theme::font::body));
}

} // namespace

ChatPanel::ChatPanel(OpenConversation& conversation, WorkbenchScreenState& state, WorkbenchPanels panels,
                     ComposerServices services, QWidget* parent)
    : QWidget(parent), m_conversation(conversation), m_state(state) {
    // render() reads m_conversation while retry, notices and forwarding go through m_state, so the
    // two must refer to the same conversation.
    Q_ASSERT(&state.conversation() == &conversation);
    setObjectName(QStringLiteral("chatPanelView"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    m_area = new QWidget(this);
    m_area->setObjectName(QStringLiteral("timelineArea"));
    m_area->setAttribute(Qt::WA_StyledBackground);
    m_area->setStyleSheet(QStringLiteral("QWidget#timelineArea { background: %1; }")
                              .arg(theme::css(theme::color::windowBackground)));
    // The stacked layout shows only its current widget; render() is the only place that switches
    // it.
    m_pages = new QStackedLayout(m_area);
    m_pages->setContentsMargins(0, 0, 0, 0);

    m_spinnerPage = new QWidget(m_area);
    auto* spinnerLayout = new QVBoxLayout(m_spinnerPage);
    auto* spinner =
        new ui::Spinner(theme::color::brand, theme::size::spinner, theme::size::spinnerStroke, m_spinnerPage);
    spinner->setObjectName(QStringLiteral("timelineSpinner"));
    spinnerLayout->addWidget(spinner, 0, Qt::AlignCenter);
    m_pages->addWidget(m_spinnerPage);

    m_failure = new ui::LoadFailure(m_area);
    m_failure->setObjectName(QStringLiteral("timelineFailure"));
    connect(m_failure, &ui::LoadFailure::retryRequested, this, [this] { m_state.retryHistory(); });
    m_pages->addWidget(m_failure);

    m_placeholder = new QLabel(m_area);
    m_placeholder->setObjectName(QStringLiteral("chatPlaceholder"));
    m_placeholder->setTextFormat(Qt::PlainText);
    m_placeholder->setAlignment(Qt::AlignCenter);
    m_placeholder->setWordWrap(true);
    m_placeholder->setStyleSheet(ui::textStyle(ui::text::hint.sized(ui::theme::font::input)) +
                                 QStringLiteral(" padding: %1;").arg(theme::px(theme::space::xxl)));
    m_pages->addWidget(m_placeholder);

    // The timeline receives only this callback, so its bubbles open the menu without holding a
    // pointer to the panel.
    auto menu = [this](const api::Message& message, QWidget* anchor, const QPoint& at) {
        bubbleContextMenuBuilder(message, anchor, at);
    };
    m_timeline = new TimelineView(conversation, state, std::move(panels), menu, m_area);
    m_pages->addWidget(m_timeline);
    // Paired with releaseChatScroll in the destructor, which passes the same pointer.
    m_conversation.setChatScroll(m_timeline);

    // The button is a child of m_area but is not added to m_pages, so it floats above whichever
    // page is current and is positioned by hand.
    m_jump = new QToolButton(m_area);
    m_jump->setObjectName(QStringLiteral("jumpButton"));
    m_jump->setIcon(downArrow());
    m_jump->setIconSize(QSize(kJumpArrow, kJumpArrow));
    m_jump->setFixedSize(kJumpSize, kJumpSize);
    m_jump->setCursor(Qt::PointingHandCursor);
    m_jump->setStyleSheet(QStringLiteral("QToolButton { background: %1; border: none; border-radius: %2; }")
                              .arg(theme::css(theme::color::surface), theme::px(kJumpSize / 2)));
    auto* shadow = new QGraphicsDropShadowEffect(m_jump);
    shadow->setBlurRadius(12);
    shadow->setOffset(0, 2);
    shadow->setColor(theme::color::shadow);
    m_jump->setGraphicsEffect(shadow);
    m_jump->hide();
    connect(m_jump, &QToolButton::clicked, this,
            [this] { m_timeline->animateToEnd(kJumpMs, QEasingCurve::OutCubic); });
    // The filter lets a resize of m_area move the button, because no layout manages it.
    m_area->installEventFilter(this);
    column->addWidget(m_area, 1);

    m_composer = new Composer(state.composer(), state, std::move(services), this);
    column->addWidget(m_composer);

    // The coalescer turns many change signals into one render; render() calls done() on it itself.
    m_render = new ui::FrameCoalescer([this] { render(); }, this);
    connect(&conversation, &OpenConversation::conversationChanged, this, &ChatPanel::scheduleRender);
    connect(&state, &WorkbenchScreenState::voiceTranscriptReady, this, &ChatPanel::showVoiceTranscript);
    // The first render chooses a page before any change signal has arrived.
    render();
}

ChatPanel::~ChatPanel() {
    m_conversation.releaseChatScroll(m_timeline);
}

void ChatPanel::scheduleRender() {
    m_render->request();
}

void ChatPanel::render() {
    m_render->done();
    // Entries take precedence over everything else. Without entries the order is loading, then
    // failure, then placeholder, so an empty conversation that is still loading shows the spinner
    // even if a previous failure is set.
    if (!m_conversation.entries().isEmpty()) {
        m_pages->setCurrentWidget(m_timeline);
        // With entries the timeline syncs on its own schedule; without them it is synced at once
        // so old rows go away before another page covers it.
        m_timeline->scheduleSync();
    } else {
        m_timeline->sync(); // lets go of the previous conversation's rows
        if (m_conversation.historyLoading()) {
            m_pages->setCurrentWidget(m_spinnerPage);
        } else if (const std::optional<QString>& failure = m_conversation.historyFailure()) {
            // A history that could not be loaded is no empty one: no greeting over it.
            m_failure->setError(*failure);
            m_pages->setCurrentWidget(m_failure);
        } else {
            m_placeholder->setText(m_conversation.chatPlaceholder());
            m_pages->setCurrentWidget(m_placeholder);
        }
    }
    // showJump alone is not enough; the button is never shown over an empty conversation.
    m_jump->setVisible(m_conversation.showJump() && !m_conversation.entries().isEmpty());
    if (m_jump->isVisible()) {
        placeJump();
        // The stacked pages are its siblings inside m_area, so it is raised to stay drawn above
        // them.
        m_jump->raise();
    }
    m_composer->render();
}

void ChatPanel::placeJump() {
    // Example: an area of 800x600 with inset 18 and size 40 puts the button at (742, 542).
    m_jump->move(m_area->width() - kJumpInset - kJumpSize, m_area->height() - kJumpInset - kJumpSize);
}

// Only resizes of m_area matter here, and the event is always passed on, never consumed.
bool ChatPanel::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_area && event->type() == QEvent::Resize)
        placeJump();
    return QWidget::eventFilter(watched, event);
}

// The menu deletes itself when closed and pops up without blocking. The message text is captured
// by value, so the actions do not depend on the message outliving the menu. The anchor argument is
// not used.
QMenu* ChatPanel::bubbleContextMenuBuilder(const api::Message& message, QWidget*, const QPoint& globalPos) {
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("bubbleMenu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const QString text = message.content;
    QPointer<ChatPanel> self(this);
    QAction* copy = menu->addAction(QStringLiteral("复制"));
    copy->setObjectName(QStringLiteral("copyAction"));
    connect(copy, &QAction::triggered, this, [this, text] {
        QApplication::clipboard()->setText(text);
        m_state.showNotice(QStringLiteral("已复制"));
    });
    QAction* forward = menu->addAction(QStringLiteral("转发"));
    forward->setObjectName(QStringLiteral("forwardAction"));
    connect(forward, &QAction::triggered, this, [this, text] { forwardMessage(text); });
    // At most one transcribe action is added, for the first voice attachment; the break stops the
    // loop there.
    for (const api::Attachment& a : message.attachments) {
        if (!a.isVoice())
            continue;
        QAction* transcribe = menu->addAction(QStringLiteral("转文字"));
        transcribe->setObjectName(QStringLiteral("transcribeAction"));
        connect(transcribe, &QAction::triggered, this, [this, a] { m_state.transcribeAndShow(a); });
        break;
    }
    menu->popup(globalPos);
    return menu;
}

ui::Overlay* ChatPanel::forwardMessage(const QString& text) {
    return ForwardSheet::open(this, m_state, text);
}

// The dialog is parented to the panel and opened window-modal by open(), which returns at once. An
// empty transcript shows a fixed notice in the text box, while the copy button still copies the
// text exactly as it was passed in.
QDialog* ChatPanel::showVoiceTranscript(const QString& text) {
    ui::DialogFrame::Geometry geometry;
    geometry.content = QSize(kTranscriptWidth, kTranscriptHeight);
    geometry.closeButton = false;
    auto* dialog = new ui::DialogFrame(QStringLiteral("语音转文字"), geometry, this);
    dialog->setObjectName(QStringLiteral("voiceTranscriptDialog"));
    auto* column = new QVBoxLayout(dialog->contentBox());
    column->setContentsMargins(0, 0, 0, 0);
    auto* body = new QPlainTextEdit(dialog);
    body->setObjectName(QStringLiteral("transcriptText"));
    body->setReadOnly(true);
    body->setPlainText(text.isEmpty() ? QStringLiteral("（未识别到内容）") : text);
    column->addWidget(body, 1);
    auto* copy = new QPushButton(QStringLiteral("复制"), dialog);
    copy->setObjectName(QStringLiteral("transcriptCopy"));
    copy->setStyleSheet(buttonCss(false));
    auto* close = new QPushButton(QStringLiteral("关闭"), dialog);
    close->setObjectName(QStringLiteral("transcriptClose"));
    close->setStyleSheet(buttonCss(true));
    dialog->addAction(copy);
    dialog->addAction(close);
    // The dialog is used as the context object, so these connections end when the dialog is
    // destroyed.
    connect(copy, &QPushButton::clicked, dialog, [this, text] {
        QApplication::clipboard()->setText(text);
        m_state.showNotice(QStringLiteral("已复制"));
    });
    connect(close, &QPushButton::clicked, dialog, &QDialog::accept);
    dialog->open();
    return dialog;
}

} // namespace vantrel::workbench
