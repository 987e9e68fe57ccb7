#pragma once

#include <QString>
#include <QUrl>
#include <stdexcept>

namespace vantrel::net {

// A transport failure: the request never got a usable response (or its body broke off).
// Its text is what the user reads: what failed and where, in Chinese. The transport's own words
// (libcurl's English) go to the log only, and the text never carries a URL's path or query.
class NetworkError : public std::runtime_error {
public:
    enum class Kind { HostLookup, Connect, Timeout, Cancelled, Tls, Protocol };

    NetworkError(Kind kind, const QString& text, bool connectionLost = false);

    Kind kind() const { return m_kind; }
    QString text() const { return m_text; }
    // The connection broke at the socket after it was made: reset by the peer, or a send or a
    // receive that failed. The kind stays what the transfer gives (Protocol for a cut-off reply).
    bool connectionLost() const { return m_connectionLost; }

    static QString kindName(Kind kind);

    // A failure of a request to `url`: "<what>（<host>:<port>）", followed by "：<detail>" when a
    // detail (a text of our own) is given; the detail is scrubbed of the URL's query as well.
    static NetworkError forUrl(Kind kind, const QUrl& url, QString detail = {}, bool connectionLost = false);
    // Where a request to `url` goes: "127.0.0.1:8765", "[::1]:443"; a URL without a port names the
    // scheme's own (443 for https, 80 otherwise).
    static QString hostAndPort(const QUrl& url);

private:
    Kind m_kind;
    QString m_text;
    bool m_connectionLost = false;
};

// Strips the query and fragment of a URL so that it can be logged or shown.
QString redactedUrl(const QString& url);

} // namespace vantrel::net
