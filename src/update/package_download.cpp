/*
 * Runs one HTTP GET to its end as a coroutine and gathers its head, body and outcome into a
 * DownloadResult. A DownloadWatch receives the stream's signals. headReceived may stop the
 * transfer, and dataReceived appends each chunk and checks the size limit. finished, failed and
 * the stream's destruction each call end. end queues done once, and download waits for that
 * signal, then deletes the stream and returns the result.
 */
#include "update/package_download.h"

#include <QPointer>
#include <qcoro/qcorosignal.h>

namespace vantrel::update {

// Several paths reach this method (finished, failed, destroyed and stop), and the flag makes sure
// done is queued only once.
void DownloadWatch::end() {
    if (ended)
        return;
    ended = true;
    // Queued, so the waiter resumes outside the stream's own signal and destructor.
    QMetaObject::invokeMethod(this, &DownloadWatch::done, Qt::QueuedConnection);
}

QCoro::Task<DownloadResult> download(net::HttpRequest request, QObject* owner,
                                     std::function<void(qint64, std::optional<qint64>)> onChunk,
                                     std::optional<qint64> maxBytes) {
    auto watch = std::make_unique<DownloadWatch>();
    DownloadWatch* w = watch.get();
    QPointer<net::HttpStream> stream = net::HttpEngine::instance().open(std::move(request), owner);

    // Because stream is captured as a QPointer, cancel is skipped when the stream has already been
    // destroyed. end still runs, so done always arrives.
    const auto stop = [w, stream] {
        // Nothing more is needed from this reply; stop it from the event loop.
        QMetaObject::invokeMethod(
            w,
            [w, stream] {
                if (stream)
                    stream->cancel();
                w->end();
            },
            Qt::QueuedConnection);
    };
    QObject::connect(
        stream, &net::HttpStream::headReceived, w, [w, maxBytes, stop](const net::HttpHead& head) {
            w->result.head = head;
            // Checks the announced size first. For example, a Content-Length of 5000000 with
            // maxBytes 1000000 stops the transfer before any body arrives. Without a
            // Content-Length, the check waits for the body.
            if (head.status == 200 && maxBytes && head.contentLength && *head.contentLength > *maxBytes) {
                w->result.tooLarge = true;
                stop();
                return;
            }
            if (head.status != 200)
                stop();
        });
    QObject::connect(
        stream, &net::HttpStream::dataReceived, w, [w, onChunk, maxBytes, stop](const QByteArray& chunk) {
            // Drops chunks that arrive after a queued stop, and chunks of a reply whose status is
            // not 200.
            if (w->ended || w->result.tooLarge || !w->result.head || w->result.head->status != 200)
                return;
            // The limit is checked before appending, so body never exceeds maxBytes. For example,
            // 900000 bytes received plus a 200000-byte chunk breaks a 1000000 limit, and the
            // partial body is cleared.
            if (maxBytes && w->result.received + chunk.size() > *maxBytes) {
                w->result.tooLarge = true;
                w->result.body.clear();
                stop();
                return;
            }
            w->result.body.append(chunk);
            w->result.received += chunk.size();
            if (onChunk)
                onChunk(w->result.received, w->result.head->contentLength);
        });
    QObject::connect(stream, &net::HttpStream::finished, w, [w] { w->end(); });
    QObject::connect(stream, &net::HttpStream::failed, w, [w](const net::NetworkError& e) {
        // A failure that follows the too-large cancel does not turn that outcome into an error.
        if (!w->ended && !w->result.tooLarge)
            w->result.error = e;
        w->end();
    });
    QObject::connect(stream, &QObject::destroyed, w, [w] {
        if (!w->ended && !w->result.tooLarge)
            w->result.error = net::NetworkError(net::NetworkError::Kind::Cancelled, QStringLiteral("已取消"));
        w->end();
    });

    stream->start();
    // watch lives in the coroutine frame, so w stays valid across this suspension.
    co_await qCoro(w, &DownloadWatch::done);
    delete stream.data(); // each transfer has its own connection state; close it now
    co_return std::move(w->result);
}

} // namespace vantrel::update
