/*
 * Shows the approvals in a dialog with a tab strip, a count pill and a list of cards, all drawn
 * from ApprovalsDialogState. Choosing a tab, approving, rejecting and retrying go to the state,
 * whose changed signal brings the dialog back to render. render restyles the tabs, then shows a
 * spinner, a failure, an empty message or rebuilt cards. Clicking a card opens its thread in a
 * child dialog, and closing that dialog reloads the list.
 */
#include "panels/approval_list_dialog.h"

#include "panels/approval_thread_dialog.h"
#include "panels/approvals_dialog_state.h"
#include "panels/loading_stack.h"
#include "panels/workflow_chips.h"
#include "panels/workflow_vocab.h"
#include "panels/workflow_widgets.h"
#include "ui/notice.h"
#include "ui/text.h"
#include "ui/theme.h"

#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace vantrel::panels {

using namespace ui::theme;

namespace {

// Size of the content area handed to DialogFrame.
constexpr QSize kContent(600, 480);
// Both the padding inside the strip and the gap between tabs, so the selected tab sits inset in
// the sunken strip.
constexpr int kTabStripPad = 3;
constexpr int kTabHeight = 32;

// The selected tab looks raised: surface background, title colour and weight 600; the others are
// transparent with tertiary text at weight 500.
QString tabStyle(bool selected) {
    return QStringLiteral("QPushButton { background: %1; color: %2; border: none; border-radius: %3;"
                          " font-size: %4; font-weight: %5; }")
        .arg(selected ? css(color::surface) : QStringLiteral("transparent"),
             css(selected ? color::textTitle : color::textTertiary), px(radius::control), px(font::body),
             selected ? QStringLiteral("600") : QStringLiteral("500"));
}

} // namespace

ApprovalsDialog::ApprovalsDialog(std::shared_ptr<core::Session> session, QWidget* parent)
    : ui::DialogFrame(QStringLiteral("🔐 审批"), Geometry{kContent, space::xxl, space::xxl, true}, parent),
      m_session(session) {
    setObjectName(QStringLiteral("approvalsDialog"));
    // session was already copied into m_session, so the parameter can be moved into the state;
    // m_session is kept for opening thread dialogs.
    m_state = new ApprovalsDialogState(std::move(session), this);

    titleRow()->addStretch();
    m_count = new CountPill(kCountItems, this);
    titleRow()->addWidget(m_count);

    auto* box = new QVBoxLayout(contentBox());
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(space::l);

    auto* strip = new QFrame(contentBox());
    strip->setObjectName(QStringLiteral("tabStrip"));
    strip->setStyleSheet(QStringLiteral("QFrame#tabStrip { background: %1; border-radius: %2; }")
                             .arg(css(color::surfaceSunken), px(radius::pill)));
    auto* tabs = new QHBoxLayout(strip);
    tabs->setContentsMargins(kTabStripPad, kTabStripPad, kTabStripPad, kTabStripPad);
    tabs->setSpacing(kTabStripPad);
    // m_tabs is filled in the order of tabs(), which render relies on when it matches buttons to
    // tabs by index.
    for (const ApprovalsDialogState::Tab& t : ApprovalsDialogState::tabs()) {
        auto* button = new QPushButton(t.label, strip);
        button->setObjectName(QStringLiteral("tab_") + t.key);
        button->setCursor(Qt::PointingHandCursor);
        button->setMinimumHeight(kTabHeight);
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        const QString key = t.key;
        connect(button, &QPushButton::clicked, this, [this, key] { m_state->selectTab(key); });
        tabs->addWidget(button, 1);
        m_tabs.append(button);
    }
    box->addWidget(strip);

    m_stack = new LoadingStack(contentBox());
    m_stack->setObjectName(QStringLiteral("listStack"));
    auto* list = new QWidget;
    m_cards = new QVBoxLayout(list);
    m_cards->setContentsMargins(0, 0, space::xs, 0);
    m_cards->setSpacing(space::m + 2);
    m_cards->addStretch();
    // The cards sit in a scroll area that the loading stack shows as its body.
    m_stack->setBody(verticalScroll(list));
    connect(m_stack, &LoadingStack::retryRequested, m_state, [state = m_state] { state->load(); });
    box->addWidget(m_stack, 1);

    connect(m_state, &ApprovalsDialogState::changed, this, &ApprovalsDialog::render);
    connect(m_state, &ApprovalsDialogState::notice, this,
            [this](const QString& text) { ui::Notice::show(this, text); });
    // However the dialog finishes, accepted or rejected, the state's close is called.
    connect(this, &QDialog::finished, m_state, &ApprovalsDialogState::close);
    render();
}

void ApprovalsDialog::render() {
    m_count->setCount(m_state->approvals().size());
    // A list that could not be read has no count.
    m_count->setVisible(!m_state->failure());
    const auto& tabs = ApprovalsDialogState::tabs();
    for (qsizetype i = 0; i < tabs.size(); ++i) {
        const bool selected = tabs[i].key == m_state->tab();
        m_tabs[i]->setStyleSheet(tabStyle(selected));
        // A shadow is created only when the selected tab has none, so repeated renders keep the
        // same one; a tab that is not selected loses its shadow, which setGraphicsEffect deletes.
        if (selected && !m_tabs[i]->graphicsEffect()) {
            auto* shadow = new QGraphicsDropShadowEffect(m_tabs[i]);
            shadow->setBlurRadius(space::m);
            shadow->setOffset(0, 1);
            shadow->setColor(color::shadow);
            m_tabs[i]->setGraphicsEffect(shadow);
        } else if (!selected) {
            m_tabs[i]->setGraphicsEffect(nullptr);
        }
    }
    // The tabs are styled before these returns, so the selection shows even while loading or after
    // a failure.
    if (m_state->loading()) {
        m_stack->showSpinner();
        return;
    }
    if (m_state->failure()) {
        m_stack->showFailure(*m_state->failure());
        return;
    }
    if (m_state->approvals().isEmpty()) {
        m_stack->showMessage(m_state->emptyText(), color::textTertiary);
        return;
    }
    // Cards are rebuilt on every render with a non-empty list, so the enabled state of each card's
    // buttons follows the state's deciding().
    rebuildCards();
    m_stack->showBody();
}

void ApprovalsDialog::rebuildCards() {
    // The last item is the stretch and stays. Cards go through deleteLater rather than delete, so
    // a card whose button handler is still running when the list is rebuilt is not destroyed under
    // it.
    while (m_cards->count() > 1) {
        QLayoutItem* item = m_cards->takeAt(0);
        if (QWidget* w = item->widget())
            w->deleteLater();
        delete item;
    }
    // The widget that owns the layout; new cards are parented to it.
    QWidget* host = m_cards->parentWidget();
    int index = 0;
    for (const api::Approval& a : m_state->approvals()) {
        auto* card = new CardFrame({color::surface, color::border, radius::card}, true, host);
        card->setObjectName(QStringLiteral("approvalCard"));
        card->setProperty("approvalId", a.id);
        auto* row = new QHBoxLayout(card);
        row->setContentsMargins(space::l + 2, space::l, space::m, space::l);
        row->setSpacing(space::m);

        auto* texts = new QVBoxLayout;
        texts->setSpacing(0);
        auto* head = new QHBoxLayout;
        head->setSpacing(space::m);
        head->addWidget(pillLabel(tag(a.status), card));
        auto* title =
            new TextBlock(QStringLiteral("#%1  ").arg(a.id) +
                              (a.title && !a.title->isEmpty() ? *a.title : QStringLiteral("审批任务")),
                          {font::input, color::textTitle, QFont::Bold, 1}, card);
        title->setObjectName(QStringLiteral("cardTitle"));
        head->addWidget(title, 1);
        texts->addLayout(head);
        texts->addSpacing(space::s);
        QLabel* meta = ui::label(approvalActionName(a.action) + QStringLiteral(" · 发起：") +
                                     (a.deName && !a.deName->isEmpty() ? *a.deName : QStringLiteral("—")),
                                 ui::text::meta, card);
        meta->setObjectName(QStringLiteral("cardMeta"));
        texts->addWidget(meta);
        if (a.description && !a.description->isEmpty()) {
            texts->addSpacing(space::xs);
            auto* description =
                new TextBlock(*a.description, {font::small, color::textSecondary, QFont::Normal, 2}, card);
            description->setObjectName(QStringLiteral("cardDescription"));
            texts->addWidget(description);
        }
        row->addLayout(texts, 1);

        // Only a pending approval gets the approve and reject buttons; any other status shows a
        // chevron instead.
        if (a.status == u"pending") {
            auto* buttons = new QVBoxLayout;
            buttons->setSpacing(space::xxs);
            QPushButton* approve = makeButton(ButtonLook::Text, QStringLiteral("通过"), color::success,
                                              QStringLiteral("approveButton"), card);
            QPushButton* reject = makeButton(ButtonLook::Text, QStringLiteral("拒绝"), color::danger,
                                             QStringLiteral("rejectButton"), card);
            // A decision on its way: the buttons wait for its answer.
            const bool busy = m_state->deciding(a.id);
            approve->setEnabled(!busy);
            reject->setEnabled(!busy);
            // Captured by value, so each button acts on its own approval.
            const qint64 id = a.id;
            connect(approve, &QPushButton::clicked, this,
                    [this, id] { m_state->resolve(id, api::Decision::Approved); });
            connect(reject, &QPushButton::clicked, this,
                    [this, id] { m_state->resolve(id, api::Decision::Rejected); });
            buttons->addWidget(approve);
            buttons->addWidget(reject);
            row->addLayout(buttons);
        } else {
            auto* chevron = new QLabel(card);
            chevron->setObjectName(QStringLiteral("chevron"));
            chevron->setPixmap(
                glyphIcon(Glyph::Chevron, color::textCaption, size::icon).pixmap(size::icon, size::icon));
            row->addWidget(chevron);
        }
        const qint64 id = a.id;
        connect(card, &CardFrame::clicked, this, [this, id] { openThread(id); });
        m_cards->insertWidget(index++, card);
    }
}

void ApprovalsDialog::openThread(qint64 approvalId) {
    // Parented to this dialog, and shown with open, which is window-modal and returns at once.
    auto* thread = new ApprovalThreadDialog(m_session, approvalId, this);
    // The list follows whatever was decided or said in the thread.
    connect(thread, &QDialog::finished, m_state, [state = m_state] { state->load(); });
    thread->open();
}

} // namespace vantrel::panels
