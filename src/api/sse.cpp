#include "api/sse.h"

#include "api/api_error.h"
#include "net/http_engine.h"
#include "platform/async.h"

#include <QPointer>
#include <cstring>
#include <vector>

namespace vantrel::api {

namespace {

constexpr QByteArrayView kByteOrderMark("\xEF\xBB\xBF");
constexpr qsizetype kSmallChunk = 4096;

bool isAsciiSpace(unsigned char b) {
    return b == ' ' || (b >= '\t' && b <= '\r');
}

// The code point of the valid UTF-8 character that starts at `p` (`size` bytes long).
char32_t codePoint(const unsigned char* p, int size) {
    switch (size) {
    case 2:
        return char32_t(p[0] & 0x1F) << 6 | (p[1] & 0x3F);
    case 3:
        return char32_t(p[0] & 0x0F) << 12 | char32_t(p[1] & 0x3F) << 6 | (p[2] & 0x3F);
    case 4:
        return char32_t(p[0] & 0x07) << 18 | char32_t(p[1] & 0x3F) << 12 | char32_t(p[2] & 0x3F) << 6 |
               (p[3] & 0x3F);
    default:
        return p[0];
    }
}

int sequenceLength(unsigned char lead) {
    return lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
}

// Leading and trailing white space removed, as QString::trimmed() counts it (Unicode spaces too),
// from valid UTF-8.
QByteArrayView trimmed(QByteArrayView text) {
    auto* begin = reinterpret_cast<const unsigned char*>(text.data());
    auto* end = begin + text.size();
    while (begin < end) {
        if (*begin < 0x80) {
            if (!isAsciiSpace(*begin))
                break;
            ++begin;
            continue;
        }
        const int n = sequenceLength(*begin);
        if (end - begin < n || !QChar::isSpace(codePoint(begin, n)))
            break;
        begin += n;
    }
    while (end > begin) {
        if (end[-1] < 0x80) {
            if (!isAsciiSpace(end[-1]))
                break;
            --end;
            continue;
        }
        const unsigned char* lead = end - 1;
        while (lead > begin && (*lead & 0xC0) == 0x80 && end - lead < 4)
            --lead;
        if (!QChar::isSpace(codePoint(lead, int(end - lead))))
            break;
        end = lead;
    }
    return QByteArrayView(reinterpret_cast<const char*>(begin), end - begin);
}

// The value of a "name:" line, trimmed; none for other lines.
std::optional<QByteArrayView> fieldValue(QByteArrayView line, QByteArrayView name) {
    if (line.size() < name.size() || std::memcmp(line.data(), name.data(), size_t(name.size())) != 0)
        return std::nullopt;
    return trimmed(line.sliced(name.size()));
}

// Reads a frame's lines. `lastName` and `lastNameText` (both null or neither) keep the last event
// name and its text, so that a stream repeating a name converts it once.
std::optional<SSEEvent> readFrame(QByteArrayView frame, QByteArray* lastName, QString* lastNameText) {
    static constexpr QByteArrayView kEvent("event:");
    static constexpr QByteArrayView kData("data:");

    std::optional<QByteArrayView> name;
    // Most frames carry one data line: keep a view on it and only copy when lines must be joined.
    QByteArrayView data;
    QByteArray joined;
    bool isJoined = false;

    if (frame.isEmpty())
        return std::nullopt;
    const char* const end = frame.data() + frame.size();
    for (const char* pos = frame.data();; ++pos) {
        const char* eol = static_cast<const char*>(std::memchr(pos, '\n', size_t(end - pos)));
        if (!eol)
            eol = end;
        const QByteArrayView line(pos, eol - pos);
        pos = eol;
        if (line.size() < 5) {
            // too short for a field
        } else if (const auto value = fieldValue(line, kData)) {
            if (value->isEmpty()) {
                // a blank data line adds nothing
            } else if (data.isEmpty() && !isJoined) {
                data = *value;
            } else {
                if (!isJoined) {
                    joined = data.toByteArray();
                    isJoined = true;
                }
                joined += *value;
            }
        } else if (const auto value = fieldValue(line, kEvent)) {
            name = *value;
        }
        if (pos == end)
            break;
    }
    const QByteArrayView text = isJoined ? QByteArrayView(joined) : data;
    if (text.isEmpty())
        return std::nullopt;

    SSEEvent ev;
    if (name) {
        if (!lastName) {
            ev.event = QString::fromUtf8(*name);
        } else {
            if (*lastName != *name || lastNameText->isNull()) {
                *lastName = name->toByteArray();
                *lastNameText = QString::fromUtf8(*name);
            }
            ev.event = *lastNameText;
        }
    }
    if (std::optional<Json> value = parseJson(text.data(), text.size()))
        ev.data = std::move(*value);
    else
        ev.data = Json(std::string(text.data(), size_t(text.size())));
    return ev;
}

QString malformedText() {
    return QStringLiteral("服务器返回的事件流不是有效的 UTF-8 文本");
}

// The first "\n\n" in [p, end); null when there is none.
const char* findSeparator(const char* p, const char* end) {
    while (p < end) {
        const char* nl = static_cast<const char*>(std::memchr(p, '\n', size_t(end - p)));
        if (!nl || nl + 1 >= end)
            return nullptr;
        if (nl[1] == '\n')
            return nl;
        p = nl + 2; // nl[1] is not a line feed, so no pair starts there either
    }
    return nullptr;
}

} // namespace

std::optional<SSEEvent> parseFrame(const QString& frame) {
    const QByteArray utf8 = frame.toUtf8();
    return readFrame(utf8, nullptr, nullptr);
}

std::optional<SSEEvent> parseFrameUtf8(QByteArrayView frame) {
    return readFrame(frame, nullptr, nullptr);
}

// ---- Utf8Checker -----------------------------------------------------------------------------

bool Utf8Checker::check(QByteArrayView bytes) {
    if (m_failed)
        return false;
    auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    auto* const end = p + bytes.size();
    // The rest of a character begun in the previous piece.
    while (m_need > 0 && p < end) {
        if (*p < m_low || *p > m_high)
            return !(m_failed = true);
        m_low = 0x80;
        m_high = 0xBF;
        --m_need;
        ++p;
    }
    while (p < end) {
        // Runs of ASCII, eight bytes at a time.
        while (end - p >= 8) {
            quint64 word;
            std::memcpy(&word, p, 8);
            if (word & 0x8080808080808080ull)
                break;
            p += 8;
        }
        if (p == end)
            break;
        const unsigned char lead = *p;
        if (lead < 0x80) {
            ++p;
            continue;
        }
        // Well-formed sequences: no overlong forms, no surrogates, nothing above U+10FFFF.
        int need;
        unsigned char low = 0x80, high = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF) {
            need = 1;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            need = 2;
            if (lead == 0xE0)
                low = 0xA0;
            else if (lead == 0xED)
                high = 0x9F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            need = 3;
            if (lead == 0xF0)
                low = 0x90;
            else if (lead == 0xF4)
                high = 0x8F;
        } else {
            return !(m_failed = true);
        }
        ++p;
        if (end - p >= need) {
            if (p[0] < low || p[0] > high)
                return !(m_failed = true);
            for (int i = 1; i < need; ++i)
                if ((p[i] & 0xC0) != 0x80)
                    return !(m_failed = true);
            p += need;
            continue;
        }
        // Cut at the end of this piece: check what is here, keep the rest for the next one.
        m_need = need;
        m_low = low;
        m_high = high;
        while (p < end) {
            if (*p < m_low || *p > m_high)
                return !(m_failed = true);
            m_low = 0x80;
            m_high = 0xBF;
            --m_need;
            ++p;
        }
    }
    return true;
}

// ---- SseParser -------------------------------------------------------------------------------

SseParser::SseParser(qsizetype maxFrameBytes) : m_maxFrame(maxFrameBytes) {}

void SseParser::fail(const QString& message) {
    m_failure = message;
    clearPending();
    throw FormatError(message);
}

void SseParser::failTooLong() {
    const qsizetype mb = 1024 * 1024;
    const QString limit = m_maxFrame % mb == 0 ? QString::number(m_maxFrame / mb) + QStringLiteral(" MB")
                                               : QString::number(m_maxFrame) + QStringLiteral(" 字节");
    fail(QStringLiteral("服务器返回的单个事件超过 %1 的上限").arg(limit));
}

void SseParser::emitFrame(QByteArrayView frame, void (*onFrame)(void*, QByteArrayView), void* context) {
    if (frame.size() > m_maxFrame)
        failTooLong();
    if (m_firstFrame) {
        // Like a UTF-8 text decoder, skip a byte-order mark at the start of the body.
        m_firstFrame = false;
        if (frame.startsWith(kByteOrderMark))
            frame = frame.sliced(kByteOrderMark.size());
    }
    onFrame(context, frame);
}

void SseParser::clearPending() {
    m_pendingFirst = QByteArray();
    m_pendingFrom = 0;
    m_pendingFirstOwned = false;
    m_pendingRest.clear();
    m_pendingSize = 0;
}

QByteArray SseParser::joinPending(const QByteArray& chunk, qsizetype head, qsizetype chop) const {
    QByteArray frame(m_pendingSize + head - chop, Qt::Uninitialized);
    char* out = frame.data();
    qsizetype left = frame.size();
    auto copy = [&](const char* from, qsizetype size) {
        const qsizetype n = std::min(size, left);
        std::memcpy(out, from, size_t(n));
        out += n;
        left -= n;
    };
    copy(m_pendingFirst.constData() + m_pendingFrom, m_pendingFirst.size() - m_pendingFrom);
    for (const QByteArray& piece : m_pendingRest)
        copy(piece.constData(), piece.size());
    copy(chunk.constData(), left);
    return frame;
}

void SseParser::split(const QByteArray& chunk, void (*onFrame)(void*, QByteArrayView), void* context) {
    if (!m_failure.isNull())
        throw FormatError(m_failure);
    // The whole chunk is checked before any of its frames is given out.
    if (!m_utf8.check(chunk))
        fail(malformedText());
    if (chunk.isEmpty())
        return;

    const char* const begin = chunk.constData();
    const char* const end = begin + chunk.size();
    const char* p = begin;
    if (m_pendingSize > 0) {
        // The frame begun in earlier chunks; its separator may straddle them by one byte.
        if (lastPending().endsWith('\n') && *p == '\n') {
            const QByteArray frame = joinPending(chunk, 0, 1);
            clearPending();
            emitFrame(frame, onFrame, context);
            p += 1;
        } else if (const char* sep = findSeparator(p, end)) {
            if (m_pendingSize + (sep - p) > m_maxFrame)
                failTooLong();
            const QByteArray frame = joinPending(chunk, sep - p, 0);
            clearPending();
            emitFrame(frame, onFrame, context);
            p = sep + 2;
        } else {
            if (m_pendingSize + chunk.size() > m_maxFrame)
                failTooLong();
            // Small chunks are copied onto the last piece, so that a body trickling in byte by
            // byte costs bytes, not a list entry each.
            if (chunk.size() >= kSmallChunk) {
                m_pendingRest.append(chunk);
            } else {
                if (m_pendingRest.isEmpty() && !m_pendingFirstOwned) {
                    m_pendingFirst = m_pendingFirst.sliced(m_pendingFrom); // only the frame's bytes
                    m_pendingFrom = 0;
                    m_pendingFirstOwned = true;
                }
                lastPending().append(chunk);
            }
            m_pendingSize += chunk.size();
            return;
        }
    }
    while (p < end) {
        const char* sep = findSeparator(p, end);
        if (!sep)
            break;
        emitFrame(QByteArrayView(p, sep - p), onFrame, context);
        p = sep + 2;
    }
    if (p == end)
        return;
    if (end - p > m_maxFrame)
        failTooLong();
    m_pendingFirst = chunk;
    m_pendingFrom = p - begin;
    m_pendingFirstOwned = false;
    m_pendingSize = end - p;
}

void SseParser::feed(const QByteArray& chunk, const std::function<void(SSEEvent&&)>& sink) {
    feedFrames(chunk, [&](QByteArrayView frame) {
        if (auto ev = readFrame(frame, &m_lastName, &m_lastNameText))
            sink(std::move(*ev));
    });
}

// ---- SseStream -------------------------------------------------------------------------------

SseStream::SseStream(Opener opener, QObject* parent) : QObject(parent), m_opener(std::move(opener)) {}

SseStream::~SseStream() {
    m_done = true;
    releaseResponse();
}

void SseStream::start() {
    // A stream cancelled before it started never opens.
    if (m_started || m_done)
        return;
    m_started = true;
    if (m_idleLimit.count() > 0) {
        m_idle = new QTimer(this);
        m_idle->setSingleShot(true);
        m_idle->setInterval(m_idleLimit);
        connect(m_idle, &QTimer::timeout, this, [this] {
            const QString silence =
                QStringLiteral("事件流 %1 秒没有任何数据").arg(m_idleLimit.count() / 1000.0);
            fail(std::make_exception_ptr(net::NetworkError(net::NetworkError::Kind::Timeout, silence)));
        });
        m_idle->start();
    }
    run(); // runs on by itself; guards itself against this stream going away
}

void SseStream::cancel() {
    if (m_done)
        return;
    m_done = true;
    releaseResponse();
}

bool SseStream::isActive() const {
    return m_started && !m_done;
}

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
    if (!self)
        co_return; // the response, owned by this stream, went with it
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
    m_responded = true;
    if (http->parent() != this)
        http->setParent(this);
    connect(http, &net::HttpStream::dataReceived, this, [this](const QByteArray& chunk) {
        if (m_done)
            return;
        if (m_idle)
            m_idle->start(); // any bytes prove that the peer lives, a comment as much as an event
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
            if (!guard || m_done)
                return;
        }
    });
    connect(http, &net::HttpStream::finished, this, [this] {
        if (m_done)
            return;
        // An unterminated last frame is dropped.
        m_done = true;
        releaseResponse();
        emit finished();
    });
    connect(http, &net::HttpStream::failed, this, [this](const net::NetworkError& error) {
        if (m_done)
            return;
        fail(std::make_exception_ptr(error));
    });
    emit opened();
    if (!self || m_done)
        co_return; // a listener stopped it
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
    if (m_done)
        return;
    m_done = true;
    m_error = error;
    releaseResponse();
    emit failed(errorText(error));
}

void SseStream::releaseResponse() {
    if (m_idle)
        m_idle->stop();
    if (!m_http)
        return;
    net::HttpStream* http = std::exchange(m_http, nullptr);
    disconnect(http, nullptr, this, nullptr);
    http->cancel();
    // Deleted later: this may run inside one of the response's own signals.
    http->setParent(nullptr);
    http->deleteLater();
}

SseStream* parseSSE(net::HttpStream* body, QObject* parent) {
    auto* stream = new SseStream([body = QPointer<net::HttpStream>(body)](
                                     QObject*) -> QCoro::Task<net::HttpStream*> { co_return body.data(); },
                                 parent);
    if (body)
        body->setParent(stream);
    return stream;
}

} // namespace vantrel::api
