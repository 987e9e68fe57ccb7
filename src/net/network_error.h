#pragma once

#include <QString>
#include <QUrl>
#include <stdexcept>

namespace vantrel::net {

// A transport failure: the request never got a usable response (or its body broke off).
// The text never carries a URL's query (tokens travel there).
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

    // A failure of a request to `url`: "<what>（<address without query>）：<detail>"; the detail is
    // scrubbed of the query as well.
    static NetworkError forUrl(Kind kind, const QUrl& url, QString detail = {}, bool connectionLost = false);

private:
    Kind m_kind;
    QString m_text;
    bool m_connectionLost = false;
};

// Strips the query and fragment of a URL so that it can be logged or shown.
QString redactedUrl(const QString& url);

} // namespace vantrel::net
