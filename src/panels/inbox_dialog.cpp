/*
 * Shows the inbox dialog: a count pill in the title row, a LoadingStack holding a scrolling column
 * of event cards, and a "全部已读" action. InboxDialogState does the loading and marking, and each of
 * its changed signals re-runs render. render updates the pill, then shows the spinner, the
 * failure, the empty text or a freshly rebuilt list of cards. Following a card's link goes through
 * the state, which emits openApproval or openDm; the dialog accepts itself before calling the
 * matching callback. Finishing the dialog closes the state, so loads and marks still under way
 * stop before touching it.
 */
#include "panels/inbox_dialog.h"

#include "panels/inbox_dialog_state.h"
#include "panels/loading_stack.h"
#include "panels/workflow_chips.h"
#include "panels/workflow_vocab.h"
#include "panels/workflow_widgets.h"
#include "ui/notice.h"
#include "ui/text.h"
#include "ui/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace vantrel::panels {

using namespace ui::theme;

namespace {

constexpr QSize kContent(560, 460);

// The blue dot of an unread event.
class UnreadDot : public QWidget {
public:
    // The fixed square size makes the ellipse drawn in paintEvent a circle size::eventDot across.
    explicit UnreadDot(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("unreadDot"));
        setFixedSize(size::eventDot, size::eventDot);
    }

protected:
    // Fills the whole widget rect with an antialiased ellipse in the brand color, with no outline.
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(color::brand);
        p.drawEllipse(QRectF(rect()));
    }
};

} // namespace

// The state is parented to the dialog, so it lives as long as the dialog does; its constructor
// starts the first load at once.
InboxDialog::InboxDialog(std::shared_ptr<core::Session> session, std::function<void(qint64)> onOpenApproval,
                         std::function<void(qint64)> onOpenDm, QWidget* parent)
    : ui::DialogFrame(QStringLiteral("🔔 事件"), Geometry{kContent, space::xxl, space::xxl, true}, parent),
      m_onOpenApproval(std::move(onOpenApproval)), m_onOpenDm(std::move(onOpenDm)) {
    setObjectName(QStringLiteral("inboxDialog"));
    m_state = new InboxDialogState(std::move(session), this);

    // The stretch pushes the count pill to the right end of the title row.
    titleRow()->addStretch();
    m_count = new CountPill(kCountUnread, this);
    titleRow()->addWidget(m_count);

    auto* box = new QVBoxLayout(contentBox());
    box->setContentsMargins(0, 0, 0, 0);
    m_stack = new LoadingStack(contentBox());
    m_stack->setObjectName(QStringLiteral("inboxStack"));
    // The card list ends with a stretch that render never removes: cards are inserted before it,
    // which keeps them packed at the top.
    auto* list = new QWidget;
    m_cards = new QVBoxLayout(list);
    m_cards->setContentsMargins(0, 0, space::xs, 0);
    m_cards->setSpacing(space::m + 2);
    m_cards->addStretch();
    m_stack->setBody(verticalScroll(list));
    // Retry restarts a load; with m_state as the context object, the connection ends when the
    // state does.
    connect(m_stack, &LoadingStack::retryRequested, m_state, [state = m_state] { state->load(); });
    box->addWidget(m_stack);

    QPushButton* readAll = makeButton(ButtonLook::Text, QStringLiteral("全部已读"), color::brand,
                                      QStringLiteral("markAllReadButton"), this, font::input);
    connect(readAll, &QPushButton::clicked, this, [this] { m_state->markAllRead(); });
    addAction(readAll);

    connect(m_state, &InboxDialogState::changed, this, &InboxDialog::render);
    connect(m_state, &InboxDialogState::notice, this, [this](const QString& text) { ui::Notice::show(this, text); });
    // The inbox closes first, then the workbench opens what the link names.
    connect(m_state, &InboxDialogState::openApproval, this, [this](qint64 id) {
        // The callback is copied to a local before accept(), so the call that follows uses nothing
        // of the dialog that accept() has just closed.
        const auto open = m_onOpenApproval;
        accept();
        if (open)
            open(id);
    });
    // Same order as for approvals: close the inbox, then open the conversation.
    connect(m_state, &InboxDialogState::openDm, this, [this](qint64 id) {
        const auto open = m_onOpenDm;
        accept();
        if (open)
            open(id);
    });
    // Any end of the dialog, accepted or rejected, marks the state closed.
    connect(this, &QDialog::finished, m_state, &InboxDialogState::close);
    // The first render shows the spinner, because the state starts out loading.
    render();
}

// Rebuilds the view from the state's current fields each time the state emits changed.
void InboxDialog::render() {
    // The pill is updated before the early returns, so it stays right while loading or after a
    // failure; it hides at zero.
    const qsizetype unread = m_state->unreadCount();
    m_count->setCount(unread);
    m_count->setVisible(unread > 0);
    // Spinner, failure, empty text and list are tried in this order; the early returns leave the
    // old cards untouched in the hidden body.
    if (m_state->loading()) {
        m_stack->showSpinner();
        return;
    }
    if (m_state->failure()) {
        m_stack->showFailure(*m_state->failure());
        return;
    }
    if (m_state->events().isEmpty()) {
        m_stack->showMessage(QStringLiteral("暂无事件动态 🎉"), color::textTertiary);
        return;
    }
    // Removes every card but the trailing stretch; deleteLater defers destroying the old cards to
    // the event loop.
    while (m_cards->count() > 1) {
        QLayoutItem* item = m_cards->takeAt(0);
        if (QWidget* w = item->widget())
            w->deleteLater();
        delete item;
    }
    // New cards are parented to the list widget that owns the layout.
    QWidget* host = m_cards->parentWidget();
    int index = 0;
    for (const api::AppNotification& e : m_state->events()) {
        // Only events whose link begins with approval: or dm: give a clickable card and the "查看详情
        // ›" hint.
        const bool linkable = InboxDialogState::linkable(e);
        auto* card = new CardFrame({color::surface, color::border, radius::card}, linkable, host);
        card->setObjectName(QStringLiteral("eventCard"));
        card->setProperty("eventId", e.id);
        auto* row = new QHBoxLayout(card);
        row->setContentsMargins(space::l, space::l, space::l, space::l);
        row->setSpacing(space::l);
        // The event's type picks the mark shown at the card's top left.
        row->addWidget(new EventMarkView(eventMark(e.type), card), 0, Qt::AlignTop);

        auto* texts = new QVBoxLayout;
        texts->setSpacing(0);
        auto* head = new QHBoxLayout;
        head->setSpacing(space::s);
        if (!e.read)
            head->addWidget(new UnreadDot(card), 0, Qt::AlignVCenter);
        // An unread event gets the dot before its title and a bold title, a read one a
        // medium-weight title; a missing or empty title falls back to "通知".
        auto* title =
            new TextBlock(e.title && !e.title->isEmpty() ? *e.title : QStringLiteral("通知"),
                          {font::input, color::textTitle, e.read ? QFont::Medium : QFont::Bold, 1}, card);
        title->setObjectName(QStringLiteral("eventTitle"));
        head->addWidget(title, 1);
        texts->addLayout(head);
        texts->addSpacing(space::xs);
        // A missing body becomes an empty text.
        auto* body = new TextBlock(e.body.value_or(QString()),
                                   {font::small, color::textSecondary, QFont::Normal, 2}, card);
        body->setObjectName(QStringLiteral("eventBody"));
        texts->addWidget(body);
        texts->addSpacing(space::s);
        auto* foot = new QHBoxLayout;
        foot->setSpacing(space::m);
        // The time line appears only when the event has a creation time.
        if (e.createdAt) {
            QLabel* time = ui::label(fmtFull(e.createdAt), ui::text::caption.in(color::textCaption), card);
            time->setObjectName(QStringLiteral("eventTime"));
            foot->addWidget(time);
        }
        foot->addStretch();
        if (linkable) {
            QLabel* more = ui::label(QStringLiteral("查看详情 ›"), ui::text::caption.in(color::brand), card);
            more->setObjectName(QStringLiteral("eventMore"));
            foot->addWidget(more);
        }
        // Only unread events get their own 标记已读 button; the id is copied so the lambda does not
        // depend on the loop variable.
        if (!e.read) {
            QPushButton* mark = makeButton(ButtonLook::Text, QStringLiteral("标记已读"), color::brand,
                                           QStringLiteral("markReadButton"), card, font::caption);
            const qint64 id = e.id;
            connect(mark, &QPushButton::clicked, this, [this, id] { m_state->markRead(id); });
            foot->addWidget(mark);
        }
        texts->addLayout(foot);
        row->addLayout(texts, 1);
        // The event is captured by value, so a click opens the event as it was at this render.
        if (linkable)
            connect(card, &CardFrame::clicked, this, [this, e] { m_state->open(e); });
        // index starts at 0 and rises by one per card, so the cards keep the state's order ahead
        // of the trailing stretch.
        m_cards->insertWidget(index++, card);
    }
    m_stack->showBody();
}

} // namespace vantrel::panels
