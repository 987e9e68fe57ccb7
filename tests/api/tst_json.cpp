// JSON parsing: the depth limit that keeps hostile, deeply nested replies, event payloads and
// stored texts from overflowing the stack of whoever copies or dumps the value afterwards; and the
// text form in which a number from the server is shown.

#include "api/api_client.h"
#include "api/call_shapes.h"
#include "api/json.h"
#include "api/json_read.h"
#include "api/sse.h"
#include "support/fake_tenant_server.h"
#include "support/run_task.h"

#include <QtTest>

using vantrel::api::ApiClient;
using vantrel::api::dumpJson;
using vantrel::api::Json;
using vantrel::api::kMaxJsonDepth;
using vantrel::api::parseJson;
using vantrel::api::SSEEvent;
using vantrel::test::FakeReply;
using vantrel::test::FakeTenantServer;

namespace {

// `depth` levels of lists ("[[[…]]]") or of objects ("{"a":{"a":…}}") around a 1.
QByteArray nested(int depth, bool objects) {
    QByteArray text;
    text.reserve(depth * 6 + 1);
    for (int i = 0; i < depth; ++i)
        text += objects ? QByteArrayLiteral("{\"a\":") : QByteArrayLiteral("[");
    text += '1';
    for (int i = 0; i < depth; ++i)
        text += objects ? '}' : ']';
    return text;
}

// The hostile reply of the report: ~200 KB nested ten thousand levels deep.
QByteArray hostile() {
    QByteArray text;
    for (int i = 0; i < 10000; ++i)
        text += i % 2 ? QByteArrayLiteral("{\"key\":[") : QByteArrayLiteral("{\"k\":{\"list\":[");
    text += "null";
    for (int i = 9999; i >= 0; --i)
        text += i % 2 ? QByteArrayLiteral("]}") : QByteArrayLiteral("]}}");
    return text;
}

} // namespace

class TestJson : public QObject {
    Q_OBJECT
private slots:
    void depthLimit_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("parses");
        QTest::newRow("lists at the limit") << nested(kMaxJsonDepth, false) << true;
        QTest::newRow("objects at the limit") << nested(kMaxJsonDepth, true) << true;
        QTest::newRow("lists one deeper") << nested(kMaxJsonDepth + 1, false) << false;
        QTest::newRow("objects one deeper") << nested(kMaxJsonDepth + 1, true) << false;
        QTest::newRow("ten thousand lists") << nested(10000, false) << false;
        QTest::newRow("hostile reply") << hostile() << false;
        QTest::newRow("wide, not deep") << "[" + QByteArray("[1],").repeated(100000) + "[2]]" << true;
        QTest::newRow("brackets inside text do not count")
            << "[\"" + QByteArray("[{").repeated(5000) + "\"]" << true;
    }
    // Deeper input is not JSON; a value at the limit can be copied, compared, dumped and destroyed
    // (the recursive operations) without harm.
    void depthLimit() {
        QFETCH(QByteArray, text);
        QFETCH(bool, parses);
        const std::optional<Json> value = parseJson(text);
        QCOMPARE(value.has_value(), parses);
        QCOMPARE(parseJson(QString::fromUtf8(text)).has_value(), parses);
        if (!value)
            return;
        const Json copy = *value;
        QVERIFY(copy == *value);
        QCOMPARE(dumpJson(copy), text);
    }

    // Within the limit the tree is the one nlohmann's own parser builds.
    void sameTreeAsTheLibrary_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("object, order kept") << QByteArray(R"({"b":1,"a":[true,null,"x"]})");
        QTest::newRow("repeated key") << QByteArray(R"({"a":1,"b":2,"a":{"c":3}})");
        QTest::newRow("nested mix") << QByteArray(R"([{"a":[1,{"b":null}],"c":{}},[],{},[[]],"z"])");
        QTest::newRow("numbers") << QByteArray(
            "[1.5,-2,18446744073709551615,-9223372036854775808,1e3,17.0,0]");
        QTest::newRow("escapes and text")
            << QByteArray("{\"t\":\"中文 \\\"q\\\" \\u00e9 \\ud83d\\ude00 \\n\"}");
        QTest::newRow("bare number") << QByteArray(" 17.0 ");
        QTest::newRow("bare text") << QByteArray(R"("中文")");
        QTest::newRow("trailing garbage") << QByteArray("[1] x");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("invalid UTF-8") << QByteArray("\"\xff\"");
        QTest::newRow("unclosed") << QByteArray("{\"a\":[1,2}");
        QTest::newRow("comment") << QByteArray("[1] // no");
    }
    void sameTreeAsTheLibrary() {
        QFETCH(QByteArray, text);
        const Json expected = Json::parse(text.cbegin(), text.cend(), nullptr, false);
        const auto value = parseJson(text);
        QCOMPARE(value.has_value(), !expected.is_discarded());
        if (value)
            QCOMPARE(QString::fromUtf8(dumpJson(*value)), QString::fromUtf8(dumpJson(expected)));
    }

    // Integers as they are; reals in their shortest round-trip form with at least one decimal,
    // positional below 1e21.
    void textOfNumbers_data() {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("text");
        QTest::newRow("integer") << QByteArray("17") << "17";
        QTest::newRow("negative integer") << QByteArray("-3") << "-3";
        QTest::newRow("large unsigned") << QByteArray("18446744073709551615") << "18446744073709551615";
        QTest::newRow("whole real") << QByteArray("17.0") << "17.0";
        QTest::newRow("a tenth off in binary") << QByteArray("66.7") << "66.7";
        QTest::newRow("the 17-digit spelling") << QByteArray("66.700000000000003") << "66.7";
        QTest::newRow("a sum that is not 0.3") << QByteArray("0.30000000000000004") << "0.30000000000000004";
        QTest::newRow("negative real") << QByteArray("-2.5") << "-2.5";
        QTest::newRow("negative zero") << QByteArray("-0.0") << "0.0";
        QTest::newRow("small") << QByteArray("0.000001") << "0.000001";
        QTest::newRow("smaller") << QByteArray("1.5e-7") << "1.5e-07";
        QTest::newRow("whole real of sixteen digits") << QByteArray("1e15") << "1000000000000000.0";
        QTest::newRow("just below 1e21") << QByteArray("1e20") << "100000000000000000000.0";
        QTest::newRow("1e21") << QByteArray("1e21") << "1e+21";
        QTest::newRow("numeric text stays text")
            << QByteArray(R"("66.700000000000003")") << "66.700000000000003";
    }
    void textOfNumbers() {
        QFETCH(QByteArray, json);
        QFETCH(QString, text);
        const std::optional<Json> value = parseJson(json);
        QVERIFY(value);
        QCOMPARE(vantrel::api::read::textOf(*value).value_or(QStringLiteral("<none>")), text);
    }

    // A map sent as text holding JSON goes through the same limit.
    void mapOfTextIsLimited() {
        const Json deep = Json(nested(10000, true).toStdString());
        QCOMPARE(vantrel::api::read::mapOf(deep), Json::object());
        const Json fine = Json(std::string(R"({"a":{"b":1}})"));
        QCOMPARE(QString::fromUtf8(dumpJson(vantrel::api::read::mapOf(fine))),
                 QStringLiteral(R"({"a":{"b":1}})"));
    }

    // Through the real client: a hostile reply body and a hostile event payload are not JSON to it,
    // so they arrive as text (the rule for a body that is not JSON), and nothing overflows.
    void hostileReplyAndEventThroughTheClient() {
        FakeTenantServer server;
        server.on("GET", "/vantrel/api/deep", FakeReply::json(hostile()));
        server.on("POST", "/vantrel/api/chat", FakeReply::sse("event: done\ndata: " + hostile() + "\n\n"));
        ApiClient client(server.baseUrl() + QStringLiteral("/vantrel"));
        client.setToken(QStringLiteral("tok"));

        const Json reply = vantrel::test::await(
            vantrel::api::jsonCall(client, vantrel::api::Request::get(QStringLiteral("/deep"))));
        QVERIFY(reply.is_string());
        QCOMPARE(reply.get<std::string>().size(), size_t(hostile().size()));

        std::unique_ptr<vantrel::api::SseStream> stream(
            client.streamPost(client.base() + QStringLiteral("/chat"), Json::object()));
        std::optional<SSEEvent> got;
        bool ended = false;
        connect(stream.get(), &vantrel::api::SseStream::event, this, [&](const SSEEvent& ev) { got = ev; });
        connect(stream.get(), &vantrel::api::SseStream::finished, this, [&] { ended = true; });
        connect(stream.get(), &vantrel::api::SseStream::failed, this, [&] { ended = true; });
        stream->start();
        QTRY_VERIFY(ended);
        QVERIFY(got);
        QCOMPARE(got->event, QStringLiteral("done"));
        QVERIFY(got->data.is_string());
        const SSEEvent copy = *got; // records and timelines copy events
        QCOMPARE(dumpJson(copy.data).size(), hostile().size() + 2 + hostile().count('"'));
    }
};

QTEST_GUILESS_MAIN(TestJson)
#include "tst_json.moc"
