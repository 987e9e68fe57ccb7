/*
 * Shows the detail window for one task card and keeps its approval area and action buttons in step
 * with TaskDetailDialogState. The constructor lays out, from top to bottom: a summary card, the
 * payload rows, an approval area when the task comes from an approval, and a button that passes
 * the task's digital employee to onOpenSession. The action row holds cancel (when offered), reject
 * and approve. Every changed signal from the state runs render, which rebuilds the approval area
 * and sets button visibility, enabled state and the cancel spinner. Cancelling goes through a
 * confirmation dialog, and the state's cancelled signal closes the detail.
 */
#include "panels/task_detail_dialog.h"

#include "panels/task_detail_dialog_state.h"
#include "panels/workflow_chips.h"
#include "panels/workflow_vocab.h"
#include "panels/workflow_widgets.h"
#include "ui/flow_layout.h"
#include "ui/notice.h"
#include "ui/spinner.h"
#include "ui/text.h"
#include "ui/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace vantrel::panels {

using namespace ui::theme;

namespace {

constexpr QSize kContent(600, 520);
constexpr QSize kConfirmContent(380, 72);
constexpr int kCardPad = 14;
constexpr int kSmallSpinner = 14;

// Unlike the board's clearCards, this empties the layout completely, because the approval box
// holds no stretch. deleteLater defers destruction to the event loop.
void clear(QVBoxLayout* layout) {
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* w = item->widget())
            w->deleteLater();
        delete item;
    }
}

} // namespace

TaskDetailDialog::TaskDetailDialog(std::shared_ptr<core::Session> session, api::TaskCard card,
                                   std::function<void(qint64)> onOpenSession, QWidget* parent)
    : ui::DialogFrame(QStringLiteral("🗂 任务 #") + QString::number(card.id),
                      Geometry{kContent, space::xxl, space::xl + 2, true}, parent),
      m_onOpenSession(std::move(onOpenSession)) {
    setObjectName(QStringLiteral("taskDetailDialog"));
    m_state = new TaskDetailDialogState(std::move(session), card, this);
    // This is a reference into the state's own copy of the card, which the state keeps for as long
    // as it lives.
    const api::TaskCard& c = m_state->card();

    titleRow()->addStretch();
    QLabel* status = pillLabel(statusTag(c.status), this);
    status->setObjectName(QStringLiteral("titleTag"));
    titleRow()->addWidget(status);

    auto* box = new QVBoxLayout(contentBox());
    box->setContentsMargins(0, 0, 0, 0);
    auto* content = new QWidget;
    auto* list = new QVBoxLayout(content);
    list->setContentsMargins(0, 0, space::xs, 0);
    list->setSpacing(space::l);

    // 1. The summary.
    auto* summary = new CardFrame({color::surfaceMuted, color::border, radius::card}, false, content);
    summary->setObjectName(QStringLiteral("summaryCard"));
    auto* sl = new QVBoxLayout(summary);
    sl->setContentsMargins(kCardPad, kCardPad, kCardPad, kCardPad);
    sl->setSpacing(space::m + 2);
    auto* title = new TextBlock(c.title, {font::emphasis, color::textTitle, QFont::Bold}, summary);
    title->setObjectName(QStringLiteral("taskTitle"));
    sl->addWidget(title);
    auto* chipsHost = new QWidget(summary);
    chipsHost->setObjectName(QStringLiteral("summaryChips"));
    // The flow layout wraps the chips onto new rows when the dialog is narrow.
    auto* chips = new ui::FlowLayout(chipsHost, space::m, space::m);
    chips->addWidget(
        new MetaChipView(metaChip(QStringLiteral("来源"), taskSourceLabel(c.sourceType)), chipsHost));
    chips->addWidget(
        new MetaChipView(metaChip(QStringLiteral("优先级"), priorityLabel(c.priority)), chipsHost));
    chips->addWidget(new MetaChipView(
        metaChip(QStringLiteral("数字员工"), QStringLiteral("DE#%1").arg(c.digitalEmployeeId)), chipsHost));
    chips->addWidget(new MetaChipView(
        metaChip(QStringLiteral("负责人"), QStringLiteral("U#%1").arg(c.ownerUserId)), chipsHost));
    // The due chip appears only when a due date is present and not empty; the created chip always
    // appears.
    if (c.dueAt && !c.dueAt->isEmpty())
        chips->addWidget(new MetaChipView(metaChip(QStringLiteral("截止"), fmtTs(c.dueAt)), chipsHost));
    chips->addWidget(new MetaChipView(metaChip(QStringLiteral("创建"), fmtTs(c.createdAt)), chipsHost));
    sl->addWidget(chipsHost);
    if (c.progress) {
        auto* progress = new QHBoxLayout;
        progress->setSpacing(space::m + 2);
        progress->addWidget(new ProgressLine(progressFraction(*c.progress), summary), 1);
        QLabel* percent =
            ui::label(QString::number(*c.progress) + QStringLiteral("%"), ui::text::secondary, summary);
        percent->setObjectName(QStringLiteral("progressText"));
        progress->addWidget(percent);
        sl->addLayout(progress);
    }
    list->addWidget(summary);

    // 2. The payload.
    const auto rows = TaskDetailDialogState::payloadRows(c.payload);
    // A payload that yields no rows adds no section at all.
    if (!rows.isEmpty()) {
        auto* payload = new QWidget(content);
        payload->setObjectName(QStringLiteral("payloadRows"));
        auto* pl = new QVBoxLayout(payload);
        pl->setContentsMargins(0, 0, 0, 0);
        pl->setSpacing(space::m);
        for (const auto& r : rows) {
            auto* line = new QHBoxLayout;
            line->setSpacing(0);
            QLabel* label =
                ui::label(r.label + QStringLiteral("  "), ui::text::hint.in(color::textCaption), payload);
            label->setObjectName(QStringLiteral("payloadLabel"));
            QLabel* text = ui::label(r.text, ui::text::body, payload);
            text->setObjectName(QStringLiteral("payloadText"));
            text->setWordWrap(true);
            // Payload text can be selected with the mouse for copying but cannot be edited.
            text->setTextInteractionFlags(Qt::TextSelectableByMouse);
            line->addWidget(label, 0, Qt::AlignTop);
            line->addWidget(text, 1);
            pl->addLayout(line);
        }
        list->addWidget(payload);
    }

    // 3. The approval behind the task.
    if (m_state->fromApproval()) {
        auto* approval = new QWidget(content);
        approval->setObjectName(QStringLiteral("approvalArea"));
        m_approvalBox = new QVBoxLayout(approval);
        m_approvalBox->setContentsMargins(0, 0, 0, 0);
        list->addWidget(approval);
    }

    // 4. The way to the conversation.
    QPushButton* open = makeButton(ButtonLook::Outlined, QStringLiteral("查看关联会话"), color::brand,
                                   QStringLiteral("openSessionButton"), content);
    open->setIcon(glyphIcon(Glyph::OpenInNew, color::brand, size::icon - 2));
    open->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(open, &QPushButton::clicked, this, &TaskDetailDialog::openSession);
    list->addWidget(open);
    list->addStretch();

    // The whole content scrolls vertically inside the fixed content size.
    QScrollArea* scroll = verticalScroll(content, contentBox());
    scroll->setObjectName(QStringLiteral("detailScroll"));
    box->addWidget(scroll);

    // The action row: "取消任务", the decision, "关闭".
    if (m_state->cancelOffered()) {
        m_cancelButton = makeButton(ButtonLook::Text, QStringLiteral("取消任务"), color::danger,
                                    QStringLiteral("cancelTaskButton"), this, font::input);
        // Setting the minimum width to the labelled size stops the button from shrinking when
        // render clears its text to make room for the spinner.
        m_cancelButton->setMinimumWidth(m_cancelButton->sizeHint().width());
        // The spinner is a child of the button, and render centres it within the button.
        m_cancelSpinner = new ui::Spinner(color::danger, kSmallSpinner, size::spinnerStroke, m_cancelButton);
        m_cancelSpinner->hide();
        connect(m_cancelButton, &QPushButton::clicked, this, &TaskDetailDialog::confirmCancel);
        // The buttons are added in the order cancel, reject, approve.
        addAction(m_cancelButton);
    }
    m_rejectButton = makeButton(ButtonLook::Text, QStringLiteral("拒绝"), color::danger,
                                QStringLiteral("rejectButton"), this, font::input);
    m_approveButton = makeButton(ButtonLook::Text, QStringLiteral("通过"), color::success,
                                 QStringLiteral("approveButton"), this, font::input);
    connect(m_rejectButton, &QPushButton::clicked, this,
            [this] { m_state->resolve(api::Decision::Rejected); });
    connect(m_approveButton, &QPushButton::clicked, this,
            [this] { m_state->resolve(api::Decision::Approved); });
    addAction(m_rejectButton);
    addAction(m_approveButton);

    connect(m_state, &TaskDetailDialogState::changed, this, &TaskDetailDialog::render);
    connect(m_state, &TaskDetailDialogState::notice, this,
            [this](const QString& text) { ui::Notice::show(this, text); });
    // A notice shown on the detail would close with it, so the notice goes to the board beneath
    // when there is one.
    connect(m_state, &TaskDetailDialogState::cancelled, this, [this] {
        // The detail goes; the notice stays on the board beneath it.
        ui::Notice::show(parentWidget() ? parentWidget() : this, QStringLiteral("已取消任务"));
        accept();
    });
    // Closing stops the state from acting on replies that arrive later.
    connect(this, &QDialog::finished, m_state, &TaskDetailDialogState::close);
    // The first render sets up the approval area and buttons for the state as it already is.
    render();
}

void TaskDetailDialog::render() {
    if (m_approvalBox)
        rebuildApproval();
    const bool offered = m_state->decisionOffered();
    // The decision buttons exist for every task but show only when the state offers a decision.
    m_rejectButton->setVisible(offered);
    m_approveButton->setVisible(offered);
    // Also while the decided approval reloads: until then it still reads as pending.
    const bool busy = m_state->resolving() || m_state->loadingApproval();
    m_rejectButton->setEnabled(!busy);
    m_approveButton->setEnabled(!busy);
    if (m_cancelButton) {
        const bool busy = m_state->cancelling();
        m_cancelButton->setEnabled(!busy);
        m_cancelButton->setText(busy ? QString() : QStringLiteral("取消任务"));
        // The spinner is re-centred on every render because the button's size can change after
        // layout. Example: a 96 px wide button puts it at (96 - 14) / 2 = 41.
        m_cancelSpinner->move((m_cancelButton->width() - kSmallSpinner) / 2,
                              (m_cancelButton->height() - kSmallSpinner) / 2);
        // While busy, the button shows only the spinner and is disabled.
        m_cancelSpinner->setVisible(busy);
    }
}

// Rebuilds the approval area from scratch. Checks run in this order: loading shows a spinner, a
// failure shows its message, and a loaded approval shows its section.
void TaskDetailDialog::rebuildApproval() {
    clear(m_approvalBox);
    QWidget* host = m_approvalBox->parentWidget();
    if (m_state->loadingApproval()) {
        auto* spinner = new ui::Spinner(color::brand, size::spinner, size::spinnerStroke, host);
        spinner->setObjectName(QStringLiteral("approvalSpinner"));
        m_approvalBox->addWidget(spinner, 0, Qt::AlignHCenter);
        return;
    }
    if (m_state->approvalFailure()) {
        QLabel* failure = ui::label(QStringLiteral("审批信息加载失败：") + *m_state->approvalFailure(),
                                    ui::text::body.in(color::danger), host);
        failure->setObjectName(QStringLiteral("approvalFailure"));
        failure->setWordWrap(true);
        m_approvalBox->addWidget(failure);
        return;
    }
    // No load is running, none failed and no approval is loaded, so the area stays empty.
    if (!m_state->approval())
        return;
    const api::Approval& a = *m_state->approval();
    auto* section = new CardFrame({color::surface, color::border, radius::card}, false, host);
    section->setObjectName(QStringLiteral("approvalSection"));
    auto* al = new QVBoxLayout(section);
    al->setContentsMargins(kCardPad, kCardPad, kCardPad, kCardPad);
    al->setSpacing(space::m);
    al->addWidget(ui::label(QStringLiteral("审批信息"), ui::text::sectionTitle, section));
    auto* chipsHost = new QWidget(section);
    chipsHost->setObjectName(QStringLiteral("approvalChips"));
    auto* chips = new ui::FlowLayout(chipsHost, space::m, space::m);
    chips->addWidget(
        new MetaChipView(metaChip(QStringLiteral("动作"), approvalActionName(a.action)), chipsHost));
    chips->addWidget(new MetaChipView(metaChip(QStringLiteral("状态"), a.status), chipsHost));
    // The initiator falls back to a dash when the name is missing or empty.
    chips->addWidget(new MetaChipView(
        metaChip(QStringLiteral("发起"), a.deName && !a.deName->isEmpty() ? *a.deName : QStringLiteral("—")),
        chipsHost));
    al->addWidget(chipsHost);
    QString note;
    // A note appears only when the user may not decide. It reads as a lack of permission if the
    // approval is still pending, and otherwise as no decision being needed.
    if (!m_state->mayDecide())
        note =
            m_state->pending() ? QStringLiteral("你没有直接审批权限") : QStringLiteral("当前状态无需你审批");
    if (!note.isEmpty()) {
        QLabel* line = ui::label(note, ui::text::meta, section);
        line->setObjectName(QStringLiteral("approvalNote"));
        al->addWidget(line);
    }
    m_approvalBox->addWidget(section);
}

void TaskDetailDialog::confirmCancel() {
    // While a cancel is already under way, a second confirmation does not open.
    if (m_state->cancelling())
        return;
    // The confirmation is a child of this detail dialog, so it closes along with it.
    auto* confirm = new ui::DialogFrame(QStringLiteral("确认取消任务？"),
                                        Geometry{kConfirmContent, space::xxl, space::xxl, false}, this);
    confirm->setObjectName(QStringLiteral("confirmCancelDialog"));
    auto* cl = new QVBoxLayout(confirm->contentBox());
    cl->setContentsMargins(0, 0, 0, 0);
    QLabel* text = ui::label(
        QStringLiteral("取消后该任务将标记为已取消，并通知对应的数字员工停止相关动作。此操作不可撤销。"),
        ui::text::body.sized(font::input), confirm->contentBox());
    text->setWordWrap(true);
    cl->addWidget(text);
    cl->addStretch();
    QPushButton* no = makeButton(ButtonLook::Text, QStringLiteral("再想想"), color::textSecondary,
                                 QStringLiteral("keepTaskButton"), confirm, font::input);
    QPushButton* yes = makeButton(ButtonLook::Text, QStringLiteral("确认取消"), color::danger,
                                  QStringLiteral("confirmCancelButton"), confirm, font::input);
    connect(no, &QPushButton::clicked, confirm, &QDialog::reject);
    connect(yes, &QPushButton::clicked, confirm, &QDialog::accept);
    confirm->addAction(no);
    confirm->addAction(yes);
    // Only a yes cancels; "再想想", Escape or closing it otherwise sends nothing.
    connect(confirm, &QDialog::finished, this, [this](int result) {
        // Only an accepted result cancels; rejecting or closing the confirmation in any other way
        // sends nothing.
        if (result == QDialog::Accepted)
            m_state->cancel();
    });
    // open() is non-blocking; the result arrives through the finished slot above.
    confirm->open();
}

void TaskDetailDialog::openSession() {
    const qint64 deId = m_state->card().digitalEmployeeId;
    // The callback may be empty. The signal and accept still follow, so the detail and the board
    // still close.
    if (m_onOpenSession)
        m_onOpenSession(deId);
    // This is emitted before accept, so the board has set its flag by the time it handles this
    // dialog's finished signal. The board then closes itself instead of reloading.
    emit leavingForSession();
    accept();
}

} // namespace vantrel::panels
