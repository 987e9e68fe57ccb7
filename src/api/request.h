#pragma once

// The description of one tenant-server request, before it is sent: method, path below base,
// query, JSON body, credential and accepted type. The call shapes (call_shapes.h) send it; the
// headers it carries are built here and nowhere else.

#include "api/json.h"
#include "net/http_types.h"

#include <QByteArray>
#include <QString>
#include <optional>

namespace vantrel::api {

// Percent-encodes a query value or path segment: everything but the unreserved characters.
QString encodeComponent(const QString& value);

// One path segment made from a value (an id, a key): percent-encoded, and "." and ".." written
// "%2E" and "%2E%2E", so that no value can step out of its place in the path.
QString segment(const QString& value);
QString segment(qint64 value);

// A query: "?a=1&b=x" with every key and value percent-encoded; empty when it has no items.
class Query {
public:
    enum class Encoding {
        Strict,       // everything but the unreserved characters is %XX
        UriComponent, // as a URI component: also ! * ' ( ) stay (the education endpoints' form)
    };
    Query() = default;
    explicit Query(Encoding encoding) : m_encoding(encoding) {}

    Query& add(const QString& key, const QString& value);
    Query& add(const QString& key, qint64 value);
    QString text() const { return m_text; }
    bool isEmpty() const { return m_text.isEmpty(); }

private:
    Encoding m_encoding = Encoding::Strict;
    QString m_text;
};

// Whose credential a request carries.
struct Credential {
    enum class Kind {
        None,   // nothing (sign-in; the streams whose token travels in the query)
        Bearer, // the client's own token, while it holds one
        Guest,  // a feedback session's guest token, as given (also when empty)
    };
    Kind kind = Kind::Bearer;
    QString guestToken;

    static Credential none() { return {Kind::None, {}}; }
    static Credential bearer() { return {Kind::Bearer, {}}; }
    static Credential guest(const QString& token) { return {Kind::Guest, token}; }
};

// What a request accepts, which fixes its other headers.
enum class Accepts {
    Json,        // "Content-Type: application/json", also on GET
    EventStream, // "Accept: text/event-stream"; "Content-Type: application/json" with a body
    Bare,        // no header at all besides the credential's
};

struct Request {
    QByteArray method = "GET";
    QString path; // below base, its values made with segment(); no query
    Query query;
    std::optional<Json> body; // sent JSON-encoded; none: no body
    Credential credential = Credential::bearer();
    Accepts accepts = Accepts::Json;
    // The request of a long-lived stream (the device channel, the live events), whose owner
    // reopens it on its own delay: each attempt is this one request on a connection of its own,
    // never resent after a network failure.
    bool longLived = false;

    static Request get(const QString& path, const Query& query = {});
    static Request post(const QString& path, std::optional<Json> body = std::nullopt);

    Request as(const Credential& credential) const;
    Request accepting(Accepts accepts) const;
    Request asLongLived() const;

    // Path and query, as they follow base.
    QString target() const { return path + query.text(); }

    // Every header of the request, in this order: "Content-Type", "Accept" (as `accepts` says),
    // then "Authorization": "Bearer " + the client's `token` (only while it holds a non-empty
    // one) or + the guest token.
    net::Headers headers(const std::optional<QString>& token) const;
};

} // namespace vantrel::api
