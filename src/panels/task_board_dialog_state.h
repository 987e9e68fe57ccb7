#pragma once

// The task board's state: the cards of the current search, the four status columns, the
// delayed server search and decisions on cards that wait for an approval.

#include "api/workflow_records.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>
#include <chrono>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace vantrel::core {
class Session;
}

namespace vantrel::panels {

class TaskBoardDialogState : public QObject {
    Q_OBJECT
public:
    struct Timings {
        std::chrono::milliseconds searchDelay{300}; // after the last change of the search text
    };

    // The column keys, left to right: running, waiting_approval, done, cancelled.
    static const QStringList& columns();
    // Whether a card of `status` stands in the column `key` (cancelled also holds failed).
    static bool inColumn(const QString& key, const QString& status);
    // The approval id of a card that comes from an approval: its source_id as a decimal integer.
    // None for any other source, or when source_id is not an integer.
    static std::optional<qint64> approvalIdOf(const api::TaskCard& card);

    // Starts loading the unfiltered board at once.
    explicit TaskBoardDialogState(std::shared_ptr<core::Session> session, QObject* parent = nullptr);
    TaskBoardDialogState(std::shared_ptr<core::Session> session, const Timings& timings,
                         QObject* parent = nullptr);

    const QList<api::TaskCard>& cards() const { return m_cards; }
    bool loading() const { return m_loading; }
    // The failure of the last load that ended, none once one has loaded the cards.
    const std::optional<QString>& failure() const { return m_failure; }
    QString query() const { return m_query; }
    // The cards of one column, in the order of the reply.
    QList<api::TaskCard> colCards(const QString& key) const;
    // Whether a decision on this card's approval is on its way (from any screen of the session).
    bool deciding(const api::TaskCard& card) const;

    // Every change of the search text: the board loads for it once the text has rested for the
    // search delay.
    void onSearch(const QString& text);
    bool searchPending() const { return m_debounce.isActive(); }
    // Reads the cards for the current query (trimmed; blanks only send no query). Only the newest
    // load fills the board; a failed one leaves it without cards, with its failure.
    QCoro::Task<> load();
    // Decides the card's approval without a reason; "无法解析审批 ID" for a card that names none,
    // nothing while a decision on it is on its way. The board reloads whenever a decision of the
    // session is taken.
    QCoro::Task<> resolve(api::TaskCard card, api::Decision decision);

    // The board has closed: a pending search is dropped and nothing changes any more.
    void close();

signals:
    void changed();
    void notice(const QString& text);

private:
    std::shared_ptr<core::Session> m_session;
    Timings m_timings;
    QList<api::TaskCard> m_cards;
    bool m_loading = true;
    std::optional<QString> m_failure;
    QString m_query;
    QString m_pendingQuery;
    QTimer m_debounce;
    quint64 m_loadGeneration = 0;
    bool m_closed = false;
};

} // namespace vantrel::panels
