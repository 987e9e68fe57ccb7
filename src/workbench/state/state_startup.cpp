// Start-up and closing of the workbench, the update checks and the account sheet.
#include "workbench/state/workbench_screen_state.h"

#include "api/json_read.h"
#include "api/live_stream.h"
#include "core/app_state.h"
#include "core/device/device_channel.h"

namespace vantrel::workbench {

// Listeners, loads, the event stream, the poll, the update check, the local-command handler and
// the update timer, in this order. Nothing here waits for the server: the loads run on by
// themselves and fill the lists as their replies arrive.
void WorkbenchScreenState::initState() {
    if (!m_mounted || m_started)
        return;
    m_started = true;
    // The timeline's scroll position is reported by its view (onScrollChanged); the composer's
    // text is held by the composer, which follows its changes.
    connect(&m_composer->input(), &TextInput::changed, m_composer, &WorkbenchComposer::onInputChanged);

    m_lists->loadLists();
    m_lists->loadReception();
    m_frame->loadGrade();
    m_frame->loadTrack();
    startEvents();
    m_lists->startPoll();
    m_frame->checkAppUpdate();

    // The handler goes on the channel of the session this screen was opened with; dispose takes
    // it off that same channel.
    QPointer<WorkbenchScreenState> self(this);
    m_session->device().setLocalToolHandler([self](const device::LocalToolInvoke& invoke) {
        if (self)
            self->onLocalToolInvoke(invoke);
    });

    m_frame->startUpdateChecks();

    // After the first frame the sidebar takes the keyboard.
    QTimer::singleShot(0, this, [this] {
        if (m_mounted)
            emit m_lists->listFocusRequested();
    });
}

void WorkbenchScreenState::showSwitchAccount() {
    const QList<core::Account> accounts = core::AccountStore::getAccounts();
    const QString activeId = core::AccountStore::activeId();
    if (m_mounted)
        emit switchAccountSheetRequested(accounts, activeId);
}

namespace {
QString withoutScheme(const QString& server) {
    for (const QLatin1String scheme : {QLatin1String("https://"), QLatin1String("http://")}) {
        if (server.startsWith(scheme))
            return server.mid(scheme.size());
    }
    return server;
}
} // namespace

QString WorkbenchScreenState::nameOf(const core::Account& account) {
    if (account.userJson) {
        for (const char* key : {"display_name", "nickname", "username"}) {
            const std::optional<QString> name = api::read::textOf(api::read::at(*account.userJson, key));
            if (name && !name->isEmpty())
                return *name;
        }
    }
    const QString server = withoutScheme(account.server);
    return server.isEmpty() ? QStringLiteral("账号") : server;
}

// The switch replaces this screen with the new account's workbench (the routing above does);
// nothing else is done here.
void WorkbenchScreenState::switchAccount(const QString& accountId) {
    if (!m_mounted || accountId == core::AccountStore::activeId())
        return;
    m_app.switchTo(accountId);
}

void WorkbenchScreenState::addAccount() {
    if (!m_mounted)
        return;
    stopBeforeAccountChange();
    m_app.addAccount();
}

// Closing: the timers, every reply and event subscription, the local-command handler, then the
// device-events channel of the session the screen was opened with (not of whatever session is
// current by now) with the local commands still waiting for an answer. Requests still under way
// find the state unmounted and change nothing.
void WorkbenchScreenState::dispose() {
    if (!m_mounted)
        return;
    m_mounted = false;
    m_lists->stopPoll();
    m_replies->cancelAll();
    m_events->close();
    m_frame->stopUpdateChecks();
    m_session->device().setLocalToolHandler({});
    m_session->disconnectDevice();
    // The requests still waiting came on the channel just closed: none of them is asked now.
    m_localToolAsked.reset();
    m_localToolsWaiting.clear();
    disconnect(&m_composer->input(), nullptr, m_composer, nullptr);
    disconnect(m_lists->searchInput(), nullptr, this, nullptr);
}

} // namespace vantrel::workbench
