#include "core/approval_decisions.h"

#include "api/api_client.h"

#include <QPointer>
#include <exception>

namespace vantrel::core {

ApprovalDecisions::ApprovalDecisions(std::shared_ptr<api::ApiClient> api, QObject* parent)
    : QObject(parent), m_api(std::move(api)) {}

QCoro::Task<bool> ApprovalDecisions::decide(qint64 approvalId, api::Decision decision,
                                            std::optional<QString> reason) {
    if (m_inFlight.contains(approvalId))
        co_return false;
    m_inFlight.insert(approvalId);
    emit inFlightChanged(approvalId);

    QPointer<ApprovalDecisions> self(this);
    const std::shared_ptr<api::ApiClient> api = m_api; // the session may go meanwhile
    std::exception_ptr failure;
    try {
        QCoro::Task<> call = api->resolveApproval(approvalId, decision, std::move(reason));
        co_await call;
    } catch (...) {
        failure = std::current_exception();
    }
    if (self) {
        m_inFlight.remove(approvalId);
        emit inFlightChanged(approvalId);
        if (!failure)
            emit resolved(approvalId, decision);
    }
    if (failure)
        std::rethrow_exception(failure);
    co_return true;
}

} // namespace vantrel::core
