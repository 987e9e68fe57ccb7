/*
 * Builds the pieces of a tenant-server request before it is sent: percent-encoded path segments,
 * the query text and the header list. The header list follows from the accepted type and the
 * credential. The builder methods as, accepting and asLongLived each copy the request and change
 * one field, so a base request can be reused unchanged.
 */
#include "api/request.h"

#include <QUrl>

namespace vantrel::api {

QString encodeComponent(const QString& value) {
    return QString::fromLatin1(QUrl::toPercentEncoding(value));
}

QString segment(const QString& value) {
    // Percent-encoding leaves a lone "." or ".." as it is, because dots are unreserved, so these
    // two values are written out by hand.
    if (value == QLatin1String("."))
        return QStringLiteral("%2E");
    if (value == QLatin1String(".."))
        return QStringLiteral("%2E%2E");
    return encodeComponent(value);
}

QString segment(qint64 value) {
    return QString::number(value);
}

Query& Query::add(const QString& key, const QString& value) {
    const auto encode = [this](const QString& text) {
        // UriComponent passes "!*'()" as the exclude set, so those characters stay literal; Strict
        // encodes them. For example, "a(b)" becomes "a(b)" in one form and "a%28b%29" in the
        // other.
        return m_encoding == Encoding::UriComponent
                   ? QString::fromLatin1(QUrl::toPercentEncoding(text, "!*'()"))
                   : encodeComponent(text);
    };
    // The first item opens with '?' and each later one with '&'. For example, add("a",1) followed
    // by add("b","x y") gives "?a=1&b=x%20y".
    m_text += (m_text.isEmpty() ? QLatin1Char('?') : QLatin1Char('&')) + encode(key) + QLatin1Char('=') +
              encode(value);
    return *this;
}

Query& Query::add(const QString& key, qint64 value) {
    return add(key, QString::number(value));
}

Request Request::get(const QString& path, const Query& query) {
    Request r;
    r.path = path;
    r.query = query;
    return r;
}

Request Request::post(const QString& path, std::optional<Json> body) {
    Request r;
    r.method = "POST";
    r.path = path;
    r.body = std::move(body);
    return r;
}

Request Request::as(const Credential& c) const {
    Request r = *this;
    r.credential = c;
    return r;
}

Request Request::accepting(Accepts a) const {
    Request r = *this;
    r.accepts = a;
    return r;
}

Request Request::asLongLived() const {
    Request r = *this;
    r.longLived = true;
    return r;
}

net::Headers Request::headers(const std::optional<QString>& token) const {
    net::Headers out;
    switch (accepts) {
    case Accepts::Json:
        out.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/json")));
        break;
    case Accepts::EventStream:
        // A stream without a body, such as a GET, sends only the Accept header.
        if (body)
            out.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/json")));
        out.append(qMakePair(QByteArray("Accept"), QByteArray("text/event-stream")));
        break;
    case Accepts::Bare:
        break;
    }
    switch (credential.kind) {
    case Credential::Kind::None:
        break;
    case Credential::Kind::Bearer:
        // With no token, or an empty one, the request carries no Authorization header at all.
        if (token && !token->isEmpty())
            out.append({"Authorization", "Bearer " + token->toUtf8()});
        break;
    case Credential::Kind::Guest:
        // The guest token is not checked, so an empty one still sends "Bearer " alone.
        out.append({"Authorization", "Bearer " + credential.guestToken.toUtf8()});
        break;
    }
    return out;
}

} // namespace vantrel::api
