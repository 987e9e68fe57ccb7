// Start-up and closing of the workbench, the update checks and the account sheet.
#include "workbench/state/workbench_screen_state.h"

#include "core/device/device_channel.h"

namespace vantrel::workbench {

void WorkbenchScreenState::initState() {}
QCoro::Task<> WorkbenchScreenState::checkAppUpdate() {
    co_return;
}
QCoro::Task<> WorkbenchScreenState::checkUpdateManual() {
    co_return;
}
void WorkbenchScreenState::showSwitchAccount() {}
QString WorkbenchScreenState::nameOf(const core::Account&) {
    return {};
}

// Closing: the timers, every reply and event subscription, then the device-events channel of the
// session the screen was opened with (not of whatever session is current by now).
void WorkbenchScreenState::dispose() {
    if (!m_mounted)
        return;
    m_mounted = false;
    if (pollTimer)
        pollTimer->stop();
    if (groupSub)
        groupSub->cancel();
    for (const QPointer<api::SseStream>& sub : std::as_const(deSubs)) {
        if (sub)
            sub->cancel();
    }
    if (eventsSub)
        eventsSub->cancel();
    if (updateTimer)
        updateTimer->stop();
    m_session->device().setLocalToolHandler({});
    m_session->disconnectDevice();
}

} // namespace vantrel::workbench
