/*
 * Holds the task board's data and runs its loads. A search text that has rested for the delay
 * becomes m_query, and load fetches the cards for it. A reply is dropped if a newer load started
 * or close was called while it was on its way. Decisions go through the session's shared
 * ApprovalDecisions object: its in-flight changes redraw the board, and its resolved signal
 * reloads it. Once close is called, no load starts and the pending search is dropped.
 */
#include "panels/task_board_dialog_state.h"

#include "core/session.h"
#include "platform/async.h"

namespace vantrel::panels {

// The order here is the left-to-right column order that the dialog's m_columns mirrors.
const QStringList& TaskBoardDialogState::columns() {
    static const QStringList keys = {QStringLiteral("running"), QStringLiteral("waiting_approval"),
                                     QStringLiteral("done"), QStringLiteral("cancelled")};
    return keys;
}

bool TaskBoardDialogState::inColumn(const QString& key, const QString& status) {
    // failed has no column of its own and appears under cancelled. A status that is not one of the
    // keys appears in no column.
    if (key == u"cancelled")
        return status == u"cancelled" || status == u"failed";
    return key == status;
}

std::optional<qint64> TaskBoardDialogState::approvalIdOf(const api::TaskCard& card) {
    // Only an approval's source_id is an approval id; a goal's or an entity's would name an
    // unrelated approval.
    if (card.sourceType != u"approval")
        return std::nullopt;
    // The number is parsed in base 10 with an ok flag: "42" gives 42, while text with other
    // characters or an overflowing number gives none.
    bool ok = false;
    const qint64 id = card.sourceId.toLongLong(&ok, 10);
    if (!ok)
        return std::nullopt;
    return id;
}

TaskBoardDialogState::TaskBoardDialogState(std::shared_ptr<core::Session> session, QObject* parent)
    : TaskBoardDialogState(std::move(session), Timings(), parent) {}

TaskBoardDialogState::TaskBoardDialogState(std::shared_ptr<core::Session> session, const Timings& timings,
                                           QObject* parent)
    : QObject(parent), m_session(std::move(session)), m_timings(timings) {
    // The timer fires once and every onSearch restarts it, so only the last text of a burst of
    // typing is searched. PreciseTimer keeps the wait close to searchDelay.
    m_debounce.setSingleShot(true);
    m_debounce.setTimerType(Qt::PreciseTimer);
    connect(&m_debounce, &QTimer::timeout, this, [this] {
        // The query changes only when the timer fires, so query() reports the last text searched,
        // not the text being typed.
        m_query = m_pendingQuery;
        load();
    });
    const core::ApprovalDecisions* decisions = &m_session->decisions();
    // An in-flight change only alters whether buttons are enabled, so it triggers a redraw rather
    // than a reload.
    connect(decisions, &core::ApprovalDecisions::inFlightChanged, this, [this] {
        if (!m_closed)
            emit changed();
    });
    // A decision that has been taken can move a card between columns, so the board reloads.
    connect(decisions, &core::ApprovalDecisions::resolved, this, [this] { load(); }); // not awaited
    // m_query is still empty here, so the first load asks for the unfiltered board.
    load();
}

QList<api::TaskCard> TaskBoardDialogState::colCards(const QString& key) const {
    QList<api::TaskCard> out;
    for (const api::TaskCard& card : m_cards)
        if (inColumn(key, card.status))
            out.append(card);
    return out;
}

bool TaskBoardDialogState::deciding(const api::TaskCard& card) const {
    const auto id = approvalIdOf(card);
    // A card without an approval id is never reported as deciding.
    return id && m_session->decisions().inFlight(*id);
}

void TaskBoardDialogState::onSearch(const QString& text) {
    if (m_closed)
        return;
    m_pendingQuery = text;
    // Example: typing "a" and then "ab" 100 ms apart restarts the 300 ms timer. One load then
    // runs, for "ab", 300 ms after the second change.
    m_debounce.start(m_timings.searchDelay);
}

void TaskBoardDialogState::close() {
    m_closed = true;
    m_debounce.stop();
}

QCoro::Task<> TaskBoardDialogState::load() {
    if (m_closed)
        co_return;
    // Each load takes a new generation number. After the await, its reply is used only if no later
    // load has started.
    const quint64 generation = ++m_loadGeneration;
    m_loading = true;
    // The spinner shows at once. If this load is later overtaken, it leaves m_loading to the newer
    // load, which clears it.
    emit changed();

    QCoro::Task<Outcome<api::TaskListResult>> call =
        settle(this, m_session->api()->with(this).tasks(m_query.trimmed()));
    const Outcome<api::TaskListResult> result = co_await call;
    // Only the newest load (a later search, a reload after a decision) fills the board.
    if (m_closed || generation != m_loadGeneration)
        co_return;
    // A failed load is told from an empty board: it holds no cards and says why.
    if (result) {
        // A successful reply replaces all cards and clears any earlier failure.
        m_cards = result->cards;
        m_failure.reset();
    } else {
        m_cards.clear();
        // A failure clears the cards too, so a stale board is never shown next to an error.
        m_failure = result.error();
    }
    m_loading = false;
    emit changed();
}

QCoro::Task<> TaskBoardDialogState::resolve(api::TaskCard card, api::Decision decision) {
    const std::optional<qint64> approvalId = approvalIdOf(card);
    if (!approvalId) {
        if (!m_closed)
            emit notice(QStringLiteral("无法解析审批 ID"));
        co_return;
    }
    // This local copy keeps the session and its decisions object alive for the whole await.
    const std::shared_ptr<core::Session> session = m_session; // the decision's owner, while it runs
    QCoro::Task<Outcome<bool>> call = settle(this, session->decisions().decide(*approvalId, decision));
    const Outcome<bool> decided = co_await call;
    // A board that closed during the wait shows no notice.
    if (m_closed)
        co_return;
    // A decision that completes with false reports nothing.
    if (!decided)
        emit notice(QStringLiteral("操作失败：") + decided.error());
    else if (decided.value())
        emit notice(decision == api::Decision::Approved ? QStringLiteral("已通过")
                                                        : QStringLiteral("已拒绝"));
}

} // namespace vantrel::panels
