/*
 * Keeps one approval's thread dialog in step with the server and with the session's shared
 * decision tracker. The constructor subscribes to the tracker and starts load(). Each load takes a
 * new generation number, so only the newest reply is applied, and a successful one bumps the
 * revision that views redraw on. sendComment() refreshes by awaiting load() itself; a decision
 * refreshes through the tracker's resolved signal. After close(), every pending coroutine returns
 * on resuming without touching state or emitting.
 */
#include "panels/approval_thread_state.h"

#include "core/session.h"
#include "panels/workflow_widgets.h"
#include "platform/async.h"
#include "platform/launcher.h"

#include <QPointer>
#include <QUrl>
#include <exception>

namespace vantrel::panels {

ApprovalThreadDialogState::ApprovalThreadDialogState(std::shared_ptr<core::Session> session,
                                                     qint64 approvalId, QObject* parent)
    : QObject(parent), m_session(std::move(session)), m_approvalId(approvalId) {
    const core::ApprovalDecisions* decisions = &m_session->decisions();
    // Only this approval's in-flight changes matter, since they flip resolving(); after close()
    // the signal is swallowed.
    connect(decisions, &core::ApprovalDecisions::inFlightChanged, this, [this](qint64 id) {
        if (id == m_approvalId && !m_closed)
            emit changed();
    });
    // A decision on this id taken from any screen triggers a reload; a closed dialog needs no
    // check here because load() returns at once.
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
    // If load A takes generation 1 and load B starts before A's reply and takes 2, A's reply is
    // dropped at the check below because 1 != 2.
    const quint64 generation = ++m_loadGeneration;
    m_loading = true;
    m_failure.reset();
    emit changed();

    // The object may be deleted while the request is awaited; the QPointer lets the resumed
    // coroutine see that before it reads any member.
    QPointer<ApprovalThreadDialogState> self(this);
    const std::shared_ptr<api::ApiClient> api = m_session->api();
    std::optional<api::Approval> loaded;
    std::exception_ptr failure;
    try {
        QCoro::Task<api::Approval> call = api->approvalDetail(m_approvalId);
        loaded = co_await call;
    } catch (...) {
        failure = std::current_exception();
    }
    // A load started later decides what shows.
    if (!self || m_closed || generation != m_loadGeneration)
        co_return;
    // A failure leaves m_approval and m_revision as they were, so the thread keeps its last good
    // approval and views do not redraw it.
    if (failure)
        m_failure = errorText(failure);
    else {
        m_approval = std::move(loaded);
        ++m_revision;
    }
    m_loading = false;
    emit changed();
}

QCoro::Task<> ApprovalThreadDialogState::sendComment() {
    const QString content = m_comment.trimmed();
    if (content.isEmpty() || m_sending)
        co_return;
    m_sending = true;
    emit changed();

    QPointer<ApprovalThreadDialogState> self(this);
    const std::shared_ptr<api::ApiClient> api = m_session->api();
    std::exception_ptr failure;
    try {
        QCoro::Task<> call = api->postComment(m_approvalId, content);
        co_await call;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self || m_closed)
        co_return;
    if (failure) {
        emit notice(QStringLiteral("评论发送失败：") + errorText(failure));
    } else {
        // The text is emptied and announced before the reload, so the editor clears at once;
        // m_sending stays true until the reload ends, which blocks a second send meanwhile.
        m_comment.clear();
        emit commentReplaced(m_comment);
        QCoro::Task<> reload = load();
        co_await reload;
        // The reload may outlive the dialog, so the object is checked again before m_sending is
        // reset.
        if (!self || m_closed)
            co_return;
    }
    m_sending = false;
    emit changed();
}

QCoro::Task<> ApprovalThreadDialogState::resolve(api::Decision decision) {
    // A blank or whitespace-only reason is sent as no reason (nullopt) rather than as an empty
    // string.
    const QString reason = m_reason.trimmed();
    const std::optional<QString> sentReason =
        reason.isEmpty() ? std::nullopt : std::optional<QString>(reason);
    QPointer<ApprovalThreadDialogState> self(this);
    // The local copy of the session keeps the decision tracker alive for the whole awaited call,
    // even if the dialog is destroyed meanwhile.
    const std::shared_ptr<core::Session> session = m_session;
    std::exception_ptr failure;
    try {
        QCoro::Task<bool> call = session->decisions().decide(m_approvalId, decision, sentReason);
        co_await call;
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure && self && !m_closed)
        emit notice(QStringLiteral("操作失败：") + errorText(failure));
}

QCoro::Task<> ApprovalThreadDialogState::openAttachment(api::Attachment attachment) {
    std::optional<QString> address = attachment.url;
    // The storage key is asked only when the direct url is missing or not a web address and the
    // key is non-empty. The address is reset first, so a non-web url can never be opened
    // afterwards.
    if ((!address || !isWebAddress(*address)) && attachment.key && !attachment.key->isEmpty()) {
        QPointer<ApprovalThreadDialogState> self(this);
        const std::shared_ptr<api::ApiClient> api = m_session->api();
        address.reset();
        try {
            QCoro::Task<std::optional<QString>> call = api->attachmentUrl(*attachment.key);
            address = co_await call;
        } catch (...) {
            // a failed request counts as no address
        }
        if (!self || m_closed)
            co_return;
    }
    if (address && isWebAddress(*address)) {
        platform::Launcher::openUrl(QUrl(*address));
        co_return;
    }
    if (!m_closed)
        emit notice(QStringLiteral("该附件暂无可下载链接"));
}

} // namespace vantrel::panels
