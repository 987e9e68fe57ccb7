#pragma once

// The device-events channel of one client and the local commands it carries: the server asks,
// on a long-lived event stream, for a command to be run on this computer; once the user agrees,
// PowerShell runs it and its output and result are posted back.

#include "api/json.h"
#include "core/device/local_tool_invoke.h"
#include "platform/powershell_runner.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <chrono>
#include <functional>
#include <qcoro/qcorotask.h>

namespace vantrel::api {
class ApiClient;
class LiveStream;
class SseStream;
struct SSEEvent;
} // namespace vantrel::api

namespace vantrel::device {

class DeviceChannel : public QObject {
    Q_OBJECT
public:
    struct Timings {
        std::chrono::milliseconds reconnectDelay{5000}; // after the channel ends, fails or is refused
        std::chrono::milliseconds reconnectSpread{1000}; // … and up to this much more, at random
        std::chrono::milliseconds idleLimit{90000};      // without any byte: gone, reopened
    };

    // The channel of `client`'s sign-in (its server and token at each attempt). The client must
    // outlive the channel, or be its parent.
    explicit DeviceChannel(api::ApiClient& client, QObject* parent = nullptr);
    DeviceChannel(api::ApiClient& client, const Timings& timings, QObject* parent = nullptr);
    ~DeviceChannel() override;

    const Timings& timings() const { return m_timings; }
    void setTimings(const Timings& timings);

    // "win-" + microseconds since the epoch + "-" + a random number from 100000 to 999999.
    static QString makeDeviceId(std::chrono::system_clock::time_point now);

    // Opens the channel (a new attempt; it replaces the open stream once it answers 200), and
    // reopens it a reconnect delay after it ends, fails or is refused. Without a token nothing is
    // opened and nothing scheduled.
    void connectDevice();
    // Closes the channel: the stream, an attempt still waiting for its answer and the reconnect.
    void disconnectDevice();
    bool isDeviceConnected() const;
    // The id on the channel, made at the first attempt and kept for this channel's life.
    QString deviceId() const { return m_deviceId; }

    // Receives each request to run a local command (the workbench's confirmation); without a
    // handler requests are dropped. Requests addressed to another device never reach it.
    using LocalToolHandler = std::function<void(const LocalToolInvoke& invoke)>;
    void setLocalToolHandler(LocalToolHandler handler) { m_handler = std::move(handler); }

    // Runs the request's script with PowerShell. Each output piece goes to `onOutput` as it
    // arrives and is posted to /agent/client/tool-stream: one post at a time, in the order the
    // pieces came. The result follows the last piece to /agent/client/tool-result and is given as
    // {"code", "stdout", "stderr"}. A program that cannot be started, or that dies, gives code -1
    // and "本机执行异常：…" in stderr; one that could not be started also gives "started": false in
    // the map returned (not in the result posted), so that the window can tell it from a program
    // that ran and ended with -1. Nothing is posted without a toolCallId; failed posts are
    // forgotten.
    using LocalOutput = std::function<void(const QString& piece, bool fromStderr)>;
    QCoro::Task<api::Json> executeLocalCommand(LocalToolInvoke invoke, LocalOutput onOutput = {});
    // Posts the user's refusal: code 1, stderr "用户已拒绝在本机执行该操作".
    QCoro::Task<> rejectLocalTool(LocalToolInvoke invoke);
    // The PowerShell that runs local commands (the tests use a stand-in program).
    void setPowerShellRunner(platform::PowerShellRunner runner) { m_runner = std::move(runner); }

private:
    // One attempt's stream, accepted only on status 200; none without a token.
    api::SseStream* openStream(QObject* parent);
    void onEvent(const api::SSEEvent& event);

    QPointer<api::ApiClient> m_client;
    Timings m_timings;
    QString m_deviceId;
    api::LiveStream* m_stream; // a child of this channel
    LocalToolHandler m_handler;
    platform::PowerShellRunner m_runner;
};

} // namespace vantrel::device
