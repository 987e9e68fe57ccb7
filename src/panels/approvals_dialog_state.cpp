/*
 * Holds the approvals list dialog's data: the selected tab's approvals fetched through the API,
 * and decisions handed to the session's decision tracker. The constructor subscribes to the
 * tracker, redrawing on any in-flight change and reloading on any resolution, then loads the
 * "pending" tab. selectTab() and those signals start loads, and a generation counter lets only the
 * newest one update the list.
 */
#include "panels/approvals_dialog_state.h"

#include "core/session.h"
#include "platform/async.h"

namespace vantrel::panels {

const QList<ApprovalsDialogState::Tab>& ApprovalsDialogState::tabs() {
    // Built once on first call and shared by every instance; its order is the order the tabs
    // appear in.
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
    const core::ApprovalDecisions* decisions = &m_session->decisions();
    // Any approval's in-flight change redraws, because any card in the list may show deciding().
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
    // A tab key that matches no entry yields an empty string.
    for (const Tab& t : tabs())
        if (t.key == m_tab)
            return t.emptyText;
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
    const quint64 generation = ++m_loadGeneration;
    m_loading = true;
    emit changed();

    // settle turns the call's result or thrown error into an Outcome, which is tested below by its
    // boolean conversion and read through value() or error().
    QCoro::Task<Outcome<QList<api::Approval>>> call =
        settle(this, m_session->api()->with(this).approvals(m_tab));
    Outcome<QList<api::Approval>> loaded = co_await call;
    // Only the newest load (another tab tapped since, a later reload) fills the list.
    if (m_closed || generation != m_loadGeneration)
        co_return;
    // A failed load is told from an empty list: it holds no approvals and says why.
    if (loaded) {
        m_approvals = std::move(loaded).value();
        m_failure.reset();
    } else {
        // Clearing the list lets a view tell a failed load (empty, with a failure) from a tab that
        // simply has no approvals (empty, no failure).
        m_approvals.clear();
        m_failure = loaded.error();
    }
    m_loading = false;
    emit changed();
}

QCoro::Task<> ApprovalsDialogState::resolve(qint64 approvalId, api::Decision decision) {
    // The decision runs on the session's tracker, so the copy keeps the session alive until the
    // awaited call ends.
    const std::shared_ptr<core::Session> session = m_session; // the decision's owner, while it runs
    QCoro::Task<Outcome<bool>> call = settle(this, session->decisions().decide(approvalId, decision));
    const Outcome<bool> decided = co_await call;
    if (!decided && !m_closed)
        emit notice(QStringLiteral("操作失败：") + decided.error());
}

} // namespace vantrel::panels
