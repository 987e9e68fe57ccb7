// The sidebar: its rows per pane, the search, the keyboard walk, the feature switches.
#include "workbench/state/workbench_screen_state.h"

namespace vantrel::workbench {

QList<ListRow> WorkbenchScreenState::buildRows() {
    return {};
}
QCoro::Task<> WorkbenchScreenState::onSearch(QString) {
    co_return;
}
bool WorkbenchScreenState::onListKey(int) {
    return false;
}
bool WorkbenchScreenState::featureEnabled(const QString&) const {
    return true;
}
bool WorkbenchScreenState::deMatchesGrade(const api::DigitalEmployee&) const {
    return true;
}
bool WorkbenchScreenState::isDeStreaming(qint64 deId) const {
    return deLive.contains(deId) || deActiveSession.contains(deId);
}
void WorkbenchScreenState::openIntel() {}
void WorkbenchScreenState::openReception() {}

} // namespace vantrel::workbench
