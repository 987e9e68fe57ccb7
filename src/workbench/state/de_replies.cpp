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

DeReply& DeReplies::begin(qint64 deId, const QDateTime& startedAt) {
    const bool before = isBusy(deId);
    m_stopped.remove(deId);
    DeReply& reply = m_replies[deId];
    DeReply fresh;
    fresh.activeSession = reply.activeSession;
    reply = std::move(fresh);
    reply.live = true;
    reply.startedAt = startedAt;
    announce(deId, before);
    return reply;
}

DeReply& DeReplies::live(qint64 deId, const QDateTime& startedAt) {
    const bool before = isBusy(deId);
    DeReply& reply = m_replies[deId];
    reply.live = true;
    reply.startedAt = startedAt;
    announce(deId, before);
    return reply;
}

std::optional<DeReply> DeReplies::end(qint64 deId) {
    const auto it = m_replies.find(deId);
    if (it == m_replies.end())
        return std::nullopt;
    const bool before = it->second.live || it->second.activeSession;
    std::optional<DeReply> ended(std::move(it->second));
    m_replies.erase(it);
    ended->sub.reset();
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
    if (session && m_stopped.contains(deId))
        return;
    if (!session)
        m_stopped.remove(deId);
    const bool before = isBusy(deId);
    if (session) {
        m_replies[deId].activeSession = session;
    } else if (DeReply* reply = find(deId)) {
        reply->activeSession.reset();
        if (!reply->live)
            m_replies.erase(deId);
    }
    announce(deId, before);
}

void DeReplies::park(qint64 deId, QList<api::Attachment> attachments, QList<api::Json> exercises) {
    if (DeReply* reply = find(deId)) {
        reply->parkedAttachments = std::move(attachments);
        reply->parkedExercises = std::move(exercises);
    }
}

void DeReplies::cancelAll() {
    for (auto& [deId, reply] : m_replies) {
        if (api::SseStream* stream = reply.sub.get())
            stream->cancel();
    }
}

void DeReplies::announce(qint64 deId, bool busyBefore) {
    if (isBusy(deId) != busyBefore)
        emit busyChanged(deId);
}

} // namespace vantrel::workbench
