/*
 * Keeps one DeReply record per DE id, holding whether a reply is live, the server's active-session
 * mark, a stop mark and the owned SSE stream. A record stays only while live, activeSession or
 * stopped holds, and dropIfEmpty erases it otherwise. Each method that changes busy state samples
 * isBusy before and calls announce after, so busyChanged fires only when live-or-active really
 * changes. Stop marks carry a serial from m_serial, which stopAnswered, stopFailed and heard
 * compare.
 */
#include "workbench/state/de_replies.h"

#include "api/sse.h"

namespace vantrel::workbench {

OwnedStream& OwnedStream::operator=(OwnedStream&& other) noexcept {
    if (this != &other)
        reset(std::exchange(other.m_stream, nullptr));
    return *this;
}

void OwnedStream::reset(api::SseStream* stream) {
    api::SseStream* old = m_stream.data();
    m_stream = stream;
    // Nothing happens to a null old stream or one set again; any other old stream is cancelled and
    // handed to deleteLater rather than deleted at once.
    if (!old || old == stream)
        return;
    old->cancel();
    old->deleteLater();
}

const DeReply* DeReplies::find(qint64 deId) const {
    const auto it = m_replies.find(deId);
    return it == m_replies.end() ? nullptr : &it->second;
}

DeReply* DeReplies::find(qint64 deId) {
    const auto it = m_replies.find(deId);
    return it == m_replies.end() ? nullptr : &it->second;
}

bool DeReplies::isLive(qint64 deId) const {
    const DeReply* reply = find(deId);
    return reply && reply->live;
}

bool DeReplies::isBusy(qint64 deId) const {
    const DeReply* reply = find(deId);
    return reply && (reply->live || reply->activeSession);
}

api::SseStream* DeReplies::stream(qint64 deId) const {
    const DeReply* reply = find(deId);
    return reply ? reply->sub.get() : nullptr;
}

QString DeReplies::text(qint64 deId) const {
    const DeReply* reply = find(deId);
    return reply ? reply->text : QString();
}

// Starts a fresh record that keeps only the active-session mark; text, stream, parked items and
// any stop mark of the previous reply are dropped.
DeReply& DeReplies::begin(qint64 deId, const QDateTime& startedAt) {
    const bool before = isBusy(deId);
    DeReply& reply = m_replies[deId];
    DeReply fresh;
    fresh.activeSession = reply.activeSession;
    reply = std::move(fresh);
    reply.live = true;
    reply.startedAt = startedAt;
    announce(deId, before);
    return reply;
}

// Unlike begin(), it keeps every existing field and only marks the reply live.
DeReply& DeReplies::live(qint64 deId, const QDateTime& startedAt) {
    const bool before = isBusy(deId);
    DeReply& reply = m_replies[deId];
    reply.live = true;
    reply.startedAt = startedAt;
    announce(deId, before);
    return reply;
}

std::optional<DeReply> DeReplies::end(qint64 deId, bool stop) {
    const auto it = m_replies.find(deId);
    if (it == m_replies.end())
        return std::nullopt;
    DeReply& record = it->second;
    const bool before = isBusy(deId);
    std::optional<DeReply> ended(std::move(record));
    ended->sub.reset();
    // What stays: the server's mark unless it is of the session whose reply ended here, and the
    // stop.
    DeReply rest;
    // Example: a live reply sent in session 5 with active mark 5 loses the mark, while a mark of 6
    // stays; a live reply with no send session always loses it.
    const std::optional<qint64> own = ended->live ? ended->sendSession : std::nullopt;
    const bool ownMark = ended->live && (!own || ended->activeSession == own);
    if (!ownMark)
        rest.activeSession = ended->activeSession;
    rest.stopped = ended->stopped;
    // Each stop gets a new serial, so stopAnswered and stopFailed act only on the stop they were
    // issued for.
    if (stop && ended->live) {
        rest.stopped = StopMark{own, ++m_serial, std::nullopt};
        ended->stopped = rest.stopped;
    }
    record = std::move(rest);
    dropIfEmpty(deId);
    announce(deId, before);
    return ended;
}

void DeReplies::setStream(qint64 deId, api::SseStream* stream) {
    if (DeReply* reply = find(deId))
        reply->sub.reset(stream);
    else if (stream)
        OwnedStream().reset(stream); // nobody reads it: it is cancelled right away
}

void DeReplies::setActiveSession(qint64 deId, std::optional<qint64> session) {
    const bool before = isBusy(deId);
    if (session) {
        m_replies[deId].activeSession = session;
    } else if (DeReply* reply = find(deId)) {
        reply->activeSession.reset();
        dropIfEmpty(deId);
    }
    announce(deId, before);
}

// Returns false to ignore an active event of the stopped session before the stop was answered.
// Example: stop on session 3, unanswered, active event for 3 is ignored; an inactive event for 3
// clears the stop and is heard.
bool DeReplies::heard(qint64 deId, qint64 session, bool active, quint64 serial) {
    DeReply* reply = find(deId);
    if (!reply || !reply->stopped)
        return true;
    const StopMark& stop = *reply->stopped;
    // A stop in a conversation without a session may have stopped any session of the DE.
    const bool sameSession = !stop.session || *stop.session == session;
    const bool afterAnswer = stop.answeredAt && serial > *stop.answeredAt;
    if (active && sameSession && !afterAnswer)
        return false;
    if (afterAnswer || (!active && sameSession)) {
        reply->stopped.reset();
        dropIfEmpty(deId);
    }
    return true;
}

void DeReplies::stopAnswered(qint64 deId, quint64 serial) {
    DeReply* reply = find(deId);
    // Records the current serial, so in heard() only events with a higher serial count as after
    // the answer.
    if (reply && reply->stopped && reply->stopped->serial == serial)
        reply->stopped->answeredAt = m_serial;
}

bool DeReplies::stopFailed(qint64 deId, quint64 serial) {
    DeReply* reply = find(deId);
    if (!reply || !reply->stopped || reply->stopped->serial != serial)
        return false;
    const std::optional<qint64> session = reply->stopped->session;
    reply->stopped.reset();
    // A failed stop gives back the active mark of the session it named.
    if (session)
        setActiveSession(deId, session);
    else
        dropIfEmpty(deId);
    return true;
}

void DeReplies::park(qint64 deId, QList<api::Attachment> attachments, QList<api::Json> exercises) {
    // Only an existing record keeps parked items; otherwise they are discarded.
    if (DeReply* reply = find(deId)) {
        reply->parkedAttachments = std::move(attachments);
        reply->parkedExercises = std::move(exercises);
    }
}

void DeReplies::cancelAll() {
    // Streams are cancelled but the records and their owners stay.
    for (auto& [deId, reply] : m_replies) {
        if (api::SseStream* stream = reply.sub.get())
            stream->cancel();
    }
}

void DeReplies::dropIfEmpty(qint64 deId) {
    const DeReply* reply = find(deId);
    if (reply && !reply->live && !reply->activeSession && !reply->stopped)
        m_replies.erase(deId);
}

void DeReplies::announce(qint64 deId, bool busyBefore) {
    if (isBusy(deId) != busyBefore)
        emit busyChanged(deId);
}

} // namespace vantrel::workbench
