#pragma once

#include "api/workflow_records.h"

#include <QObject>
#include <QSet>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace vantrel::api {
class ApiClient;
}

namespace vantrel::core {

// The approval decisions of one session. Every screen that decides an approval (the chat's
// inline card, the approval thread, the approvals list, the task board, the task detail) sends
// it through here, so one approval has at most one decision on its way, wherever it is shown;
// the screens disable its buttons while it is, and load what they show again once a decision
// has been taken.
class ApprovalDecisions : public QObject {
    Q_OBJECT
public:
    explicit ApprovalDecisions(std::shared_ptr<api::ApiClient> api, QObject* parent = nullptr);

    // Whether a decision on this approval is on its way.
    bool inFlight(qint64 approvalId) const { return m_inFlight.contains(approvalId); }

    // Sends the decision, with the reason when one is given (an empty one too). Gives false, and
    // sends nothing, while a decision on the same approval is on its way; true once the server
    // has taken it, after resolved(). A refusal or a transport failure is thrown as the call
    // threw it.
    QCoro::Task<bool> decide(qint64 approvalId, api::Decision decision,
                             std::optional<QString> reason = std::nullopt);

signals:
    // A decision on the approval went out or came back: inFlight() changed.
    void inFlightChanged(qint64 approvalId);
    // The server took a decision on the approval.
    void resolved(qint64 approvalId, api::Decision decision);

private:
    std::shared_ptr<api::ApiClient> m_api;
    QSet<qint64> m_inFlight;
};

} // namespace vantrel::core
