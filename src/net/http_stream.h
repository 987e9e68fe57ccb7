#pragma once

#include "net/http_types.h"
#include "net/network_error.h"

#include <QObject>
#include <chrono>
#include <memory>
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
    bool isDone() const; // finished, failed or cancelled
    bool hasHead() const;
    const HttpHead& head() const;
    const HttpRequest& request() const;
    qint64 bytesReceived() const;

    // Waits for the head; throws NetworkError when the request fails first. Starts the stream.
    QCoro::Task<HttpHead> waitHead();
    // Collects the rest of the body. With a limit, gives what arrived until then and cancels.
    // Throws NetworkError when the body fails, and fails the stream with a protocol error when
    // the body is longer than the request's maxBodyBytes.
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

} // namespace vantrel::net
