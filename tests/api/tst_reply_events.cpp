// The readers of the reply-stream and live events: what each payload gives, what is ignored.

#include "api/paper_appended_bus.h"
#include "api/reply_events.h"
#include "api/sse.h"

#include <QtTest>

using namespace vantrel::api;

namespace {

// Builds the event that the readers receive. The payload is parsed as JSON, and when parseJson
// gives nothing the raw bytes are kept as a JSON string. So the plain-text report row reaches the
// reader as a string, while "[1]" or "null" arrive as their parsed values.
SSEEvent eventOf(const char* name, const QByteArray& data) {
    SSEEvent e;
    e.event = QString::fromUtf8(name);
    e.data = parseJson(data).value_or(Json(data.toStdString()));
    return e;
}

// Renders JSON as compact text so that expected lines can hold payloads literally. For example, an
// exercise object prints as {"id":1}.
QString compact(const Json& j) {
    return QString::fromUtf8(dumpJson(j));
}

// One line for what a reply event gave.
QString describe(const ReplyEvent& event) {
    // Turns each reader result into one comparable line. The plain state means the event was
    // dropped. The final branch takes every alternative not matched above and reads its message
    // field, which only the error rows reach.
    return std::visit(
        [](const auto& e) -> QString {
            using E = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<E, std::monostate>)
                return QStringLiteral("ignored");
            else if constexpr (std::is_same_v<E, ReplyToken>)
                return QStringLiteral("token ") + e.text;
            else if constexpr (std::is_same_v<E, ReplyApproval>)
                return QStringLiteral("approval %1 %2")
                    .arg(e.approval.id)
                    .arg(e.approval.title.value_or("-"));
            else if constexpr (std::is_same_v<E, ReplyReport>)
                return QStringLiteral("report ") + e.content;
            else if constexpr (std::is_same_v<E, ReplyDone>) {
                // A missing attachment name prints as "?". The done rows show that the reader
                // already takes file_name when name is absent, and skips non-object entries such
                // as the 3.
                QStringList names;
                for (const Attachment& a : e.attachments)
                    names << a.name.value_or(QStringLiteral("?"));
                QStringList exercises;
                for (const Json& x : e.exercises)
                    exercises << compact(x);
                // %4 is filled only for alreadyComplete. An absent reply prints "none" while an
                // empty one prints nothing, which lets the rows tell a missing reply from an empty
                // one.
                return QStringLiteral("done reply=%1 attachments=[%2] exercises=[%3]%4")
                    .arg(e.reply.value_or(QStringLiteral("none")), names.join(','), exercises.join(','),
                         e.alreadyComplete ? QStringLiteral(" alreadyComplete") : QString());
            } else if constexpr (std::is_same_v<E, ReplyPaperAppended>)
                return QStringLiteral("paper ") + compact(e.payload);
            else
                return QStringLiteral("error ") + e.message;
        },
        event);
}

// The refresh flag is kept outside the payload variant and appended after it. This is why "
// +refresh" always ends the line, even after "none".
QString describe(const LiveEvent& event) {
    const QString refresh = event.refreshLists ? QStringLiteral(" +refresh") : QString();
    return std::visit(
               [](const auto& e) -> QString {
                   using E = std::decay_t<decltype(e)>;
                   // The chat-sync line fills %1 with its own arg call. The following
                   // multi-argument call then fills %2 to %9 with its eight strings. A sender id
                   // is optional and numeric, so it is printed with QString::number, or "-" when
                   // absent.
                   if constexpr (std::is_same_v<E, std::monostate>)
                       return QStringLiteral("none");
                   else if constexpr (std::is_same_v<E, LiveDeMessage>)
                       return QStringLiteral("de_dm de=%1 session=%2 content=%3%4")
                           .arg(e.deId, e.sessionId, e.content,
                                e.isReport ? QStringLiteral(" report") : QString());
                   else if constexpr (std::is_same_v<E, LiveAgentQuestion>)
                       return QStringLiteral("question %1 request=%2 conversation=%3 de=%4")
                           .arg(e.toolCallId, compact(e.request), e.conversationId, e.deId);
                   else if constexpr (std::is_same_v<E, LiveQuestionResolved>)
                       return QStringLiteral("resolved %1 answer=%2").arg(e.toolCallId, e.answerText);
                   else
                       return QStringLiteral(
                                  "sync %1 %2 session=%3 conversation=%4 %5 content=%6 at=%7 sender=%8/%9")
                           .arg(e.messageId)
                           .arg(e.scope, e.sessionId, e.conversationId,
                                e.fromAgent ? QStringLiteral("agent") : QStringLiteral("user"), e.content,
                                e.createdAt.value_or(QStringLiteral("-")),
                                e.senderId ? QString::number(*e.senderId) : QStringLiteral("-"),
                                e.senderName.value_or(QStringLiteral("-")));
               },
               event.payload) +
           refresh;
}

} // namespace

// Data-driven checks of readReplyEvent and readLiveEvent. Each row pairs an event name and raw
// payload with the line describe should give. One further check covers publishing through
// PaperAppendedBus.
class TestReplyEvents : public QObject {
    Q_OBJECT

private slots:
    // "name" is the event name, "data" the raw payload bytes, and "read" the expected describe
    // line.
    void replyEvents_data() {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QString>("read");

        QTest::newRow("token") << QByteArray("token") << QByteArray(R"({"text":"你好"})") << u"token 你好"_qs;
        // An empty text, a non-string text, or a payload that is not an object all make a token
        // event ignored rather than an empty token.
        QTest::newRow("empty token") << QByteArray("token") << QByteArray(R"({"text":""})") << u"ignored"_qs;
        QTest::newRow("token not text")
            << QByteArray("token") << QByteArray(R"({"text":5})") << u"ignored"_qs;
        QTest::newRow("token not an object") << QByteArray("token") << QByteArray(R"("hi")") << u"ignored"_qs;

        // The approval title is read from the payload's "summary" key, and the id string "12"
        // prints as 12.
        QTest::newRow("approval") << QByteArray("approval") << QByteArray(R"({"id":"12","summary":"报销"})")
                                  << u"approval 12 报销"_qs;
        // Unlike a token, an approval that is not an object is still delivered, with id 0 and no
        // title.
        QTest::newRow("approval not an object")
            << QByteArray("approval") << QByteArray("[1]") << u"approval 0 -"_qs;

        QTest::newRow("report") << QByteArray("report") << QByteArray(R"({"content":"周报"})")
                                << u"report 周报"_qs;
        // A numeric content becomes its text, "42". A missing content gives an empty report. A
        // plain-text payload, which eventOf keeps as a string, becomes the content itself.
        QTest::newRow("report of a number")
            << QByteArray("report") << QByteArray(R"({"content":42})") << u"report 42"_qs;
        QTest::newRow("report without content") << QByteArray("report") << QByteArray("{}") << u"report "_qs;
        QTest::newRow("report as plain text")
            << QByteArray("report") << QByteArray("日报全文") << u"report 日报全文"_qs;

        // The 3 in the attachments is skipped, b.png comes from file_name, and the string "x" is
        // dropped from the exercises.
        QTest::newRow("done with its reply")
            << QByteArray("done")
            << QByteArray(
                   R"({"reply":"好的","attachments":[{"name":"a.pdf"},3,{"file_name":"b.png"}],"exercises":[{"id":1},"x"]})")
            << uR"(done reply=好的 attachments=[a.pdf,b.png] exercises=[{"id":1}])"_qs;
        // An empty top-level reply falls back to agentReply for the reply and for both lists.
        QTest::newRow("done: an empty reply gives the agent's")
            << QByteArray("done")
            << QByteArray(
                   R"({"reply":"","agentReply":{"reply":"来自智能体","attachments":[{"name":"c"}],"exercises":[{"id":2}]}})")
            << uR"(done reply=来自智能体 attachments=[c] exercises=[{"id":2}])"_qs;
        // The agent's reply counts even when empty, so the line shows "reply=" and not
        // "reply=none".
        QTest::newRow("done: the agent's empty reply counts")
            << QByteArray("done") << QByteArray(R"({"agentReply":{"reply":""}})")
            << u"done reply= attachments=[] exercises=[]"_qs;
        // The reply 7 is not text and agentReply has none, so the result is "none". The
        // attachments object is not a list, so the agent's [y] is used. The exercises list is
        // empty but still a list, so it beats the agent's [{"id":3}].
        QTest::newRow("done: own lists win, a non-list falls back")
            << QByteArray("done")
            << QByteArray(
                   R"({"reply":7,"attachments":{"name":"x"},"exercises":[],"agentReply":{"attachments":[{"name":"y"}],"exercises":[{"id":3}]}})")
            << u"done reply=none attachments=[y] exercises=[]"_qs;
        QTest::newRow("done of a finished resume")
            << QByteArray("done") << QByteArray(R"({"alreadyComplete":true})")
            << u"done reply=none attachments=[] exercises=[] alreadyComplete"_qs;
        // A null payload still gives a done event, with every field at its default.
        QTest::newRow("done not an object")
            << QByteArray("done") << QByteArray("null") << u"done reply=none attachments=[] exercises=[]"_qs;

        QTest::newRow("paper appended")
            << QByteArray("paper_appended") << QByteArray(R"({"paperId":7,"added":[{"id":1}]})")
            << uR"(paper {"paperId":7,"added":[{"id":1}]})"_qs;
        // Unlike done, a paper_appended payload that is not an object is dropped.
        QTest::newRow("paper appended not an object")
            << QByteArray("paper_appended") << QByteArray("[1]") << u"ignored"_qs;

        QTest::newRow("error") << QByteArray("error") << QByteArray(R"({"message":"模型超时"})")
                               << u"error 模型超时"_qs;
        // A missing message, a numeric message, and a non-object payload all give the same fixed
        // fallback text.
        QTest::newRow("error without a message")
            << QByteArray("error") << QByteArray("{}") << u"error 未知错误"_qs;
        QTest::newRow("error message not text")
            << QByteArray("error") << QByteArray(R"({"message":500})") << u"error 未知错误"_qs;
        QTest::newRow("error not an object")
            << QByteArray("error") << QByteArray("boom") << u"error 未知错误"_qs;

        // Names the reader does not know are ignored; "message" belongs to live events, not reply
        // events.
        QTest::newRow("another name") << QByteArray("ping") << QByteArray(R"({"text":"x"})") << u"ignored"_qs;
        QTest::newRow("a message") << QByteArray("message") << QByteArray(R"({"text":"x"})") << u"ignored"_qs;
    }
    void replyEvents() {
        QFETCH(QByteArray, name);
        QFETCH(QByteArray, data);
        QFETCH(QString, read);
        QCOMPARE(describe(readReplyEvent(eventOf(name.constData(), data))), read);
    }

    // A paper_appended event read from the stream, once published, reaches a listener registered
    // on the bus. The plain QObject serves as the listener's context.
    void aPaperAppendedPayloadReachesTheOpenPaperViews() {
        QObject view;
        QList<Json> got;
        PaperAppendedBus::listen(&view, [&](const Json& payload) { got << payload; });
        const ReplyEvent event = readReplyEvent(eventOf("paper_appended", R"({"paperId":7,"added":[]})"));
        // std::get throws if the reader returned another alternative, which fails the test.
        std::get<ReplyPaperAppended>(event).publish();
        // QTRY_COMPARE keeps the event loop running, so the check also passes if the bus delivers
        // through the event loop.
        QTRY_COMPARE(got.size(), 1);
        QCOMPARE(compact(got.at(0)), QStringLiteral(R"({"paperId":7,"added":[]})"));
    }

    void liveEvents_data() {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QString>("read");

        // These three types carry no payload of their own but ask for the lists to be refreshed.
        QTest::newRow("device presence")
            << QByteArray("message") << QByteArray(R"({"type":"device_presence"})") << u"none +refresh"_qs;
        QTest::newRow("notification type")
            << QByteArray("message") << QByteArray(R"({"type":"notification"})") << u"none +refresh"_qs;
        QTest::newRow("event type") << QByteArray("message") << QByteArray(R"({"type":"event"})")
                                    << u"none +refresh"_qs;
        QTest::newRow("an unknown type")
            << QByteArray("message") << QByteArray(R"({"type":"other"})") << u"none"_qs;
        // The event name "notification" sets the refresh flag whatever the type, and even for a
        // payload that is not an object.
        QTest::newRow("an unknown type named notification")
            << QByteArray("notification") << QByteArray(R"({"type":"other"})") << u"none +refresh"_qs;
        QTest::newRow("not an object, named notification")
            << QByteArray("notification") << QByteArray("1") << u"none +refresh"_qs;
        // Under "message", a non-object payload gives neither a payload nor a refresh.
        QTest::newRow("not an object") << QByteArray("message") << QByteArray("[]") << u"none"_qs;

        // The numeric deId 3 prints as text. msgType "report" sets the report mark, and de_dm also
        // asks for a refresh.
        QTest::newRow("de_dm")
            << QByteArray("message")
            << QByteArray(R"({"type":"de_dm","deId":3,"sessionId":"41","content":"日报","msgType":"report"})")
            << u"de_dm de=3 session=41 content=日报 report +refresh"_qs;
        // A bare de_dm is still delivered, with every field empty.
        QTest::newRow("de_dm bare") << QByteArray("message") << QByteArray(R"({"type":"de_dm"})")
                                    << u"de_dm de= session= content= +refresh"_qs;

        // An agent question carries no refresh. Its numeric conversationId 9 and deId 2 print as
        // text, and the request is kept as JSON.
        QTest::newRow("agent question")
            << QByteArray("message")
            << QByteArray(
                   R"({"type":"agent_question","toolCallId":"block-1","request":{"q":1},"conversationId":9,"deId":2})")
            << uR"(question block-1 request={"q":1} conversation=9 de=2)"_qs;
        // A numeric toolCallId is accepted as text, and an array is accepted as the request.
        // Missing ids print empty.
        QTest::newRow("agent question without ids")
            << QByteArray("message") << QByteArray(R"({"type":"agent_question","toolCallId":5,"request":[]})")
            << u"question 5 request=[] conversation= de="_qs;
        // An empty toolCallId, as in this row, or a missing request, as in the next, yields no
        // question at all.
        QTest::newRow("agent question without a tool call")
            << QByteArray("message")
            << QByteArray(R"({"type":"agent_question","toolCallId":"","request":{}})") << u"none"_qs;
        QTest::newRow("agent question without a request")
            << QByteArray("message") << QByteArray(R"({"type":"agent_question","toolCallId":"t"})")
            << u"none"_qs;

        QTest::newRow("question resolved")
            << QByteArray("message")
            << QByteArray(R"({"type":"agent_question_resolved","toolCallId":"t","answerText":"A"})")
            << u"resolved t answer=A"_qs;
        // A resolution without a toolCallId is dropped.
        QTest::newRow("question resolved without a tool call")
            << QByteArray("message") << QByteArray(R"({"type":"agent_question_resolved"})") << u"none"_qs;

        // The string senderId "12" is read as a number. A chat sync under "message" carries no
        // refresh, and the missing sessionId prints empty.
        QTest::newRow("chat sync")
            << QByteArray("message")
            << QByteArray(
                   R"({"type":"chat_sync","scope":"group","conversationId":7,"messageId":"90","senderType":"user","content":"好的","createdAt":"2024-05-01T08:00:00","senderId":"12","senderName":"王"})")
            << u"sync 90 group session= conversation=7 user content=好的 at=2024-05-01T08:00:00 sender=12/王"_qs;
        QTest::newRow("chat sync of the agent")
            << QByteArray("message")
            << QByteArray(
                   R"({"type":"chat_sync","scope":"dm","sessionId":41,"messageId":91,"senderType":"agent","content":"x"})")
            << u"sync 91 dm session=41 conversation= agent content=x at=- sender=-/-"_qs;
        // A message id of 0, or one that cannot be read as a number, drops the sync entirely.
        QTest::newRow("chat sync with id 0")
            << QByteArray("message") << QByteArray(R"({"type":"chat_sync","messageId":0,"content":"x"})")
            << u"none"_qs;
        QTest::newRow("chat sync with an unreadable id")
            << QByteArray("message") << QByteArray(R"({"type":"chat_sync","messageId":"abc","content":"x"})")
            << u"none"_qs;
        // Under "notification" the sync gains a refresh. Without senderType the sender counts as
        // the user, and missing optional fields print "-".
        QTest::newRow("chat sync named notification")
            << QByteArray("notification") << QByteArray(R"({"type":"chat_sync","messageId":1,"scope":"dm"})")
            << u"sync 1 dm session= conversation= user content= at=- sender=-/- +refresh"_qs;
    }
    // The same path as the reply rows: eventOf, then readLiveEvent, then describe.
    void liveEvents() {
        QFETCH(QByteArray, name);
        QFETCH(QByteArray, data);
        QFETCH(QString, read);
        QCOMPARE(describe(readLiveEvent(eventOf(name.constData(), data))), read);
    }
};

QTEST_GUILESS_MAIN(TestReplyEvents)
#include "tst_reply_events.moc"
