/*
 * Keeps the inbox's events for the dialog: it loads them from the API, marks one or all read, and
 * follows an event's link. Each call takes its ApiClient from the session before it awaits. After
 * each await it checks a QPointer to itself and the closed flag, so nothing touches the object
 * once it is gone or closed. Loads are numbered, and a load writes the list only if no later load
 * has started. A mark that succeeds triggers a reload; an exception ends the mark without one.
 */
#include "panels/inbox_state.h"

#include "core/session.h"

#include <QPointer>
#include <QStringList>
#include <exception>

namespace vantrel::panels {

// An absent link counts as empty, so it is not linkable.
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
    // The generation is taken before the await; a later load raises it, and this one then drops
    // its result.
    const quint64 generation = ++m_loadGeneration;
    m_loading = true;
    emit changed();

    // The pointer and the shared client are held in the coroutine frame because the coroutine can
    // resume after the state has been deleted.
    QPointer<InboxDialogState> self(this);
    const std::shared_ptr<api::ApiClient> api = m_session->api();
    QList<api::AppNotification> loaded;
    try {
        QCoro::Task<QList<api::AppNotification>> call = api->notifications();
        const QList<api::AppNotification> all = co_await call;
        for (const api::AppNotification& e : all)
            if (e.type != QStringLiteral("ai_nudge"))
                loaded.append(e);
    } catch (...) {
        // After any exception the list is empty and m_loading is cleared, so the view shows its
        // empty text.
        loaded.clear(); // a failed load shows the empty text
    }
    // Loads overlap when events are marked read in quick succession: the newest decides.
    if (!self || m_closed || generation != m_loadGeneration)
        co_return;
    m_events = std::move(loaded);
    m_loading = false;
    emit changed();
}

QCoro::Task<> InboxDialogState::markRead(qint64 eventId) {
    QPointer<InboxDialogState> self(this);
    const std::shared_ptr<api::ApiClient> api = m_session->api();
    try {
        QCoro::Task<> call = api->markRead(eventId);
        co_await call;
    } catch (...) {
        co_return; // only a transport failure gets here: no reload
    }
    if (!self || m_closed)
        co_return;
    QCoro::Task<> reload = load();
    co_await reload;
}

QCoro::Task<> InboxDialogState::markAllRead() {
    QPointer<InboxDialogState> self(this);
    const std::shared_ptr<api::ApiClient> api = m_session->api();
    try {
        QCoro::Task<> call = api->markAllRead();
        co_await call;
    } catch (...) {
        co_return;
    }
    if (!self || m_closed)
        co_return;
    QCoro::Task<> reload = load();
    co_await reload;
}

QCoro::Task<> InboxDialogState::open(api::AppNotification event) {
    const QString link = event.link.value_or(QString());
    if (m_closed)
        co_return;
    QPointer<InboxDialogState> self(this);
    const std::shared_ptr<api::ApiClient> api = m_session->api();
    try {
        QCoro::Task<> call = api->markRead(event.id);
        co_await call;
    } catch (...) {
        // the link is followed all the same
    }
    if (!self || m_closed)
        co_return;

    const QStringList parts = link.split(QLatin1Char(':'));
    bool ok = false;
    // "dm:42" splits into "dm" and "42" and gives id 42; a non-numeric or missing second part
    // leaves ok false, and the list is reloaded instead.
    const qint64 id = parts.size() >= 2 ? parts[1].toLongLong(&ok, 10) : 0;
    if (ok && link.startsWith(QStringLiteral("approval:")))
        emit openApproval(id);
    else if (ok && link.startsWith(QStringLiteral("dm:")))
        emit openDm(id);
    else
        load();
}

} // namespace vantrel::panels
