// The digital employees' reply streams: live shown, live in the background, resumed, reconciled.
//
// A reply placeholder keeps the text exactly as streamed (ChatEntry::rawText, and the reply
// record's text while the DE is not shown) and shows its cleaned form: cleaning the cleaned text
// again at every token would lose blank lines, cut a file block that is still arriving for good
// and close code fences in the middle of the code.
#include "workbench/state/workbench_screen_state.h"

#include "api/chat_records.h"
#include "api/json_read.h"
#include "api/reply_events.h"
#include "api/text_helpers.h"
#include "platform/async.h"
#include "workbench/state/inline_images.h"

namespace vantrel::workbench {

// Not when the stream showed an image that the final text no longer carries as a file block.
bool WorkbenchScreenState::replyReplacesStream(const QString& streamed, const QString& reply) {
    return !(streamed.contains(QStringLiteral("data:image")) && !hasInlineFileImage(reply));
}

bool WorkbenchScreenState::isShown(qint64 deId) const {
    const std::optional<api::DigitalEmployee>& de = m_conversation->currentDe();
    return mounted() && m_conversation->kind() == ConvKind::De && de && de->id == deId;
}

bool WorkbenchScreenState::isShown(ReplyOf of) const {
    if (of.isDe())
        return isShown(of.id);
    return mounted() && m_conversation->kind() == ConvKind::Group && m_conversation->convId() == of.id;
}

void WorkbenchScreenState::setStreamText(const ChatEntryRef& entry, const QString& raw) {
    entry->rawText = raw;
    entry->message->content = api::stripBase64(raw);
    entry->touch();
}

QString WorkbenchScreenState::streamText(const ChatEntryRef& entry) {
    if (!entry->rawText.isEmpty() || !entry->message)
        return entry->rawText;
    return entry->message->content;
}

void WorkbenchScreenState::onDeSSE(qint64 deId, const api::SSEEvent& event) {
    const bool shown = isShown(deId);
    const api::ReplyEvent reply = api::readReplyEvent(event);
    const ChatEntryRef& streamingEntry = m_conversation->streamingEntry();
    if (const auto* token = std::get_if<api::ReplyToken>(&reply)) {
        if (shown && streamingEntry && streamingEntry->message) {
            // In place: one entry changes, the view re-lays that entry alone.
            setStreamText(streamingEntry, streamText(streamingEntry) + token->text);
            notifyEntry(streamingEntry);
            m_conversation->followStreamToEnd();
        } else if (Reply* record = m_replies->find(deId)) {
            record->text += token->text;
        }
    } else if (const auto* card = std::get_if<api::ReplyApproval>(&reply)) {
        if (shown) {
            m_conversation->appendEntry(approvalEntry(card->approval));
            notify();
            m_conversation->scrollToBottom();
        } else if (Reply* record = m_replies->find(deId)) {
            record->hiddenEntries.append(approvalEntry(card->approval));
        }
    } else if (const auto* report = std::get_if<api::ReplyReport>(&reply)) {
        endReply(ReplyOf::de(deId), {.report = report->content});
    } else if (const auto* done = std::get_if<api::ReplyDone>(&reply)) {
        endReply(ReplyOf::de(deId),
                 {.reply = done->reply, .attachments = done->attachments, .exercises = done->exercises});
    } else if (const auto* appended = std::get_if<api::ReplyPaperAppended>(&reply)) {
        appended->publish();
    } else if (const auto* error = std::get_if<api::ReplyError>(&reply)) {
        endReply(ReplyOf::de(deId), {.errorText = QStringLiteral("⚠️ ") + error->message});
    }
}

QString WorkbenchScreenState::withFailureLine(const QString& shown, const QString& failure) {
    if (shown.trimmed().isEmpty())
        return failure;
    return shown + QStringLiteral("\n\n") + failure;
}

// Every end of a reply comes here: what it brought goes into its placeholder (a failure line
// after what it showed), the placeholder is let go (gone when it got nothing), the composer takes
// the next message, and the sidebar is refreshed once. A reply that no longer runs ends nothing.
void WorkbenchScreenState::endReply(ReplyOf of, EndOfReply end) {
    // A group's report ends what the reply shows, not its stream: what the server sends after it
    // (an approval card) still shows, until "done", "error" or the stream's end.
    const bool keepStream = !of.isDe() && end.report;
    const std::optional<Reply> ended = m_replies->end(of, {.stop = end.stop, .keepStream = keepStream});
    if (!ended || !(ended->live || ended->reported))
        return;
    if (end.stop && ended->live && ended->sendSession)
        tellStop(of, *ended->sendSession, ended->stopped ? ended->stopped->serial : 0);
    if (!mounted())
        return;
    const bool shown = isShown(of);

    if (shown) {
        if (const ChatEntryRef& streamingEntry = m_conversation->streamingEntry();
            ended->live && streamingEntry && streamingEntry->message) {
            api::Message& message = *streamingEntry->message;
            if (end.reply && replyReplacesStream(message.content, *end.reply))
                message.content = api::stripBase64(*end.reply);
            if (end.errorText)
                message.content = withFailureLine(message.content, *end.errorText);
            if (!end.attachments.isEmpty())
                message.attachments = end.attachments;
            if (!end.exercises.isEmpty())
                message.exercises = end.exercises;
            streamingEntry->stopped = end.stop;
            streamingEntry->touch();
        } else if (end.errorText) {
            // Nothing of the reply is shown any more (a report took its place): the failure is a
            // line of its own.
            m_conversation->appendEntry(
                messageEntry(api::Message(std::nullopt, QStringLiteral("assistant"), *end.errorText)));
        }
        if (ended->live) {
            m_composer->markIdle();
            m_conversation->endStreamingEntry();
        }
        m_conversation->appendEntries(ended->hiddenEntries);
        if (end.report)
            m_conversation->appendEntry(
                messageEntry(api::Message(std::nullopt, QStringLiteral("assistant"), *end.report,
                                          std::nullopt, {}, QStringLiteral("report"))));
    }
    // Not shown: the cards, attachments and exercises go with the record (the history has them);
    // the sidebar's busy mark follows the records.
    notify();
    if (shown) {
        // A stop leaves the timeline where the user reads it.
        if (!end.stop)
            m_conversation->scrollToBottom();
        if (ended->newConversation && !end.quiet)
            adoptSessionAfterReply(of.id, *ended->newConversation);
        openExerciseSheet(end.exercises);
    }
    if (!end.quiet)
        m_lists->loadLists(true);
}

// The stop call runs to its end while the screen's replies are kept, and goes with them; a
// failure says so, and a DE's reply then counts as still generating in the stopped session (the
// sidebar's gear, a resume when it is opened).
QCoro::Task<> WorkbenchScreenState::tellStop(ReplyOf of, qint64 session, quint64 stop) {
    m_replies->stopSent(of, session);
    QCoro::Task<Outcome<void>> call =
        settle(m_replies, api().with(m_replies).cancelStream(of.stopKind(), QString::number(session)));
    const Outcome<void> answered = co_await call;
    // Answered or failed, the stop is no longer on its way: the message sent meanwhile goes.
    if (api::SseStream* held = m_replies->stopSettled(of, session))
        held->start();
    if (answered) {
        if (of.isDe())
            m_replies->stopAnswered(of.id, stop);
        co_return;
    }
    if (!m_mounted)
        co_return;
    showNotice(QStringLiteral("停止失败：") + answered.error());
    if (of.isDe() && m_replies->stopFailed(of.id, stop))
        notify();
}

void WorkbenchScreenState::openExerciseSheet(const QList<api::Json>& exercises) {
    if (exercises.isEmpty() || m_conversation->exerciseSheetOpen() || !mounted())
        return;
    QList<education::Exercise> selected;
    for (const api::Json& map : exercises) {
        education::Exercise exercise = education::Exercise::fromJson(map);
        if (exercise.id > 0)
            selected.append(std::move(exercise));
    }
    if (selected.isEmpty())
        return;
    // Exercises appended to one paper are shown by that paper's view.
    const std::optional<qint64> paper = selected.first().paperId;
    if (paper && std::all_of(selected.cbegin(), selected.cend(),
                             [&](const education::Exercise& e) { return e.paperId == paper; }))
        return;
    m_conversation->exerciseSheetOpened();
    emit exerciseSheetRequested(selected);
}

void WorkbenchScreenState::adoptSessionAfterReply(qint64 deId, int g) {
    if (!isCurrent(g) || !isShown(deId) || m_conversation->convId())
        return;
    adoptNewestSession(deId, g);
}

QCoro::Task<> WorkbenchScreenState::adoptNewestSession(qint64 deId, int gen) {
    QCoro::Task<Outcome<QList<api::Session>>> call = settle(this, api().with(this).sessions());
    const Outcome<QList<api::Session>> sessions = co_await call;
    if (!sessions || !isCurrent(gen) || !isShown(deId) || m_conversation->convId())
        co_return;
    std::optional<qint64> newest;
    for (const api::Session& s : sessions.value()) {
        if (s.digitalEmployeeId == deId && (!newest || s.id > *newest))
            newest = s.id;
    }
    if (!newest)
        co_return;
    const QString id = QString::number(*newest);
    // An agent question may have told the conversation its session meanwhile: that one holds.
    const std::optional<QString>& learnt = m_conversation->deSessionId();
    if (learnt && *learnt != id)
        co_return;
    m_conversation->adoptSession(*newest);
    notify();
}

void WorkbenchScreenState::cancelStream(bool switchAway) {
    stopOpenReply(switchAway, false);
}

void WorkbenchScreenState::stopBeforeAccountChange() {
    stopOpenReply(false, true);
}

void WorkbenchScreenState::stopOpenReply(bool switchAway, bool quiet) {
    const OpenConversation& conversation = *m_conversation;
    if (conversation.kind() == ConvKind::De && conversation.currentDe()) {
        const qint64 deId = conversation.currentDe()->id;
        if (switchAway) {
            // A reply read here goes on in the background, collecting its raw text. One the
            // server generates elsewhere keeps its mark (the sidebar's busy gear) until a
            // reconcile says otherwise: leaving stops nothing.
            Reply* record = m_replies->find(deId);
            if (!record || !record->live)
                return;
            const ChatEntryRef& streamingEntry = conversation.streamingEntry();
            if (streamingEntry && streamingEntry->message)
                record->text = streamText(streamingEntry);
            if (mounted()) {
                m_conversation->letGoStreamingEntry();
                m_composer->markIdle();
                notify();
            }
            return;
        }
        // The placeholder keeps the text received so far; one stopped before its first word
        // leaves no empty row.
        endReply(ReplyOf::de(deId), {.stop = true, .quiet = quiet});
        return;
    }
    // Leaving a group stops its reply as the stop control does (after its report, what follows
    // on its stream is no longer read).
    if (conversation.kind() == ConvKind::Group && conversation.convId())
        endReply(ReplyOf::group(*conversation.convId()), {.stop = true, .quiet = quiet});
    // A direct message being sent is not stopped: its answer comes to its own conversation.
    if (m_composer->busy() && conversation.kind() == ConvKind::Dm) {
        m_composer->markIdle();
        notify();
    }
}

QCoro::Task<> WorkbenchScreenState::tryResumeDe(qint64 deId, qint64 sessionId, int gen) {
    if (!isCurrent(gen))
        co_return;
    // A failed question is no answer: it must not hide a reply this screen is still reading.
    const quint64 asked = m_replies->asking();
    QCoro::Task<Outcome<bool>> call = settle(this, api().with(this).isGenerating(QString::number(sessionId)));
    const Outcome<bool> generating = co_await call;
    if (!isCurrent(gen))
        co_return;
    const std::optional<bool> active = generating ? std::optional<bool>(generating.value()) : std::nullopt;
    // The reconcile may have put the reply back on screen meanwhile.
    if (m_conversation->streamingEntry())
        co_return;
    // Whether this screen still reads the reply: its stream may have ended during the question.
    const bool own = m_replies->isLive(deId) && m_replies->stream(deId);
    if (own) {
        // Its open stream brings the rest; only a server that says it is done keeps it hidden
        // (the history just loaded holds the reply then).
        if (active.value_or(true))
            reattachDeStream(deId);
        co_return;
    }
    if (!active || !m_replies->heard(deId, sessionId, *active, asked) || !*active)
        co_return;
    auto attach = reattachResumeStream(deId, sessionId, gen);
    co_await attach;
}

void WorkbenchScreenState::reattachDeStream(qint64 deId) {
    Reply* record = m_replies->find(deId);
    if (!record)
        return;
    const QList<ChatEntryRef> hidden = std::exchange(record->hiddenEntries, {});
    const QList<api::Attachment> parkedAttachments = std::exchange(record->parkedAttachments, {});
    const QList<api::Json> parkedExercises = std::exchange(record->parkedExercises, {});
    const QString prompt = record->prompt;

    // The history may already hold the question (the server's copy with its exercise markers).
    if (!prompt.isEmpty() && !m_conversation->hasUserText(prompt)) {
        const std::optional<qint64> ownId = user() ? std::optional<qint64>(user()->id) : std::nullopt;
        m_conversation->appendEntry(messageEntry(api::Message(std::nullopt, QStringLiteral("user"), prompt,
                                                              std::nullopt, {}, std::nullopt, ownId)));
    }
    m_composer->markBusy();
    const ChatEntryRef placeholder = messageEntry(
        api::Message(std::nullopt, QStringLiteral("assistant"), QString(), messageTime(record->startedAt),
                     parkedAttachments, std::nullopt, std::nullopt, std::nullopt, parkedExercises));
    setStreamText(placeholder, record->text);
    m_conversation->startStreamingEntry(placeholder);
    m_conversation->appendEntries(hidden);
    // A resume stream now serves this generation: its end reloads this conversation.
    if (record->resumeGeneration)
        record->resumeGeneration = m_conversation->generation();
    notify();
    m_conversation->scrollToBottom();
}

QCoro::Task<> WorkbenchScreenState::reattachResumeStream(qint64 deId, qint64 sessionId, int gen) {
    if (!mounted() || m_replies->stream(deId))
        co_return;
    m_replies->setActiveSession(deId, sessionId);
    Reply& record = m_replies->live(deId, clockNow());
    record.sendSession = sessionId;
    m_composer->markBusy();
    const ChatEntryRef placeholder = messageEntry(
        api::Message(std::nullopt, QStringLiteral("assistant"), QString(), messageTime(record.startedAt)));
    setStreamText(placeholder, record.text);
    m_conversation->startStreamingEntry(placeholder);
    notify();
    m_conversation->scrollToBottom();

    record.resumeGeneration = gen;
    api::SseStream* stream = api().resume(QString::number(sessionId), this);
    m_replies->setStream(ReplyOf::de(deId), stream);

    // The resume stream's events are handled as any reply's (shown or in the background); only
    // what concerns the open conversation itself follows the generation it serves.
    auto servedGeneration = [this, deId] {
        const Reply* record = m_replies->find(deId);
        return record ? record->resumeGeneration.value_or(-1) : -1;
    };
    auto stillOpen = [this, deId, sessionId](int g) {
        return isCurrent(g) && isShown(deId) && m_conversation->convId() == sessionId;
    };
    auto dropEmptyPlaceholder = [this] {
        const ChatEntryRef& streamingEntry = m_conversation->streamingEntry();
        if (streamingEntry && streamingEntry->message && streamingEntry->message->content.isEmpty() &&
            streamText(streamingEntry).isEmpty()) {
            m_conversation->dropStreamingEntry();
            notify();
        }
    };
    connect(
        stream, &api::SseStream::event, this,
        [this, deId, stream, servedGeneration, stillOpen, dropEmptyPlaceholder](const api::SSEEvent& event) {
            if (m_replies->stream(deId) != stream)
                return;
            const int g = servedGeneration();
            const bool current = isCurrent(g);
            const api::ReplyEvent reply = api::readReplyEvent(event);
            const auto* done = std::get_if<api::ReplyDone>(&reply);
            if (current && done && done->alreadyComplete)
                dropEmptyPlaceholder();
            onDeSSE(deId, event);
            // "done" ends the resumed reply: the history now holds it whole.
            if (done && stillOpen(g))
                reloadConversation(g);
        });
    connect(stream, &api::SseStream::failed, this,
            [this, deId, stream, servedGeneration, stillOpen, dropEmptyPlaceholder](const QString& message) {
                if (m_replies->stream(deId) != stream)
                    return;
                const int g = servedGeneration();
                // A reply cut after it showed something keeps it, with the failure after it; one
                // that showed nothing goes, and the conversation is read again.
                const ChatEntryRef& streamingEntry = m_conversation->streamingEntry();
                const bool showedSome = isCurrent(g) && isShown(deId) && streamingEntry &&
                                        streamingEntry->message &&
                                        !streamingEntry->message->content.trimmed().isEmpty();
                if (showedSome) {
                    endReply(ReplyOf::de(deId), {.errorText = streamErrorText(message)});
                    return;
                }
                if (isCurrent(g))
                    dropEmptyPlaceholder();
                endReply(ReplyOf::de(deId));
                if (stillOpen(g))
                    reloadConversation(g);
            });
    connect(stream, &api::SseStream::finished, this, [this, deId, stream, servedGeneration, stillOpen] {
        if (m_replies->stream(deId) != stream)
            return;
        const int g = servedGeneration();
        endReply(ReplyOf::de(deId));
        if (stillOpen(g))
            reloadConversation(g);
    });
    stream->start();
}

QCoro::Task<> WorkbenchScreenState::reconcileDeStreaming() {
    if (m_conversation->reconcileRunning() || !mounted())
        co_return;
    const QDateTime startedAt = clockNow();
    const std::optional<QDateTime>& reconciledAt = m_conversation->reconciledAt();
    if (reconciledAt && reconciledAt->msecsTo(startedAt) < timings().reconcileEvery.count())
        co_return;
    m_conversation->setReconcileRunning(true);
    QCoro::Task<Outcome<QList<api::Session>>> call = settle(this, api().with(this).sessions());
    const Outcome<QList<api::Session>> sessions = co_await call;
    if (!m_mounted)
        co_return;
    if (!sessions) {
        m_conversation->setReconcileRunning(false);
        co_return;
    }
    m_conversation->markReconciled(startedAt);

    // The newest session of every DE, in the order the DEs first occur.
    QList<qint64> order;
    QHash<qint64, qint64> newest;
    for (const api::Session& s : sessions.value()) {
        if (s.digitalEmployeeId < 1)
            continue;
        if (!newest.contains(s.digitalEmployeeId)) {
            order.append(s.digitalEmployeeId);
            newest[s.digitalEmployeeId] = s.id;
        } else if (s.id > newest[s.digitalEmployeeId]) {
            newest[s.digitalEmployeeId] = s.id;
        }
    }

    for (const qint64 deId : std::as_const(order)) {
        const qint64 sessionId = newest.value(deId);
        const quint64 asked = m_replies->asking();
        QCoro::Task<Outcome<bool>> check =
            settle(this, api().with(this).isGenerating(QString::number(sessionId)));
        const Outcome<bool> generating = co_await check;
        if (!m_mounted)
            break;
        // Not known: a failed check ends nothing.
        if (!generating)
            continue;
        // A stopped reply is not taken up again on an answer that may predate the stop.
        if (!m_replies->heard(deId, sessionId, generating.value(), asked))
            continue;
        if (!generating.value()) {
            m_replies->setActiveSession(deId, std::nullopt);
            const Reply* record = m_replies->find(deId);
            const bool oldEnough =
                record && record->startedAt.msecsTo(clockNow()) >= timings().liveMinAge.count();
            if (record && record->live && oldEnough)
                endReply(ReplyOf::de(deId));
        } else {
            m_replies->setActiveSession(deId, sessionId);
            if (isShown(deId) && m_conversation->deSessionId() == QString::number(sessionId) &&
                !m_replies->stream(deId)) {
                auto attach = reattachResumeStream(deId, sessionId, m_conversation->generation());
                co_await attach;
                if (!m_mounted)
                    break;
            }
        }
    }
    if (!m_mounted)
        co_return;
    notify();
    m_conversation->setReconcileRunning(false);
}

} // namespace vantrel::workbench
