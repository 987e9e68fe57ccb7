// Selecting a conversation, paging its history and keeping the timeline's scroll position.
#include "workbench/state/workbench_screen_state.h"

namespace vantrel::workbench {

QCoro::Task<> WorkbenchScreenState::selectDE(api::DigitalEmployee) {
    co_return;
}
QCoro::Task<> WorkbenchScreenState::selectPeer(api::Peer) {
    co_return;
}
QCoro::Task<> WorkbenchScreenState::selectGroup(api::Group) {
    co_return;
}
QCoro::Task<> WorkbenchScreenState::selectMember(api::Json) {
    co_return;
}
QCoro::Task<> WorkbenchScreenState::openTaskSession(qint64) {
    co_return;
}
QCoro::Task<> WorkbenchScreenState::loadHistory(std::optional<int>) {
    co_return;
}
QCoro::Task<> WorkbenchScreenState::reloadConversation(std::optional<int>) {
    co_return;
}
void WorkbenchScreenState::armLoadingWatchdog(int) {}
void WorkbenchScreenState::scrollToBottom() {}
void WorkbenchScreenState::restoreAnchor(double) {}
void WorkbenchScreenState::onScrollChanged() {}

} // namespace vantrel::workbench
