// Approvals, tasks and notifications against the fake tenant server.

#include "api/workflow_records.h"
#include "endpoint_fixture.h"

using namespace vantrel::api;
using namespace vantrel::test;

// Tests use members inherited from EndpointFixture (`server`, `client`, `expired` and the
// helpers), since none of them are declared here.
class TestEndpointsWorkflow : public QObject, public EndpointFixture {
    Q_OBJECT
private slots:
    // QtTest calls init and cleanup around every test function and every data row, so each row
    // starts from a client the fixture has just set up.
    void init() { setUpClient(); }
    void cleanup() { tearDownClient(); }

    // One row per client call: `op` makes the call, `method` and `path` pick which request to
    // inspect, `target` is the exact raw target including any query string, and `body` is the
    // exact bytes sent, which is empty for every GET.
    void requests_data() {
        QTest::addColumn<ApiOp>("op");
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("target"); // below /vantrel/api
        QTest::addColumn<QByteArray>("body");

        // The scope "mine" goes into the path itself. Any other value, as in the next row, becomes
        // a status query on /approvals.
        QTest::newRow("mine") << ApiOp([](ApiClient& c) -> QCoro::Task<> {
            co_await c.approvals(QStringLiteral("mine"));
        }) << QByteArray("GET")
                              << "/approvals/mine" << QByteArray("/approvals/mine") << QByteArray();
        QTest::newRow("by status") << ApiOp([](ApiClient& c) -> QCoro::Task<> {
            co_await c.approvals(QStringLiteral("rejected"));
        }) << QByteArray("GET") << "/approvals"
                                   << QByteArray("/approvals?status=rejected") << QByteArray();
        QTest::newRow("detail") << ApiOp([](ApiClient& c) -> QCoro::Task<> { co_await c.approvalDetail(5); })
                                << QByteArray("GET") << "/approvals/5" << QByteArray("/approvals/5")
                                << QByteArray();
        // Leaving out the reason sends only the decision key. The next row passes an empty QString
        // explicitly, and the body then carries "reason":"" too, so an absent reason and an empty
        // one differ on the wire.
        QTest::newRow("resolve without reason")
            << ApiOp([](ApiClient& c) -> QCoro::Task<> { co_await c.resolveApproval(5, Decision::Approved); })
            << QByteArray("POST") << "/approvals/5/resolve" << QByteArray("/approvals/5/resolve")
            << QByteArray(R"({"decision":"approved"})");
        QTest::newRow("resolve with empty reason") << ApiOp([](ApiClient& c) -> QCoro::Task<> {
            co_await c.resolveApproval(5, Decision::Rejected, QString());
        }) << QByteArray("POST") << "/approvals/5/resolve"
                                                   << QByteArray("/approvals/5/resolve")
                                                   << QByteArray(R"({"decision":"rejected","reason":""})");
        QTest::newRow("comment") << ApiOp([](ApiClient& c) -> QCoro::Task<> {
            co_await c.postComment(5, QStringLiteral("@李娜 请看"));
        }) << QByteArray("POST") << "/approvals/5/comments"
                                 << QByteArray("/approvals/5/comments")
                                 << QByteArray(R"({"content":"@李娜 请看"})");
        // The query goes out as q, with its space encoded as %20 rather than +. The next row shows
        // that a null query adds no query string at all.
        QTest::newRow("tasks, query")
            << ApiOp([](ApiClient& c) -> QCoro::Task<> { co_await c.tasks(QStringLiteral("a b")); })
            << QByteArray("GET") << "/tasks" << QByteArray("/tasks?q=a%20b") << QByteArray();
        QTest::newRow("tasks, no query")
            << ApiOp([](ApiClient& c) -> QCoro::Task<> { co_await c.tasks(QString()); }) << QByteArray("GET")
            << "/tasks" << QByteArray("/tasks") << QByteArray();
        // Cancelling posts the two bytes {}, whereas the notification marks below post an empty
        // body.
        QTest::newRow("cancel task") << ApiOp([](ApiClient& c) -> QCoro::Task<> { co_await c.cancelTask(8); })
                                     << QByteArray("POST") << "/tasks/8/cancel"
                                     << QByteArray("/tasks/8/cancel") << QByteArray("{}");
        QTest::newRow("notifications")
            << ApiOp([](ApiClient& c) -> QCoro::Task<> { co_await c.notifications(); }) << QByteArray("GET")
            << "/notifications" << QByteArray("/notifications") << QByteArray();
        QTest::newRow("unread count")
            << ApiOp([](ApiClient& c) -> QCoro::Task<> { co_await c.unreadCount(); }) << QByteArray("GET")
            << "/notifications/unread-count" << QByteArray("/notifications/unread-count") << QByteArray();
        QTest::newRow("mark read") << ApiOp([](ApiClient& c) -> QCoro::Task<> { co_await c.markRead(12); })
                                   << QByteArray("POST") << "/notifications/12/read"
                                   << QByteArray("/notifications/12/read") << QByteArray();
        QTest::newRow("mark all read")
            << ApiOp([](ApiClient& c) -> QCoro::Task<> { co_await c.markAllRead(); }) << QByteArray("POST")
            << "/notifications/read-all" << QByteArray("/notifications/read-all") << QByteArray();
    }
    // Runs the row's call, then takes the request that reached the server with this method and
    // path; if there is none, the row fails before any field is read. The target is compared raw,
    // so the /vantrel/api prefix and the query encoding must match exactly. Every call, including
    // GETs with no body, must carry the bearer token and the JSON content type.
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
        QCOMPARE(req->header("Authorization"), QByteArray("Bearer tok-1"));
        QCOMPARE(req->header("Content-Type"), QByteArray("application/json"));
    }

    // Replies are read tolerantly, not rejected: the title is filled from summary, the null entry
    // still yields a record with status pending, and the id sent as the text "2" is read as 2.
    void readsReplies() {
        server->on(
            "GET", apiPath("/approvals/mine"),
            FakeReply::json(R"([{"id":1,"summary":"采购笔记本"},null,{"id":"2","status":"approved"}])"));
        const QList<Approval> mine = await(client->approvals(QStringLiteral("mine")));
        QCOMPARE(mine.size(), 3);
        QCOMPARE(show(mine.at(0).title), QStringLiteral("采购笔记本"));
        QCOMPARE(mine.at(1).status, QStringLiteral("pending"));
        QCOMPARE(mine.at(2).id, 2);
        // A status query whose reply is an object rather than a list gives an empty list.
        server->on("GET", apiPath("/approvals"), FakeReply::json(R"({"items":[]})"));
        QVERIFY(await(client->approvals(QStringLiteral("pending"))).isEmpty());

        // A detail reply that is a list rather than an object gives a default Approval, with id 0
        // and status pending.
        server->on("GET", apiPath("/approvals/5"), FakeReply::json("[1]"));
        const Approval none = await(client->approvalDetail(5));
        QCOMPARE(none.id, 0);
        QCOMPARE(none.status, QStringLiteral("pending"));

        // Only the cards are checked; the payload keeps the server's key order, z before a, when
        // dumped back.
        server->on("GET", apiPath("/tasks"),
                   FakeReply::json(
                       R"({"cards":[{"id":1,"payload":{"z":1,"a":2}}],"counts":{"running":1},"total":1})"));
        const TaskListResult tasks = await(client->tasks(QString()));
        QCOMPARE(tasks.cards.size(), 1);
        QCOMPARE(compact(tasks.cards.at(0).payload), QStringLiteral(R"({"z":1,"a":2})"));

        // A read_at value, here "x", marks the first notification read; the second has no read_at
        // and stays unread.
        server->on("GET", apiPath("/notifications"), FakeReply::json(R"([{"id":1,"read_at":"x"},{"id":2}])"));
        const QList<AppNotification> notes = await(client->notifications());
        QCOMPARE(notes.size(), 2);
        QVERIFY(notes.at(0).read && !notes.at(1).read);
    }

    // Only a JSON number is taken as the count. The same 3 sent as text, or a reply that is a
    // list, reads as 0 rather than failing.
    void unreadCount_data() {
        QTest::addColumn<FakeReply>("reply");
        QTest::addColumn<qint64>("count");
        QTest::newRow("number") << FakeReply::json(R"({"count":3})") << qint64(3);
        QTest::newRow("text") << FakeReply::json(R"({"count":"3"})") << qint64(0);
        QTest::newRow("list") << FakeReply::json("[3]") << qint64(0);
    }
    void unreadCount() {
        QFETCH(FakeReply, reply);
        QFETCH(qint64, count);
        server->on("GET", apiPath("/notifications/unread-count"), reply);
        QCOMPARE(await(client->unreadCount()), count);
    }

    // The limit is cut to 200 ms and the server holds the reply, so the call fails with the
    // timeout text. The held reply is then released, and the test waits until nothing is held plus
    // 100 ms more, so the late reply is handled inside this test and not during cleanup.
    void unreadCountIsTimed() {
        setTiming(&ApiClient::Timings::timedCallLimit, std::chrono::milliseconds{200});
        server->hold("GET", apiPath("/notifications/unread-count"), FakeReply::json(R"({"count":1})"));
        QCOMPARE(failureOf(client->unreadCount()), QStringLiteral("network timeout"));
        server->release("GET", apiPath("/notifications/unread-count"));
        QTRY_COMPARE(server->heldCount("GET", apiPath("/notifications/unread-count")), 0);
        QTest::qWait(100);
    }

    // An empty failure means success. An error key fails the call at status 200 as well as 409,
    // while a null error or a body that is not JSON counts as success. A 401 fails with a fixed
    // login message whatever its body holds.
    void errorKeyCalls_data() {
        QTest::addColumn<ApiOp>("op");
        QTest::addColumn<QString>("path");
        QTest::addColumn<FakeReply>("reply");
        QTest::addColumn<QString>("failure");

        const ApiOp cancel = [](ApiClient& c) -> QCoro::Task<> { co_await c.cancelTask(8); };
        const ApiOp resolve = [](ApiClient& c) -> QCoro::Task<> {
            co_await c.resolveApproval(5, Decision::Approved);
        };
        const ApiOp comment = [](ApiClient& c) -> QCoro::Task<> {
            co_await c.postComment(5, QStringLiteral("好"));
        };
        QTest::newRow("cancel ok") << cancel << "/tasks/8/cancel" << FakeReply::json(R"({"ok":true})") << "";
        QTest::newRow("cancel error on 200")
            << cancel << "/tasks/8/cancel" << FakeReply::json(R"({"error":"already_terminal"})")
            << "already_terminal";
        QTest::newRow("cancel 409") << cancel << "/tasks/8/cancel"
                                    << FakeReply::json(R"({"error":"already_terminal"})", 409)
                                    << "already_terminal";
        QTest::newRow("resolve no permission")
            << resolve << "/approvals/5/resolve" << FakeReply::json(R"({"error":"no_permission"})")
            << "no_permission";
        QTest::newRow("resolve null error")
            << resolve << "/approvals/5/resolve" << FakeReply::json(R"({"error":null})") << "";
        QTest::newRow("comment not JSON")
            << comment << "/approvals/5/comments" << FakeReply::text("ok") << "";
        QTest::newRow("comment 401") << comment << "/approvals/5/comments" << FakeReply::json("{}", 401)
                                     << "登录已失效，请重新登录";
    }
    // Every route here is a POST. failureOf gives the failure text, or an empty one on success,
    // and `expired` must reach 1 only in the 401 rows.
    void errorKeyCalls() {
        QFETCH(ApiOp, op);
        QFETCH(QString, path);
        QFETCH(FakeReply, reply);
        QFETCH(QString, failure);
        server->on("POST", apiPath(path), reply);
        QCOMPARE(failureOf(op(*client)), failure);
        QCOMPARE(expired, reply.status == 401 ? 1 : 0);
    }

    // markRead and markAllRead ignore the reply: a 401 with an error key and a 500 text body both
    // count as success and leave `expired` at 0. Only a failed connection surfaces, as network
    // connect, and exactly three info lines matching the pattern must be logged first, or QtTest
    // fails the test.
    void blindMarksIgnoreTheReply() {
        server->on("POST", apiPath("/notifications/12/read"), FakeReply::json(R"({"error":"x"})", 401));
        server->on("POST", apiPath("/notifications/read-all"), FakeReply::text("boom", 500));
        QCOMPARE(failureOf(client->markRead(12)), QString());
        QCOMPARE(failureOf(client->markAllRead()), QString());
        QCOMPARE(expired, 0);
        auto offline = unreachableClient();
        for (int n = 0; n < 3; ++n)
            QTest::ignoreMessage(QtInfoMsg, QRegularExpression("网络瞬断"));
        QCOMPARE(failureOf(offline->markAllRead()), QStringLiteral("network connect"));
    }
};

// The moc include is needed because the Q_OBJECT class is declared in this .cpp.
QTEST_GUILESS_MAIN(TestEndpointsWorkflow)
#include "tst_endpoints_workflow.moc"
