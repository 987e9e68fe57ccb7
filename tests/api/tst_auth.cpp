/*
 * Tests ApiClient's sign-in, profile and password calls, and User's JSON reading, against a
 * FakeTenantServer. init() gives each test function, and each data row, a fresh server and a
 * client with 5 ms retry delays. A test registers canned or held replies per method and path, runs
 * one call through runTask, and checks three things: the result or failure text, the request the
 * server logged, and how many sessionExpired() signals were counted. Two local helpers turn a
 * finished task into either its value or a failure string, so data rows can compare failures as
 * plain text.
 */
#include "api/api_client.h"
#include "api/user.h"
#include "net/network_error.h"
#include "support/fake_tenant_server.h"
#include "support/run_task.h"

#include <QtTest>
#include <qcoro/qcorotask.h>

using namespace vantrel::api;
using vantrel::test::FakeReply;
using vantrel::test::FakeTenantServer;

// FakeReply has to be a registered metatype to serve as a QTest data column read back with QFETCH.
Q_DECLARE_METATYPE(vantrel::test::FakeReply)

namespace {
// The error text of a failed call ("format: ..." for a FormatError), or a null text on success.
template <typename T> QString failureOf(QCoro::Task<T>&& task) {
    // runTask drives the coroutine and reports whether it finished and, if it threw, what it
    // threw.
    const auto outcome = vantrel::test::runTask(std::move(task));
    // A task runTask left undone must not be mistaken for a success, which is shown as a null
    // string.
    if (!outcome.done)
        return QStringLiteral("unfinished");
    // The template keyword is required because errorAs is a member template of a type that depends
    // on T.
    if (auto e = outcome.template errorAs<ApiError>())
        return e->message();
    if (auto e = outcome.template errorAs<FormatError>())
        return QStringLiteral("format: ") + e->message();
    // Any other exception still counts as a failure, so a null string comes back only when no
    // error was recorded.
    if (outcome.error)
        return QStringLiteral("other: ") + outcome.errorText();
    return QString();
}
// qFatal ends the whole test run; QVERIFY cannot be used here because its early return does not
// fit a function that returns T.
template <typename T> T valueOf(QCoro::Task<T>&& task) {
    auto outcome = vantrel::test::runTask(std::move(task));
    if (!outcome.ok())
        qFatal("call failed: %s", qPrintable(outcome.errorText()));
    return *outcome.value;
}
} // namespace

// The client and the expiry counter are rebuilt for every slot and row, so counts such as expired
// start at 0 in each test.
class TestAuth : public QObject {
    Q_OBJECT

    std::unique_ptr<FakeTenantServer> server;
    std::unique_ptr<ApiClient> client;
    int expired = 0; // the client's sessionExpired() signals

private slots:
    void init() {
        ApiClient::Timings quick;
        // Three 5 ms delays keep retried calls short in time.
        quick.retryDelays = {std::chrono::milliseconds{5}, std::chrono::milliseconds{5},
                             std::chrono::milliseconds{5}};
        server = std::make_unique<FakeTenantServer>();
        // The base ends in /vantrel while routes are registered under /vantrel/api, so the client
        // adds /api to each path itself.
        client = std::make_unique<ApiClient>(server->baseUrl() + QStringLiteral("/vantrel"), quick);
        expired = 0;
        // With this as context the lambda is dropped along with the test object; each
        // sessionExpired() signal adds one.
        connect(client.get(), &ApiClient::sessionExpired, this, [this] { ++expired; });
    }
    void cleanup() {
        client.reset();
        server.reset();
    }

    void loginGivesTheTokenAndSendsNoAuthorization() {
        client->setToken(QStringLiteral("old-token")); // an earlier session's token is not sent
        server->on("POST", "/vantrel/api/auth/login", FakeReply::json(R"({"token":"tok-42"})"));
        server->on("GET", "/vantrel/api/auth/me", FakeReply::json(R"({"user":{"id":1}})"));
        // The padded slug, the non-ASCII name and the blank password show that values are sent
        // exactly as given.
        const LoginResult r = valueOf(client->login(" acme ", "张三", "  "));
        QCOMPARE(r.token, QStringLiteral("tok-42"));
        QCOMPARE(client->token(), std::optional<QString>("tok-42"));

        const auto login = server->last("/vantrel/api/auth/login");
        QVERIFY(login);
        // The stale token set above must not leak into the login request.
        QVERIFY(!login->hasHeader("Authorization"));
        QCOMPARE(login->header("Content-Type"), QByteArray("application/json"));
        // The values go unchanged (no trimming here), in this key order.
        QCOMPARE(login->body, QByteArray(R"({"tenantSlug":" acme ","username":"张三","password":"  "})"));

        // The profile call that follows carries the token login just stored, as a Bearer header.
        valueOf(client->meRaw());
        QCOMPARE(server->last("/vantrel/api/auth/me")->header("Authorization"), QByteArray("Bearer tok-42"));
    }

    void loginFailures_data() {
        QTest::addColumn<FakeReply>("reply");
        QTest::addColumn<QString>("expected");
        // The same hint is used for any HTML reply, whatever its status: %1 takes the status and
        // %2 takes ApiClient::defaultServer().
        const QString hint =
            QStringLiteral("服务器返回了非接口数据（HTTP %1）。通常是「服务器地址」填写有误，请点右上角 ⚙ "
                           "检查：SaaS 应为 %2（不要带 /api、/auth 等后缀）");
        QTest::newRow("refusal with 401")
            << FakeReply::json(R"({"error":"账号或密码错误"})", 401) << QStringLiteral("账号或密码错误");
        // An error key wins even with status 200 and a token present.
        QTest::newRow("error even on 200")
            << FakeReply::json(R"({"error":"团队已停用","token":"t"})") << QStringLiteral("团队已停用");
        // An error value that is not text is shown as its compact JSON.
        QTest::newRow("error that is not text")
            << FakeReply::json(R"({"error":{"code":7}})", 400) << QStringLiteral(R"({"code":7})");
        // When there is no usable error text, the message falls back to a generic one that carries
        // the HTTP status.
        QTest::newRow("500 without error")
            << FakeReply::json(R"({"detail":"boom"})", 500) << QStringLiteral("登录失败（HTTP 500）");
        QTest::newRow("null error") << FakeReply::json(R"({"error":null})", 503)
                                    << QStringLiteral("登录失败（HTTP 503）");
        QTest::newRow("html 502") << FakeReply::text("<html><body>Bad Gateway</body></html>", 502,
                                                     "text/html")
                                  << hint.arg(502).arg(ApiClient::defaultServer());
        QTest::newRow("html 200") << FakeReply::text("<!doctype html><title>portal</title>", 200, "text/html")
                                  << hint.arg(200).arg(ApiClient::defaultServer());
        // A reply with no token, or with a token that is not text, is a FormatError, which
        // failureOf prefixes with "format: ".
        QTest::newRow("no token") << FakeReply::json(R"({"ok":true})")
                                  << QStringLiteral("format: 服务器回复中没有登录令牌");
        QTest::newRow("token not text")
            << FakeReply::json(R"({"token":42})") << QStringLiteral("format: 服务器回复中没有登录令牌");
        // The lone 0xff byte is invalid UTF-8, and it is rejected before any token is looked for.
        QTest::newRow("malformed utf-8") << FakeReply::json("{\"token\":\"\xff\"}")
                                         << QStringLiteral("format: 服务器回复不是有效的 UTF-8 文本");
    }
    void loginFailures() {
        QFETCH(FakeReply, reply);
        QFETCH(QString, expected);
        server->on("POST", "/vantrel/api/auth/login", reply);
        QCOMPARE(failureOf(client->login("acme", "u", "p")), expected);
        // A failed login stores no token, and even a 401 here raises no expiry signal.
        QVERIFY(!client->token());
        QCOMPARE(expired, 0); // a refused sign-in signs nobody out
    }

    void meRaw_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("expected");
        // An object body is returned unchanged.
        QTest::newRow("profile") << QByteArray(R"({"user":{"id":1},"tenant":{"edition":"education"}})")
                                 << QByteArray(R"({"user":{"id":1},"tenant":{"edition":"education"}})");
        // Any body that is not an object, whether a list or not JSON at all, comes back as {}.
        QTest::newRow("list") << QByteArray("[1,2]") << QByteArray("{}");
        QTest::newRow("not json") << QByteArray("hello") << QByteArray("{}");
    }
    void meRaw() {
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, expected);
        client->setToken(QStringLiteral("t"));
        server->on("GET", "/vantrel/api/auth/me", FakeReply::json(body));
        QCOMPARE(dumpJson(valueOf(client->meRaw())), expected);
    }

    void meRawRefusalSignalsTheExpiry() {
        client->setToken(QStringLiteral("t"));
        // A 401 on the profile call both fails with the expiry text and raises exactly one
        // sessionExpired().
        server->on("GET", "/vantrel/api/auth/me", FakeReply::json(R"({"error":"unauthorized"})", 401));
        QCOMPARE(failureOf(client->meRaw()), QStringLiteral("登录已失效，请重新登录"));
        QCOMPARE(expired, 1);
    }

    // A server that takes the request and says nothing: sign-in and the profile end with a
    // time-out instead of waiting for good.
    void aSilentServerEndsSignInAndProfile() {
        ApiClient::Timings t = client->timings();
        // A 300 ms silence limit ends held calls quickly; runTask is given 10 s, so it is the
        // client's limit that ends them and done must be true.
        t.silenceLimit = std::chrono::milliseconds{300};
        client->setTimings(t);
        server->hold("POST", "/vantrel/api/auth/login", FakeReply::json(R"({"token":"late"})"));
        server->hold("GET", "/vantrel/api/auth/me", FakeReply::json("{}"));
        const auto login = vantrel::test::runTask(client->login("acme", "u", "p"), std::chrono::seconds{10});
        QVERIFY(login.done);
        QCOMPARE(login.errorAs<vantrel::net::NetworkError>()->kind(),
                 vantrel::net::NetworkError::Kind::Timeout);
        QVERIFY(!client->token());
        client->setToken(QStringLiteral("t"));
        const auto me = vantrel::test::runTask(client->meRaw(), std::chrono::seconds{10});
        QVERIFY(me.done);
        QCOMPARE(me.errorAs<vantrel::net::NetworkError>()->kind(), vantrel::net::NetworkError::Kind::Timeout);
        // The login that timed out was sent only once, despite the configured retry delays.
        QCOMPARE(server->count("/vantrel/api/auth/login"), 1);
        // The held replies go out now, before cleanup() destroys the client and the server.
        server->release("POST", "/vantrel/api/auth/login");
        server->release("GET", "/vantrel/api/auth/me");
    }

    void changePassword() {
        client->setToken(QStringLiteral("t"));
        server->on("POST", "/vantrel/api/auth/change-password", FakeReply::json(R"({"ok":true})"));
        // A null string means the call succeeded.
        QCOMPARE(failureOf(client->changePassword("old-pw", "new-pw")), QString());
        const auto req = server->last("/vantrel/api/auth/change-password");
        QCOMPARE(req->body, QByteArray(R"({"currentPassword":"old-pw","newPassword":"new-pw"})"));
        QCOMPARE(req->header("Authorization"), QByteArray("Bearer t"));

        server->on("POST", "/vantrel/api/auth/change-password",
                   FakeReply::json(R"({"error":"当前密码不正确"})"));
        QCOMPARE(failureOf(client->changePassword("x", "y")), QStringLiteral("当前密码不正确"));
        server->on("POST", "/vantrel/api/auth/change-password", FakeReply::json("{}", 401));
        // Only this 401 raises the signal, so the count is 1.
        QCOMPARE(failureOf(client->changePassword("x", "y")), QStringLiteral("登录已失效，请重新登录"));
        QCOMPARE(expired, 1);
    }

    void userFromJson_data() {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QByteArray>("written");
        // An id given as digit text becomes a number, and a missing display_name falls back to the
        // username.
        QTest::newRow("id as text, no display name")
            << QByteArray(R"({"id":"42","username":"li"})")
            << QByteArray(R"({"id":42,"username":"li","display_name":"li","role":"","department":null})");
        // For an empty object, role defaults to "" and department to null.
        QTest::newRow("empty")
            << QByteArray("{}")
            << QByteArray(R"({"id":0,"username":"","display_name":"","role":"","department":null})");
        // A numeric username or department is turned into text, and governance is kept when it is
        // an object.
        QTest::newRow("texts of numbers, governance kept")
            << QByteArray(
                   R"({"id":7,"username":1001,"display_name":"王五","role":"admin","department":12,"governance":{"a":true}})")
            << QByteArray(
                   R"({"id":7,"username":"1001","display_name":"王五","role":"admin","department":"12","governance":{"a":true}})");
        // An id that is not an integer becomes 0, a null display_name falls back to the username,
        // and a governance that is not an object is dropped.
        QTest::newRow("governance not an object, id not an integer")
            << QByteArray(R"({"id":"x","username":"u","display_name":null,"governance":[1]})")
            << QByteArray(R"({"id":0,"username":"u","display_name":"u","role":"","department":null})");
    }
    void userFromJson() {
        QFETCH(QByteArray, json);
        QFETCH(QByteArray, written);
        const User user = User::fromJson(*parseJson(json));
        QCOMPARE(dumpJson(user.toJson()), written);
        // Reading back what toJson wrote must give an equal User.
        QVERIFY(User::fromJson(user.toJson()) == user);
    }
};

// The tests need an event loop for network replies but no GUI.
QTEST_GUILESS_MAIN(TestAuth)
#include "tst_auth.moc"
