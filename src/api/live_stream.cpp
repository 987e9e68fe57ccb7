/*
 * Drives one reconnecting event stream. open() asks the opener for a fresh SseStream and keeps it
 * as the attempt; accepted() promotes it to the open stream and stops the stream before it;
 * ended() clears whichever slot held the stream and arms the single-shot reopen timer, whose
 * timeout calls open() again. Both slots are QPointers, so a stream deleted elsewhere reads as
 * absent.
 */
#include "api/live_stream.h"

#include <QRandomGenerator>
#include <algorithm>

namespace vantrel::api {

LiveStream::LiveStream(Opener opener, const Timings& timings, QObject* parent)
    : QObject(parent), m_opener(std::move(opener)), m_timings(timings) {
    m_reopen.setSingleShot(true);
    connect(&m_reopen, &QTimer::timeout, this, &LiveStream::open);
}

LiveStream::~LiveStream() {
    m_reopen.stop();
    // Stop the streams without calling back into this half-destroyed object.
    for (QPointer<SseStream>* stream : {&m_attempt, &m_open}) {
        if (*stream)
            disconnect(stream->data(), nullptr, this, nullptr);
        stop(*stream);
    }
}

void LiveStream::open() {
    m_reopen.stop();
    stop(m_attempt); // superseded: its request is dropped
    SseStream* stream = m_opener ? m_opener(this) : nullptr;
    if (!stream)
        return;
    ++m_attempts;
    m_attempt = stream;
    // Each lambda captures its stream, so accepted() and ended() can tell the current stream from
    // one that was superseded or stopped.
    connect(stream, &SseStream::opened, this, [this, stream] { accepted(stream); });
    connect(stream, &SseStream::event, this, &LiveStream::event);
    connect(stream, &SseStream::finished, this, [this, stream] { ended(stream); });
    connect(stream, &SseStream::failed, this, [this, stream] { ended(stream); });
    // The idle limit is set before start(), so it covers the stream from its first byte on.
    stream->setIdleLimit(m_timings.idleLimit);
    stream->start();
}

void LiveStream::close() {
    m_reopen.stop();
    stop(m_attempt);
    stop(m_open);
}

void LiveStream::stop(QPointer<SseStream>& stream) {
    if (stream) {
        stream->cancel();
        stream->deleteLater();
    }
    stream = nullptr;
}

void LiveStream::accepted(SseStream* stream) {
    // An acceptance from a stream that is no longer the attempt is ignored; that stream has
    // already been stopped.
    if (stream != m_attempt)
        return;
    m_attempt = nullptr;
    m_reopen.stop(); // an older stream that ended meanwhile needs no new attempt now
    stop(m_open);
    m_open = stream;
    emit opened(m_attempts > 1);
}

void LiveStream::ended(SseStream* stream) {
    // The stream is scheduled for deletion whichever slot it held, even when it held none.
    stream->deleteLater();
    if (stream == m_open)
        m_open = nullptr;
    else if (stream == m_attempt)
        m_attempt = nullptr;
    else
        return; // replaced or closed meanwhile
    scheduleReopen();
}

void LiveStream::scheduleReopen() {
    m_reopen.stop();
    const qint64 spread = std::max<qint64>(0, m_timings.reopenSpread.count());
    // The delay is reopenDelay plus a uniform random 0 to spread ms, both ends included: 5000 and
    // 1000 give 5000 to 6000 ms. A negative spread counts as 0.
    const qint64 extra = spread > 0 ? qint64(QRandomGenerator::global()->bounded(quint64(spread) + 1)) : 0;
    m_reopen.start(m_timings.reopenDelay + std::chrono::milliseconds(extra));
}

} // namespace vantrel::api
