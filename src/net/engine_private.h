#pragma once

// Inside the engine: the state of the multi loop and of each stream, shared by http_engine.cpp
// (the loop), http_stream.cpp (a stream's hops and delivery) and curl_request.cpp (a hop's
// libcurl options).

#include "net/curl_api.h"
#include "net/curl_request.h"
#include "net/http_engine.h"

#include <QList>
#include <QPointer>
#include <QSet>
#include <QTimer>
#include <coroutine>
#include <curl/curl.h>
#include <memory>
#include <vector>

namespace vantrel::net {

namespace detail {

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

} // namespace detail

struct HttpEngine::Private {
    HttpEngine* q = nullptr;
    CURLM* multi = nullptr;
    QTimer timer;
    QString caFile;
    EngineSettings settings;
    QSet<HttpStream::Private*> streams;
    QList<QPointer<HttpStream>> dirty; // streams with something to deliver

    // Opens libcurl and makes the multi handle at the first request; false (with `why`) when
    // libcurl cannot be loaded.
    bool ready(QString* why);

    static int onSocket(CURL* easy, curl_socket_t s, int what, void* userp, void* socketp);
    static int onTimer(CURLM* multi, long timeoutMs, void* userp);

    // Lets libcurl work on a socket (or its timer), then hands finished transfers to their
    // streams and delivers what they have.
    void action(curl_socket_t s, int events);
    void collectDone();
    void deliverAll();
    bool add(HttpStream::Private* stream);
    void remove(HttpStream::Private* stream);
};

struct HttpStream::Private final : detail::TransferListener {
    HttpStream* q = nullptr;
    QPointer<HttpEngine> engine;
    HttpRequest request;
    QString firstOrigin;
    detail::Hop hop;
    int redirects = 0;
    std::unique_ptr<detail::CurlRequest> curl;

    bool started = false;
    bool inMulti = false;
    bool cancelled = false;
    bool queued = false; // in the engine's delivery list

    // Filled by the transfer's callbacks.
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
    bool bodyRefused = false;
    std::optional<NetworkError> failure;

    // Delivered.
    HttpHead head;
    bool headDelivered = false;
    bool doneDelivered = false;

    QTimer wholeTimer, headTimer, stallTimer;
    std::vector<detail::WaiterPtr> headWaiters, bodyWaiters;

    // Sets libcurl up for the current hop; false (with `failure` set) when it cannot be sent.
    bool configureHop();
    void resetParsing();
    bool headerLine(QByteArray line) override;
    void bodyBytes(const char* data, size_t len) override;
    bool endOfHead();
    // The transfer of the current hop has ended: follow a redirect, or record the outcome.
    void onTransferDone(CURLcode rc);
    // Ends the transfer with this failure and delivers it.
    void failWith(const NetworkError& error);
    void markDirty();
    // A request that could not be handed to curl: its failure is delivered on the next turn of
    // the event loop, as if the transfer had failed.
    void failBeforeStart();
    void deliver();
    // A whole-response read is waiting and the body is, or announces itself as, longer than the
    // request allows.
    bool overBodyLimit() const;
    // Ends the transfer with the failure that names the limit; deliver() hands it on.
    void refuseBody();
    void restartStall();
};

} // namespace vantrel::net
