#pragma once

// The inbox's state: the user's events (without the nudges), marking them read, and following
// an event's link to an approval or a direct conversation.

#include "api/workflow_records.h"

#include <QList>
#include <QObject>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace vantrel::core {
class Session;
}

namespace vantrel::panels {

class InboxDialogState : public QObject {
    Q_OBJECT
public:
    // Whether an event leads somewhere: its link begins with "approval:" or "dm:".
    static bool linkable(const api::AppNotification& event);

    // Starts loading the events at once.
    explicit InboxDialogState(std::shared_ptr<core::Session> session, QObject* parent = nullptr);

    const QList<api::AppNotification>& events() const { return m_events; }
    bool loading() const { return m_loading; }
    // The failure of the last load that ended, none once one has loaded the events.
    const std::optional<QString>& failure() const { return m_failure; }
    qsizetype unreadCount() const;

    // Reads the events, leaving out those of type ai_nudge; only the newest load fills the list,
    // and a failed one leaves it empty with its failure.
    QCoro::Task<> load();
    // Marks one event (or all) read and reloads; a failure is told ("操作失败：…") and skips the
    // reload.
    QCoro::Task<> markRead(qint64 eventId);
    QCoro::Task<> markAllRead();
    // Marks the event read (a failure is ignored), then asks to open the approval or the
    // conversation its link names, or reloads when the link names neither.
    QCoro::Task<> open(api::AppNotification event);

    void close();

signals:
    void changed();
    void openApproval(qint64 approvalId);
    void openDm(qint64 conversationId);
    void notice(const QString& text);

private:
    QCoro::Task<> marked(QCoro::Task<> call);

    std::shared_ptr<core::Session> m_session;
    QList<api::AppNotification> m_events;
    bool m_loading = true;
    std::optional<QString> m_failure;
    quint64 m_loadGeneration = 0;
    bool m_closed = false;
};

} // namespace vantrel::panels
