// The digital employees' reply streams: live shown, live in the background, resumed, reconciled.
#include "workbench/state/workbench_screen_state.h"

namespace vantrel::workbench {

void WorkbenchScreenState::onDeSSE(qint64, const api::SSEEvent&) {}
void WorkbenchScreenState::endDeStream(qint64, EndOfReply) {}
void WorkbenchScreenState::cancelStream(bool) {}
QCoro::Task<> WorkbenchScreenState::tryResumeDe(qint64, qint64, int) {
    co_return;
}
void WorkbenchScreenState::reattachDeStream(qint64) {}
QCoro::Task<> WorkbenchScreenState::reattachResumeStream(qint64, qint64, int) {
    co_return;
}
QCoro::Task<> WorkbenchScreenState::reconcileDeStreaming() {
    co_return;
}
void WorkbenchScreenState::exerciseSheetClosed() {}

} // namespace vantrel::workbench
