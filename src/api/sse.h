#pragma once

#include "api/json.h"

#include <QByteArrayView>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>
#include <chrono>
#include <exception>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>
#include <type_traits>

namespace vantrel::net {
class HttpStream;
}

namespace vantrel::api {

// One server-sent event: its name ("message" when the frame has none) and its data (decoded JSON,
// else the raw text as a JSON string).
struct SSEEvent {
    QString event = QStringLiteral("message");
    Json data;
};

// Reads one frame (the text between two "\n\n"); none when it carries no data.
std::optional<SSEEvent> parseFrame(const QString& frame);
// The same on the frame's bytes, which must be valid UTF-8.
std::optional<SSEEvent> parseFrameUtf8(QByteArrayView frame);

// Checks UTF-8 as it arrives in pieces: a character whose bytes are split between two pieces is
// completed by the next one.
class Utf8Checker {
public:
    // False at the first malformed byte (and for good after it).
    bool check(QByteArrayView bytes);

private:
    bool m_failed = false;
    int m_need = 0;             // continuation bytes still to come
    unsigned char m_low = 0x80; // the range of the next continuation byte
    unsigned char m_high = 0xBF;
};

// The incremental reader behind parseSSE: feed it byte chunks, it gives the complete frames'
// events. Frames are cut on the bytes; the UTF-8 check lives for the whole body, so characters
// split across chunks are completed by the next chunk. Throws FormatError on malformed bytes and
// on a frame longer than the limit, and keeps failing after that.
class SseParser {
public:
    // One frame (an event's lines) may hold this much; the largest events carry a whole reply.
    static constexpr qsizetype kDefaultMaxFrameBytes = 8 * 1024 * 1024;

    explicit SseParser(qsizetype maxFrameBytes = kDefaultMaxFrameBytes);
    void feed(const QByteArray& chunk, const std::function<void(SSEEvent&&)>& sink);

    // Cuts and checks only, without reading the frames: gives each complete frame's bytes
    // (valid UTF-8, a leading byte-order mark of the body removed).
    template <typename F> void feedFrames(const QByteArray& chunk, F&& onFrame) {
        split(
            chunk,
            [](void* f, QByteArrayView frame) { (*static_cast<std::remove_reference_t<F>*>(f))(frame); },
            &onFrame);
    }

private:
    void split(const QByteArray& chunk, void (*onFrame)(void*, QByteArrayView), void* context);
    void emitFrame(QByteArrayView frame, void (*onFrame)(void*, QByteArrayView), void* context);
    // The unfinished frame joined with the first `head` bytes of `chunk`, less `chop` bytes at its end.
    QByteArray joinPending(const QByteArray& chunk, qsizetype head, qsizetype chop) const;
    [[noreturn]] void fail(const QString& message);
    [[noreturn]] void failTooLong();

    Utf8Checker m_utf8;
    // The last piece of the unfinished frame (where small chunks are added).
    QByteArray& lastPending() { return m_pendingRest.isEmpty() ? m_pendingFirst : m_pendingRest.last(); }
    void clearPending();

    // The unfinished frame, m_pendingSize bytes in all: the chunk it begins in (shared rather than
    // copied, the frame starting at m_pendingFrom) and the chunks after it.
    QByteArray m_pendingFirst;
    qsizetype m_pendingFrom = 0;
    bool m_pendingFirstOwned = false; // m_pendingFirst holds only frame bytes, copied
    QList<QByteArray> m_pendingRest;
    qsizetype m_pendingSize = 0;
    qsizetype m_maxFrame;
    QString m_failure; // set once the body has failed
    bool m_firstFrame = true;
    // The last event name and its text: a stream repeats a handful of names.
    QByteArray m_lastName;
    QString m_lastNameText;
};

// A stream of server-sent events. Nothing is sent before start(); cancel() or destroying it stops
// reading and releases the response; nothing is emitted after that. Emits `opened` once the
// response has been accepted (its status passed the operation's rules), `event` for each frame,
// then exactly one of `finished` or `failed`.
class SseStream : public QObject {
    Q_OBJECT
public:
    // Opens the response (through the retrying client, with the operation's status rules) and
    // gives the HTTP stream whose head has arrived. It throws for failures before the body.
    using Opener = std::function<QCoro::Task<net::HttpStream*>(QObject* owner)>;

    explicit SseStream(Opener opener, QObject* parent = nullptr);
    ~SseStream() override;

    void start();
    void cancel();
    bool isActive() const; // started and not ended
    // A stream that brings no byte at all for this long, from its start on (no event, no comment,
    // no part of a frame), fails with a time-out as a connection that has gone would. Set before
    // start(); 0, the default: it may stay silent for as long as it likes.
    void setIdleLimit(std::chrono::milliseconds limit) { m_idleLimit = limit; }
    // The response's head arrived: the server took the request (a failure after this one is the
    // body's; one before it, the request's).
    bool responded() const { return m_responded; }

    std::exception_ptr error() const { return m_error; }

signals:
    void opened();
    void event(const vantrel::api::SSEEvent& event);
    void finished();
    void failed(const QString& message); // the error's user-facing text; error() holds it

private:
    QCoro::Task<> run();
    void fail(std::exception_ptr error);
    void releaseResponse();

    Opener m_opener;
    SseParser m_parser;
    std::chrono::milliseconds m_idleLimit{0};
    QTimer* m_idle = nullptr; // with an idle limit: restarted by every chunk of the body
    net::HttpStream* m_http = nullptr;
    std::exception_ptr m_error;
    bool m_started = false;
    bool m_done = false;
    bool m_responded = false;
};

// The body of an HTTP stream whose head has arrived, read as server-sent events. The SSE stream
// takes ownership of `body`.
SseStream* parseSSE(net::HttpStream* body, QObject* parent = nullptr);

} // namespace vantrel::api
