// Approval, task and notification records read from server JSON.

#include "api/workflow_records.h"

#include "record_fixture.h"

#include <QtTest>

using namespace vantrel::api;

namespace {

// Reads fixtures through the shared parseQuoted helper, taking the bytes by value and moving them
// in. Several rows below embed single-quoted JSON inside string values.
Json parse(QByteArray text) {
    return vantrel::test::parseQuoted(std::move(text));
}
using vantrel::test::show;

} // namespace

class TestRecordsWorkflow : public QObject {
    Q_OBJECT
private slots:
    // Status defaults to "pending". The title falls back to summary when title is missing or null,
    // but a present title wins.
    void approval_data() {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("rejectedBy");
        QTest::addColumn<QString>("rejectReason");
        QTest::addColumn<QString>("returnReason");

        QTest::newRow("defaults") << QByteArray("null") << "<none>"
                                  << "pending"
                                  << "<none>"
                                  << "<none>"
                                  << "<none>";
        QTest::newRow("summary as title") << QByteArray(R"({"summary":"采购审批"})") << "采购审批"
                                          << "pending"
                                          << "<none>"
                                          << "<none>"
                                          << "<none>";
        QTest::newRow("title wins") << QByteArray(R"({"title":"报销","summary":"采购"})") << "报销"
                                    << "pending"
                                    << "<none>"
                                    << "<none>"
                                    << "<none>";
        QTest::newRow("null title falls back") << QByteArray(R"({"title":null,"summary":"采购"})") << "采购"
                                               << "pending"
                                               << "<none>"
                                               << "<none>"
                                               << "<none>";
        // meta may arrive as text holding JSON, and it is still read. A rejectedBy with a name but
        // no reason gives an empty reason rather than an unset one.
        QTest::newRow("meta in text, name without reason")
            << QByteArray(R"({"status":"rejected","meta":"{'rejectedBy':{'name':'张伟'}}"})") << "<none>"
            << "rejected"
            << "张伟"
            << ""
            << "<none>";
        // displayName is preferred over name. The numeric reason 404 becomes the text "404", and
        // returnReason is read from meta as well.
        QTest::newRow("display name first, numeric reason")
            << QByteArray(
                   R"({"meta":{"rejectedBy":{"displayName":"张伟","name":"zw","reason":404},"returnReason":"补充发票"}})")
            << "<none>"
            << "pending"
            << "张伟"
            << "404"
            << "补充发票";
        // Meta text that is not JSON, or a rejectedBy that is not a map, is ignored. Both leave
        // every rejection field unset.
        QTest::newRow("meta text not JSON") << QByteArray(R"({"meta":"rejected by 张伟"})") << "<none>"
                                            << "pending"
                                            << "<none>"
                                            << "<none>"
                                            << "<none>";
        QTest::newRow("rejectedBy not a map") << QByteArray(R"({"meta":{"rejectedBy":"张伟"}})") << "<none>"
                                              << "pending"
                                              << "<none>"
                                              << "<none>"
                                              << "<none>";
    }
    void approval() {
        QFETCH(QString, title);
        QFETCH(QString, status);
        QFETCH(QString, rejectedBy);
        QFETCH(QString, rejectReason);
        QFETCH(QString, returnReason);
        QFETCH(QByteArray, json);
        const Approval a = Approval::fromJson(parse(json));
        QCOMPARE(show(a.title), title);
        QCOMPARE(a.status, status);
        QCOMPARE(show(a.rejectedByName), rejectedBy);
        QCOMPARE(show(a.rejectReason), rejectReason);
        QCOMPARE(show(a.returnReason), returnReason);
    }

    void approvalListsAndComments() {
        // id "5" reads as 5, but canApprove as text "true" stays false. The deName field comes
        // from the snake-case key de_name.
        const Approval a = Approval::fromJson(parse(R"({"id":"5","canApprove":"true","de_name":"财务助理",
            "attachments":[{"name":"发票.pdf"},7],"comments":[{"userId":"3","display_name":"李娜","content":"同意","mentions":[1,2]},
            {"displayName":"王","mentions":"@张"},null]})"));
        QCOMPARE(a.id, 5);
        QVERIFY(!a.canApprove);
        QCOMPARE(show(a.deName), QStringLiteral("财务助理"));
        QCOMPARE(a.attachments.size(), 2); // every item is read; a number gives an empty attachment
        QCOMPARE(show(a.attachments.at(0).name), QStringLiteral("发票.pdf"));
        // A null comment still counts, with empty content. mentionCount is the length of a
        // mentions list (2 here), and text in mentions gives 0.
        QCOMPARE(a.comments.size(), 3);
        QCOMPARE(a.comments.at(0).userId, 3);
        QCOMPARE(show(a.comments.at(0).displayName), QStringLiteral("李娜"));
        QCOMPARE(a.comments.at(0).mentionCount, 2);
        QCOMPARE(a.comments.at(1).mentionCount, 0);
        QCOMPARE(a.comments.at(2).content, QString());
        // An attachments map and comments given as text are not read as lists, and neither raises
        // an error.
        QVERIFY(
            Approval::fromJson(parse(R"({"attachments":{"name":"x"},"comments":"[]"})")).comments.isEmpty());
    }

    void taskCard_data() {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("payload");
        QTest::addColumn<QString>("progress");
        QTest::addColumn<QString>("sourceId");

        // The payload map is dumped with its keys in the order received (z before a, y before b),
        // not sorted.
        QTest::newRow("payload map keeps order")
            << QByteArray(R"({"payload":{"z":1,"a":{"y":2,"b":3}},"progress":40})")
            << R"({"z":1,"a":{"y":2,"b":3}})"
            << "40"
            << "";
        // A text payload holding JSON is parsed and dumped again with double quotes. Progress as
        // text "40" shows as "40", and the number source_id 17 becomes the text "17".
        QTest::newRow("payload in text")
            << QByteArray(R"({"payload":"{'step':2,'at':'x'}","progress":"40","source_id":17})")
            << R"({"step":2,"at":"x"})"
            << "40"
            << "17";
        // Non-JSON payload text or a payload list both give an empty map "{}". Progress "40%" or
        // null stays unset.
        QTest::newRow("payload text not JSON")
            << QByteArray(R"({"payload":"step 2","progress":"40%"})") << "{}"
            << "<none>"
            << "";
        QTest::newRow("payload list") << QByteArray(R"({"payload":[1,2],"progress":null})") << "{}"
                                      << "<none>"
                                      << "";
        QTest::newRow("nothing") << QByteArray("null") << "{}"
                                 << "<none>"
                                 << "";
    }
    void taskCard() {
        QFETCH(QString, payload);
        QFETCH(QString, progress);
        QFETCH(QString, sourceId);
        QFETCH(QByteArray, json);
        const TaskCard t = TaskCard::fromJson(parse(json));
        QCOMPARE(QString::fromUtf8(dumpJson(t.payload)), payload);
        QCOMPARE(show(t.progress), progress);
        QCOMPARE(t.sourceId, sourceId);
        // No row sets title, status or priority, so these are the defaults: "任务", "running" and
        // "normal".
        QCOMPARE(t.title, QStringLiteral("任务"));
        QCOMPARE(t.status, QStringLiteral("running"));
        QCOMPARE(t.priority, QStringLiteral("normal"));
    }

    void taskList() {
        // A null card still counts. Text "1" gives id 1, and due_at fills dueAt.
        const TaskListResult r = TaskListResult::fromJson(parse(
            R"({"cards":[{"id":"1","title":"整理周报","status":"done","priority":"high","canCancel":true,"due_at":"2024-05-03"},null],"counts":{"done":1},"total":2})"));
        QCOMPARE(r.cards.size(), 2);
        QCOMPARE(r.cards.at(0).id, 1);
        QCOMPARE(r.cards.at(0).status, QStringLiteral("done"));
        QVERIFY(r.cards.at(0).canCancel);
        QCOMPARE(show(r.cards.at(0).dueAt), QStringLiteral("2024-05-03"));
        // A top-level list, or cards given as a map, yields no cards rather than an error.
        QVERIFY(TaskListResult::fromJson(parse(R"([{"id":1}])")).cards.isEmpty());
        QVERIFY(TaskListResult::fromJson(parse(R"({"cards":{"id":1}})")).cards.isEmpty());
    }

    void notification_data() {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("read");
        QTest::addColumn<QString>("body");

        // read_at marks a notification as read whenever it is present and not null, even when it
        // is false.
        QTest::newRow("read_at null")
            << QByteArray(R"({"read_at":null,"content":"有新的审批"})") << false << "有新的审批";
        QTest::newRow("read_at set") << QByteArray(R"({"read_at":"2024-05-01","body":"a","content":"b"})")
                                     << true << "a";
        QTest::newRow("read_at false still set") << QByteArray(R"({"read_at":false})") << true << "<none>";
        QTest::newRow("is_read") << QByteArray(R"({"is_read":true})") << true << "<none>";
        // With read as the text "true" and is_read 1 together, the result is unread. The body
        // field takes body, and falls back to content when body is null or missing.
        QTest::newRow("read as text") << QByteArray(R"({"read":"true","is_read":1})") << false << "<none>";
        QTest::newRow("read") << QByteArray(R"({"read":true,"body":null,"content":"c"})") << true << "c";
    }
    void notification() {
        QFETCH(bool, read);
        QFETCH(QString, body);
        QFETCH(QByteArray, json);
        const AppNotification n = AppNotification::fromJson(parse(json));
        QCOMPARE(n.read, read);
        QCOMPARE(show(n.body), body);
    }
};

QTEST_GUILESS_MAIN(TestRecordsWorkflow)
#include "tst_records_workflow.moc"
