// A local command asked for by the server: the user's consent, then the run with its output.
#include "workbench/state/workbench_screen_state.h"

#include "api/json_read.h"
#include "core/device/device_channel.h"

namespace vantrel::workbench {

namespace {
// What of a run's standard error the failure line of its result adds: the result's stderr is the
// pieces of standard error as they came, then, when the program could not start or died, one
// line "本机执行异常：…" that no output piece carried. `shownStderr` is what the pieces carried;
// `endsLine` whether the output shown so far is empty or ends with a line feed. The line is given
// to start on a line of its own; "" when the result adds nothing.
QString unseenFailure(const QString& resultStderr, const QString& shownStderr, bool endsLine) {
    if (!resultStderr.startsWith(shownStderr))
        return {};
    QString rest = resultStderr.sliced(shownStderr.size());
    if (rest.startsWith(QLatin1Char('\n')))
        rest.remove(0, 1);
    if (rest.isEmpty())
        return {};
    return endsLine ? rest : QLatin1Char('\n') + rest;
}
} // namespace

// Each request gets one confirmation; a repeat of a toolCallId already shown, waiting or answered
// (the server sending it again, a reconnect) opens nothing. While one is being asked, the others
// wait their turn, so that no confirmation opens over another and takes a click meant for it.
void WorkbenchScreenState::onLocalToolInvoke(const device::LocalToolInvoke& invoke) {
    if (!m_mounted)
        return;
    if (!invoke.toolCallId.isEmpty()) {
        if (m_localToolsShown.contains(invoke.toolCallId) || m_localToolsAnswered.contains(invoke.toolCallId))
            return;
        m_localToolsShown.insert(invoke.toolCallId);
    }
    m_localToolsWaiting.append(invoke);
    if (m_localToolAsked)
        emit localToolsWaitingChanged(int(m_localToolsWaiting.size()));
    else
        askNextLocalTool();
}

void WorkbenchScreenState::askNextLocalTool() {
    if (!m_mounted || m_localToolAsked || m_localToolsWaiting.isEmpty())
        return;
    m_localToolAsked = m_localToolsWaiting.takeFirst();
    emit localToolsWaitingChanged(int(m_localToolsWaiting.size()));
    emit localToolRequested(*m_localToolAsked);
}

// The request answered leaves the queue: the one being asked makes way for the next.
void WorkbenchScreenState::localToolAnswered(const device::LocalToolInvoke& invoke) {
    if (m_localToolAsked && *m_localToolAsked == invoke) {
        m_localToolAsked.reset();
        askNextLocalTool();
    } else if (m_localToolsWaiting.removeOne(invoke) && m_mounted) {
        emit localToolsWaitingChanged(int(m_localToolsWaiting.size()));
    }
}

// The refusal is posted without waiting for it, once per request.
void WorkbenchScreenState::rejectLocalTool(const device::LocalToolInvoke& invoke) {
    if (!invoke.toolCallId.isEmpty()) {
        if (m_localToolsAnswered.contains(invoke.toolCallId))
            return;
        m_localToolsAnswered.insert(invoke.toolCallId);
    }
    m_session->device().rejectLocalTool(invoke);
    localToolAnswered(invoke);
}

void WorkbenchScreenState::runLocalTool(const device::LocalToolInvoke& invoke) {
    if (!m_mounted)
        return;
    if (!invoke.toolCallId.isEmpty()) {
        if (m_localToolsAnswered.contains(invoke.toolCallId))
            return;
        m_localToolsAnswered.insert(invoke.toolCallId);
    }
    const int runId = ++m_localToolRuns;
    emit localToolRunStarted(runId, invoke);
    executeLocalTool(runId, invoke);
    localToolAnswered(invoke);
}

// The session is held for the whole run, so its client posts the output and the result even
// when the screen has closed meanwhile; only the drawing stops.
QCoro::Task<> WorkbenchScreenState::executeLocalTool(int runId, device::LocalToolInvoke invoke) {
    const std::shared_ptr<core::Session> session = m_session;
    QPointer<WorkbenchScreenState> self(this);
    struct Shown {
        QString stderrText;
        bool endsLine = true;
    };
    const auto shown = std::make_shared<Shown>();
    const auto onOutput = [self, runId, shown](const QString& piece, bool fromStderr) {
        if (piece.isEmpty())
            return;
        if (fromStderr)
            shown->stderrText += piece;
        shown->endsLine = piece.endsWith(QLatin1Char('\n'));
        if (self && self->mounted())
            emit self->localToolOutput(runId, piece);
    };
    QCoro::Task<Outcome<api::Json>> run =
        settle(this, session->device().executeLocalCommand(invoke, onOutput));
    const Outcome<api::Json> result = co_await run;
    // No result arrived (it could not be posted): the dialog keeps saying it runs.
    if (!result || !m_mounted)
        co_return;
    // Why the command failed, when only the result says it (it could not start, or it died).
    const QString failure =
        unseenFailure(api::read::text(result.value(), "stderr"), shown->stderrText, shown->endsLine);
    if (!failure.isEmpty())
        emit localToolOutput(runId, failure);
    const bool started = api::read::at(result.value(), "started") != api::Json(false);
    if (const std::optional<qint64> c = api::read::intOf(api::read::at(result.value(), "code")))
        emit localToolFinished(runId, int(*c), started);
}

} // namespace vantrel::workbench
