// The help-and-feedback family against the fake tenant server: the user's own calls and the guest
// calls that carry the session's guest token.

#include "api/attachment.h"
#include "api/feedback_records.h"
#include "endpoint_fixture.h"

#include <QTemporaryDir>

using namespace vantrel::api;
using namespace vantrel::test;

// Tests ApiClient's help-and-feedback calls against the fake server. Each test function gets a
// client from setUpClient, and the expired counts compared below assume the counter starts at zero
// in each function.
class TestEndpointsFeedback : public QObject, public EndpointFixture {
    Q_OBJECT
private slots:
    void init() { setUpClient(); }
    void cleanup() { tearDownClient(); }

    // Each row pairs a reply with the expected "sessionId token" text or error message. The id may
    // be a number or numeric text ("42" gives 42). Unreadable text gives 0 rather than a failure,
    // and a missing token gives an empty token. A missing or null id, or a reply that is a list
    // rather than a map, gives the fixed create-session failure text.
    void session_data() {
        QTest::addColumn<FakeReply>("reply");
        QTest::addColumn<QString>("result");

        QTest::newRow("session") << FakeReply::json(R"({"sessionId":42,"token":"g+1/2","streamUrl":"/x"})")
                                 << "42 g+1/2";
        QTest::newRow("id as text, no token") << FakeReply::json(R"({"sessionId":"42"})") << "42 ";
        QTest::newRow("unreadable id") << FakeReply::json(R"({"sessionId":"abc","token":"t"})") << "0 t";
        QTest::newRow("no session id") << FakeReply::json(R"({"token":"t"})") << "error: 创建反馈会话失败";
        QTest::newRow("null session id")
            << FakeReply::json(R"({"sessionId":null})") << "error: 创建反馈会话失败";
        QTest::newRow("list") << FakeReply::json(R"([{"sessionId":1}])") << "error: 创建反馈会话失败";
        QTest::newRow("http error") << FakeReply::text("down", 502) << "error: HTTP 502";
    }
    // The session call posts an empty body with the user's own bearer token (tok-1), unlike the
    // guest calls below. The request checks run after both outcomes, so error rows are held to the
    // same request shape.
    void session() {
        QFETCH(FakeReply, reply);
        QFETCH(QString, result);
        server->on("POST", apiPath("/feedback/session"), reply);
        QString got;
        try {
            const FeedbackSession s = await(client->feedbackSession());
            // Joining with a space gives "42 " when the token is absent; that is how the second
            // row sees the empty token.
            got = QString::number(s.sessionId) + QLatin1Char(' ') + s.token;
        } catch (const ApiError& e) {
            got = QStringLiteral("error: ") + e.message();
        }
        QCOMPARE(got, result);
        const auto req = server->last(apiPath("/feedback/session"));
        QCOMPARE(req->body, QByteArray());
        QCOMPARE(req->header("Authorization"), QByteArray("Bearer tok-1"));
    }

    // Both of the user's own calls turn a 401 into the sign-in-expired message, and each emits
    // sessionExpired once, so two failed calls give expired == 2.
    void userCallsSignOutOn401() {
        server->on("POST", apiPath("/feedback/session"), FakeReply::json("{}", 401));
        QCOMPARE(failureOf(client->feedbackSession()), QStringLiteral("登录已失效，请重新登录"));
        server->on("GET", apiPath("/feedback/messages"), FakeReply::json("{}", 401));
        QCOMPARE(failureOf(client->feedbackMessages(3)), QStringLiteral("登录已失效，请重新登录"));
        QCOMPARE(expired, 2);
    }

    // The "messages" array comes back as is, keeping keys such as human and sender_user_id, and
    // the session id travels in the query string. When "messages" is a map rather than an array,
    // the result is an empty list, not an error.
    void messages() {
        server->on(
            "GET", apiPath("/feedback/messages"),
            FakeReply::json(
                R"({"messages":[{"role":"user","content":"打不开"},{"role":"assistant","human":true,"sender_user_id":5}]})"));
        QCOMPARE(
            compact(await(client->feedbackMessages(42))),
            QStringLiteral(
                R"([{"role":"user","content":"打不开"},{"role":"assistant","human":true,"sender_user_id":5}])"));
        QCOMPARE(server->last(apiPath("/feedback/messages"))->rawTarget,
                 QByteArray("/vantrel/api/feedback/messages?sessionId=42"));
        server->on("GET", apiPath("/feedback/messages"), FakeReply::json(R"({"messages":{"role":"user"}})"));
        QCOMPARE(compact(await(client->feedbackMessages(42))), QStringLiteral("[]"));
    }

    // The guest stream puts the guest token in the query, percent-encoded ("g+1/2" becomes
    // "g%2B1%2F2"), and sends neither Authorization nor Content-Type. An empty token still sends
    // "token=". A 401 only fails the stream with "HTTP 401" and leaves expired at 0.
    void guestStream() {
        server->on("GET", apiPath("/guest/session/42/stream"),
                   FakeReply::sse(sseFrame("message", R"({"role":"assistant","content":"您好"})")));
        const StreamRun run = runStream(client->feedbackStream(42, QStringLiteral("g+1/2")));
        QVERIFY(run.finished);
        QCOMPARE(run.events, QStringList{R"(message={"role":"assistant","content":"您好"})"});
        const auto req = server->last(apiPath("/guest/session/42/stream"));
        QCOMPARE(req->rawTarget, QByteArray("/vantrel/api/guest/session/42/stream?token=g%2B1%2F2"));
        QVERIFY(!req->hasHeader("Authorization"));
        QVERIFY(!req->hasHeader("Content-Type"));

        server->on("GET", apiPath("/guest/session/42/stream"), FakeReply::text("invalid token", 401));
        QCOMPARE(runStream(client->feedbackStream(42, QString())).error,
                 std::optional<QString>("HTTP 401"));
        QCOMPARE(server->last(apiPath("/guest/session/42/stream"))->rawTarget,
                 QByteArray("/vantrel/api/guest/session/42/stream?token="));
        QCOMPARE(expired, 0);
    }

    // Each row pairs a guest POST with its path and exact JSON body. "attachments" appears only
    // when a list is passed, and each attachment in it is written as name and key.
    void guestPosts_data() {
        QTest::addColumn<ApiOp>("op");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("body");

        QTest::newRow("send, no attachments") << ApiOp([](ApiClient& c) -> QCoro::Task<> {
            co_await c.feedbackSend(42, QStringLiteral("g-1"), QStringLiteral("截图如下"));
        }) << "/guest/session/42/message" << QByteArray(R"({"message":"截图如下"})");
        QTest::newRow("send with attachments")
            << ApiOp([](ApiClient& c) -> QCoro::Task<> {
                   const QList<Attachment> list{
                       Attachment(QStringLiteral("a.png"), {}, QStringLiteral("fb/1"))};
                   co_await c.feedbackSend(42, QStringLiteral("g-1"), QStringLiteral("截图如下"), list);
               })
            << "/guest/session/42/message"
            << QByteArray(R"({"message":"截图如下","attachments":[{"name":"a.png","key":"fb/1"}]})");
        QTest::newRow("hand-off") << ApiOp([](ApiClient& c) -> QCoro::Task<> {
            co_await c.feedbackHandoff(42, QStringLiteral("g-1"));
        }) << "/guest/handoff" << QByteArray(R"({"sessionId":42,"token":"g-1"})");
    }
    // The captured request must carry the guest token, not the user's, as its bearer, along with a
    // JSON content type.
    void guestPosts() {
        QFETCH(ApiOp, op);
        QFETCH(QString, path);
        QFETCH(QByteArray, body);
        const auto req = requestOf(op, "POST", path);
        QVERIFY(req);
        QCOMPARE(req->body, body);
        QCOMPARE(req->header("Authorization"), QByteArray("Bearer g-1")); // the guest token, not the user's
        QCOMPARE(req->header("Content-Type"), QByteArray("application/json"));

        // The reply is not read; an error status gives "HTTP <status>" and signs nobody out.
        server->on("POST", apiPath(path), FakeReply::text("not json"));
        // A 200 whose body is not JSON still succeeds (failureOf gives an empty string), because
        // the reply body is never parsed.
        QCOMPARE(failureOf(op(*client)), QString());
        server->on("POST", apiPath(path), FakeReply::json(R"({"error":"expired"})", 401));
        QCOMPARE(failureOf(op(*client)), QStringLiteral("HTTP 401"));
        server->on("POST", apiPath(path), FakeReply::text("x", 500));
        QCOMPARE(failureOf(op(*client)), QStringLiteral("HTTP 500"));
        // Neither the 401 nor the 500 emitted sessionExpired.
        QCOMPARE(expired, 0);
    }

    void attachmentUrl_data() {
        QTest::addColumn<FakeReply>("reply");
        QTest::addColumn<QString>("result");

        QTest::newRow("url") << FakeReply::json(R"({"url":"https:\/\/files.example/a.png?sig=1"})")
                             << "https://files.example/a.png?sig=1";
        QTest::newRow("null url") << FakeReply::json(R"({"url":null})") << "<none>";
        QTest::newRow("list") << FakeReply::json(R"(["https:\/\/x"])") << "<none>";
        QTest::newRow("refused guest token") << FakeReply::json(R"({"error":"bad token"})", 401)
                                             << "error: HTTP 401: bad token";
        QTest::newRow("http error") << FakeReply::text("gone", 404) << "error: HTTP 404";
    }
    // Both the key and the guest token go in the query, percent-encoded: the space becomes %20,
    // "/" becomes %2F and "+" becomes %2B. No Authorization header is sent. The request checks run
    // after errors too.
    void attachmentUrl() {
        QFETCH(FakeReply, reply);
        QFETCH(QString, result);
        server->on("GET", apiPath("/guest/attachment"), reply);
        QString got;
        try {
            got = show(
                await(client->feedbackAttachmentUrl(QStringLiteral("fb/1 a.png"), QStringLiteral("g+1"))));
        } catch (const ApiError& e) {
            got = QStringLiteral("error: ") + e.message();
        }
        QCOMPARE(got, result);
        // A refused guest token says nothing about the user's own sign-in.
        QCOMPARE(expired, 0);
        const auto req = server->last(apiPath("/guest/attachment"));
        QCOMPARE(req->rawTarget, QByteArray("/vantrel/api/guest/attachment?key=fb%2F1%20a.png&token=g%2B1"));
        QVERIFY(!req->hasHeader("Authorization"));
        QVERIFY(!req->hasHeader("Content-Type"));
    }

    // hooks is the expected expired count. Every row expects 0, so no upload reply signs the user
    // out, not even a 401.
    void upload_data() {
        QTest::addColumn<FakeReply>("reply");
        QTest::addColumn<QString>("result");
        QTest::addColumn<int>("hooks"); // sessionExpired() emitted

        // A 200 with a key stores the attachment, and its size arrives here as the text "12". A
        // 200 with "error", or a map or list without a key, fails. A body that is not JSON raises
        // FormatError rather than ApiError.
        QTest::newRow("stored") << FakeReply::json(R"({"key":"fb/9","name":"a b.png","size":"12"})")
                                << "fb/9 a b.png 12" << 0;
        QTest::newRow("error") << FakeReply::json(R"({"error":"文件过大"})") << "error: 文件过大" << 0;
        QTest::newRow("empty list") << FakeReply::json("[]") << "error: 附件上传失败" << 0;
        QTest::newRow("null key and error")
            << FakeReply::json(R"({"key":null,"error":null})") << "error: 附件上传失败" << 0;
        QTest::newRow("not JSON") << FakeReply::text("<html>") << "format" << 0;
        // An error status fails, even with a "key" in its body: with the reply's own "error" text,
        // else with the status; none signs the user out.
        QTest::newRow("error status") << FakeReply::json(R"({"error":"文件过大"})", 413) << "error: 文件过大" << 0;
        QTest::newRow("error status with a key")
            << FakeReply::json(R"({"key":"fb/9","error":"存储已满"})", 507) << "error: 存储已满" << 0;
        QTest::newRow("error status without words")
            << FakeReply::json(R"({"key":"fb/9"})", 500) << "error: HTTP 500" << 0;
        QTest::newRow("error status, not JSON") << FakeReply::text("<html>", 502) << "error: HTTP 502" << 0;
        QTest::newRow("401 with words") << FakeReply::json(R"({"error":"附件服务未登录"})", 401)
                                        << "error: 附件服务未登录" << 0;
        QTest::newRow("401") << FakeReply::json(R"({"key":"fb/9"})", 401) << "error: HTTP 401" << 0;
        // Server text is shown on one short line: the bidi control U+202E is written out as
        // "<U+202E>", and the text is cut at the newline and ends with an ellipsis.
        QTest::newRow("a server's words shown on one short line")
            << FakeReply::json(R"({"error":"\u202e文件过大\n第二行"})", 413) << "error: <U+202E>文件过大…" << 0;
    }
    // The file is written into a temporary directory, then uploaded with the user's bearer token
    // as one multipart part named "file" with type application/octet-stream.
    void upload() {
        QFETCH(FakeReply, reply);
        QFETCH(QString, result);
        QFETCH(int, hooks);
        QTemporaryDir dir;
        // A Windows-style name: the part after the last backslash is the file name.
        const QString path = dir.filePath(QStringLiteral("C:\\docs\\a b.png"));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("PNGDATA");
        f.close();
        server->on("POST", apiPath("/feedback/attachment"), reply);
        QString got;
        try {
            // The upload sends the file's bytes, which are compared with "PNGDATA" below.
            const Attachment a = await(client->feedbackUpload(path));
            got = show(a.key) + QLatin1Char(' ') + show(a.name) + QLatin1Char(' ') + show(a.size);
        } catch (const ApiError& e) {
            got = QStringLiteral("error: ") + e.message();
        } catch (const FormatError&) {
            got = QStringLiteral("format");
        }
        QCOMPARE(got, result);
        const auto req = server->last(apiPath("/feedback/attachment"));
        // The part checks run on every row, failing ones included, so the request shape never
        // depends on the reply.
        QCOMPARE(req->parts.size(), 1);
        QCOMPARE(req->parts.at(0).name, QStringLiteral("file"));
        QCOMPARE(req->parts.at(0).fileName, QStringLiteral("a b.png"));
        QCOMPARE(req->parts.at(0).contentType, QStringLiteral("application/octet-stream"));
        QCOMPARE(req->parts.at(0).content, QByteArray("PNGDATA"));
        QCOMPARE(req->header("Authorization"), QByteArray("Bearer tok-1"));
        QCOMPARE(expired, hooks);
    }
};

// QTEST_GUILESS_MAIN runs the slots without a GUI application. The .moc include is required
// because the Q_OBJECT class is declared in this .cpp file.
QTEST_GUILESS_MAIN(TestEndpointsFeedback)
#include "tst_endpoints_feedback.moc"
