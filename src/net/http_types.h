#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QMap>
#include <QPair>
#include <QString>
#include <QUrl>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace vantrel::net {

using Headers = QList<QPair<QByteArray, QByteArray>>;

// One file part of a multipart upload: either `data` or the file at `path` is sent.
struct MultipartFile {
    QByteArray fieldName = "file";
    QString fileName;
    QByteArray contentType = "application/octet-stream";
    QByteArray data;
    QString path;
};

// What the opener of a new connection is told.
struct ConnectTarget {
    QString host; // the URL's host
    quint16 port = 0;
    bool secure = false;
    QUrl url;
};

// Lets the caller take over address selection for its requests.
struct ConnectionHooks {
    // Asked before a request is started: addresses already known for the host. When not empty the
    // engine does not look the host up itself.
    std::function<QList<QHostAddress>(const QString& host)> knownAddresses;
    // Asked each time a new connection is opened: the address to connect to, or none to keep the
    // address the engine resolved.
    std::function<std::optional<QHostAddress>(const ConnectTarget&)> chooseAddress;
};

// TCP keep-alive on a connection: the first probe after `idle` without any packet, then one every
// `interval`; after `probes` unanswered in a row the connection fails. A long-lived stream whose
// peer vanished without a word (a laptop asleep, a network changed) is noticed this way.
struct KeepAlive {
    std::chrono::seconds idle{30};
    std::chrono::seconds interval{10};
    int probes = 3;
    bool operator==(const KeepAlive&) const = default;
};

// The most that a whole-response read (HttpStream::readAll, HttpEngine::fetch) keeps in memory
// unless the request says otherwise: ample for any API reply.
inline constexpr qint64 kDefaultMaxBodyBytes = 64 * 1024 * 1024;

struct HttpRequest {
    QByteArray method = "GET";
    QUrl url;
    // The address exactly as it is sent, already percent-encoded. QUrl decodes "%2E" to "." and so
    // cannot keep an encoded dot segment apart from a real one; a caller whose path may hold one
    // sets the text with setEncodedUrl(). Empty: `url` is sent in its fully encoded form.
    QByteArray encodedUrl;
    // Exactly these headers are sent (with Host and the body's framing): the engine adds none of
    // libcurl's defaults ("Accept: */*", "Expect: 100-continue", a form Content-Type).
    Headers headers;
    QByteArray body;
    std::optional<MultipartFile> multipart; // when set: multipart/form-data POST, `body` unused

    std::chrono::milliseconds timeout{0};        // the whole request; 0: none
    std::chrono::milliseconds headTimeout{0};    // until the response head; 0: none
    std::chrono::milliseconds stallTimeout{0};   // no bytes at all for this long; 0: none
    std::chrono::milliseconds connectTimeout{0}; // a new connection; 0: the engine's setting
    bool followRedirects = true;
    int maxRedirects = 5;
    // A whole-response read of a longer body fails with a protocol error naming the limit.
    // Streamed reads (HttpStream::dataReceived) are not limited.
    qint64 maxBodyBytes = kDefaultMaxBodyBytes;

    // Probes on the connection that carries the request, whether it is opened for it or taken
    // from the pool (they stay on that connection); none: the system's default.
    std::optional<KeepAlive> keepAlive;
    // A connection of its own, opened for this request and closed after it: never one from the
    // pool (after the server went away a pooled connection may be dead, and libcurl would then
    // resend the request on one pooled connection after another), and never put back.
    bool freshConnection = false;

    std::shared_ptr<const ConnectionHooks> hooks;

    // Replaces every header of that name (compared without case) by this one.
    void setHeader(const QByteArray& name, const QByteArray& value);
    void removeHeader(const QByteArray& name);
    QByteArray header(const QByteArray& name) const; // the first of that name; empty when none

    // Sets `encodedUrl` to this text and `url` to the address it spells.
    void setEncodedUrl(const QByteArray& text);
    // What is handed to libcurl: `encodedUrl`, else `url` fully encoded.
    QByteArray wireUrl() const;
};

struct HttpHead {
    int status = 0;
    std::optional<qint64> contentLength;
    QMap<QByteArray, QByteArray> headers; // lower-case names; repeated headers joined with ","
    bool isRedirect = false;
    bool persistentConnection = true;
    QByteArray reasonPhrase;
    QUrl url; // the address that answered (after redirects)

    QByteArray header(const QByteArray& name) const { return headers.value(name.toLower()); }
};

struct HttpResponse {
    HttpHead head;
    QByteArray body;
};

} // namespace vantrel::net
