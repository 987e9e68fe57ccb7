#include "api/api_client.h"
#include "api/call_shapes.h"
#include "core/device/device_channel.h"
#include "core/device/local_tool_invoke.h"
#include "platform/async.h"
#include "platform/powershell_runner.h"
#include "support/fake_tenant_server.h"
#include "support/run_task.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>
#include <qcoro/qcorotask.h>

using namespace vantrel::api;
using namespace std::chrono_literals;
using vantrel::device::DeviceChannel;
using vantrel::device::LocalToolInvoke;
using vantrel::platform::PowerShellRunner;
using vantrel::test::FakeReply;
using vantrel::test::FakeTenantServer;
using vantrel::test::RecordedRequest;

namespace {
using vantrel::test::await;
const QString kEvents = QStringLiteral("/vantrel/api/device-events");
const QString kStream = QStringLiteral("/vantrel/api/agent/client/tool-stream");
const QString kResult = QStringLiteral("/vantrel/api/agent/client/tool-result");

QString fakePowerShell() {
    return qEnvironmentVariable("VANTREL_TEST_PROGRAMS") + QStringLiteral("/fake-powershell");
}

Json bodyOf(const RecordedRequest& r) {
    return parseJson(r.body).value_or(Json());
}

LocalToolInvoke invokeOf(const char* json) {
    return LocalToolInvoke::fromJson(*parseJson(QByteArray(json)));
}
} // namespace

class TestDeviceChannel : public QObject {
    Q_OBJECT

    std::unique_ptr<FakeTenantServer> server;
    std::unique_ptr<ApiClient> client;
    DeviceChannel* device = nullptr; // the client's, its child
    QTemporaryDir scratch;

    static ApiClient::Timings quick() {
        ApiClient::Timings t;
        t.drainLimit = 300ms;
        t.retryDelays = {5ms, 5ms, 5ms};
        return t;
    }
    // A client for `address` (the fake server by default) with its channel as a child.
    static std::unique_ptr<ApiClient> newClient(const QString& address, const char* token = "tok-secret") {
        auto c = std::make_unique<ApiClient>(address, quick());
        if (token)
            c->setToken(QString::fromUtf8(token));
        auto* device = new DeviceChannel(*c, DeviceChannel::Timings{150ms, 0ms}, c.get());
        device->setPowerShellRunner(PowerShellRunner(fakePowerShell()));
        return c;
    }
    static DeviceChannel* channelOf(ApiClient& c) { return c.findChild<DeviceChannel*>(); }
    // What the stand-in PowerShell plays next, and where it writes its arguments.
    QString play(const QByteArray& steps) {
        qputenv("VANTREL_FAKE_POWERSHELL_PLAY", steps);
        const QString args = scratch.filePath(QStringLiteral("args.json"));
        QFile::remove(args);
        qputenv("VANTREL_FAKE_POWERSHELL_ARGS", QFile::encodeName(args));
        return args;
    }
    static QStringList argumentsIn(const QString& file) {
        QFile f(file);
        if (!f.open(QIODevice::ReadOnly))
            return {};
        QStringList out;
        for (const auto& v : QJsonDocument::fromJson(f.readAll()).array())
            out << v.toString();
        return out;
    }

private slots:
    void initTestCase() { QVERIFY(QFileInfo(fakePowerShell()).isExecutable()); }
    void init() {
        server = std::make_unique<FakeTenantServer>();
        client = newClient(server->baseUrl() + QStringLiteral("/vantrel"));
        device = channelOf(*client);
    }
    void cleanup() {
        client.reset();
        server.reset();
    }

    // ---- the request record ----------------------------------------------------------------

    void invokeFromJson() {
        const LocalToolInvoke full = invokeOf(
            R"({"toolCallId":17,"action":"shell","command":"dir","display":"列出文件","rationale":"看看",)"
            R"("sessionId":"s","args":[1],"tenantId":3,"deviceId":"win-1-100000"})");
        QCOMPARE(full.toolCallId, QStringLiteral("17"));
        QCOMPARE(full.command, std::optional<QString>(QStringLiteral("dir")));
        QCOMPARE(full.display, std::optional<QString>(QStringLiteral("列出文件")));
        QCOMPARE(full.rationale, std::optional<QString>(QStringLiteral("看看")));
        const LocalToolInvoke empty = LocalToolInvoke::fromJson(Json());
        QCOMPARE(empty.toolCallId, QString());
        QCOMPARE(empty.action, QStringLiteral("shell"));
        QVERIFY(!empty.command && !empty.display && !empty.rationale);
        QCOMPARE(invokeOf(R"({"action":null})").action, QStringLiteral("shell"));
    }

    void invokeTitleAndScript_data() {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("script");
        const QString builtIn = LocalToolInvoke::diskCleanScript();
        QTest::newRow("display") << QByteArray(R"({"display":"清理","command":"dir"})") << u"清理"_qs
                                 << u"dir"_qs;
        QTest::newRow("empty display, command")
            << QByteArray(R"({"display":"","command":"dir"})") << u"执行命令：dir"_qs << u"dir"_qs;
        QTest::newRow("neither") << QByteArray("{}") << u"本机操作"_qs << QString();
        QTest::newRow("clean_disk never shows its command")
            << QByteArray(R"({"action":"clean_disk","command":"Remove-Item C:\\ -Recurse"})")
            << u"本机操作"_qs << builtIn;
        QTest::newRow("clean_disk with display")
            << QByteArray(R"({"action":"clean_disk","display":"清理磁盘"})") << u"清理磁盘"_qs << builtIn;
    }
    void invokeTitleAndScript() {
        QFETCH(QByteArray, json);
        QFETCH(QString, title);
        QFETCH(QString, script);
        const LocalToolInvoke invoke = invokeOf(json.constData());
        QCOMPARE(invoke.title(), title);
        QCOMPARE(invoke.script(), script);
    }

    void diskCleanScriptMovesToRecycleBin() {
        const QString s = LocalToolInvoke::diskCleanScript();
        for (const char* part : {"Shell.Application", "Namespace(10)", "$env:TEMP", "$env:LOCALAPPDATA",
                                 "MoveHere", "已安全移入回收站（可恢复，未永久删除）"})
            QVERIFY2(s.contains(QString::fromUtf8(part)), part);
        QVERIFY(!s.contains(QStringLiteral("Remove-Item")));
    }

    // ---- the channel -----------------------------------------------------------------------

    void withoutTokenNothingOpens() {
        auto anonymous = newClient(server->baseUrl() + QStringLiteral("/vantrel"), nullptr);
        channelOf(*anonymous)->connectDevice();
        QTest::qWait(500);
        QCOMPARE(server->count(kEvents), 0);
        QCOMPARE(channelOf(*anonymous)->deviceId(), QString());
    }

    void theDeviceIdCountsMicroseconds() {
        const std::chrono::system_clock::time_point at{std::chrono::microseconds{1700000000123456}};
        const QString id = DeviceChannel::makeDeviceId(at);
        QVERIFY2(
            QRegularExpression(QStringLiteral("^win-1700000000123456-[1-9]\\d{5}$")).match(id).hasMatch(),
            qPrintable(id));
    }

    void opensWithDeviceIdAndReconnectsAfterEnd() {
        auto channel = server->sse("GET", kEvents);
        device->connectDevice();
        QTRY_VERIFY(device->isDeviceConnected());
        const RecordedRequest first = *server->last(kEvents);
        QVERIFY2(
            QRegularExpression(QStringLiteral("^win-\\d{16,}-\\d{6}$")).match(device->deviceId()).hasMatch(),
            qPrintable(device->deviceId()));
        QCOMPARE(first.query.value(QStringLiteral("deviceId")), device->deviceId());
        QCOMPARE(first.query.value(QStringLiteral("platform")), QStringLiteral("win"));
        QCOMPARE(first.query.value(QStringLiteral("token")), QStringLiteral("tok-secret"));
        QCOMPARE(first.header("accept"), QByteArray("text/event-stream"));
        QVERIFY(!first.hasHeader("authorization"));
        QVERIFY(!first.hasHeader("content-type"));
        // A server that vanished without a word is noticed: first probe after 30 s idle, then
        // every 10 s, failing after 3.
        const auto probes = vantrel::test::clientKeepAlive(first);
        QVERIFY(probes && probes->on);
        QCOMPARE(probes->idleSeconds, 30);
        QCOMPARE(probes->intervalSeconds, 10);
        QCOMPARE(probes->probes, 3);

        channel->close(); // the server ends the stream
        QTRY_COMPARE(server->count(kEvents), 2);
        QTRY_VERIFY(device->isDeviceConnected());
        channel->breakConnection(); // and now it fails mid-body
        QTRY_COMPARE(server->count(kEvents), 3);
        for (const auto& r : server->requests(kEvents))
            QCOMPARE(r.query.value(QStringLiteral("deviceId")), device->deviceId());
    }

    void refusedChannelRetriesWithSameId() {
        server->on("GET", kEvents, FakeReply::json(R"({"error":"forbidden"})", 403));
        QElapsedTimer clock;
        clock.start();
        device->connectDevice();
        QTRY_COMPARE(server->count(kEvents), 2);
        QVERIFY(clock.elapsed() >= 140); // one reconnect delay between the attempts
        QVERIFY(!device->isDeviceConnected());
        const auto requests = server->requests(kEvents);
        QCOMPARE(requests[0].query.value(QStringLiteral("deviceId")),
                 requests[1].query.value(QStringLiteral("deviceId")));
        // Once the server accepts, the channel stays open.
        auto channel = server->sse("GET", kEvents);
        QTRY_VERIFY(device->isDeviceConnected());
        const int attempts = server->count(kEvents);
        QTest::qWait(400);
        QCOMPARE(server->count(kEvents), attempts);
    }

    void unreachableServerKeepsRetrying() {
        auto offline =
            newClient(QStringLiteral("http://127.0.0.1:%1/vantrel").arg(vantrel::test::closedPort()), "t");
        DeviceChannel* offlineDevice = channelOf(*offline);
        offlineDevice->connectDevice();
        QVERIFY(!offlineDevice->deviceId().isEmpty());
        QTest::qWait(300);
        QVERIFY(!offlineDevice->isDeviceConnected());
        offlineDevice->disconnectDevice();
    }

    // Against a server that drops every request without an answer, while the connections pooled
    // from the client's own calls still look alive, or that answers with bytes that are not HTTP,
    // every attempt of the channel is one request on a new connection, one reconnect delay after
    // the last: neither the transport's retries nor the dead connections of the pool add any.
    void eachAttemptIsOneRequestOnItsOwnConnection_data() {
        QTest::addColumn<bool>("garbage");
        QTest::newRow("dropped without an answer") << false;
        QTest::newRow("not HTTP") << true;
    }
    void eachAttemptIsOneRequestOnItsOwnConnection() {
        QFETCH(bool, garbage);
        ApiClient::Timings t = quick();
        t.retryDelays = {50ms, 50ms, 50ms};
        client->setTimings(t);
        const auto delay = 300ms;
        device->setTimings(DeviceChannel::Timings{delay, 0ms});
        const QString ping = QStringLiteral("/vantrel/api/ping");
        server->hold("GET", ping, FakeReply::json("{}"));
        std::vector<QCoro::Task<Json>> calls;
        for (int i = 0; i < 4; ++i)
            calls.push_back(jsonCall(*client, Request::get(QStringLiteral("/ping"))));
        QTRY_COMPARE(server->heldCount("GET", ping), 4);
        server->release("GET", ping);
        QSet<int> pooled;
        for (auto& call : calls)
            await(std::move(call));
        for (const RecordedRequest& r : server->requests(ping))
            pooled.insert(r.connectionId);
        QCOMPARE(pooled.size(), 4);

        server->setDroppingAll(!garbage);
        server->on("GET", kEvents, FakeReply::garbage());
        device->connectDevice();
        QTRY_VERIFY_WITH_TIMEOUT(server->count(kEvents) >= 4, 10000);
        device->disconnectDevice();
        const QList<RecordedRequest> attempts = server->requests(kEvents);
        QSet<int> connections;
        for (const RecordedRequest& r : attempts) {
            QVERIFY(!pooled.contains(r.connectionId));
            connections.insert(r.connectionId);
        }
        // A timer may fire a little early.
        for (const auto gap : vantrel::test::gapsBetween(attempts))
            QVERIFY2(gap >= delay * 9 / 10,
                     qPrintable(QStringLiteral("an attempt after %1 ms").arg(gap.count())));
        QCOMPARE(connections.size(), attempts.size());
    }

    // Each reconnection waits the delay and up to the spread more, at random.
    void reconnectionsAreSpreadAtRandom() {
        server->on("GET", kEvents, FakeReply::json(R"({"error":"busy"})", 503));
        const auto delay = 100ms;
        const auto spread = 400ms;
        device->setTimings(DeviceChannel::Timings{delay, spread});
        device->connectDevice();
        QTRY_VERIFY_WITH_TIMEOUT(server->count(kEvents) >= 7, 10000);
        device->disconnectDevice();
        std::chrono::milliseconds longest{0};
        for (const auto gap : vantrel::test::gapsBetween(server->requests(kEvents))) {
            QVERIFY2(gap >= delay * 9 / 10, qPrintable(QString::number(gap.count())));
            longest = std::max(longest, gap);
        }
        // Six draws all below a quarter of the spread: one time in four thousand.
        QVERIFY2(longest > delay + spread / 4, qPrintable(QString::number(longest.count())));
    }

    // A channel whose connection stays up but brings nothing at all for the idle limit is closed
    // and opened again; any bytes keep it: a comment, an event it ignores, or a frame still on its
    // way. What the server asks afterwards reaches the handler.
    void aSilentChannelIsReopened_data() {
        QTest::addColumn<QByteArray>("keepAlive");
        QTest::newRow("a comment") << QByteArray(": keep-alive\n\n");
        QTest::newRow("an event it ignores") << vantrel::test::sseFrame("ping", "{}");
        QTest::newRow("a frame trickling in") << QByteArray("data: ");
    }
    void aSilentChannelIsReopened() {
        QFETCH(QByteArray, keepAlive);
        const auto idle = 600ms;
        device->setTimings(DeviceChannel::Timings{100ms, 0ms, idle});
        auto channel = server->sse("GET", kEvents);
        QList<LocalToolInvoke> got;
        device->setLocalToolHandler([&](const LocalToolInvoke& i) { got << i; });
        device->connectDevice();
        QTRY_VERIFY(channel->isOpen());
        for (int i = 0; i < 8; ++i) {
            QTest::qWait(200);
            channel->sendRaw(keepAlive);
        }
        QElapsedTimer silence;
        silence.start();
        QCOMPARE(server->count(kEvents), 1);
        QVERIFY(device->isDeviceConnected());
        QTRY_VERIFY(!device->isDeviceConnected());
        QVERIFY2(silence.elapsed() >= 500, qPrintable(QString::number(silence.elapsed())));
        QTRY_COMPARE(channel->connections(), 2);
        QTRY_VERIFY(device->isDeviceConnected());
        QCOMPARE(server->count(kEvents), 2);
        channel->send("local_tool_invoke", R"({"toolCallId":"after-silence","command":"dir"})");
        QTRY_COMPARE(got.size(), 1);
        QCOMPARE(got[0].toolCallId, QStringLiteral("after-silence"));
    }

    void disconnectStopsPendingAttempt() {
        server->hold("GET", kEvents, FakeReply::sse(vantrel::test::sseFrame("ping", "{}")));
        device->connectDevice();
        QTRY_COMPARE(server->heldCount("GET", kEvents), 1);
        device->disconnectDevice();
        QTRY_COMPARE(server->heldCount("GET", kEvents), 0); // the request was dropped
        server->release("GET", kEvents);
        QTest::qWait(500);
        QCOMPARE(server->count(kEvents), 1);
        QVERIFY(!device->isDeviceConnected());
    }

    void disconnectOpenChannelDoesNotReturn() {
        auto channel = server->sse("GET", kEvents);
        device->connectDevice();
        QTRY_VERIFY(channel->isOpen());
        device->disconnectDevice();
        QVERIFY(!device->isDeviceConnected());
        QTRY_VERIFY(!channel->isOpen());
        QTest::qWait(500);
        QCOMPARE(server->count(kEvents), 1);
    }

    void secondConnectReplacesTheStream() {
        auto channel = server->sse("GET", kEvents);
        device->connectDevice();
        QTRY_VERIFY(channel->isOpen());
        device->connectDevice();
        QTRY_COMPARE(server->count(kEvents), 2);
        QTRY_VERIFY(device->isDeviceConnected());
        QTest::qWait(400);
        QCOMPARE(server->count(kEvents), 2); // no extra attempt from the replaced stream
        QList<LocalToolInvoke> got;
        device->setLocalToolHandler([&](const LocalToolInvoke& i) { got << i; });
        channel->send("local_tool_invoke", R"({"toolCallId":"once"})");
        QTRY_COMPARE(got.size(), 1);
        QTest::qWait(100);
        QCOMPARE(got.size(), 1);
    }

    void requestsReachTheHandler() {
        auto channel = server->sse("GET", kEvents);
        QList<LocalToolInvoke> got;
        device->setLocalToolHandler([&](const LocalToolInvoke& i) { got << i; });
        device->connectDevice();
        QTRY_VERIFY(channel->isOpen());
        const QByteArray mine = "\"" + device->deviceId().toUtf8() + "\"";
        channel->send("local_tool_invoke",
                      R"({"toolCallId":"t1","command":"dir","display":"列出","deviceId":)" + mine +
                          R"(,"sessionId":"s","args":[],"tenantId":1})");
        channel->send("local_tool_invoke", R"("just text")");
        channel->send("other", R"({"toolCallId":"t-other"})");
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("其他设备.*t-foreign")));
        channel->send("local_tool_invoke",
                      R"({"toolCallId":"t-foreign","command":"dir","deviceId":"win-1-123456"})");
        channel->send("local_tool_invoke", R"({"toolCallId":"t2","action":"clean_disk"})");
        QTRY_COMPARE(got.size(), 2);
        QCOMPARE(got[0], invokeOf(R"({"toolCallId":"t1","command":"dir","display":"列出"})"));
        QCOMPARE(got[1].toolCallId, QStringLiteral("t2"));
        QVERIFY(got[1].isCleanDisk());
        QTest::qWait(100);
        QCOMPARE(got.size(), 2);
    }

    // ---- running commands ------------------------------------------------------------------

    void commandOutputStreamsAndResultPostedOnce() {
        // 中 is E4 B8 AD: its bytes arrive in two writes.
        const QString argsFile =
            play("stdin\nout a\nsleep 400\nerr warn\\n\nsleep 400\nout \\xE4\\xB8\nsleep 400\n"
                 "out \\xAD\\n\nexit 3");
        const QString script =
            QStringLiteral("Get-ChildItem \"C:\\a b\" | Out-String; echo $(whoami) & 中文 'x'");
        LocalToolInvoke invoke = invokeOf(R"({"toolCallId":"c1"})");
        invoke.command = script;
        QList<QPair<QString, bool>> pieces;
        const Json result =
            await(device->executeLocalCommand(invoke, [&](const QString& piece, bool fromStderr) {
                pieces.append({piece, fromStderr});
            }));

        QCOMPARE(argumentsIn(argsFile), (QStringList{QStringLiteral("-Command"), script}));
        QCOMPARE(dumpJson(result), dumpJson(Json{{"code", 3}, {"stdout", "a中\n"}, {"stderr", "warn\n"}}));
        const QList<QPair<QString, bool>> expected{
            {u"a"_qs, false}, {u"warn\n"_qs, true}, {u"中\n"_qs, false}};
        QCOMPARE(pieces, expected);

        QTRY_COMPARE(server->count(kStream), 3);
        const auto posts = server->requests(kStream);
        QCOMPARE(dumpJson(bodyOf(posts[0])),
                 QByteArray(R"({"toolCallId":"c1","chunk":"a","stream":"stdout"})"));
        QCOMPARE(dumpJson(bodyOf(posts[1])),
                 QByteArray(R"({"toolCallId":"c1","chunk":"warn\n","stream":"stderr"})"));
        QCOMPARE(dumpJson(bodyOf(posts[2])),
                 dumpJson(Json{{"toolCallId", "c1"}, {"chunk", "中\n"}, {"stream", "stdout"}}));
        QCOMPARE(posts[0].header("authorization"), QByteArray("Bearer tok-secret"));
        QCOMPARE(server->count(kResult), 1);
        QCOMPARE(
            dumpJson(bodyOf(*server->last(kResult))),
            dumpJson(Json{{"toolCallId", "c1"}, {"code", 3}, {"stdout", "a中\n"}, {"stderr", "warn\n"}}));
        QTest::qWait(100);
        QCOMPARE(server->count(kResult), 1);
    }

    void outputIsPostedOnePieceAtATimeThenTheResult() {
        // Every output post waits at the server until the test lets it through.
        server->hold("POST", kStream, FakeReply::json("{}"));
        play("out a\nsleep 50\nerr b\nsleep 50\nout c\nexit 0");
        QCoro::Task<Json> run = device->executeLocalCommand(invokeOf(R"({"toolCallId":"o1"})"));
        for (int n = 1; n <= 3; ++n) {
            QTRY_COMPARE(server->count(kStream), n);
            QTRY_COMPARE(server->heldCount("POST", kStream), 1);
            QTest::qWait(n == 1 ? 300 : 50); // the command ends meanwhile; later pieces wait their turn
            QCOMPARE(server->count(kStream), n);
            QCOMPARE(server->count(kResult), 0);
            server->releaseOne("POST", kStream);
        }
        const Json result = await(std::move(run));
        QCOMPARE(result["stdout"].get<std::string>(), std::string("ac"));
        QStringList order;
        for (const RecordedRequest& r : server->requests()) {
            const Json body = bodyOf(r);
            order << (r.path == kResult ? QStringLiteral("result")
                                        : qstr(body["stream"].get<std::string>()) + ":" +
                                              qstr(body["chunk"].get<std::string>()));
        }
        QCOMPARE(order, (QStringList{"stdout:a", "stderr:b", "stdout:c", "result"}));
    }

    void cleanDiskRunsTheBuiltInScript() {
        const QString argsFile = play("out ok");
        const Json result = await(device->executeLocalCommand(
            invokeOf(R"({"toolCallId":"c2","action":"clean_disk","command":"rm -rf /"})")));
        QCOMPARE(argumentsIn(argsFile),
                 (QStringList{QStringLiteral("-Command"), LocalToolInvoke::diskCleanScript()}));
        QCOMPARE(result["code"].get<int>(), 0);
        QTRY_COMPARE(server->count(kResult), 1);
    }

    void withoutToolCallIdNothingIsPosted() {
        play("out x\nerr y");
        const Json result = await(device->executeLocalCommand(invokeOf(R"({"command":"dir"})")));
        QCOMPARE(result["stdout"].get<std::string>(), std::string("x"));
        QCOMPARE(result["stderr"].get<std::string>(), std::string("y"));
        await(device->rejectLocalTool(invokeOf("{}")));
        QTest::qWait(200);
        QCOMPARE(server->count(kStream), 0);
        QCOMPARE(server->count(kResult), 0);
    }

    void failuresGiveMinusOneAndAnErrorLine_data() {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QByteArray>("steps");
        QTest::addColumn<QString>("stdoutText");
        QTest::addColumn<QString>("errorLine");
        // No PowerShell on PATH leaves the runner without a program.
        QTest::newRow("PowerShell not found")
            << QString() << QByteArray() << QString() << u"本机执行异常：未找到 PowerShell\n"_qs;
        QTest::newRow("PowerShell missing")
            << scratch.filePath(QStringLiteral("no/powershell")) << QByteArray() << QString()
            << u"本机执行异常：未找到 PowerShell\n"_qs;
        QTest::newRow("killed while running")
            << fakePowerShell() << QByteArray("out partial\nsleep 50\ncrash") << u"partial"_qs
            << u"本机执行异常：程序异常终止\n"_qs;
    }
    void failuresGiveMinusOneAndAnErrorLine() {
        QFETCH(QString, program);
        QFETCH(QByteArray, steps);
        QFETCH(QString, stdoutText);
        QFETCH(QString, errorLine);
        play(steps);
        device->setPowerShellRunner(PowerShellRunner(program));
        int callbacks = 0;
        const Json result = await(device->executeLocalCommand(
            invokeOf(R"({"toolCallId":"c3","command":"dir"})"), [&](const QString&, bool) { ++callbacks; }));
        QCOMPARE(result["code"].get<int>(), -1);
        QCOMPARE(qstr(result["stdout"].get<std::string>()), stdoutText);
        const QString err = qstr(result["stderr"].get<std::string>());
        QCOMPARE(err, errorLine);
        QCOMPARE(callbacks, stdoutText.isEmpty() ? 0 : 1); // the error line is not output
        QCOMPARE(server->count(kResult), 1);
        QCOMPARE(bodyOf(*server->last(kResult))["code"].get<int>(), -1);
        QCOMPARE(qstr(bodyOf(*server->last(kResult))["stderr"].get<std::string>()), err);
    }

    void lostPostsAreForgotten() {
        server->on("POST", kStream, FakeReply::drop());
        server->on("POST", kResult, FakeReply::drop());
        play("out x");
        const Json result = await(device->executeLocalCommand(invokeOf(R"({"toolCallId":"c4"})")));
        QCOMPARE(result["code"].get<int>(), 0);
        await(device->rejectLocalTool(invokeOf(R"({"toolCallId":"c4"})")));
    }

    void refusalPostsCodeOne() {
        await(device->rejectLocalTool(invokeOf(R"({"toolCallId":"r1","command":"dir"})")));
        QCOMPARE(server->count(kResult), 1);
        QCOMPARE(dumpJson(bodyOf(*server->last(kResult))),
                 dumpJson(Json{{"toolCallId", "r1"},
                               {"code", 1},
                               {"stdout", ""},
                               {"stderr", "用户已拒绝在本机执行该操作"}}));
        QCOMPARE(server->count(kStream), 0);
    }

    void confirmedRequestFromTheChannelRunsEndToEnd() {
        auto channel = server->sse("GET", kEvents);
        play("out done");
        std::optional<Json> result;
        device->setLocalToolHandler([&](const LocalToolInvoke& invoke) {
            // What the workbench does once the user agrees.
            vantrel::whenDone(
                device->executeLocalCommand(invoke), device, [&](Json r) { result = std::move(r); },
                [](std::exception_ptr) {});
        });
        device->connectDevice();
        QTRY_VERIFY(channel->isOpen());
        channel->send("local_tool_invoke", R"({"toolCallId":"e1","command":"echo done"})");
        QTRY_VERIFY(result.has_value());
        QCOMPARE((*result)["stdout"].get<std::string>(), std::string("done"));
        QTRY_COMPARE(server->count(kResult), 1);
        QCOMPARE(bodyOf(*server->last(kResult))["toolCallId"].get<std::string>(), std::string("e1"));
    }
};

QTEST_GUILESS_MAIN(TestDeviceChannel)
#include "tst_device_channel.moc"
