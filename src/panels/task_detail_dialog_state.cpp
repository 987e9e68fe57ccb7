/*
 * Keeps the task detail's state and runs its three requests: loading the approval behind the card,
 * deciding it through the session's shared decisions, and cancelling the task. Each step that
 * changes what is shown emits changed(), and outcomes the user should read go out as notice(). The
 * constructor listens to the session's decisions, so a decision taken from any screen refreshes
 * the in-flight state and reloads this approval. Each coroutine checks m_closed after its await
 * and drops the result once close() has been called.
 */
#include "panels/task_detail_dialog_state.h"

#include "api/json_read.h"
#include "core/session.h"
#include "panels/workflow_vocab.h"
#include "platform/async.h"

#include <utility>

namespace vantrel::panels {

// Walks the payload's own keys and keeps only those in the label table, so rows follow the
// payload's order, not the table's; a non-object payload gives no rows. For
// {"priority":"high","x":1,"note":"null"} the result is one row, 优先级 高: x has no label and the
// note is dropped.
QList<TaskDetailDialogState::PayloadRow> TaskDetailDialogState::payloadRows(const api::Json& payload) {
    static const QList<std::pair<const char*, QString>> labels = {
        {"note", QStringLiteral("备注")},       {"assignee", QStringLiteral("负责人")},
        {"reason", QStringLiteral("原因")},     {"due_at", QStringLiteral("截止时间")},
        {"priority", QStringLiteral("优先级")},
    };
    QList<PayloadRow> rows;
    if (!payload.is_object())
        return rows;
    for (auto it = payload.begin(); it != payload.end(); ++it) {
        const auto label = std::find_if(labels.begin(), labels.end(),
                                        [&](const auto& entry) { return it.key() == entry.first; });
        if (label == labels.end())
            continue;
        // A value textOf cannot read becomes empty and is dropped with the rest.
        QString text = api::read::textOf(it.value()).value_or(QString());
        if (text.isEmpty() || text == u"null" || text == u"undefined")
            continue;
        if (it.key() == "priority")
            text = priorityLabel(text);
        rows.append({label->second, text});
    }
    return rows;
}

TaskDetailDialogState::TaskDetailDialogState(std::shared_ptr<core::Session> session, api::TaskCard card,
                                             QObject* parent)
    : QObject(parent), m_session(std::move(session)), m_card(std::move(card)) {
    const core::ApprovalDecisions* decisions = &m_session->decisions();
    // Only a change for this card's approval repaints, and none after close(); approvalId() is
    // empty for a card not from an approval, so such a card never matches.
    connect(decisions, &core::ApprovalDecisions::inFlightChanged, this, [this](qint64 id) {
        if (id == approvalId() && !m_closed)
            emit changed();
    });
    // The reloaded approval is no longer pending: the decision is no longer offered.
    connect(decisions, &core::ApprovalDecisions::resolved, this, [this](qint64 id) {
        // Whoever took the decision, the approval is read again so pending() and the offered
        // buttons follow the server; loadApproval itself returns early after close().
        if (id == approvalId())
            loadApproval(); // not awaited
    });
    // A card from an approval without a source_id loads nothing and keeps no approval, no loading
    // flag and no failure.
    if (fromApproval() && !m_card.sourceId.isEmpty())
        loadApproval();
}

bool TaskDetailDialogState::resolving() const {
    // Asks the session's shared decisions rather than local state, so a decision started elsewhere
    // also shows here; false when the card has no integer approval id.
    const std::optional<qint64> id = approvalId();
    return id && m_session->decisions().inFlight(*id);
}

std::optional<qint64> TaskDetailDialogState::approvalId() const {
    if (!fromApproval())
        return std::nullopt;
    bool ok = false;
    // Base 10 only: a source_id such as "12a" or "0x1f" fails, and the card then behaves as if it
    // had no approval.
    const qint64 id = m_card.sourceId.toLongLong(&ok, 10);
    if (!ok)
        return std::nullopt;
    return id;
}

bool TaskDetailDialogState::mayDecide() const {
    return m_approval && m_approval->canApprove;
}

bool TaskDetailDialogState::pending() const {
    return m_approval && m_approval->status == u"pending";
}

bool TaskDetailDialogState::decisionOffered() const {
    // While the first load runs or after it fails, m_approval is empty and no decision is offered.
    return fromApproval() && mayDecide() && pending();
}

bool TaskDetailDialogState::cancelOffered() const {
    // Depends only on the card given at construction; the three terminal statuses hide the button
    // even when canCancel is set.
    const QString& s = m_card.status;
    return m_card.canCancel && s != u"done" && s != u"cancelled" && s != u"failed";
}

void TaskDetailDialogState::close() {
    // Only sets the flag: requests already sent keep running, and each coroutine returns after its
    // await without touching state or emitting.
    m_closed = true;
}

QCoro::Task<> TaskDetailDialogState::loadApproval() {
    const std::optional<qint64> id = approvalId();
    if (!id || m_closed)
        co_return;
    // A load overtaken by a later one drops its reply. With loads 1 and 2 started, reply 1
    // arriving after reply 2 is ignored, and if it arrives first it is ignored too while m_loading
    // stays true until reply 2.
    const quint64 generation = ++m_loadGeneration;
    m_loading = true;
    // The previous approval is kept during a reload so the buttons don't vanish; only the failure
    // text is cleared.
    m_failure.reset();
    emit changed();

    QCoro::Task<Outcome<api::Approval>> call = settle(this, m_session->api()->with(this).approvalDetail(*id));
    Outcome<api::Approval> loaded = co_await call;
    if (m_closed || generation != m_loadGeneration)
        co_return;
    if (!loaded)
        m_failure = loaded.error();
    else
        m_approval = std::move(loaded).value();
    m_loading = false;
    emit changed();
    // A decision notice held back by resolve() goes out after this changed(), so it appears once
    // the view shows the reloaded status; it is sent after a failed reload too.
    if (m_noticeAfterLoad)
        emit notice(*std::exchange(m_noticeAfterLoad, std::nullopt));
}

QCoro::Task<> TaskDetailDialogState::resolve(api::Decision decision) {
    const std::optional<qint64> id = approvalId();
    if (!id)
        co_return;
    const std::shared_ptr<core::Session> session = m_session; // the decision's owner, while it runs
    QCoro::Task<Outcome<bool>> call = settle(this, session->decisions().decide(*id, decision));
    const Outcome<bool> decided = co_await call;
    if (m_closed)
        co_return;
    // A result of false gives no notice; only an error or true does.
    if (!decided) {
        emit notice(QStringLiteral("操作失败：") + decided.error());
    } else if (decided.value()) {
        // The reload that the decision started is on its way: the notice follows it.
        const QString done =
            decision == api::Decision::Approved ? QStringLiteral("已通过") : QStringLiteral("已拒绝");
        // When the reload started by the resolved signal is running, the notice waits in
        // m_noticeAfterLoad for loadApproval to send it.
        if (m_loading)
            m_noticeAfterLoad = done;
        else
            emit notice(done);
    }
}

QCoro::Task<> TaskDetailDialogState::cancel() {
    // A second press while a cancel runs does nothing.
    if (m_cancelling)
        co_return;
    m_cancelling = true;
    emit changed();

    // Cancelling is what the user asked for: it is sent to its end even when the dialog goes.
    QCoro::Task<Outcome<void>> call = settle(this, m_session->api()->cancelTask(m_card.id));
    const Outcome<void> done = co_await call;
    if (m_closed)
        co_return;
    m_cancelling = false;
    emit changed();
    // cancelError turns a known refusal code into its own sentence.
    if (!done)
        emit notice(cancelError(done.error()));
    else
        emit cancelled();
}

} // namespace vantrel::panels
