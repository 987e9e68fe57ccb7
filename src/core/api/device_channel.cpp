// The device-events channel and local commands: the server asks on a long-lived event stream for
// a command to be run here; once the user agrees, PowerShell runs it and its output and result
// are posted back.
#include "core/api/device_channel.h"

#include "core/api/json_read.h"
#include "net/http_engine.h"

#include <QDateTime>
#include <QRandomGenerator>
#include <QStringDecoder>
#include <QtDebug>
#include <qcoro/qcorosignal.h>

namespace vantrel::api {

namespace {

const QString kToolStreamPath = QStringLiteral("/agent/client/tool-stream");
const QString kToolResultPath = QStringLiteral("/agent/client/tool-result");

// Output pieces are posted without waiting; a failed post is forgotten.
QCoro::Task<> postQuietly(QPointer<ApiClient> client, QString path, Json body) {
    if (!client) co_return;
    try {
        co_await client->blindPost(path, std::move(body));
    } catch (...) {
    }
}

// Opens once; lets a coroutine wait for something that may already have happened.
class Latch : public QObject {
    Q_OBJECT
public:
    bool isOpen() const { return m_open; }
    void open() {
        if (m_open) return;
        m_open = true;
        emit opened();
    }
signals:
    void opened();

private:
    bool m_open = false;
};

} // namespace

// ---- the channel ---------------------------------------------------------------------------

DeviceChannel::DeviceChannel(ApiClient* client) : QObject(client), m_client(client) {
    m_reconnect.setSingleShot(true);
    connect(&m_reconnect, &QTimer::timeout, this, [this] { m_client->connectDevice(); });
}

DeviceChannel::~DeviceChannel() {
    // The client is already half gone: stop everything without calling back into it.
    ++m_generation;
    m_reconnect.stop();
    if (m_subscription) m_subscription->cancel();
}

QString DeviceChannel::makeDeviceId() {
    const qint64 micros = QDateTime::currentMSecsSinceEpoch() * 1000;
    const int random = QRandomGenerator::global()->bounded(100000, 1000000);
    return QStringLiteral("win-%1-%2").arg(micros).arg(random);
}

void DeviceChannel::open() {
    m_reconnect.stop();
    if (deviceId.isEmpty()) deviceId = makeDeviceId();
    if (m_pending) m_pending->deleteLater();  // drops the superseded request
    const quint64 generation = ++m_generation;
    attempt(generation);
}

void DeviceChannel::close() {
    ++m_generation;
    m_reconnect.stop();
    if (m_pending) m_pending->deleteLater();
    m_pending = nullptr;
    if (m_subscription) {
        m_subscription->cancel();
        m_subscription->deleteLater();
    }
    m_subscription = nullptr;
}

QCoro::Task<> DeviceChannel::attempt(quint64 generation) {
    QPointer<DeviceChannel> self = this;
    const auto current = [&] { return self && generation == m_generation; };

    const QString path = QStringLiteral("/device-events") + Query()
                                                              .add(QStringLiteral("deviceId"), deviceId)
                                                              .add(QStringLiteral("platform"), QStringLiteral("win"))
                                                              .add(QStringLiteral("token"), m_client->token().value_or(QString()))
                                                              .text();
    net::HttpRequest request = m_client->makeRequest(ApiCall::get(path));
    request.headers = {{"Accept", "text/event-stream"}};

    // The request belongs to this owner until it answers: deleting it stops the attempt.
    auto* owner = new QObject(this);
    QPointer<QObject> ownerGuard = owner;
    m_pending = owner;

    net::HttpStream* http = nullptr;
    bool failed = false;
    try {
        http = co_await m_client->sendStreamed(std::move(request), owner);
    } catch (...) {
        failed = true;
    }
    if (!current() || !ownerGuard) {
        if (ownerGuard) owner->deleteLater();
        co_return;
    }
    if (failed || !http) {
        owner->deleteLater();
        m_pending = nullptr;
        scheduleReconnect();
        co_return;
    }

    if (http->head().status != 200) {
        try {
            co_await http->readAll(timings().drainLimit);
        } catch (...) {
        }
        if (!current() || !ownerGuard) co_return;
        owner->deleteLater();
        m_pending = nullptr;
        scheduleReconnect();
        co_return;
    }

    m_pending = nullptr;
    m_reconnect.stop();  // an older stream that ended meanwhile needs no new attempt now
    if (m_subscription) {
        m_subscription->cancel();
        m_subscription->deleteLater();
    }
    http->setParent(nullptr);
    SseStream* stream = parseSSE(http, this);
    owner->deleteLater();
    m_subscription = stream;
    connect(stream, &SseStream::event, this, &DeviceChannel::onEvent);
    connect(stream, &SseStream::finished, this, [this, stream] { streamEnded(stream); });
    connect(stream, &SseStream::failed, this, [this, stream] { streamEnded(stream); });
    stream->start();
}

void DeviceChannel::scheduleReconnect() {
    m_reconnect.stop();
    m_reconnect.start(timings().deviceReconnect);
}

void DeviceChannel::streamEnded(SseStream* stream) {
    stream->deleteLater();
    if (m_subscription != stream) return;  // replaced or closed meanwhile
    m_subscription = nullptr;
    scheduleReconnect();
}

void DeviceChannel::onEvent(const SSEEvent& event) {
    if (event.event != QStringLiteral("local_tool_invoke") || !event.data.is_object()) return;
    // A request for another device must not run here.
    const QString target = read::text(event.data, "deviceId");
    const LocalToolInvoke invoke = LocalToolInvoke::fromJson(event.data);
    if (!target.isEmpty() && target != deviceId) {
        qWarning().noquote() << "[device] 丢弃发往其他设备的本机执行请求" << invoke.toolCallId;
        return;
    }
    if (!handler) return;
    const ApiClient::LocalToolHandler call = handler;  // the handler may replace itself
    call(invoke);
}

// ---- ApiClient -----------------------------------------------------------------------------

DeviceChannel& ApiClient::device() {
    if (!m_device) m_device = new DeviceChannel(this);
    return *m_device;
}

void ApiClient::connectDevice() {
    if (!m_token || m_token->isEmpty()) return;
    device().open();
}

void ApiClient::disconnectDevice() {
    if (m_device) m_device->close();
}

bool ApiClient::isDeviceConnected() const { return m_device && m_device->isOpen(); }

QString ApiClient::deviceId() const { return m_device ? m_device->deviceId : QString(); }

void ApiClient::setLocalToolHandler(LocalToolHandler handler) { device().handler = std::move(handler); }

void ApiClient::setPowerShellRunner(platform::PowerShellRunner runner) { device().runner = std::move(runner); }

QCoro::Task<Json> ApiClient::executeLocalCommand(LocalToolInvoke invoke, LocalOutput onOutput) {
    QPointer<ApiClient> self = this;
    const QString toolCallId = invoke.toolCallId;
    QString out;
    QString err;
    QStringDecoder outDecoder(QStringDecoder::Utf8);  // one per stream: split characters complete
    QStringDecoder errDecoder(QStringDecoder::Utf8);
    int code = -1;
    QString failure;
    Latch ended;

    const auto piece = [&](const QByteArray& bytes, bool fromStderr) {
        const QString text = (fromStderr ? errDecoder : outDecoder)(bytes);
        if (text.isEmpty()) return;
        (fromStderr ? err : out) += text;
        if (onOutput) onOutput(text, fromStderr);
        if (self && !toolCallId.isEmpty())
            postQuietly(self, kToolStreamPath,
                        Json{{"toolCallId", sstr(toolCallId)},
                             {"chunk", sstr(text)},
                             {"stream", fromStderr ? "stderr" : "stdout"}});
    };

    // Declared after everything its handlers use, so it goes first when the frame ends.
    std::unique_ptr<platform::ProcessStream> process(device().runner.command(invoke.script()));
    QObject::connect(process.get(), &platform::ProcessStream::stdoutData, &ended,
                     [&](const QByteArray& bytes) { piece(bytes, false); });
    QObject::connect(process.get(), &platform::ProcessStream::stderrData, &ended,
                     [&](const QByteArray& bytes) { piece(bytes, true); });
    QObject::connect(process.get(), &platform::ProcessStream::finished, &ended, [&](int exitCode) {
        code = exitCode;
        if (process->crashed()) failure = QStringLiteral("程序异常终止");
        ended.open();
    });
    QObject::connect(process.get(), &platform::ProcessStream::failedToStart, &ended,
                     [&](const QString& error) {
                         failure = error.isEmpty() ? QStringLiteral("无法启动 PowerShell") : error;
                         ended.open();
                     });
    process->start();
    if (!ended.isOpen()) co_await qCoro(&ended, &Latch::opened);

    if (!failure.isNull()) {
        if (!err.isEmpty() && !err.endsWith(QLatin1Char('\n'))) err += QLatin1Char('\n');
        err += QStringLiteral("本机执行异常：") + failure + QLatin1Char('\n');
        code = -1;
    }

    Json result{{"code", code}, {"stdout", sstr(out)}, {"stderr", sstr(err)}};
    if (self && !toolCallId.isEmpty()) {
        Json body{{"toolCallId", sstr(toolCallId)}, {"code", code}, {"stdout", sstr(out)}, {"stderr", sstr(err)}};
        try {
            co_await self->blindPost(kToolResultPath, std::move(body));
        } catch (...) {
        }
    }
    co_return result;
}

QCoro::Task<> ApiClient::rejectLocalTool(LocalToolInvoke invoke) {
    if (invoke.toolCallId.isEmpty()) co_return;
    Json body{{"toolCallId", sstr(invoke.toolCallId)},
              {"code", 1},
              {"stdout", ""},
              {"stderr", "用户已拒绝在本机执行该操作"}};
    try {
        co_await blindPost(kToolResultPath, std::move(body));
    } catch (...) {
    }
}

} // namespace vantrel::api

#include "device_channel.moc"
