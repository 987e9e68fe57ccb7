#pragma once

// A long-lived event stream kept open by one owner: the device-events channel and the live events
// are such streams. Every attempt is a new stream from the opener; an attempt becomes the open
// stream once it has been accepted (SseStream::opened) and replaces the one before it; a reopen
// delay (and a random part of the spread) after the open stream or an attempt ends, fails or is
// refused, a new attempt follows, for as long as the opener gives streams and nobody closes it.
// A stream that brings no byte at all for the idle limit ends as one that failed.
//
// The opener's streams are single attempts (Request::asLongLived): one request each, on a
// connection of its own, never resent inside; the reopen delay alone paces them.

#include "api/sse.h"

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <chrono>
#include <functional>

namespace vantrel::api {

class LiveStream : public QObject {
    Q_OBJECT
public:
    // A new, not yet started stream with `parent` as its parent; null when there is nothing to open
    // (the account has no token): then nothing is opened and no attempt follows.
    using Opener = std::function<SseStream*(QObject* parent)>;

    struct Timings {
        std::chrono::milliseconds reopenDelay{5000};
        // Up to this much more, at random, before each reopening: clients that lost a restarted
        // server do not all come back at the same instant.
        std::chrono::milliseconds reopenSpread{1000};
        // A stream that brings nothing for this long (no event and no comment: servers send a
        // comment every 15 s or so) is held by something whose other side has gone.
        std::chrono::milliseconds idleLimit{90000};
    };

    LiveStream(Opener opener, const Timings& timings, QObject* parent = nullptr);
    ~LiveStream() override;

    const Timings& timings() const { return m_timings; }
    // Taken by the next attempt and the next reopening.
    void setTimings(const Timings& timings) { m_timings = timings; }

    // A new attempt now; a reopen that was due is dropped, an attempt still waiting for its answer
    // is superseded, and the open stream runs on until this attempt is accepted.
    void open();
    // Stops the open stream, an attempt waiting for its answer and the reopen that is due.
    void close();
    // A stream has been accepted and runs.
    bool isOpen() const { return !m_open.isNull(); }
    // Open, opening or waiting to reopen: not closed.
    bool isRunning() const { return isOpen() || !m_attempt.isNull() || m_reopen.isActive(); }

signals:
    // Each event of the open stream (and of an attempt once accepted).
    void event(const vantrel::api::SSEEvent& event);
    // An attempt was accepted and is the open stream now. `again`: an earlier attempt had been made
    // since the first open(), so events may have gone by unseen meanwhile.
    void opened(bool again);

private:
    void accepted(SseStream* stream);
    void ended(SseStream* stream);
    void scheduleReopen();
    static void stop(QPointer<SseStream>& stream);

    Opener m_opener;
    Timings m_timings;
    QTimer m_reopen;
    QPointer<SseStream> m_open;    // the accepted stream
    QPointer<SseStream> m_attempt; // the attempt still waiting for its answer
    int m_attempts = 0;
};

} // namespace vantrel::api
