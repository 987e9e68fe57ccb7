// Chat, group and feedback records read from server JSON, the shared tolerant readers, and the
// broadcast of appended paper exercises.

#include "api/chat_records.h"
#include "api/feedback_records.h"
#include "api/group_records.h"
#include "api/json_read.h"
#include "api/paper_appended_bus.h"

#include "record_fixture.h"

#include <QtTest>

using namespace vantrel::api;

namespace {

Json parse(QByteArray text) {
    return vantrel::test::parseQuoted(std::move(text));
}
using vantrel::test::show;

} // namespace

// Records are built only through their fromJson readers; each data row gives a raw reply and the
// fields expected from it.
class TestRecordsChat : public QObject {
    Q_OBJECT
private slots:
    // mapOf takes an object, or text that parses to one, and gives {} for anything else, including
    // a list held in text. exactInt takes only a JSON integer, never numeric text. firstOf returns
    // the first key present and not null, so a null a falls through to b, while an empty text
    // under a still wins.
    void readers_data() {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("mapOf");     // compact JSON of mapOf(json.v)
        QTest::addColumn<QString>("exactInt");  // exactInt(json.v)
        QTest::addColumn<QString>("firstOfAB"); // text of firstOf(json, {"a", "b"})

        // Keys keep the server's order, z before a, when the object is dumped back.
        QTest::newRow("map kept in order") << QByteArray(R"({"v":{"z":1,"a":2}})") << R"({"z":1,"a":2})"
                                           << "<none>"
                                           << "<none>";
        QTest::newRow("map inside text") << QByteArray(R"({"v":"{'k':[1]}"})") << R"({"k":[1]})"
                                         << "<none>"
                                         << "<none>";
        QTest::newRow("text not JSON") << QByteArray(R"({"v":"oops"})") << "{}"
                                       << "<none>"
                                       << "<none>";
        QTest::newRow("list in text") << QByteArray(R"({"v":"[1,2]"})") << "{}"
                                      << "<none>"
                                      << "<none>";
        // With no a key, firstOf falls to b; the integer 3 is the only exactInt hit in the table.
        QTest::newRow("integer") << QByteArray(R"({"v":3,"b":"x"})") << "{}"
                                 << "3"
                                 << "x";
        QTest::newRow("numeric text is not exact") << QByteArray(R"({"v":"3","a":null,"b":2})") << "{}"
                                                   << "<none>"
                                                   << "2";
        QTest::newRow("first present wins") << QByteArray(R"({"a":"","b":"x"})") << "{}"
                                            << "<none>"
                                            << "";
    }
    void readers() {
        QFETCH(QString, mapOf);
        QFETCH(QString, exactInt);
        QFETCH(QString, firstOfAB);
        QFETCH(QByteArray, json);
        const Json j = parse(json);
        QCOMPARE(QString::fromUtf8(dumpJson(read::mapOf(read::at(j, "v")))), mapOf);
        QCOMPARE(show(read::exactInt(read::at(j, "v"))), exactInt);
        QCOMPARE(show(read::textOf(read::firstOf(j, {"a", "b"}))), firstOfAB);
    }

    // Reading never fails. A missing name takes a fixed default, an id sent as text is read, and a
    // fractional id gives 0 rather than being truncated. The platform flag is true only for a JSON
    // true, not for the text "true". A number in a text field, such as name or last_at, is kept as
    // its text, and null input gives all defaults.
    void digitalEmployee_data() {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<qint64>("id");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("lastAt");
        QTest::addColumn<bool>("platform");

        QTest::newRow("full")
            << QByteArray(
                   R"({"id":3,"name":"小岚","last_at":"2024-05-01T09:00:00Z","is_platform_assistant":true})")
            << qint64(3) << "小岚"
            << "2024-05-01T09:00:00Z" << true;
        QTest::newRow("missing name, id as text") << QByteArray(R"({"id":"7"})") << qint64(7) << "数字员工"
                                                  << "<none>" << false;
        QTest::newRow("flag as text")
            << QByteArray(R"({"id":1,"is_platform_assistant":"true"})") << qint64(1) << "数字员工"
            << "<none>" << false;
        QTest::newRow("fractional id, numeric time")
            << QByteArray(R"({"id":7.5,"name":12,"last_at":1700000000})") << qint64(0) << "12"
            << "1700000000" << false;
        QTest::newRow("null") << QByteArray("null") << qint64(0) << "数字员工"
                              << "<none>" << false;
    }
    // No row supplies a description, so it must stay empty in each one.
    void digitalEmployee() {
        QFETCH(qint64, id);
        QFETCH(QString, name);
        QFETCH(QString, lastAt);
        QFETCH(bool, platform);
        QFETCH(QByteArray, json);
        const DigitalEmployee de = DigitalEmployee::fromJson(parse(json));
        QCOMPARE(de.id, id);
        QCOMPARE(de.name, name);
        QCOMPARE(show(de.lastAt), lastAt);
        QCOMPARE(de.isPlatformAssistant, platform);
        QCOMPARE(de.description, QString());
    }

    // The id arrives as text and is read as 12; a null Json gives id 0.
    void session() {
        const Session s = Session::fromJson(parse(R"({"id":"12","digital_employee_id":4})"));
        QCOMPARE(s.id, 12);
        QCOMPARE(s.digitalEmployeeId, 4);
        QCOMPARE(Session::fromJson(Json()).id, 0);
    }

    // Input that is not an object, 42 or null, yields an assistant message, yet an empty object
    // leaves role empty. A null msg_type falls back to msgType, but a present one wins. Attachment
    // and exercise lists keep only their object items, and anything that is not a JSON list, even
    // the text "[]", gives none.
    void message_data() {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("role");
        QTest::addColumn<QString>("msgType");
        QTest::addColumn<int>("attachments");
        QTest::addColumn<int>("exercises");

        QTest::newRow("not an object") << QByteArray("42") << "<none>"
                                       << "assistant"
                                       << "<none>" << 0 << 0;
        QTest::newRow("null") << QByteArray("null") << "<none>"
                              << "assistant"
                              << "<none>" << 0 << 0;
        QTest::newRow("empty object") << QByteArray("{}") << "<none>"
                                      << ""
                                      << "<none>" << 0 << 0;
        QTest::newRow("fallback type key")
            << QByteArray(R"({"id":"12","role":"assistant","msg_type":null,"msgType":"report"})") << "12"
            << "assistant"
            << "report" << 0 << 0;
        QTest::newRow("first type key wins")
            << QByteArray(R"({"msg_type":"text","msgType":"report"})") << "<none>"
            << ""
            << "text" << 0 << 0;
        QTest::newRow("unreadable id") << QByteArray(R"({"id":"abc","role":"user"})") << "<none>"
                                       << "user"
                                       << "<none>" << 0 << 0;
        QTest::newRow("mixed attachments and exercises")
            << QByteArray(
                   R"({"id":5,"attachments":[{"name":"a.png","key":"k1"},3,null],"exercises":[{"id":1},"x",{"id":2}]})")
            << "5"
            << ""
            << "<none>" << 1 << 2;
        QTest::newRow("attachments not a list")
            << QByteArray(R"({"attachments":{"name":"a"},"exercises":"[]"})") << "<none>"
            << ""
            << "<none>" << 0 << 0;
    }
    // No row has content, so it must be empty in each one.
    void message() {
        QFETCH(QString, id);
        QFETCH(QString, role);
        QFETCH(QString, msgType);
        QFETCH(int, attachments);
        QFETCH(int, exercises);
        QFETCH(QByteArray, json);
        const Message m = Message::fromJson(parse(json));
        QCOMPARE(show(m.id), id);
        QCOMPARE(m.role, role);
        QCOMPARE(show(m.msgType), msgType);
        QCOMPARE(m.attachments.size(), attachments);
        QCOMPARE(m.exercises.size(), exercises);
        QCOMPARE(m.content, QString());
    }

    // file_name fills the attachment name, each exercise is kept as its raw object, and a
    // sender_id sent as text stays "3". With no message type, isReport is false.
    void messageFields() {
        const Message m = Message::fromJson(parse(
            R"({"id":9,"role":"user","content":"你好","created_at":"2024-05-01 10:00","sender_id":"3","sender_name":"王敏",
                "attachments":[{"file_name":"报告.pdf","key":"u/1"}],"exercises":[{"id":1,"stem":"1+1"}]})"));
        QCOMPARE(m.content, QStringLiteral("你好"));
        QCOMPARE(show(m.createdAt), QStringLiteral("2024-05-01 10:00"));
        QCOMPARE(show(m.senderId), QStringLiteral("3"));
        QCOMPARE(show(m.senderName), QStringLiteral("王敏"));
        QCOMPARE(show(m.attachments.at(0).name), QStringLiteral("报告.pdf"));
        QCOMPARE(QString::fromUtf8(dumpJson(m.exercises.at(0))), QStringLiteral(R"({"id":1,"stem":"1+1"})"));
        QVERIFY(!m.isReport());
    }

    // Only an object holding a messages list is read; a bare list or text gives an empty page. A
    // non-object item is kept as a default message with role assistant. hasMore is set only by a
    // JSON true, so the text "true" and 1 both leave it false.
    void messagesPage_data() {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QStringList>("roles");
        QTest::addColumn<bool>("hasMore");

        QTest::newRow("bare list") << QByteArray(R"([{"role":"user"}])") << QStringList() << false;
        QTest::newRow("text") << QByteArray(R"("oops")") << QStringList() << false;
        QTest::newRow("page with more")
            << QByteArray(R"({"messages":[{"role":"user"},{"role":"assistant"}],"hasMore":true})")
            << QStringList{"user", "assistant"} << true;
        QTest::newRow("non-object item kept as empty assistant")
            << QByteArray(R"({"messages":[{"role":"user"},7],"hasMore":"true"})")
            << QStringList{"user", "assistant"} << false;
        QTest::newRow("messages not a list")
            << QByteArray(R"({"messages":{"role":"user"},"hasMore":1})") << QStringList() << false;
    }
    void messagesPage() {
        QFETCH(QStringList, roles);
        QFETCH(bool, hasMore);
        QFETCH(QByteArray, json);
        const MessagesPage page = MessagesPage::fromJson(parse(json));
        QStringList got;
        for (const Message& m : page.messages)
            got << m.role;
        QCOMPARE(got, roles);
        QCOMPARE(page.hasMore, hasMore);
    }

    // Defaults are a fixed group name and the type colleague, and both are kept when their key is
    // null. An id sent as the text "4" gives 4, "x" gives 0, and a numeric last_content shows as
    // "5".
    void group_data() {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<qint64>("id");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("lastContent");

        QTest::newRow("unreadable id") << QByteArray(R"({"id":"x"})") << qint64(0) << "群"
                                       << "colleague"
                                       << "<none>";
        QTest::newRow("null") << QByteArray("null") << qint64(0) << "群"
                              << "colleague"
                              << "<none>";
        QTest::newRow("full")
            << QByteArray(
                   R"({"id":"4","name":"产品周会","type":"all","last_content":"收到","last_at":"2024-05-01"})")
            << qint64(4) << "产品周会"
            << "all"
            << "收到";
        QTest::newRow("null name keeps default")
            << QByteArray(R"({"id":2,"name":null,"type":null,"last_content":5})") << qint64(2) << "群"
            << "colleague"
            << "5";
    }
    void group() {
        QFETCH(qint64, id);
        QFETCH(QString, name);
        QFETCH(QString, type);
        QFETCH(QString, lastContent);
        QFETCH(QByteArray, json);
        const Group g = Group::fromJson(parse(json));
        QCOMPARE(g.id, id);
        QCOMPARE(g.name, name);
        QCOMPARE(g.type, type);
        QCOMPARE(show(g.lastContent), lastContent);
    }

    // The conversation id comes from conversationId or convId, and text is accepted. Inside a peer
    // object, display_name is preferred over username and over the top-level name. When peer is
    // not an object, peerId, name and last_message are read from the top level. unread accepts
    // numeric text such as "4".
    void peer_data() {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<qint64>("conversationId");
        QTest::addColumn<qint64>("peerId");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("department");
        QTest::addColumn<QString>("lastContent");
        QTest::addColumn<qint64>("unread");

        QTest::newRow("nested peer, text id")
            << QByteArray(R"({"conversationId":"12","peer":{"id":7,"username":"li"}})") << qint64(12)
            << qint64(7) << "li"
            << "<none>"
            << "<none>" << qint64(0);
        QTest::newRow("no peer, no name")
            << QByteArray(R"({"convId":3,"peerId":"9"})") << qint64(3) << qint64(9) << "同事"
            << "<none>"
            << "<none>" << qint64(0);
        QTest::newRow("display name first")
            << QByteArray(
                   R"({"conversationId":1,"peer":{"id":2,"display_name":"李娜","username":"lina","department":"财务部"},"name":"x","lastContent":"好的","unread":"4"})")
            << qint64(1) << qint64(2) << "李娜"
            << "财务部"
            << "好的" << qint64(4);
        QTest::newRow("peer not a map")
            << QByteArray(R"({"peer":"李娜","name":"李娜（外）","peerId":5,"last_message":"hi"})")
            << qint64(0) << qint64(5) << "李娜（外）"
            << "<none>"
            << "hi" << qint64(0);
        QTest::newRow("null") << QByteArray("null") << qint64(0) << qint64(0) << "同事"
                              << "<none>"
                              << "<none>" << qint64(0);
    }
    void peer() {
        QFETCH(qint64, conversationId);
        QFETCH(qint64, peerId);
        QFETCH(QString, name);
        QFETCH(QString, department);
        QFETCH(QString, lastContent);
        QFETCH(qint64, unread);
        QFETCH(QByteArray, json);
        const Peer p = Peer::fromJson(parse(json));
        QCOMPARE(p.conversationId, conversationId);
        QCOMPARE(p.peerId, peerId);
        QCOMPARE(p.name, name);
        QCOMPARE(show(p.department), department);
        QCOMPARE(show(p.lastContent), lastContent);
        QCOMPARE(p.unread, unread);
    }

    // sessionId is read from a number or numeric text and is 0 when unreadable. A missing or null
    // token gives an empty string, and streamUrl is not checked.
    void feedbackSession_data() {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<qint64>("sessionId");
        QTest::addColumn<QString>("token");

        QTest::newRow("numbers") << QByteArray(R"({"sessionId":42,"token":"g-1","streamUrl":"/x"})")
                                 << qint64(42) << "g-1";
        QTest::newRow("id as text") << QByteArray(R"({"sessionId":"42"})") << qint64(42) << "";
        QTest::newRow("unreadable id, null token")
            << QByteArray(R"({"sessionId":"abc","token":null})") << qint64(0) << "";
    }
    void feedbackSession() {
        QFETCH(qint64, sessionId);
        QFETCH(QString, token);
        QFETCH(QByteArray, json);
        const FeedbackSession s = FeedbackSession::fromJson(parse(json));
        QCOMPARE(s.sessionId, sessionId);
        QCOMPARE(s.token, token);
    }

    // Delivery is deferred, so nothing arrives during publish. A listener added after a publish is
    // not given that earlier event, even before it is delivered. QTRY_COMPARE runs the event loop
    // until both events reach the first listener in order.
    void paperBusDeliversAfterPublishWithoutBuffering() {
        QStringList first, second;
        auto context = std::make_unique<QObject>();
        PaperAppendedBus::listen(context.get(),
                                 [&](const Json& p) { first << QString::fromUtf8(dumpJson(p)); });

        PaperAppendedBus::publish(Json{{"paperId", 1}});
        QVERIFY(first.isEmpty()); // never during the publish call
        // Listening after the publish does not see it, even before it is delivered.
        const int late = PaperAppendedBus::listen(
            nullptr, [&](const Json& p) { second << QString::fromUtf8(dumpJson(p)); });
        PaperAppendedBus::publish(Json{{"paperId", 2}, {"added", Json::array({Json{{"id", 9}}})}});
        QTRY_COMPARE(first, (QStringList{R"({"paperId":1})", R"({"paperId":2,"added":[{"id":9}]})"}));
        QCOMPARE(second, QStringList{R"({"paperId":2,"added":[{"id":9}]})"});

        // A destroyed context and an explicit unlisten both stop delivery.
        context.reset();
        PaperAppendedBus::unlisten(late);
        PaperAppendedBus::publish(Json{{"paperId", 3}});
        // Two passes of the event loop give any queued delivery of paperId 3 its chance to arrive,
        // so the unchanged counts show that the destroyed context and the unlisten both stopped
        // it.
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        QCOMPARE(first.size(), 2);
        QCOMPARE(second.size(), 1);
    }

    // Listener a removes b while the same publish is being delivered, and b then receives nothing,
    // so an unlisten takes effect even mid-delivery. Both lambdas capture locals by reference, so
    // a is removed before those locals go out of scope.
    void paperBusListenerMayUnlistenAnother() {
        QStringList got;
        int b = 0;
        const int a = PaperAppendedBus::listen(nullptr, [&](const Json&) {
            got << "a";
            PaperAppendedBus::unlisten(b);
        });
        b = PaperAppendedBus::listen(nullptr, [&](const Json&) { got << "b"; });
        PaperAppendedBus::publish(Json{{"paperId", 1}});
        QTRY_COMPARE(got, QStringList{"a"});
        PaperAppendedBus::unlisten(a);
    }
};

// Runs under a QCoreApplication, whose event loop carries the deferred bus deliveries.
QTEST_GUILESS_MAIN(TestRecordsChat)
#include "tst_records_chat.moc"
