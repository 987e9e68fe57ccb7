// Intelligence and reception records read from server JSON.

#include "api/api_error.h"
#include "api/intel_records.h"
#include "api/reception_records.h"

#include "record_fixture.h"

#include <QtTest>

using namespace vantrel::api;

namespace {

Json parse(const QByteArray& text) {
    return parseJson(text).value();
}
using vantrel::test::show;

} // namespace

class TestRecordsPanels : public QObject {
    Q_OBJECT
private slots:
    // Each row pairs a reply with the fields IntelCard::fromJson should yield. When a value is
    // missing or cannot be read, the row expects id 0, category "industry", no title, and both
    // flags false.
    void intelCard_data() {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<qint64>("id");
        QTest::addColumn<QString>("category");
        QTest::addColumn<QString>("title");
        QTest::addColumn<bool>("isRead");
        QTest::addColumn<bool>("isBookmarked");

        QTest::newRow("defaults") << QByteArray("{}") << qint64(0) << "industry"
                                  << "<none>" << false << false;
        // A bare JSON null gives the same defaults as an empty map, with no error.
        QTest::newRow("null") << QByteArray("null") << qint64(0) << "industry"
                              << "<none>" << false << false;
        // A non-numeric text id falls back to 0. The text "true" under isRead does not set the
        // flag; in these rows only a JSON boolean true or 1-free boolean keys do.
        QTest::newRow("unreadable id, read as text")
            << QByteArray(R"({"id":"abc","isRead":"true"})") << qint64(0) << "industry"
            << "<none>" << false << false;
        // Numeric text is accepted for the id, so "17" gives 17. The snake-case keys is_read and
        // is_bookmarked set the flags just as the camel-case keys would.
        QTest::newRow("id as text, snake-case flags")
            << QByteArray(R"({"id":"17","category":"public","is_read":true,"is_bookmarked":true})")
            << qint64(17) << "public"
            << "<none>" << true << true;
        // Here is_read true outweighs isRead false, so the card reads as read. A numeric title
        // 2024 is kept as the text "2024" rather than dropped.
        QTest::newRow("camel flag false, snake true")
            << QByteArray(R"({"id":3,"isRead":false,"is_read":true,"title":2024})") << qint64(3) << "industry"
            << "2024" << true << false;
    }
    void intelCard() {
        QFETCH(qint64, id);
        QFETCH(QString, category);
        QFETCH(QString, title);
        QFETCH(bool, isRead);
        QFETCH(bool, isBookmarked);
        QFETCH(QByteArray, json);
        const IntelCard c = IntelCard::fromJson(parse(json));
        QCOMPARE(c.id, id);
        QCOMPARE(c.category, category);
        QCOMPARE(show(c.title), title);
        QCOMPARE(c.isRead, isRead);
        QCOMPARE(c.isBookmarked, isBookmarked);
    }

    // The cards column holds the number of parsed items, or -1 when fromJson must throw
    // FormatError for the whole reply.
    void intelLists_data() {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<int>("cards"); // -1: reading fails

        QTest::newRow("items") << QByteArray(R"({"items":[{"id":1},{"id":2}]})") << 2;
        // A null entry in items still produces one card, filled with defaults.
        QTest::newRow("null item has defaults") << QByteArray(R"({"items":[null]})") << 1;
        // A number inside items is not skipped: it makes the whole list fail with FormatError.
        QTest::newRow("number item refuses the list") << QByteArray(R"({"items":[{"id":1},5]})") << -1;
        // An items value that is not a list gives an empty result rather than an error. So does a
        // top-level list in the next row.
        QTest::newRow("items not a list") << QByteArray(R"({"items":{"id":1}})") << 0;
        QTest::newRow("not a map") << QByteArray(R"([{"id":1}])") << 0;
    }
    void intelLists() {
        QFETCH(QByteArray, json);
        QFETCH(int, cards);
        const Json reply = parse(json);
        if (cards < 0) {
            QVERIFY_THROWS_EXCEPTION(FormatError, IntelCardList::fromJson(reply));
            // This also checks that IntelConsultation rejects a plain number at the top level with
            // the same FormatError.
            QVERIFY_THROWS_EXCEPTION(FormatError, IntelConsultation::fromJson(Json(5)));
            return;
        }
        QCOMPARE(IntelCardList::fromJson(reply).items.size(), cards);
    }

    // The consultation id accepts numeric text ("17" gives 17), but messageCount does not: "4" as
    // text gives 0, while the number 4 is kept.
    void intelConsultationAndMsg() {
        const IntelConsultation c =
            IntelConsultation::fromJson(parse(R"({"id":"17","title":"竞品定价","messageCount":"4"})"));
        QCOMPARE(c.id, 17);
        QCOMPARE(show(c.title), QStringLiteral("竞品定价"));
        QCOMPARE(c.messageCount, 0);
        QCOMPARE(IntelConsultation::fromJson(parse(R"({"messageCount":4})")).messageCount, 4);

        // An empty Json gives the role "assistant" and empty content.
        QCOMPARE(IntelMsg::fromJson(Json()), IntelMsg(QStringLiteral("assistant"), QString()));
        QCOMPARE(IntelMsg::fromJson(parse(R"({"role":"user","content":"行业动态？"})")),
                 IntelMsg(QStringLiteral("user"), QStringLiteral("行业动态？")));
        // The dump is compared as exact text, so toJson must write role before content and add no
        // other keys.
        QCOMPARE(QString::fromUtf8(dumpJson(IntelMsg(QStringLiteral("user"), QStringLiteral("q")).toJson())),
                 QStringLiteral(R"({"role":"user","content":"q"})"));
    }

    // Unlike IntelCard's id, count must be a real number: the text "3" gives 0. latestAt must be
    // text, so 5 gives an empty string. A reply that is not a map gives 0 and "".
    void intelUnread_data() {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<qint64>("count");
        QTest::addColumn<QString>("latestAt");

        QTest::newRow("numbers") << QByteArray(R"({"count":3,"latestAt":"2024-05-01T08:00:00Z"})")
                                 << qint64(3) << "2024-05-01T08:00:00Z";
        QTest::newRow("wrong kinds") << QByteArray(R"({"count":"3","latestAt":5})") << qint64(0) << "";
        QTest::newRow("not a map") << QByteArray("[3]") << qint64(0) << "";
    }
    void intelUnread() {
        QFETCH(qint64, count);
        QFETCH(QString, latestAt);
        QFETCH(QByteArray, json);
        // The extra parentheses stop the comma inside the brace initializer from splitting the
        // QCOMPARE macro arguments.
        QCOMPARE(IntelUnread::fromJson(parse(json)), (IntelUnread{count, latestAt}));
    }

    // id falls back to session_id, so session_id 7 alone fills both fields with "7". When both
    // keys are present, each keeps its own value (3 and 9).
    void receptionSession_data() {
        // msg_count accepts numeric text ("12" gives 12), but non-numeric text such as "many"
        // gives 0.
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("sessionId");
        QTest::addColumn<qint64>("msgCount");
        QTest::addColumn<bool>("needsHuman");
        QTest::addColumn<QString>("updatedAt");

        QTest::newRow("session id only") << QByteArray(R"({"session_id":7})") << "7"
                                         << "7" << qint64(0) << false << "<none>";
        QTest::newRow("both ids") << QByteArray(R"({"id":3,"session_id":9,"msg_count":"12"})") << "3"
                                  << "9" << qint64(12) << false << "<none>";
        QTest::newRow("neither") << QByteArray(R"({"msg_count":"many"})") << ""
                                 << "" << qint64(0) << false << "<none>";
        // updatedAt takes updated_at when present ("b" over "a"). Otherwise it takes created_at,
        // as in "2024-05-01".
        QTest::newRow("needs human true")
            << QByteArray(R"({"needs_human":true,"created_at":"2024-05-01"})") << ""
            << "" << qint64(0) << true << "2024-05-01";
        // needs_human counts as true for true or 1, but not for the text "true" or for 2.
        QTest::newRow("needs human 1")
            << QByteArray(R"({"needs_human":1,"updated_at":"b","created_at":"a"})") << ""
            << "" << qint64(0) << true << "b";
        // Status "new" marks the session as needing a human even when needs_human is false. Status
        // "engaged" does not.
        QTest::newRow("status new") << QByteArray(R"({"needs_human":false,"status":"new"})") << ""
                                    << "" << qint64(0) << true << "<none>";
        QTest::newRow("needs human as text")
            << QByteArray(R"({"needs_human":"true","status":"engaged"})") << ""
            << "" << qint64(0) << false << "<none>";
        QTest::newRow("needs human 2") << QByteArray(R"({"needs_human":2})") << ""
                                       << "" << qint64(0) << false << "<none>";
    }
    void receptionSession() {
        QFETCH(QString, id);
        QFETCH(QString, sessionId);
        QFETCH(qint64, msgCount);
        QFETCH(bool, needsHuman);
        QFETCH(QString, updatedAt);
        QFETCH(QByteArray, json);
        const ReceptionSession s = ReceptionSession::fromJson(parse(json));
        QCOMPARE(s.id, id);
        QCOMPARE(s.sessionId, sessionId);
        QCOMPARE(s.msgCount, msgCount);
        QCOMPARE(s.needsHuman, needsHuman);
        QCOMPARE(show(s.updatedAt), updatedAt);
    }

    // role defaults to "assistant". createdAt takes created_at and falls back to ts: "a" beats
    // "b", and "10:00" is used when ts stands alone.
    void receptionMessage_data() {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("role");
        QTest::addColumn<QString>("createdAt");
        QTest::addColumn<QString>("senderUserId");

        QTest::newRow("defaults") << QByteArray("null") << "assistant"
                                  << "<none>"
                                  << "<none>";
        QTest::newRow("visitor, ts fallback")
            << QByteArray(R"({"role":"user","content":"你好","ts":"10:00"})") << "user"
            << "10:00"
            << "<none>";
        QTest::newRow("colleague as text")
            << QByteArray(R"({"sender_user_id":"8","created_at":"a","ts":"b"})") << "assistant"
            << "a"
            << "8";
        QTest::newRow("unreadable sender") << QByteArray(R"({"sender_user_id":"王"})") << "assistant"
                                           << "<none>"
                                           << "<none>";
    }
    void receptionMessage() {
        QFETCH(QString, role);
        QFETCH(QString, createdAt);
        QFETCH(QString, senderUserId);
        QFETCH(QByteArray, json);
        const ReceptionMessage m = ReceptionMessage::fromJson(parse(json));
        QCOMPARE(m.role, role);
        QCOMPARE(show(m.createdAt), createdAt);
        QCOMPARE(show(m.senderUserId), senderUserId);
    }

    // pendingCount counts sessions that need a human. Item 1 counts through needs_human and item 3
    // through status "new", so 2 of the 3 items.
    void receptionQueue() {
        const ReceptionQueue q = ReceptionQueue::fromJson(parse(
            R"({"items":[{"id":1,"needs_human":true},{"id":2,"status":"engaged"},{"id":3,"status":"new"}],"isReceptionist":true})"));
        QCOMPARE(q.items.size(), 3);
        QCOMPARE(q.pendingCount(), 2);
        QVERIFY(q.isReceptionist);

        // isReceptionist is read from either spelling of the key, but only from a JSON boolean:
        // the text "true" leaves it false.
        const ReceptionQueue empty =
            ReceptionQueue::fromJson(parse(R"({"items":[],"is_receptionist":true})"));
        QVERIFY(empty.items.isEmpty());
        QVERIFY(empty.isReceptionist);
        QVERIFY(!ReceptionQueue::fromJson(parse(R"({"items":[],"is_receptionist":"true"})")).isReceptionist);
        // As with the intel lists, a number among the items throws FormatError instead of being
        // skipped.
        QVERIFY_THROWS_EXCEPTION(FormatError,
                                 ReceptionQueue::fromJson(parse(R"({"items":[5],"isReceptionist":true})")));
        // empty() gives no items and isReceptionist false, without parsing any reply.
        QVERIFY(ReceptionQueue::empty().items.isEmpty() && !ReceptionQueue::empty().isReceptionist);
    }
};

QTEST_GUILESS_MAIN(TestRecordsPanels)
#include "tst_records_panels.moc"
