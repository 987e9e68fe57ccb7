// Groups, colleagues and direct messages against the fake tenant server.

#include "api/attachment.h"
#include "api/group_records.h"
#include "endpoint_fixture.h"

using namespace vantrel::api;
using namespace vantrel::test;

// Tests ApiClient's group, peer, directory and direct-message calls against the fake server, with
// each test function getting its client through init.
class TestEndpointsGroups : public QObject, public EndpointFixture {
    Q_OBJECT
private slots:
    void init() { setUpClient(); }
    void cleanup() { tearDownClient(); }

    // The group with id "x" and no name gets a fixed default name, while type keeps the server's
    // text. A peer's conversationId "12" reads as 12, and its name comes from peer.username. A map
    // where a list was expected, or an empty text body, gives an empty list rather than an error.
    void listsAndDirectory() {
        server->on("GET", apiPath("/chat/groups"),
                   FakeReply::json(R"([{"id":"4","name":"产品周会","type":"all"},{"id":"x"}])"));
        const QList<Group> groups = await(client->groups());
        QCOMPARE(groups.size(), 2);
        QCOMPARE(groups.at(0).type, QStringLiteral("all"));
        QCOMPARE(groups.at(1).name, QStringLiteral("群"));

        server->on(
            "GET", apiPath("/chat/peers"),
            FakeReply::json(R"([{"conversationId":"12","peer":{"id":7,"username":"li"},"unread":2}])"));
        const QList<Peer> peers = await(client->peers());
        QCOMPARE(peers.size(), 1);
        QCOMPARE(peers.at(0).conversationId, 12);
        QCOMPARE(peers.at(0).name, QStringLiteral("li"));
        server->on("GET", apiPath("/chat/peers"), FakeReply::json(R"({"peers":[]})"));
        QVERIFY(await(client->peers()).isEmpty());
        server->on("GET", apiPath("/chat/groups"), FakeReply::text(""));
        QVERIFY(await(client->groups()).isEmpty());

        server->on("GET", apiPath("/directory"), FakeReply::json(R"([{"id":3,"display_name":"王敏"}])"));
        // The search term is UTF-8 percent-encoded, with "&" as %26 so it cannot split the query,
        // and the server decodes it back to the same text. An empty term still sends "search=",
        // and a map reply gives "[]".
        QCOMPARE(compact(await(client->directory(QStringLiteral("王 & 李")))),
                 QStringLiteral(R"([{"id":3,"display_name":"王敏"}])"));
        QCOMPARE(server->last(apiPath("/directory"))->rawTarget,
                 QByteArray("/vantrel/api/directory?search=%E7%8E%8B%20%26%20%E6%9D%8E"));
        QCOMPARE(server->last(apiPath("/directory"))->query.value("search"), QStringLiteral("王 & 李"));
        await(client->directory(QString()));
        QCOMPARE(server->last(apiPath("/directory"))->rawTarget,
                 QByteArray("/vantrel/api/directory?search="));
        server->on("GET", apiPath("/directory"), FakeReply::json(R"({"items":[]})"));
        QCOMPARE(compact(await(client->directory(QString()))), QStringLiteral("[]"));
    }

    void timedListsFailAtTheirLimit() {
        // Cutting timedCallLimit to 200 ms makes the held peers request fail with "network
        // timeout".
        setTiming(&ApiClient::Timings::timedCallLimit, std::chrono::milliseconds{200});
        server->hold("GET", apiPath("/chat/peers"), FakeReply::json("[]"));
        QCOMPARE(failureOf(client->peers()), QStringLiteral("network timeout"));
        // The held reply is released and allowed to finish before the 401 check. The timeout
        // emitted no sessionExpired, so expired ends at 1, from the groups call alone.
        server->release("GET", apiPath("/chat/peers"));
        QTRY_COMPARE(server->heldCount("GET", apiPath("/chat/peers")), 0);
        QTest::qWait(100);
        server->on("GET", apiPath("/chat/groups"), FakeReply::json("{}", 401));
        QCOMPARE(failureOf(client->groups()), QStringLiteral("登录已失效，请重新登录"));
        QCOMPARE(expired, 1);
    }

    void peerMessage_data() {
        // -1 passes nullopt, 0 passes an empty list and n passes n attachments.
        QTest::addColumn<int>("attachments"); // -1: none given
        QTest::addColumn<FakeReply>("reply");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("result"); // or the failure

        QTest::newRow("no list") << -1 << FakeReply::json(R"({"conversationId":35})")
                                 << QByteArray(R"({"peerId":7,"message":"在吗"})") << "35";
        QTest::newRow("empty list sends no key") << 0 << FakeReply::json(R"({"convId":"35"})")
                                                 << QByteArray(R"({"peerId":7,"message":"在吗"})") << "35";
        QTest::newRow("attachments")
            << 1 << FakeReply::json(R"({"ok":true})")
            << QByteArray(R"({"peerId":7,"message":"在吗","attachments":[{"name":"a.png","key":"k0"}]})")
            << "<none>";
        QTest::newRow("list reply") << -1 << FakeReply::json("[35]")
                                    << QByteArray(R"({"peerId":7,"message":"在吗"})") << "<none>";
        QTest::newRow("error on 200")
            << -1 << FakeReply::json(R"({"error":"对方已离职","conversationId":1})")
            << QByteArray(R"({"peerId":7,"message":"在吗"})") << "error: 对方已离职";
        QTest::newRow("http error") << -1 << FakeReply::json(R"({"detail":"x"})", 500)
                                    << QByteArray(R"({"peerId":7,"message":"在吗"})")
                                    << "error: HTTP 500";
    }
    void peerMessage() {
        QFETCH(int, attachments);
        QFETCH(FakeReply, reply);
        QFETCH(QByteArray, body);
        QFETCH(QString, result);
        server->on("POST", apiPath("/chat/peer"), reply);
        // Per the first two rows, nullopt and an empty list both leave "attachments" out of the
        // body.
        std::optional<QList<Attachment>> list;
        if (attachments >= 0) {
            list.emplace();
            for (int i = 0; i < attachments; ++i)
                list->append(Attachment(QStringLiteral("a.png"), {}, QStringLiteral("k%1").arg(i)));
        }
        QString got;
        try {
            got = show(await(client->sendPeerMessage(7, QStringLiteral("在吗"), list)));
        } catch (const ApiError& e) {
            got = QStringLiteral("error: ") + e.message();
        }
        QCOMPARE(got, result);
        QCOMPARE(server->last(apiPath("/chat/peer"))->body, body);
    }

    // The group stream posts JSON with attachments null when none are given and archive false, and
    // asks for text/event-stream. Events arrive as name=data, in order. An attachment with no key
    // is written as its name only. A 503 fails the stream with "HTTP 503" and signs nobody out.
    void groupStream() {
        server->on("POST", apiPath("/chat/group/4/message"),
                   FakeReply::sse(sseFrame("token", R"({"text":"收到"})") +
                                  sseFrame("done", R"({"reply":"收到"})")));
        const StreamRun run = runStream(client->streamGroupMessage(4, QStringLiteral("周会改到三点")));
        QVERIFY(run.finished);
        QCOMPARE(run.events, (QStringList{R"(token={"text":"收到"})", R"(done={"reply":"收到"})"}));
        const auto req = server->last(apiPath("/chat/group/4/message"));
        QCOMPARE(req->body, QByteArray(R"({"message":"周会改到三点","attachments":null,"archive":false})"));
        QCOMPARE(req->header("Accept"), QByteArray("text/event-stream"));

        runStream(client->streamGroupMessage(4, QStringLiteral("图"),
                                             QList<Attachment>{Attachment(QStringLiteral("p.png"))}));
        QCOMPARE(server->last(apiPath("/chat/group/4/message"))->body,
                 QByteArray(R"({"message":"图","attachments":[{"name":"p.png"}],"archive":false})"));

        server->on("POST", apiPath("/chat/group/4/message"), FakeReply::text("busy", 503));
        QCOMPARE(runStream(client->streamGroupMessage(4, QStringLiteral("x"))).error,
                 std::optional<QString>("HTTP 503"));
        QCOMPARE(expired, 0);
    }
};

// Runs the slots without a GUI application; the .moc include is needed for the Q_OBJECT class
// declared in this file.
QTEST_GUILESS_MAIN(TestEndpointsGroups)
#include "tst_endpoints_groups.moc"
