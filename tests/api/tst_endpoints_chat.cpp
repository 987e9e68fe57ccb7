// The chat family against the fake tenant server: requests as the server sees them, replies read
// into records, the timed, quiet and blind call shapes, and the reply and live event streams.

#include "api/chat_records.h"
#include "endpoint_fixture.h"

using namespace vantrel::api;
using namespace vantrel::test;

// QObject provides the test slots; EndpointFixture provides the server, the client with token
// tok-1, the expiry counter and the runners.
class TestEndpointsChat : public QObject, public EndpointFixture {
    Q_OBJECT
private slots:
    // setUpClient runs for every slot and data row, building a new server and client and resetting
    // expired to 0.
    void init() { setUpClient(); }
    void cleanup() { tearDownClient(); }

    // The path column is the route the server matches, without any query; target is the raw
    // request line, query included, so encoding can be checked byte for byte.
    void requests_data() {
        QTest::addColumn<ApiOp>("op");
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("target"); // as sent, below /vantrel/api
        QTest::addColumn<QByteArray>("body");

        QTest::newRow("digital employees")
            << ApiOp([](ApiClient& c) -> QCoro::Task<> { co_await c.digitalEmployees(); })
            << QByteArray("GET") << "/chat/digital-employees" << QByteArray("/chat/digital-employees")
            << QByteArray();
        QTest::newRow("sessions") << ApiOp([](ApiClient& c) -> QCoro::Task<> { co_await c.sessions(); })
                                  << QByteArray("GET") << "/chat/sessions" << QByteArray("/chat/sessions")
                                  << QByteArray();
        QTest::newRow("de history") << ApiOp([](ApiClient& c) -> QCoro::Task<> {
            co_await c.messages(QStringLiteral("de"), 5);
        }) << QByteArray("GET") << "/chat/sessions/5/messages"
                                    << QByteArray("/chat/sessions/5/messages") << QByteArray();
        // A beforeId of 100 becomes a query parameter, while the route stays
        // /chat/groups/7/messages.
        QTest::newRow("group history before") << ApiOp([](ApiClient& c) -> QCoro::Task<> {
            co_await c.messages(QStringLiteral("group"), 7, 100);
        }) << QByteArray("GET") << "/chat/groups/7/messages"
                                              << QByteArray("/chat/groups/7/messages?beforeId=100")
                                              << QByteArray();
        QTest::newRow("peer history")
            << ApiOp([](ApiClient& c) -> QCoro::Task<> { co_await c.messages(QStringLiteral("peer"), 3); })
            << QByteArray("GET") << "/chat/peers/3/messages" << QByteArray("/chat/peers/3/messages")
            << QByteArray();
        // The space and the & are percent-encoded (%20, %26), so the session id cannot split the
        // query; kind=de is added by the client.
        QTest::newRow("generation check encoded")
            << ApiOp([](ApiClient& c) -> QCoro::Task<> {
                   co_await c.generationActive(QStringLiteral("12 a&b"));
               })
            << QByteArray("GET") << "/chat/generation-active"
            << QByteArray("/chat/generation-active?kind=de&sid=12%20a%26b") << QByteArray();
        // Cancel sends kind and sid in a JSON body rather than in the query.
        QTest::newRow("cancel stream") << ApiOp([](ApiClient& c) -> QCoro::Task<> {
            co_await c.cancelStream(QStringLiteral("group"), QStringLiteral("8"));
        }) << QByteArray("POST") << "/chat/cancel"
                                       << QByteArray("/chat/cancel")
                                       << QByteArray(R"({"kind":"group","sid":"8"})");
        QTest::newRow("pending questions")
            << ApiOp([](ApiClient& c) -> QCoro::Task<> { co_await c.pendingQuestions(9); })
            << QByteArray("GET") << "/chat/pending-questions"
            << QByteArray("/chat/pending-questions?conversationId=9") << QByteArray();
        // The answers map goes out as given, and the conversation id is sent as text.
        QTest::newRow("answer question")
            << ApiOp([](ApiClient& c) -> QCoro::Task<> {
                   Json answers = Json::object(); // built outside the co_await expression (GCC 12)
                   answers["q1"] = Json::array({"A"});
                   co_await c.answerQuestion(QStringLiteral("t1"), answers, QStringLiteral("9"));
               })
            << QByteArray("POST") << "/chat/answer-question" << QByteArray("/chat/answer-question")
            << QByteArray(R"({"toolCallId":"t1","answers":{"q1":["A"]},"conversationId":"9"})");
        QTest::newRow("resolve block question")
            << ApiOp([](ApiClient& c) -> QCoro::Task<> {
                   co_await c.resolveBlockQuestion(QStringLiteral("t2"), QStringLiteral("继续"),
                                                   QStringLiteral("9"));
               })
            << QByteArray("POST") << "/chat/resolve-block-question"
            << QByteArray("/chat/resolve-block-question")
            << QByteArray(R"({"toolCallId":"t2","answerText":"继续","conversationId":"9"})");
        QTest::newRow("cancel question")
            << ApiOp([](ApiClient& c) -> QCoro::Task<> { co_await c.cancelQuestion(QStringLiteral("t3")); })
            << QByteArray("POST") << "/chat/cancel-question" << QByteArray("/chat/cancel-question")
            << QByteArray(R"({"toolCallId":"t3"})");
    }
    // requestOf answers with {} and swallows any failure, so only the request the client built is
    // judged.
    void requests() {
        QFETCH(ApiOp, op);
        QFETCH(QByteArray, method);
        QFETCH(QString, path);
        QFETCH(QByteArray, target);
        QFETCH(QByteArray, body);
        const auto req = requestOf(op, method, path);
        QVERIFY(req);
        QCOMPARE(req->method, method);
        QCOMPARE(req->rawTarget, "/vantrel/api" + target);
        QCOMPARE(req->body, body);
        // Every call in the table, GETs with empty bodies included, carries the bearer token and a
        // JSON Content-Type.
        QCOMPARE(req->header("Authorization"), QByteArray("Bearer tok-1"));
        QCOMPARE(req->header("Content-Type"), QByteArray("application/json"));
    }

    void listsReadTheirItems() {
        // Each of the four items becomes an entry, including null and a bare number: id "2" reads
        // as 2, and an item without a name gets the default name.
        server->on("GET", apiPath("/chat/digital-employees"),
                   FakeReply::json(R"([{"id":1,"name":"小岚"},null,{"id":"2"},5])"));
        const QList<DigitalEmployee> des = await(client->digitalEmployees());
        QCOMPARE(des.size(), 4);
        QCOMPARE(des.at(0).name, QStringLiteral("小岚"));
        QCOMPARE(des.at(2).id, 2);
        QCOMPARE(des.at(3).name, QStringLiteral("数字员工"));

        // A reply wrapped in an object instead of a bare list yields no sessions.
        server->on("GET", apiPath("/chat/sessions"), FakeReply::json(R"({"items":[{"id":1}]})"));
        QVERIFY(await(client->sessions()).isEmpty());

        server->on(
            "GET", apiPath("/chat/sessions/4/messages"),
            FakeReply::json(R"({"messages":[{"id":1,"role":"user","content":"你好"},"x"],"hasMore":true})"));
        const MessagesPage page = await(client->messages(QStringLiteral("de"), 4));
        QCOMPARE(page.messages.size(), 2);
        QCOMPARE(page.messages.at(1).role, QStringLiteral("assistant"));
        QVERIFY(page.hasMore);

        // A bare list, without the messages wrapper, gives an empty page with hasMore false.
        server->on("GET", apiPath("/chat/peers/4/messages"), FakeReply::json(R"([{"id":1}])"));
        const MessagesPage bare = await(client->messages(QStringLiteral("peer"), 4));
        QVERIFY(bare.messages.isEmpty() && !bare.hasMore);

        server->on("GET", apiPath("/chat/pending-questions"),
                   FakeReply::json(R"({"questions":[{"toolCallId":"a"},3]})"));
        // The questions array is passed through as is, including the non-object 3; a questions
        // value that is not an array gives [].
        QCOMPARE(compact(await(client->pendingQuestions(1))), QStringLiteral(R"([{"toolCallId":"a"},3])"));
        server->on("GET", apiPath("/chat/pending-questions"), FakeReply::json(R"({"questions":{"a":1}})"));
        QCOMPARE(compact(await(client->pendingQuestions(1))), QStringLiteral("[]"));
    }

    void timedCallsFailAtTheirLimit() {
        // A 200 ms limit applies to timed calls; a held route never answers, so the history call
        // fails with a timeout.
        setTiming(&ApiClient::Timings::timedCallLimit, std::chrono::milliseconds{200});
        server->hold("GET", apiPath("/chat/sessions/1/messages"), FakeReply::json("{}"));
        QCOMPARE(failureOf(client->messages(QStringLiteral("de"), 1)), QStringLiteral("network timeout"));
        // The generation check is timed too, but quiet: it reads as not active.
        server->hold("GET", apiPath("/chat/generation-active"), FakeReply::json(R"({"active":true})"));
        QCOMPARE(compact(await(client->generationActive(QStringLiteral("1")))),
                 QStringLiteral(R"({"active":false})"));
        // Let the late replies reach their clients before the server goes.
        server->release("GET", apiPath("/chat/sessions/1/messages"));
        server->release("GET", apiPath("/chat/generation-active"));
        // QTRY_COMPARE keeps the event loop running until the server has sent both held replies;
        // the short wait gives the client time to take them in.
        QTRY_COMPARE(server->heldCount("GET", apiPath("/chat/sessions/1/messages")), 0);
        QTRY_COMPARE(server->heldCount("GET", apiPath("/chat/generation-active")), 0);
        QTest::qWait(100);
    }

    void errorsOfJsonCalls() {
        // A plain-text 500 reads as "HTTP 500" and signs nobody out; a 401 on a JSON call gives
        // the expiry text and one signal.
        server->on("GET", apiPath("/chat/groups/2/messages"), FakeReply::text("boom", 500));
        QCOMPARE(failureOf(client->messages(QStringLiteral("group"), 2)), QStringLiteral("HTTP 500"));
        QCOMPARE(expired, 0);
        server->on("GET", apiPath("/chat/digital-employees"), FakeReply::json("{}", 401));
        QCOMPARE(failureOf(client->digitalEmployees()), QStringLiteral("登录已失效，请重新登录"));
        QCOMPARE(expired, 1);
    }

    void generationCheck_data() {
        QTest::addColumn<FakeReply>("reply");
        QTest::addColumn<QString>("expected");
        // hooks is the expected number of sessionExpired() signals.
        QTest::addColumn<int>("hooks");

        // An active object is copied unchanged, while any failure, whatever its kind, reads as
        // {"active":false}.
        QTest::newRow("active, copied") << FakeReply::json(R"({"active":true,"startedAt":"x"})")
                                        << R"({"active":true,"startedAt":"x"})" << 0;
        QTest::newRow("500") << FakeReply::text("oops", 500) << R"({"active":false})" << 0;
        QTest::newRow("list") << FakeReply::json("[true]") << R"({"active":false})" << 0;
        QTest::newRow("not JSON") << FakeReply::text("yes") << R"({"active":false})" << 0;
        // Even though the call reads as inactive, a 401 still raises the expiry signal.
        QTest::newRow("401 still signs out") << FakeReply::json("{}", 401) << R"({"active":false})" << 1;
    }
    void generationCheck() {
        QFETCH(FakeReply, reply);
        QFETCH(QString, expected);
        QFETCH(int, hooks);
        server->on("GET", apiPath("/chat/generation-active"), reply);
        QCOMPARE(compact(await(client->generationActive(QStringLiteral("3")))), expected);
        QCOMPARE(expired, hooks);
    }

    void quietFallbackOnNetworkFailure() {
        // Nothing listens at this client's port, so every attempt fails to connect.
        auto offline = unreachableClient();
        // QTest fails the function if an ignored message never arrives, so the pattern must be
        // logged six times before the slot ends.
        for (int n = 0; n < 6; ++n)
            QTest::ignoreMessage(QtInfoMsg, QRegularExpression("网络瞬断"));
        // The quiet generation check turns the connection failure into "not active" instead of
        // throwing.
        QCOMPARE(compact(await(offline->generationActive(QStringLiteral("3")))),
                 QStringLiteral(R"({"active":false})"));
        // Blind posts report only network failures that outlast the retries.
        QCOMPARE(failureOf(offline->cancelQuestion(QStringLiteral("t"))), QStringLiteral("network connect"));
        server->on("POST", apiPath("/chat/cancel-question"), FakeReply::json(R"({"error":"x"})", 401));
        // A blind post ignores what the server answers: an error body with a 401 still counts as
        // success and raises no signal.
        QCOMPARE(failureOf(client->cancelQuestion(QStringLiteral("t"))), QString());
        QCOMPARE(expired, 0);
    }

    void deMessageBody_data() {
        QTest::addColumn<ApiOp>("unused");
        QTest::addColumn<std::optional<QString>>("sessionId");
        QTest::addColumn<bool>("extras");
        QTest::addColumn<QByteArray>("body");

        // Without a session the id is null, and attachments is null when none are given.
        QTest::newRow("new conversation")
            << ApiOp() << std::optional<QString>() << false
            << QByteArray(
                   R"({"digitalEmployeeId":3,"sessionId":null,"message":"你好","attachments":null,"archive":false})");
        // Session text that is not a number is also sent as null.
        QTest::newRow("session not a number")
            << ApiOp() << std::optional<QString>("abc") << false
            << QByteArray(
                   R"({"digitalEmployeeId":3,"sessionId":null,"message":"你好","attachments":null,"archive":false})");
        // The session text "42" is sent as the number 42, and the extras follow archive in the
        // order shown.
        QTest::newRow("education extras")
            << ApiOp() << std::optional<QString>("42") << true
            << QByteArray(
                   R"({"digitalEmployeeId":3,"sessionId":42,"message":"你好","attachments":[{"name":"a.png","key":"k"}],"archive":false,"grade":"初二","track":"数学","appendToPaperId":8})");
    }
    void deMessageBody() {
        QFETCH(std::optional<QString>, sessionId);
        QFETCH(bool, extras);
        QFETCH(QByteArray, body);
        // A single done frame lets each stream finish at once.
        server->on("POST", apiPath("/chat"), FakeReply::sse(sseFrame("done", R"({"reply":"好"})")));
        DEMessageOptions options;
        if (extras) {
            // The empty middle argument leaves no key of its own in the body: only name and key
            // are sent.
            options.attachments =
                QList<Attachment>{Attachment(QStringLiteral("a.png"), {}, QStringLiteral("k"))};
            options.grade = QStringLiteral("初二");
            options.track = QStringLiteral("数学");
            options.appendToPaperId = 8;
        }
        // runStream takes ownership of the stream and waits at most 10 s for it to finish or fail.
        const StreamRun run =
            runStream(client->streamDEMessage(3, sessionId, QStringLiteral("你好"), options));
        QVERIFY(run.finished);
        const auto req = server->last(apiPath("/chat"));
        QVERIFY(req);
        QCOMPARE(req->body, body);
        // Streaming requests ask for an event stream and still carry the bearer token.
        QCOMPARE(req->header("Accept"), QByteArray("text/event-stream"));
        QCOMPARE(req->header("Authorization"), QByteArray("Bearer tok-1"));
    }

    void replyStreamsCarryTheirEvents() {
        // Every frame, including ping with its non-object data, must arrive as an event, in order;
        // the done frame ends the stream.
        const QByteArray body =
            sseFrame("token", R"({"text":"你"})") + sseFrame("token", R"({"text":"好"})") +
            sseFrame("approval", R"({"id":5,"title":"发邮件"})") +
            sseFrame("paper_appended", R"({"paperId":2,"added":[]})") + sseFrame("ping", "1") +
            sseFrame("done", R"({"reply":"你好","attachments":[]})");
        server->on("POST", apiPath("/chat"), FakeReply::sse(body));
        const StreamRun run =
            runStream(client->streamDEMessage(1, QStringLiteral("9"), QStringLiteral("hi")));
        QVERIFY(run.finished);
        QCOMPARE(run.events, (QStringList{R"(token={"text":"你"})", R"(token={"text":"好"})",
                                          R"(approval={"id":5,"title":"发邮件"})",
                                          R"(paper_appended={"paperId":2,"added":[]})", "ping=1",
                                          R"(done={"reply":"你好","attachments":[]})"}));

        // A 401 on the reply stream makes it fail with the expiry text and raises one signal.
        server->on("POST", apiPath("/chat"), FakeReply::json("{}", 401));
        const StreamRun refused =
            runStream(client->streamDEMessage(1, QStringLiteral("9"), QStringLiteral("hi")));
        QCOMPARE(refused.error, std::optional<QString>(QStringLiteral("登录已失效，请重新登录")));
        QCOMPARE(expired, 1);
    }

    void resumeIsAPlainStream() {
        // Resume is a GET: the session id "5 6" is encoded as 5%206, and no Content-Type is sent
        // because there is no body.
        server->on("GET", apiPath("/chat/resume"), FakeReply::sse(sseFrame("token", R"({"text":"续"})")));
        const StreamRun run = runStream(client->resume(QStringLiteral("5 6")));
        QVERIFY(run.finished);
        QCOMPARE(run.events, QStringList{R"(token={"text":"续"})"});
        const auto req = server->last(apiPath("/chat/resume"));
        QCOMPARE(req->rawTarget, QByteArray("/vantrel/api/chat/resume?kind=de&sid=5%206"));
        QCOMPARE(req->header("Accept"), QByteArray("text/event-stream"));
        QCOMPARE(req->header("Authorization"), QByteArray("Bearer tok-1"));
        QVERIFY(!req->hasHeader("Content-Type"));

        // A resume failure reports only "HTTP <status>"; unlike the reply stream, its 401 raises
        // no sessionExpired().
        server->on("GET", apiPath("/chat/resume"), FakeReply::text("no such stream", 404));
        QCOMPARE(runStream(client->resume(QStringLiteral("5"))).error,
                 std::optional<QString>("HTTP 404"));
        server->on("GET", apiPath("/chat/resume"), FakeReply::text("expired", 401));
        QCOMPARE(runStream(client->resume(QStringLiteral("5"))).error,
                 std::optional<QString>("HTTP 401"));
        QCOMPARE(expired, 0);
        // A broken error body still gives the status: malformed bytes are replaced, a body cut off
        // leaves the status alone.
        server->on("GET", apiPath("/chat/resume"), FakeReply::text(QByteArray("bad \xff"), 500));
        QCOMPARE(runStream(client->resume(QStringLiteral("5"))).error,
                 std::optional<QString>(QStringLiteral("HTTP 500")));
        server->onTruncated("GET", apiPath("/chat/resume"), 502, QByteArray(100, 'x'), 10);
        QCOMPARE(runStream(client->resume(QStringLiteral("5"))).error, std::optional<QString>("HTTP 502"));
    }

    void liveEvents() {
        // The +, / and = in this token show how it is percent-encoded in the query.
        client->setToken(QStringLiteral("a+b/c=="));
        const QByteArray body =
            sseFrame("", R"({"type":"chat_sync","messageId":"90","scope":"group","conversationId":7})") +
            sseFrame("notification", R"({"id":3})");
        server->on("GET", apiPath("/events"), FakeReply::sse(body));
        const StreamRun run = runStream(client->events());
        QVERIFY(run.finished);
        QCOMPARE(run.events,
                 (QStringList{
                     R"(message={"type":"chat_sync","messageId":"90","scope":"group","conversationId":7})",
                     R"(notification={"id":3})"}));
        const auto req = server->last(apiPath("/events"));
        // The token travels only in the query, encoded as %2B, %2F and %3D, and the server decodes
        // it back; no Authorization header is sent.
        QCOMPARE(req->rawTarget, QByteArray("/vantrel/api/events?token=a%2Bb%2Fc%3D%3D"));
        QCOMPARE(req->query.value("token"), QStringLiteral("a+b/c=="));
        QVERIFY(!req->hasHeader("Authorization"));
        QVERIFY(!req->hasHeader("Content-Type"));

        server->on("GET", apiPath("/events"), FakeReply::text("token a+b/c== refused", 403));
        const StreamRun refused = runStream(client->events());
        QCOMPARE(refused.error, std::optional<QString>("HTTP 403")); // the body (and its token) is not shown
        // An empty 401 still reads as "HTTP 401", and neither refusal on the live stream raises an
        // expiry signal.
        server->on("GET", apiPath("/events"), FakeReply::text("", 401));
        QCOMPARE(runStream(client->events()).error, std::optional<QString>("HTTP 401"));
        QCOMPARE(expired, 0);
    }
};

// The tests need an event loop for replies and streams but no GUI.
QTEST_GUILESS_MAIN(TestEndpointsChat)
#include "tst_endpoints_chat.moc"
