/*
 * Builds the approval-thread window on top of an ApprovalThreadDialogState. The constructor lays
 * out a loading stack whose body scrolls the rebuilt thread parts, a comment box and a decision
 * card, wires the edit fields into the state, and redraws on each `changed` signal. render()
 * switches between spinner, failure message and body, and sets the buttons' enabled state.
 * rebuildThread() recreates the summary, the rejection or return note, the attachments and the
 * comments, but only when the state's revision number has moved. Closing the dialog calls the
 * state's close(), so its running requests stop signalling.
 */
#include "panels/approval_thread_dialog.h"

#include "panels/approval_thread_dialog_state.h"
#include "panels/loading_stack.h"
#include "panels/workflow_chips.h"
#include "panels/workflow_vocab.h"
#include "panels/workflow_widgets.h"
#include "ui/buttons.h"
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

// The content size goes into the frame's Geometry. The two pads are the inner margins of the
// section cards and of the comment box, and the spinner size is for the small spinner beside the
// decision buttons.
constexpr QSize kContent(640, 540);
constexpr int kSectionPad = 14;
constexpr int kCommentBoxPad = 10;
constexpr int kSmallSpinner = 14;

// Looks shared by the section cards and by the quieter attachment and comment rows.
const CardFrame::Look kSection{color::surface, color::border, radius::card};
const CardFrame::Look kQuietRow{color::surfaceMuted, color::border, radius::pill};

// A card with a vertical layout `pad` inside it.
CardFrame* card(const CardFrame::Look& look, int pad, bool tappable, QWidget* parent, const QString& name) {
    // The frame's layout is the QVBoxLayout made here, which column() depends on.
    auto* frame = new CardFrame(look, tappable, parent);
    frame->setObjectName(name);
    auto* layout = new QVBoxLayout(frame);
    layout->setContentsMargins(pad, pad, pad, pad);
    layout->setSpacing(space::s);
    return frame;
}

QVBoxLayout* column(QWidget* w) {
    // The cast is unchecked, so it needs a widget whose layout is a QVBoxLayout, as every frame
    // from card() has.
    return static_cast<QVBoxLayout*>(w->layout());
}

QString orDash(const std::optional<QString>& text) {
    // A missing text and an empty text both show a dash, so a chip never shows a blank value.
    return text && !text->isEmpty() ? *text : QStringLiteral("—");
}

} // namespace

ApprovalThreadDialog::ApprovalThreadDialog(std::shared_ptr<core::Session> session, qint64 approvalId,
                                           QWidget* parent)
    : ui::DialogFrame(QStringLiteral("💬 审批详情"), Geometry{kContent, space::xxl, space::xxl, true},
                      parent) {
    setObjectName(QStringLiteral("approvalThreadDialog"));
    // The state's constructor starts loading before any signal below is connected, so the render()
    // call at the end draws the spinner from its loading flag.
    m_state = new ApprovalThreadDialogState(std::move(session), approvalId, this);

    // The tag starts hidden with a placeholder look; render() colours it and shows it once there
    // is an approval.
    m_tag = pillLabel(tag(QStringLiteral("pending")), this);
    m_tag->setObjectName(QStringLiteral("titleTag"));
    m_tag->hide();
    titleRow()->addWidget(m_tag);
    titleRow()->addStretch();

    auto* box = new QVBoxLayout(contentBox());
    box->setContentsMargins(0, 0, 0, 0);
    m_stack = new LoadingStack(contentBox());
    m_stack->setObjectName(QStringLiteral("threadStack"));
    box->addWidget(m_stack);

    // The scrolled column holds the rebuilt thread parts first, then the comment box and the
    // decision card, which are built once and kept across rebuilds.
    auto* content = new QWidget;
    auto* list = new QVBoxLayout(content);
    list->setContentsMargins(0, 0, space::xs, 0);
    list->setSpacing(space::l);
    m_thread = new QWidget(content);
    m_threadLayout = new QVBoxLayout(m_thread);
    m_threadLayout->setContentsMargins(0, 0, 0, 0);
    m_threadLayout->setSpacing(space::l);
    list->addWidget(m_thread);
    list->addWidget(buildCommentBox());
    list->addWidget(buildDecision());
    list->addStretch();
    QScrollArea* scroll = verticalScroll(content);
    scroll->setObjectName(QStringLiteral("threadScroll"));
    m_stack->setBody(scroll);

    connect(m_state, &ApprovalThreadDialogState::changed, this, &ApprovalThreadDialog::render);
    connect(m_state, &ApprovalThreadDialogState::notice, this,
            [this](const QString& text) { ui::Notice::show(this, text); });
    // The text is replaced only when it differs, so typing is not reset and no extra textChanged
    // round trip happens. After a comment is sent, the state passes an empty string, which clears
    // the field.
    connect(m_state, &ApprovalThreadDialogState::commentReplaced, this, [this](const QString& text) {
        if (m_commentField->toPlainText() != text)
            m_commentField->setPlainText(text);
    });
    // After close(), the state's pending loads and requests end without emitting changes or
    // notices to this dialog.
    connect(this, &QDialog::finished, m_state, &ApprovalThreadDialogState::close);
    render();
}

QWidget* ApprovalThreadDialog::buildCommentBox() {
    CardFrame* box = card(kSection, kCommentBoxPad, false, nullptr, QStringLiteral("commentBox"));
    auto* row = new QHBoxLayout;
    row->setSpacing(space::m);
    // The field grows from one to three lines. Each edit copies the text into the state, and
    // sendComment() trims that copy before sending it.
    m_commentField = new GrowingTextEdit(QStringLiteral("写下你的评论，参与协作…"), 1, 3, box);
    m_commentField->setObjectName(QStringLiteral("commentField"));
    m_sendButton = makeButton(ButtonLook::Filled, QStringLiteral("发送评论"), color::brand,
                              QStringLiteral("sendCommentButton"), box);
    row->addWidget(m_commentField, 1, Qt::AlignBottom);
    row->addWidget(m_sendButton, 0, Qt::AlignBottom);
    column(box)->addLayout(row);
    connect(m_commentField, &QPlainTextEdit::textChanged, this,
            [this] { m_state->setComment(m_commentField->toPlainText()); });
    connect(m_sendButton, &QPushButton::clicked, this, [this] { m_state->sendComment(); });
    ui::returnsFocusTo(m_sendButton, m_commentField);
    return box;
}

QWidget* ApprovalThreadDialog::buildDecision() {
    CardFrame* box = card(kSection, kSectionPad, false, nullptr, QStringLiteral("decisionSection"));
    m_decision = box;
    // render() hides the whole card unless the state offers a decision.
    column(box)->setSpacing(space::m);
    column(box)->addWidget(ui::label(QStringLiteral("审批操作"), ui::text::sectionTitle, box));
    // The reason is optional; the state sends it only when it is non-empty after trimming.
    m_reasonField = new GrowingTextEdit(QStringLiteral("拒绝 / 退回时填写原因（可选）"), 1, 2, box);
    m_reasonField->setObjectName(QStringLiteral("reasonField"));
    column(box)->addWidget(m_reasonField);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(space::m);
    m_decisionSpinner = new ui::Spinner(color::brand, kSmallSpinner, size::spinnerStroke, box);
    m_decisionSpinner->setObjectName(QStringLiteral("decisionSpinner"));
    m_approveButton = makeButton(ButtonLook::Filled, QStringLiteral("通过"), color::success,
                                 QStringLiteral("approveButton"), box);
    m_rejectButton = makeButton(ButtonLook::Outlined, QStringLiteral("拒绝"), color::danger,
                                QStringLiteral("rejectButton"), box);
    buttons->addStretch();
    buttons->addWidget(m_decisionSpinner);
    buttons->addWidget(m_approveButton);
    buttons->addWidget(m_rejectButton);
    column(box)->addLayout(buttons);
    connect(m_reasonField, &QPlainTextEdit::textChanged, this,
            [this] { m_state->setReason(m_reasonField->toPlainText()); });
    // Both buttons go through the session's decision tracker. A decision on this approval started
    // elsewhere, such as from a list card, therefore also disables them and shows the spinner.
    connect(m_approveButton, &QPushButton::clicked, this,
            [this] { m_state->resolve(api::Decision::Approved); });
    connect(m_rejectButton, &QPushButton::clicked, this,
            [this] { m_state->resolve(api::Decision::Rejected); });
    return box;
}

void ApprovalThreadDialog::render() {
    const auto& approval = m_state->approval();
    // While a reload runs, the tag keeps the look of the last loaded approval.
    if (approval) {
        applyPill(m_tag, tag(approval->status));
        m_tag->show();
    }
    if (m_state->loading()) {
        m_stack->showSpinner();
    } else if (m_state->failure()) {
        m_stack->showMessage(QStringLiteral("加载失败：") + *m_state->failure(), color::danger);
    } else {
        // The revision grows only on a successful load, so sending flags, decision spinners and
        // failed reloads redraw without rebuilding the thread widgets. For example, sending a
        // comment emits changed four times but rebuilds only once, after its reload lands.
        if (m_state->revision() != m_shownRevision) {
            m_shownRevision = m_state->revision();
            rebuildThread();
        }
        m_stack->showBody();
    }
    m_sendButton->setEnabled(!m_state->sending());
    m_decision->setVisible(m_state->decisionOffered());
    m_approveButton->setEnabled(!m_state->resolving());
    m_rejectButton->setEnabled(!m_state->resolving());
    m_decisionSpinner->setVisible(m_state->resolving());
}

void ApprovalThreadDialog::rebuildThread() {
    // Empties the layout and defers widget deletion with deleteLater, so no widget is destroyed
    // while one of its own signals is still being delivered.
    while (QLayoutItem* item = m_threadLayout->takeAt(0)) {
        if (QWidget* w = item->widget())
            w->deleteLater();
        delete item;
    }
    // Without an approval there is nothing to draw, and the thread stays empty.
    if (!m_state->approval())
        return;
    const api::Approval& a = *m_state->approval();

    // 1. What is asked, by whom, where.
    CardFrame* summary = card(kSection, kSectionPad, false, m_thread, QStringLiteral("summaryCard"));
    column(summary)->setSpacing(space::m);
    // A missing or empty title falls back to the id; for example, id 42 shows "#42".
    auto* title =
        new TextBlock(a.title && !a.title->isEmpty() ? *a.title : QStringLiteral("#") + QString::number(a.id),
                      {font::heading, color::textTitle, QFont::Bold}, summary);
    title->setObjectName(QStringLiteral("summaryTitle"));
    column(summary)->addWidget(title);
    auto* chipsHost = new QWidget(summary);
    auto* chips = new ui::FlowLayout(chipsHost, space::m, space::m);
    chips->addWidget(pillLabel(tag(a.status), chipsHost));
    chips->addWidget(
        new MetaChipView(metaChip(QStringLiteral("操作"), approvalActionName(a.action)), chipsHost));
    chips->addWidget(new MetaChipView(metaChip(QStringLiteral("数字员工"), orDash(a.deName)), chipsHost));
    // The session chip appears only when there is a session title, while the deName chip always
    // shows, with a dash when that name is missing.
    if (a.sessionTitle && !a.sessionTitle->isEmpty())
        chips->addWidget(new MetaChipView(metaChip(QStringLiteral("会话"), *a.sessionTitle), chipsHost));
    column(summary)->addWidget(chipsHost);
    if (a.description && !a.description->isEmpty()) {
        auto* description =
            new TextBlock(*a.description, {font::body, color::textBody, QFont::Normal, 0, 1.5}, summary);
        description->setObjectName(QStringLiteral("summaryDescription"));
        column(summary)->addWidget(description);
    }
    m_threadLayout->addWidget(summary);

    // 2. Why it was rejected.
    if (a.status == u"rejected" && a.rejectReason && !a.rejectReason->isEmpty()) {
        CardFrame* box = card({color::dangerBackground, color::dangerBackground, radius::card}, space::l,
                              false, m_thread, QStringLiteral("rejectionBox"));
        column(box)->addWidget(
            ui::label(QStringLiteral("❌ 已拒绝"), ui::text::sectionTitle.in(color::danger), box));
        const QString who =
            a.rejectedByName && !a.rejectedByName->isEmpty() ? *a.rejectedByName : QStringLiteral("审批人");
        QLabel* reason =
            ui::label(who + QStringLiteral("：") + *a.rejectReason, ui::text::body.in(color::danger), box);
        reason->setWordWrap(true);
        reason->setObjectName(QStringLiteral("rejectionReason"));
        column(box)->addWidget(reason);
        m_threadLayout->addWidget(box);
    }

    // 3. Why it was sent back.
    if (a.status == u"revision" && a.returnReason && !a.returnReason->isEmpty()) {
        CardFrame* box = card({color::neutralBackground, color::neutralBackground, radius::card}, space::l,
                              false, m_thread, QStringLiteral("returnBox"));
        column(box)->addWidget(ui::label(QStringLiteral("↩️ 已退回补充"),
                                         ui::text::sectionTitle.in(color::neutral), box));
        QLabel* reason = ui::label(*a.returnReason, ui::text::body, box);
        reason->setWordWrap(true);
        reason->setObjectName(QStringLiteral("returnReason"));
        column(box)->addWidget(reason);
        m_threadLayout->addWidget(box);
    }

    // 4. The files to review.
    if (!a.attachments.isEmpty()) {
        auto* files = new QWidget(m_thread);
        auto* fl = new QVBoxLayout(files);
        fl->setContentsMargins(0, 0, 0, 0);
        fl->setSpacing(space::m);
        // The heading carries the count; for example, three files give "（3）".
        fl->addWidget(ui::label(QStringLiteral("待审产出物 / 相关附件（%1）").arg(a.attachments.size()),
                                ui::text::sectionTitle, files));
        for (const api::Attachment& att : a.attachments) {
            // Each row is a tappable frame, and a tap anywhere on it opens the file through the
            // state.
            auto* row = new CardFrame(kQuietRow, true, files);
            row->setObjectName(QStringLiteral("attachmentRow"));
            auto* rl = new QHBoxLayout(row);
            rl->setContentsMargins(space::l, space::m + 2, space::l, space::m + 2);
            rl->setSpacing(space::m + 2);
            rl->addWidget(ui::label(QStringLiteral("📎"), ui::text::secondary.sized(font::input), row));
            auto* texts = new QVBoxLayout;
            texts->setSpacing(space::xxs);
            auto* name = new TextBlock(att.name && !att.name->isEmpty() ? *att.name : QStringLiteral("文件"),
                                       {font::body, color::brand, QFont::Medium, 1}, row);
            name->setObjectName(QStringLiteral("attachmentName"));
            texts->addWidget(name);
            // The size line appears only when the approval carries a size for the file.
            if (att.size) {
                QLabel* size = ui::label(kilobytes(*att.size), ui::text::caption.in(color::textCaption), row);
                size->setObjectName(QStringLiteral("attachmentSize"));
                texts->addWidget(size);
            }
            rl->addLayout(texts, 1);
            auto* download = new QLabel(row);
            download->setObjectName(QStringLiteral("attachmentDownload"));
            download->setPixmap(
                glyphIcon(Glyph::Download, color::textHint, size::icon).pixmap(size::icon, size::icon));
            rl->addWidget(download);
            // The lambda holds its own copy of the attachment, so it does not depend on the
            // approval that a later load replaces in the state.
            connect(row, &CardFrame::clicked, this, [this, att] { m_state->openAttachment(att); });
            fl->addWidget(row);
        }
        m_threadLayout->addWidget(files);
    }

    // 5. The discussion.
    auto* discussion = new QWidget(m_thread);
    auto* dl = new QVBoxLayout(discussion);
    dl->setContentsMargins(0, 0, 0, 0);
    dl->setSpacing(space::m);
    dl->addWidget(
        ui::label(QStringLiteral("评论（%1）").arg(a.comments.size()), ui::text::sectionTitle, discussion));
    // An empty discussion gets a placeholder line, while the heading still shows the count 0.
    if (a.comments.isEmpty()) {
        QLabel* none = ui::label(QStringLiteral("还没有评论，来聊聊吧～"), ui::text::empty, discussion);
        none->setObjectName(QStringLiteral("noComments"));
        dl->addWidget(none);
    }
    for (const api::ApprovalComment& c : a.comments) {
        CardFrame* item = card(kQuietRow, space::l, false, discussion, QStringLiteral("commentCard"));
        auto* head = new QHBoxLayout;
        head->setSpacing(space::m);
        // An author without a display name shows the user id; for example, user 7 becomes "用户#7".
        QLabel* author = ui::label(c.displayName && !c.displayName->isEmpty()
                                       ? *c.displayName
                                       : QStringLiteral("用户#") + QString::number(c.userId),
                                   ui::TextLook{color::textTitle, font::small, 700}, item);
        author->setObjectName(QStringLiteral("commentAuthor"));
        head->addWidget(author);
        QLabel* time = ui::label(fmtFull(c.createdAt), ui::text::caption.in(color::textCaption), item);
        time->setObjectName(QStringLiteral("commentTime"));
        head->addWidget(time);
        // The mention note is added only when the comment mentions at least one person.
        if (c.mentionCount > 0) {
            QLabel* mentions = ui::label(QStringLiteral("📣 提及 %1 人").arg(c.mentionCount),
                                         ui::text::caption.in(color::mention), item);
            mentions->setObjectName(QStringLiteral("commentMentions"));
            head->addWidget(mentions);
        }
        head->addStretch();
        column(item)->addLayout(head);
        QLabel* content = ui::label(c.content, ui::text::body, item);
        content->setObjectName(QStringLiteral("commentContent"));
        content->setWordWrap(true);
        // The comment text can be selected for copying, but these flags do not make links
        // clickable.
        content->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        column(item)->addWidget(content);
        dl->addWidget(item);
    }
    m_threadLayout->addWidget(discussion);
}

} // namespace vantrel::panels
