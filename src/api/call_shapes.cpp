// The call shapes: a Request becomes an HTTP request here (the only place), goes through the
// retrying client, and its reply is mapped by the shape.
#include "api/call_shapes.h"

#include "api/api_client.h"
#include "api/json_read.h"
#include "api/strict_utf8.h"
#include "net/dns_cache.h"
#include "net/http_engine.h"
#include "platform/async.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QPointer>
#include <QTimer>
#include <QUrl>

namespace vantrel::api {

using net::HttpEngine;
using net::HttpRequest;
using net::HttpResponse;
using net::HttpStream;
using net::NetworkError;

namespace {

const QString kSessionExpired = QStringLiteral("登录已失效，请重新登录");

QString withoutQuery(const QUrl& url) {
    return net::redactedUrl(url.toString(QUrl::FullyEncoded));
}

// A reply with an error status, for the log: its address without the query (the event streams
// carry the token there) and the start of its body.
void logFailedReply(const QByteArray& method, const QUrl& url, int status, const QByteArray& body) {
    qInfo().noquote() << QStringLiteral("[api] ") + QString::fromLatin1(method) + QLatin1Char(' ') +
                             withoutQuery(url) + QStringLiteral(" 回复 HTTP ") + QString::number(status) +
                             QStringLiteral("：") + loggedBody(body);
}

NetworkError cancelledError(const QUrl& url) {
    return NetworkError::forUrl(NetworkError::Kind::Cancelled, url);
}

// The optional context of a call: once given, its death cancels the call.
struct Guard {
    QPointer<QObject> context;
    bool guarded = false;

    explicit Guard(QObject* c) : context(c), guarded(c != nullptr) {}
    bool gone() const { return guarded && !context; }
};

// A request as it is sent, with what the call needs from its client (taken when it is called).
struct Prepared {
    HttpRequest http;
    ApiClient::Timings timings;
    QPointer<ApiClient> client;
    int retries = 0; // resent after a network failure this many times at most
};

enum class Reading { WholeResponse, Stream };

Prepared prepare(ApiClient& client, const Request& request, Reading reading) {
    Prepared p;
    p.client = &client;
    p.timings = client.timings();
    p.retries = static_cast<int>(p.timings.retryDelays.size());
    p.http.method = request.method;
    // Handed over as encoded text so that "%2E" segments reach the server as they are.
    p.http.setEncodedUrl(QUrl(client.base()).toEncoded() + request.target().toUtf8());
    p.http.headers = request.headers(client.token());
    if (request.body)
        p.http.body = dumpJson(*request.body);
    p.http.hooks = net::DnsCache::instance().connectionHooks();
    p.http.connectTimeout = p.timings.connectTimeout;
    if (reading == Reading::WholeResponse) {
        p.http.stallTimeout = p.timings.silenceLimit;
        p.http.timeout = p.timings.wholeCallLimit; // openRetrying spreads it over the attempts
    } else {
        // A stream may stay silent for as long as it likes; only a peer that has gone fails it.
        p.http.keepAlive = p.timings.streamKeepAlive;
    }
    if (request.longLived) {
        // Its owner paces the attempts: one request each, on a connection of its own.
        p.http.freshConnection = true;
        p.retries = 0;
    }
    return p;
}

void release(const QPointer<HttpStream>& http) {
    if (!http)
        return;
    http->cancel();
    http->deleteLater();
}

void emitExpired(const QPointer<ApiClient>& client) {
    if (client)
        emit client->sessionExpired();
}

// A time-out after the silence limit: the server holds the request and says nothing.
bool silenced(const NetworkError& failure, const HttpRequest& request, const QElapsedTimer& attempt) {
    return failure.kind() == NetworkError::Kind::Timeout && request.stallTimeout.count() > 0 &&
           attempt.elapsed() >= request.stallTimeout.count();
}

NetworkError wholeCallTimeout(const QUrl& url) {
    return NetworkError::forUrl(NetworkError::Kind::Timeout, url, QStringLiteral("请求未在限定时间内完成"));
}

// Opens the request and waits for its head, resending after a network failure (at most `retries`
// times, after the timings' delays). A response that arrives is returned whatever its status. The
// stream is a child of the guard's context, whose death cancels the attempt. The request's
// whole-request time-out is the limit of all attempts together: each attempt gets what is left of
// it (and the stream keeps it for reading the body), and none is made once it has run out.
QCoro::Task<HttpStream*> openRetrying(HttpRequest request, ApiClient::Timings timings, int retries,
                                      Guard guard) {
    const QUrl url = request.url;
    const std::chrono::milliseconds limit = request.timeout;
    QElapsedTimer sinceFirst;
    sinceFirst.start();
    auto left = [&] { return limit - std::chrono::milliseconds(sinceFirst.elapsed()); };
    for (int attempt = 0;; ++attempt) {
        co_await net::DnsCache::instance().lookUpIfUnknown(url);
        if (guard.gone())
            throw cancelledError(url);
        if (limit.count() > 0) {
            if (left().count() <= 0)
                throw wholeCallTimeout(url);
            request.timeout = left();
        }

        HttpStream* stream = HttpEngine::instance().open(request, guard.context.data());
        const QPointer<HttpStream> alive(stream);
        QElapsedTimer clock;
        clock.start();
        std::optional<NetworkError> failure;
        try {
            co_await stream->waitHead();
            co_return stream;
        } catch (const NetworkError& e) {
            failure = e;
        }
        release(alive);
        if (guard.gone())
            throw cancelledError(url);
        if (failure->kind() == NetworkError::Kind::Cancelled || attempt >= retries ||
            silenced(*failure, request, clock) ||
            (limit.count() > 0 && left() <= timings.retryDelays[static_cast<size_t>(attempt)]))
            throw *failure;

        co_await sleepFor(timings.retryDelays[static_cast<size_t>(attempt)]);
        if (guard.gone())
            throw cancelledError(url);
        qInfo().noquote() << QStringLiteral("[api] 网络瞬断，第 ") + QString::number(attempt) +
                                 QStringLiteral(" 次重试：") + QString::fromLatin1(request.method) +
                                 QLatin1Char(' ') + withoutQuery(url);
    }
}

QCoro::Task<HttpResponse> fetchTask(Prepared p, Guard guard) {
    const QUrl url = p.http.url;
    const QByteArray method = p.http.method;
    HttpStream* opened = co_await openRetrying(std::move(p.http), p.timings, p.retries, guard);
    const QPointer<HttpStream> http(opened);
    HttpResponse response;
    response.head = opened->head();
    std::exception_ptr failure;
    try {
        response.body = co_await opened->readAll();
    } catch (...) {
        failure = std::current_exception();
    }
    release(http);
    if (guard.gone())
        throw cancelledError(url);
    if (failure)
        std::rethrow_exception(failure);
    if (response.head.status >= 400)
        logFailedReply(method, url, response.head.status, response.body);
    co_return response;
}

// ApiClient::json, emitting the client's sessionExpired() for a 401.
Json readJson(const HttpResponse& response, const QPointer<ApiClient>& client) {
    try {
        return ApiClient::json(response);
    } catch (const ApiError&) {
        if (response.head.status == 401)
            emitExpired(client);
        throw;
    }
}

QCoro::Task<Json> jsonTask(Prepared p, Guard guard) {
    const QPointer<ApiClient> client = p.client;
    const HttpResponse response = co_await fetchTask(std::move(p), guard);
    co_return readJson(response, client);
}

// Gives the task's result, or fails with a time-out when it takes longer than `limit`; the task
// itself runs on to its end and its late result is dropped unread.
QCoro::Task<HttpResponse> within(QCoro::Task<HttpResponse> task, std::chrono::milliseconds limit, QUrl url) {
    struct State {
        std::optional<HttpResponse> value;
        std::exception_ptr error;
        bool timedOut = false;
        Latch ended;
    };
    auto state = std::make_shared<State>();
    whenDone(
        std::move(task), QCoreApplication::instance(),
        [state](HttpResponse value) {
            if (state->ended.isOpen())
                return;
            state->value.emplace(std::move(value));
            state->ended.open();
        },
        [state](std::exception_ptr error) {
            if (state->ended.isOpen())
                return;
            state->error = error;
            state->ended.open();
        });
    if (!state->ended.isOpen()) {
        QTimer::singleShot(limit, Qt::PreciseTimer, QCoreApplication::instance(),
                           [weak = std::weak_ptr<State>(state)] {
                               const auto s = weak.lock();
                               if (!s || s->ended.isOpen())
                                   return;
                               s->timedOut = true;
                               s->ended.open();
                           });
        co_await state->ended.wait();
    }
    if (state->timedOut) {
        throw NetworkError::forUrl(NetworkError::Kind::Timeout, url,
                                   QStringLiteral("%1 秒内没有收到回复").arg(limit.count() / 1000.0));
    }
    if (state->error)
        std::rethrow_exception(state->error);
    co_return std::move(*state->value);
}

QCoro::Task<Json> timedJsonTask(Prepared p, Guard guard) {
    const QPointer<ApiClient> client = p.client;
    const QUrl url = p.http.url;
    const auto limit = p.timings.timedCallLimit;
    const HttpResponse response = co_await within(fetchTask(std::move(p), guard), limit, url);
    co_return readJson(response, client);
}

// The error-key rule: the server's "error" text is the failure, whatever the status (a 401 aside,
// which signs the user out); an error status without one fails as a JSON call fails.
QCoro::Task<Json> errorKeyTask(Prepared p, Guard guard) {
    const QPointer<ApiClient> client = p.client;
    const HttpResponse response = co_await fetchTask(std::move(p), guard);
    const int status = response.head.status;
    if (status >= 400 && status != 401) {
        if (const std::optional<QString> error = shownError(readErrorReply(response.body)))
            throw ApiError(*error);
    }
    Json reply = readJson(response, client);
    if (reply.is_object()) {
        const Json& error = read::at(reply, "error");
        if (!error.is_null())
            throw ApiError(shownServerText(read::textOf(error).value_or(QString())));
    }
    co_return reply;
}

QCoro::Task<> blindPostTask(Prepared p, Guard guard) {
    const QUrl url = p.http.url;
    HttpStream* opened = co_await openRetrying(std::move(p.http), p.timings, p.retries, guard);
    const QPointer<HttpStream> http(opened);
    // Read to the end so that the connection can carry the next request; what it says is unused.
    try {
        co_await opened->readAll();
    } catch (...) {
    }
    release(http);
    if (guard.gone())
        throw cancelledError(url);
}

QCoro::Task<Json> uploadTask(Prepared p, net::MultipartFile file, UploadReply rule, Guard guard) {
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
    p.http.multipart = std::move(file);
    const QPointer<ApiClient> client = p.client;
    const HttpResponse response = co_await fetchTask(std::move(p), guard);
    // Only a reply below 400 describes a stored file.
    if (const int status = response.head.status; status >= 400) {
        if (rule == UploadReply::StatusFirst)
            readJson(response, client); // raises for every error status, a 401 after sessionExpired()
        if (const std::optional<QString> error = shownError(readErrorReply(response.body)))
            throw ApiError(*error);
        throw ApiError(failureText(status, response.body));
    }
    std::optional<Json> reply = parseJson(strictUtf8(response.body));
    if (!reply)
        throw FormatError(QStringLiteral("服务器回复不是有效的 JSON"));
    co_return std::move(*reply);
}

// The hooked stream's opener: the response once its status is usable.
QCoro::Task<HttpStream*> openHooked(Prepared p, Guard guard) {
    HttpStream* opened = co_await openRetrying(p.http, p.timings, p.retries, guard);
    const QPointer<HttpStream> http(opened);
    const int status = opened->head().status;
    if (status == 401) {
        try {
            co_await opened->readAll(p.timings.drainLimit);
        } catch (...) {
        }
        release(http);
        emitExpired(p.client);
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
        logFailedReply(p.http.method, p.http.url, status, body);
        throw ApiError(failureText(status, body));
    }
    co_return opened;
}

// A plain stream's opener: never signs anybody out; an error status fails as `errors` says.
QCoro::Task<HttpStream*> openPlain(Prepared p, StreamErrorText errors, Guard guard) {
    HttpStream* opened = co_await openRetrying(p.http, p.timings, p.retries, guard);
    const QPointer<HttpStream> http(opened);
    const int status = opened->head().status;
    if (status < 400)
        co_return opened;
    // The error body is only there to be shown: malformed bytes are replaced, and a body that
    // cannot be read leaves the status alone.
    bool readFailed = false;
    QByteArray body;
    try {
        body = co_await opened->readAll(p.timings.drainLimit);
    } catch (...) {
        readFailed = true;
    }
    release(http);
    if (!readFailed)
        logFailedReply(p.http.method, p.http.url, status, body);
    if (errors == StreamErrorText::StatusOnly || readFailed)
        throw ApiError(QStringLiteral("HTTP %1").arg(status));
    throw ApiError(failureText(status, body));
}

} // namespace

QCoro::Task<HttpResponse> fetch(ApiClient& client, const Request& request, QObject* context) {
    return fetchTask(prepare(client, request, Reading::WholeResponse), Guard(context));
}

QCoro::Task<Json> jsonCall(ApiClient& client, const Request& request, QObject* context) {
    return jsonTask(prepare(client, request, Reading::WholeResponse), Guard(context));
}

QCoro::Task<Json> timedJsonCall(ApiClient& client, const Request& request, QObject* context) {
    return timedJsonTask(prepare(client, request, Reading::WholeResponse), Guard(context));
}

QCoro::Task<Json> quietly(QCoro::Task<Json> call, Json fallback) {
    try {
        co_return co_await std::move(call);
    } catch (const NetworkError& e) {
        if (e.kind() == NetworkError::Kind::Cancelled)
            throw;
    } catch (...) {
    }
    co_return fallback;
}

QCoro::Task<Json> quietJsonCall(ApiClient& client, const Request& request, Json fallback, QObject* context) {
    return quietly(jsonCall(client, request, context), std::move(fallback));
}

QCoro::Task<Json> errorKeyJsonCall(ApiClient& client, const Request& request, QObject* context) {
    return errorKeyTask(prepare(client, request, Reading::WholeResponse), Guard(context));
}

QCoro::Task<> blindPost(ApiClient& client, const Request& request, QObject* context) {
    return blindPostTask(prepare(client, request, Reading::WholeResponse), Guard(context));
}

QCoro::Task<Json> multipartUpload(ApiClient& client, const Request& request, net::MultipartFile file,
                                  QObject* context, UploadReply rule) {
    return uploadTask(prepare(client, request, Reading::WholeResponse), std::move(file), rule, Guard(context));
}

SseStream* hookedStream(ApiClient& client, const Request& request, QObject* parent) {
    const Prepared p = prepare(client, request, Reading::Stream);
    return new SseStream([p](QObject* owner) { return openHooked(p, Guard(owner)); }, parent);
}

SseStream::Opener plainStreamOpener(ApiClient& client, const Request& request, StreamErrorText errors) {
    const Prepared p = prepare(client, request, Reading::Stream);
    return [p, errors](QObject* owner) { return openPlain(p, errors, Guard(owner)); };
}

SseStream* plainStream(ApiClient& client, const Request& request, StreamErrorText errors, QObject* parent) {
    return new SseStream(plainStreamOpener(client, request, errors), parent);
}

} // namespace vantrel::api
