#include "build_config.h"
#include "core/api/api_client.h"
#include "support/fake_tenant_server.h"
#include "support/run_task.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QtTest>

using namespace vantrel::api;
using namespace std::chrono_literals;
using vantrel::net::HttpResponse;
using vantrel::net::NetworkError;
using vantrel::test::FakeReply;
using vantrel::test::FakeTenantServer;
using vantrel::test::runTask;
using vantrel::test::sseFrame;

namespace {

HttpResponse response(int status, const QByteArray& body) {
    HttpResponse r;
    r.head.status = status;
    r.body = body;
    return r;
}

QString retryLine(int n, const QString& methodAndUrl) {
    return QStringLiteral("[api] 网络瞬断，第 %1 次重试：%2").arg(n).arg(methodAndUrl);
}

// What a finished SSE stream gave: its events' names and data, and its error text.
struct StreamResult {
    QStringList events;
    QList<Json> data;
    QString error;
    bool finished = false;
};

StreamResult drain(SseStream* stream, std::chrono::milliseconds limit = 5s) {
    StreamResult result;
    QEventLoop loop;
    QObject::connect(stream, &SseStream::event, &loop, [&](const SSEEvent& e) {
        result.events << e.event;
        result.data << e.data;
    });
    QObject::connect(stream, &SseStream::finished, &loop, [&] {
        result.finished = true;
        loop.quit();
    });
    QObject::connect(stream, &SseStream::failed, &loop, [&](const QString& message) {
        result.error = message;
        loop.quit();
    });
    QTimer::singleShot(limit, &loop, &QEventLoop::quit);
    stream->start();
    loop.exec();
    return result;
}

} // namespace

class TestTransport : public QObject {
    Q_OBJECT

    std::unique_ptr<FakeTenantServer> server;
    std::unique_ptr<ApiClient> client;
    int hookCalls = 0;
    QList<ApiClient*> handlerCalls;

private slots:
    void init() {
        timings() = ApiTimings{};
        timings().retryDelays = {20ms, 40ms, 80ms};
        hookCalls = 0;
        handlerCalls.clear();
        ApiClient::setSessionExpiredHook([this] { ++hookCalls; });
        ApiClient::setSessionExpiredHandler([this](ApiClient* c) { handlerCalls << c; });
        server = std::make_unique<FakeTenantServer>();
        client = std::make_unique<ApiClient>(server->baseUrl());
        client->setToken(QStringLiteral("tok-1"));
    }
    void cleanup() {
        client.reset();
        server.reset();
        ApiClient::setSessionExpiredHook({});
        ApiClient::setSessionExpiredHandler({});
        timings() = ApiTimings{};
    }

    // ---- addresses -------------------------------------------------------------------------

    void normalizeServer_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("expected");
        const QString fallback = QStringLiteral(VANTREL_DEFAULT_SERVER);
        QTest::newRow("blank") << "" << fallback;
        QTest::newRow("spaces") << "   " << fallback;
        QTest::newRow("bare host") << "tenant.example.com"
                                   << "https://tenant.example.com/vantrel";
        QTest::newRow("http with port") << "http://10.0.0.5:8080"
                                        << "http://10.0.0.5:8080/vantrel";
        QTest::newRow("vantrel/api/") << "https://h.example/vantrel/api/"
                                      << "https://h.example/vantrel";
        QTest::newRow("vantrel deeper") << "https://h.example/a/vantrel/b/c"
                                        << "https://h.example/a/vantrel";
        QTest::newRow("x/API/auth/") << "https://h.example/x/API/auth/"
                                     << "https://h.example/x";
        QTest::newRow("only /api") << "https://h.example/api"
                                   << "https://h.example/vantrel";
        QTest::newRow("api then auth") << "https://h.example/api/auth"
                                       << "https://h.example/vantrel";
        QTest::newRow("other path kept") << "https://h.example/custom/path"
                                         << "https://h.example/custom/path";
        QTest::newRow("vantrel kept") << "https://h.example/vantrel"
                                      << "https://h.example/vantrel";
        QTest::newRow("trailing slashes") << "  h.example///  "
                                          << "https://h.example/vantrel";
        QTest::newRow("host starting with http") << "httpgw.corp"
                                                 << "https://httpgw.corp/vantrel";
        QTest::newRow("upper-case https") << "HTTPS://h.example"
                                          << "https://h.example/vantrel";
        QTest::newRow("mixed-case http") << "Http://h.example:81/"
                                         << "http://h.example:81/vantrel";
        QTest::newRow("host named api") << "https://api"
                                        << "https://api/vantrel";
    }
    void normalizeServer() {
        QFETCH(QString, typed);
        QFETCH(QString, expected);
        qunsetenv("VANTREL_DEFAULT_SERVER");
        QCOMPARE(ApiClient::normalizeServer(typed), expected);
    }

    void defaultServerFromTheEnvironment() {
        qputenv("VANTREL_DEFAULT_SERVER", "https://env.example/vantrel");
        QCOMPARE(ApiClient::defaultServer(), QStringLiteral("https://env.example/vantrel"));
        QCOMPARE(ApiClient::normalizeServer(QString()), QStringLiteral("https://env.example/vantrel"));
        qunsetenv("VANTREL_DEFAULT_SERVER");
        QCOMPARE(ApiClient::defaultServer(), QStringLiteral(VANTREL_DEFAULT_SERVER));
    }

    void anHttpAddressWithAPortIsUsedAsTyped() {
        server->on("GET", "/vantrel/api/ping", FakeReply::json(R"({"pong":true})"));
        QCOMPARE(client->server(), server->baseUrl() + "/vantrel");
        QCOMPARE(client->base(), server->baseUrl() + "/vantrel/api");
        auto out = runTask(client->apiGet("/ping"));
        QVERIFY2(out.ok(), qPrintable(out.errorText()));
        QCOMPARE(out.value->dump(), std::string(R"({"pong":true})"));
        QCOMPARE(server->last("/vantrel/api/ping")->localPort, server->port());
    }

    void encodingOfQueriesAndSegments() {
        QCOMPARE(encodeComponent(QStringLiteral("a b/c?d&e=f")), QStringLiteral("a%20b%2Fc%3Fd%26e%3Df"));
        QCOMPARE(encodeComponent(QStringLiteral("中")), QStringLiteral("%E4%B8%AD"));
        QCOMPARE(encodeComponent(QStringLiteral("-._~")), QStringLiteral("-._~"));
        QCOMPARE(Query().text(), QString());
        QCOMPARE(Query().add("q", QStringLiteral("x y")).add("n", 7).text(), QStringLiteral("?q=x%20y&n=7"));
    }

    // ---- headers ---------------------------------------------------------------------------

    void authHeaders() {
        ApiClient anonymous(server->baseUrl());
        QCOMPARE(anonymous.authHeaders(), (vantrel::net::Headers{{"Content-Type", "application/json"}}));
        QCOMPARE(client->authHeaders(), (vantrel::net::Headers{{"Content-Type", "application/json"},
                                                               {"Authorization", "Bearer tok-1"}}));
    }

    void callsCarryTheAuthHeaders() {
        server->on("GET", "/vantrel/api/g", FakeReply::json("{}"));
        server->on("POST", "/vantrel/api/p", FakeReply::json("{}"));
        QVERIFY(runTask(client->apiGet("/g")).ok());
        QVERIFY(runTask(client->apiPost("/p", Json{{"k", "值"}, {"n", 1}})).ok());
        const auto g = *server->last("/vantrel/api/g");
        QCOMPARE(g.header("Content-Type"), QByteArray("application/json"));
        QCOMPARE(g.header("Authorization"), QByteArray("Bearer tok-1"));
        const auto p = *server->last("/vantrel/api/p");
        QCOMPARE(p.method, QByteArray("POST"));
        QCOMPARE(p.body, QByteArray(R"({"k":"值","n":1})"));
        QCOMPARE(p.header("Content-Length"), QByteArray::number(p.body.size()));
        QVERIFY(!p.hasHeader("Transfer-Encoding"));
    }

    // ---- the JSON envelope -----------------------------------------------------------------

    void json_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("expected"); // the value's JSON text, or "error: <text>"
        QTest::addColumn<int>("hooks");
        QTest::newRow("object") << 200 << QByteArray(R"({"b":1,"a":2})") << R"({"b":1,"a":2})" << 0;
        QTest::newRow("integer") << 200 << QByteArray("17") << "17" << 0;
        QTest::newRow("float") << 200 << QByteArray("17.0") << "17.0" << 0;
        QTest::newRow("text") << 200 << QByteArray(R"("hi")") << R"("hi")" << 0;
        QTest::newRow("null") << 200 << QByteArray("null") << "null" << 0;
        QTest::newRow("true") << 201 << QByteArray("true") << "true" << 0;
        QTest::newRow("not json") << 200 << QByteArray("plain words") << R"("plain words")" << 0;
        QTest::newRow("empty") << 204 << QByteArray() << R"("")" << 0;
        QTest::newRow("chinese text") << 200 << QByteArray("你好") << R"("你好")" << 0;
        QTest::newRow("redirect status") << 304 << QByteArray("[1]") << "[1]" << 0;
        QTest::newRow("401") << 401 << QByteArray(R"({"error":"x"})") << "error: 登录已失效，请重新登录" << 1;
        QTest::newRow("500") << 500 << QByteArray("boom") << "error: HTTP 500: boom" << 0;
        QTest::newRow("404 json") << 404 << QByteArray(R"({"error":"x"})")
                                  << R"(error: HTTP 404: {"error":"x"})" << 0;
        QTest::newRow("malformed") << 200 << QByteArray("\"\xff\"") << "format" << 0;
        QTest::newRow("malformed 401") << 401 << QByteArray("\xc3") << "format" << 0;
        QTest::newRow("malformed 500") << 500 << QByteArray("a\xed\xa0\x80") << "format" << 0;
    }
    void json() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, expected);
        QFETCH(int, hooks);
        QString got;
        try {
            got = QString::fromStdString(ApiClient::json(response(status, body)).dump());
        } catch (const ApiError& e) {
            got = QStringLiteral("error: ") + e.message();
        } catch (const FormatError&) {
            got = QStringLiteral("format");
        }
        QCOMPARE(got, expected);
        QCOMPARE(hookCalls, hooks);
        QVERIFY(handlerCalls.isEmpty()); // the static envelope knows no client
    }

    void a401ToACallFiresTheHookOnceAndNamesTheClient() {
        server->on("GET", "/vantrel/api/me", FakeReply::json(R"({"error":"expired"})", 401));
        auto out = runTask(client->callJson(ApiCall::get("/me")));
        QCOMPARE(out.errorAs<ApiError>()->message(), QStringLiteral("登录已失效，请重新登录"));
        QCOMPARE(hookCalls, 1);
        QCOMPARE(handlerCalls, QList<ApiClient*>{client.get()});
        QCOMPARE(server->count("/vantrel/api/me"), 1);
    }

    void errorKey_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("expected");
        QTest::newRow("error text") << 200 << QByteArray(R"({"error":"密码错误"})") << "error: 密码错误";
        QTest::newRow("error number") << 200 << QByteArray(R"({"error":5})") << "error: 5";
        QTest::newRow("null error") << 200 << QByteArray(R"({"error":null,"ok":1})")
                                    << R"({"error":null,"ok":1})";
        QTest::newRow("no error") << 200 << QByteArray(R"({"ok":1})") << R"({"ok":1})";
        QTest::newRow("list") << 200 << QByteArray(R"([{"error":"x"}])") << R"([{"error":"x"}])";
        QTest::newRow("error status")
            << 400 << QByteArray(R"({"error":"bad"})") << R"(error: HTTP 400: {"error":"bad"})";
    }
    void errorKey() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, expected);
        server->on("POST", "/vantrel/api/k", FakeReply::json(body, status));
        auto out = runTask(client->callErrorKey(ApiCall::post("/k", Json::object())));
        const QString got = out.ok() ? QString::fromStdString(out.value->dump())
                                     : QStringLiteral("error: ") + out.errorAs<ApiError>()->message();
        QCOMPARE(got, expected);
    }

    void quietCalls_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("hooks");
        QTest::newRow("500") << "500" << 0;
        QTest::newRow("401") << "401" << 1;
        QTest::newRow("network") << "network" << 0;
        QTest::newRow("malformed") << "malformed" << 0;
        QTest::newRow("timed out") << "timeout" << 0;
    }
    void quietCalls() {
        QFETCH(QString, kind);
        QFETCH(int, hooks);
        timings().timedCallLimit = 200ms;
        if (kind == "500")
            server->on("GET", "/vantrel/api/q", FakeReply::json("{}", 500));
        if (kind == "401")
            server->on("GET", "/vantrel/api/q", FakeReply::json("{}", 401));
        if (kind == "network")
            server->on("GET", "/vantrel/api/q", FakeReply::drop());
        if (kind == "malformed")
            server->on("GET", "/vantrel/api/q", FakeReply::text("\xff"));
        if (kind == "timeout")
            server->hold("GET", "/vantrel/api/q", FakeReply::json("{}"));
        if (kind == "network")
            for (int n = 0; n < 3; ++n)
                QTest::ignoreMessage(QtInfoMsg, QRegularExpression("网络瞬断"));
        auto out =
            runTask(client->callQuiet(ApiCall::get("/q"), Json{{"fallback", true}}, kind == "timeout"));
        QVERIFY(out.ok());
        QCOMPARE(out.value->dump(), std::string(R"({"fallback":true})"));
        QCOMPARE(hookCalls, hooks);
        if (kind == "timeout")
            server->release("GET", "/vantrel/api/q");
    }

    // ---- retries ---------------------------------------------------------------------------

    void networkFailuresAreRetriedThreeTimes() {
        timings().retryDelays = {100ms, 200ms, 400ms};
        server->on("GET", "/vantrel/api/flaky", FakeReply::drop());
        const QString url = server->baseUrl() + "/vantrel/api/flaky";
        for (int n = 0; n < 3; ++n)
            QTest::ignoreMessage(QtInfoMsg, qPrintable(retryLine(n, "GET " + url)));
        QElapsedTimer clock;
        clock.start();
        auto out = runTask(client->callJson(ApiCall::get("/flaky?token=secret&x=1")));
        const qint64 elapsed = clock.elapsed();
        const auto err = out.errorAs<NetworkError>();
        QVERIFY2(err, qPrintable(out.errorText()));
        QCOMPARE(err->kind(), NetworkError::Kind::Protocol);
        QVERIFY(!err->text().contains(QLatin1String("secret")));
        QCOMPARE(server->count("/vantrel/api/flaky"), 4);
        QVERIFY2(elapsed >= 700, qPrintable(QString::number(elapsed)));
        QVERIFY2(elapsed < 3000, qPrintable(QString::number(elapsed)));
    }

    void aRetryThatSucceedsGivesTheReply() {
        server->onSequence("POST", "/vantrel/api/once",
                           {FakeReply::drop(), FakeReply::drop(), FakeReply::json(R"({"ok":1})")});
        const QString url = server->baseUrl() + "/vantrel/api/once";
        QTest::ignoreMessage(QtInfoMsg, qPrintable(retryLine(0, "POST " + url)));
        QTest::ignoreMessage(QtInfoMsg, qPrintable(retryLine(1, "POST " + url)));
        auto out = runTask(client->callJson(ApiCall::post("/once", Json{{"n", 1}})));
        QVERIFY2(out.ok(), qPrintable(out.errorText()));
        QCOMPARE(out.value->dump(), std::string(R"({"ok":1})"));
        const auto requests = server->requests("/vantrel/api/once");
        QCOMPARE(requests.size(), 3);
        for (const auto& r : requests)
            QCOMPARE(r.body, QByteArray(R"({"n":1})"));
    }

    void aConnectionRefusedIsRetriedToo() {
        ApiClient refused(QStringLiteral("http://127.0.0.1:%1").arg(vantrel::test::closedPort()));
        for (int n = 0; n < 3; ++n)
            QTest::ignoreMessage(QtInfoMsg, QRegularExpression("网络瞬断，第 \\d 次重试：GET"));
        auto out = runTask(refused.apiGet("/x"));
        QCOMPARE(out.errorAs<NetworkError>()->kind(), NetworkError::Kind::Connect);
    }

    void statusesAreNeverRetried_data() {
        QTest::addColumn<int>("status");
        QTest::newRow("503") << 503;
        QTest::newRow("502") << 502;
        QTest::newRow("500") << 500;
        QTest::newRow("429") << 429;
    }
    void statusesAreNeverRetried() {
        QFETCH(int, status);
        server->on("GET", "/vantrel/api/s", FakeReply::text("busy", status));
        QElapsedTimer clock;
        clock.start();
        auto out = runTask(client->callJson(ApiCall::get("/s")));
        QCOMPARE(out.errorAs<ApiError>()->message(), QStringLiteral("HTTP %1: busy").arg(status));
        QCOMPARE(server->count("/vantrel/api/s"), 1);
        QVERIFY(clock.elapsed() < 1000);
    }

    void aBodyThatBreaksOffIsNotRetried() {
        server->onTruncated("GET", "/vantrel/api/cut", 200, QByteArray(1000, 'x'), 10);
        auto out = runTask(client->callJson(ApiCall::get("/cut")));
        QVERIFY(out.errorAs<NetworkError>());
        QCOMPARE(server->count("/vantrel/api/cut"), 1);
    }

    void theTimedLimitCoversTheRetries() {
        timings().timedCallLimit = 300ms;
        timings().retryDelays = {300ms, 300ms, 300ms}; // without the limit: 900 ms at least
        server->on("GET", "/vantrel/api/t", FakeReply::drop());
        for (int n = 0; n < 3; ++n)
            QTest::ignoreMessage(QtInfoMsg, QRegularExpression("网络瞬断"));
        QElapsedTimer clock;
        clock.start();
        auto out = runTask(client->callTimed(ApiCall::get("/t?token=secret")));
        const qint64 elapsed = clock.elapsed();
        const auto err = out.errorAs<NetworkError>();
        QVERIFY2(err, qPrintable(out.errorText()));
        QCOMPARE(err->kind(), NetworkError::Kind::Timeout);
        QVERIFY(!err->text().contains(QLatin1String("secret")));
        QVERIFY2(elapsed >= 290 && elapsed < 850, qPrintable(QString::number(elapsed)));
        // The request itself went on: its retries still reach the server.
        QTRY_COMPARE(server->count("/vantrel/api/t"), 4);
    }

    void aTimedCallDoesNotCancelItsRequest() {
        timings().timedCallLimit = 200ms;
        server->hold("GET", "/vantrel/api/held", FakeReply::json(R"({"late":true})", 401));
        auto out = runTask(client->callTimed(ApiCall::get("/held")));
        QCOMPARE(out.errorAs<NetworkError>()->kind(), NetworkError::Kind::Timeout);
        QTest::qWait(100);
        QCOMPARE(server->heldCount("GET", "/vantrel/api/held"), 1); // its client is still there
        server->release("GET", "/vantrel/api/held");
        QTRY_COMPARE(server->heldCount("GET", "/vantrel/api/held"), 0);
        QTest::qWait(100);
        QCOMPARE(hookCalls, 0); // a late reply is dropped, not read
    }

    void aTimedCallWithinItsLimit() {
        server->on("GET", "/vantrel/api/fast", FakeReply::json("[1,2]"));
        auto out = runTask(client->callTimed(ApiCall::get("/fast")));
        QVERIFY(out.ok());
        QCOMPARE(out.value->dump(), std::string("[1,2]"));
    }

    // ---- blind posts and uploads -----------------------------------------------------------

    void blindPostIgnoresTheReply() {
        server->on("POST", "/vantrel/api/b", FakeReply::text("\xff not json", 500));
        auto out = runTask(client->blindPost("/b", Json{{"a", 1}}));
        QVERIFY2(out.ok(), qPrintable(out.errorText()));
        QCOMPARE(server->last("/vantrel/api/b")->body, QByteArray(R"({"a":1})"));
        QCOMPARE(server->last("/vantrel/api/b")->header("Authorization"), QByteArray("Bearer tok-1"));
    }

    void blindPostReportsANetworkFailure() {
        server->on("POST", "/vantrel/api/b", FakeReply::drop());
        for (int n = 0; n < 3; ++n)
            QTest::ignoreMessage(QtInfoMsg, QRegularExpression("网络瞬断"));
        auto out = runTask(client->blindPost("/b", Json::object()));
        QVERIFY(out.errorAs<NetworkError>());
        QCOMPARE(server->count("/vantrel/api/b"), 4);
    }

    void uploadSendsOnePartAndOnlyAuthorization() {
        server->on("POST", "/vantrel/api/uploads", FakeReply::json(R"({"key":"k1"})", 500));
        vantrel::net::MultipartFile file;
        file.fileName = QStringLiteral("报告.pdf");
        file.data = QByteArray("%PDF\x00\x01", 6);
        auto out = runTask(client->upload("/uploads", file));
        QVERIFY2(out.ok(), qPrintable(out.errorText())); // the status is not looked at
        QCOMPARE(out.value->dump(), std::string(R"({"key":"k1"})"));
        const auto r = *server->last("/vantrel/api/uploads");
        QCOMPARE(r.header("Authorization"), QByteArray("Bearer tok-1"));
        QVERIFY(r.header("Content-Type").startsWith("multipart/form-data; boundary="));
        QCOMPARE(r.parts.size(), 1);
        QCOMPARE(r.parts[0].name, QStringLiteral("file"));
        QCOMPARE(r.parts[0].fileName, QStringLiteral("报告.pdf"));
        QCOMPARE(r.parts[0].contentType, QStringLiteral("application/octet-stream"));
        QCOMPARE(r.parts[0].content, file.data);
    }

    void uploadReplies_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("expected");
        QTest::newRow("401 is just a reply") << 401 << QByteArray(R"({"error":"x"})") << R"({"error":"x"})";
        QTest::newRow("not json") << 200 << QByteArray("<html>") << "format";
        QTest::newRow("malformed") << 200 << QByteArray("\"\xff\"") << "format";
    }
    void uploadReplies() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, expected);
        server->on("POST", "/vantrel/api/uploads", FakeReply::text(body, status));
        vantrel::net::MultipartFile file;
        file.fileName = "a.txt";
        file.data = "a";
        auto out = runTask(client->upload("/uploads", file));
        QCOMPARE(out.ok() ? QString::fromStdString(out.value->dump())
                          : (out.errorAs<FormatError>() ? QStringLiteral("format") : out.errorText()),
                 expected);
        QCOMPARE(hookCalls, 0);
    }

    // ---- streams ---------------------------------------------------------------------------

    void hookedStreamSendsItsHeadersAndPassesEvents() {
        server->on("POST", "/vantrel/api/chat",
                   FakeReply::sse(sseFrame("token", R"({"t":"你"})") + sseFrame("", "plain") + "data: tail"));
        SseStream* stream = client->streamPost(client->base() + "/chat", Json{{"message", "hi"}}, this);
        QTest::qWait(50);
        QCOMPARE(server->count("/vantrel/api/chat"), 0); // nothing before start
        const StreamResult result = drain(stream);
        QVERIFY2(result.finished, qPrintable(result.error));
        QCOMPARE(result.events, (QStringList{"token", "message"}));
        QCOMPARE(result.data[0].dump(), std::string(R"({"t":"你"})"));
        QCOMPARE(result.data[1].dump(), std::string(R"("plain")"));
        const auto r = *server->last("/vantrel/api/chat");
        QCOMPARE(r.header("Content-Type"), QByteArray("application/json"));
        QCOMPARE(r.header("Accept"), QByteArray("text/event-stream"));
        QCOMPARE(r.header("Authorization"), QByteArray("Bearer tok-1"));
        QCOMPARE(r.body, QByteArray(R"({"message":"hi"})"));
        delete stream;
    }

    void hookedStreamWithoutATokenSendsNoAuthorization() {
        server->on("POST", "/vantrel/api/chat", FakeReply::sse(sseFrame("done", "{}")));
        ApiClient anonymous(server->baseUrl());
        std::unique_ptr<SseStream> stream(anonymous.streamPost(anonymous.base() + "/chat", Json::object()));
        QVERIFY(drain(stream.get()).finished);
        QVERIFY(!server->last("/vantrel/api/chat")->hasHeader("Authorization"));
    }

    void hookedStreamErrors_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("error");
        QTest::addColumn<int>("hooks");
        QTest::newRow("401") << 401 << QByteArray(R"({"error":"expired"})") << "登录已失效，请重新登录" << 1;
        QTest::newRow("500") << 500 << QByteArray("内部错误") << "HTTP 500: 内部错误" << 0;
        QTest::newRow("403 json") << 403 << QByteArray(R"({"error":"no"})") << R"(HTTP 403: {"error":"no"})"
                                  << 0;
    }
    void hookedStreamErrors() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, error);
        QFETCH(int, hooks);
        server->on("POST", "/vantrel/api/chat", FakeReply::text(body, status));
        std::unique_ptr<SseStream> stream(client->streamPost(client->base() + "/chat", Json::object()));
        const StreamResult result = drain(stream.get());
        QCOMPARE(result.error, error);
        QVERIFY(result.events.isEmpty());
        QCOMPARE(hookCalls, hooks);
        QCOMPARE(handlerCalls.size(), hooks);
        if (hooks)
            QCOMPARE(handlerCalls[0], client.get());
        QCOMPARE(server->count("/vantrel/api/chat"), 1);
    }

    void aHooked401DrainsForAtMostTheLimit() {
        timings().drainLimit = 300ms;
        auto channel = server->sse("POST", "/vantrel/api/chat", 401);
        std::unique_ptr<SseStream> stream(client->streamPost(client->base() + "/chat", Json::object()));
        QElapsedTimer clock;
        clock.start();
        QTimer::singleShot(50, [channel] { channel->send("x", "1"); }); // the body never ends
        const StreamResult result = drain(stream.get());
        QCOMPARE(result.error, QStringLiteral("登录已失效，请重新登录"));
        QVERIFY(clock.elapsed() >= 280);
        QCOMPARE(hookCalls, 1);
    }

    void plainStreamErrors_data() {
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("error");
        QTest::newRow("status and body")
            << int(StreamErrorText::StatusAndBody) << 404 << "HTTP 404: 不在这里";
        QTest::newRow("status only") << int(StreamErrorText::StatusOnly) << 403 << "HTTP 403";
        QTest::newRow("401 fires nothing")
            << int(StreamErrorText::StatusAndBody) << 401 << "HTTP 401: 不在这里";
        QTest::newRow("401 status only") << int(StreamErrorText::StatusOnly) << 401 << "HTTP 401";
    }
    void plainStreamErrors() {
        QFETCH(int, mode);
        QFETCH(int, status);
        QFETCH(QString, error);
        server->on("GET", "/vantrel/api/events", FakeReply::text("不在这里", status));
        std::unique_ptr<SseStream> stream(
            client->plainStream("/events?token=abc", {}, static_cast<StreamErrorText>(mode)));
        const StreamResult result = drain(stream.get());
        QCOMPARE(result.error, error);
        QCOMPARE(hookCalls, 0);
        QVERIFY(handlerCalls.isEmpty());
    }

    void plainStreamSendsExactlyItsHeaders() {
        auto channel = server->sse("GET", "/vantrel/api/resume");
        std::unique_ptr<SseStream> stream(client->plainStream(
            "/resume?kind=de&sid=5", {{"Accept", "text/event-stream"}}, StreamErrorText::StatusAndBody));
        QSignalSpy events(stream.get(), &SseStream::event);
        stream->start();
        QTRY_VERIFY(channel->isOpen());
        channel->send("token", R"({"t":"a"})");
        QTRY_COMPARE(events.size(), 1);
        channel->close();
        QSignalSpy finished(stream.get(), &SseStream::finished);
        QTRY_COMPARE(finished.size(), 1);
        const auto r = *server->last("/vantrel/api/resume");
        QCOMPARE(r.header("Accept"), QByteArray("text/event-stream"));
        QVERIFY(!r.hasHeader("Authorization"));
        QVERIFY(!r.hasHeader("Content-Type"));
        QCOMPARE(r.query.value("sid"), QStringLiteral("5"));
    }

    void cancellingAStreamClosesItsConnection() {
        auto channel = server->sse("POST", "/vantrel/api/chat");
        std::unique_ptr<SseStream> stream(client->streamPost(client->base() + "/chat", Json::object()));
        QSignalSpy events(stream.get(), &SseStream::event);
        QSignalSpy finished(stream.get(), &SseStream::finished);
        QSignalSpy failed(stream.get(), &SseStream::failed);
        stream->start();
        QTRY_VERIFY(channel->isOpen());
        channel->send("token", "1");
        QTRY_COMPARE(events.size(), 1);
        stream->cancel();
        QTRY_VERIFY(!channel->isOpen());
        channel->send("token", "2");
        QTest::qWait(100);
        QCOMPARE(events.size(), 1);
        QCOMPARE(finished.size() + failed.size(), 0);
    }

    void aStreamDestroyedWhileItRetriesStopsRetrying() {
        timings().retryDelays = {300ms, 300ms, 300ms};
        server->on("POST", "/vantrel/api/chat", FakeReply::drop());
        auto* stream = client->streamPost(client->base() + "/chat", Json::object());
        stream->start();
        QTRY_COMPARE(server->count("/vantrel/api/chat"), 1);
        delete stream;
        QTest::qWait(800);
        QCOMPARE(server->count("/vantrel/api/chat"), 1);
    }
};

QTEST_GUILESS_MAIN(TestTransport)
#include "tst_transport.moc"
