/*
 * Loads one approval's detail for the thread dialog. It also keeps the comment and reason drafts,
 * the sending and loading flags, and a revision number that rises on each successful load.
 * Decisions go through the session's shared tracker, whose signals for this approval id become
 * `changed` signals or a reload here. Each await is followed by a closed check, so a dialog that
 * has gone gets no signal from what was still running.
 */
#include "panels/approval_thread_dialog_state.h"

#include "core/session.h"
#include "panels/workflow_widgets.h"
#include "platform/async.h"
#include "platform/launcher.h"

#include <QUrl>

namespace vantrel::panels {

ApprovalThreadDialogState::ApprovalThreadDialogState(std::shared_ptr<core::Session> session,
                                                     qint64 approvalId, QObject* parent)
    : QObject(parent), m_session(std::move(session)), m_approvalId(approvalId) {
    const core::ApprovalDecisions* decisions = &m_session->decisions();
    // Signals for other approvals are ignored.
    connect(decisions, &core::ApprovalDecisions::inFlightChanged, this, [this](qint64 id) {
        if (id == m_approvalId && !m_closed)
            emit changed();
    });
    connect(decisions, &core::ApprovalDecisions::resolved, this, [this](qint64 id) {
        if (id == m_approvalId)
            load(); // not awaited
    });
    load();
}

bool ApprovalThreadDialogState::resolving() const {
    return m_session->decisions().inFlight(m_approvalId);
}

bool ApprovalThreadDialogState::decisionOffered() const {
    // A decision is offered only when the loaded approval says the user can approve it, and only
    // while it is pending.
    return m_approval && m_approval->canApprove && m_approval->status == u"pending";
}

void ApprovalThreadDialogState::setComment(const QString& text) {
    m_comment = text;
}

void ApprovalThreadDialogState::setReason(const QString& text) {
    m_reason = text;
}

void ApprovalThreadDialogState::close() {
    m_closed = true;
}

QCoro::Task<> ApprovalThreadDialogState::load() {
    if (m_closed)
        co_return;
    const quint64 generation = ++m_loadGeneration;
    m_loading = true;
    // The previous failure is cleared, so render() shows the spinner instead of the old message.
    m_failure.reset();
    emit changed();

    QCoro::Task<Outcome<api::Approval>> call =
        settle(this, m_session->api()->with(this).approvalDetail(m_approvalId));
    Outcome<api::Approval> loaded = co_await call;
    // A load started later decides what shows.
    if (m_closed || generation != m_loadGeneration)
        co_return;
    // A failed reload keeps the last approval but sets m_failure, which render() shows in place of
    // the thread.
    if (!loaded)
        m_failure = loaded.error();
    else {
        m_approval = std::move(loaded).value();
        ++m_revision;
    }
    m_loading = false;
    emit changed();
}

QCoro::Task<> ApprovalThreadDialogState::sendComment() {
    const QString content = m_comment.trimmed();
    // A blank or whitespace-only comment is not sent, and a second tap while one is on its way is
    // ignored.
    if (content.isEmpty() || m_sending)
        co_return;
    m_sending = true;
    emit changed();

    // A comment is what the user wrote: it is sent to its end even when the dialog goes.
    QCoro::Task<Outcome<void>> call = settle(this, m_session->api()->postComment(m_approvalId, content));
    const Outcome<void> sent = co_await call;
    if (m_closed)
        co_return;
    // On failure the draft stays, so the user can send it again.
    if (!sent) {
        emit notice(QStringLiteral("评论发送失败：") + sent.error());
    } else {
        m_comment.clear();
        emit commentReplaced(m_comment);
        // m_sending stays true through the reload, so the send button stays disabled until the new
        // comments are shown.
        QCoro::Task<> reload = load(); // unwinds this coroutine too when the state goes meanwhile
        co_await reload;
        if (m_closed)
            co_return;
    }
    m_sending = false;
    emit changed();
}

QCoro::Task<> ApprovalThreadDialogState::resolve(api::Decision decision) {
    const QString reason = m_reason.trimmed();
    // A reason made only of spaces is sent as no reason.
    const std::optional<QString> sentReason =
        reason.isEmpty() ? std::nullopt : std::optional<QString>(reason);
    const std::shared_ptr<core::Session> session = m_session; // the decision's owner, while it runs
    QCoro::Task<Outcome<bool>> call =
        settle(this, session->decisions().decide(m_approvalId, decision, sentReason));
    const Outcome<bool> decided = co_await call;
    if (!decided && !m_closed)
        emit notice(QStringLiteral("操作失败：") + decided.error());
}

// The attachment is taken by value, so the coroutine keeps its own copy across its awaits.
QCoro::Task<> ApprovalThreadDialogState::openAttachment(api::Attachment attachment) {
    std::optional<QString> address = attachment.url;
    // A stored URL is used when it is a web address; otherwise, if the attachment has a non-empty
    // key, a fresh address is requested by that key.
    if ((!address || !isWebAddress(*address)) && attachment.key && !attachment.key->isEmpty()) {
        QCoro::Task<Outcome<std::optional<QString>>> call =
            settle(this, m_session->api()->with(this).attachmentUrl(*attachment.key));
        const Outcome<std::optional<QString>> found = co_await call;
        if (m_closed)
            co_return;
        address = found ? found.value() : std::nullopt; // a failed request counts as no address
    }
    if (address && isWebAddress(*address)) {
        // The launcher returns a text only when it did not open the address, and that text becomes
        // a notice.
        const std::optional<QString> refused =
            platform::Launcher::openUrlOrNotice(QUrl(*address), attachment.name.value_or(QString()));
        if (refused && !m_closed)
            emit notice(*refused);
        co_return;
    }
    // With neither a stored nor a fetched web address, the user is told there is no download link.
    if (!m_closed)
        emit notice(QStringLiteral("该附件暂无可下载链接"));
}

} // namespace vantrel::panels
