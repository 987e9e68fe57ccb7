#pragma once

// The approval thread's state: the approval with its discussion, the comment and reason texts
// (kept across reloads), sending a comment, deciding, and opening an attached file.

#include "api/workflow_records.h"

#include <QObject>
#include <QString>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace vantrel::core {
class Session;
}

namespace vantrel::panels {

class ApprovalThreadDialogState : public QObject {
    Q_OBJECT
public:
    // Starts loading the approval at once.
    ApprovalThreadDialogState(std::shared_ptr<core::Session> session, qint64 approvalId,
                              QObject* parent = nullptr);

    qint64 approvalId() const { return m_approvalId; }
    // The approval of the last load that succeeded (kept, though not shown, after a failed one).
    const std::optional<api::Approval>& approval() const { return m_approval; }
    // Counts the approvals loaded so far: a view redraws the thread when it changes.
    quint64 revision() const { return m_revision; }
    bool loading() const { return m_loading; }
    // The message of the last load when it failed.
    const std::optional<QString>& failure() const { return m_failure; }
    bool sending() const { return m_sending; }
    // Whether a decision on this approval is on its way (from any screen of the session).
    bool resolving() const;
    // Whether the decision section is offered: the user may decide and the approval is pending.
    bool decisionOffered() const;

    QString comment() const { return m_comment; }
    void setComment(const QString& text);
    QString reason() const { return m_reason; }
    void setReason(const QString& text);

    // Reads the approval; only the newest load fills the state.
    QCoro::Task<> load();
    // Posts the comment (trimmed; nothing when empty or while one is being sent), then empties
    // the comment and reloads.
    QCoro::Task<> sendComment();
    // Sends the decision with the reason when one is typed; nothing while a decision on the
    // approval is on its way. The approval reloads once a decision on it has been taken, here or
    // elsewhere.
    QCoro::Task<> resolve(api::Decision decision);
    // Opens the file in the external browser: its own web address, else the one its storage
    // key gives; a notice when there is neither, or when the desktop does not open it.
    QCoro::Task<> openAttachment(api::Attachment attachment);

    // The dialog has closed: work still under way changes nothing any more.
    void close();
    bool closed() const { return m_closed; }

signals:
    void changed();
    // The state changed the comment text itself (emptied after sending).
    void commentReplaced(const QString& text);
    void notice(const QString& text);

private:
    std::shared_ptr<core::Session> m_session;
    qint64 m_approvalId;
    std::optional<api::Approval> m_approval;
    bool m_loading = true;
    std::optional<QString> m_failure;
    bool m_sending = false;
    QString m_comment;
    QString m_reason;
    quint64 m_loadGeneration = 0;
    quint64 m_revision = 0;
    bool m_closed = false;
};

} // namespace vantrel::panels
