#pragma once

// The fake tenant server of the tests: a real HTTP(S) server on 127.0.0.1 with an ephemeral port.
// Routes are scripted per test, every request is logged, replies can be held until the test
// releases them, server-sent events are pushed on demand, and connections can be broken.
// It runs on its own threads; every accessor is thread-safe. Tests wait on the Qt event loop
// (QTRY_VERIFY / QTRY_COMPARE) for requests to arrive.

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace vantrel::test {

struct RecordedPart {
    QString name;
    QString fileName;
    QString contentType;
    QByteArray content;
};

struct RecordedRequest {
    QByteArray method;
    QString path;        // decoded path, without query
    QByteArray rawTarget;  // the request target exactly as sent (path and query, still encoded)
    QMap<QString, QString> query;       // decoded query parameters
    QMap<QByteArray, QByteArray> headers;  // lower-case names
    QByteArray body;
    QList<RecordedPart> parts;  // multipart uploads
    QString remoteAddress;
    QString localAddress;  // the address the client connected to

    QByteArray header(const QByteArray& name) const { return headers.value(name.toLower()); }
};

struct FakeReply {
    int status = 200;
    QByteArray body;
    QByteArray contentType = "application/json";
    QList<QPair<QByteArray, QByteArray>> headers;
    bool dropConnection = false;  // close the connection without any reply

    static FakeReply json(const QByteArray& jsonText, int status = 200);
    static FakeReply text(const QByteArray& text, int status = 200,
                          const QByteArray& contentType = "text/plain; charset=utf-8");
    static FakeReply drop();
};

// A server-sent-events response that the test writes to while it is open.
class SseChannel {
public:
    virtual ~SseChannel() = default;
    // Writes one frame: "event: <name>\n" (when not empty) "data: <data>\n\n".
    virtual void send(const QByteArray& event, const QByteArray& data) = 0;
    virtual void sendRaw(const QByteArray& bytes) = 0;  // exactly these bytes
    virtual void close() = 0;                            // ends the body normally
    virtual void breakConnection() = 0;                  // closes the socket mid-body
    virtual bool isOpen() const = 0;                     // a client is connected and reading
    virtual int connections() const = 0;                 // how many clients have connected so far
};

class FakeTenantServer {
public:
    enum class Mode { Http, Https };
    explicit FakeTenantServer(Mode mode = Mode::Http);
    ~FakeTenantServer();

    FakeTenantServer(const FakeTenantServer&) = delete;
    FakeTenantServer& operator=(const FakeTenantServer&) = delete;

    quint16 port() const;
    QString baseUrl() const;  // "http://127.0.0.1:<port>" (https with the host "localhost")
    QString caFile() const;   // Https: the PEM file of the throwaway CA that signed the certificate

    using Handler = std::function<FakeReply(const RecordedRequest&)>;
    // Routes match the method and the exact decoded path; later routes replace earlier ones.
    // An unmatched request gets 404 with the body "not found".
    void on(const QByteArray& method, const QString& path, FakeReply reply);
    void on(const QByteArray& method, const QString& path, Handler handler);
    // Replies in turn, the last one repeating.
    void onSequence(const QByteArray& method, const QString& path, QList<FakeReply> replies);

    // Requests to this route wait until release() (or the server stops) before getting `reply`.
    void hold(const QByteArray& method, const QString& path, FakeReply reply);
    void release(const QByteArray& method, const QString& path);
    int heldCount(const QByteArray& method, const QString& path) const;

    // The route answers 200 with "text/event-stream" and stays open; the test pushes frames.
    // Each new connection to the route replaces the channel's connection.
    std::shared_ptr<SseChannel> sse(const QByteArray& method, const QString& path, int status = 200);

    // Writes the head of a response with this status announcing the whole length of `body`, then
    // only its first `sentBytes` bytes, then closes the connection.
    void onTruncated(const QByteArray& method, const QString& path, int status, QByteArray body,
                     int sentBytes);

    QList<RecordedRequest> requests() const;
    QList<RecordedRequest> requests(const QString& path) const;
    std::optional<RecordedRequest> last(const QString& path) const;
    int count(const QString& path) const;
    void clearLog();

private:
    struct Private;
    std::unique_ptr<Private> d;
};

// A port on 127.0.0.1 on which nothing listens (connections are refused).
quint16 closedPort();

} // namespace vantrel::test
