#include "core/device/device_channel.h"

#include "api/api_client.h"
#include "api/api_error.h"
#include "api/call_shapes.h"
#include "api/json_read.h"
#include "api/live_stream.h"
#include "api/sse.h"
#include "net/http_engine.h"
#include "platform/async.h"

#include <QFileInfo>
#include <QRandomGenerator>
#include <QStringDecoder>
#include <QtDebug>
#include <deque>

namespace vantrel::device {

using api::Json;
using api::Request;
using api::SseStream;

namespace {

const QString kEventsPath = QStringLiteral("/device-events");
const QString kToolStreamPath = QStringLiteral("/agent/client/tool-stream");
const QString kToolResultPath = QStringLiteral("/agent/client/tool-result");

// Why the command did not start, in the words of the other failure texts: a PowerShell that is
// not there (none on PATH, or no file where it should be) is named as missing; otherwise the
// system's own reason follows.
QString startFailure(const QString& program, const QString& error) {
    if (program.isEmpty() || !QFileInfo(program).isFile())
        return QStringLiteral("未找到 PowerShell");
    return error.isEmpty() ? QStringLiteral("无法启动 PowerShell")
                           : QStringLiteral("无法启动 PowerShell：") + error;
}

// Opens the channel's stream: only a 200 opens it. Any other status drains the body (at most
// `drainLimit`, failures ignored) and fails the attempt; statuses of 400 and above already fail
// in the plain-stream opener.
QCoro::Task<net::HttpStream*> openChannel(SseStream::Opener opener, std::chrono::milliseconds drainLimit,
                                          QObject* owner) {
    net::HttpStream* opened = co_await opener(owner);
    const QPointer<net::HttpStream> http(opened);
    const int status = opened->head().status;
    if (status != 200) {
        try {
            co_await opened->readAll(drainLimit);
        } catch (...) {
        }
        if (http) {
            http->cancel();
            http->deleteLater();
        }
        throw api::ApiError(QStringLiteral("HTTP %1").arg(status));
    }
    co_return opened;
}

api::LiveStream::Timings liveTimings(const DeviceChannel::Timings& timings) {
    return {timings.reconnectDelay, timings.reconnectSpread, timings.idleLimit};
}

// The blind posts of one command, sent one at a time in the order they were queued.
struct OrderedPosts {
    QPointer<api::ApiClient> client;
    std::deque<Json> pieces;
    bool posting = false;
    std::shared_ptr<Latch> drained; // opened when the queue runs empty
};

QCoro::Task<> postQuietly(QPointer<api::ApiClient> client, QString path, Json body) {
    if (!client)
        co_return;
    const Request request = Request::post(path, std::move(body));
    try {
        co_await api::blindPost(*client, request);
    } catch (...) {
    }
}

QCoro::Task<> postInOrder(std::shared_ptr<OrderedPosts> posts) {
    while (!posts->pieces.empty()) {
        Json body = std::move(posts->pieces.front());
        posts->pieces.pop_front();
        co_await postQuietly(posts->client, kToolStreamPath, std::move(body));
    }
    posts->posting = false;
    posts->drained->open();
}

void queuePiece(const std::shared_ptr<OrderedPosts>& posts, Json body) {
    posts->pieces.push_back(std::move(body));
    if (posts->posting)
        return;
    posts->posting = true;
    posts->drained = std::make_shared<Latch>();
    postInOrder(posts);
}

} // namespace

// ---- the channel ---------------------------------------------------------------------------

DeviceChannel::DeviceChannel(api::ApiClient& client, QObject* parent)
    : DeviceChannel(client, Timings{}, parent) {}

DeviceChannel::DeviceChannel(api::ApiClient& client, const Timings& timings, QObject* parent)
    : QObject(parent), m_client(&client), m_timings(timings),
      m_stream(new api::LiveStream([this](QObject* owner) { return openStream(owner); }, liveTimings(timings),
                                   this)) {
    connect(m_stream, &api::LiveStream::event, this, &DeviceChannel::onEvent);
}

// The stream goes first: it must not call back into this half-destroyed channel.
DeviceChannel::~DeviceChannel() {
    delete m_stream;
}

void DeviceChannel::setTimings(const Timings& timings) {
    m_timings = timings;
    m_stream->setTimings(liveTimings(timings));
}

QString DeviceChannel::makeDeviceId(std::chrono::system_clock::time_point now) {
    const qint64 micros =
        std::chrono::duration_cast<std::chrono::microseconds>(now.time_since_epoch()).count();
    const int random = QRandomGenerator::global()->bounded(100000, 1000000);
    return QStringLiteral("win-%1-%2").arg(micros).arg(random);
}

void DeviceChannel::connectDevice() {
    const std::optional<QString> token = m_client ? m_client->token() : std::nullopt;
    if (!token || token->isEmpty())
        return;
    if (m_deviceId.isEmpty())
        m_deviceId = makeDeviceId(std::chrono::system_clock::now());
    m_stream->open();
}

void DeviceChannel::disconnectDevice() {
    m_stream->close();
}

bool DeviceChannel::isDeviceConnected() const {
    return m_stream->isOpen();
}

SseStream* DeviceChannel::openStream(QObject* parent) {
    // A token cleared since the last attempt (the last sign-out) closes the channel.
    const std::optional<QString> token = m_client ? m_client->token() : std::nullopt;
    if (!token || token->isEmpty())
        return nullptr;
    // Only "Accept"; the token travels in the query.
    const api::Query query = api::Query()
                                 .add(QStringLiteral("deviceId"), m_deviceId)
                                 .add(QStringLiteral("platform"), QStringLiteral("win"))
                                 .add(QStringLiteral("token"), *token);
    const Request request = Request::get(kEventsPath, query)
                                .as(api::Credential::none())
                                .accepting(api::Accepts::EventStream)
                                .asLongLived();
    const SseStream::Opener opener =
        api::plainStreamOpener(*m_client, request, api::StreamErrorText::StatusOnly);
    const auto drainLimit = m_client->timings().drainLimit;
    return new SseStream(
        [opener, drainLimit](QObject* owner) { return openChannel(opener, drainLimit, owner); }, parent);
}

void DeviceChannel::onEvent(const api::SSEEvent& event) {
    if (event.event != QStringLiteral("local_tool_invoke") || !event.data.is_object())
        return;
    // A request for another device must not run here.
    const QString target = api::read::text(event.data, "deviceId");
    const LocalToolInvoke invoke = LocalToolInvoke::fromJson(event.data);
    if (!target.isEmpty() && target != m_deviceId) {
        qWarning().noquote() << "[device] 丢弃发往其他设备的本机执行请求" << invoke.toolCallId;
        return;
    }
    if (!m_handler)
        return;
    const LocalToolHandler call = m_handler; // the handler may replace itself
    call(invoke);
}

// ---- local commands ------------------------------------------------------------------------

QCoro::Task<Json> DeviceChannel::executeLocalCommand(LocalToolInvoke invoke, LocalOutput onOutput) {
    const QString toolCallId = invoke.toolCallId;
    auto posts = std::make_shared<OrderedPosts>();
    posts->client = m_client;
    QString out;
    QString err;
    QStringDecoder outDecoder(QStringDecoder::Utf8); // one per stream: split characters complete
    QStringDecoder errDecoder(QStringDecoder::Utf8);
    int code = -1;
    QString failure;
    bool started = true;
    bool done = false;
    const auto ended = std::make_shared<Latch>();

    const auto piece = [&](const QByteArray& bytes, bool fromStderr) {
        const QString text = (fromStderr ? errDecoder : outDecoder)(bytes);
        if (text.isEmpty())
            return;
        (fromStderr ? err : out) += text;
        if (onOutput)
            onOutput(text, fromStderr);
        if (!toolCallId.isEmpty())
            queuePiece(posts, Json{{"toolCallId", api::sstr(toolCallId)},
                                   {"chunk", api::sstr(text)},
                                   {"stream", fromStderr ? "stderr" : "stdout"}});
    };
    // Woken on a later turn of the event loop, so that the process is not destroyed inside one
    // of its own signals.
    const auto finish = [&] {
        if (done)
            return;
        done = true;
        Latch::openLater(ended);
    };

    std::unique_ptr<platform::ProcessStream> process(m_runner.command(invoke.script()));
    QObject::connect(process.get(), &platform::ProcessStream::stdoutData, process.get(),
                     [&](const QByteArray& bytes) { piece(bytes, false); });
    QObject::connect(process.get(), &platform::ProcessStream::stderrData, process.get(),
                     [&](const QByteArray& bytes) { piece(bytes, true); });
    QObject::connect(process.get(), &platform::ProcessStream::finished, process.get(), [&](int exitCode) {
        code = exitCode;
        if (process->crashed())
            failure = QStringLiteral("程序异常终止");
        finish();
    });
    QObject::connect(process.get(), &platform::ProcessStream::failedToStart, process.get(),
                     [&](const QString& error) {
                         started = false;
                         failure = startFailure(m_runner.program(), error);
                         finish();
                     });
    process->start();
    co_await ended->wait();
    process.reset();

    if (!failure.isNull()) {
        if (!err.isEmpty() && !err.endsWith(QLatin1Char('\n')))
            err += QLatin1Char('\n');
        err += QStringLiteral("本机执行异常：") + failure + QLatin1Char('\n');
        code = -1;
    }

    Json result{{"code", code}, {"stdout", api::sstr(out)}, {"stderr", api::sstr(err)}};
    if (!toolCallId.isEmpty()) {
        // The result follows the last output piece.
        if (posts->posting) {
            const std::shared_ptr<Latch> drained = posts->drained;
            co_await drained->wait();
        }
        const Json body{{"toolCallId", api::sstr(toolCallId)},
                        {"code", code},
                        {"stdout", api::sstr(out)},
                        {"stderr", api::sstr(err)}};
        co_await postQuietly(posts->client, kToolResultPath, body);
    }
    if (!started)
        result["started"] = false; // for the window only: the server hears the code alone
    co_return result;
}

QCoro::Task<> DeviceChannel::rejectLocalTool(LocalToolInvoke invoke) {
    if (invoke.toolCallId.isEmpty())
        co_return;
    const Json body{{"toolCallId", api::sstr(invoke.toolCallId)},
                    {"code", 1},
                    {"stdout", ""},
                    {"stderr", "用户已拒绝在本机执行该操作"}};
    co_await postQuietly(m_client, kToolResultPath, body);
}

} // namespace vantrel::device
