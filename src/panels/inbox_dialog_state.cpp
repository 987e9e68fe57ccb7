#include "panels/inbox_dialog_state.h"

#include "core/session.h"
#include "platform/async.h"

#include <QStringList>

namespace vantrel::panels {

bool InboxDialogState::linkable(const api::AppNotification& event) {
    const QString link = event.link.value_or(QString());
    return link.startsWith(QStringLiteral("approval:")) || link.startsWith(QStringLiteral("dm:"));
}

InboxDialogState::InboxDialogState(std::shared_ptr<core::Session> session, QObject* parent)
    : QObject(parent), m_session(std::move(session)) {
    load();
}

qsizetype InboxDialogState::unreadCount() const {
    return std::count_if(m_events.begin(), m_events.end(), [](const auto& e) { return !e.read; });
}

void InboxDialogState::close() {
    m_closed = true;
}

QCoro::Task<> InboxDialogState::load() {
    if (m_closed)
        co_return;
    const quint64 generation = ++m_loadGeneration;
    m_loading = true;
    emit changed();

    QCoro::Task<Outcome<QList<api::AppNotification>>> call =
        settle(this, m_session->api()->with(this).notifications());
    const Outcome<QList<api::AppNotification>> all = co_await call;
    // Loads overlap when events are marked read in quick succession: the newest decides.
    if (m_closed || generation != m_loadGeneration)
        co_return;
    // A failed load is told from an empty inbox: it holds no events and says why.
    QList<api::AppNotification> loaded;
    if (all) {
        for (const api::AppNotification& e : all.value())
            if (e.type != QStringLiteral("ai_nudge"))
                loaded.append(e);
        m_failure.reset();
    } else {
        m_failure = all.error();
    }
    m_events = std::move(loaded);
    m_loading = false;
    emit changed();
}

// Marking read is what the user asked for: it is sent to its end even when the dialog goes.
QCoro::Task<> InboxDialogState::markRead(qint64 eventId) {
    QCoro::Task<> reading = marked(m_session->api()->markRead(eventId));
    co_await std::move(reading);
}

QCoro::Task<> InboxDialogState::markAllRead() {
    QCoro::Task<> reading = marked(m_session->api()->markAllRead());
    co_await std::move(reading);
}

// Only a transport failure fails a mark: the events stay as they were, and the user is told.
QCoro::Task<> InboxDialogState::marked(QCoro::Task<> call) {
    QCoro::Task<Outcome<void>> settled = settle(this, std::move(call));
    const Outcome<void> done = co_await settled;
    if (m_closed)
        co_return;
    if (!done) {
        emit notice(QStringLiteral("操作失败：") + done.error());
        co_return;
    }
    QCoro::Task<> reload = load();
    co_await reload;
}

QCoro::Task<> InboxDialogState::open(api::AppNotification event) {
    const QString link = event.link.value_or(QString());
    if (m_closed)
        co_return;
    QCoro::Task<Outcome<void>> call = settle(this, m_session->api()->markRead(event.id));
    co_await call; // a failure: the link is followed all the same
    if (m_closed)
        co_return;

    const QStringList parts = link.split(QLatin1Char(':'));
    bool ok = false;
    const qint64 id = parts.size() >= 2 ? parts[1].toLongLong(&ok, 10) : 0;
    if (ok && link.startsWith(QStringLiteral("approval:")))
        emit openApproval(id);
    else if (ok && link.startsWith(QStringLiteral("dm:")))
        emit openDm(id);
    else
        load();
}

} // namespace vantrel::panels
