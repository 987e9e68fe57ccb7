#pragma once

// A digital employee's questions to the user: arrival, the queue, the sheet, answers, skips, and
// questions resolved elsewhere.
//
// A question id counts once: it is recorded (pendingQuestions), queued for the sheet while it
// belongs to the open conversation (queuedQuestions), and never offered again once answered,
// skipped or reported resolved (resolvedQuestions). One sheet shows at a time; closing it offers
// the next queued question.

#include "api/json.h"
#include "workbench/state/workbench_records.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <optional>
#include <qcoro/qcorotask.h>

namespace vantrel::workbench {

class WorkbenchScreenState;

class AgentQuestions : public QObject {
    Q_OBJECT
public:
    explicit AgentQuestions(WorkbenchScreenState& state);

    const QHash<QString, PendingQuestion>& pendingQuestions() const { return m_pending; }
    const QSet<QString>& resolvedQuestions() const { return m_resolved; }
    // In arrival order, no repeats.
    const QStringList& queuedQuestions() const { return m_queued; }
    bool questionSheetOpen() const { return m_sheetOpen; }
    const std::optional<QString>& sheetQuestionId() const { return m_sheetQuestionId; }

    // The server's "agent_question" and "agent_question_resolved" events.
    void onAgentQuestion(const api::Json& data);
    void onAgentQuestionResolved(const api::Json& data);
    // The open conversation's questions still waiting for an answer.
    QCoro::Task<> loadPendingQuestions();
    bool isQuestionForCurrentConv(const PendingQuestion& question) const;
    void showQuestionSheet(const PendingQuestion& question);
    // The question sheet has closed (answered or not).
    void questionSheetClosed();
    QCoro::Task<> submitQuestion(PendingQuestion question, api::Json answers);
    QCoro::Task<> submitCustomAnswer(PendingQuestion question, QString text);
    QCoro::Task<> skipQuestion(PendingQuestion question);
    static QString answerSummary(const api::Json& request, const api::Json& answers);
    static QList<api::Json> normalizeQuestions(const api::Json& request);
    // The answer goes alone as the user's message: the draft and the waiting attachments stay.
    void sendAsUser(const QString& text);
    void appendRemoteAnswer(const QString& text);

signals:
    // The question sheet opens for a question / closes; the view calls questionSheetClosed().
    void questionSheetRequested(const vantrel::workbench::PendingQuestion& question);
    void questionSheetCloseRequested();

private:
    // Sends an answer's text as the user's message only while its question belongs to the open
    // conversation and nothing is sending there; whether it was sent.
    bool sendAnswerAsUser(const PendingQuestion& question, const QString& text);

    WorkbenchScreenState& m_state;
    QHash<QString, PendingQuestion> m_pending;
    QSet<QString> m_resolved;
    QStringList m_queued;
    bool m_sheetOpen = false;
    std::optional<QString> m_sheetQuestionId;
    // The question whose sheet the view shows (until it reports the sheet closed).
    std::optional<QString> m_sheetShownId;
};

} // namespace vantrel::workbench
