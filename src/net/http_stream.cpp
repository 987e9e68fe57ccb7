// One request's life: its hops (redirects are followed here), the response head parsed from
// libcurl's header lines, the body handed on as it arrives, and the waiters of waitHead/readAll.

#include "net/http_stream.h"

#include "net/engine_private.h"

#include <QCoreApplication>

namespace vantrel::net {

using detail::Waiter;
using detail::WaiterPtr;

namespace {

// Holds a plain pointer: the coroutine keeps the waiter alive in a named local (GCC 12 can
// destroy a co_await operand's temporaries twice, so they must be trivially destructible).
struct WaiterAwaitable {
    // A true `ready` skips suspension; otherwise the handle is stored for wake() to resume.
    Waiter* w;
    bool await_ready() const noexcept { return w->ready; }
    void await_suspend(std::coroutine_handle<> h) noexcept { w->handle = h; }
    void await_resume() const noexcept {}
};

// Resumes waiters on a later turn of the event loop, away from whatever is tearing down.
void wakeLater(std::vector<WaiterPtr> waiters) {
    if (waiters.empty())
        return;
    // Waiters are posted to the application object. Without an application they are woken at once.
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
    // The list is swapped out first, so a resumed coroutine that registers a new waiter does not
    // change the vector being iterated.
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
    // 300, 304 and 305 are not followed and are delivered as ordinary heads.
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// "64 MB", "512 KB", "64 字节".
QString sizeText(qint64 bytes) {
    // 67108864 gives "64 MB" and 2048 gives "2 KB". 1536 is not a whole number of KB, so it falls
    // through to the plain byte count.
    constexpr qint64 kb = 1024, mb = 1024 * 1024;
    if (bytes >= mb && bytes % mb == 0)
        return QString::number(bytes / mb) + QStringLiteral(" MB");
    if (bytes >= kb && bytes % kb == 0)
        return QString::number(bytes / kb) + QStringLiteral(" KB");
    return QString::number(bytes) + QStringLiteral(" 字节");
}

} // namespace

// ---- the current hop ------------------------------------------------------------------------

bool HttpStream::Private::configureHop() {
    // Parsing state is reset per hop. Any configure error is kept in `failure`, and false tells
    // the caller not to add the handle.
    resetParsing();
    hop.proxy = proxyFor(hop.url);
    if (auto error = curl->configure(hop, engine->d->settings, engine->d->caFile)) {
        failure = *error;
        return false;
    }
    return true;
}

void HttpStream::Private::resetParsing() {
    parsing = HttpHead{};
    parsingVersion.clear();
    lastHeaderName.clear();
    headComplete = false;
    redirecting = false;
    redirectTo = QUrl();
    redirectStatus = 0;
}

void HttpStream::Private::restartStall() {
    // Restarted on every header line and body chunk. After cancel or completion it stays stopped.
    if (request.stallTimeout.count() > 0 && !cancelled && !transferDone)
        stallTimer.start();
}

// Called once per raw header line. The only false result comes from endOfHead, which has set
// abortError first.
bool HttpStream::Private::headerLine(QByteArray line) {
    restartStall();
    // Once the head is complete, further lines are trailers and are ignored.
    if (headComplete)
        return true; // trailers
    while (line.endsWith('\n') || line.endsWith('\r'))
        line.chop(1);
    if (line.startsWith("HTTP/")) {
        // Each status line starts a new head, whether it is an interim response or the head of a
        // new hop.
        parsing = HttpHead{};
        lastHeaderName.clear();
        const int sp1 = line.indexOf(' ');
        parsingVersion = line.left(sp1);
        const QByteArray rest = sp1 < 0 ? QByteArray() : line.mid(sp1 + 1);
        const int sp2 = rest.indexOf(' ');
        // "HTTP/1.1 404 Not Found" yields version "HTTP/1.1", status 404 and reason "Not Found".
        // "HTTP/2 200" has no second space, so it yields status 200 with an empty reason.
        parsing.status = (sp2 < 0 ? rest : rest.left(sp2)).toInt();
        parsing.reasonPhrase = sp2 < 0 ? QByteArray() : rest.mid(sp2 + 1).trimmed();
        return true;
    }
    if (line.isEmpty())
        return endOfHead();
    // A line starting with whitespace is a folded continuation and is appended to the previous
    // header with one space.
    if ((line.startsWith(' ') || line.startsWith('\t')) && !lastHeaderName.isEmpty()) {
        parsing.headers[lastHeaderName] += ' ' + line.trimmed();
        return true;
    }
    const int colon = line.indexOf(':');
    // Lines with no colon, or with an empty name, are skipped.
    if (colon <= 0)
        return true;
    const QByteArray name = line.left(colon).trimmed().toLower();
    const QByteArray value = line.mid(colon + 1).trimmed();
    auto it = parsing.headers.find(name);
    // Names are lower-cased and repeats are joined: "A: 1" then "a: 2" gives "a" = "1,2".
    if (it == parsing.headers.end())
        parsing.headers.insert(name, value);
    else
        *it += ',' + value;
    lastHeaderName = name;
    return true;
}

bool HttpStream::Private::endOfHead() {
    const int status = parsing.status;
    // 1xx heads other than 101 are skipped; the next status line resets `parsing`.
    if (status >= 100 && status < 200 && status != 101)
        return true; // interim response
    const QByteArray location = parsing.header("location");
    // Without following, or without a Location, a 3xx is delivered as an ordinary head with
    // isRedirect set.
    if (request.followRedirects && isRedirectStatus(status) && !location.isEmpty()) {
        // `redirects` counts the hops already followed: with maxRedirects 5, the sixth redirect is
        // refused.
        if (redirects >= request.maxRedirects) {
            abortError =
                NetworkError::forUrl(NetworkError::Kind::Protocol, hop.url, QStringLiteral("重定向次数过多"));
            return false;
        }
        // A relative Location is resolved against the current hop.
        const QUrl target = hop.url.resolved(QUrl::fromEncoded(location, QUrl::TolerantMode));
        const QString scheme = target.scheme().toLower();
        if (!target.isValid() || target.host().isEmpty() ||
            (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
            abortError = NetworkError::forUrl(NetworkError::Kind::Protocol, hop.url,
                                              QStringLiteral("不支持的重定向地址"));
            return false;
        }
        // Only marks the redirect: this response's body is dropped, and the switch to the next hop
        // waits for libcurl to finish this transfer.
        redirecting = true;
        redirectTo = target;
        redirectStatus = status;
        return true;
    }
    const QByteArray connection = parsing.header("connection").toLower();
    parsing.persistentConnection =
        parsingVersion == "HTTP/1.0" ? connection.contains("keep-alive") : !connection.contains("close");
    const QByteArray length = parsing.header("content-length");
    // Content-Length is ignored when Transfer-Encoding is present. Unparsable or negative values
    // leave it unset.
    if (!length.isEmpty() && parsing.header("transfer-encoding").isEmpty()) {
        bool ok = false;
        const qint64 n = length.toLongLong(&ok);
        if (ok && n >= 0)
            parsing.contentLength = n;
    }
    parsing.isRedirect = status >= 300 && status < 400;
    parsing.url = hop.url;
    headComplete = true;
    markDirty();
    return true;
}

void HttpStream::Private::bodyBytes(const char* data, size_t len) {
    restartStall();
    if (redirecting || !headComplete)
        return; // a redirect's own body is dropped
    // Bytes wait in `pending` until the next deliverAll.
    pending.append(data, static_cast<qsizetype>(len));
    received += static_cast<qint64>(len);
    markDirty();
}

// Precedence: the head parser's abortError, then libcurl's error, then a redirect, then a missing
// head. A followed redirect returns early, so the timers keep running across hops.
void HttpStream::Private::onTransferDone(CURLcode rc) {
    if (cancelled)
        return;
    if (abortError) {
        failure = abortError;
    } else if (rc != CURLE_OK) {
        failure = curl->failure(rc);
    } else if (redirecting) {
        // The next hop. A 303 (and a 301/302 of a POST) becomes a GET without a body, whatever
        // the method: libcurl would keep a custom method such as DELETE. Once the request has left
        // its first origin it carries no credentials, even when a later hop comes back.
        ++redirects;
        const int status = redirectStatus;
        // POST to 302 becomes a GET without a body. PUT to 302 keeps PUT. DELETE to 303 becomes
        // GET. HEAD to 303 stays HEAD.
        if ((status == 303 && hop.method != "HEAD") ||
            ((status == 301 || status == 302) && hop.method == "POST")) {
            hop.method = "GET";
            hop.withBody = false;
        }
        // Once set, it is never cleared for the rest of this stream.
        if (origin(redirectTo) != firstOrigin)
            hop.crossOrigin = true;
        hop.url = redirectTo;
        hop.wireUrl = redirectTo.toEncoded();
        if (configureHop() && engine->d->add(this))
            return;
        // The generic protocol error is used only when configuring the hop produced no message.
        if (!failure)
            failure = NetworkError::forUrl(NetworkError::Kind::Protocol, hop.url);
    } else if (!headComplete) {
        failure =
            NetworkError::forUrl(NetworkError::Kind::Protocol, hop.url, QStringLiteral("服务器没有应答"));
    }
    transferDone = true;
    wholeTimer.stop();
    headTimer.stop();
    stallTimer.stop();
    markDirty();
}

// Used by the timers. It detaches the handle and delivers at once, because no libcurl event will
// arrive for this transfer any more.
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

// Delivery is queued, so failed() comes after start() has returned and the caller can still
// connect to it. The captured engine is rechecked when the queued call runs.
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
    // The `queued` flag keeps at most one entry per stream in the engine's dirty list.
    if (queued || !engine)
        return;
    queued = true;
    engine->d->dirty.append(QPointer<HttpStream>(q));
}

bool HttpStream::Private::overBodyLimit() const {
    // Applies only while readAll waiters exist. It counts the longest collection plus `pending`.
    // With a limit of 1000, a waiter holding 800 and 300 pending gives 1100, which is refused. An
    // announced length of 5000 is refused before any body arrives.
    if (bodyWaiters.empty())
        return false;
    qint64 collected = 0;
    for (const auto& w : bodyWaiters)
        collected = std::max<qint64>(collected, w->bytes.size());
    return head.contentLength.value_or(0) > request.maxBodyBytes ||
           collected + pending.size() > request.maxBodyBytes;
}

void HttpStream::Private::refuseBody() {
    // Does not mark the stream dirty: deliver() goes straight on to its done branch, and readAll
    // marks it itself.
    bodyRefused = true;
    if (engine)
        engine->d->remove(this);
    failure =
        NetworkError::forUrl(NetworkError::Kind::Protocol, hop.url,
                             QStringLiteral("应答内容超过 %1 的上限").arg(sizeText(request.maxBodyBytes)));
    transferDone = true;
    pending.clear();
    wholeTimer.stop();
    headTimer.stop();
    stallTimer.stop();
}

void HttpStream::Private::deliver() {
    // Steps run in the order head, body, done. After each emit the stream is rechecked, since a
    // slot may delete or cancel it.
    queued = false;
    QPointer<HttpStream> self(q);
    if (cancelled)
        return;
    if (headComplete && !headDelivered) {
        headDelivered = true;
        // The public head is copied only here, so head() stays unchanged until headReceived.
        head = parsing;
        headTimer.stop();
        emit q->headReceived(head);
        if (!self || cancelled)
            return;
        wakeNow(headWaiters);
        if (!self || cancelled)
            return;
    }
    // A whole-response read keeps the body in memory: beyond its limit the stream fails, at once
    // when the head announces a longer body.
    if (headDelivered && !bodyRefused && overBodyLimit())
        refuseBody();
    if (headDelivered && !pending.isEmpty()) {
        const QByteArray chunk = std::exchange(pending, {});
        // A waiter gets only the chunks delivered after it registered.
        for (auto& w : bodyWaiters)
            w->bytes += chunk;
        emit q->dataReceived(chunk);
        if (!self || cancelled)
            return;
    }
    // Completion waits until `pending` is empty. After refuseBody, `pending` is already cleared,
    // so failed() follows immediately.
    if (transferDone && !doneDelivered && pending.isEmpty()) {
        doneDelivered = true;
        if (failure)
            emit q->failed(*failure);
        else
            emit q->finished();
        if (!self)
            return;
        // Head waiters are woken here too, so a failure before any head resumes them and they
        // throw.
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
    d->hop.url = d->request.url;
    d->hop.wireUrl = d->request.wireUrl();
    d->hop.method = d->request.method.toUpper();
    d->firstOrigin = origin(d->hop.url);
    // Registered with the engine at once, which makes streamCount include streams that were never
    // started.
    engine->d->streams.insert(d.get());
    // All three timers are single-shot and are started only when their interval is positive.
    for (QTimer* t : {&d->wholeTimer, &d->headTimer, &d->stallTimer}) {
        t->setSingleShot(true);
        t->setTimerType(Qt::PreciseTimer);
    }
    d->wholeTimer.setInterval(d->request.timeout);
    d->headTimer.setInterval(d->request.headTimeout);
    d->stallTimer.setInterval(d->request.stallTimeout);
    auto onTimeout = [this](const QString& what) {
        d->failWith(NetworkError::forUrl(NetworkError::Kind::Timeout, d->hop.url, what));
    };
    connect(&d->wholeTimer, &QTimer::timeout, this,
            [onTimeout] { onTimeout(QStringLiteral("请求未在限定时间内完成")); });
    connect(&d->headTimer, &QTimer::timeout, this,
            [onTimeout] { onTimeout(QStringLiteral("服务器未在限定时间内应答")); });
    connect(&d->stallTimer, &QTimer::timeout, this,
            [onTimeout] { onTimeout(QStringLiteral("连接长时间没有数据")); });
}

// Detaches first, then wakes the waiters on a later turn. They find the stream gone and throw
// Cancelled. The curl request is released last, once it is out of the multi.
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
    d->curl.reset();
}

void HttpStream::start() {
    // Idempotent. Validation and setup failures go through failBeforeStart, so signals are
    // deferred until after this call returns.
    if (d->started || d->cancelled)
        return;
    d->started = true;
    if (!d->engine) {
        d->failWith(NetworkError::forUrl(NetworkError::Kind::Cancelled, d->hop.url));
        return;
    }
    const QString scheme = d->hop.url.scheme().toLower();
    if (!d->hop.url.isValid() || d->hop.url.host().isEmpty() ||
        (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
        d->failure =
            NetworkError::forUrl(NetworkError::Kind::Protocol, d->hop.url, QStringLiteral("不支持的地址"));
        d->failBeforeStart();
        return;
    }
    QString unavailable;
    if (!d->engine->d->ready(&unavailable)) {
        d->failure = NetworkError::forUrl(NetworkError::Kind::Protocol, d->hop.url, unavailable);
        d->failBeforeStart();
        return;
    }
    // The curl request exists only from start() on.
    d->curl = std::make_unique<detail::CurlRequest>(d->request, d.get(), d.get());
    if (d->request.timeout.count() > 0)
        d->wholeTimer.start();
    if (d->request.headTimeout.count() > 0)
        d->headTimer.start();
    d->restartStall();
    if (!d->configureHop() || !d->engine->d->add(d.get())) {
        if (!d->failure)
            d->failure = NetworkError::forUrl(NetworkError::Kind::Protocol, d->hop.url);
        d->failBeforeStart();
    }
}

void HttpStream::cancel() {
    // No-op once completion has been delivered. Queued deliveries return early on `cancelled`, so
    // no further signal is emitted.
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
    // The URL is copied before suspending, because the stream may be destroyed while waiting.
    const QUrl url = d->hop.url;
    if (!d->started)
        start();
    if (!d->headDelivered && !d->doneDelivered && !d->cancelled) {
        auto w = std::make_shared<Waiter>();
        d->headWaiters.push_back(w);
        co_await WaiterAwaitable{w.get()};
    }
    if (!self)
        throw NetworkError::forUrl(NetworkError::Kind::Cancelled, url);
    // A delivered head wins, even when the stream later failed.
    if (d->headDelivered)
        co_return d->head;
    if (d->failure)
        throw *d->failure;
    throw NetworkError::forUrl(NetworkError::Kind::Cancelled, url);
}

// Collects only body chunks delivered after the call. If completion has already been delivered, it
// returns an empty array or throws the failure.
QCoro::Task<QByteArray> HttpStream::readAll(std::chrono::milliseconds limit) {
    QPointer<HttpStream> self(this);
    const QUrl url = d->hop.url;
    if (!d->started)
        start();
    if (d->cancelled)
        throw NetworkError::forUrl(NetworkError::Kind::Cancelled, url);
    if (d->doneDelivered) {
        if (d->failure)
            throw *d->failure;
        co_return QByteArray();
    }
    auto w = std::make_shared<Waiter>();
    d->bodyWaiters.push_back(w);
    // Covers a head already delivered with an announced length over the limit: the stream fails at
    // once.
    if (d->headDelivered && !d->bodyRefused && d->overBodyLimit()) {
        d->refuseBody();
        d->markDirty();
        if (d->engine)
            d->engine->d->deliverAll(); // wakes `w`
    }
    if (limit.count() > 0 && !w->ready) {
        // The engine is the timer context. The weak_ptr lets the timer lapse once the waiter is
        // released.
        QTimer::singleShot(limit, d->engine.data(), [weak = std::weak_ptr<Waiter>(w)] {
            auto w = weak.lock();
            if (!w || w->ready)
                return;
            w->timedOut = true;
            w->wake();
        });
    }
    co_await WaiterAwaitable{w.get()};
    // On timeout it detaches the waiter, cancels the stream and returns the partial bytes without
    // throwing.
    if (w->timedOut) {
        if (self) {
            std::erase(self->d->bodyWaiters, w);
            self->cancel();
        }
        co_return w->bytes;
    }
    if (!self || d->cancelled)
        throw NetworkError::forUrl(NetworkError::Kind::Cancelled, url);
    if (d->failure)
        throw *d->failure;
    co_return w->bytes;
}

} // namespace vantrel::net
