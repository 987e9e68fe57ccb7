#pragma once

#include "net/http_engine.h"

#include <QByteArray>
#include <QObject>
#include <functional>
#include <optional>

namespace vantrel::update {

struct DownloadResult {
    std::optional<net::HttpHead> head;
    QByteArray body; // only for status 200
    qint64 received = 0;
    std::optional<net::NetworkError> error; // the transfer failed (or its owner went away)
    bool tooLarge = false;                  // the body went past the limit: the transfer was stopped there
};

// One GET on a stream of its own, run to its end. Any status other than 200 ends the transfer
// at the head. `onChunk` (received so far, announced size) follows each body chunk of a 200
// reply. With `maxBytes`, a body announced or found to be longer ends the transfer at once as
// too large. The stream is a child of `owner`: when the owner dies the transfer ends as cancelled.
QCoro::Task<DownloadResult> download(net::HttpRequest request, QObject* owner,
                                     std::function<void(qint64, std::optional<qint64>)> onChunk = {},
                                     std::optional<qint64> maxBytes = std::nullopt);

// Collects the signals of one stream; `done` comes once, always from the event loop.
class DownloadWatch : public QObject {
    Q_OBJECT
public:
    DownloadResult result;
    bool ended = false;
    void end();

signals:
    void done();
};

} // namespace vantrel::update
