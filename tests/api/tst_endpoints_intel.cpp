// The intelligence family against the fake tenant server: quiet loaders, error-key marks, the
// analyst's streams and the consultation calls.

#include "api/intel_records.h"
#include "endpoint_fixture.h"

using namespace vantrel::api;
using namespace vantrel::test;

// Tests ApiClient's intelligence calls against the fake server: card and consultation loaders,
// unread summary, read and bookmark marks, and the analyst streams.
class TestEndpointsIntel : public QObject, public EndpointFixture {
    Q_OBJECT
private slots:
    void init() { setUpClient(); }
    void cleanup() { tearDownClient(); }

    // Category "all" sends no query; any other category goes as category=, with "&" encoded as
    // %26. The null entry still yields a card, whose category defaults to "industry".
    void cards() {
        server->on("GET", apiPath("/intel/cards"),
                   FakeReply::json(
                       R"({"items":[{"id":1,"category":"public","title":"新品发布会"},null],"total":2})"));
        const IntelCardList all = await(client->intelCards(QStringLiteral("all")));
        QCOMPARE(all.items.size(), 2);
        QCOMPARE(show(all.items.at(0).title), QStringLiteral("新品发布会"));
        QCOMPARE(all.items.at(1).category, QStringLiteral("industry"));
        QCOMPARE(server->last(apiPath("/intel/cards"))->rawTarget, QByteArray("/vantrel/api/intel/cards"));

        await(client->intelCards(QStringLiteral("public")));
        QCOMPARE(server->last(apiPath("/intel/cards"))->rawTarget,
                 QByteArray("/vantrel/api/intel/cards?category=public"));
        await(client->intelCards(QStringLiteral("a&b")));
        QCOMPARE(server->last(apiPath("/intel/cards"))->rawTarget,
                 QByteArray("/vantrel/api/intel/cards?category=a%26b"));
    }

    // A reply that arrived but cannot be read gives the empty result; a failed call fails (it is
    // not "no cards"), a 401 after signing out.
    void loadersOnOddAndFailedReplies_data() {
        QTest::addColumn<FakeReply>("reply");
        QTest::addColumn<QString>("failure"); // "" when the loaders give their empty results
        QTest::addColumn<int>("hooks");

        // A single non-map entry in items or messages makes the whole list read as empty, not
        // partly filled. The same map also feeds the unread check at the end of the test.
        QTest::newRow("bad item")
            << FakeReply::json(
                   R"({"items":[{"id":1},7],"messages":[{"role":"user"},7],"count":3,"latestAt":"x"})")
            << "" << 0;
        QTest::newRow("not a map") << FakeReply::json(R"([{"id":1}])") << "" << 0;
        QTest::newRow("not JSON") << FakeReply::text("<html>") << "" << 0;
        QTest::newRow("500") << FakeReply::json(R"({"error":"busy"})", 500) << "HTTP 500" << 0;
        // With an empty failure, contains("") always holds, so this row only checks that each of
        // the three calls fails.
        QTest::newRow("401 signs out first") << FakeReply::json(R"({"items":[{"id":1}]})", 401) << "" << 1;
    }
    void loadersOnOddAndFailedReplies() {
        QFETCH(FakeReply, reply);
        QFETCH(QString, failure);
        QFETCH(int, hooks);
        server->on("GET", apiPath("/intel/cards"), reply);
        server->on("GET", apiPath("/intel/consultations"), reply);
        server->on("GET", apiPath("/intel/consultations/4"), reply);
        // Only rows with neither a failure nor a sign-out expect the three empty results. Every
        // other row expects each call to fail with text containing failure.
        if (failure.isEmpty() && hooks == 0) {
            QVERIFY(await(client->intelCards(QStringLiteral("all"))).items.isEmpty());
            QVERIFY(await(client->intelConsultations()).isEmpty());
            QVERIFY(await(client->intelConsultationMessages(4)).isEmpty());
        } else {
            for (const QString& failed :
                 {failureOf(client->intelCards(QStringLiteral("all"))), failureOf(client->intelConsultations()),
                  failureOf(client->intelConsultationMessages(4))}) {
                QVERIFY(!failed.isEmpty());
                QVERIFY2(failed.contains(failure), qPrintable(failed));
            }
        }
        // Each of the three calls emits its own sessionExpired on a 401, hence 3 * hooks.
        QCOMPARE(expired, 3 * hooks);
        // This block runs only for 200 rows whose body is a map, so here only "bad item". Its
        // "count":3 and "latestAt":"x" are still read, even though its items were dropped.
        if (hooks == 0 && reply.status == 200 && reply.body.startsWith('{')) {
            // The summary reads what it can from the same map.
            server->on("GET", apiPath("/intel/unread"), reply);
            QCOMPARE(await(client->intelUnread()), (IntelUnread{3, QStringLiteral("x")}));
        }
    }

    void unreadSummary() {
        server->on("GET", apiPath("/intel/unread"),
                   FakeReply::json(R"({"count":5,"latestAt":"2024-05-01T08:00:00Z"})"));
        // count must be a JSON number and latestAt a string. With "3" and 5, both fields are
        // dropped and the result equals a default IntelUnread.
        QCOMPARE(await(client->intelUnread()), (IntelUnread{5, QStringLiteral("2024-05-01T08:00:00Z")}));
        server->on("GET", apiPath("/intel/unread"), FakeReply::json(R"({"count":"3","latestAt":5})"));
        QCOMPARE(await(client->intelUnread()), IntelUnread{});
        // A failed check is not "nothing new": its failure reaches the caller.
        server->on("GET", apiPath("/intel/unread"), FakeReply::text("down", 503));
        QCOMPARE(failureOf(client->intelUnread()), QStringLiteral("HTTP 503"));
        // The unreachable client is expected to log three info messages matching that text before
        // intelUnread finally fails.
        auto offline = unreachableClient();
        for (int n = 0; n < 3; ++n)
            QTest::ignoreMessage(QtInfoMsg, QRegularExpression("网络瞬断"));
        QVERIFY(!failureOf(offline->intelUnread()).isEmpty());
    }

    void marks() {
        // markIntelRead posts an empty body with the user's bearer token, and an "error" key on a
        // 200 becomes the failure text.
        server->on("POST", apiPath("/intel/17/read"), FakeReply::json(R"({"ok":true})"));
        QCOMPARE(failureOf(client->markIntelRead(QStringLiteral("17"))), QString());
        const auto req = server->last(apiPath("/intel/17/read"));
        QCOMPARE(req->body, QByteArray());
        QCOMPARE(req->header("Authorization"), QByteArray("Bearer tok-1"));
        server->on("POST", apiPath("/intel/17/read"), FakeReply::json(R"({"error":"not found"})"));
        QCOMPARE(failureOf(client->markIntelRead(QStringLiteral("17"))), QStringLiteral("not found"));

        server->on("POST", apiPath("/intel/17/bookmark"), FakeReply::json(R"({"bookmarked":true})"));
        // The toggle gives true only for a boolean true inside a map; the text "true" or a list
        // gives false.
        QVERIFY(await(client->toggleIntelBookmark(QStringLiteral("17"))));
        server->on("POST", apiPath("/intel/17/bookmark"), FakeReply::json(R"({"bookmarked":"true"})"));
        QVERIFY(!await(client->toggleIntelBookmark(QStringLiteral("17"))));
        server->on("POST", apiPath("/intel/17/bookmark"), FakeReply::json("[true]"));
        QVERIFY(!await(client->toggleIntelBookmark(QStringLiteral("17"))));
        server->on("POST", apiPath("/intel/17/bookmark"), FakeReply::json(R"({"error":"not found"})"));
        QCOMPARE(failureOf(client->toggleIntelBookmark(QStringLiteral("17"))), QStringLiteral("not found"));
        server->on("POST", apiPath("/intel/17/bookmark"), FakeReply::json("{}", 401));
        QCOMPARE(failureOf(client->toggleIntelBookmark(QStringLiteral("17"))),
                 QStringLiteral("登录已失效，请重新登录"));
        // Only the 401 emitted sessionExpired.
        QCOMPARE(expired, 1);

        // A card id is a path segment: it cannot reach another path.
        server->clearLog();
        // "../admin" is sent as the single segment "..%2Fadmin". failureOf is used here only to
        // run the call.
        failureOf(client->markIntelRead(QStringLiteral("../admin")));
        QCOMPARE(server->requests().at(0).rawTarget, QByteArray("/vantrel/api/intel/..%2Fadmin/read"));
    }

    void createConsultation_data() {
        QTest::addColumn<FakeReply>("reply");
        QTest::addColumn<QString>("result");

        // An id given as a number or as numeric text yields the id, and non-numeric text raises
        // FormatError. A missing or null id, or a list reply, gives the fixed create-consultation
        // failure text.
        QTest::newRow("number") << FakeReply::json(R"({"id":42})") << "42";
        QTest::newRow("text") << FakeReply::json(R"({"id":"42"})") << "42";
        QTest::newRow("unreadable") << FakeReply::json(R"({"id":"x"})") << "format";
        QTest::newRow("no id") << FakeReply::json(R"({"ok":true})") << "创建咨询失败";
        QTest::newRow("null id") << FakeReply::json(R"({"id":null})") << "创建咨询失败";
        QTest::newRow("list") << FakeReply::json("[42]") << "创建咨询失败";
        QTest::newRow("http error") << FakeReply::text("busy", 503) << "HTTP 503";
    }
    void createConsultation() {
        QFETCH(FakeReply, reply);
        QFETCH(QString, result);
        server->on("POST", apiPath("/intel/consultations"), reply);
        QString got;
        try {
            got = QString::number(await(client->intelCreateConsultation(QStringLiteral("竞品最近的定价？"))));
        } catch (const ApiError& e) {
            got = e.message();
        } catch (const FormatError&) {
            got = QStringLiteral("format");
        }
        QCOMPARE(got, result);
        // The body carries only the question.
        QCOMPARE(server->last(apiPath("/intel/consultations"))->body,
                 QByteArray(R"({"question":"竞品最近的定价？"})"));
    }

    void consultationsAndMessages() {
        server->on(
            "GET", apiPath("/intel/consultations"),
            FakeReply::json(
                R"({"items":[{"id":"17","title":"竞品定价","messageCount":"4"},{"id":3,"messageCount":6}]})"));
        // The text id "17" is read as 17, but the text messageCount "4" reads as 0; only a number
        // counts there.
        const QList<IntelConsultation> list = await(client->intelConsultations());
        QCOMPARE(list.size(), 2);
        QCOMPARE(list.at(0).id, 17);
        QCOMPARE(list.at(0).messageCount, 0);
        QCOMPARE(list.at(1).messageCount, 6);

        server->on(
            "GET", apiPath("/intel/consultations/17"),
            FakeReply::json(R"({"id":17,"messages":[{"role":"user","content":"问"},{"content":"答"}]})"));
        // A message without a role is read as "assistant".
        QCOMPARE(await(client->intelConsultationMessages(17)),
                 (QList<IntelMsg>{IntelMsg(QStringLiteral("user"), QStringLiteral("问")),
                                  IntelMsg(QStringLiteral("assistant"), QStringLiteral("答"))}));
    }

    void analystStreams() {
        server->on("POST", apiPath("/intel/ask"),
                   FakeReply::sse(sseFrame("token", R"({"text":"行业"})") + sseFrame("done", "{}")));
        const QList<IntelMsg> history{IntelMsg(QStringLiteral("user"), QStringLiteral("上周")),
                                      IntelMsg(QStringLiteral("assistant"), QStringLiteral("平稳"))};
        // intelAsk sends the question plus the history as role/content pairs and asks for
        // text/event-stream. The consultation ask sends the question alone.
        const StreamRun run = runStream(client->intelAsk(QStringLiteral("本周呢？"), history));
        QVERIFY(run.finished);
        QCOMPARE(run.events, (QStringList{R"(token={"text":"行业"})", "done={}"}));
        const auto req = server->last(apiPath("/intel/ask"));
        QCOMPARE(
            req->body,
            QByteArray(
                R"({"question":"本周呢？","history":[{"role":"user","content":"上周"},{"role":"assistant","content":"平稳"}]})"));
        QCOMPARE(req->header("Accept"), QByteArray("text/event-stream"));

        server->on("POST", apiPath("/intel/consultations/42/ask"), FakeReply::sse(sseFrame("done", "{}")));
        QVERIFY(runStream(client->intelConsultationAsk(42, QStringLiteral("再详细些"))).finished);
        QCOMPARE(server->last(apiPath("/intel/consultations/42/ask"))->body,
                 QByteArray(R"({"question":"再详细些"})"));

        // A 401 on a stream fails it with the sign-in-expired message and emits sessionExpired
        // once.
        server->on("POST", apiPath("/intel/ask"), FakeReply::json("{}", 401));
        QCOMPARE(runStream(client->intelAsk(QStringLiteral("q"), {})).error,
                 std::optional<QString>("登录已失效，请重新登录"));
        QCOMPARE(expired, 1);
    }
};

QTEST_GUILESS_MAIN(TestEndpointsIntel)
#include "tst_endpoints_intel.moc"
