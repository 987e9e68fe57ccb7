// The tenant-server transport: server addresses, the process-wide DNS cache walked round-robin by
// every new connection, the retrying client, the auth headers, the JSON envelope and the call
// shapes that every endpoint family is written in.
#include "core/api/api_client.h"

#include "build_config.h"
#include "core/api/json_read.h"
#include "net/proxy_env.h"

#include <QCoreApplication>
#include <QFile>
#include <QHostInfo>
#include <QPointer>
#include <QSet>
#include <QStringDecoder>
#include <QTimer>
#include <QUrl>
#include <coroutine>

namespace vantrel::api {

using net::HttpEngine;
using net::HttpRequest;
using net::HttpResponse;
using net::HttpStream;
using net::NetworkError;

namespace {

const QString kSessionExpired = QStringLiteral("登录已失效，请重新登录");

// A one-shot wake-up for a single waiting coroutine.
struct Latch {
    std::coroutine_handle<> handle;
    bool ready = false;
    void open() {
        if (ready)
            return;
        ready = true;
        if (auto h = std::exchange(handle, {}))
            h.resume();
    }
};
// Trivially destructible on purpose (GCC 12 may destroy co_await temporaries twice).
struct LatchAwait {
    Latch* latch;
    bool await_ready() const noexcept { return latch->ready; }
    void await_suspend(std::coroutine_handle<> h) noexcept { latch->handle = h; }
    void await_resume() const noexcept {}
};

// Long-lived context for timers and look-up replies.
QObject* processContext() {
    return &HttpEngine::instance();
}

// Waits at least `delay` (a coarse timer may fire up to 5 % early).
QCoro::Task<> sleepAtLeast(std::chrono::milliseconds delay) {
    auto latch = std::make_shared<Latch>();
    QTimer::singleShot(delay, Qt::PreciseTimer, processContext(), [latch] { latch->open(); });
    co_await LatchAwait{latch.get()};
}

QString strictUtf8(const QByteArray& bytes) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        throw FormatError(QStringLiteral("服务器回复不是有效的 UTF-8 文本"));
    return text;
}

QString withoutQuery(const QUrl& url) {
    return net::redactedUrl(url.toString(QUrl::FullyEncoded));
}

NetworkError cancelledError(const QUrl& url) {
    return NetworkError(NetworkError::Kind::Cancelled,
                        QStringLiteral("请求已取消（") + withoutQuery(url) + QStringLiteral("）"));
}

// ---- DNS ------------------------------------------------------------------------------------

bool isAddressLiteral(const QString& host) {
    return !QHostAddress(host).isNull();
}

QList<QHostAddress> ipv4ThenIpv6(const QList<QHostAddress>& addresses) {
    QList<QHostAddress> v4, v6;
    for (const QHostAddress& a : addresses) {
        if (a.protocol() == QAbstractSocket::IPv4Protocol)
            v4 << a;
        else if (a.protocol() == QAbstractSocket::IPv6Protocol)
            v6 << a;
    }
    return v4 + v6;
}

// Looks `host` up; `done` is called once, with the addresses or, on failure or at the limit, with
// nothing. A reply after the limit is ignored.
void lookUp(const QString& host, std::function<void(QList<QHostAddress>)> done) {
    struct State {
        std::function<void(QList<QHostAddress>)> done;
        bool finished = false;
        int id = -1;
    };
    auto state = std::make_shared<State>();
    state->done = std::move(done);
    state->id = QHostInfo::lookupHost(host, processContext(), [state](const QHostInfo& info) {
        if (state->finished)
            return;
        state->finished = true;
        state->done(info.error() == QHostInfo::NoError ? info.addresses() : QList<QHostAddress>{});
    });
    QTimer::singleShot(timings().dnsLookupLimit, processContext(), [state] {
        if (state->finished)
            return;
        state->finished = true;
        QHostInfo::abortHostLookup(state->id);
        state->done({});
    });
}

QSet<QString>& refreshesInFlight() {
    static QSet<QString> hosts;
    return hosts;
}

// The background refresh that every new connection starts; a later store wins.
void refreshInBackground(const QString& host) {
    if (refreshesInFlight().contains(host))
        return;
    refreshesInFlight().insert(host);
    lookUp(host, [host](QList<QHostAddress> addresses) {
        refreshesInFlight().remove(host);
        if (!addresses.isEmpty())
            DnsCache::entries()[host] = addresses;
    });
}

// With nothing cached, a connection waits for a look-up (still within the limit).
QCoro::Task<> lookUpNow(QString host) {
    auto latch = std::make_shared<Latch>();
    lookUp(host, [host, latch](QList<QHostAddress> addresses) {
        if (!addresses.isEmpty())
            DnsCache::entries()[host] = addresses;
        latch->open();
    });
    co_await LatchAwait{latch.get()};
}

// The host a connection is opened to: the proxy's when the environment names one.
QString connectHost(const QUrl& url) {
    if (const auto proxy = net::proxyFor(url))
        return proxy->host;
    return url.host();
}

std::shared_ptr<const net::ConnectionHooks> transportHooks() {
    static const std::shared_ptr<const net::ConnectionHooks> hooks = [] {
        auto h = std::make_shared<net::ConnectionHooks>();
        h->knownAddresses = [](const QString& host) { return ipv4ThenIpv6(DnsCache::entries().value(host)); };
        h->chooseAddress = [](const net::ConnectTarget& target) -> std::optional<QHostAddress> {
            if (isAddressLiteral(target.host))
                return std::nullopt;
            refreshInBackground(target.host);
            return DnsCache::next(target.host);
        };
        return std::shared_ptr<const net::ConnectionHooks>(std::move(h));
    }();
    return hooks;
}

// ---- the retrying client --------------------------------------------------------------------

// Opens the request and waits for its head, resending after a network failure (3 retries, after
// the delays of timings()). A response that arrives is returned whatever its status. The stream
// belongs to `owner` when one is given; the owner going away cancels the attempt.
QCoro::Task<HttpStream*> openRetrying(HttpRequest request, QPointer<QObject> owner, bool owned) {
    const int retries = static_cast<int>(timings().retryDelays.size());
    for (int attempt = 0;; ++attempt) {
        const QString host = connectHost(request.url);
        if (!host.isEmpty() && !isAddressLiteral(host) && DnsCache::entries().value(host).isEmpty())
            co_await lookUpNow(host);
        if (owned && !owner)
            throw cancelledError(request.url);

        HttpStream* stream = HttpEngine::instance().open(request, owned ? owner.data() : nullptr);
        QPointer<HttpStream> guard(stream);
        std::optional<NetworkError> failure;
        try {
            co_await stream->waitHead();
            co_return stream;
        } catch (const NetworkError& e) {
            failure = e;
        }
        if (guard) {
            guard->cancel();
            guard->deleteLater();
        }
        if (failure->kind() == NetworkError::Kind::Cancelled || attempt >= retries)
            throw *failure;

        co_await sleepAtLeast(timings().retryDelays[static_cast<size_t>(attempt)]);
        if (owned && !owner)
            throw cancelledError(request.url);
        qInfo().noquote() << QStringLiteral("[api] 网络瞬断，第 ") + QString::number(attempt) +
                                 QStringLiteral(" 次重试：") + QString::fromLatin1(request.method) +
                                 QLatin1Char(' ') + withoutQuery(request.url);
    }
}

QCoro::Task<HttpResponse> sendRetrying(HttpRequest request) {
    std::unique_ptr<HttpStream> stream(co_await openRetrying(std::move(request), nullptr, false));
    HttpResponse response;
    response.head = stream->head();
    response.body = co_await stream->readAll();
    co_return response;
}

// Gives the task's result, or fails with a time-out when it takes longer than `limit`; the task
// itself runs on to its end and its late result is dropped.
template <typename T> QCoro::Task<T> within(QCoro::Task<T> task, std::chrono::milliseconds limit, QUrl url) {
    struct State {
        std::optional<T> value;
        std::exception_ptr error;
        bool timedOut = false;
        Latch latch;
    };
    auto state = std::make_shared<State>();
    [](QCoro::Task<T> t, std::shared_ptr<State> s) -> QCoro::Task<> {
        try {
            s->value.emplace(co_await std::move(t));
        } catch (...) {
            s->error = std::current_exception();
        }
        s->latch.open();
    }(std::move(task), state);
    if (!state->latch.ready) {
        QTimer::singleShot(limit, processContext(), [weak = std::weak_ptr<State>(state)] {
            const auto s = weak.lock();
            if (!s || s->latch.ready)
                return;
            s->timedOut = true;
            s->latch.open();
        });
        co_await LatchAwait{&state->latch};
    }
    if (state->timedOut) {
        throw NetworkError(NetworkError::Kind::Timeout,
                           QStringLiteral("网络请求超时（") + withoutQuery(url) +
                               QStringLiteral("）：%1 秒内没有收到回复").arg(limit.count() / 1000.0));
    }
    if (state->error)
        std::rethrow_exception(state->error);
    co_return std::move(*state->value);
}

// ApiClient::json, also telling the client-aware handler which client's call was refused.
Json jsonFor(const HttpResponse& response, ApiClient* client) {
    try {
        return ApiClient::json(response);
    } catch (const ApiError&) {
        if (response.head.status == 401) {
            ApiClient::fireSessionExpired(client);
            if (client)
                emit client->sessionExpired();
        }
        throw;
    }
}

void release(const QPointer<HttpStream>& http) {
    if (!http)
        return;
    http->cancel();
    http->deleteLater();
}

// The opener of the hooked stream: the response once its status is usable; 401 drains the body,
// fires the session-expired hook and fails; another error status fails with its body.
QCoro::Task<HttpStream*> openHooked(HttpRequest request, QPointer<ApiClient> client,
                                    QPointer<QObject> owner) {
    HttpStream* opened = co_await openRetrying(std::move(request), owner, true);
    const QPointer<HttpStream> http(opened);
    const int status = opened->head().status;
    if (status == 401) {
        try {
            co_await opened->readAll(timings().drainLimit);
        } catch (...) {
        }
        release(http);
        ApiClient::fireSessionExpired();
        ApiClient::fireSessionExpired(client.data());
        if (client)
            emit client->sessionExpired();
        throw ApiError(kSessionExpired);
    }
    if (status >= 400) {
        std::exception_ptr failure;
        QByteArray body;
        try {
            body = co_await opened->readAll();
        } catch (...) {
            failure = std::current_exception();
        }
        release(http);
        if (failure)
            std::rethrow_exception(failure);
        throw ApiError(QStringLiteral("HTTP %1: %2").arg(status).arg(strictUtf8(body)));
    }
    co_return opened;
}

// The opener of a plain stream: never fires the hook; an error status fails with the text the
// operation asks for.
QCoro::Task<HttpStream*> openPlain(HttpRequest request, StreamErrorText errors, QPointer<QObject> owner) {
    HttpStream* opened = co_await openRetrying(std::move(request), owner, true);
    const QPointer<HttpStream> http(opened);
    const int status = opened->head().status;
    if (status < 400)
        co_return opened;
    if (errors == StreamErrorText::StatusOnly) {
        try {
            co_await opened->readAll(timings().drainLimit);
        } catch (...) {
        }
        release(http);
        throw ApiError(QStringLiteral("HTTP %1").arg(status));
    }
    // The error body is only there to be shown: malformed bytes are replaced, and a body that
    // cannot be read leaves the status alone.
    bool readFailed = false;
    QByteArray body;
    try {
        body = co_await opened->readAll(timings().drainLimit);
    } catch (...) {
        readFailed = true;
    }
    release(http);
    if (readFailed)
        throw ApiError(QStringLiteral("HTTP %1").arg(status));
    throw ApiError(QStringLiteral("HTTP %1: %2").arg(status).arg(QString::fromUtf8(body)));
}

std::function<void()>& sessionExpiredHook() {
    static std::function<void()> hook;
    return hook;
}

} // namespace

// ---- settings and small helpers -------------------------------------------------------------

ApiTimings& timings() {
    static ApiTimings t;
    return t;
}

QString encodeComponent(const QString& value) {
    return QString::fromLatin1(QUrl::toPercentEncoding(value));
}

Query& Query::add(const QString& key, const QString& value) {
    m_text += (m_text.isEmpty() ? QLatin1Char('?') : QLatin1Char('&')) + encodeComponent(key) +
              QLatin1Char('=') + encodeComponent(value);
    return *this;
}

Query& Query::add(const QString& key, qint64 value) {
    return add(key, QString::number(value));
}

QString Query::text() const {
    return m_text;
}

// ---- DnsCache -------------------------------------------------------------------------------

QMap<QString, QList<QHostAddress>>& DnsCache::entries() {
    static QMap<QString, QList<QHostAddress>> cache;
    return cache;
}

QMap<QString, int>& DnsCache::cursors() {
    static QMap<QString, int> cursor;
    return cursor;
}

std::optional<QHostAddress> DnsCache::next(const QString& host) {
    const QList<QHostAddress> ordered = ipv4ThenIpv6(entries().value(host));
    if (ordered.isEmpty())
        return std::nullopt;
    auto& cursor = cursors();
    const auto it = cursor.find(host);
    int position = it == cursor.end() ? 0 : *it + 1;
    if (position < 0)
        position = 0; // after two billion connections
    cursor[host] = position;
    return ordered.at(position % ordered.size());
}

// ---- ApiClient ------------------------------------------------------------------------------

ApiClient::ApiClient(const QString& serverAsTyped, QObject* parent)
    : QObject(parent), m_server(normalizeServer(serverAsTyped)), m_hooks(transportHooks()) {}

ApiClient::~ApiClient() = default;

QString ApiClient::defaultServer() {
    const QString fromEnvironment = qEnvironmentVariable("VANTREL_DEFAULT_SERVER").trimmed();
    return fromEnvironment.isEmpty() ? QStringLiteral(VANTREL_DEFAULT_SERVER) : fromEnvironment;
}

QString ApiClient::normalizeServer(const QString& input) {
    QString text = input.trimmed();
    if (text.isEmpty())
        text = defaultServer().trimmed();

    // Any letter case of the scheme counts; it is then written in lower case.
    const bool http = text.startsWith(QLatin1String("http://"), Qt::CaseInsensitive);
    const bool https = text.startsWith(QLatin1String("https://"), Qt::CaseInsensitive);
    if (http)
        text.replace(0, 4, QStringLiteral("http"));
    else if (https)
        text.replace(0, 5, QStringLiteral("https"));
    else
        text.prepend(QStringLiteral("https://"));

    while (text.endsWith(QLatin1Char('/')))
        text.chop(1);

    const QString marker = QStringLiteral("/vantrel/");
    const qsizetype at = text.indexOf(marker);
    if (at >= 0)
        return text.left(at + marker.size() - 1);

    // Only a suffix of the path goes: a host that happens to be called "api" stays.
    const qsizetype authority = text.indexOf(QLatin1String("://")) + 3;
    const qsizetype pathStart = text.indexOf(QLatin1Char('/'), authority);
    for (;;) {
        qsizetype cut = -1;
        if (text.endsWith(QLatin1String("/api"), Qt::CaseInsensitive))
            cut = text.size() - 4;
        else if (text.endsWith(QLatin1String("/auth"), Qt::CaseInsensitive))
            cut = text.size() - 5;
        if (cut < 0 || pathStart < 0 || cut < pathStart)
            break;
        text.truncate(cut);
    }

    const QUrl url(text);
    if (url.isValid() && url.path().isEmpty())
        text += QStringLiteral("/vantrel");
    return text;
}

net::Headers ApiClient::authHeaders() const {
    net::Headers headers{{"Content-Type", "application/json"}};
    if (m_token && !m_token->isEmpty())
        headers.append({"Authorization", "Bearer " + m_token->toUtf8()});
    return headers;
}

void ApiClient::setSessionExpiredHook(std::function<void()> hook) {
    sessionExpiredHook() = std::move(hook);
}

void ApiClient::fireSessionExpired() {
    // A copy: the hook may replace itself.
    if (const auto hook = sessionExpiredHook())
        hook();
}

Json ApiClient::json(const net::HttpResponse& response) {
    const int status = response.head.status;
    const QByteArray& body = response.body;
    // The common case, a JSON reply, is parsed straight from the bytes: the parser accepts only
    // well-formed UTF-8, so a successful parse also proves the text decodes.
    if (status < 400 && status != 401 && !body.startsWith("\xEF\xBB\xBF")) {
        if (auto value = parseJson(body))
            return std::move(*value);
    }
    const QString text = strictUtf8(body);
    if (status == 401) {
        fireSessionExpired();
        throw ApiError(kSessionExpired);
    }
    if (status < 400) {
        if (auto value = parseJson(text))
            return std::move(*value);
        return Json(sstr(text));
    }
    throw ApiError(QStringLiteral("HTTP %1: %2").arg(status).arg(text));
}

// ---- requests -------------------------------------------------------------------------------

net::HttpRequest ApiClient::makeRequest(const ApiCall& call) const {
    HttpRequest request;
    request.method = call.method;
    request.url = QUrl(base() + call.path);
    request.headers = authHeaders();
    if (call.body)
        request.body = dumpJson(*call.body);
    request.hooks = m_hooks;
    request.connectTimeout = timings().connectTimeout;
    return request;
}

QCoro::Task<net::HttpResponse> ApiClient::send(net::HttpRequest request) {
    if (!request.hooks)
        request.hooks = m_hooks;
    if (request.connectTimeout.count() == 0)
        request.connectTimeout = timings().connectTimeout;
    return sendRetrying(std::move(request));
}

QCoro::Task<net::HttpStream*> ApiClient::sendStreamed(net::HttpRequest request, QObject* owner) {
    if (!request.hooks)
        request.hooks = m_hooks;
    if (request.connectTimeout.count() == 0)
        request.connectTimeout = timings().connectTimeout;
    return openRetrying(std::move(request), QPointer<QObject>(owner), owner != nullptr);
}

// ---- call shapes ----------------------------------------------------------------------------

QCoro::Task<Json> ApiClient::callJson(ApiCall call) {
    QPointer<ApiClient> self(this);
    const HttpResponse response = co_await send(makeRequest(call));
    co_return jsonFor(response, self.data());
}

QCoro::Task<Json> ApiClient::callTimed(ApiCall call) {
    QPointer<ApiClient> self(this);
    HttpRequest request = makeRequest(call);
    const QUrl url = request.url;
    const HttpResponse response = co_await within(send(std::move(request)), timings().timedCallLimit, url);
    co_return jsonFor(response, self.data());
}

QCoro::Task<Json> ApiClient::callQuiet(ApiCall call, Json fallback, bool timed) {
    try {
        if (timed)
            co_return co_await callTimed(std::move(call));
        co_return co_await callJson(std::move(call));
    } catch (...) {
    }
    co_return fallback;
}

QCoro::Task<Json> ApiClient::callErrorKey(ApiCall call) {
    Json reply = co_await callJson(std::move(call));
    if (reply.is_object()) {
        const Json& error = read::at(reply, "error");
        if (!error.is_null())
            throw ApiError(read::textOf(error).value_or(QString()));
    }
    co_return reply;
}

QCoro::Task<> ApiClient::blindPost(const QString& path, Json body) {
    HttpRequest request = makeRequest(ApiCall::post(path, std::move(body)));
    std::unique_ptr<HttpStream> stream(co_await openRetrying(std::move(request), nullptr, false));
    // Read to the end so that the connection can carry the next request; what it says is unused.
    try {
        co_await stream->readAll();
    } catch (...) {
    }
}

QCoro::Task<Json> ApiClient::upload(const QString& path, net::MultipartFile file) {
    HttpRequest request;
    request.method = "POST";
    request.url = QUrl(base() + path);
    if (m_token && !m_token->isEmpty())
        request.headers = {{"Authorization", "Bearer " + m_token->toUtf8()}};
    file.fieldName = "file";
    file.contentType = "application/octet-stream";
    if (!file.path.isEmpty()) {
        // The whole body is read before it is sent, so that every retry sends the same bytes.
        QFile f(file.path);
        if (!f.open(QIODevice::ReadOnly))
            throw ApiError(QStringLiteral("无法读取文件 ") + file.fileName + QStringLiteral("：") +
                           f.errorString());
        file.data = f.readAll();
        file.path.clear();
    }
    request.multipart = std::move(file);
    const HttpResponse response = co_await send(std::move(request));
    std::optional<Json> reply = parseJson(strictUtf8(response.body));
    if (!reply)
        throw FormatError(QStringLiteral("服务器回复不是有效的 JSON"));
    co_return std::move(*reply);
}

SseStream* ApiClient::streamPost(const QString& url, Json body, QObject* parent) {
    HttpRequest request;
    request.method = "POST";
    request.url = QUrl(url);
    request.headers = {{"Content-Type", "application/json"}, {"Accept", "text/event-stream"}};
    if (m_token && !m_token->isEmpty())
        request.headers.append({"Authorization", "Bearer " + m_token->toUtf8()});
    request.body = dumpJson(body);
    request.hooks = m_hooks;
    request.connectTimeout = timings().connectTimeout;
    const QPointer<ApiClient> client(this);
    return new SseStream(
        [request, client](QObject* owner) { return openHooked(request, client, QPointer<QObject>(owner)); },
        parent);
}

SseStream* ApiClient::plainStream(const QString& path, net::Headers headers, StreamErrorText errors,
                                  QObject* parent) {
    HttpRequest request;
    request.method = "GET";
    request.url = QUrl(base() + path);
    request.headers = std::move(headers);
    request.hooks = m_hooks;
    request.connectTimeout = timings().connectTimeout;
    return new SseStream(
        [request, errors](QObject* owner) { return openPlain(request, errors, QPointer<QObject>(owner)); },
        parent);
}

QCoro::Task<Json> ApiClient::apiGet(const QString& path) {
    return callJson(ApiCall::get(path));
}

QCoro::Task<Json> ApiClient::apiPost(const QString& path, Json body) {
    return callJson(ApiCall::post(path, std::move(body)));
}

} // namespace vantrel::api
