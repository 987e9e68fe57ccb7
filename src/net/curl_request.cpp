#include "net/curl_request.h"

#include "net/curl_api.h"
#include "platform/sockets.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QStringList>
#include <utility>

namespace vantrel::net::detail {

namespace {

NetworkError::Kind kindFor(CURLcode rc) {
    switch (rc) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
        return NetworkError::Kind::HostLookup;
    case CURLE_COULDNT_CONNECT:
        return NetworkError::Kind::Connect;
    case CURLE_OPERATION_TIMEDOUT:
        return NetworkError::Kind::Timeout;
    case CURLE_ABORTED_BY_CALLBACK:
        return NetworkError::Kind::Cancelled;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_CLIENTCERT:
    case CURLE_USE_SSL_FAILED:
        return NetworkError::Kind::Tls;
    default:
        return NetworkError::Kind::Protocol;
    }
}

bool named(const QByteArray& header, const char* name) {
    return header.compare(name, Qt::CaseInsensitive) == 0;
}

// libcurl hands the open-socket callback an address with room for a sockaddr_storage.
constexpr std::size_t kSocketAddressRoom = 128;

// The sockets that libcurl holds for the engine, from onOpenSocket to onCloseSocket: where a
// request finds the connection it was given, which libcurl does not name until the transfer ends.
// The engine runs on one thread.
QSet<qintptr>& openSockets() {
    static QSet<qintptr> sockets;
    return sockets;
}

} // namespace

ConnectTarget Hop::connectTarget() const {
    ConnectTarget t;
    t.url = url;
    t.secure = url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
    if (proxy) {
        t.host = proxy->host;
        t.port = proxy->port;
    } else {
        t.host = url.host();
        t.port = static_cast<quint16>(url.port(t.secure ? 443 : 80));
    }
    return t;
}

CurlRequest::CurlRequest(const HttpRequest& request, TransferListener* listener, void* owner)
    : m_request(request), m_listener(listener), m_owner(owner), m_easy(curl().easy_init()) {}

CurlRequest::~CurlRequest() {
    if (m_easy)
        curl().easy_cleanup(m_easy);
    if (m_mime)
        curl().mime_free(m_mime);
    if (m_headerList)
        curl().slist_free_all(m_headerList);
    if (m_resolveList)
        curl().slist_free_all(m_resolveList);
}

std::optional<NetworkError> CurlRequest::configure(const Hop& hop, const EngineSettings& settings,
                                                   const QString& caFile) {
    if (!m_easy)
        return NetworkError::forUrl(NetworkError::Kind::Protocol, hop.url);
    m_hop = hop;
    curl().easy_reset(m_easy);
    m_errorBuffer[0] = 0;
    auto set = [this](CURLoption opt, auto value) { curl().easy_setopt(m_easy, opt, value); };

    set(CURLOPT_URL, m_hop.wireUrl.constData());
    set(CURLOPT_PATH_AS_IS, 1L); // "/../" and "/./" reach the server as given
    set(CURLOPT_PRIVATE, m_owner);
    set(CURLOPT_ERRORBUFFER, m_errorBuffer);
    set(CURLOPT_NOSIGNAL, 1L);
    set(CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    set(CURLOPT_PROTOCOLS_STR, "http,https");
    set(CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    // Redirects are followed by the stream, hop by hop, not by libcurl. libcurl (7.88) drops
    // Authorization and Cookie for another host or port, but it loads the resolve entries once per
    // transfer (a redirect to another host would bypass the addresses the hooks know for it), keeps
    // the first hop's proxy, keeps a custom method such as DELETE on a 303, and sends credentials
    // again once a redirect comes back to the first origin.
    set(CURLOPT_FOLLOWLOCATION, 0L);
    const auto connectTimeout =
        m_request.connectTimeout.count() > 0 ? m_request.connectTimeout : settings.connectTimeout;
    set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(connectTimeout.count()));
    set(CURLOPT_MAXAGE_CONN, static_cast<long>(settings.idleTimeout.count()));
    set(CURLOPT_SSL_VERIFYPEER, 1L);
    set(CURLOPT_SSL_VERIFYHOST, 2L);
    set(CURLOPT_PROXY_SSL_VERIFYPEER, 1L);
    set(CURLOPT_PROXY_SSL_VERIFYHOST, 2L);
    const QByteArray ca = QFile::encodeName(caFile);
    if (!ca.isEmpty()) {
        set(CURLOPT_CAINFO, ca.constData());
        set(CURLOPT_PROXY_CAINFO, ca.constData());
    }
    // The proxy is decided by the stream (from the environment) so that the connection hook is told it.
    const QByteArray proxySpec = m_hop.proxy ? m_hop.proxy->spec.toUtf8() : QByteArray("");
    set(CURLOPT_PROXY, proxySpec.constData());
    set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    set(CURLOPT_HEADERFUNCTION, &CurlRequest::onHeader);
    set(CURLOPT_HEADERDATA, this);
    set(CURLOPT_WRITEFUNCTION, &CurlRequest::onWrite);
    set(CURLOPT_WRITEDATA, this);
    // Every socket is opened here: close-on-exec, and at the address the hooks choose.
    set(CURLOPT_OPENSOCKETFUNCTION, &CurlRequest::onOpenSocket);
    set(CURLOPT_OPENSOCKETDATA, this);
    // A pooled connection may outlive this request: its closing needs nothing of it.
    set(CURLOPT_CLOSESOCKETFUNCTION, &CurlRequest::onCloseSocket);
    set(CURLOPT_CLOSESOCKETDATA, static_cast<void*>(nullptr));
    if (m_request.freshConnection) {
        set(CURLOPT_FRESH_CONNECT, 1L);
        set(CURLOPT_FORBID_REUSE, 1L);
    }
    if (m_request.keepAlive) {
        set(CURLOPT_PREREQFUNCTION, &CurlRequest::onConnectionReady);
        set(CURLOPT_PREREQDATA, this);
    }

    setKnownAddresses();
    if (auto error = setBody())
        return error;
    setHeaders();
    return std::nullopt;
}

void CurlRequest::setKnownAddresses() {
    if (m_resolveList)
        curl().slist_free_all(std::exchange(m_resolveList, nullptr));
    const ConnectTarget target = m_hop.connectTarget();
    if (!m_request.hooks || !m_request.hooks->knownAddresses || !QHostAddress(target.host).isNull())
        return;
    QList<QHostAddress> known;
    try {
        known = m_request.hooks->knownAddresses(target.host);
    } catch (...) {
    }
    QStringList parts;
    for (const QHostAddress& a : known) {
        if (a.isNull())
            continue;
        QHostAddress plain = a;
        plain.setScopeId(QString());
        parts << (plain.protocol() == QAbstractSocket::IPv6Protocol
                      ? QLatin1Char('[') + plain.toString() + QLatin1Char(']')
                      : plain.toString());
    }
    if (parts.isEmpty())
        return;
    const QByteArray entry = (target.host + QLatin1Char(':') + QString::number(target.port) +
                              QLatin1Char(':') + parts.join(QLatin1Char(',')))
                                 .toUtf8();
    m_resolveList = curl().slist_append(nullptr, entry.constData());
    curl().easy_setopt(m_easy, CURLOPT_RESOLVE, m_resolveList);
}

std::optional<NetworkError> CurlRequest::setBody() {
    auto set = [this](CURLoption opt, auto value) { curl().easy_setopt(m_easy, opt, value); };
    const QByteArray& method = m_hop.method;
    const bool multipart = m_request.multipart.has_value() && m_hop.withBody;
    if (multipart) {
        if (!m_mime) {
            m_mime = curl().mime_init(m_easy);
            curl_mimepart* part = curl().mime_addpart(m_mime);
            const MultipartFile& f = *m_request.multipart;
            curl().mime_name(part, f.fieldName.constData());
            if (!f.path.isEmpty()) {
                if (curl().mime_filedata(part, QFile::encodeName(f.path).constData()) != CURLE_OK)
                    return NetworkError::forUrl(NetworkError::Kind::Protocol, m_hop.url,
                                                QStringLiteral("无法读取文件 ") +
                                                    QFileInfo(f.path).fileName());
            } else {
                curl().mime_data(part, f.data.constData(), static_cast<size_t>(f.data.size())); // copied
            }
            const QString fileName =
                f.fileName.isEmpty() && !f.path.isEmpty() ? QFileInfo(f.path).fileName() : f.fileName;
            curl().mime_filename(part, fileName.toUtf8().constData());
            curl().mime_type(part, f.contentType.constData());
        }
        set(CURLOPT_MIMEPOST, m_mime);
        if (method != "POST")
            set(CURLOPT_CUSTOMREQUEST, method.constData());
    } else if (method == "GET") {
        set(CURLOPT_HTTPGET, 1L);
    } else if (method == "HEAD") {
        set(CURLOPT_NOBODY, 1L);
    } else {
        const QByteArray& body = m_request.body;
        const bool withBody = m_hop.withBody;
        const bool sendBody =
            withBody && (!body.isEmpty() || method == "POST" || method == "PUT" || method == "PATCH");
        if (sendBody) {
            set(CURLOPT_POST, 1L);
            set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
            set(CURLOPT_POSTFIELDS, body.constData()); // not copied: the request outlives the transfer
        }
        if (method != "POST")
            set(CURLOPT_CUSTOMREQUEST, method.constData());
    }
    return std::nullopt;
}

void CurlRequest::setHeaders() {
    if (m_headerList)
        curl().slist_free_all(std::exchange(m_headerList, nullptr));
    bool hasExpect = false, hasAccept = false, hasContentType = false;
    for (const auto& [name, value] : m_request.headers) {
        // Credentials go only to the first origin.
        if (m_hop.crossOrigin && (named(name, "authorization") || named(name, "cookie")))
            continue;
        if (!m_hop.withBody && (named(name, "content-type") || named(name, "content-length")))
            continue;
        hasExpect = hasExpect || named(name, "expect");
        hasAccept = hasAccept || named(name, "accept");
        hasContentType = hasContentType || named(name, "content-type");
        const QByteArray line = value.isEmpty() ? name + ';' : name + ": " + value;
        m_headerList = curl().slist_append(m_headerList, line.constData());
    }
    // Only the request's own headers: "Name:" switches off what libcurl would add by itself.
    if (!hasExpect)
        m_headerList = curl().slist_append(m_headerList, "Expect:");
    if (!hasAccept)
        m_headerList = curl().slist_append(m_headerList, "Accept:");
    const bool multipartBody =
        m_request.multipart.has_value() && m_hop.withBody; // its type holds the boundary
    if (!hasContentType && !multipartBody)
        m_headerList = curl().slist_append(m_headerList, "Content-Type:");
    curl().easy_setopt(m_easy, CURLOPT_HTTPHEADER, m_headerList);
}

NetworkError CurlRequest::failure(CURLcode rc) const {
    QString detail = QString::fromUtf8(m_errorBuffer);
    if (detail.isEmpty())
        detail = QString::fromUtf8(curl().easy_strerror(rc));
    // libcurl's text may quote the address as it was sent.
    const int query = m_hop.wireUrl.indexOf('?');
    if (query >= 0) {
        const QString sentQuery = QString::fromUtf8(m_hop.wireUrl.mid(query + 1));
        if (!sentQuery.isEmpty())
            detail.replace(sentQuery, QString());
    }
    // libcurl's words are for the log; the user reads what failed and where.
    qInfo().noquote() << QStringLiteral("[net] ") + QString::fromLatin1(m_hop.method) + QLatin1Char(' ') +
                             redactedUrl(m_hop.url.toString(QUrl::FullyEncoded)) + QStringLiteral(" 失败：") +
                             detail;
    // A connection that broke at the socket: reset by the peer, or a failed send or receive.
    const bool lost = rc == CURLE_SEND_ERROR || rc == CURLE_RECV_ERROR;
    return NetworkError::forUrl(kindFor(rc), m_hop.url, {}, lost);
}

size_t CurlRequest::onHeader(char* buffer, size_t size, size_t count, void* userdata) {
    auto* self = static_cast<CurlRequest*>(userdata);
    const size_t len = size * count;
    return self->m_listener->headerLine(QByteArray(buffer, static_cast<qsizetype>(len))) ? len : 0;
}

size_t CurlRequest::onWrite(char* buffer, size_t size, size_t count, void* userdata) {
    auto* self = static_cast<CurlRequest*>(userdata);
    const size_t len = size * count;
    self->m_listener->bodyBytes(buffer, len);
    return len;
}

curl_socket_t CurlRequest::onOpenSocket(void* clientp, curlsocktype purpose, curl_sockaddr* address) {
    auto* self = static_cast<CurlRequest*>(clientp);
    const std::shared_ptr<const ConnectionHooks>& hooks = self->m_request.hooks;
    const std::optional<quint16> port = platform::socketAddressPort(&address->addr, address->family);
    if (purpose == CURLSOCKTYPE_IPCXN && hooks && hooks->chooseAddress && port) {
        std::optional<QHostAddress> chosen;
        try {
            chosen = hooks->chooseAddress(self->m_hop.connectTarget());
        } catch (...) {
        }
        // Keep the port libcurl picked; the address is the hook's.
        if (chosen && !chosen->isNull()) {
            if (const auto written =
                    platform::writeSocketAddress(*chosen, *port, &address->addr, kSocketAddressRoom)) {
                address->family = written->family;
                address->addrlen = written->length;
            }
        }
    }
    const qintptr fd = platform::openSocket(address->family, address->socktype, address->protocol);
    if (fd < 0)
        return CURL_SOCKET_BAD;
    openSockets().insert(fd);
    return static_cast<curl_socket_t>(fd);
}

int CurlRequest::onCloseSocket(void*, curl_socket_t socket) {
    openSockets().remove(socket);
    platform::closeSocket(socket);
    return 0;
}

// The probes go on the socket that carries this request: found among the open sockets by its two
// ends, as libcurl names them here. A connection taken from the pool gets them too.
int CurlRequest::onConnectionReady(void* clientp, char* peerIp, char* localIp, int peerPort, int localPort) {
    const auto* self = static_cast<const CurlRequest*>(clientp);
    const std::optional<KeepAlive>& probes = self->m_request.keepAlive;
    if (!probes)
        return CURL_PREREQFUNC_OK;
    const QHostAddress local(QString::fromLatin1(localIp));
    const QHostAddress peer(QString::fromLatin1(peerIp));
    for (const qintptr fd : std::as_const(openSockets())) {
        const std::optional<platform::SocketEnds> ends = platform::socketEnds(fd);
        if (!ends || ends->localPort != localPort || ends->peerPort != peerPort ||
            !ends->local.isEqual(local, QHostAddress::TolerantConversion) ||
            !ends->peer.isEqual(peer, QHostAddress::TolerantConversion))
            continue;
        platform::setTcpKeepAlive(fd, int(probes->idle.count()), int(probes->interval.count()),
                                  probes->probes);
        break;
    }
    return CURL_PREREQFUNC_OK;
}

} // namespace vantrel::net::detail
