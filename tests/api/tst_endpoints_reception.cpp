// The reception family against the fake tenant server.

#include "api/reception_records.h"
#include "endpoint_fixture.h"

using namespace vantrel::api;
using namespace vantrel::test;

// Tests ApiClient's reception calls against the fake server: the queue and leads, a session's
// transcript, replying and resolving, and how session ids are placed in the path.
class TestEndpointsReception : public QObject, public EndpointFixture {
    Q_OBJECT
private slots:
    void init() { setUpClient(); }
    void cleanup() { tearDownClient(); }

    // Only "all" adds scope=all; "pending" and any other value, such as "mine", send no query.
    void queueScopes_data() {
        QTest::addColumn<QString>("scope");
        QTest::addColumn<QByteArray>("target");
        QTest::newRow("pending") << "pending" << QByteArray("/vantrel/api/reception/queue");
        QTest::newRow("all") << "all" << QByteArray("/vantrel/api/reception/queue?scope=all");
        QTest::newRow("other") << "mine" << QByteArray("/vantrel/api/reception/queue");
    }
    void queueScopes() {
        QFETCH(QString, scope);
        QFETCH(QByteArray, target);
        server->on(
            "GET", apiPath("/reception/queue"),
            FakeReply::json(
                R"({"items":[{"session_id":7,"needs_human":true},{"id":3,"session_id":9,"status":"resolved"}],"isReceptionist":true})"));
        // The first item has no id and the second's id 3 is read as "3". pendingCount is 1: of the
        // two items, only the first has needs_human true, and the second is resolved.
        const ReceptionQueue q = await(client->receptionQueue(scope));
        QCOMPARE(server->last(apiPath("/reception/queue"))->rawTarget, target);
        QCOMPARE(q.items.size(), 2);
        QCOMPARE(q.items.at(1).id, QStringLiteral("3"));
        QCOMPARE(q.pendingCount(), 1);
        QVERIFY(q.isReceptionist);
    }

    // The queue and the leads let a failure reach the caller (a failed read says nothing about
    // who is a receptionist, nor about who left details), and read a reply that is not a map as
    // the empty queue.
    void queueAndLeadsFail_data() {
        QTest::addColumn<FakeReply>("reply");
        QTest::addColumn<int>("hooks");
        QTest::addColumn<QString>("queueFailure"); // "" : the queue reads as empty
        // "?" means the call must fail but its text is not compared; a number item fails the read
        // rather than being skipped.
        QTest::newRow("number item") << FakeReply::json(R"({"items":[5],"isReceptionist":true})") << 0
                                     << QStringLiteral("?");
        // A reply that is not a map reads as an empty queue with isReceptionist false, and no
        // failure.
        QTest::newRow("not a map") << FakeReply::json(R"([{"id":1}])") << 0 << QString();
        QTest::newRow("500") << FakeReply::json(R"({"items":[{"id":1}],"isReceptionist":true})", 500) << 0
                             << QStringLiteral("HTTP 500");
        QTest::newRow("401") << FakeReply::json("{}", 401) << 1 << QStringLiteral("登录已失效，请重新登录");
    }
    void queueAndLeadsFail() {
        QFETCH(FakeReply, reply);
        QFETCH(int, hooks);
        QFETCH(QString, queueFailure);
        server->on("GET", apiPath("/reception/queue"), reply);
        server->on("GET", apiPath("/reception/leads"), reply);
        // The queue and the leads run against the same reply and must behave alike.
        for (const bool leads : {false, true}) {
            const auto call = [&] { return leads ? client->receptionLeads() : client->receptionQueue(); };
            if (queueFailure.isEmpty()) {
                const ReceptionQueue q = await(call());
                QVERIFY(q.items.isEmpty());
                QVERIFY(!q.isReceptionist);
            } else {
                const QString failure = failureOf(call());
                QVERIFY2(!failure.isEmpty(), leads ? "leads" : "queue");
                if (queueFailure != u"?")
                    QCOMPARE(failure, queueFailure);
            }
        }
        // On a 401, each of the two calls emits sessionExpired once.
        QCOMPARE(expired, 2 * hooks);
    }

    void leads() {
        server->on(
            "GET", apiPath("/reception/leads"),
            FakeReply::json(
                R"({"items":[{"id":11,"visitor_name":"陈先生","company":"远航物流","phone":"138****0000","status":"hot"}],"is_receptionist":true})"));
        // Leads accept is_receptionist in snake case and keep company and status as sent.
        const ReceptionQueue q = await(client->receptionLeads());
        QCOMPARE(q.items.size(), 1);
        QCOMPARE(show(q.items.at(0).company), QStringLiteral("远航物流"));
        QCOMPARE(show(q.items.at(0).status), QStringLiteral("hot"));
        QVERIFY(q.isReceptionist);
    }

    void transcript() {
        server->on(
            "GET", apiPath("/reception/session/s 9/messages"),
            FakeReply::json(
                R"({"messages":[{"role":"user","content":"有人吗","ts":"10:00"},{"content":"您好","sender_user_id":"4"}]})"));
        // The session id "s 9" stays one path segment, with the space sent as %20. sender_user_id
        // given as the text "4" is read as 4.
        const QList<ReceptionMessage> list = await(client->receptionSessionMessages(QStringLiteral("s 9")));
        QCOMPARE(server->last(apiPath("/reception/session/s 9/messages"))->rawTarget,
                 QByteArray("/vantrel/api/reception/session/s%209/messages"));
        QCOMPARE(list.size(), 2);
        QCOMPARE(list.at(1).senderUserId, std::optional<qint64>(4));

        // "messages" as a map gives an empty list, while a non-map entry fails with a "format: "
        // prefix and a 404 gives "HTTP 404".
        server->on("GET", apiPath("/reception/session/9/messages"), FakeReply::json(R"({"messages":{}})"));
        QVERIFY(await(client->receptionSessionMessages(QStringLiteral("9"))).isEmpty());
        server->on("GET", apiPath("/reception/session/9/messages"),
                   FakeReply::json(R"({"messages":[{"role":"user"},"x"]})"));
        QVERIFY(failureOf(client->receptionSessionMessages(QStringLiteral("9")))
                    .startsWith(QStringLiteral("format: ")));
        server->on("GET", apiPath("/reception/session/9/messages"), FakeReply::text("no", 404));
        QCOMPARE(failureOf(client->receptionSessionMessages(QStringLiteral("9"))),
                 QStringLiteral("HTTP 404"));
    }

    void replyAndResolve() {
        server->on("POST", apiPath("/reception/session/3/reply"), FakeReply::json(R"({"ok":true})"));
        // reply posts {"message": ...} and resolve posts an empty body. An "error" key becomes the
        // failure text, whether it comes on a 200 or a 403.
        QCOMPARE(failureOf(client->receptionReply(QStringLiteral("3"), QStringLiteral("马上为您安排"))),
                 QString());
        QCOMPARE(server->last(apiPath("/reception/session/3/reply"))->body,
                 QByteArray(R"({"message":"马上为您安排"})"));
        server->on("POST", apiPath("/reception/session/3/reply"),
                   FakeReply::json(R"({"error":"会话已被他人接手"})"));
        QCOMPARE(failureOf(client->receptionReply(QStringLiteral("3"), QStringLiteral("x"))),
                 QStringLiteral("会话已被他人接手"));

        server->on("POST", apiPath("/reception/session/3/resolve"), FakeReply::json(R"({"ok":true})"));
        QCOMPARE(failureOf(client->receptionResolve(QStringLiteral("3"))), QString());
        QCOMPARE(server->last(apiPath("/reception/session/3/resolve"))->body, QByteArray());
        server->on("POST", apiPath("/reception/session/3/resolve"),
                   FakeReply::json(R"({"error":"not_receptionist"})", 403));
        QCOMPARE(failureOf(client->receptionResolve(QStringLiteral("3"))),
                 QStringLiteral("not_receptionist"));
    }

    // A session id is one path segment, even when it is made of dots: never another path.
    void dotIdsStayInTheirSegment_data() {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QByteArray>("target"); // as sent
        // "." and ".." are sent as %2E so they are not dot segments; "..." is not a dot segment
        // and goes as is.
        QTest::newRow("..") << ".." << QByteArray("/vantrel/api/reception/session/%2E%2E/reply");
        QTest::newRow(".") << "." << QByteArray("/vantrel/api/reception/session/%2E/reply");
        QTest::newRow("...") << "..." << QByteArray("/vantrel/api/reception/session/.../reply");
        QTest::newRow("../x") << "../x" << QByteArray("/vantrel/api/reception/session/..%2Fx/reply");
    }
    void dotIdsStayInTheirSegment() {
        QFETCH(QString, id);
        QFETCH(QByteArray, target);
        // These two routes would catch the request if dots shortened the path. Exactly one request
        // must be logged, with the target exactly as sent.
        server->on("POST", apiPath("/reception/reply"), FakeReply::json(R"({"ok":true})"));
        server->on("POST", apiPath("/reception/session/reply"), FakeReply::json(R"({"ok":true})"));
        server->clearLog();
        failureOf(client->receptionReply(id, QStringLiteral("您好")));
        QCOMPARE(server->requests().size(), 1);
        QCOMPARE(server->requests().at(0).rawTarget, target);
    }
};

// Runs the slots without a GUI application; the .moc include is needed for the Q_OBJECT class
// declared in this file.
QTEST_GUILESS_MAIN(TestEndpointsReception)
#include "tst_endpoints_reception.moc"
