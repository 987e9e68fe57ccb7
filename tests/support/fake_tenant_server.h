#pragma once

// The fake tenant server of the tests: a real HTTP(S) server on 127.0.0.1 with an ephemeral port.
// Routes are scripted per test, every request is logged, replies can be held until the test
// releases them, server-sent events are pushed on demand, and connections can be broken.
// It runs on its own threads (one per connection); every accessor is thread-safe. Tests wait on
// the Qt event loop (QTRY_VERIFY / QTRY_COMPARE) for requests to arrive.
//
// The same routes are also served on 127.0.0.2 and ::1 with the same port (see addresses()), so
// that tests can check which address a connection went to (RecordedRequest::localAddress).
//
// Https mode: the certificate is made at start for "localhost", 127.0.0.1 and ::1 and signed by a
// throwaway CA whose PEM file is caFile(). Any other name (for example "127.0.0.2") does not match
// the certificate, which is how tests check that a wrong host name is refused.
//
// Destroying the server releases every held reply, ends every open event stream and closes every
// connection, then waits for its threads.

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QPair>
#include <QString>
#include <QStringList>
#include <chrono>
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
    QString path;                 // decoded path, without query
    QByteArray rawTarget;         // the request target exactly as sent (path and query, still encoded)
    QMap<QString, QString> query; // decoded query parameters (a repeated name: the last one)
    QMap<QByteArray, QByteArray> headers; // lower-case names; repeated headers joined with ", "
    QByteArray body;                      // empty for multipart uploads: see parts
    QList<RecordedPart> parts;            // multipart uploads
    QString remoteAddress;
    quint16 remotePort = 0;
    QString localAddress; // the address the client connected to ("127.0.0.1", "127.0.0.2", "::1")
    quint16 localPort = 0;
    int connectionId = 0; // the same for every request on one connection; counts from 1
    std::chrono::steady_clock::time_point receivedAt; // when the server read it

    QByteArray header(const QByteArray& name) const { return headers.value(name.toLower()); }
    bool hasHeader(const QByteArray& name) const { return headers.contains(name.toLower()); }
};

struct FakeReply {
    int status = 200;
    QByteArray body;
    QByteArray contentType = "application/json";
    QList<QPair<QByteArray, QByteArray>> headers;
    bool dropConnection = false;   // close the connection without any reply
    std::optional<QByteArray> raw; // sent as is instead of an HTTP response, then the connection closes

    static FakeReply json(const QByteArray& jsonText, int status = 200);
    static FakeReply text(const QByteArray& text, int status = 200,
                          const QByteArray& contentType = "text/plain; charset=utf-8");
    // A complete event-stream body (see sseFrame), answered at once.
    static FakeReply sse(const QByteArray& body, int status = 200);
    static FakeReply drop();
    // Bytes that are not an HTTP response (for protocol errors).
    static FakeReply garbage(const QByteArray& bytes = "NOT HTTP AT ALL\r\n\r\n");

    FakeReply withHeader(const QByteArray& name, const QByteArray& value) const;
};

// One event-stream frame: "event: <name>\n" (when not empty), one "data: " line per line of
// `data`, then a blank line.
QByteArray sseFrame(const QByteArray& event, const QByteArray& data);

// A server-sent-events response that the test writes to while it is open. Bytes written while no
// client is connected wait for the next connection, and so does a close() or breakConnection().
class SseChannel {
public:
    virtual ~SseChannel() = default;
    // Writes one frame (see sseFrame).
    virtual void send(const QByteArray& event, const QByteArray& data) = 0;
    virtual void sendRaw(const QByteArray& bytes) = 0; // exactly these bytes
    virtual void close() = 0;                          // ends the body normally
    virtual void breakConnection() = 0;                // closes the socket mid-body
    virtual bool isOpen() const = 0;                   // a client is connected and reading
    virtual int connections() const = 0;               // how many clients have connected so far
};

class FakeTenantServer {
public:
    enum class Mode { Http, Https };
    explicit FakeTenantServer(Mode mode = Mode::Http);
    ~FakeTenantServer();

    FakeTenantServer(const FakeTenantServer&) = delete;
    FakeTenantServer& operator=(const FakeTenantServer&) = delete;

    Mode mode() const;
    quint16 port() const;
    QString baseUrl() const; // "http://127.0.0.1:<port>" (https with the host "localhost")
    // The same server under another host name or address: "<scheme>://<host>:<port>"
    // (an IPv6 address is bracketed).
    QString urlFor(const QString& host) const;
    QString caFile() const; // Https: the PEM file of the throwaway CA that signed the certificate
    QByteArray caPem() const;
    // The addresses it listens on: "127.0.0.1" always, "127.0.0.2" and "::1" where available.
    QStringList addresses() const;

    // Handlers run on the server's connection threads; they may call the server's accessors.
    using Handler = std::function<FakeReply(const RecordedRequest&)>;
    // Routes match the method and the exact decoded path; later routes replace earlier ones.
    // A HEAD request uses the GET route when it has none of its own.
    // An unmatched request gets 404 with the body "not found".
    void on(const QByteArray& method, const QString& path, FakeReply reply);
    void on(const QByteArray& method, const QString& path, Handler handler);
    // Replies in turn, the last one repeating.
    void onSequence(const QByteArray& method, const QString& path, QList<FakeReply> replies);

    // Requests to this route wait until released (or until their client goes away, or the server
    // stops) before getting `reply`. release() lets every waiting and every later request through;
    // releaseOne() lets one through (a request arriving later uses up an unused one).
    void hold(const QByteArray& method, const QString& path, FakeReply reply);
    void release(const QByteArray& method, const QString& path);
    void releaseOne(const QByteArray& method, const QString& path);
    int heldCount(const QByteArray& method, const QString& path) const; // waiting right now

    // The route answers with this status and "text/event-stream" and stays open; the test pushes
    // frames. Each new connection to the route replaces (cuts) the channel's older connection.
    std::shared_ptr<SseChannel> sse(const QByteArray& method, const QString& path, int status = 200);
    // The same with a channel for each client: `clientOf` names a request's client (its token,
    // say), and clientChannel() is the channel of one client, made on first use (by the test or a
    // request).
    using ClientOf = std::function<QString(const RecordedRequest&)>;
    void sseByClient(const QByteArray& method, const QString& path, ClientOf clientOf, int status = 200);
    std::shared_ptr<SseChannel> clientChannel(const QByteArray& method, const QString& path, const QString& client);

    // Writes the head of a response with this status announcing the whole length of `body`, then
    // only its first `sentBytes` bytes, then closes the connection.
    void onTruncated(const QByteArray& method, const QString& path, int status, QByteArray body,
                     int sentBytes);

    // Writes `start` as raw bytes (a response's first bytes: its status line, or its whole head),
    // then `piece` every `interval` for as long as the client stays: a reply that never ends.
    void onTrickle(const QByteArray& method, const QString& path, QByteArray start, QByteArray piece,
                   std::chrono::milliseconds interval);

    // While on, the server is one whose service has gone behind something that still takes the
    // connections: every request is logged and its connection closed without an answer. What is
    // open already (an event stream, an idle kept-alive connection) stays until the test ends it
    // or a request arrives on it. Off: the routes answer again.
    void setDroppingAll(bool on);

    QList<RecordedRequest> requests() const;
    QList<RecordedRequest> requests(const QString& path) const;
    std::optional<RecordedRequest> last(const QString& path) const;
    int count(const QString& path) const;
    void clearLog();

    int connectionCount() const; // connections accepted so far
    int openConnections() const; // connections open right now

private:
    struct Private;
    std::unique_ptr<Private> d;
};

// How long after the one before it each request arrived (one fewer than there are requests).
QList<std::chrono::milliseconds> gapsBetween(const QList<RecordedRequest>& requests);

// The TCP keep-alive settings of a socket, as read back from it.
struct KeepAliveState {
    bool on = false;
    int idleSeconds = 0;
    int intervalSeconds = 0;
    int probes = 0;
};

// The keep-alive of the client's end of the connection that carried `request` (the tests' client
// runs in this process); none when that connection is no longer open.
std::optional<KeepAliveState> clientKeepAlive(const RecordedRequest& request);

// A port on 127.0.0.1 on which nothing listens (connections are refused).
quint16 closedPort();

} // namespace vantrel::test
