#pragma once

// The approvals list's state: the selected tab, its approvals, and decisions from the cards.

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

class ApprovalsDialogState : public QObject {
    Q_OBJECT
public:
    struct Tab {
        QString key; // the filter of the request: "mine" or a status
        QString label;
        QString emptyText;
    };
    // pending, approved, rejected, mine, in this order.
    static const QList<Tab>& tabs();

    // Starts loading the "pending" tab at once.
    explicit ApprovalsDialogState(std::shared_ptr<core::Session> session, QObject* parent = nullptr);

    QString tab() const { return m_tab; }
    const QList<api::Approval>& approvals() const { return m_approvals; }
    bool loading() const { return m_loading; }
    // The failure of the last load that ended, none once one has loaded the list.
    const std::optional<QString>& failure() const { return m_failure; }
    QString emptyText() const;
    // Whether a decision on this approval is on its way (from any screen of the session).
    bool deciding(qint64 approvalId) const;

    // Makes `key` the selected tab (also when it is already) and loads it.
    void selectTab(const QString& key);
    // Reads the selected tab's list; only the newest load fills the state, and a failed one
    // leaves the list empty with its failure.
    QCoro::Task<> load();
    // Decides without a reason; a failure becomes a notice. Nothing is sent while a decision on
    // the approval is on its way. The list reloads whenever a decision of the session is taken.
    QCoro::Task<> resolve(qint64 approvalId, api::Decision decision);

    void close();

signals:
    void changed();
    void notice(const QString& text);

private:
    std::shared_ptr<core::Session> m_session;
    QString m_tab = QStringLiteral("pending");
    QList<api::Approval> m_approvals;
    bool m_loading = true;
    std::optional<QString> m_failure;
    quint64 m_loadGeneration = 0;
    bool m_closed = false;
};

} // namespace vantrel::panels
