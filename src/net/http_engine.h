#pragma once

#include "net/http_types.h"
#include "net/network_error.h"

#include <QObject>
#include <QPointer>
#include <qcoro/qcorotask.h>

namespace vantrel::net {

class HttpEngine;

// One request whose response is read as it arrives. Nothing is sent before start(); cancel() or
// destroying it stops the transfer and emits nothing further. Signals come in this order:
// headReceived once, dataReceived for each body chunk, then exactly one of finished or failed.
class HttpStream : public QObject {
    Q_OBJECT
public:
    ~HttpStream() override;

    void start();
    void cancel();

    bool isStarted() const;
    bool isDone() const;  // finished, failed or cancelled
    bool hasHead() const;
    const HttpHead& head() const;
    const HttpRequest& request() const;
    qint64 bytesReceived() const;

    // Waits for the head; throws NetworkError when the request fails first. Starts the stream.
    QCoro::Task<HttpHead> waitHead();
    // Collects the rest of the body. With a limit, gives what arrived until then and cancels.
    // Throws NetworkError when the body fails.
    QCoro::Task<QByteArray> readAll(std::chrono::milliseconds limit = std::chrono::milliseconds{0});

signals:
    void headReceived(const vantrel::net::HttpHead& head);
    void dataReceived(const QByteArray& chunk);
    void finished();
    void failed(const vantrel::net::NetworkError& error);

private:
    friend class HttpEngine;
    struct Private;
    explicit HttpStream(HttpEngine* engine, HttpRequest request, QObject* parent);
    std::unique_ptr<Private> d;
};

struct EngineSettings {
    std::chrono::milliseconds connectTimeout{15000};
    std::chrono::seconds idleTimeout{30};
    int maxConnectionsPerHost = 16;
};

// The process-wide HTTP engine: libcurl's multi interface driven by the Qt event loop of the
// thread that created it (the UI thread). HTTP/1.1, http and https only (also for redirects),
// TLS verified against the system store (or a CA file set for tests), no credentials to
// another host after a redirect.
class HttpEngine : public QObject {
    Q_OBJECT
public:
    static HttpEngine& instance();

    // A new, not yet started stream.
    HttpStream* open(HttpRequest request, QObject* parent = nullptr);
    // Sends the request and gives the whole response. Throws NetworkError.
    QCoro::Task<HttpResponse> fetch(HttpRequest request);

    // Replaces the trusted CA bundle (tests use their own throwaway CA). Empty: the system store.
    void setCaFile(const QString& path);
    QString caFile() const;

    const EngineSettings& settings() const;
    void setSettings(const EngineSettings& settings);

    ~HttpEngine() override;

private:
    friend class HttpStream;
    struct Private;
    HttpEngine();
    std::unique_ptr<Private> d;
};

} // namespace vantrel::net
