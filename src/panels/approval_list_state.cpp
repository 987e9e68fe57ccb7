/*
 * Holds the approvals list's selected tab, its rows and a loading flag, and turns the session's
 * shared decision tracker into `changed` signals so cards can show which approvals are being
 * decided. The constructor and selectTab() start load(), which numbers each request so only the
 * newest one fills m_approvals. A decision that resolves anywhere in the session also starts a
 * load. Once close() has run, no later load runs and no change or notice is emitted.
 */
#include "panels/approval_list_state.h"

#include "core/session.h"
#include "platform/async.h"

#include <QPointer>
#include <exception>

namespace vantrel::panels {

// Built once on first call; its order is the order of the tabs, and emptyText() looks keys up in
// it.
const QList<ApprovalsDialogState::Tab>& ApprovalsDialogState::tabs() {
    static const QList<Tab> list = {
        {QStringLiteral("pending"), QStringLiteral("待我审批"), QStringLiteral("当前没有需要你审批的任务 🎉")},
        {QStringLiteral("approved"), QStringLiteral("已通过"), QStringLiteral("你还没有通过过任何审批")},
        {QStringLiteral("rejected"), QStringLiteral("已拒绝"), QStringLiteral("你还没有拒绝过任何审批")},
        {QStringLiteral("mine"), QStringLiteral("我发起的"), QStringLiteral("你还没有发起过任何审批 🎉")},
    };
    return list;
}

ApprovalsDialogState::ApprovalsDialogState(std::shared_ptr<core::Session> session, QObject* parent)
    : QObject(parent), m_session(std::move(session)) {
    // The tracker belongs to the session, so a decision started from another view of the same
    // approval shows here too.
    const core::ApprovalDecisions* decisions = &m_session->decisions();
    connect(decisions, &core::ApprovalDecisions::inFlightChanged, this, [this] {
        if (!m_closed)
            emit changed();
    });
    connect(decisions, &core::ApprovalDecisions::resolved, this, [this] { load(); }); // not awaited
    load();
}

bool ApprovalsDialogState::deciding(qint64 approvalId) const {
    return m_session->decisions().inFlight(approvalId);
}

QString ApprovalsDialogState::emptyText() const {
    for (const Tab& t : tabs())
        if (t.key == m_tab)
            return t.emptyText;
    // An unknown tab key gives an empty string.
    return {};
}

void ApprovalsDialogState::close() {
    m_closed = true;
}

void ApprovalsDialogState::selectTab(const QString& key) {
    m_tab = key;
    load();
}

QCoro::Task<> ApprovalsDialogState::load() {
    if (m_closed)
        co_return;
    // Each call takes a new number. For example, the constructor's load is 1; tapping one tab and
    // then another gives loads 2 and 3, and if load 2 answers last it is dropped.
    const quint64 generation = ++m_loadGeneration;
    m_loading = true;
    emit changed();

    // The state may be deleted while the request runs; the QPointer tells that apart after the
    // await, and the copied api pointer keeps the client alive meanwhile.
    QPointer<ApprovalsDialogState> self(this);
    const std::shared_ptr<api::ApiClient> api = m_session->api();
    QList<api::Approval> loaded;
    try {
        QCoro::Task<QList<api::Approval>> call = api->approvals(m_tab);
        loaded = co_await call;
    } catch (...) {
        // a failed load shows the tab's empty text
    }
    // Only the newest load (another tab tapped since, a later reload) fills the list.
    if (!self || m_closed || generation != m_loadGeneration)
        co_return;
    // Only the newest load gets here; a superseded load leaves m_loading true for the newer one to
    // clear.
    m_approvals = std::move(loaded);
    m_loading = false;
    emit changed();
}

QCoro::Task<> ApprovalsDialogState::resolve(qint64 approvalId, api::Decision decision) {
    QPointer<ApprovalsDialogState> self(this);
    const std::shared_ptr<core::Session> session = m_session;
    std::exception_ptr failure;
    try {
        // Nothing reloads here: the list reloads through the resolved connection made in the
        // constructor, and a failure becomes a notice only while the state is still open.
        QCoro::Task<bool> call = session->decisions().decide(approvalId, decision);
        co_await call;
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure && self && !m_closed)
        emit notice(QStringLiteral("操作失败：") + errorText(failure));
}

} // namespace vantrel::panels
