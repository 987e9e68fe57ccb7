#pragma once

#include "core/api/json.h"

#include <QObject>
#include <QString>
#include <QStringDecoder>
#include <exception>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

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

// The incremental reader behind parseSSE: feed it byte chunks, it gives the complete frames'
// events. One UTF-8 decoder lives for the whole body, so characters split across chunks are
// completed by the next chunk. Throws FormatError on malformed bytes.
class SseParser {
public:
    SseParser();
    void feed(const QByteArray& chunk, const std::function<void(SSEEvent&&)>& sink);

private:
    QStringDecoder m_decoder;
    QString m_buffer;
};

// A stream of server-sent events. Nothing is sent before start(); cancel() or destroying it stops
// reading and releases the response; nothing is emitted after that. Emits `event` for each frame,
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
    bool isActive() const;  // started and not ended

    std::exception_ptr error() const { return m_error; }

signals:
    void event(const vantrel::api::SSEEvent& event);
    void finished();
    void failed(const QString& message);  // the error's user-facing text; error() holds it

private:
    QCoro::Task<> run();
    void fail(std::exception_ptr error);
    void releaseResponse();

    Opener m_opener;
    SseParser m_parser;
    net::HttpStream* m_http = nullptr;
    std::exception_ptr m_error;
    bool m_started = false;
    bool m_done = false;
};

// The body of an HTTP stream whose head has arrived, read as server-sent events. The SSE stream
// takes ownership of `body`.
SseStream* parseSSE(net::HttpStream* body, QObject* parent = nullptr);

} // namespace vantrel::api
