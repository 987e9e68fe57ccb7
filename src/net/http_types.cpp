/*
 * Header helpers treat names without regard to case: setHeader removes every same-named entry
 * before appending, and header returns the first match. setEncodedUrl keeps both address forms,
 * and wireUrl prefers the encoded text.
 */
#include "net/http_types.h"

namespace vantrel::net {

void HttpRequest::setHeader(const QByteArray& name, const QByteArray& value) {
    removeHeader(name);
    headers.append({name, value});
}

void HttpRequest::removeHeader(const QByteArray& name) {
    headers.removeIf([&](const auto& h) { return h.first.compare(name, Qt::CaseInsensitive) == 0; });
}

QByteArray HttpRequest::header(const QByteArray& name) const {
    for (const auto& h : headers)
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return h.second;
    return {};
}

void HttpRequest::setEncodedUrl(const QByteArray& text) {
    encodedUrl = text;
    // Strict parsing leaves `url` invalid for malformed text.
    url = QUrl::fromEncoded(text, QUrl::StrictMode);
}

QByteArray HttpRequest::wireUrl() const {
    return encodedUrl.isEmpty() ? url.toEncoded() : encodedUrl;
}

} // namespace vantrel::net
