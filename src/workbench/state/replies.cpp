/*
 * Keeps one Reply per DE or group in an ordered map. Each change that can affect busy state checks
 * it before and after, so busyChanged fires only for DEs whose busy state flipped. Records are
 * created on demand by begin, live, setActiveSession and stopSent, and dropIfEmpty removes a
 * record once nothing in it is left. A shared serial orders stops against questions to the server:
 * end stamps a stop with a new serial, asking hands out later ones, and heard compares the two.
 */
#include "workbench/state/replies.h"

#include "api/sse.h"

namespace vantrel::workbench {

OwnedStream& OwnedStream::operator=(OwnedStream&& other) noexcept {
    if (this != &other)
        reset(std::exchange(other.m_stream, nullptr));
    return *this;
}

void OwnedStream::reset(api::SseStream* stream) {
    // QPointer reads null when the stream was already destroyed, and then nothing is cancelled.
    api::SseStream* old = m_stream.data();
    m_stream = stream;
    // Resetting to the same stream leaves it running.
    if (!old || old == stream)
        return;
    old->cancel();
    old->deleteLater();
}

QString ReplyOf::stopKind() const {
    return isDe() ? QStringLiteral("de") : QStringLiteral("group");
}

const Reply* Replies::find(ReplyOf of) const {
    const auto it = m_replies.find(of);
    return it == m_replies.end() ? nullptr : &it->second;
}

Reply* Replies::find(ReplyOf of) {
    const auto it = m_replies.find(of);
    return it == m_replies.end() ? nullptr : &it->second;
}

bool Replies::isLive(qint64 deId) const {
    const Reply* reply = find(deId);
    return reply && reply->live;
}

bool Replies::isBusy(qint64 deId) const {
    return isBusy(ReplyOf::de(deId));
}

bool Replies::isBusy(ReplyOf of) const {
    const Reply* reply = find(of);
    return reply && (reply->live || reply->activeSession);
}

api::SseStream* Replies::stream(ReplyOf of) const {
    const Reply* reply = find(of);
    return reply ? reply->sub.get() : nullptr;
}

QString Replies::text(qint64 deId) const {
    const Reply* reply = find(deId);
    return reply ? reply->text : QString();
}

Reply& Replies::begin(ReplyOf of, const QDateTime& startedAt) {
    const bool before = isBusy(of);
    Reply& reply = m_replies[of];
    // Assigning a default Reply drops the text, entries, parked items, stop mark, heldFor and the
    // old stream; moving over sub cancels that stream. Only activeSession and stopsOnTheirWay
    // carry over.
    Reply fresh;
    fresh.activeSession = reply.activeSession;
    fresh.stopsOnTheirWay = std::move(reply.stopsOnTheirWay);
    reply = std::move(fresh);
    reply.live = true;
    reply.startedAt = startedAt;
    announce(of, before);
    return reply;
}

// Unlike begin, this keeps the record's stream, text and stop mark.
Reply& Replies::live(qint64 deId, const QDateTime& startedAt) {
    const ReplyOf of = ReplyOf::de(deId);
    const bool before = isBusy(of);
    Reply& reply = m_replies[of];
    reply.live = true;
    reply.startedAt = startedAt;
    announce(of, before);
    return reply;
}

std::optional<Reply> Replies::end(ReplyOf of, ReplyEnding ending) {
    const auto it = m_replies.find(of);
    if (it == m_replies.end())
        return std::nullopt;
    Reply& record = it->second;
    const bool before = isBusy(of);
    std::optional<Reply> ended(std::move(record));
    // What stays: the server's mark unless it is of the session whose reply ended here, the stop
    // mark, the stops on their way, and the stream that a report leaves to be read on.
    Reply rest;
    // Example: a live reply sent to session 7 clears an activeSession of 7 but keeps 9. A reply
    // that is not live keeps any mark.
    const std::optional<qint64> own = ended->live ? ended->sendSession : std::nullopt;
    const bool ownMark = ended->live && (!own || ended->activeSession == own);
    if (!ownMark)
        rest.activeSession = ended->activeSession;
    rest.stopped = ended->stopped;
    rest.stopsOnTheirWay = ended->stopsOnTheirWay;
    // The fresh serial is larger than every serial handed out before. The returned record carries
    // the same mark, so the caller can pass its serial to stopAnswered or stopFailed.
    if (ending.stop && ended->live && of.isDe()) {
        rest.stopped = StopMark{own, ++m_serial, std::nullopt};
        ended->stopped = rest.stopped;
    }
    if (ending.keepStream && ended->sub.get()) {
        rest.sub = std::move(ended->sub);
        rest.reported = true;
    }
    // Without keepStream this cancels the stream, so the returned Reply never carries a live
    // stream.
    ended->sub.reset();
    record = std::move(rest);
    dropIfEmpty(of);
    announce(of, before);
    return ended;
}

void Replies::setStream(ReplyOf of, api::SseStream* stream) {
    if (Reply* reply = find(of))
        reply->sub.reset(stream);
    else if (stream)
        OwnedStream().reset(stream); // nobody reads it: it is cancelled right away
}

void Replies::setActiveSession(qint64 deId, std::optional<qint64> session) {
    const ReplyOf of = ReplyOf::de(deId);
    const bool before = isBusy(of);
    // A session value creates the record if needed; clearing touches only an existing record and
    // may then drop it.
    if (session) {
        m_replies[of].activeSession = session;
    } else if (Reply* reply = find(of)) {
        reply->activeSession.reset();
        dropIfEmpty(of);
    }
    announce(of, before);
}

void Replies::stopSent(ReplyOf of, qint64 session) {
    m_replies[of].stopsOnTheirWay.append(session);
}

api::SseStream* Replies::stopSettled(ReplyOf of, qint64 session) {
    Reply* reply = find(of);
    if (!reply)
        return nullptr;
    // removeOne takes one entry. With two stops of session 5 on their way, the first
    // stopSettled(5) still finds 5 and returns null; only the second releases the held stream.
    reply->stopsOnTheirWay.removeOne(session);
    api::SseStream* held = nullptr;
    if (!reply->stopsOnTheirWay.contains(session) && reply->heldFor == session) {
        reply->heldFor.reset();
        held = reply->sub.get();
    }
    dropIfEmpty(of);
    return held;
}

void Replies::startAfterStops(ReplyOf of, std::optional<qint64> session) {
    Reply* reply = find(of);
    if (!reply || !reply->sub.get())
        return;
    // Only marks the stream as waiting; stopSettled hands it back later. Without a session, the
    // stream starts at once.
    if (session && reply->stopsOnTheirWay.contains(*session)) {
        reply->heldFor = session;
        return;
    }
    reply->sub.get()->start();
}

bool Replies::heard(qint64 deId, qint64 session, bool active, quint64 serial) {
    Reply* reply = find(deId);
    // Without a record or a stop mark, every answer is taken.
    if (!reply || !reply->stopped)
        return true;
    const StopMark& stop = *reply->stopped;
    // A stop in a conversation without a session may have stopped any session of the DE.
    const bool sameSession = !stop.session || *stop.session == session;
    // Example: stop serial 4 is answered when m_serial is 6. An answer to question 6 saying the
    // stopped session generates is refused, while an answer to question 7 is taken and clears the
    // mark.
    const bool afterAnswer = stop.answeredAt && serial > *stop.answeredAt;
    if (active && sameSession && !afterAnswer)
        return false;
    // An active answer for another session, asked before the stop was answered, is taken but
    // leaves the mark in place.
    if (afterAnswer || (!active && sameSession)) {
        reply->stopped.reset();
        dropIfEmpty(ReplyOf::de(deId));
    }
    return true;
}

void Replies::stopAnswered(qint64 deId, quint64 serial) {
    Reply* reply = find(deId);
    // Only the DE's latest stop matches by serial; an answer to an older stop is ignored.
    if (reply && reply->stopped && reply->stopped->serial == serial)
        reply->stopped->answeredAt = m_serial;
}

bool Replies::stopFailed(qint64 deId, quint64 serial) {
    Reply* reply = find(deId);
    if (!reply || !reply->stopped || reply->stopped->serial != serial)
        return false;
    const std::optional<qint64> session = reply->stopped->session;
    reply->stopped.reset();
    // Going through setActiveSession also announces the busy change.
    if (session)
        setActiveSession(deId, session);
    else
        dropIfEmpty(ReplyOf::de(deId));
    return true;
}

void Replies::park(qint64 deId, QList<api::Attachment> attachments, QList<api::Json> exercises) {
    // Without a record, the parked items are discarded.
    if (Reply* reply = find(deId)) {
        reply->parkedAttachments = std::move(attachments);
        reply->parkedExercises = std::move(exercises);
    }
}

void Replies::cancelAll() {
    for (auto& [of, reply] : m_replies) {
        if (api::SseStream* stream = reply.sub.get())
            stream->cancel();
    }
}

void Replies::dropIfEmpty(ReplyOf of) {
    const Reply* reply = find(of);
    // Fields such as reported, text, entries and parked items do not keep a record alive.
    if (reply && !reply->live && !reply->sub.get() && !reply->activeSession && !reply->stopped &&
        reply->stopsOnTheirWay.isEmpty())
        m_replies.erase(of);
}

void Replies::announce(ReplyOf of, bool busyBefore) {
    // Group replies never emit, since the signal carries only DE ids.
    if (of.isDe() && isBusy(of) != busyBefore)
        emit busyChanged(of.id);
}

} // namespace vantrel::workbench
