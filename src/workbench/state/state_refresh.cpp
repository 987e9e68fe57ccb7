// Loading the lists and counters, the poll, and the server's live events.
#include "workbench/state/workbench_screen_state.h"

namespace vantrel::workbench {

QCoro::Task<> WorkbenchScreenState::loadLists(bool) {
    co_return;
}
QCoro::Task<> WorkbenchScreenState::loadColleagues() {
    co_return;
}
QCoro::Task<> WorkbenchScreenState::loadIntel() {
    co_return;
}
QCoro::Task<> WorkbenchScreenState::loadReception() {
    co_return;
}
void WorkbenchScreenState::loadGrade() {}
void WorkbenchScreenState::loadTrack() {}
void WorkbenchScreenState::startPoll() {}
void WorkbenchScreenState::startEvents() {}
void WorkbenchScreenState::onChatSync(const api::Json&) {}
void WorkbenchScreenState::onDeDmEvent(const api::Json&) {}

} // namespace vantrel::workbench
