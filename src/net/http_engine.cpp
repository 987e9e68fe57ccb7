// The multi loop: libcurl's multi handle driven by Qt socket notifiers and one timer.

#include "net/http_engine.h"

#include "net/engine_private.h"

#include <QCoreApplication>
#include <QSocketNotifier>

namespace vantrel::net {

using detail::curl;
using detail::CurlApi;
using detail::loadCurl;

namespace {

// Per-socket record that libcurl keeps for the engine through multi_assign: at most one read and
// one write notifier, each created on first need in onSocket and torn down together on
// CURL_POLL_REMOVE.
struct SocketWatch {
    QSocketNotifier* read = nullptr;
    QSocketNotifier* write = nullptr;
};

// Disables before the deferred delete, so the notifier fires no more activations while it waits
// for deletion. The delete is deferred because this can run from inside that notifier's own
// activated slot. It nulls the caller's pointer so onSocket can create a fresh notifier later.
void retire(QSocketNotifier*& n) {
    if (!n)
        return;
    n->setEnabled(false);
    n->deleteLater();
    n = nullptr;
}

} // namespace

// Passes one readiness event (or CURL_SOCKET_TIMEOUT from the timer) to libcurl, then reaps
// finished transfers and only then delivers. Stream signals therefore run after libcurl has
// returned. The running count is not used.
void HttpEngine::Private::action(curl_socket_t s, int events) {
    int running = 0;
    curl().multi_socket_action(multi, s, events, &running);
    collectDone();
    deliverAll();
}

void HttpEngine::Private::collectDone() {
    int left = 0;
    // Each call pops one queued message until none is left; only CURLMSG_DONE entries matter here.
    while (CURLMsg* m = curl().multi_info_read(multi, &left)) {
        if (m->msg != CURLMSG_DONE)
            continue;
        CURL* easy = m->easy_handle;
        const CURLcode rc = m->data.result;
        HttpStream::Private* sp = nullptr;
        // The easy handle's private pointer is read back as the stream. The handle is detached
        // before the membership check, so a transfer whose stream is already gone still leaves the
        // multi.
        curl().easy_getinfo(easy, CURLINFO_PRIVATE, &sp);
        curl().multi_remove_handle(multi, easy);
        if (!sp || !streams.contains(sp))
            continue;
        // Cleared before onTransferDone, because a redirect there calls add() again, which sets it
        // anew.
        sp->inMulti = false;
        sp->onTransferDone(rc);
    }
}

// Drains in arrival order. A slot run by deliver() may destroy its stream (the QPointer is then
// null and the entry is skipped), or it may mark a stream dirty again, which appends to the list
// and is handled in this same loop.
void HttpEngine::Private::deliverAll() {
    while (!dirty.isEmpty()) {
        QPointer<HttpStream> s = dirty.takeFirst();
        if (s)
            s->d->deliver();
    }
}

bool HttpEngine::Private::add(HttpStream::Private* sp) {
    const CURLMcode rc = curl().multi_add_handle(multi, sp->curl->handle());
    // Mirrors the outcome of the add, so remove() only detaches handles that libcurl actually
    // holds.
    sp->inMulti = rc == CURLM_OK;
    return sp->inMulti;
}

void HttpEngine::Private::remove(HttpStream::Private* sp) {
    if (sp->inMulti)
        curl().multi_remove_handle(multi, sp->curl->handle());
    sp->inMulti = false;
}

// Socket callback: `socketp` is the SocketWatch assigned earlier, or null on the first call for
// `s`. Example: CURL_POLL_IN and then CURL_POLL_OUT creates a read notifier, then a write
// notifier, and disables the read notifier without deleting it.
int HttpEngine::Private::onSocket(CURL*, curl_socket_t s, int what, void* userp, void* socketp) {
    auto* e = static_cast<HttpEngine::Private*>(userp);
    auto* w = static_cast<SocketWatch*>(socketp);
    if (what == CURL_POLL_REMOVE) {
        if (w) {
            retire(w->read);
            retire(w->write);
            delete w;
            // Clears the assignment, so a later socket with the same descriptor starts from a null
            // watch.
            curl().multi_assign(e->multi, s, nullptr);
        }
        return 0;
    }
    if (!w) {
        w = new SocketWatch;
        curl().multi_assign(e->multi, s, w);
    }
    const bool wantRead = what == CURL_POLL_IN || what == CURL_POLL_INOUT;
    const bool wantWrite = what == CURL_POLL_OUT || what == CURL_POLL_INOUT;
    if (wantRead && !w->read) {
        w->read = new QSocketNotifier(s, QSocketNotifier::Read);
        // The engine is the connection context, so the slot goes away with the engine.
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

// A negative timeout stops the timer. Zero starts it at 0 ms, so libcurl is re-entered on a later
// event loop turn rather than from inside its own callback.
int HttpEngine::Private::onTimer(CURLM*, long timeoutMs, void* userp) {
    auto* e = static_cast<HttpEngine::Private*>(userp);
    if (timeoutMs < 0)
        e->timer.stop();
    else
        e->timer.start(static_cast<int>(timeoutMs));
    return 0;
}

// ---- HttpEngine ---------------------------------------------------------------------------

HttpEngine& HttpEngine::instance() {
    // A QPointer, so after the application deletes the parented engine, the next call builds a new
    // one. Without an application the engine has no parent.
    static QPointer<HttpEngine> engine;
    if (!engine) {
        engine = new HttpEngine;
        if (QCoreApplication* app = QCoreApplication::instance())
            engine->setParent(app);
    }
    return *engine;
}

HttpEngine::HttpEngine() : d(std::make_unique<Private>()) {
    d->q = this;
    d->timer.setSingleShot(true);
    d->timer.setTimerType(Qt::PreciseTimer);
    connect(&d->timer, &QTimer::timeout, this, [this] { d->action(CURL_SOCKET_TIMEOUT, 0); });
}

// Lazy, one-time setup of the multi handle. Once `multi` exists, it returns true at once. The
// per-host limit is read from the settings in force at this moment, and setSettings re-applies it
// later.
bool HttpEngine::Private::ready(QString* why) {
    if (multi)
        return true;
    const CurlApi* api = loadCurl(why);
    if (!api)
        return false;
    multi = api->multi_init();
    if (!multi) {
        *why = QStringLiteral("无法初始化网络组件 libcurl");
        return false;
    }
    api->multi_setopt(multi, CURLMOPT_SOCKETFUNCTION, &Private::onSocket);
    api->multi_setopt(multi, CURLMOPT_SOCKETDATA, this);
    api->multi_setopt(multi, CURLMOPT_TIMERFUNCTION, &Private::onTimer);
    api->multi_setopt(multi, CURLMOPT_TIMERDATA, this);
    api->multi_setopt(multi, CURLMOPT_PIPELINING, static_cast<long>(CURLPIPE_NOTHING));
    api->multi_setopt(multi, CURLMOPT_MAX_HOST_CONNECTIONS,
                      static_cast<long>(settings.maxConnectionsPerHost));
    api->multi_setopt(multi, CURLMOPT_MAXCONNECTS, 64L);
    return true;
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
    if (d->multi)
        curl().multi_cleanup(d->multi);
}

int HttpEngine::streamCount() const {
    return int(d->streams.size());
}

HttpStream* HttpEngine::open(HttpRequest request, QObject* parent) {
    return new HttpStream(this, std::move(request), parent);
}

QCoro::Task<HttpResponse> HttpEngine::fetch(HttpRequest request) {
    // The unique_ptr destroys the stream both when the task completes and when either await
    // throws.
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
    // Only the per-host limit is pushed to a live multi handle; the other settings are read when a
    // hop is configured.
    d->settings = settings;
    if (d->multi)
        curl().multi_setopt(d->multi, CURLMOPT_MAX_HOST_CONNECTIONS,
                            static_cast<long>(settings.maxConnectionsPerHost));
}

} // namespace vantrel::net
