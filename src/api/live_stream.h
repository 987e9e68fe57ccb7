#pragma once

// A long-lived event stream kept open by one owner: the device-events channel and the live events
// are such streams. Every attempt is a new stream from the opener; an attempt becomes the open
// stream once it has been accepted (SseStream::opened) and replaces the one before it; a reopen
// delay after the open stream or an attempt ends, fails or is refused, a new attempt follows, for
// as long as the opener gives streams and nobody closes it.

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

    LiveStream(Opener opener, std::chrono::milliseconds reopenDelay, QObject* parent = nullptr);
    ~LiveStream() override;

    std::chrono::milliseconds reopenDelay() const { return m_reopenDelay; }
    void setReopenDelay(std::chrono::milliseconds delay) { m_reopenDelay = delay; }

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
    std::chrono::milliseconds m_reopenDelay;
    QTimer m_reopen;
    QPointer<SseStream> m_open;    // the accepted stream
    QPointer<SseStream> m_attempt; // the attempt still waiting for its answer
    int m_attempts = 0;
};

} // namespace vantrel::api
