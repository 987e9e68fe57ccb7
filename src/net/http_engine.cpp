#include "net/http_engine.h"

#include "net/proxy_env.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QSocketNotifier>
#include <QTimer>
#include <arpa/inet.h>
#include <coroutine>
#include <cstring>
#include <curl/curl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <vector>

namespace vantrel::net {

namespace {

// Someone waiting for a stream's head or for the rest of its body. Woken once.
struct Waiter {
    std::coroutine_handle<> handle;
    bool ready = false;
    bool timedOut = false;
    QByteArray bytes;

    void wake() {
        ready = true;
        if (auto h = std::exchange(handle, {}))
            h.resume();
    }
};
using WaiterPtr = std::shared_ptr<Waiter>;

// Holds a plain pointer: the coroutine keeps the waiter alive in a named local (GCC 12 can
// destroy a co_await operand's temporaries twice, so they must be trivially destructible).
struct WaiterAwaitable {
    Waiter* w;
    bool await_ready() const noexcept { return w->ready; }
    void await_suspend(std::coroutine_handle<> h) noexcept { w->handle = h; }
    void await_resume() const noexcept {}
};

// Resumes waiters on a later turn of the event loop, away from whatever is tearing down.
void wakeLater(std::vector<WaiterPtr> waiters) {
    if (waiters.empty())
        return;
    QObject* context = QCoreApplication::instance();
    if (!context) {
        for (auto& w : waiters)
            w->wake();
        return;
    }
    QMetaObject::invokeMethod(
        context,
        [ws = std::move(waiters)] {
            for (auto& w : ws)
                w->wake();
        },
        Qt::QueuedConnection);
}

void wakeNow(std::vector<WaiterPtr>& list) {
    auto waiters = std::exchange(list, {});
    for (auto& w : waiters)
        w->wake();
}

QString origin(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    const int port = url.port(scheme == QLatin1String("https") ? 443 : 80);
    return scheme + QLatin1String("://") + url.host().toLower() + QLatin1Char(':') + QString::number(port);
}

bool isRedirectStatus(int status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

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

// A connection that broke at the socket: reset by the peer, or a failed send or receive.
bool isConnectionLost(CURLcode rc) {
    return rc == CURLE_SEND_ERROR || rc == CURLE_RECV_ERROR;
}

QString kindText(NetworkError::Kind kind) {
    switch (kind) {
    case NetworkError::Kind::HostLookup:
        return QStringLiteral("无法解析服务器地址");
    case NetworkError::Kind::Connect:
        return QStringLiteral("无法连接服务器");
    case NetworkError::Kind::Timeout:
        return QStringLiteral("网络请求超时");
    case NetworkError::Kind::Cancelled:
        return QStringLiteral("请求已取消");
    case NetworkError::Kind::Tls:
        return QStringLiteral("安全连接失败");
    case NetworkError::Kind::Protocol:
        return QStringLiteral("网络传输出错");
    }
    return {};
}

// "<what>（<address without query>）：<detail>"; the detail is scrubbed of the query as well.
NetworkError makeError(NetworkError::Kind kind, const QUrl& url, QString detail = {},
                       bool connectionLost = false) {
    const QString address = redactedUrl(url.toString(QUrl::FullyEncoded));
    const QString query = url.query(QUrl::FullyEncoded);
    if (!query.isEmpty())
        detail.replace(query, QString());
    const QString decodedQuery = url.query(QUrl::FullyDecoded);
    if (!decodedQuery.isEmpty())
        detail.replace(decodedQuery, QString());
    QString text = kindText(kind) + QStringLiteral("（") + address + QStringLiteral("）");
    if (!detail.isEmpty())
        text += QStringLiteral("：") + detail;
    return NetworkError(kind, text, connectionLost);
}

struct SocketWatch {
    QSocketNotifier* read = nullptr;
    QSocketNotifier* write = nullptr;
};

void retire(QSocketNotifier*& n) {
    if (!n)
        return;
    n->setEnabled(false);
    n->deleteLater();
    n = nullptr;
}

} // namespace

// ---- stream internals ---------------------------------------------------------------------

struct HttpStream::Private {
    HttpStream* q = nullptr;
    QPointer<HttpEngine> engine;
    HttpRequest request;
    QString firstOrigin;

    // The current hop.
    QUrl url;
    QByteArray method;
    bool withBody = true;     // false once a redirect has turned the request into a GET
    bool crossOrigin = false; // a redirect has left the first scheme, host and port
    int redirects = 0;
    std::optional<ProxyChoice> proxy;

    CURL* easy = nullptr;
    curl_slist* headerList = nullptr;
    curl_slist* resolveList = nullptr;
    curl_mime* mime = nullptr;
    QByteArray multipartData;
    char errorBuffer[CURL_ERROR_SIZE] = {};

    bool started = false;
    bool inMulti = false;
    bool cancelled = false;
    bool queued = false; // in the engine's delivery list

    // Filled by the curl callbacks.
    HttpHead parsing;
    QByteArray parsingVersion;
    QByteArray lastHeaderName;
    bool headComplete = false;
    bool redirecting = false;
    QUrl redirectTo;
    int redirectStatus = 0;
    std::optional<NetworkError> abortError;
    QByteArray pending;
    qint64 received = 0;

    bool transferDone = false;
    std::optional<NetworkError> failure;

    // Delivered.
    HttpHead head;
    bool headDelivered = false;
    bool doneDelivered = false;

    QTimer wholeTimer, headTimer, stallTimer;
    std::vector<WaiterPtr> headWaiters, bodyWaiters;

    bool configure();
    void resetParsing();
    bool headerLine(QByteArray line);
    bool endOfHead();
    void bodyBytes(const char* data, size_t len);
    void onTransferDone(CURLcode rc);
    void failWith(const NetworkError& error);
    void markDirty();
    // A request that could not be handed to curl: its failure is delivered on the next turn of
    // the event loop, as if the transfer had failed.
    void failBeforeStart();
    void deliver();
    void restartStall() {
        if (request.stallTimeout.count() > 0 && !cancelled && !transferDone)
            stallTimer.start();
    }
    ConnectTarget connectTarget() const {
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
    void cleanupCurl();

    static size_t onHeader(char* buffer, size_t size, size_t count, void* userdata);
    static size_t onWrite(char* buffer, size_t size, size_t count, void* userdata);
    static curl_socket_t onOpenSocket(void* clientp, curlsocktype purpose, curl_sockaddr* address);
};

// ---- engine internals ---------------------------------------------------------------------

struct HttpEngine::Private {
    HttpEngine* q = nullptr;
    CURLM* multi = nullptr;
    QTimer timer;
    QString caFile;
    EngineSettings settings;
    QSet<HttpStream::Private*> streams;
    QList<QPointer<HttpStream>> dirty;

    static int onSocket(CURL* easy, curl_socket_t s, int what, void* userp, void* socketp);
    static int onTimer(CURLM* multi, long timeoutMs, void* userp);

    void action(curl_socket_t s, int events) {
        int running = 0;
        curl_multi_socket_action(multi, s, events, &running);
        collectDone();
        deliverAll();
    }

    void collectDone() {
        int left = 0;
        while (CURLMsg* m = curl_multi_info_read(multi, &left)) {
            if (m->msg != CURLMSG_DONE)
                continue;
            CURL* easy = m->easy_handle;
            const CURLcode rc = m->data.result;
            HttpStream::Private* sp = nullptr;
            curl_easy_getinfo(easy, CURLINFO_PRIVATE, &sp);
            curl_multi_remove_handle(multi, easy);
            if (!sp || !streams.contains(sp))
                continue;
            sp->inMulti = false;
            sp->onTransferDone(rc);
        }
    }

    void deliverAll() {
        while (!dirty.isEmpty()) {
            QPointer<HttpStream> s = dirty.takeFirst();
            if (s)
                s->d->deliver();
        }
    }

    bool add(HttpStream::Private* sp) {
        const CURLMcode rc = curl_multi_add_handle(multi, sp->easy);
        sp->inMulti = rc == CURLM_OK;
        return sp->inMulti;
    }
    void remove(HttpStream::Private* sp) {
        if (sp->inMulti)
            curl_multi_remove_handle(multi, sp->easy);
        sp->inMulti = false;
    }
};

int HttpEngine::Private::onSocket(CURL*, curl_socket_t s, int what, void* userp, void* socketp) {
    auto* e = static_cast<HttpEngine::Private*>(userp);
    auto* w = static_cast<SocketWatch*>(socketp);
    if (what == CURL_POLL_REMOVE) {
        if (w) {
            retire(w->read);
            retire(w->write);
            delete w;
            curl_multi_assign(e->multi, s, nullptr);
        }
        return 0;
    }
    if (!w) {
        w = new SocketWatch;
        curl_multi_assign(e->multi, s, w);
    }
    const bool wantRead = what == CURL_POLL_IN || what == CURL_POLL_INOUT;
    const bool wantWrite = what == CURL_POLL_OUT || what == CURL_POLL_INOUT;
    if (wantRead && !w->read) {
        w->read = new QSocketNotifier(s, QSocketNotifier::Read);
        QObject::connect(w->read, &QSocketNotifier::activated, e->q,
                         [e, s] { e->action(s, CURL_CSELECT_IN); });
    }
    if (wantWrite && !w->write) {
        w->write = new QSocketNotifier(s, QSocketNotifier::Write);
        QObject::connect(w->write, &QSocketNotifier::activated, e->q,
                         [e, s] { e->action(s, CURL_CSELECT_OUT); });
    }
    if (w->read)
        w->read->setEnabled(wantRead);
    if (w->write)
        w->write->setEnabled(wantWrite);
    return 0;
}

int HttpEngine::Private::onTimer(CURLM*, long timeoutMs, void* userp) {
    auto* e = static_cast<HttpEngine::Private*>(userp);
    if (timeoutMs < 0)
        e->timer.stop();
    else
        e->timer.start(static_cast<int>(timeoutMs));
    return 0;
}

// ---- stream: curl setup -------------------------------------------------------------------

void HttpStream::Private::resetParsing() {
    parsing = HttpHead{};
    parsingVersion.clear();
    lastHeaderName.clear();
    headComplete = false;
    redirecting = false;
    redirectTo = QUrl();
    redirectStatus = 0;
    errorBuffer[0] = 0;
}

bool HttpStream::Private::configure() {
    HttpEngine::Private* e = engine->d.get();
    curl_easy_reset(easy);
    resetParsing();
    proxy = proxyFor(url);

    auto set = [this](CURLoption opt, auto value) { curl_easy_setopt(easy, opt, value); };
    const QByteArray encodedUrl = url.toEncoded();
    set(CURLOPT_URL, encodedUrl.constData());
    set(CURLOPT_PRIVATE, this);
    set(CURLOPT_ERRORBUFFER, errorBuffer);
    set(CURLOPT_NOSIGNAL, 1L);
    set(CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    set(CURLOPT_PROTOCOLS_STR, "http,https");
    set(CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    set(CURLOPT_FOLLOWLOCATION, 0L); // redirects are followed here, hop by hop
    const auto connectTimeout =
        request.connectTimeout.count() > 0 ? request.connectTimeout : e->settings.connectTimeout;
    set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(connectTimeout.count()));
    set(CURLOPT_MAXAGE_CONN, static_cast<long>(e->settings.idleTimeout.count()));
    set(CURLOPT_SSL_VERIFYPEER, 1L);
    set(CURLOPT_SSL_VERIFYHOST, 2L);
    set(CURLOPT_PROXY_SSL_VERIFYPEER, 1L);
    set(CURLOPT_PROXY_SSL_VERIFYHOST, 2L);
    const QByteArray ca = QFile::encodeName(e->caFile);
    if (!ca.isEmpty()) {
        set(CURLOPT_CAINFO, ca.constData());
        set(CURLOPT_PROXY_CAINFO, ca.constData());
    }
    // The proxy is decided here (from the environment) so that the connection hook is told it.
    const QByteArray proxySpec = proxy ? proxy->spec.toUtf8() : QByteArray("");
    set(CURLOPT_PROXY, proxySpec.constData());
    set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    set(CURLOPT_HEADERFUNCTION, &Private::onHeader);
    set(CURLOPT_HEADERDATA, this);
    set(CURLOPT_WRITEFUNCTION, &Private::onWrite);
    set(CURLOPT_WRITEDATA, this);

    const ConnectTarget target = connectTarget();
    if (request.hooks && request.hooks->chooseAddress) {
        set(CURLOPT_OPENSOCKETFUNCTION, &Private::onOpenSocket);
        set(CURLOPT_OPENSOCKETDATA, this);
    }
    if (resolveList)
        curl_slist_free_all(std::exchange(resolveList, nullptr));
    if (request.hooks && request.hooks->knownAddresses && QHostAddress(target.host).isNull()) {
        QList<QHostAddress> known;
        try {
            known = request.hooks->knownAddresses(target.host);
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
        if (!parts.isEmpty()) {
            const QByteArray entry = (target.host + QLatin1Char(':') + QString::number(target.port) +
                                      QLatin1Char(':') + parts.join(QLatin1Char(',')))
                                         .toUtf8();
            resolveList = curl_slist_append(nullptr, entry.constData());
            set(CURLOPT_RESOLVE, resolveList);
        }
    }

    // Method and body.
    const bool multipart = request.multipart.has_value() && withBody;
    if (multipart) {
        if (!mime) {
            mime = curl_mime_init(easy);
            curl_mimepart* part = curl_mime_addpart(mime);
            const MultipartFile& f = *request.multipart;
            curl_mime_name(part, f.fieldName.constData());
            if (!f.path.isEmpty()) {
                if (curl_mime_filedata(part, QFile::encodeName(f.path).constData()) != CURLE_OK) {
                    failure = makeError(NetworkError::Kind::Protocol, url,
                                        QStringLiteral("无法读取文件 ") + QFileInfo(f.path).fileName());
                    return false;
                }
            } else {
                multipartData = f.data;
                curl_mime_data(part, multipartData.constData(), static_cast<size_t>(multipartData.size()));
            }
            const QString fileName =
                f.fileName.isEmpty() && !f.path.isEmpty() ? QFileInfo(f.path).fileName() : f.fileName;
            curl_mime_filename(part, fileName.toUtf8().constData());
            curl_mime_type(part, f.contentType.constData());
        }
        set(CURLOPT_MIMEPOST, mime);
        if (method != "POST")
            set(CURLOPT_CUSTOMREQUEST, method.constData());
    } else if (method == "GET") {
        set(CURLOPT_HTTPGET, 1L);
    } else if (method == "HEAD") {
        set(CURLOPT_NOBODY, 1L);
    } else {
        const QByteArray& body = request.body;
        const bool sendBody =
            withBody && (!body.isEmpty() || method == "POST" || method == "PUT" || method == "PATCH");
        if (sendBody) {
            set(CURLOPT_POST, 1L);
            set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(withBody ? body.size() : 0));
            set(CURLOPT_POSTFIELDS, withBody ? body.constData() : "");
        }
        if (method != "POST")
            set(CURLOPT_CUSTOMREQUEST, method.constData());
    }

    // Headers: exactly the request's, minus credentials after leaving the first origin.
    if (headerList)
        curl_slist_free_all(std::exchange(headerList, nullptr));
    bool hasExpect = false;
    for (const auto& [name, value] : request.headers) {
        if (crossOrigin && (name.compare("authorization", Qt::CaseInsensitive) == 0 ||
                            name.compare("cookie", Qt::CaseInsensitive) == 0))
            continue;
        if (!withBody && (name.compare("content-type", Qt::CaseInsensitive) == 0 ||
                          name.compare("content-length", Qt::CaseInsensitive) == 0))
            continue;
        if (name.compare("expect", Qt::CaseInsensitive) == 0)
            hasExpect = true;
        const QByteArray line = value.isEmpty() ? name + ';' : name + ": " + value;
        headerList = curl_slist_append(headerList, line.constData());
    }
    if (!hasExpect)
        headerList = curl_slist_append(headerList, "Expect:");
    set(CURLOPT_HTTPHEADER, headerList);
    return true;
}

void HttpStream::Private::cleanupCurl() {
    if (easy)
        curl_easy_cleanup(std::exchange(easy, nullptr));
    if (mime)
        curl_mime_free(std::exchange(mime, nullptr));
    if (headerList)
        curl_slist_free_all(std::exchange(headerList, nullptr));
    if (resolveList)
        curl_slist_free_all(std::exchange(resolveList, nullptr));
}

// ---- stream: curl callbacks ---------------------------------------------------------------

size_t HttpStream::Private::onHeader(char* buffer, size_t size, size_t count, void* userdata) {
    auto* d = static_cast<Private*>(userdata);
    const size_t len = size * count;
    return d->headerLine(QByteArray(buffer, static_cast<qsizetype>(len))) ? len : 0;
}

size_t HttpStream::Private::onWrite(char* buffer, size_t size, size_t count, void* userdata) {
    auto* d = static_cast<Private*>(userdata);
    const size_t len = size * count;
    d->bodyBytes(buffer, len);
    return len;
}

curl_socket_t HttpStream::Private::onOpenSocket(void* clientp, curlsocktype purpose, curl_sockaddr* address) {
    auto* d = static_cast<Private*>(clientp);
    if (purpose == CURLSOCKTYPE_IPCXN && d->request.hooks && d->request.hooks->chooseAddress &&
        (address->family == AF_INET || address->family == AF_INET6)) {
        std::optional<QHostAddress> chosen;
        try {
            chosen = d->request.hooks->chooseAddress(d->connectTarget());
        } catch (...) {
        }
        if (chosen && !chosen->isNull()) {
            // curl's sockaddr has room for any address family; keep the port curl picked.
            const quint16 port = address->family == AF_INET
                                     ? reinterpret_cast<sockaddr_in*>(&address->addr)->sin_port
                                     : reinterpret_cast<sockaddr_in6*>(&address->addr)->sin6_port;
            bool ok = false;
            const quint32 v4 = chosen->toIPv4Address(&ok);
            if (ok && chosen->protocol() == QAbstractSocket::IPv4Protocol) {
                sockaddr_in sa{};
                sa.sin_family = AF_INET;
                sa.sin_port = port;
                sa.sin_addr.s_addr = htonl(v4);
                std::memcpy(&address->addr, &sa, sizeof sa);
                address->family = AF_INET;
                address->addrlen = sizeof sa;
            } else if (chosen->protocol() == QAbstractSocket::IPv6Protocol) {
                sockaddr_in6 sa{};
                sa.sin6_family = AF_INET6;
                sa.sin6_port = port;
                const Q_IPV6ADDR raw = chosen->toIPv6Address();
                std::memcpy(&sa.sin6_addr, raw.c, 16);
                std::memcpy(&address->addr, &sa, sizeof sa);
                address->family = AF_INET6;
                address->addrlen = sizeof sa;
            }
        }
    }
    return ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
}

bool HttpStream::Private::headerLine(QByteArray line) {
    restartStall();
    if (headComplete)
        return true; // trailers
    while (line.endsWith('\n') || line.endsWith('\r'))
        line.chop(1);
    if (line.startsWith("HTTP/")) {
        parsing = HttpHead{};
        lastHeaderName.clear();
        const int sp1 = line.indexOf(' ');
        parsingVersion = line.left(sp1);
        const QByteArray rest = sp1 < 0 ? QByteArray() : line.mid(sp1 + 1);
        const int sp2 = rest.indexOf(' ');
        parsing.status = (sp2 < 0 ? rest : rest.left(sp2)).toInt();
        parsing.reasonPhrase = sp2 < 0 ? QByteArray() : rest.mid(sp2 + 1).trimmed();
        return true;
    }
    if (line.isEmpty())
        return endOfHead();
    if ((line.startsWith(' ') || line.startsWith('\t')) && !lastHeaderName.isEmpty()) {
        parsing.headers[lastHeaderName] += ' ' + line.trimmed();
        return true;
    }
    const int colon = line.indexOf(':');
    if (colon <= 0)
        return true;
    const QByteArray name = line.left(colon).trimmed().toLower();
    const QByteArray value = line.mid(colon + 1).trimmed();
    auto it = parsing.headers.find(name);
    if (it == parsing.headers.end())
        parsing.headers.insert(name, value);
    else
        *it += ',' + value;
    lastHeaderName = name;
    return true;
}

bool HttpStream::Private::endOfHead() {
    const int status = parsing.status;
    if (status >= 100 && status < 200 && status != 101)
        return true; // interim response
    const QByteArray location = parsing.header("location");
    if (request.followRedirects && isRedirectStatus(status) && !location.isEmpty()) {
        if (redirects >= request.maxRedirects) {
            abortError = makeError(NetworkError::Kind::Protocol, url, QStringLiteral("重定向次数过多"));
            return false;
        }
        const QUrl target = url.resolved(QUrl::fromEncoded(location, QUrl::TolerantMode));
        const QString scheme = target.scheme().toLower();
        if (!target.isValid() || target.host().isEmpty() ||
            (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
            abortError = makeError(NetworkError::Kind::Protocol, url, QStringLiteral("不支持的重定向地址"));
            return false;
        }
        redirecting = true;
        redirectTo = target;
        redirectStatus = status;
        return true;
    }
    const QByteArray connection = parsing.header("connection").toLower();
    parsing.persistentConnection =
        parsingVersion == "HTTP/1.0" ? connection.contains("keep-alive") : !connection.contains("close");
    const QByteArray length = parsing.header("content-length");
    if (!length.isEmpty() && parsing.header("transfer-encoding").isEmpty()) {
        bool ok = false;
        const qint64 n = length.toLongLong(&ok);
        if (ok && n >= 0)
            parsing.contentLength = n;
    }
    parsing.isRedirect = status >= 300 && status < 400;
    parsing.url = url;
    headComplete = true;
    markDirty();
    return true;
}

void HttpStream::Private::bodyBytes(const char* data, size_t len) {
    restartStall();
    if (redirecting || !headComplete)
        return; // a redirect's own body is dropped
    pending.append(data, static_cast<qsizetype>(len));
    received += static_cast<qint64>(len);
    markDirty();
}

void HttpStream::Private::onTransferDone(CURLcode rc) {
    if (cancelled)
        return;
    if (abortError) {
        failure = abortError;
    } else if (rc != CURLE_OK) {
        QString detail = QString::fromUtf8(errorBuffer);
        if (detail.isEmpty())
            detail = QString::fromUtf8(curl_easy_strerror(rc));
        failure = makeError(kindFor(rc), url, detail, isConnectionLost(rc));
    } else if (redirecting) {
        ++redirects;
        const int status = redirectStatus;
        if ((status == 303 && method != "HEAD") || ((status == 301 || status == 302) && method == "POST")) {
            method = "GET";
            withBody = false;
        }
        if (origin(redirectTo) != firstOrigin)
            crossOrigin = true;
        url = redirectTo;
        if (configure() && engine->d->add(this))
            return;
        if (!failure)
            failure = makeError(NetworkError::Kind::Protocol, url);
    } else if (!headComplete) {
        failure = makeError(NetworkError::Kind::Protocol, url, QStringLiteral("服务器没有应答"));
    }
    transferDone = true;
    wholeTimer.stop();
    headTimer.stop();
    stallTimer.stop();
    markDirty();
}

void HttpStream::Private::failWith(const NetworkError& error) {
    if (cancelled || transferDone)
        return;
    if (engine)
        engine->d->remove(this);
    failure = error;
    transferDone = true;
    wholeTimer.stop();
    headTimer.stop();
    stallTimer.stop();
    markDirty();
    if (engine)
        engine->d->deliverAll();
}

void HttpStream::Private::failBeforeStart() {
    transferDone = true;
    markDirty();
    QMetaObject::invokeMethod(
        engine,
        [e = engine] {
            if (e)
                e->d->deliverAll();
        },
        Qt::QueuedConnection);
}

void HttpStream::Private::markDirty() {
    if (queued || !engine)
        return;
    queued = true;
    engine->d->dirty.append(QPointer<HttpStream>(q));
}

void HttpStream::Private::deliver() {
    queued = false;
    QPointer<HttpStream> self(q);
    if (cancelled)
        return;
    if (headComplete && !headDelivered) {
        headDelivered = true;
        head = parsing;
        headTimer.stop();
        emit q->headReceived(head);
        if (!self || cancelled)
            return;
        wakeNow(headWaiters);
        if (!self || cancelled)
            return;
    }
    if (headDelivered && !pending.isEmpty()) {
        const QByteArray chunk = std::exchange(pending, {});
        for (auto& w : bodyWaiters)
            w->bytes += chunk;
        emit q->dataReceived(chunk);
        if (!self || cancelled)
            return;
    }
    if (transferDone && !doneDelivered && pending.isEmpty()) {
        doneDelivered = true;
        if (failure)
            emit q->failed(*failure);
        else
            emit q->finished();
        if (!self)
            return;
        wakeNow(headWaiters);
        if (!self)
            return;
        wakeNow(bodyWaiters);
    }
}

// ---- HttpStream -----------------------------------------------------------------------------

HttpStream::HttpStream(HttpEngine* engine, HttpRequest request, QObject* parent)
    : QObject(parent), d(std::make_unique<Private>()) {
    d->q = this;
    d->engine = engine;
    d->request = std::move(request);
    d->url = d->request.url;
    d->method = d->request.method.toUpper();
    d->firstOrigin = origin(d->url);
    engine->d->streams.insert(d.get());
    for (QTimer* t : {&d->wholeTimer, &d->headTimer, &d->stallTimer}) {
        t->setSingleShot(true);
        t->setTimerType(Qt::PreciseTimer);
    }
    d->wholeTimer.setInterval(d->request.timeout);
    d->headTimer.setInterval(d->request.headTimeout);
    d->stallTimer.setInterval(d->request.stallTimeout);
    auto onTimeout = [this](const QString& what) {
        d->failWith(makeError(NetworkError::Kind::Timeout, d->url, what));
    };
    connect(&d->wholeTimer, &QTimer::timeout, this,
            [onTimeout] { onTimeout(QStringLiteral("请求未在限定时间内完成")); });
    connect(&d->headTimer, &QTimer::timeout, this,
            [onTimeout] { onTimeout(QStringLiteral("服务器未在限定时间内应答")); });
    connect(&d->stallTimer, &QTimer::timeout, this,
            [onTimeout] { onTimeout(QStringLiteral("连接长时间没有数据")); });
}

HttpStream::~HttpStream() {
    if (d->engine) {
        d->engine->d->remove(d.get());
        d->engine->d->streams.remove(d.get());
    }
    d->cancelled = true;
    std::vector<WaiterPtr> waiters = std::exchange(d->headWaiters, {});
    for (auto& w : d->bodyWaiters)
        waiters.push_back(w);
    d->bodyWaiters.clear();
    wakeLater(std::move(waiters));
    d->cleanupCurl();
}

void HttpStream::start() {
    if (d->started || d->cancelled)
        return;
    d->started = true;
    if (!d->engine) {
        d->failWith(makeError(NetworkError::Kind::Cancelled, d->url));
        return;
    }
    const QString scheme = d->url.scheme().toLower();
    if (!d->url.isValid() || d->url.host().isEmpty() ||
        (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
        d->failure = makeError(NetworkError::Kind::Protocol, d->url, QStringLiteral("不支持的地址"));
        d->failBeforeStart();
        return;
    }
    d->easy = curl_easy_init();
    if (d->request.timeout.count() > 0)
        d->wholeTimer.start();
    if (d->request.headTimeout.count() > 0)
        d->headTimer.start();
    d->restartStall();
    if (!d->configure() || !d->engine->d->add(d.get())) {
        if (!d->failure)
            d->failure = makeError(NetworkError::Kind::Protocol, d->url);
        d->failBeforeStart();
    }
}

void HttpStream::cancel() {
    if (d->cancelled || d->doneDelivered)
        return;
    d->cancelled = true;
    if (d->engine)
        d->engine->d->remove(d.get());
    d->wholeTimer.stop();
    d->headTimer.stop();
    d->stallTimer.stop();
    d->pending.clear();
    std::vector<WaiterPtr> waiters = std::exchange(d->headWaiters, {});
    for (auto& w : d->bodyWaiters)
        waiters.push_back(w);
    d->bodyWaiters.clear();
    wakeLater(std::move(waiters));
}

bool HttpStream::isStarted() const {
    return d->started;
}
bool HttpStream::isDone() const {
    return d->doneDelivered || d->cancelled;
}
bool HttpStream::hasHead() const {
    return d->headDelivered;
}
const HttpHead& HttpStream::head() const {
    return d->head;
}
const HttpRequest& HttpStream::request() const {
    return d->request;
}
qint64 HttpStream::bytesReceived() const {
    return d->received;
}

QCoro::Task<HttpHead> HttpStream::waitHead() {
    QPointer<HttpStream> self(this);
    const QUrl url = d->url;
    if (!d->started)
        start();
    if (!d->headDelivered && !d->doneDelivered && !d->cancelled) {
        auto w = std::make_shared<Waiter>();
        d->headWaiters.push_back(w);
        co_await WaiterAwaitable{w.get()};
    }
    if (!self)
        throw makeError(NetworkError::Kind::Cancelled, url);
    if (d->headDelivered)
        co_return d->head;
    if (d->failure)
        throw *d->failure;
    throw makeError(NetworkError::Kind::Cancelled, url);
}

QCoro::Task<QByteArray> HttpStream::readAll(std::chrono::milliseconds limit) {
    QPointer<HttpStream> self(this);
    const QUrl url = d->url;
    if (!d->started)
        start();
    if (d->cancelled)
        throw makeError(NetworkError::Kind::Cancelled, url);
    if (d->doneDelivered) {
        if (d->failure)
            throw *d->failure;
        co_return QByteArray();
    }
    auto w = std::make_shared<Waiter>();
    d->bodyWaiters.push_back(w);
    if (limit.count() > 0) {
        QTimer::singleShot(limit, d->engine.data(), [weak = std::weak_ptr<Waiter>(w)] {
            auto w = weak.lock();
            if (!w || w->ready)
                return;
            w->timedOut = true;
            w->wake();
        });
    }
    co_await WaiterAwaitable{w.get()};
    if (w->timedOut) {
        if (self) {
            std::erase(self->d->bodyWaiters, w);
            self->cancel();
        }
        co_return w->bytes;
    }
    if (!self || d->cancelled)
        throw makeError(NetworkError::Kind::Cancelled, url);
    if (d->failure)
        throw *d->failure;
    co_return w->bytes;
}

// ---- HttpEngine ---------------------------------------------------------------------------

HttpEngine& HttpEngine::instance() {
    static QPointer<HttpEngine> engine;
    if (!engine) {
        static const bool initialised = [] { return curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; }();
        Q_UNUSED(initialised);
        engine = new HttpEngine;
        if (QCoreApplication* app = QCoreApplication::instance())
            engine->setParent(app);
    }
    return *engine;
}

HttpEngine::HttpEngine() : d(std::make_unique<Private>()) {
    d->q = this;
    d->multi = curl_multi_init();
    d->timer.setSingleShot(true);
    d->timer.setTimerType(Qt::PreciseTimer);
    connect(&d->timer, &QTimer::timeout, this, [this] { d->action(CURL_SOCKET_TIMEOUT, 0); });
    curl_multi_setopt(d->multi, CURLMOPT_SOCKETFUNCTION, &Private::onSocket);
    curl_multi_setopt(d->multi, CURLMOPT_SOCKETDATA, d.get());
    curl_multi_setopt(d->multi, CURLMOPT_TIMERFUNCTION, &Private::onTimer);
    curl_multi_setopt(d->multi, CURLMOPT_TIMERDATA, d.get());
    curl_multi_setopt(d->multi, CURLMOPT_PIPELINING, static_cast<long>(CURLPIPE_NOTHING));
    curl_multi_setopt(d->multi, CURLMOPT_MAX_HOST_CONNECTIONS,
                      static_cast<long>(d->settings.maxConnectionsPerHost));
    curl_multi_setopt(d->multi, CURLMOPT_MAXCONNECTS, 64L);
}

HttpEngine::~HttpEngine() {
    // Streams that outlive the engine only tear down their own curl handle.
    const auto streams = d->streams;
    for (HttpStream::Private* sp : streams) {
        d->remove(sp);
        sp->cancelled = true;
        sp->engine = nullptr;
    }
    d->streams.clear();
    d->timer.stop();
    curl_multi_cleanup(d->multi);
}

HttpStream* HttpEngine::open(HttpRequest request, QObject* parent) {
    return new HttpStream(this, std::move(request), parent);
}

QCoro::Task<HttpResponse> HttpEngine::fetch(HttpRequest request) {
    std::unique_ptr<HttpStream> stream(open(std::move(request)));
    HttpResponse response;
    response.head = co_await stream->waitHead();
    response.body = co_await stream->readAll();
    co_return response;
}

void HttpEngine::setCaFile(const QString& path) {
    d->caFile = path;
}
QString HttpEngine::caFile() const {
    return d->caFile;
}

const EngineSettings& HttpEngine::settings() const {
    return d->settings;
}

void HttpEngine::setSettings(const EngineSettings& settings) {
    d->settings = settings;
    curl_multi_setopt(d->multi, CURLMOPT_MAX_HOST_CONNECTIONS,
                      static_cast<long>(settings.maxConnectionsPerHost));
}

} // namespace vantrel::net
