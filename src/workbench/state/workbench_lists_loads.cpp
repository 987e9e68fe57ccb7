// Loading the lists and counters, and the quiet poll.
#include "workbench/state/workbench_lists.h"

#include "api/chat_records.h"
#include "api/group_records.h"
#include "api/intel_records.h"
#include "api/json_read.h"
#include "api/reception_records.h"
#include "core/intel_seen.h"
#include "platform/async.h"
#include "workbench/state/workbench_screen_state.h"

#include <QPointer>
#include <QTimer>
#include <algorithm>

namespace vantrel::workbench {

// Quiet refreshes (the poll, the live events, the end of a reply) share runs. A run starts at
// once when none runs and the last one started at least a gap ago (so a single event shows at
// once); otherwise the request waits for the next run, which starts a gap after the last start
// and serves every request asked meanwhile. A flood of events thus costs one refresh a gap, not
// one each. An awaited quiet refresh ends once a run that started after it was asked has ended.
QCoro::Task<> WorkbenchLists::loadLists(bool quiet) {
    if (!quiet || !m_state.mounted()) {
        co_await loadListsOnce(quiet);
        co_return;
    }
    QuietRefresh& refresh = m_quietRefresh;
    const quint64 wanted = refresh.started + 1;
    refresh.asked = true;
    startQuietRunWhenDue();
    // The run's latch opens also when the lists stop (stopPoll) or the run unwinds.
    const QPointer<WorkbenchLists> alive(this);
    while (alive && m_state.mounted() && refresh.finished < wanted) {
        const std::shared_ptr<Latch> ended = refresh.ended;
        co_await ended->wait();
    }
}

void WorkbenchLists::startQuietRunWhenDue() {
    QuietRefresh& refresh = m_quietRefresh;
    if (!refresh.asked || refresh.running || (refresh.due && refresh.due->isActive()) || !m_state.mounted())
        return;
    const qint64 gap = m_state.timings().quietRefreshGap.count();
    // A clock put back counts as a start just now.
    const qint64 since =
        refresh.lastStart ? std::max<qint64>(0, refresh.lastStart->msecsTo(clockNow())) : gap;
    if (since >= gap) {
        runQuietRefresh();
        return;
    }
    if (!refresh.due) {
        refresh.due = new QTimer(this);
        refresh.due->setSingleShot(true);
        refresh.due->setTimerType(Qt::PreciseTimer);
        connect(refresh.due, &QTimer::timeout, this, [this] {
            if (!m_quietRefresh.running && m_state.mounted())
                runQuietRefresh();
        });
    }
    refresh.due->start(int(gap - since));
}

QCoro::Task<> WorkbenchLists::runQuietRefresh() {
    // Opens a run's latch when the run ends, also when it unwinds because the lists have gone.
    struct WakeAtEnd {
        std::shared_ptr<Latch> latch;
        ~WakeAtEnd() { latch->open(); }
    };
    QuietRefresh& refresh = m_quietRefresh;
    // The run ends the reconcile of the replies, which does not stop when the state goes.
    const QPointer<WorkbenchLists> alive(this);
    refresh.running = true;
    refresh.asked = false;
    ++refresh.started;
    refresh.lastStart = clockNow();
    {
        const WakeAtEnd wake{refresh.ended};
        co_await loadListsOnce(true);
        if (!alive)
            co_return;
        ++refresh.finished;
        refresh.ended = std::make_shared<Latch>();
    }
    refresh.running = false;
    // Requests asked while it ran: the next run, a gap after this one's start.
    startQuietRunWhenDue();
}

// The four lists are requested together; a failure of any keeps all the old ones.
QCoro::Task<> WorkbenchLists::loadListsOnce(bool quiet) {
    if (!m_state.mounted())
        co_return;
    if (!quiet) {
        m_listsLoading = true;
        m_state.notify();
    }

    api::ApiClient& api = m_state.api();
    QCoro::Task<Outcome<QList<api::DigitalEmployee>>> employeesCall =
        settle(this, api.with(this).digitalEmployees());
    QCoro::Task<Outcome<QList<api::Peer>>> peersCall = settle(this, api.with(this).peers());
    QCoro::Task<Outcome<QList<api::Group>>> groupsCall = settle(this, api.with(this).groups());
    QCoro::Task<Outcome<qint64>> unreadCall = settle(this, api.with(this).unreadCount());
    Outcome<QList<api::DigitalEmployee>> newEmployees = co_await employeesCall;
    Outcome<QList<api::Peer>> newPeers = co_await peersCall;
    Outcome<QList<api::Group>> newGroups = co_await groupsCall;
    const Outcome<qint64> newUnread = co_await unreadCall;
    if (!m_state.mounted())
        co_return;

    // The first failure in this order is the one shown.
    const QString failure = !newEmployees ? newEmployees.error()
                            : !newPeers   ? newPeers.error()
                            : !newGroups  ? newGroups.error()
                            : !newUnread  ? newUnread.error()
                                          : QString();
    if (!newEmployees || !newPeers || !newGroups || !newUnread) {
        if (!quiet)
            m_state.showNotice(QStringLiteral("加载列表失败：") + failure);
        // Lists never loaded are not empty lists: the sidebar says why, in place of its rows. A
        // quiet load only updates a failure already shown.
        if (!m_listsLoaded && (!quiet || m_loadFailure)) {
            m_loadFailure = failure;
            m_state.notify();
        }
    } else {
        auto intel = loadIntel();
        co_await intel;
        if (!m_state.mounted())
            co_return;
        m_employees = std::move(newEmployees).value();
        m_peers = std::move(newPeers).value();
        m_groups = std::move(newGroups).value();
        m_state.frame().setUnreadCount(newUnread.value());
        m_listsLoaded = true;
        m_loadFailure.reset();
        m_state.notify();
    }
    if (!quiet) {
        m_listsLoading = false;
        m_state.notify();
    }
    if (!m_directoryLoaded)
        loadColleagues();
    auto reconcile = m_state.reconcileDeStreaming();
    co_await reconcile;
}

void WorkbenchLists::retryLoad() {
    if (m_state.mounted())
        loadLists(false);
}

// A failure: the next list load tries again.
QCoro::Task<> WorkbenchLists::loadColleagues() {
    QCoro::Task<Outcome<api::Json>> call = settle(this, m_state.api().with(this).directory(QString()));
    const Outcome<api::Json> loaded = co_await call;
    if (!loaded || !m_state.mounted())
        co_return;
    QList<api::Json> entries;
    if (loaded->is_array()) {
        for (const api::Json& item : loaded.value())
            entries.append(item);
    }
    m_directory = std::move(entries);
    m_directoryLoaded = true;
    m_state.notify();
}

// A failed check keeps the time and the dot as they were.
QCoro::Task<> WorkbenchLists::loadIntel() {
    QCoro::Task<Outcome<api::IntelUnread>> call = settle(this, m_state.api().with(this).intelUnread());
    const Outcome<api::IntelUnread> unread = co_await call;
    if (!unread || !m_state.mounted())
        co_return;
    const std::optional<api::User>& u = m_state.user();
    const std::optional<QString> seen = IntelSeenStore::get(u ? u->username : QString());
    const QString& latest = unread->latestAt;
    m_intelLatestAt = latest;
    m_intelUnseen = !latest.isEmpty() && (!seen || latest > *seen);
    m_state.notify();
}

// A failed read of the queue says nothing about the user's role: the entry row and its counters
// stay as they were, and the next poll reads the queue again.
QCoro::Task<> WorkbenchLists::loadReception() {
    QCoro::Task<Outcome<api::ReceptionQueue>> call = settle(this, m_state.api().with(this).receptionQueue());
    const Outcome<api::ReceptionQueue> queue = co_await call;
    if (!m_state.mounted())
        co_return;
    m_receptionFailed = !queue;
    if (!queue)
        co_return;
    QString latest;
    for (const api::ReceptionSession& s : queue->items) {
        if (s.updatedAt && !s.updatedAt->isEmpty() && *s.updatedAt > latest)
            latest = *s.updatedAt;
    }
    m_isReceptionist = queue->isReceptionist;
    m_receptionWaiting = queue->pendingCount();
    m_receptionLatest = latest;
    m_state.notify();
}

QCoro::Task<> WorkbenchLists::refreshDEOrder() {
    QCoro::Task<Outcome<QList<api::DigitalEmployee>>> call =
        settle(this, m_state.api().with(this).digitalEmployees());
    Outcome<QList<api::DigitalEmployee>> loaded = co_await call;
    if (loaded && m_state.mounted())
        setEmployees(std::move(loaded).value());
}

// While the open conversation sends or streams, a tick does nothing, so the sidebar is not
// redrawn under a streaming reply.
void WorkbenchLists::startPoll() {
    if (m_pollTimer || !m_state.mounted())
        return;
    m_pollTimer = new QTimer(this);
    m_pollTimer->setInterval(m_state.timings().poll);
    connect(m_pollTimer, &QTimer::timeout, this, [this] {
        if (!m_state.mounted() || m_state.composer().busy())
            return;
        loadLists(true);
        if (m_isReceptionist || m_receptionFailed)
            loadReception();
        loadIntel();
    });
    m_pollTimer->start();
}

bool WorkbenchLists::quietRefreshPending() const {
    const QuietRefresh& refresh = m_quietRefresh;
    return refresh.running || refresh.asked || (refresh.due && refresh.due->isActive());
}

void WorkbenchLists::stopPoll() {
    if (m_pollTimer)
        m_pollTimer->stop();
    if (m_state.mounted())
        return;
    // The state has gone from the screen: a refresh waiting for its turn does not run, and
    // whoever awaits one returns.
    if (m_quietRefresh.due)
        m_quietRefresh.due->stop();
    const std::shared_ptr<Latch> ended = m_quietRefresh.ended;
    ended->open();
}

} // namespace vantrel::workbench
