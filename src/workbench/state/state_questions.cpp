// A digital employee's questions: arrival, the queue, the sheet, answers, skips, resolved elsewhere.
#include "workbench/state/workbench_screen_state.h"

namespace vantrel::workbench {

void WorkbenchScreenState::onAgentQuestion(const api::Json&) {}
void WorkbenchScreenState::onAgentQuestionResolved(const api::Json&) {}
QCoro::Task<> WorkbenchScreenState::loadPendingQuestions() {
    co_return;
}
bool WorkbenchScreenState::isQuestionForCurrentConv(const PendingQuestion&) const {
    return false;
}
void WorkbenchScreenState::showQuestionSheet(const PendingQuestion&) {}
void WorkbenchScreenState::questionSheetClosed() {}
QCoro::Task<> WorkbenchScreenState::submitQuestion(PendingQuestion, api::Json) {
    co_return;
}
QCoro::Task<> WorkbenchScreenState::submitCustomAnswer(PendingQuestion, QString) {
    co_return;
}
QCoro::Task<> WorkbenchScreenState::skipQuestion(PendingQuestion) {
    co_return;
}
QString WorkbenchScreenState::answerSummary(const api::Json&, const api::Json&) {
    return {};
}
QList<api::Json> WorkbenchScreenState::normalizeQuestions(const api::Json&) {
    return {};
}
void WorkbenchScreenState::sendAsUser(const QString&) {}
void WorkbenchScreenState::appendRemoteAnswer(const QString&) {}

} // namespace vantrel::workbench
