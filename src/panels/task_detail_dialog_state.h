#pragma once

// The task detail's state: the card it was opened for, the approval behind a task that comes
// from one, the decision on it and the task's cancellation.

#include "api/workflow_records.h"

#include <QList>
#include <QObject>
#include <QString>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace vantrel::core {
class Session;
}

namespace vantrel::panels {

class TaskDetailDialogState : public QObject {
    Q_OBJECT
public:
    struct PayloadRow {
        QString label;
        QString text;
        bool operator==(const PayloadRow&) const = default;
    };
    // The rows of the payload's known keys (备注, 负责人, 原因, 截止时间, 优先级), in the payload's
    // own order; empty, null, "null" and "undefined" values are left out, a priority shows its
    // label.
    static QList<PayloadRow> payloadRows(const api::Json& payload);

    // Loads the approval at once when the card comes from one.
    TaskDetailDialogState(std::shared_ptr<core::Session> session, api::TaskCard card,
                          QObject* parent = nullptr);

    const api::TaskCard& card() const { return m_card; }
    bool fromApproval() const { return m_card.sourceType == u"approval"; }
    const std::optional<api::Approval>& approval() const { return m_approval; }
    bool loadingApproval() const { return m_loading; }
    const std::optional<QString>& approvalFailure() const { return m_failure; }
    // Whether a decision on the approval is on its way (from any screen of the session).
    bool resolving() const;
    bool cancelling() const { return m_cancelling; }

    // The approval is loaded and the user may decide it.
    bool mayDecide() const;
    // The approval is loaded and pending.
    bool pending() const;
    // "通过" and "拒绝" stand in the action row.
    bool decisionOffered() const;
    // "取消任务" stands in the action row.
    bool cancelOffered() const;

    // Reads the approval named by the card's source_id (nothing when it is not an integer).
    QCoro::Task<> loadApproval();
    // Decides the approval without a reason; nothing while a decision on it is on its way. The
    // approval reloads once a decision on it has been taken, and a decision sent from here is
    // confirmed with a notice when that reload has ended.
    QCoro::Task<> resolve(api::Decision decision);
    // Cancels the task; cancelled() on success, the refusal's words as a notice otherwise.
    QCoro::Task<> cancel();

    void close();

signals:
    void changed();
    void notice(const QString& text);
    // The task has been cancelled: the detail closes with the notice "已取消任务".
    void cancelled();

private:
    std::optional<qint64> approvalId() const;

    std::shared_ptr<core::Session> m_session;
    api::TaskCard m_card;
    std::optional<api::Approval> m_approval;
    bool m_loading = false;
    std::optional<QString> m_failure;
    std::optional<QString> m_noticeAfterLoad;
    bool m_cancelling = false;
    quint64 m_loadGeneration = 0;
    bool m_closed = false;
};

} // namespace vantrel::panels
