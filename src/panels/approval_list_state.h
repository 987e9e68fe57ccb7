#pragma once

// The approvals list's state: the selected tab, its approvals, and decisions from the cards.

#include "core/api/workflow_records.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <memory>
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
    QString emptyText() const;
    // Whether a decision on this approval is on its way.
    bool deciding(qint64 approvalId) const { return m_deciding.contains(approvalId); }

    // Makes `key` the selected tab (also when it is already) and loads it.
    void selectTab(const QString& key);
    // Reads the selected tab's list; only the newest load fills the state, and a failed one
    // leaves the list empty.
    QCoro::Task<> load();
    // Decides without a reason, then reloads; a failure becomes a notice. A decision on an
    // approval while one on it is being sent is ignored.
    QCoro::Task<> resolve(qint64 approvalId, QString decision);

    void close();

signals:
    void changed();
    void notice(const QString& text);

private:
    std::shared_ptr<core::Session> m_session;
    QString m_tab = QStringLiteral("pending");
    QList<api::Approval> m_approvals;
    bool m_loading = true;
    QSet<qint64> m_deciding;
    quint64 m_loadGeneration = 0;
    bool m_closed = false;
};

} // namespace vantrel::panels
