#include "core/api/sse.h"

#include "core/api/api_error.h"
#include "platform/async.h"
#include "net/http_engine.h"

#include <QPointer>
#include <vector>

namespace vantrel::api {

namespace {

// The value of a "name:" line with leading and trailing white space removed; none for other lines.
std::optional<QStringView> fieldValue(QStringView line, QStringView name) {
    if (!line.startsWith(name)) return std::nullopt;
    return line.sliced(name.size()).trimmed();
}

std::optional<SSEEvent> readFrame(QStringView frame) {
    static constexpr QStringView kEvent = u"event:";
    static constexpr QStringView kData = u"data:";

    QStringView name = u"message";
    // Most frames carry one data line: keep a view on it and only copy when lines must be joined.
    QStringView data;
    QString joined;
    bool isJoined = false;

    qsizetype pos = 0;
    while (pos <= frame.size()) {
        qsizetype end = frame.indexOf(u'\n', pos);
        if (end < 0) end = frame.size();
        const QStringView line = frame.sliced(pos, end - pos);
        pos = end + 1;
        if (const auto value = fieldValue(line, kEvent)) {
            name = *value;
        } else if (const auto value = fieldValue(line, kData)) {
            if (value->isEmpty()) continue;
            if (data.isEmpty() && !isJoined) {
                data = *value;
            } else {
                if (!isJoined) {
                    joined = data.toString();
                    isJoined = true;
                }
                joined += *value;
            }
        }
    }
    const QStringView text = isJoined ? QStringView(joined) : data;
    if (text.isEmpty()) return std::nullopt;

    SSEEvent ev;
    ev.event = name.toString();
    const QByteArray utf8 = text.toUtf8();
    ev.data = Json::parse(utf8.cbegin(), utf8.cend(), nullptr, false);
    if (ev.data.is_discarded()) ev.data = Json(std::string(utf8.constData(), static_cast<size_t>(utf8.size())));
    return ev;
}

QString malformedText() { return QStringLiteral("服务器返回的事件流不是有效的 UTF-8 文本"); }

} // namespace

std::optional<SSEEvent> parseFrame(const QString& frame) { return readFrame(frame); }

// ---- SseParser -------------------------------------------------------------------------------

SseParser::SseParser() : m_decoder(QStringConverter::Utf8) {}

void SseParser::feed(const QByteArray& chunk, const std::function<void(SSEEvent&&)>& sink) {
    if (m_decoder.hasError()) throw FormatError(malformedText());
    const QString text = m_decoder.decode(chunk);
    if (m_decoder.hasError()) throw FormatError(malformedText());
    if (text.isEmpty()) return;

    // A separator can straddle the old and the new text by one character; older text has already
    // been searched.
    qsizetype from = std::max<qsizetype>(0, m_buffer.size() - 1);
    m_buffer.append(text);
    qsizetype start = 0;
    for (;;) {
        const qsizetype sep = m_buffer.indexOf(u"\n\n", from);
        if (sep < 0) break;
        if (auto ev = readFrame(QStringView(m_buffer).sliced(start, sep - start))) sink(std::move(*ev));
        start = sep + 2;
        from = start;
    }
    // Cut the finished frames off the front once per chunk, not once per frame.
    if (start > 0) m_buffer.remove(0, start);
}

// ---- SseStream -------------------------------------------------------------------------------

SseStream::SseStream(Opener opener, QObject* parent) : QObject(parent), m_opener(std::move(opener)) {}

SseStream::~SseStream() {
    m_done = true;
    releaseResponse();
}

void SseStream::start() {
    if (m_started) return;
    m_started = true;
    run();  // runs on by itself; guards itself against this stream going away
}

void SseStream::cancel() {
    if (m_done) return;
    m_done = true;
    releaseResponse();
}

bool SseStream::isActive() const { return m_started && !m_done; }

QCoro::Task<> SseStream::run() {
    QPointer<SseStream> self = this;
    // The opener's captures must outlive this stream while it is being opened.
    const Opener opener = m_opener;
    net::HttpStream* http = nullptr;
    std::exception_ptr failure;
    try {
        http = co_await opener(this);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) co_return;  // the response, owned by this stream, went with it
    if (m_done) {
        if (http) {
            http->cancel();
            http->deleteLater();
        }
        co_return;
    }
    if (failure || !http) {
        fail(failure ? failure
                     : std::make_exception_ptr(net::NetworkError(net::NetworkError::Kind::Protocol,
                                                                 QStringLiteral("没有收到服务器的响应"))));
        co_return;
    }

    m_http = http;
    if (http->parent() != this) http->setParent(this);
    connect(http, &net::HttpStream::dataReceived, this, [this](const QByteArray& chunk) {
        if (m_done) return;
        // Parse the whole chunk first: a listener may cancel or delete this stream.
        std::vector<SSEEvent> events;
        try {
            m_parser.feed(chunk, [&events](SSEEvent&& ev) { events.push_back(std::move(ev)); });
        } catch (...) {
            fail(std::current_exception());
            return;
        }
        QPointer<SseStream> guard = this;
        for (const SSEEvent& ev : events) {
            emit event(ev);
            if (!guard || m_done) return;
        }
    });
    connect(http, &net::HttpStream::finished, this, [this] {
        if (m_done) return;
        // An unterminated last frame is dropped.
        m_done = true;
        releaseResponse();
        emit finished();
    });
    connect(http, &net::HttpStream::failed, this, [this](const net::NetworkError& error) {
        if (m_done) return;
        fail(std::make_exception_ptr(error));
    });
    if (!http->isStarted()) {
        http->start();
    } else if (http->isDone()) {
        // Its end was delivered before it was handed over: nothing more will come. An empty body
        // simply ended; bytes that went by unread cannot be told as events.
        if (http->bytesReceived() > 0) {
            fail(std::make_exception_ptr(net::NetworkError(net::NetworkError::Kind::Protocol,
                                                           QStringLiteral("事件流在读取之前已经结束"))));
        } else {
            m_done = true;
            releaseResponse();
            emit finished();
        }
    }
}

void SseStream::fail(std::exception_ptr error) {
    if (m_done) return;
    m_done = true;
    m_error = error;
    releaseResponse();
    emit failed(errorText(error));
}

void SseStream::releaseResponse() {
    if (!m_http) return;
    net::HttpStream* http = std::exchange(m_http, nullptr);
    disconnect(http, nullptr, this, nullptr);
    http->cancel();
    // Deleted later: this may run inside one of the response's own signals.
    http->setParent(nullptr);
    http->deleteLater();
}

SseStream* parseSSE(net::HttpStream* body, QObject* parent) {
    auto* stream = new SseStream(
        [body = QPointer<net::HttpStream>(body)](QObject*) -> QCoro::Task<net::HttpStream*> { co_return body.data(); },
        parent);
    if (body) body->setParent(stream);
    return stream;
}

} // namespace vantrel::api
