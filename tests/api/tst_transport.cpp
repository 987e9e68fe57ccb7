/*
 * Checks ApiClient's transport against an in-process fake tenant server. It covers address
 * normalisation and encoding, header choice, the JSON envelope and its error mapping, retries of
 * network failures, the timed, silence, whole-call and drain limits, blind posts, multipart
 * uploads, SSE streams, and cancellation through contexts and bound views. Each test function and
 * data row gets a fresh server and a client with short retry delays from init, and cleanup
 * destroys both. runTask drives a call to its end, and drain runs an event loop until a stream
 * finishes, fails or times out. Log lines the code must emit are declared with ignoreMessage, so
 * QtTest fails if a declared line never appears.
 */
#include "api/api_client.h"
#include "api/attachment.h"
#include "api/call_shapes.h"
#include "api/intel_records.h"
#include "api/user.h"
#include "api/workflow_records.h"
#include "build_config.h"
#include "support/fake_tenant_server.h"
#include "support/run_task.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using namespace vantrel::api;
using namespace std::chrono_literals;
using vantrel::net::HttpResponse;
using vantrel::net::NetworkError;
using vantrel::test::FakeReply;
using vantrel::test::FakeTenantServer;
using vantrel::test::runTask;
using vantrel::test::sseFrame;

// Registers FakeReply with the meta-type system, so it can be a data column and be read back with
// QFETCH.
Q_DECLARE_METATYPE(vantrel::test::FakeReply)

namespace {

// Builds a response with just a status and a body, so ApiClient::json can be checked without any
// transfer.
HttpResponse response(int status, const QByteArray& body) {
    HttpResponse r;
    r.head.status = status;
    r.body = body;
    return r;
}

// This is the info line logged before each retry, numbered from 0. Callers pass the address
// without its query. If a query reached the log, the declared line would not match and the test
// would fail for the missing message.
QString retryLine(int n, const QString& methodAndUrl) {
    return QStringLiteral("[api] 网络瞬断，第 %1 次重试：%2").arg(n).arg(methodAndUrl);
}

// What a finished SSE stream gave: its events' names and data, and its error text.
struct StreamResult {
    // Holds one name per event in arrival order; data holds the same events' payloads at the same
    // index.
    QStringList events;
    QList<Json> data;
    // Holds the text given to failed(). It stays empty when the stream finished or the limit ran
    // out.
    QString error;
    // Set only by finished(). If the limit ran out, this stays false and error stays empty.
    bool finished = false;
};

// Every connection uses the local loop as its context. So the lambdas that write into result are
// disconnected when the loop is destroyed on return, and a late signal cannot touch the returned
// value.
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
    // Started only after all connections exist, so nothing the stream emits is missed.
    stream->start();
    loop.exec();
    return result;
}

} // namespace

// QtTest runs init before and cleanup after each test function and each data row, so no state
// crosses rows.
class TestTransport : public QObject {
    Q_OBJECT

    std::unique_ptr<FakeTenantServer> server;
    // Built in init with the quick timings and the token tok-1. Tests that need another address or
    // no token make a local ApiClient instead.
    std::unique_ptr<ApiClient> client;
    int expired = 0; // the client's sessionExpired() signals

    // Three delays mean three retries, four attempts in all, which the retry tests count. Every
    // other limit keeps its default unless a test changes it.
    static ApiClient::Timings quick() {
        ApiClient::Timings t;
        t.retryDelays = {20ms, 40ms, 80ms};
        return t;
    }
    // Reads, changes and writes back the whole timings, so a test alters one limit and keeps the
    // quick retry delays. The plain function pointer accepts only capture-free lambdas.
    void setTimings(void (*change)(ApiClient::Timings&)) {
        ApiClient::Timings t = client->timings();
        change(t);
        client->setTimings(t);
    }

private slots:
    void init() {
        server = std::make_unique<FakeTenantServer>();
        client = std::make_unique<ApiClient>(server->baseUrl(), quick());
        client->setToken(QStringLiteral("tok-1"));
        // Reset for every row. The connection below counts this client's sessionExpired signals,
        // and destroying the client in cleanup drops the connection.
        expired = 0;
        connect(client.get(), &ApiClient::sessionExpired, this, [this] { ++expired; });
    }
    void cleanup() {
        // The client goes before the server it talks to.
        client.reset();
        server.reset();
    }

    // ---- addresses -------------------------------------------------------------------------

    void normalizeServer_data() {
        // A missing scheme becomes https, and a scheme in any case is lowered. A path with a
        // vantrel segment is cut just after it. An api segment in any case is cut off with
        // everything after it, and an empty remainder becomes /vantrel. Any other path is kept as
        // typed, and blank input gives the default server.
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
        // A host that merely begins with the letters http is not taken for a scheme.
        QTest::newRow("host starting with http") << "httpgw.corp"
                                                 << "https://httpgw.corp/vantrel";
        QTest::newRow("upper-case https") << "HTTPS://h.example"
                                          << "https://h.example/vantrel";
        QTest::newRow("mixed-case http") << "Http://h.example:81/"
                                         << "http://h.example:81/vantrel";
        // A host named api is not an api path segment, so the path is still added.
        QTest::newRow("host named api") << "https://api"
                                        << "https://api/vantrel";
    }
    void normalizeServer() {
        QFETCH(QString, typed);
        QFETCH(QString, expected);
        // With the variable unset, the fallback is the build-time VANTREL_DEFAULT_SERVER.
        qunsetenv("VANTREL_DEFAULT_SERVER");
        QCOMPARE(ApiClient::normalizeServer(typed), expected);
    }

    // The environment variable overrides the build-time default, also for a blank typed address.
    // It is unset again so later tests see the build value.
    void defaultServerFromTheEnvironment() {
        qputenv("VANTREL_DEFAULT_SERVER", "https://env.example/vantrel");
        QCOMPARE(ApiClient::defaultServer(), QStringLiteral("https://env.example/vantrel"));
        QCOMPARE(ApiClient::normalizeServer(QString()), QStringLiteral("https://env.example/vantrel"));
        qunsetenv("VANTREL_DEFAULT_SERVER");
        QCOMPARE(ApiClient::defaultServer(), QStringLiteral(VANTREL_DEFAULT_SERVER));
    }

    // An http address with a port is kept apart from the added /vantrel, and base() appends /api.
    // localPort shows the request reached the port as typed.
    void anHttpAddressWithAPortIsUsedAsTyped() {
        server->on("GET", "/vantrel/api/ping", FakeReply::json(R"({"pong":true})"));
        QCOMPARE(client->server(), server->baseUrl() + "/vantrel");
        QCOMPARE(client->base(), server->baseUrl() + "/vantrel/api");
        auto out = runTask(jsonCall(*client, Request::get("/ping")));
        QVERIFY2(out.ok(), qPrintable(out.errorText()));
        QCOMPARE(out.value->dump(), std::string(R"({"pong":true})"));
        QCOMPARE(server->last("/vantrel/api/ping")->localPort, server->port());
    }

    void encodingOfQueriesAndSegments() {
        // Every byte outside the unreserved set is percent-encoded, and non-ASCII text is encoded
        // as its UTF-8 bytes. A space becomes %20, never a plus sign.
        QCOMPARE(encodeComponent(QStringLiteral("a b/c?d&e=f")), QStringLiteral("a%20b%2Fc%3Fd%26e%3Df"));
        QCOMPARE(encodeComponent(QStringLiteral("中")), QStringLiteral("%E4%B8%AD"));
        QCOMPARE(encodeComponent(QStringLiteral("-._~")), QStringLiteral("-._~"));
        QCOMPARE(Query().text(), QString());
        // An empty Query prints nothing. Otherwise the text starts with a question mark, and
        // numbers are written in decimal.
        QCOMPARE(Query().add("q", QStringLiteral("x y")).add("n", 7).text(), QStringLiteral("?q=x%20y&n=7"));
        // A value in a path segment stays one segment: dots alone are written out too.
        QCOMPARE(segment(QStringLiteral("..")), QStringLiteral("%2E%2E"));
        QCOMPARE(segment(QStringLiteral(".")), QStringLiteral("%2E"));
        // Three dots are not a dot segment and stay as they are; a slash is encoded so the value
        // remains one segment.
        QCOMPARE(segment(QStringLiteral("...")), QStringLiteral("..."));
        QCOMPARE(segment(QStringLiteral("../x")), QStringLiteral("..%2Fx"));
        QCOMPARE(segment(-7), QStringLiteral("-7"));
    }

    // ---- headers ---------------------------------------------------------------------------

    void authHeaders() {
        // A client that never got a token sends only the JSON content type. With tok-1 set, a
        // bearer Authorization follows it.
        ApiClient anonymous(server->baseUrl());
        QCOMPARE(anonymous.authHeaders(), (vantrel::net::Headers{{"Content-Type", "application/json"}}));
        QCOMPARE(client->authHeaders(), (vantrel::net::Headers{{"Content-Type", "application/json"},
                                                               {"Authorization", "Bearer tok-1"}}));
    }

    void requestHeaders_data() {
        // The enums travel as ints in the data columns and are cast back in requestHeaders.
        QTest::addColumn<int>("accepts");
        QTest::addColumn<int>("credential");
        QTest::addColumn<bool>("body");
        QTest::addColumn<QStringList>("headers");
        const int json = int(Accepts::Json), events = int(Accepts::EventStream), bare = int(Accepts::Bare);
        const int none = int(Credential::Kind::None), bearer = int(Credential::Kind::Bearer),
                  guest = int(Credential::Kind::Guest);
        // Content-Type comes for JSON requests even without a body, for event-stream requests only
        // with a body, and never for bare ones. Accept comes only for event streams. Authorization
        // uses the client token for Bearer, the credential's own token for Guest, and nothing for
        // None. The order is always Content-Type, Accept, Authorization.
        QTest::newRow("json call") << json << bearer << false
                                   << QStringList{"Content-Type: application/json",
                                                  "Authorization: Bearer tok-1"};
        QTest::newRow("sign-in") << json << none << true << QStringList{"Content-Type: application/json"};
        QTest::newRow("guest post") << json << guest << true
                                    << QStringList{"Content-Type: application/json",
                                                   "Authorization: Bearer g-9"};
        QTest::newRow("hooked stream")
            << events << bearer << true
            << QStringList{"Content-Type: application/json", "Accept: text/event-stream",
                           "Authorization: Bearer tok-1"};
        QTest::newRow("resume") << events << bearer << false
                                << QStringList{"Accept: text/event-stream", "Authorization: Bearer tok-1"};
        QTest::newRow("device channel")
            << events << none << false << QStringList{"Accept: text/event-stream"};
        // An upload sends only Authorization; its content type comes from the multipart body.
        QTest::newRow("upload") << bare << bearer << true << QStringList{"Authorization: Bearer tok-1"};
        QTest::newRow("no headers at all") << bare << none << false << QStringList{};
    }
    void requestHeaders() {
        QFETCH(int, accepts);
        QFETCH(int, credential);
        QFETCH(bool, body);
        QFETCH(QStringList, headers);
        Request request = Request::post("/x", body ? std::optional<Json>(Json::object()) : std::nullopt);
        request.accepts = Accepts(accepts);
        // Every row carries the guest token g-9, but only the Guest kind puts it in a header.
        request.credential = {Credential::Kind(credential), QStringLiteral("g-9")};
        QStringList got;
        for (const auto& [name, value] : request.headers(QStringLiteral("tok-1")))
            got << QString::fromUtf8(name + ": " + value);
        QCOMPARE(got, headers);
        // Without a token of its own the client sends no Authorization; a guest token goes as given.
        const auto anonymous = request.headers(std::nullopt);
        const bool hasAuthorization = std::any_of(anonymous.cbegin(), anonymous.cend(),
                                                  [](const auto& h) { return h.first == "Authorization"; });
        // So only a guest request still carries Authorization when the client has no token.
        QCOMPARE(hasAuthorization, Credential::Kind(credential) == Credential::Kind::Guest);
    }

    // Even a body-less GET carries the JSON content type. The POST body is compact JSON with
    // non-ASCII written as raw UTF-8. It is sent with a Content-Length and without chunked
    // encoding.
    void callsCarryTheAuthHeaders() {
        server->on("GET", "/vantrel/api/g", FakeReply::json("{}"));
        server->on("POST", "/vantrel/api/p", FakeReply::json("{}"));
        QVERIFY(runTask(jsonCall(*client, Request::get("/g"))).ok());
        QVERIFY(runTask(jsonCall(*client, Request::post("/p", Json{{"k", "值"}, {"n", 1}}))).ok());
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
        // For a non-error status, 304 included, the parsed body comes back with its key order and
        // float form intact. A body that is not JSON becomes a JSON string, and an empty body
        // becomes the empty string.
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("expected"); // the value's JSON text, or "error: <text>"
        QTest::newRow("object") << 200 << QByteArray(R"({"b":1,"a":2})") << R"({"b":1,"a":2})";
        QTest::newRow("integer") << 200 << QByteArray("17") << "17";
        QTest::newRow("float") << 200 << QByteArray("17.0") << "17.0";
        QTest::newRow("text") << 200 << QByteArray(R"("hi")") << R"("hi")";
        QTest::newRow("null") << 200 << QByteArray("null") << "null";
        QTest::newRow("true") << 201 << QByteArray("true") << "true";
        QTest::newRow("not json") << 200 << QByteArray("plain words") << R"("plain words")";
        QTest::newRow("empty") << 204 << QByteArray() << R"("")";
        QTest::newRow("chinese text") << 200 << QByteArray("你好") << R"("你好")";
        QTest::newRow("redirect status") << 304 << QByteArray("[1]") << "[1]";
        // A 401 gives the fixed sign-in message whatever its body. Another error status gives HTTP
        // and the code, plus the error key's text when the body is a JSON object with that key.
        QTest::newRow("401") << 401 << QByteArray(R"({"error":"x"})") << "error: 登录已失效，请重新登录";
        QTest::newRow("500") << 500 << QByteArray("boom") << "error: HTTP 500";
        QTest::newRow("404 json") << 404 << QByteArray(R"({"error":"x"})")
                                  << "error: HTTP 404: x";
        // A malformed body throws FormatError for a success status and for a 401. A 500 with such
        // a body still fails with just its status.
        QTest::newRow("malformed") << 200 << QByteArray("\"\xff\"") << "format";
        QTest::newRow("malformed 401") << 401 << QByteArray("\xc3") << "format";
        QTest::newRow("malformed 500") << 500 << QByteArray("a\xed\xa0\x80") << "error: HTTP 500";
    }
    void json() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, expected);
        QString got;
        try {
            // The static json is called directly on a built response, and each outcome is turned
            // into one string so every row has one comparison.
            got = QString::fromStdString(ApiClient::json(response(status, body)).dump());
        } catch (const ApiError& e) {
            got = QStringLiteral("error: ") + e.message();
        } catch (const FormatError&) {
            got = QStringLiteral("format");
        }
        QCOMPARE(got, expected);
    }

    void a401ToAJsonCallSignalsTheExpiryOnce_data() {
        // Each shape that reads the reply of a 401 must fire sessionExpired exactly once.
        QTest::addColumn<QString>("shape");
        QTest::newRow("json") << "json";
        QTest::newRow("timed") << "timed";
        QTest::newRow("quiet") << "quiet";
        QTest::newRow("error key") << "error key";
    }
    void a401ToAJsonCallSignalsTheExpiryOnce() {
        QFETCH(QString, shape);
        server->on("GET", "/vantrel/api/me", FakeReply::json(R"({"error":"expired"})", 401));
        const Request request = Request::get("/me");
        const Json fallback("fallback");
        // The signal comes before the failure reaches the caller.
        int expiredBeforeTheFailure = -1;
        auto call = [&]() -> QCoro::Task<Json> {
            try {
                if (shape == "timed")
                    co_return co_await timedJsonCall(*client, request);
                if (shape == "quiet")
                    co_return co_await quietJsonCall(*client, request, fallback);
                if (shape == "error key")
                    co_return co_await errorKeyJsonCall(*client, request);
                co_return co_await jsonCall(*client, request);
            } catch (...) {
                expiredBeforeTheFailure = expired;
                throw;
            }
        };
        auto out = runTask(call());
        // The quiet shape turns the 401 into its fallback but still signals the expiry.
        if (shape == "quiet") {
            QCOMPARE(out.value->dump(), std::string(R"("fallback")"));
        } else {
            QCOMPARE(out.errorAs<ApiError>()->message(), QStringLiteral("登录已失效，请重新登录"));
            QCOMPARE(expiredBeforeTheFailure, 1);
        }
        QCOMPARE(expired, 1);
        // A 401 is answered once and never retried.
        QCOMPARE(server->count("/vantrel/api/me"), 1);
    }

    void errorKey_data() {
        // errorKeyJsonCall fails with the text of a top-level error key, and a number becomes its
        // digits. A null error, an object without the key and an array come back unchanged. With
        // an error status the key's text stands alone, without the HTTP prefix.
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
            << 400 << QByteArray(R"({"error":"bad"})") << "error: bad";
    }
    void errorKey() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, expected);
        server->on("POST", "/vantrel/api/k", FakeReply::json(body, status));
        auto out = runTask(errorKeyJsonCall(*client, Request::post("/k", Json::object())));
        const QString got = out.ok() ? QString::fromStdString(out.value->dump())
                                     : QStringLiteral("error: ") + out.errorAs<ApiError>()->message();
        QCOMPARE(got, expected);
    }

    void quietCalls_data() {
        // Every failure kind gives the fallback; only the 401 also fires sessionExpired.
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("expiries");
        QTest::newRow("500") << "500" << 0;
        QTest::newRow("401") << "401" << 1;
        QTest::newRow("network") << "network" << 0;
        QTest::newRow("malformed") << "malformed" << 0;
        QTest::newRow("timed out") << "timeout" << 0;
    }
    void quietCalls() {
        QFETCH(QString, kind);
        QFETCH(int, expiries);
        // The limit matters only for the timeout row, which wraps timedJsonCall in quietly.
        setTimings([](ApiClient::Timings& t) { t.timedCallLimit = 200ms; });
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
        // A dropped connection is retried three times, and each retry logs one line.
        if (kind == "network")
            for (int n = 0; n < 3; ++n)
                QTest::ignoreMessage(QtInfoMsg, QRegularExpression("网络瞬断"));
        const Request request = Request::get("/q");
        const Json fallback{{"fallback", true}};
        auto out = runTask(kind == "timeout" ? quietly(timedJsonCall(*client, request), fallback)
                                             : quietJsonCall(*client, request, fallback));
        QVERIFY(out.ok());
        QCOMPARE(out.value->dump(), std::string(R"({"fallback":true})"));
        QCOMPARE(expired, expiries);
        if (kind == "timeout") {
            // The late reply reaches its request before the server goes.
            server->release("GET", "/vantrel/api/q");
            QTRY_COMPARE(server->heldCount("GET", "/vantrel/api/q"), 0);
            // The wait lets the released reply be handled before cleanup destroys the server.
            QTest::qWait(100);
        }
    }

    // ---- retries ---------------------------------------------------------------------------

    void networkFailuresAreRetriedThreeTimes() {
        // Delays of 100, 200 and 400 ms mean at least 700 ms pass before the fourth attempt fails.
        // That is the lower bound checked below.
        setTimings([](ApiClient::Timings& t) { t.retryDelays = {100ms, 200ms, 400ms}; });
        server->on("GET", "/vantrel/api/flaky", FakeReply::drop());
        const QString url = server->baseUrl() + "/vantrel/api/flaky";
        for (int n = 0; n < 3; ++n)
            QTest::ignoreMessage(QtInfoMsg, qPrintable(retryLine(n, "GET " + url)));
        QElapsedTimer clock;
        clock.start();
        auto out =
            runTask(jsonCall(*client, Request::get("/flaky", Query().add("token", "secret").add("x", "1"))));
        const qint64 elapsed = clock.elapsed();
        const auto err = out.errorAs<NetworkError>();
        QVERIFY2(err, qPrintable(out.errorText()));
        // A connection closed without a reply fails as a protocol error, and its text leaves out
        // the query.
        QCOMPARE(err->kind(), NetworkError::Kind::Protocol);
        QVERIFY(!err->text().contains(QLatin1String("secret")));
        // One request and its three retries.
        QCOMPARE(server->count("/vantrel/api/flaky"), 4);
        QVERIFY2(elapsed >= 700, qPrintable(QString::number(elapsed)));
        QVERIFY2(elapsed < 3000, qPrintable(QString::number(elapsed)));
    }

    void aRetryThatSucceedsGivesTheReply() {
        // The third attempt succeeds, so only retries 0 and 1 are logged.
        server->onSequence("POST", "/vantrel/api/once",
                           {FakeReply::drop(), FakeReply::drop(), FakeReply::json(R"({"ok":1})")});
        const QString url = server->baseUrl() + "/vantrel/api/once";
        QTest::ignoreMessage(QtInfoMsg, qPrintable(retryLine(0, "POST " + url)));
        QTest::ignoreMessage(QtInfoMsg, qPrintable(retryLine(1, "POST " + url)));
        auto out = runTask(jsonCall(*client, Request::post("/once", Json{{"n", 1}})));
        QVERIFY2(out.ok(), qPrintable(out.errorText()));
        QCOMPARE(out.value->dump(), std::string(R"({"ok":1})"));
        const auto requests = server->requests("/vantrel/api/once");
        QCOMPARE(requests.size(), 3);
        // Each retry sends the same body again.
        for (const auto& r : requests)
            QCOMPARE(r.body, QByteArray(R"({"n":1})"));
    }

    void aConnectionRefusedIsRetriedToo() {
        // Nothing listens on closedPort, so every attempt is refused. A refusal is retried like a
        // drop and ends as a Connect failure.
        ApiClient refused(QStringLiteral("http://127.0.0.1:%1").arg(vantrel::test::closedPort()), quick());
        for (int n = 0; n < 3; ++n)
            QTest::ignoreMessage(QtInfoMsg, QRegularExpression("网络瞬断，第 \\d 次重试：GET"));
        auto out = runTask(jsonCall(refused, Request::get("/x")));
        QCOMPARE(out.errorAs<NetworkError>()->kind(), NetworkError::Kind::Connect);
    }

    // A network failure reads in Chinese, whichever shape met it: the failure's kind and the
    // server's host and port (%1: the port), never the path, the query or libcurl's English, which
    // goes to the "[net]" log line of each attempt.
    void networkFailuresReadInChinese_data() {
        QTest::addColumn<QString>("shape"); // "json", "timed" or "stream"
        QTest::addColumn<FakeReply>("reply"); // a held reply for "timed"
        QTest::addColumn<bool>("refused");    // sent to a port where nothing listens
        QTest::addColumn<QString>("text");
        // A closed connection and a non-HTTP answer read as a transfer error, a refused port as a
        // connection failure, and a timed call past its limit as a time-out.
        QTest::newRow("connection closed without a reply")
            << "json" << FakeReply::drop() << false << u"网络传输出错（127.0.0.1:%1）"_qs;
        QTest::newRow("not HTTP") << "json" << FakeReply::garbage() << false << u"网络传输出错（127.0.0.1:%1）"_qs;
        QTest::newRow("refused") << "json" << FakeReply() << true << u"无法连接服务器（127.0.0.1:%1）"_qs;
        QTest::newRow("reply stream, closed without a reply")
            << "stream" << FakeReply::drop() << false << u"网络传输出错（127.0.0.1:%1）"_qs;
        QTest::newRow("reply stream, refused")
            << "stream" << FakeReply() << true << u"无法连接服务器（127.0.0.1:%1）"_qs;
        // The 200 ms limit set by the test appears in the text as 0.2 seconds.
        QTest::newRow("timed call past its limit")
            << "timed" << FakeReply::json("{}") << false << u"网络请求超时（127.0.0.1:%1）：0.2 秒内没有收到回复"_qs;
    }
    void networkFailuresReadInChinese() {
        QFETCH(QString, shape);
        QFETCH(FakeReply, reply);
        QFETCH(bool, refused);
        QFETCH(QString, text);
        ApiClient::Timings timings = quick();
        timings.timedCallLimit = 200ms;
        // Refused rows point the client at a closed port; the other rows use the fake server.
        const quint16 port = refused ? vantrel::test::closedPort() : server->port();
        // The address already ends in /vantrel, so requests land on the path below.
        ApiClient api(QStringLiteral("http://127.0.0.1:%1/vantrel").arg(port), timings);
        api.setToken(QStringLiteral("tok-1"));
        const QString path = QStringLiteral("/vantrel/api/x");
        // A timed row holds the reply until the limit passes. A reachable row answers at once, by
        // POST for the stream. A refused row declares the per-attempt [net] line instead: its
        // reason after the colon starts with a Latin letter.
        if (shape == u"timed")
            server->hold("GET", path, reply);
        else if (!refused)
            server->on(shape == u"stream" ? "POST" : "GET", path, reply);
        else
            QTest::ignoreMessage(QtInfoMsg, QRegularExpression(QStringLiteral("^\\[net\\] (GET|POST) http://127.0.0.1:%1"
                                                                              "/vantrel/api/x 失败：[A-Za-z]")
                                                                   .arg(port)));
        QString got;
        if (shape == u"stream") {
            Request request = Request::post("/x", Json::object()).accepting(Accepts::EventStream);
            // A token in the query must not show up in the failure text.
            request.query.add("token", "secret");
            std::unique_ptr<SseStream> stream(hookedStream(api, request));
            got = drain(stream.get()).error;
        } else {
            const Request request = Request::get("/x", Query().add("token", "secret"));
            auto out = runTask(shape == u"timed" ? timedJsonCall(api, request) : jsonCall(api, request));
            const auto err = out.errorAs<NetworkError>();
            QVERIFY2(err, qPrintable(out.errorText()));
            // what() carries the same text, so code that prints what() shows the same message.
            QCOMPARE(err->text(), QString::fromUtf8(err->what()));
            got = err->text();
        }
        // %1 in the expected text is filled with the port actually used.
        QCOMPARE(got, text.arg(port));
        if (shape == u"timed") {
            server->release("GET", path);
            QTRY_COMPARE(server->heldCount("GET", path), 0);
        }
    }

    void statusesAreNeverRetried_data() {
        // Error statuses, 429 and 503 included, end the call at once: one request, and a message
        // of HTTP, the code and the error key's text.
        QTest::addColumn<int>("status");
        QTest::newRow("503") << 503;
        QTest::newRow("502") << 502;
        QTest::newRow("500") << 500;
        QTest::newRow("429") << 429;
    }
    void statusesAreNeverRetried() {
        QFETCH(int, status);
        server->on("GET", "/vantrel/api/s", FakeReply::json(R"({"error":"busy"})", status));
        QElapsedTimer clock;
        clock.start();
        auto out = runTask(jsonCall(*client, Request::get("/s")));
        QCOMPARE(out.errorAs<ApiError>()->message(), QStringLiteral("HTTP %1: busy").arg(status));
        QCOMPARE(server->count("/vantrel/api/s"), 1);
        QVERIFY(clock.elapsed() < 1000);
    }

    void aBodyThatBreaksOffIsNotRetried() {
        // The reply starts with a 200 head and its body is cut short. A failure after the reply
        // has begun is not retried.
        server->onTruncated("GET", "/vantrel/api/cut", 200, QByteArray(1000, 'x'), 10);
        auto out = runTask(jsonCall(*client, Request::get("/cut")));
        QVERIFY(out.errorAs<NetworkError>());
        QCOMPARE(server->count("/vantrel/api/cut"), 1);
    }

    void theTimedLimitCoversTheRetries() {
        // The 300 ms limit ends the call long before the 600 ms retry delays would, and the
        // time-out text still leaves out the query.
        setTimings([](ApiClient::Timings& t) {
            t.timedCallLimit = 300ms;
            t.retryDelays = {600ms, 600ms, 600ms}; // without the limit: 1.8 s at least
        });
        server->on("GET", "/vantrel/api/t", FakeReply::drop());
        for (int n = 0; n < 3; ++n)
            QTest::ignoreMessage(QtInfoMsg, QRegularExpression("网络瞬断"));
        QElapsedTimer clock;
        clock.start();
        auto out = runTask(timedJsonCall(*client, Request::get("/t", Query().add("token", "secret"))));
        const qint64 elapsed = clock.elapsed();
        const auto err = out.errorAs<NetworkError>();
        QVERIFY2(err, qPrintable(out.errorText()));
        QCOMPARE(err->kind(), NetworkError::Kind::Timeout);
        QVERIFY(!err->text().contains(QLatin1String("secret")));
        QVERIFY2(elapsed >= 290 && elapsed < 1500, qPrintable(QString::number(elapsed)));
        // The request itself went on: its retries still reach the server.
        QTRY_COMPARE(server->count("/vantrel/api/t"), 4);
    }

    void aTimedCallDoesNotCancelItsRequest() {
        // The held reply is a 401, so if the late reply were read, expired would rise.
        setTimings([](ApiClient::Timings& t) { t.timedCallLimit = 200ms; });
        server->hold("GET", "/vantrel/api/held", FakeReply::json(R"({"late":true})", 401));
        auto out = runTask(timedJsonCall(*client, Request::get("/held")));
        QCOMPARE(out.errorAs<NetworkError>()->kind(), NetworkError::Kind::Timeout);
        QTest::qWait(100);
        QCOMPARE(server->heldCount("GET", "/vantrel/api/held"), 1); // its client is still there
        server->release("GET", "/vantrel/api/held");
        QTRY_COMPARE(server->heldCount("GET", "/vantrel/api/held"), 0);
        QTest::qWait(100);
        QCOMPARE(expired, 0); // a late reply is dropped, not read
    }

    void aTimedCallWithinItsLimit() {
        server->on("GET", "/vantrel/api/fast", FakeReply::json("[1,2]"));
        auto out = runTask(timedJsonCall(*client, Request::get("/fast")));
        QVERIFY(out.ok());
        QCOMPARE(out.value->dump(), std::string("[1,2]"));
    }

    // ---- blind posts and uploads -----------------------------------------------------------

    void blindPostIgnoresTheReply() {
        // blindPost succeeds despite a 500 with a malformed body, because it does not read the
        // reply. It still sends its JSON body and the bearer token.
        server->on("POST", "/vantrel/api/b", FakeReply::text("\xff not json", 500));
        auto out = runTask(blindPost(*client, Request::post("/b", Json{{"a", 1}})));
        QVERIFY2(out.ok(), qPrintable(out.errorText()));
        QCOMPARE(server->last("/vantrel/api/b")->body, QByteArray(R"({"a":1})"));
        QCOMPARE(server->last("/vantrel/api/b")->header("Authorization"), QByteArray("Bearer tok-1"));
    }

    void blindPostReportsANetworkFailure() {
        // A network failure is still retried three times and then reported.
        server->on("POST", "/vantrel/api/b", FakeReply::drop());
        for (int n = 0; n < 3; ++n)
            QTest::ignoreMessage(QtInfoMsg, QRegularExpression("网络瞬断"));
        auto out = runTask(blindPost(*client, Request::post("/b", Json::object())));
        QVERIFY(out.errorAs<NetworkError>());
        QCOMPARE(server->count("/vantrel/api/b"), 4);
    }

    void uploadSendsOnePartAndOnlyAuthorization() {
        // The upload is one part named file, with the UTF-8 file name and an octet-stream type.
        // Its bytes, NUL included, must arrive unchanged.
        server->on("POST", "/vantrel/api/uploads", FakeReply::json(R"({"key":"k1"})"));
        vantrel::net::MultipartFile file;
        file.fileName = QStringLiteral("报告.pdf");
        // The explicit length keeps the bytes after the NUL, which the C-string constructor would
        // drop.
        file.data = QByteArray("%PDF\x00\x01", 6);
        auto out =
            runTask(multipartUpload(*client, Request::post("/uploads").accepting(Accepts::Bare), file));
        QVERIFY2(out.ok(), qPrintable(out.errorText()));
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
        QTest::addColumn<int>("expiries");
        // An error status fails as a JSON call fails, a 401 signing the user out.
        QTest::newRow("401") << 401 << QByteArray(R"({"error":"x"})") << "登录已失效，请重新登录" << 1;
        QTest::newRow("error status") << 500 << QByteArray(R"({"key":"k1"})") << "HTTP 500"
                                      << 0;
        // ApiClient::json wraps non-JSON text as a string, but an upload reply that is not JSON
        // fails with FormatError.
        QTest::newRow("not json") << 200 << QByteArray("<html>") << "format" << 0;
        QTest::newRow("malformed") << 200 << QByteArray("\"\xff\"") << "format" << 0;
    }
    void uploadReplies() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, expected);
        QFETCH(int, expiries);
        server->on("POST", "/vantrel/api/uploads", FakeReply::text(body, status));
        vantrel::net::MultipartFile file;
        file.fileName = "a.txt";
        file.data = "a";
        auto out =
            runTask(multipartUpload(*client, Request::post("/uploads").accepting(Accepts::Bare), file));
        // An ApiError comes through errorText as its message; a FormatError is written as format.
        QCOMPARE(out.ok() ? QString::fromStdString(out.value->dump())
                          : (out.errorAs<FormatError>() ? QStringLiteral("format") : out.errorText()),
                 expected);
        QCOMPARE(expired, expiries);
    }

    // ---- streams ---------------------------------------------------------------------------

    void hookedStreamSendsItsHeadersAndPassesEvents() {
        // There are three frames. A named event, then an unnamed one that arrives as message, then
        // a last data line with no blank line after it, which is never emitted. Data that parses
        // as JSON is kept as JSON; plain text becomes a JSON string.
        server->on("POST", "/vantrel/api/chat",
                   FakeReply::sse(sseFrame("token", R"({"t":"你"})") + sseFrame("", "plain") + "data: tail"));
        // streamPost only builds the stream, with this fixture as parent; nothing is sent until
        // start.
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
        // Deleted now rather than with its parent, the fixture, which lives for the whole run.
        delete stream;
    }

    // A client that never got a token opens its stream without Authorization.
    void hookedStreamWithoutATokenSendsNoAuthorization() {
        server->on("POST", "/vantrel/api/chat", FakeReply::sse(sseFrame("done", "{}")));
        ApiClient anonymous(server->baseUrl(), quick());
        std::unique_ptr<SseStream> stream(anonymous.streamPost(anonymous.base() + "/chat", Json::object()));
        QVERIFY(drain(stream.get()).finished);
        QVERIFY(!server->last("/vantrel/api/chat")->hasHeader("Authorization"));
    }

    void hookedStreamErrors_data() {
        // A stream with an error status fails with the same text a JSON call gives, and a 401 also
        // fires sessionExpired.
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("error");
        QTest::addColumn<int>("expiries");
        QTest::newRow("401") << 401 << QByteArray(R"({"error":"expired"})") << "登录已失效，请重新登录" << 1;
        QTest::newRow("500") << 500 << QByteArray("内部错误") << "HTTP 500" << 0;
        QTest::newRow("403 json") << 403 << QByteArray(R"({"error":"no"})") << "HTTP 403: no"
                                  << 0;
    }
    // A reply with an error status is logged on one line: the method, the address without its
    // query, the status and the start of the body, its hidden characters marked.
    void aFailedReplyIsLoggedShortened() {
        // The body is over a megabyte. The log shows only its start: first, the newline as its
        // code point, 286 x and an ellipsis. The anchored pattern leaves no room for the query.
        server->on("GET", "/vantrel/api/p", FakeReply::text("first\n" + QByteArray(1 << 20, 'x'), 500));
        QTest::ignoreMessage(QtInfoMsg, QRegularExpression(QStringLiteral(
                                            "^\\[api\\] GET http://127\\.0\\.0\\.1:\\d+/vantrel/api/p "
                                            "回复 HTTP 500：first<U\\+000A>x{286}…$")));
        auto out = runTask(jsonCall(*client, Request::get("/p", Query().add("token", "s3cret"))));
        // The caller sees only the status, since the body is not JSON.
        QCOMPARE(out.errorAs<ApiError>()->message(), QStringLiteral("HTTP 500"));
    }

    void hookedStreamErrors() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, error);
        QFETCH(int, expiries);
        server->on("POST", "/vantrel/api/chat", FakeReply::text(body, status));
        std::unique_ptr<SseStream> stream(client->streamPost(client->base() + "/chat", Json::object()));
        const StreamResult result = drain(stream.get());
        QCOMPARE(result.error, error);
        // No events arrive, and the error status is not retried.
        QVERIFY(result.events.isEmpty());
        QCOMPARE(expired, expiries);
        QCOMPARE(server->count("/vantrel/api/chat"), 1);
    }

    void aHooked401DrainsForAtMostTheLimit() {
        // drainLimit caps how long a hooked stream reads the body of a 401 before it fails.
        setTimings([](ApiClient::Timings& t) { t.drainLimit = 300ms; });
        auto channel = server->sse("POST", "/vantrel/api/chat", 401);
        std::unique_ptr<SseStream> stream(client->streamPost(client->base() + "/chat", Json::object()));
        QElapsedTimer clock;
        clock.start();
        // One event keeps the body open, so only the limit can end the read.
        QTimer::singleShot(50, [channel] { channel->send("x", "1"); }); // the body never ends
        const StreamResult result = drain(stream.get());
        QCOMPARE(result.error, QStringLiteral("登录已失效，请重新登录"));
        // This is at least the 300 ms limit, with slack for timer precision.
        QVERIFY(clock.elapsed() >= 280);
        QCOMPARE(expired, 1);
    }

    void plainStreamErrors_data() {
        // plainStream never fires sessionExpired, even for a 401. The mode decides whether the
        // error key's text follows the status.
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
        const QByteArray body = R"({"error":"不在这里"})";
        server->on("GET", "/vantrel/api/events", FakeReply::text(body, status));
        // The log has the whole reply's start, and the address without the token in its query.
        QTest::ignoreMessage(QtInfoMsg, qPrintable(QStringLiteral("[api] GET %1/events 回复 HTTP %2：%3")
                                                       .arg(client->base())
                                                       .arg(status)
                                                       .arg(QString::fromUtf8(body))));
        // With no credential and a bare accept, the client's token is not sent.
        const Request request = Request::get("/events", Query().add("token", "abc"))
                                    .as(Credential::none())
                                    .accepting(Accepts::Bare);
        std::unique_ptr<SseStream> stream(plainStream(*client, request, static_cast<StreamErrorText>(mode)));
        const StreamResult result = drain(stream.get());
        QCOMPARE(result.error, error);
        QCOMPARE(expired, 0);
    }

    void plainStreamSendsExactlyItsHeaders() {
        // A GET with no credential and an event-stream accept sends only Accept and keeps its
        // query. It finishes when the server closes the channel.
        auto channel = server->sse("GET", "/vantrel/api/resume");
        const Request request = Request::get("/resume", Query().add("kind", "de").add("sid", "5"))
                                    .as(Credential::none())
                                    .accepting(Accepts::EventStream);
        std::unique_ptr<SseStream> stream(plainStream(*client, request, StreamErrorText::StatusAndBody));
        QSignalSpy events(stream.get(), &SseStream::event);
        stream->start();
        // Sending only once the channel is open makes sure the event reaches this stream.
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
        // cancel() closes the connection and drops events sent after it. It emits neither finished
        // nor failed.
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
        // The wait gives a second event time to arrive, had the connection stayed open.
        QTest::qWait(100);
        QCOMPARE(events.size(), 1);
        QCOMPARE(finished.size() + failed.size(), 0);
    }

    void aStreamDestroyedWhileItRetriesStopsRetrying() {
        // The stream is deleted during the first 300 ms retry delay. The 800 ms wait would cover
        // at least two more attempts if retries went on.
        setTimings([](ApiClient::Timings& t) { t.retryDelays = {300ms, 300ms, 300ms}; });
        server->on("POST", "/vantrel/api/chat", FakeReply::drop());
        auto* stream = client->streamPost(client->base() + "/chat", Json::object());
        stream->start();
        QTRY_COMPARE(server->count("/vantrel/api/chat"), 1);
        delete stream;
        QTest::qWait(800);
        QCOMPARE(server->count("/vantrel/api/chat"), 1);
    }
    void aStreamPostOutsideBaseSendsNothing() {
        // The address is on the server but outside base(), so the stream fails at once without
        // sending anything.
        server->on("POST", "/other/chat", FakeReply::sse(sseFrame("done", "{}")));
        std::unique_ptr<SseStream> stream(
            client->streamPost(server->baseUrl() + "/other/chat", Json::object()));
        const StreamResult result = drain(stream.get());
        QCOMPARE(result.error, QStringLiteral("请求地址不属于当前服务器"));
        QCOMPARE(server->requests().size(), 0);
    }

    // ---- contexts --------------------------------------------------------------------------

    void aContextThatGoesCancelsTheCall_data() {
        // Every shape fails Cancelled when its context dies.
        QTest::addColumn<QString>("shape");
        QTest::newRow("json") << "json";
        QTest::newRow("timed") << "timed";
        QTest::newRow("quiet") << "quiet"; // a dead caller gets no fallback either
        QTest::newRow("error key") << "error key";
        QTest::newRow("blind post") << "blind";
        QTest::newRow("upload") << "upload";
    }
    void aContextThatGoesCancelsTheCall() {
        QFETCH(QString, shape);
        server->hold("POST", "/vantrel/api/held", FakeReply::json(R"({"late":true})"));
        auto context = std::make_unique<QObject>();
        const Request request = Request::post("/held", Json::object());
        vantrel::net::MultipartFile file;
        file.fileName = "a.txt";
        file.data = "a";
        // The lambda captures nothing and takes its inputs as parameters. A coroutine keeps copies
        // of by-value parameters in its frame, while captures of the temporary lambda would be
        // gone once it returns the task.
        QCoro::Task<> call = [](QString shape, ApiClient& c, Request r, vantrel::net::MultipartFile f,
                                QObject* ctx) -> QCoro::Task<> {
            if (shape == "json")
                co_await jsonCall(c, r, ctx);
            else if (shape == "timed")
                co_await timedJsonCall(c, r, ctx);
            else if (shape == "quiet")
                co_await quietJsonCall(c, r, Json("fallback"), ctx);
            else if (shape == "error key")
                co_await errorKeyJsonCall(c, r, ctx);
            else if (shape == "blind")
                co_await blindPost(c, r, ctx);
            else
                co_await multipartUpload(c, r.accepting(Accepts::Bare), f, ctx);
        }(shape, *client, request, file, context.get());
        // The timer is armed only once the request is held, so the context dies during a live
        // transfer.
        QTRY_COMPARE(server->heldCount("POST", "/vantrel/api/held"), 1);
        QTimer::singleShot(50, [&context] { context.reset(); });
        auto out = runTask(std::move(call), 5s);
        // done shows the task ended, not that runTask's 5 s limit ran out.
        QVERIFY(out.done);
        const auto err = out.errorAs<NetworkError>();
        QVERIFY2(err, qPrintable(out.errorText()));
        QCOMPARE(err->kind(), NetworkError::Kind::Cancelled);
        // The request went with its context: the server sees its client leave.
        QTRY_COMPARE(server->heldCount("POST", "/vantrel/api/held"), 0);
        server->release("POST", "/vantrel/api/held");
        // The cancelled request is not sent again.
        QCOMPARE(server->count("/vantrel/api/held"), 1);
    }

    void aContextThatGoesStopsTheRetries() {
        // The context dies at 100 ms, inside the first 300 ms retry delay.
        setTimings([](ApiClient::Timings& t) { t.retryDelays = {300ms, 300ms, 300ms}; });
        server->on("GET", "/vantrel/api/flaky", FakeReply::drop());
        auto context = std::make_unique<QObject>();
        QTimer::singleShot(100, [&context] { context.reset(); });
        auto out = runTask(jsonCall(*client, Request::get("/flaky"), context.get()), 5s);
        QCOMPARE(out.errorAs<NetworkError>()->kind(), NetworkError::Kind::Cancelled);
        QTest::qWait(400);
        // No retry was sent after the context went.
        QCOMPARE(server->count("/vantrel/api/flaky"), 1);
    }

    void aLivingContextGetsItsResult() {
        server->on("GET", "/vantrel/api/ok", FakeReply::json(R"({"ok":1})"));
        // A context that outlives the call does not affect its result.
        QObject context;
        auto out = runTask(jsonCall(*client, Request::get("/ok"), &context));
        QVERIFY2(out.ok(), qPrintable(out.errorText()));
        QCOMPARE(out.value->dump(), std::string(R"({"ok":1})"));
    }

    // The endpoint operations through a view bound to an owner: the owner's death aborts the
    // transfer (the server sees its client leave) and fails the call as cancelled.
    void aBoundViewCancelsWithItsOwner_data() {
        // Each row calls one endpoint method of a given shape through a view made by with(), plus
        // a guest post and the sign-in.
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<std::function<QCoro::Task<>(Endpoints)>>("call");
        using Call = std::function<QCoro::Task<>(Endpoints)>;
        // Adds one row: the method and the route to hold, relative to /vantrel/api, and the call
        // to make on the view.
        const auto row = [](const char* name, const char* method, const char* path, Call call) {
            QTest::newRow(name) << QByteArray(method) << QString::fromLatin1(path) << call;
        };
        row("json", "GET", "/approvals/7",
            [](Endpoints e) -> QCoro::Task<> { co_await e.approvalDetail(7); });
        row("timed", "GET", "/notifications/unread-count",
            [](Endpoints e) -> QCoro::Task<> { co_await e.unreadCount(); });
        row("quiet", "GET", "/chat/attachment-url",
            [](Endpoints e) -> QCoro::Task<> { co_await e.attachmentUrl("k"); });
        row("error key", "POST", "/approvals/7/resolve",
            [](Endpoints e) -> QCoro::Task<> { co_await e.resolveApproval(7, Decision::Approved); });
        row("blind", "POST", "/notifications/read-all",
            [](Endpoints e) -> QCoro::Task<> { co_await e.markAllRead(); });
        row("upload", "POST", "/uploads",
            [](Endpoints e) -> QCoro::Task<> { co_await e.uploadBytes("a.png", "png"); });
        row("guest post", "POST", "/guest/handoff",
            [](Endpoints e) -> QCoro::Task<> { co_await e.feedbackHandoff(3, "g"); });
        row("sign-in", "POST", "/auth/login",
            [](Endpoints e) -> QCoro::Task<> { co_await e.login("t", "u", "p"); });
    }
    void aBoundViewCancelsWithItsOwner() {
        QFETCH(QByteArray, method);
        QFETCH(QString, path);
        QFETCH(std::function<QCoro::Task<>(Endpoints)>, call);
        const QString route = "/vantrel/api" + path;
        server->hold(method, route, FakeReply::json(R"({"ok":true})"));
        auto owner = std::make_unique<QObject>();
        // The call is already sending when the task is handed over, which the heldCount wait below
        // relies on.
        QCoro::Task<> running = call(client->with(owner.get()));
        QTRY_COMPARE(server->heldCount(method, route), 1);
        // The reset is deferred to the event loop, so the owner goes while runTask is waiting on
        // the call.
        QTimer::singleShot(0, [&owner] { owner.reset(); });
        auto out = runTask(std::move(running), 5s);
        QVERIFY(out.done);
        const auto err = out.errorAs<NetworkError>();
        QVERIFY2(err, qPrintable(out.errorText()));
        QCOMPARE(err->kind(), NetworkError::Kind::Cancelled);
        QTRY_COMPARE(server->heldCount(method, route), 0);
        server->release(method, route);
        QCOMPARE(server->count(route), 1);
    }

    // A multi-step operation stops at the owner's death: the second file is never sent.
    void aBoundUploadStopsBetweenFiles() {
        QTemporaryDir dir;
        const QString first = dir.filePath("a.txt");
        const QString second = dir.filePath("b.txt");
        // Two one-byte files; only the first may be sent.
        for (const QString& f : {first, second}) {
            QFile file(f);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("x");
        }
        server->hold("POST", "/vantrel/api/uploads", FakeReply::json(R"({"key":"k"})"));
        auto owner = std::make_unique<QObject>();
        QCoro::Task<QList<Attachment>> running = client->with(owner.get()).upload({first, second});
        QTRY_COMPARE(server->heldCount("POST", "/vantrel/api/uploads"), 1);
        // The owner goes while the first upload is held, so the second file is never sent.
        owner.reset();
        auto out = runTask(std::move(running), 5s);
        QCOMPARE(out.errorAs<NetworkError>()->kind(), NetworkError::Kind::Cancelled);
        server->release("POST", "/vantrel/api/uploads");
        QCOMPARE(server->count("/vantrel/api/uploads"), 1);
    }

    // A stream made through a bound view without a parent is its owner's: it goes with it.
    void aBoundStreamBelongsToItsOwner() {
        QObject owner;
        // QPointer becomes null if its object is deleted, so the checks cannot touch a freed
        // stream. The owner on the stack deletes the bound stream when the test returns.
        QPointer<SseStream> stream = client->with(&owner).events();
        QCOMPARE(stream->parent(), &owner);
        QPointer<SseStream> unbound = client->events();
        QCOMPARE(unbound->parent(), nullptr);
        // With no parent, nothing else deletes it.
        delete unbound.data();
    }

    void aCallOutlivesItsClient() {
        // The held 401 arrives only after the client is gone. The call still turns it into the
        // sign-in message.
        server->hold("GET", "/vantrel/api/held", FakeReply::json(R"({"error":"x"})", 401));
        auto call = jsonCall(*client, Request::get("/held"));
        QTRY_COMPARE(server->heldCount("GET", "/vantrel/api/held"), 1);
        client.reset(); // nobody left to tell of the expiry
        server->release("GET", "/vantrel/api/held");
        auto out = runTask(std::move(call));
        QCOMPARE(out.errorAs<ApiError>()->message(), QStringLiteral("登录已失效，请重新登录"));
    }

    // ---- a silent server -------------------------------------------------------------------

    // A POST of `request` in one of the whole-response shapes ("json", "quiet" with the fallback
    // "fallback", "error key", "blind", "upload" of a one-byte file, "fetch").
    static QCoro::Task<Json> callOfShape(QString shape, ApiClient& c, Request r) {
        // blind and fetch return a null Json, so both print null when they succeed.
        if (shape == "quiet")
            co_return co_await quietJsonCall(c, r, Json("fallback"));
        if (shape == "error key")
            co_return co_await errorKeyJsonCall(c, r);
        if (shape == "blind") {
            co_await blindPost(c, r);
            co_return Json();
        }
        if (shape == "upload") {
            vantrel::net::MultipartFile file;
            file.fileName = "a.txt";
            file.data = "a";
            co_return co_await multipartUpload(c, r.accepting(Accepts::Bare), file);
        }
        if (shape == "fetch") {
            co_await fetch(c, r);
            co_return Json();
        }
        co_return co_await jsonCall(c, r);
    }

    void aSilentServerFailsAWholeResponseCall_data() {
        // When the server stays silent past silenceLimit, each whole-response shape fails as a
        // time-out; the quiet one turns it into its fallback.
        QTest::addColumn<QString>("shape");
        QTest::addColumn<QString>("outcome"); // "timeout", or the value given
        QTest::newRow("json") << "json"
                              << "timeout";
        QTest::newRow("quiet") << "quiet"
                               << R"("fallback")";
        QTest::newRow("error key") << "error key"
                                   << "timeout";
        QTest::newRow("blind post") << "blind"
                                    << "timeout";
        QTest::newRow("upload") << "upload"
                                << "timeout";
        QTest::newRow("whole response") << "fetch"
                                        << "timeout";
    }
    void aSilentServerFailsAWholeResponseCall() {
        QFETCH(QString, shape);
        QFETCH(QString, outcome);
        // The limit is 300 ms, and the held reply never sends a byte.
        setTimings([](ApiClient::Timings& t) { t.silenceLimit = 300ms; });
        server->hold("POST", "/vantrel/api/silent", FakeReply::json("{}"));
        QElapsedTimer clock;
        clock.start();
        auto out = runTask(callOfShape(shape, *client, Request::post("/silent", Json::object())), 10s);
        const qint64 elapsed = clock.elapsed();
        QVERIFY(out.done);
        if (outcome == "timeout") {
            const auto err = out.errorAs<NetworkError>();
            QVERIFY2(err, qPrintable(out.errorText()));
            QCOMPARE(err->kind(), NetworkError::Kind::Timeout);
        } else {
            QCOMPARE(QString::fromStdString(out.value->dump()), outcome);
        }
        // One silence is enough: the request is not sent again.
        QVERIFY2(elapsed >= 290 && elapsed < 2000, qPrintable(QString::number(elapsed)));
        QCOMPARE(server->count("/vantrel/api/silent"), 1);
        // Releasing lets the held reply go before cleanup.
        server->release("POST", "/vantrel/api/silent");
    }

    void aBodyThatFallsSilentFailsToo() {
        setTimings([](ApiClient::Timings& t) { t.silenceLimit = 300ms; });
        auto channel = server->sse("GET", "/vantrel/api/slow"); // the head, then bytes on demand
        // These are the only bytes, sent at 150 ms. The limit restarts from them, so the failure
        // comes near 450 ms, which gives the 400 ms lower bound.
        QTimer::singleShot(150, [channel] { channel->sendRaw("[1,"); });
        QElapsedTimer clock;
        clock.start();
        auto out = runTask(jsonCall(*client, Request::get("/slow")), 10s);
        QCOMPARE(out.errorAs<NetworkError>()->kind(), NetworkError::Kind::Timeout);
        // Counted from the last byte, not from the start.
        QVERIFY2(clock.elapsed() >= 400 && clock.elapsed() < 2000,
                 qPrintable(QString::number(clock.elapsed())));
    }

    // A reply that trickles, two bytes every 10 ms in its body or a header line every 10 ms in
    // its head, never falls silent: the whole-call limit ends it with the time-out failure, and
    // the request is not sent again.
    void aTricklingReplyMeetsTheWholeCallLimit_data() {
        // With silence set to 5 s, only the 400 ms whole-call limit can end a trickle. Every row,
        // the blind one included, ends no sooner than that limit.
        QTest::addColumn<QString>("shape");
        QTest::addColumn<bool>("inHead");
        QTest::addColumn<QString>("outcome"); // "timeout", or the value given
        QTest::newRow("json, body") << "json" << false << "timeout";
        QTest::newRow("json, head") << "json" << true << "timeout";
        QTest::newRow("quiet, body") << "quiet" << false << R"("fallback")";
        QTest::newRow("error key, body") << "error key" << false << "timeout";
        QTest::newRow("blind post, body") << "blind" << false << "null"; // its body is never read
        QTest::newRow("upload, body") << "upload" << false << "timeout";
        QTest::newRow("whole response, head") << "fetch" << true << "timeout";
    }
    void aTricklingReplyMeetsTheWholeCallLimit() {
        QFETCH(QString, shape);
        QFETCH(bool, inHead);
        QFETCH(QString, outcome);
        setTimings([](ApiClient::Timings& t) {
            t.silenceLimit = 5s;
            t.wholeCallLimit = 400ms;
        });
        // In the head row no blank line ever ends the headers. In the body row a ten-million-byte
        // Content-Length keeps the body open far past the limit.
        if (inHead)
            server->onTrickle("POST", "/vantrel/api/trickle", "HTTP/1.1 200 OK\r\n", "X-A: 1\r\n", 10ms);
        else
            server->onTrickle("POST", "/vantrel/api/trickle",
                              "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
                              "Content-Length: 10000000\r\n\r\n[",
                              "1,", 10ms);
        QElapsedTimer clock;
        clock.start();
        auto out = runTask(callOfShape(shape, *client, Request::post("/trickle", Json::object())), 10s);
        const qint64 elapsed = clock.elapsed();
        QVERIFY2(out.done, "the trickle was not cut off");
        if (outcome == "timeout") {
            const auto err = out.errorAs<NetworkError>();
            QVERIFY2(err, qPrintable(out.errorText()));
            QCOMPARE(err->kind(), NetworkError::Kind::Timeout);
            // The time-out text starts with the same words as a timed call's.
            QVERIFY2(err->text().startsWith(QStringLiteral("网络请求超时（")), qPrintable(err->text()));
        } else {
            QCOMPARE(QString::fromStdString(out.value->dump()), outcome);
        }
        QVERIFY2(elapsed >= 390, qPrintable(QString::number(elapsed)));
        QCOMPARE(server->count("/vantrel/api/trickle"), 1);
    }

    // timedCallLimit ends a held call at 200 ms even though silenceLimit is 5 s.
    void theTimedCallKeepsItsOwnLimit() {
        setTimings([](ApiClient::Timings& t) {
            t.timedCallLimit = 200ms;
            t.silenceLimit = 5s;
        });
        server->hold("GET", "/vantrel/api/held", FakeReply::json("{}"));
        QElapsedTimer clock;
        clock.start();
        auto out = runTask(timedJsonCall(*client, Request::get("/held")));
        QCOMPARE(out.errorAs<NetworkError>()->kind(), NetworkError::Kind::Timeout);
        QVERIFY2(clock.elapsed() < 3000, qPrintable(QString::number(clock.elapsed()))); // not the 5 s
        server->release("GET", "/vantrel/api/held");
        QTRY_COMPARE(server->heldCount("GET", "/vantrel/api/held"), 0);
    }

    // Every long-lived stream probes its connection (first probe after 30 s idle, then every
    // 10 s, failing after 3), also when it rides a connection that a call opened before it. The
    // live events never ride one: each attempt has a connection of its own.
    void streamsProbeTheirConnection_data() {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("afterACall"); // a JSON call on the same connection first
        // Each route is one of the streams opened below. The last two rows make a JSON call first,
        // so a pooled connection already exists.
        QTest::newRow("DE reply") << QByteArray("POST") << "/chat" << false;
        QTest::newRow("resumed reply") << QByteArray("GET") << "/chat/resume" << false;
        QTest::newRow("group reply") << QByteArray("POST") << "/chat/group/7/message" << false;
        QTest::newRow("live events") << QByteArray("GET") << "/events" << false;
        QTest::newRow("help and feedback") << QByteArray("GET") << "/guest/session/4/stream" << false;
        QTest::newRow("analyst") << QByteArray("POST") << "/intel/ask" << false;
        QTest::newRow("consultation") << QByteArray("POST") << "/intel/consultations/3/ask" << false;
        QTest::newRow("DE reply on a pooled connection") << QByteArray("POST") << "/chat" << true;
        QTest::newRow("live events after a call") << QByteArray("GET") << "/events" << true;
    }
    void streamsProbeTheirConnection() {
        QFETCH(QByteArray, method);
        QFETCH(QString, path);
        QFETCH(bool, afterACall);
        const QString route = "/vantrel/api" + path;
        auto channel = server->sse(method, route);
        // The ping leaves an idle connection behind that a following stream can reuse.
        if (afterACall) {
            server->on("GET", "/vantrel/api/ping", FakeReply::json("{}"));
            QVERIFY(runTask(jsonCall(*client, Request::get("/ping"))).done);
        }
        // Maps each route to the client method that opens that stream; open.value picks the one
        // for this row.
        const QHash<QString, std::function<SseStream*()>> open{
            {"/chat", [&] { return client->streamDEMessage(1, std::nullopt, "你好"); }},
            {"/chat/resume", [&] { return client->resume("5"); }},
            {"/chat/group/7/message", [&] { return client->streamGroupMessage(7, "大家好"); }},
            {"/events", [&] { return client->events(); }},
            {"/guest/session/4/stream", [&] { return client->feedbackStream(4, "guest-1"); }},
            {"/intel/ask", [&] { return client->intelAsk("行情", {}); }},
            {"/intel/consultations/3/ask", [&] { return client->intelConsultationAsk(3, "行情"); }},
        };
        std::unique_ptr<SseStream> stream(open.value(path)());
        stream->start();
        QTRY_VERIFY(channel->isOpen());
        const auto request = *server->last(route);
        if (afterACall) {
            const int pinged = server->last("/vantrel/api/ping")->connectionId;
            // The live events must open a connection of their own; every other stream reuses the
            // ping's.
            if (path == "/events")
                QVERIFY(request.connectionId != pinged);
            else
                QCOMPARE(request.connectionId, pinged);
        }
        const auto probes = vantrel::test::clientKeepAlive(request);
        QVERIFY(probes);
        QVERIFY(probes->on);
        QCOMPARE(probes->idleSeconds, 30);
        QCOMPARE(probes->intervalSeconds, 10);
        QCOMPARE(probes->probes, 3);
    }

    void streamsMayStaySilent() {
        // silenceLimit applies only to whole-response calls. A stream that stays quiet for 600 ms
        // still delivers its next event and does not fail.
        setTimings([](ApiClient::Timings& t) { t.silenceLimit = 200ms; });
        auto channel = server->sse("POST", "/vantrel/api/chat");
        std::unique_ptr<SseStream> stream(client->streamPost(client->base() + "/chat", Json::object()));
        QSignalSpy events(stream.get(), &SseStream::event);
        QSignalSpy failed(stream.get(), &SseStream::failed);
        stream->start();
        QTRY_VERIFY(channel->isOpen());
        QTest::qWait(600); // three silence limits
        channel->send("token", "1");
        QTRY_COMPARE(events.size(), 1);
        QCOMPARE(failed.size(), 0);
    }
};

// QTEST_GUILESS_MAIN provides the QCoreApplication event loop that runTask, drain and the QTRY
// macros need.
QTEST_GUILESS_MAIN(TestTransport)
#include "tst_transport.moc"
