// A digital employee's questions: arrival, the queue, the sheet, answers, skips, resolved elsewhere.
//
// A question id counts once: it is recorded (pendingQuestions), queued for the sheet while it
// belongs to the open conversation (queuedQuestions), and never offered again once answered,
// skipped or reported resolved (resolvedQuestions). One sheet shows at a time; closing it offers
// the next queued question.
#include "workbench/state/workbench_screen_state.h"

#include "api/json_read.h"
#include "platform/async.h"
#include "workbench/state/question_format.h"

namespace vantrel::workbench {

namespace {

// Reads the value under `key` as text; a missing key, or a value with no text form, gives an empty
// string.
QString textAt(const api::Json& data, const char* key) {
    return api::read::textOf(api::read::at(data, key)).value_or(QString());
}

} // namespace

// Matching for a DE tries three rules in order. A question that names a DE matches only that DE,
// whatever its conversation id. Without a DE, a conversation id equal to the session id matches.
// Anything else, including a conversation id that differs from the session, counts as current only
// while this DE's reply is live. Group and direct conversations need a non-empty conversation id
// equal to the open one's id. With nothing open, the result is false.
bool WorkbenchScreenState::isQuestionForCurrentConv(const PendingQuestion& question) const {
    if (kind == ConvKind::De && currentDe) {
        if (!question.deId.isEmpty())
            return question.deId == QString::number(currentDe->id);
        // Both sides are compared only when the question's id is non-empty, so a missing session
        // id, read as "", can never match.
        if (!question.conversationId.isEmpty() && question.conversationId == deSessionId.value_or(QString()))
            return true;
        return m_replies->isLive(currentDe->id);
    }
    if (kind == ConvKind::Group && currentGroup)
        return !question.conversationId.isEmpty() &&
               question.conversationId == QString::number(currentGroup->id);
    if (kind == ConvKind::Dm && currentPeer)
        return !question.conversationId.isEmpty() &&
               question.conversationId == QString::number(currentPeer->conversationId);
    return false;
}

// A question is dropped if its id is empty, already recorded, queued or resolved, or if it carries
// no request. A repeat push or a reconnect therefore adds nothing.
void WorkbenchScreenState::onAgentQuestion(const api::Json& data) {
    if (!data.is_object() || !m_mounted)
        return;
    const QString id = textAt(data, "toolCallId");
    if (id.isEmpty() || pendingQuestions.contains(id) || resolvedQuestions.contains(id) ||
        queuedQuestions.contains(id) || api::read::at(data, "request").is_null())
        return;
    const PendingQuestion question{id, data.at("request"), textAt(data, "conversationId"),
                                   textAt(data, "deId")};

    // A question for the open conversation is recorded and queued. It opens the sheet at once, or
    // waits in the queue behind the sheet already shown. A question for any other conversation is
    // recorded but not queued, and the user gets a notice and a quiet list reload.
    if (isQuestionForCurrentConv(question)) {
        // A new DE conversation learns its session id from its first question.
        if (kind == ConvKind::De && !question.conversationId.isEmpty() && !deSessionId)
            deSessionId = question.conversationId;
        pendingQuestions.insert(id, question);
        queuedQuestions.append(id);
        notify();
        if (!questionSheetOpen)
            showQuestionSheet(question);
        return;
    }
    showNotice(QStringLiteral("数字员工发来选择项，请切换到对应会话回答"),
               int(timings().questionNotice.count()));
    pendingQuestions.insert(id, question);
    notify();
    loadLists(true);
}

// No generation check: questions that arrive after the user moved on are queued all the same
// and offered when a sheet closes.
QCoro::Task<> WorkbenchScreenState::loadPendingQuestions() {
    // The open conversation's id must spell an integer of at least 1. A DE session id "42" queries
    // conversation 42. A missing session, or one like "abc", makes no request.
    std::optional<QString> conversation;
    if (kind == ConvKind::De)
        conversation = deSessionId;
    else if (kind == ConvKind::Group && currentGroup)
        conversation = QString::number(currentGroup->id);
    else if (kind == ConvKind::Dm && currentPeer)
        conversation = QString::number(currentPeer->conversationId);
    bool numeric = false;
    const qint64 conversationId = conversation ? conversation->toLongLong(&numeric) : 0;
    if (!numeric || conversationId < 1 || !m_mounted)
        co_return;

    auto g = guard();
    api::Json list;
    // A failed request is ignored: the record, the queue and the sheet stay as they were.
    try {
        auto call = api().pendingQuestions(conversationId);
        list = co_await call;
    } catch (...) {
        co_return;
    }
    if (!g || !list.is_array())
        co_return;
    for (const api::Json& item : list) {
        if (!item.is_object())
            continue;
        const QString id = textAt(item, "toolCallId");
        // Recorded ids are not skipped here. A question recorded while its conversation was closed
        // is queued once that conversation's list is read.
        if (id.isEmpty() || resolvedQuestions.contains(id) || queuedQuestions.contains(id))
            continue;
        const api::Json& request = api::read::at(item, "request");
        // Listed questions carry no DE id, so for a DE they match by session id or by a live
        // reply.
        const PendingQuestion question{id, request, textAt(item, "conversationId"), QString()};
        pendingQuestions.insert(id, question);
        queuedQuestions.append(id);
        notify();
        // Showing a sheet sets questionSheetOpen. Only the first matching unshown item opens one;
        // the rest wait in the queue.
        if (isQuestionForCurrentConv(question) && !questionSheetOpen)
            showQuestionSheet(question);
    }
}

void WorkbenchScreenState::showQuestionSheet(const PendingQuestion& question) {
    if (!m_mounted)
        return;
    // Two ids are kept. sheetQuestionId is cleared when the question is resolved elsewhere.
    // m_sheetShownId is cleared only when the view reports the sheet closed, so that close still
    // dequeues the question and offers the next.
    sheetQuestionId = question.toolCallId;
    questionSheetOpen = true;
    m_sheetShownId = question.toolCallId;
    notify();
    emit questionSheetRequested(question);
}

void WorkbenchScreenState::questionSheetClosed() {
    // A second close report, or one with no sheet shown, does nothing.
    if (!m_sheetShownId)
        return;
    const QString id = *std::exchange(m_sheetShownId, std::nullopt);
    sheetQuestionId.reset();
    questionSheetOpen = false;
    notify();
    queuedQuestions.removeAll(id);
    // The first queued id not yet resolved decides. It is shown if it is still recorded; either
    // way the walk ends there. The shown id stays queued until its own sheet closes.
    for (const QString& next : std::as_const(queuedQuestions)) {
        if (resolvedQuestions.contains(next))
            continue;
        if (m_mounted && pendingQuestions.contains(next))
            showQuestionSheet(pendingQuestions.value(next));
        return;
    }
}

// Returns true once the text is handed to sendAsUser. Returns false if a reply is running, the
// text is blank, or the question belongs to another conversation.
bool WorkbenchScreenState::sendAnswerAsUser(const PendingQuestion& question, const QString& text) {
    if (busy || text.trimmed().isEmpty() || !isQuestionForCurrentConv(question))
        return false;
    sendAsUser(text);
    return true;
}

// Marking the question resolved before the request makes a repeated submit return at the first
// check.
QCoro::Task<> WorkbenchScreenState::submitQuestion(PendingQuestion question, api::Json answers) {
    if (resolvedQuestions.contains(question.toolCallId))
        co_return;
    if (question.isBlock()) {
        // Nothing chosen: the agent would wait for an answer that never comes, so the question
        // stays open for a later sheet.
        const QString text = answerSummary(question.request, answers);
        if (text.isEmpty())
            co_return;
        // A block question's answer goes into the conversation as the user's message, and its
        // summary also resolves the question. Failures of the resolve call are ignored.
        resolvedQuestions.insert(question.toolCallId);
        notify();
        sendAnswerAsUser(question, text);
        try {
            auto call = api().resolveBlockQuestion(question.toolCallId, text, question.conversationId);
            co_await call;
        } catch (...) {
        }
        co_return;
    }
    // The record is kept. Only a failure is visible, as an assistant entry with the error text
    // added to the timeline.
    resolvedQuestions.insert(question.toolCallId);
    notify();
    auto g = guard();
    try {
        auto call = api().answerQuestion(question.toolCallId, std::move(answers), question.conversationId);
        co_await call;
    } catch (...) {
        const std::exception_ptr failure = std::current_exception();
        if (!g)
            co_return;
        entries.append(
            messageEntry(api::Message(std::nullopt, QStringLiteral("assistant"),
                                      QStringLiteral("⚠️ 提交失败：") + errorText(failure))));
        notify();
        scrollToBottom();
    }
}

QCoro::Task<> WorkbenchScreenState::submitCustomAnswer(PendingQuestion question, QString text) {
    // The trimmed text is used both for the message and for resolving the question.
    const QString answer = text.trimmed();
    if (answer.isEmpty() || resolvedQuestions.contains(question.toolCallId))
        co_return;
    resolvedQuestions.insert(question.toolCallId);
    notify();
    const bool sent = sendAnswerAsUser(question, answer);
    if (question.isBlock()) {
        try {
            auto call = api().resolveBlockQuestion(question.toolCallId, answer, question.conversationId);
            co_await call;
        } catch (...) {
        }
        co_return;
    }
    // The agent's question is withdrawn and the text goes to it as an ordinary message; when it
    // cannot be sent now it waits in the composer, after whatever the user had typed.
    if (!sent && m_mounted) {
        const QString draft = input->text();
        // A draft "hello" with the answer "B" leaves "hello\nB" in the composer.
        input->set(draft.isEmpty() ? answer : draft + QLatin1Char('\n') + answer);
        notify();
    }
    try {
        auto call = api().cancelQuestion(question.toolCallId);
        co_await call;
    } catch (...) {
    }
}

QCoro::Task<> WorkbenchScreenState::skipQuestion(PendingQuestion question) {
    // The id stays queued; closing its sheet removes it. A failed cancel still leaves the question
    // skipped here.
    resolvedQuestions.insert(question.toolCallId);
    pendingQuestions.remove(question.toolCallId);
    notify();
    try {
        auto call = api().cancelQuestion(question.toolCallId);
        co_await call;
    } catch (...) {
    }
}

// Questions are keyed by position. With answers {k0: ["a","b"], k1: "c"}, the result is "A、B；C",
// each value shown as its option label. Empty arrays and empty answers add nothing.
QString WorkbenchScreenState::answerSummary(const api::Json& request, const api::Json& answers) {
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

QList<api::Json> WorkbenchScreenState::normalizeQuestions(const api::Json& request) {
    return questions::normalize(request);
}

// The answer goes alone: the user's draft and pending attachments stay in the composer.
void WorkbenchScreenState::sendAsUser(const QString& text) {
    if (busy || text.trimmed().isEmpty() || !m_mounted)
        return;
    // Attachments are set aside before sending so the message goes without them, and they are put
    // back after.
    const QList<api::Attachment> pending = std::exchange(attachments, {});
    if (kind == ConvKind::Dm) {
        sendDM(text);
    } else {
        // The composer's draft and caret are swapped out for the answer, sent, then restored, so
        // the user's typing survives.
        const QString draft = input->text();
        const int caret = input->caret();
        input->set(text);
        send();
        input->set(draft, caret);
    }
    attachments = pending;
    notify();
}

void WorkbenchScreenState::onAgentQuestionResolved(const api::Json& data) {
    if (!data.is_object())
        return;
    const QString id = textAt(data, "toolCallId");
    if (id.isEmpty())
        return;
    // This is read before the id is marked resolved, so an answer given on this screen is not
    // appended a second time.
    const bool resolvedHere = resolvedQuestions.contains(id);
    // A remote answer shows only in the conversation the question belonged to.
    const auto record = pendingQuestions.constFind(id);
    // This is checked before the record is removed, because the match needs the record.
    const bool ownConversation =
        record != pendingQuestions.cend() && isQuestionForCurrentConv(record.value());
    pendingQuestions.remove(id);
    queuedQuestions.removeAll(id);
    resolvedQuestions.insert(id);
    notify();
    // The view is asked to close the sheet. m_sheetShownId stays set, so its close report still
    // offers the next queued question.
    if (sheetQuestionId == id) {
        sheetQuestionId.reset();
        questionSheetOpen = false;
        notify();
        emit questionSheetCloseRequested();
    }
    const QString answer = textAt(data, "answerText");
    if (!resolvedHere && !answer.isEmpty() && ownConversation)
        appendRemoteAnswer(answer);
}

void WorkbenchScreenState::appendRemoteAnswer(const QString& text) {
    if (text.isEmpty() || !m_mounted)
        return;
    // If a user message already shows the same text, for example one that arrived by chat sync,
    // nothing is added.
    for (const ChatEntryRef& e : std::as_const(entries)) {
        if (e->message && e->message->role == QStringLiteral("user") &&
            sameShownText(e->message->content, text))
            return;
    }
    const std::optional<qint64> ownId = user() ? std::optional<qint64>(user()->id) : std::nullopt;
    entries.append(messageEntry(
        api::Message(std::nullopt, QStringLiteral("user"), text, now(), {}, std::nullopt, ownId)));
    notify();
    scrollToBottom();
}

} // namespace vantrel::workbench
