// The agent questions: arrival, the queue, the sheet, answers, skips, resolved elsewhere.
#include "workbench/state/agent_questions.h"

#include "api/json_read.h"
#include "platform/async.h"
#include "workbench/state/question_format.h"
#include "workbench/state/workbench_screen_state.h"

namespace vantrel::workbench {

// Parented to the state, so it is destroyed with it.
AgentQuestions::AgentQuestions(WorkbenchScreenState& state) : QObject(&state), m_state(state) {}

namespace {

// A missing key or a value that is not text gives an empty string, which the callers treat as
// absent.
QString textAt(const api::Json& data, const char* key) {
    return api::read::textOf(api::read::at(data, key)).value_or(QString());
}

} // namespace

// In a DE conversation a non-empty deId decides alone: deId "7" with DE 7 open is true, "8" is
// false. Without one, the session id is matched, then it falls back to whether that DE has a live
// reply. Group and DM questions match only by a non-empty conversationId, and any other kind is
// false.
bool AgentQuestions::isQuestionForCurrentConv(const PendingQuestion& question) const {
    const OpenConversation& c = m_state.conversation();
    if (c.kind() == ConvKind::De && c.currentDe()) {
        if (!question.deId.isEmpty())
            return question.deId == QString::number(c.currentDe()->id);
        if (!question.conversationId.isEmpty() &&
            question.conversationId == c.deSessionId().value_or(QString()))
            return true;
        return m_state.replies().isLive(c.currentDe()->id);
    }
    if (c.kind() == ConvKind::Group && c.currentGroup())
        return !question.conversationId.isEmpty() &&
               question.conversationId == QString::number(c.currentGroup()->id);
    if (c.kind() == ConvKind::Dm && c.currentPeer())
        return !question.conversationId.isEmpty() &&
               question.conversationId == QString::number(c.currentPeer()->conversationId);
    return false;
}

void AgentQuestions::onAgentQuestion(const api::Json& data) {
    if (!data.is_object() || !m_state.mounted())
        return;
    const QString id = textAt(data, "toolCallId");
    // An id already recorded, queued or resolved is dropped, so a repeated event neither queues
    // twice nor reopens an answered question.
    if (id.isEmpty() || m_pending.contains(id) || m_resolved.contains(id) || m_queued.contains(id) ||
        api::read::at(data, "request").is_null())
        return;
    const PendingQuestion question{id, data.at("request"), textAt(data, "conversationId"),
                                   textAt(data, "deId")};

    // Questions for the open conversation are queued. If a sheet is already open, this one waits
    // in the queue until questionSheetClosed offers it.
    if (isQuestionForCurrentConv(question)) {
        // A new DE conversation learns its session id from its first question.
        OpenConversation& c = m_state.conversation();
        if (c.kind() == ConvKind::De && !question.conversationId.isEmpty() && !c.deSessionId())
            c.learnDeSession(question.conversationId);
        m_pending.insert(id, question);
        m_queued.append(id);
        m_state.notify();
        if (!m_sheetOpen)
            showQuestionSheet(question);
        return;
    }
    // A question for another conversation is recorded but not queued, so closing a sheet never
    // offers it. loadPendingQuestions queues it when its conversation is opened, because that
    // check skips only resolved and queued ids.
    m_state.showNotice(QStringLiteral("数字员工发来选择项，请切换到对应会话回答"),
                       int(m_state.timings().questionNotice.count()));
    m_pending.insert(id, question);
    m_state.notify();
    m_state.lists().loadLists(true);
}

// No generation check: questions that arrive after the user moved on are queued all the same
// and offered when a sheet closes.
QCoro::Task<> AgentQuestions::loadPendingQuestions() {
    const OpenConversation& c = m_state.conversation();
    std::optional<QString> conversation;
    if (c.kind() == ConvKind::De)
        conversation = c.deSessionId();
    else if (c.kind() == ConvKind::Group && c.currentGroup())
        conversation = QString::number(c.currentGroup()->id);
    else if (c.kind() == ConvKind::Dm && c.currentPeer())
        conversation = QString::number(c.currentPeer()->conversationId);
    bool numeric = false;
    const qint64 conversationId = conversation ? conversation->toLongLong(&numeric) : 0;
    // Example: a DE conversation without a session id gives no conversation, numeric stays false,
    // and nothing is fetched; "0" or a negative id is also skipped.
    if (!numeric || conversationId < 1 || !m_state.mounted())
        co_return;

    QCoro::Task<Outcome<api::Json>> call =
        settle(this, m_state.api().with(this).pendingQuestions(conversationId));
    const Outcome<api::Json> loaded = co_await call;
    // Checked again after the await, since the screen may have unmounted while the call ran.
    if (!loaded || !m_state.mounted() || !loaded->is_array())
        co_return;
    const api::Json& list = loaded.value();
    for (const api::Json& item : list) {
        if (!item.is_object())
            continue;
        const QString id = textAt(item, "toolCallId");
        if (id.isEmpty() || m_resolved.contains(id) || m_queued.contains(id))
            continue;
        const api::Json& request = api::read::at(item, "request");
        // Fetched questions carry no deId, so a DE question here is matched by session id or by
        // the live reply; an entry recorded earlier under this id is replaced.
        const PendingQuestion question{id, request, textAt(item, "conversationId"), QString()};
        m_pending.insert(id, question);
        m_queued.append(id);
        m_state.notify();
        // The first matching item opens the sheet; later ones see m_sheetOpen and wait in the
        // queue.
        if (isQuestionForCurrentConv(question) && !m_sheetOpen)
            showQuestionSheet(question);
    }
}

void AgentQuestions::showQuestionSheet(const PendingQuestion& question) {
    if (!m_state.mounted())
        return;
    // Two ids: m_sheetQuestionId is cleared when the question is resolved elsewhere, while
    // m_sheetShownId stays until the view reports the sheet closed.
    m_sheetQuestionId = question.toolCallId;
    m_sheetOpen = true;
    m_sheetShownId = question.toolCallId;
    m_state.notify();
    emit questionSheetRequested(question);
}

void AgentQuestions::questionSheetClosed() {
    // A close report with no sheet shown, such as a second report for the same sheet, does
    // nothing.
    if (!m_sheetShownId)
        return;
    const QString id = *std::exchange(m_sheetShownId, std::nullopt);
    m_sheetQuestionId.reset();
    m_sheetOpen = false;
    m_state.notify();
    // The closed question leaves the queue whether or not it was answered. The first unresolved id
    // after it is offered and the loop stops there: with queue [a, b, c], closing a with b
    // resolved shows c.
    m_queued.removeAll(id);
    for (const QString& next : std::as_const(m_queued)) {
        if (m_resolved.contains(next))
            continue;
        if (m_state.mounted() && m_pending.contains(next))
            showQuestionSheet(m_pending.value(next));
        return;
    }
}

bool AgentQuestions::sendAnswerAsUser(const PendingQuestion& question, const QString& text) {
    if (m_state.composer().busy() || text.trimmed().isEmpty() || !isQuestionForCurrentConv(question))
        return false;
    sendAsUser(text);
    return true;
}

QCoro::Task<> AgentQuestions::submitQuestion(PendingQuestion question, api::Json answers) {
    // Already resolved ids do nothing, so a second submit of the same question sends nothing.
    if (m_resolved.contains(question.toolCallId))
        co_return;
    if (question.isBlock()) {
        // Nothing chosen: the agent would wait for an answer that never comes, so the question
        // stays open for a later sheet.
        const QString text = answerSummary(question.request, answers);
        if (text.isEmpty())
            co_return;
        // Marked resolved before sending, so the server's resolved event for it is known as
        // answered here and no remote copy of the answer is appended.
        m_resolved.insert(question.toolCallId);
        m_state.notify();
        // The result is not checked: when the composer is busy the summary is not posted, but the
        // question is still resolved on the server.
        sendAnswerAsUser(question, text);
        // Answers are sent to their end; a failure is not shown.
        co_await settle(
            this, m_state.api().resolveBlockQuestion(question.toolCallId, text, question.conversationId));
        co_return;
    }
    // The id stays resolved even when the call fails; the failure is reported as an assistant
    // entry instead of reopening the question.
    m_resolved.insert(question.toolCallId);
    m_state.notify();
    QCoro::Task<Outcome<void>> call = settle(
        this, m_state.api().answerQuestion(question.toolCallId, std::move(answers), question.conversationId));
    const Outcome<void> answered = co_await call;
    if (answered || !m_state.mounted())
        co_return;
    m_state.conversation().appendEntry(
        messageEntry(api::Message(std::nullopt, QStringLiteral("assistant"),
                                  QStringLiteral("⚠️ 提交失败：") + answered.error())));
    m_state.notify();
    m_state.conversation().scrollToBottom();
}

QCoro::Task<> AgentQuestions::submitCustomAnswer(PendingQuestion question, QString text) {
    const QString answer = text.trimmed();
    if (answer.isEmpty() || m_resolved.contains(question.toolCallId))
        co_return;
    m_resolved.insert(question.toolCallId);
    m_state.notify();
    // Sent before the server call, while the question still counts for the open conversation.
    const bool sent = sendAnswerAsUser(question, answer);
    if (question.isBlock()) {
        co_await settle(
            this, m_state.api().resolveBlockQuestion(question.toolCallId, answer, question.conversationId));
        co_return;
    }
    // The agent's question is withdrawn and the text goes to it as an ordinary message; when it
    // cannot be sent now it waits in the composer, after whatever the user had typed.
    if (!sent && m_state.mounted()) {
        m_state.composer().addLine(answer);
        m_state.notify();
    }
    co_await settle(this, m_state.api().cancelQuestion(question.toolCallId));
}

QCoro::Task<> AgentQuestions::skipQuestion(PendingQuestion question) {
    // There is no already-resolved check here; the id stays in the queue until questionSheetClosed
    // removes it, and that loop skips resolved ids anyway.
    m_resolved.insert(question.toolCallId);
    m_pending.remove(question.toolCallId);
    m_state.notify();
    co_await settle(this, m_state.api().cancelQuestion(question.toolCallId));
}

// Each normalized question's answer is read under its key: a list becomes its labels joined with
// "、", a text becomes its label, and empty answers are left out. The parts are joined with "；", so
// an empty result means nothing was chosen.
QString AgentQuestions::answerSummary(const api::Json& request, const api::Json& answers) {
    QStringList parts;
    const QList<api::Json> list = normalizeQuestions(request);
    for (int i = 0; i < list.size(); ++i) {
        const api::Json& question = list.at(i);
        const api::Json& value = api::read::at(answers, questions::key(question, i).toStdString().c_str());
        if (value.is_array()) {
            if (value.empty())
                continue;
            QStringList labels;
            for (const api::Json& element : value)
                labels << questions::labelFor(question, api::read::textOf(element).value_or(QString()));
            parts << labels.join(QStringLiteral("、"));
            continue;
        }
        const QString answer = api::read::textOf(value).value_or(QString());
        if (!answer.isEmpty())
            parts << questions::labelFor(question, answer);
    }
    return parts.join(QStringLiteral("；"));
}

QList<api::Json> AgentQuestions::normalizeQuestions(const api::Json& request) {
    return questions::normalize(request);
}

// The answer goes alone: the user's draft and pending attachments stay in the composer.
void AgentQuestions::sendAsUser(const QString& text) {
    if (m_state.composer().busy() || text.trimmed().isEmpty() || !m_state.mounted())
        return;
    // The draft is set aside before the send and put back after it, so the composer holds only the
    // answer while it is sent.
    const WorkbenchComposer::Draft draft = m_state.composer().setAside();
    // DMs go through sendDM directly; other kinds pass the text through the composer and send().
    if (m_state.conversation().kind() == ConvKind::Dm) {
        m_state.sendDM(text);
    } else {
        m_state.composer().setText(text);
        m_state.send();
    }
    m_state.composer().putBack(draft);
    m_state.notify();
}

void AgentQuestions::onAgentQuestionResolved(const api::Json& data) {
    if (!data.is_object())
        return;
    const QString id = textAt(data, "toolCallId");
    if (id.isEmpty())
        return;
    // Read before the id is inserted below, or every answer would look resolved here.
    const bool resolvedHere = m_resolved.contains(id);
    // A remote answer shows only in the conversation the question belonged to.
    const auto record = m_pending.constFind(id);
    // Computed before the record is removed, since the check needs the question's ids.
    const bool ownConversation = record != m_pending.cend() && isQuestionForCurrentConv(record.value());
    m_pending.remove(id);
    m_queued.removeAll(id);
    m_resolved.insert(id);
    m_state.notify();
    // Only the state's sheet id is cleared; m_sheetShownId stays, so the view's later close report
    // still removes the id from the queue and offers the next one.
    if (m_sheetQuestionId == id) {
        m_sheetQuestionId.reset();
        m_sheetOpen = false;
        m_state.notify();
        emit questionSheetCloseRequested();
    }
    const QString answer = textAt(data, "answerText");
    // Shown only for a question not answered here, with text, that belonged to the open
    // conversation.
    if (!resolvedHere && !answer.isEmpty() && ownConversation)
        appendRemoteAnswer(answer);
}

void AgentQuestions::appendRemoteAnswer(const QString& text) {
    if (text.isEmpty() || !m_state.mounted())
        return;
    // The conversation already holding this user text appends nothing, so the answer does not show
    // twice.
    if (m_state.conversation().hasUserText(text))
        return;
    const std::optional<qint64> ownId =
        m_state.user() ? std::optional<qint64>(m_state.user()->id) : std::nullopt;
    m_state.conversation().appendEntry(messageEntry(
        api::Message(std::nullopt, QStringLiteral("user"), text, m_state.now(), {}, std::nullopt, ownId)));
    m_state.notify();
    m_state.conversation().scrollToBottom();
}

} // namespace vantrel::workbench
