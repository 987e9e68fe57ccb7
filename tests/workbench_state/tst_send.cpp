// Sending to a digital employee, a group and a colleague; the group reply stream; mentions.
#include "state_fixture.h"

#include <QSignalSpy>

using namespace vantrel;
using namespace vantrel::test;
using api::Json;
using workbench::ConvKind;
using workbench::MentionItem;

// Qt Test case for sending: each private slot is one test, and Qt calls init before and cleanup
// after every one of them. So each test starts from a fresh standard session and an empty notice
// list, and builds its own fake server replies and open conversation through the helpers below.
class TstSend : public QObject, protected StateFixture {
    Q_OBJECT

    // DE 1 ("财务助手") open on session 9 with an empty history.
    void openDe(const QString& edition = QStringLiteral("standard")) {
        // Only a non-standard edition rebuilds the session, because init already set up the
        // standard one. The old session is reset before setUpSession so that only the new
        // edition's session remains, as when deRequestBody passes "education".
        if (edition != QStringLiteral("standard")) {
            session.reset();
            setUpSession(edition);
        }
        // The session list and the empty history are served before openState and selectDE, so the
        // loads that selection triggers already find an answer.
        serveSessions({{9, 1}});
        serveHistory("sessions", 9, Json::array());
        openState(quickServices());
        await(state->selectDE(employee(1, QStringLiteral("财务助手"))));
        // Clearing the log here means later counts and lastBody calls see only the requests the
        // test itself causes, not those made while opening.
        server->clearLog();
    }

    // Opens group 7 of the given type: "colleague" by default, while mentionPopup also uses "all".
    // Its history is empty, so the timeline starts with nothing.
    void openGroup(const QString& type = QStringLiteral("colleague")) {
        serveHistory("groups", 7, Json::array());
        openState(quickServices());
        // DE 1 and DE 2 are put in the lists after openState, so that @-mentions in the text and
        // the placeholder's sender name can match their names.
        state->lists().setEmployees(
            {employee(1, QStringLiteral("财务助手")), employee(2, QStringLiteral("法务"))});
        api::Group group;
        group.id = 7;
        group.type = type;
        await(state->selectGroup(group));
        server->clearLog();
    }

    // Opens a direct conversation with peer 8. Conversation 0 stands for a peer with no
    // conversation yet; in that case the served history of conversation 35 is not read on opening,
    // which is why directMessage rows with 0 show only the new message.
    void openPeer(qint64 conversation) {
        serveHistory("peers", 35, Json::array({Json{{"id", 350}, {"role", "user"}, {"content", "在吗"}}}));
        openState(quickServices());
        api::Peer peer;
        peer.conversationId = conversation;
        peer.peerId = 8;
        peer.name = QStringLiteral("李雷");
        await(state->selectPeer(peer));
        server->clearLog();
    }

    // Only mentionInsertionMidText passes a caret; every other call keeps the default of -1.
    void type(const QString& text, int caret = -1) { state->composer().setText(text, caret); }

    // The group 7's reply: its stream, and whether it is read here.
    api::SseStream* groupStream() const { return state->replies().stream(workbench::ReplyOf::group(7)); }
    // A missing Reply counts as not live, so this can be checked after the reply record has gone.
    bool groupReplyLive() const {
        const workbench::Reply* reply = state->replies().find(workbench::ReplyOf::group(7));
        return reply && reply->live;
    }

private slots:
    // Notices and the change counter are emptied before each test, so that comparisons such as
    // QCOMPARE(notices, told) see only that test's output. setUpSession runs with its default
    // edition, which openDe relies on when it is given "standard".
    void init() {
        notices.clear();
        changes = 0;
        setUpSession();
    }
    // Tears the state down after every test, so no stream or held request leaks into the next one.
    void cleanup() { tearDownState(); }

    // The exercise marker travels to the DE but is never shown; a marker alone sends nothing.
    void exerciseMarkers_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("sent");
        QTest::addColumn<QString>("echo");
        QTest::newRow("marker alone") << QStringLiteral("  [[EX:12]] ") << false << QString();
        QTest::newRow("blank") << QStringLiteral(" \n ") << false << QString();
        QTest::newRow("question and marker")
            << QStringLiteral("这题怎么做？\n[[EX:12]]") << true << QStringLiteral("这题怎么做？");
        QTest::newRow("marker-like text stays")
            << QStringLiteral("[[EX:ab]] 讲讲") << true << QStringLiteral("[[EX:ab]] 讲讲");
    }
    void exerciseMarkers() {
        QFETCH(QString, typed);
        QFETCH(bool, sent);
        QFETCH(QString, echo);
        openDe();
        server->sse("POST", apiPath("/chat"));
        type(typed);
        await(state->send());
        // An unsent case must neither post nor add timeline entries, and must keep the exact typed
        // text, surrounding blanks included.
        if (!sent) {
            QCOMPARE(server->count(apiPath("/chat")), 0);
            QVERIFY(state->conversation().entries().isEmpty());
            QCOMPARE(state->composer().input().text(), typed);
            return;
        }
        QTRY_COMPARE(server->count(apiPath("/chat")), 1);
        // The body carries the trimmed text with the marker still in it; only the echoed bubble
        // drops it.
        QCOMPARE(lastBody(apiPath("/chat"))["message"], Json(typed.trimmed().toStdString()));
        // Two entries: the user's echo, then the empty placeholder that the reply stream will
        // fill.
        QCOMPARE(timelineTexts(), (QStringList{echo, QString()}));
        QVERIFY(state->composer().input().text().isEmpty());
    }

    // A second send while the first is still running must neither post again nor add entries.
    void doubleSendPostsOnce() {
        openDe();
        server->sse("POST", apiPath("/chat"));
        type(QStringLiteral("你好"));
        // The first send is not awaited, so the second one runs while the composer is still busy
        // with it.
        auto first = state->send();
        type(QStringLiteral("你好"));
        await(state->send());
        QTRY_COMPARE(server->count(apiPath("/chat")), 1);
        // Waiting 50 ms gives any late second POST time to appear before the count is checked
        // again.
        QTest::qWait(50);
        QCOMPARE(server->count(apiPath("/chat")), 1);
        QVERIFY(state->composer().busy());
        // Exactly one echo and one placeholder, from the first send.
        QCOMPARE(state->conversation().entries().size(), 2);
    }

    // Rows: the standard edition with one uploaded attachment and no paper, and the education
    // edition with no attachment and paper 7 passed to send.
    void deRequestBody_data() {
        QTest::addColumn<QString>("edition");
        QTest::addColumn<bool>("withAttachment");
        QTest::addColumn<std::optional<qint64>>("paper");
        QTest::newRow("standard, attachment")
            << QStringLiteral("standard") << true << std::optional<qint64>();
        QTest::newRow("education, paper") << QStringLiteral("education") << false << std::optional<qint64>(7);
    }
    void deRequestBody() {
        QFETCH(QString, edition);
        QFETCH(bool, withAttachment);
        QFETCH(std::optional<qint64>, paper);
        openDe(edition);
        server->sse("POST", apiPath("/chat"));
        if (withAttachment)
            attachUploaded({api::Attachment(QStringLiteral("a.pdf"), std::nullopt, QStringLiteral("k1"))});
        // Only a grade is picked here. The expected track in the body is not set anywhere in this
        // test.
        state->frame().pickGrade(QStringLiteral("高三"));
        type(QStringLiteral("出三道题"));
        // The paper id, or nothing, goes straight to send; it appears in the body as
        // appendToPaperId.
        await(state->send(paper));
        QTRY_COMPARE(server->count(apiPath("/chat")), 1);
        const Json body = lastBody(apiPath("/chat"));
        // The DE id, the session opened in openDe and archive false are present in every row.
        QCOMPARE(body["digitalEmployeeId"], Json(1));
        QCOMPARE(body["sessionId"], Json(9));
        QCOMPARE(body["archive"], Json(false));
        // After a send with a file, the attachment is carried both in the body and on the echo,
        // and the composer's list is emptied.
        if (withAttachment) {
            QCOMPARE(body["attachments"], Json::array({Json{{"name", "a.pdf"}, {"key", "k1"}}}));
            QCOMPARE(state->conversation().entries().first()->message->attachments.size(), 1);
            QVERIFY(state->composer().attachments().isEmpty());
        } else {
            // Without files, the key is still sent, with a null value rather than an empty array.
            QVERIFY(body["attachments"].is_null());
        }
        // The grade and track keys appear only for the education edition.
        QCOMPARE(body.contains("grade"), edition == QStringLiteral("education"));
        if (edition == QStringLiteral("education")) {
            QCOMPARE(body["grade"], Json("高三"));
            QCOMPARE(body["track"], Json("理科"));
        }
        QCOMPARE(body.contains("appendToPaperId"), paper.has_value());
        if (paper)
            QCOMPARE(body["appendToPaperId"], Json(*paper));
        // The echo and the empty placeholder, the per-DE state of a live reply.
        const auto& echo = *state->conversation().entries().first()->message;
        QCOMPARE(echo.role, QStringLiteral("user"));
        QCOMPARE(echo.senderId, std::optional<qint64>(1));
        // The echo is stamped with a fixed time at send, not left without one.
        QCOMPARE(echo.createdAt, std::optional<QString>("09:00"));
        // The last entry, the placeholder, is the one being streamed into.
        QCOMPARE(state->conversation().streamingEntry(), state->conversation().entries().last());
        // DE replies are looked up by the DE id (1), whereas group replies use ReplyOf::group. The
        // reply record keeps the prompt and the session it was sent on.
        QVERIFY(state->replies().isLive(1));
        QCOMPARE(state->replies().find(1)->prompt, QStringLiteral("出三道题"));
        QCOMPARE(state->replies().find(1)->sendSession, std::optional<qint64>(9));
    }

    // The placeholder is named after the DE mentioned by the first @ when that name is followed by
    // a blank, a full-width colon or a full-width comma, even mid-text. When the first @ names no
    // employee, no name is set, even if a later @ names DE 1.
    void groupPlaceholderName_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<std::optional<QString>>("name");
        const std::optional<QString> de = QStringLiteral("财务助手");
        QTest::newRow("@name blank") << QStringLiteral("@财务助手 报销进度") << de;
        QTest::newRow("@name full-width colon") << QStringLiteral("@财务助手：报销进度") << de;
        QTest::newRow("@name full-width comma") << QStringLiteral("@财务助手，报销进度") << de;
        QTest::newRow("@name later in the text") << QStringLiteral("请 @财务助手 看看") << de;
        QTest::newRow("no @") << QStringLiteral("大家好") << std::optional<QString>();
        QTest::newRow("not an employee") << QStringLiteral("@张三 你好") << std::optional<QString>();
        QTest::newRow("only the first @ counts")
            << QStringLiteral("@张三 @财务助手 你好") << std::optional<QString>();
    }
    void groupPlaceholderName() {
        QFETCH(QString, text);
        QFETCH(std::optional<QString>, name);
        openGroup();
        server->sse("POST", apiPath("/chat/group/7/message"));
        type(text);
        await(state->send());
        QTRY_COMPARE(server->count(apiPath("/chat/group/7/message")), 1);
        // The expected name is either DE 1's name or nothing, as given by the row.
        QCOMPARE(state->conversation().streamingEntry()->message->senderName, name);
        QVERIFY(groupReplyLive());
        // For a group reply, sendSession holds the group id, 7.
        QCOMPARE(state->replies().find(workbench::ReplyOf::group(7))->sendSession, std::optional<qint64>(7));
        const Json body = lastBody(apiPath("/chat/group/7/message"));
        // The group body is compared whole: only the message, null attachments and archive false,
        // with no DE or session id.
        QCOMPARE(body, (Json{{"message", text.toStdString()}, {"attachments", nullptr}, {"archive", false}}));
    }

    // A report ends the group reply's placeholder and its busy mark at once (one report
    // message), not its stream: what the server sends after it still shows (an approval card, a
    // failure), and the "done" that follows finds no placeholder to fill and only closes the
    // stream.
    void groupReportEndsThePlaceholderNotTheStream_data() {
        QTest::addColumn<QList<QByteArrayList>>("after"); // events after the report: name, data
        QTest::addColumn<QStringList>("shownAfter");        // what they add to the timeline
        // The done event carries a reply, yet the timeline gains nothing, because the report
        // already ended the placeholder.
        QTest::newRow("done") << QList<QByteArrayList>{{"done", R"({"reply":"另一段"})"}} << QStringList{};
        QTest::newRow("an approval card, then done")
            << QList<QByteArrayList>{{"approval", R"({"id":31,"title":"付款审批","status":"pending"})"},
                                     {"done", R"({"reply":""})"}}
            << QStringList{"[approval]"};
        QTest::newRow("an error") << QList<QByteArrayList>{{"error", R"({"message":"审批服务超时"})"}}
                                  << QStringList{"⚠️ 审批服务超时"};
    }
    // The stream is opened with a mention of DE 1, and a token lands in the placeholder before the
    // report arrives.
    void groupReportEndsThePlaceholderNotTheStream() {
        QFETCH(QList<QByteArrayList>, after);
        QFETCH(QStringList, shownAfter);
        openGroup();
        auto channel = server->sse("POST", apiPath("/chat/group/7/message"));
        type(QStringLiteral("@财务助手 本周情况"));
        await(state->send());
        QTRY_VERIFY(channel->isOpen());
        channel->send("token", R"({"text":"正在整理"})");
        QTRY_COMPARE(state->conversation().streamingEntry()->message->content, QStringLiteral("正在整理"));
        // The report arrives while the placeholder holds "正在整理". It must leave that text in place
        // and add its own entry after it.
        channel->send("report", R"({"content":"本周报销 12 笔"})");
        QTRY_VERIFY(!state->composer().busy());
        QVERIFY(!state->conversation().streamingEntry());
        // The three entries are the question, the placeholder's token text and the report.
        const QStringList reported{"@财务助手 本周情况", "正在整理", "本周报销 12 笔"};
        QCOMPARE(timelineTexts(), reported);
        QVERIFY(state->conversation().entries().last()->isReport());
        for (const QByteArrayList& event : std::as_const(after))
            channel->send(event.at(0), event.at(1));
        // Each row ends with done or error, and either one closes the stream; waiting for that
        // makes the following comparisons see everything the row sent.
        QTRY_VERIFY(!groupStream());
        QCOMPARE(timelineTexts(), reported + shownAfter);
        QVERIFY(!state->composer().busy());
        QVERIFY(!groupReplyLive());
        // The stream ended by itself, so no cancel is posted.
        QCOMPARE(server->count(apiPath("/chat/cancel")), 0);
    }

    // The server's copy of a group reply that has ended, synced live, takes the reply's bubble and
    // keeps the digital employee it was shown under (with the server's name where it had none).
    void groupReplyCopyKeepsItsSender_data() {
        QTest::addColumn<QString>("question");
        QTest::addColumn<QString>("sender");
        // With a mention, the bubble is already named by DE 1 and keeps that name. Without one,
        // the bubble has no name and takes DE 2's name from the server's copy.
        QTest::newRow("named by the mention") << QStringLiteral("@财务助手 本周情况") << QStringLiteral("财务助手");
        QTest::newRow("no mention: the server's name") << QStringLiteral("本周情况") << QStringLiteral("法务");
    }
    void groupReplyCopyKeepsItsSender() {
        QFETCH(QString, question);
        QFETCH(QString, sender);
        openGroup();
        auto channel = server->sse("POST", apiPath("/chat/group/7/message"));
        // The events stream is opened and connected before the send, so the chat_sync message
        // below arrives on a live channel.
        auto events = server->sse("GET", apiPath("/events"));
        state->startEvents();
        QTRY_VERIFY(events->isOpen());
        type(question);
        await(state->send());
        QTRY_VERIFY(channel->isOpen());
        channel->send("token", R"({"text":"已整理"})");
        // The reply ends before the server's copy comes, so the copy meets a finished bubble
        // rather than a running stream.
        channel->send("done", R"({"reply":"已整理"})");
        QTRY_VERIFY(!state->composer().busy());
        // A group sync for conversation "7" (given as a string) carrying message 77, sent by agent
        // 2 with that agent's name and the reply's text.
        const Json event{{"type", "chat_sync"},     {"scope", "group"},        {"conversationId", "7"},
                         {"messageId", 77},         {"senderType", "agent"},   {"senderId", 2},
                         {"senderName", "法务"},    {"content", "已整理"}};
        events->send("message", api::dumpJson(event));
        // Message 77 appearing among the seen ids shows that the event has been handled.
        QTRY_VERIFY(state->conversation().seenMessageIds().contains(77));
        // Still two entries: the copy took over the reply's bubble instead of adding a third one.
        QCOMPARE(timelineTexts(), (QStringList{question, "已整理"}));
        const api::Message& reply = *state->conversation().entries().last()->message;
        // The bubble now carries the server's id, 77.
        QCOMPARE(reply.id, std::optional<qint64>(77));
        QCOMPARE(reply.senderName, std::optional<QString>(sender));
    }

    // How a group reply ends: a placeholder that got neither text nor attachments leaves the
    // timeline (no digital employee answered, or nothing came before the stop); one that got
    // something, a failure text included, stays; the lists are refreshed after it.
    void groupReplyEnd_data() {
        QTest::addColumn<QByteArray>("event"); // sent on the stream first; empty: none
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<bool>("stop"); // the stop, else the stream's body ends
        QTest::addColumn<QStringList>("timeline");
        QTest::addColumn<int>("attachments"); // of the last entry
        const QStringList question{"在吗"};
        // Rows where nothing usable came (an empty reply, a body that simply ends, a stop before
        // anything, or blank tokens) leave only the question. A reply, a file, a token before the
        // stop or an error text each keep a second entry. With a file only, that entry has empty
        // text and one attachment.
        QTest::newRow("done without a reply")
            << QByteArray("done") << QByteArray(R"({"reply":""})") << false << question << 0;
        QTest::newRow("the body ends with nothing") << QByteArray() << QByteArray() << false << question << 0;
        QTest::newRow("stopped before anything came")
            << QByteArray() << QByteArray() << true << question << 0;
        QTest::newRow("only blanks came")
            << QByteArray("token") << QByteArray(R"({"text":" \n "})") << false << question << 0;
        QTest::newRow("done with a reply") << QByteArray("done") << QByteArray(R"({"reply":"在的"})") << false
                                           << QStringList{"在吗", "在的"} << 0;
        QTest::newRow("done with a file only")
            << QByteArray("done")
            << QByteArray(R"({"reply":"","attachments":[{"name":"表.xlsx","key":"k/1"}]})") << false
            << QStringList{"在吗", ""} << 1;
        QTest::newRow("a token, then stopped") << QByteArray("token") << QByteArray(R"({"text":"收到"})")
                                               << true << QStringList{"在吗", "收到"} << 0;
        QTest::newRow("an error event") << QByteArray("error") << QByteArray(R"({"message":"额度不足"})")
                                        << false << QStringList{"在吗", "⚠️ 额度不足"} << 0;
    }
    void groupReplyEnd() {
        QFETCH(QByteArray, event);
        QFETCH(QByteArray, data);
        QFETCH(bool, stop);
        QFETCH(QStringList, timeline);
        QFETCH(int, attachments);
        openGroup();
        auto channel = server->sse("POST", apiPath("/chat/group/7/message"));
        type(QStringLiteral("在吗"));
        await(state->send());
        QTRY_VERIFY(channel->isOpen());
        // Before any event, the timeline is the question plus the empty placeholder.
        QCOMPARE(timelineTexts(), (QStringList{"在吗", ""}));
        if (!event.isEmpty()) {
            channel->send(event, data);
            // Waiting for the token to reach rawText before ending makes sure the end sees it. In
            // the blank row, rawText is non-empty yet holds only blanks, and the placeholder is
            // still removed.
            if (event == "token")
                QTRY_VERIFY(!state->conversation().streamingEntry()->rawText.isEmpty());
        }
        // The stop goes through the state's cancel. Otherwise the server closes the channel, which
        // ends the body without a done event.
        if (stop)
            state->cancelStream();
        else
            channel->close();
        QTRY_VERIFY(!state->composer().busy());
        QTRY_VERIFY(!groupStream());
        QVERIFY(!state->conversation().streamingEntry());
        QCOMPARE(timelineTexts(), timeline);
        // The last entry is either the kept placeholder or, where it was removed, the question.
        QCOMPARE(state->conversation().entries().last()->message->attachments.size(), attachments);
        // The sidebar takes the group's newest message, whichever way the reply ended.
        QTRY_VERIFY(server->count(apiPath("/chat/groups")) >= 1);
    }

    // After a report the old stream may still run: a new message stops it first, so its end
    // cannot finish the new reply.
    void newGroupSendStopsTheOldStream() {
        openGroup();
        auto channel = server->sse("POST", apiPath("/chat/group/7/message"));
        type(QStringLiteral("第一问"));
        await(state->send());
        QTRY_VERIFY(channel->isOpen());
        channel->send("report", R"({"content":"汇报"})");
        QTRY_VERIFY(!state->composer().busy());

        type(QStringLiteral("第二问"));
        await(state->send());
        // Two connections show that the second question opened a new stream on the same path.
        QTRY_COMPARE(channel->connections(), 2);
        QTRY_VERIFY(channel->isOpen());
        // After 50 ms the composer must still be busy: the first stream's end, stopped by the new
        // send, did not finish the second reply.
        QTest::qWait(50);
        QVERIFY(state->composer().busy());
        channel->send("token", R"({"text":"第二答"})");
        QTRY_COMPARE(state->conversation().streamingEntry()->message->content, QStringLiteral("第二答"));
        channel->send("done", R"({"reply":"第二答完"})");
        QTRY_VERIFY(!state->composer().busy());
        // The done reply's text replaces what the token had put in the bubble.
        QCOMPARE(state->conversation().entries().last()->message->content, QStringLiteral("第二答完"));
    }

    void groupFailures_data() {
        QTest::addColumn<QByteArray>("event");
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QString>("shown");
        QTest::newRow("error event") << QByteArray("error") << QByteArray(R"({"message":"额度不足"})")
                                     << QStringLiteral("⚠️ 额度不足");
        // An error event without a message shows a default failure text after the same warning
        // prefix.
        QTest::newRow("error event without message")
            << QByteArray("error") << QByteArray("{}") << QStringLiteral("⚠️ 未知错误");
    }
    void groupFailures() {
        QFETCH(QByteArray, event);
        QFETCH(QByteArray, data);
        QFETCH(QString, shown);
        openGroup();
        auto channel = server->sse("POST", apiPath("/chat/group/7/message"));
        type(QStringLiteral("在吗"));
        await(state->send());
        QTRY_VERIFY(channel->isOpen());
        channel->send(event, data);
        QTRY_VERIFY(!state->composer().busy());
        // The failure text fills the reply's placeholder as the last entry, and the stream is
        // gone.
        QCOMPARE(state->conversation().entries().last()->message->content, shown);
        QVERIFY(!groupStream());
    }

    // A group message the server did not take shows the failure on the user's own message, draws
    // no reply row, and comes back to the composer (with its files, before what the user began
    // meanwhile) to be sent again.
    void groupSendRefused_data() {
        QTest::addColumn<QString>("how");            // "dropped": no answer; "status": an error status
        QTest::addColumn<QString>("typedMeanwhile"); // typed while the send was on its way
        QTest::addColumn<QString>("failure");        // the mark begins so
        QTest::addColumn<QString>("composer");
        // The failure mark is checked only by its beginning. A dropped connection adds nothing
        // fixed after the prefix, whereas status 503 adds the status and the server's message.
        QTest::newRow("connection dropped")
            << "dropped" << QString() << QStringLiteral("⚠️ 发送失败：")
            << QStringLiteral("@财务助手 报销进度");
        QTest::newRow("error status")
            << "status" << QString() << QStringLiteral("⚠️ 发送失败：HTTP 503: 忙")
            << QStringLiteral("@财务助手 报销进度");
        // Text typed while the send was held is kept after the restored message, on a new line.
        QTest::newRow("typed meanwhile")
            << "dropped" << QStringLiteral("还有发票") << QStringLiteral("⚠️ 发送失败：")
            << QStringLiteral("@财务助手 报销进度\n还有发票");
    }
    void groupSendRefused() {
        QFETCH(QString, how);
        QFETCH(QString, typedMeanwhile);
        QFETCH(QString, failure);
        QFETCH(QString, composer);
        openGroup();
        const QString path = apiPath("/chat/group/7/message");
        // A status row gets a JSON error reply with status 503; the other rows get a dropped
        // connection.
        const FakeReply refusal = how == u"status" ? FakeReply::json(R"({"message":"忙"})", 503) : FakeReply::drop();
        // Holding the request keeps the send in flight, so the test can type during it and then
        // release the refusal.
        server->hold("POST", path, refusal);
        const api::Attachment file(QStringLiteral("发票.pdf"));
        attachUploaded({file});
        type(QStringLiteral("@财务助手 报销进度"));
        await(state->send());
        // Waiting until the request is held guarantees that the meanwhile text is typed after the
        // send took the composer's contents.
        QTRY_COMPARE(server->heldCount("POST", path), 1);
        if (!typedMeanwhile.isEmpty())
            type(typedMeanwhile);
        server->release("POST", path);
        QTRY_VERIFY(!state->composer().busy());

        // Only the user's message remains: a refused send draws no reply row.
        QCOMPARE(timelineTexts(), QStringList{"@财务助手 报销进度"});
        const workbench::ChatEntryRef mine = state->conversation().entries().last();
        QVERIFY(state->isMine(*mine->message));
        // The message text is printed on failure, or "(none)" when no mark was set, so a mismatch
        // shows what was actually stored.
        QVERIFY2(mine->sendFailure && mine->sendFailure->startsWith(failure),
                 qPrintable(mine->sendFailure.value_or("(none)")));
        QVERIFY(!state->conversation().streamingEntry() && !groupStream());
        QCOMPARE(state->composer().input().text(), composer);
        // The uploaded file is back in the composer, as well as the text.
        QCOMPARE(state->composer().attachments(), QList<api::Attachment>{file});

        // Sent again as it was put back.
        const int tries = server->count(path);
        // From now on the path answers at once with an SSE done, so the resend completes without
        // holding.
        server->on("POST", path, FakeReply::sse(sseFrame("done", R"({"reply":"已提交"})")));
        await(state->send());
        QTRY_VERIFY(!state->composer().busy());
        QCOMPARE(server->count(path), tries + 1);
        QCOMPARE(lastBody(path)["message"], Json(composer.toStdString()));
        QCOMPARE(int(lastBody(path)["attachments"].size()), 1);
        // The failed entry stays first; the resend adds its own echo, carrying the restored text,
        // and the reply after it.
        QCOMPARE(timelineTexts().mid(1), (QStringList{composer, "已提交"}));
    }

    void directMessage_data() {
        QTest::addColumn<qint64>("conversation");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QStringList>("timeline");
        QTest::addColumn<std::optional<qint64>>("convId");
        QTest::addColumn<bool>("historyFails");
        // The server's page lists the message sent: the echo takes its id, and shows once.
        QTest::newRow("creates the conversation") << qint64(0) << QByteArray(R"({"conversationId":35})")
                                                  << QStringList{"在吗", "明天开会"} << std::optional<qint64>(35)
                                                  << false;
        // The new conversation's page cannot be read: the message sent stays in view.
        QTest::newRow("created, its page refused") << qint64(0) << QByteArray(R"({"conversationId":35})")
                                                   << QStringList{"明天开会"} << std::optional<qint64>(35) << true;
        // Without a conversation id, no page is fetched and the convId stays empty, so only the
        // sent message is in view.
        QTest::newRow("ok without id") << qint64(0) << QByteArray(R"({"ok":true})") << QStringList{"明天开会"}
                                       << std::optional<qint64>() << false;
        // On an existing conversation, an error reply leaves the sent message in place and adds
        // the failure after it as its own entry.
        QTest::newRow("error reply") << qint64(35) << QByteArray(R"({"error":"x"})")
                                     << QStringList{"在吗", "明天开会", "⚠️ 发送失败：x"}
                                     << std::optional<qint64>(35) << false;
    }
    void directMessage() {
        QFETCH(qint64, conversation);
        QFETCH(QByteArray, reply);
        QFETCH(QStringList, timeline);
        QFETCH(std::optional<qint64>, convId);
        QFETCH(bool, historyFails);
        openPeer(conversation);
        // The history of conversation 35 is served only after opening, for a new conversation, so
        // it is read only once the send has created that conversation.
        if (conversation == 0) {
            if (historyFails)
                server->on("GET", historyPath("peers", 35), FakeReply::json(R"({"error":"维护中"})", 503));
            else
                serveHistory("peers", 35,
                             Json::array({Json{{"id", 351}, {"role", "user"}, {"content", "明天开会"}},
                                          Json{{"id", 350}, {"role", "user"}, {"content", "在吗"}}}));
        }
        // A direct message is answered with plain JSON rather than a stream, so send completes
        // without any QTRY.
        server->on("POST", apiPath("/chat/peer"), FakeReply::json(reply));
        attachUploaded({api::Attachment(QStringLiteral("图.png"))});
        type(QStringLiteral("明天开会"));
        await(state->send());
        // Checked right after the await, with no wait: the direct send finishes within send.
        QCOMPARE(server->count(apiPath("/chat/peer")), 1);
        const Json body = lastBody(apiPath("/chat/peer"));
        QCOMPARE(body["peerId"], Json(8));
        QCOMPARE(body["message"], Json("明天开会"));
        QCOMPARE(int(body["attachments"].size()), 1);
        QCOMPARE(timelineTexts(), timeline);
        QCOMPARE(state->conversation().convId(), convId);
        // When an id is known, the current peer takes it as its conversation id, so the next send
        // goes to that conversation.
        if (convId)
            QCOMPARE(state->conversation().currentPeer()->conversationId, *convId);
        // In every row, including the error one, the composer ends free, with no files and no
        // text.
        QVERIFY(!state->composer().busy());
        QVERIFY(state->composer().attachments().isEmpty());
        QVERIFY(state->composer().input().text().isEmpty());
        // A new conversation's timeline takes the server's copy.
        QCOMPARE(server->count(historyPath("peers", 35)), conversation == 0 && convId ? 1 : 0);
        // The last entry is the server's copy, with id 351, not a second local echo.
        if (conversation == 0 && convId && !historyFails)
            QCOMPARE(state->conversation().entries().last()->message->id, std::optional<qint64>(351));
    }

    // An answer that comes after the user opened another conversation changes nothing there; a
    // failure is still told, as a notice.
    void lateDirectAnswerStaysInItsConversation_data() {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QStringList>("told");
        QTest::newRow("delivered") << QByteArray(R"({"conversationId":35})") << QStringList{};
        QTest::newRow("refused") << QByteArray(R"({"error":"对方已离职"})")
                                 << QStringList{"⚠️ 发送失败：对方已离职"};
    }
    // The send of a new direct conversation is held; meanwhile the user moves to group 7 and sends
    // there.
    void lateDirectAnswerStaysInItsConversation() {
        QFETCH(QByteArray, reply);
        QFETCH(QStringList, told);
        openPeer(0);
        server->hold("POST", apiPath("/chat/peer"), FakeReply::json(reply));
        serveHistory("groups", 7, Json::array({Json{{"id", 70}, {"content", "群消息"}}}));
        type(QStringLiteral("明天开会"));
        // This send is not awaited, so the test can switch conversations while the POST is held.
        auto sending = state->send();
        QTRY_COMPARE(server->heldCount("POST", apiPath("/chat/peer")), 1);
        QVERIFY(state->composer().busy());
        api::Group group;
        group.id = 7;
        await(state->selectGroup(group));
        type(QStringLiteral("群里先发"));
        server->sse("POST", apiPath("/chat/group/7/message"));
        // The group send runs while the direct POST is still held, so the busy composer now
        // belongs to the group reply.
        await(state->send());
        QVERIFY(state->composer().busy());

        server->release("POST", apiPath("/chat/peer"));
        // Waiting for the direct send to finish ensures its late answer has been handled before
        // anything is checked.
        QTRY_VERIFY(sending.isReady());
        // The group's history entry, its echo and its placeholder are unchanged by the late direct
        // answer.
        QCOMPARE(timelineTexts(), (QStringList{"群消息", "群里先发", ""}));
        QCOMPARE(*state->conversation().convId(), 7);
        QVERIFY(state->composer().busy());
        QCOMPARE(state->conversation().kind(), ConvKind::Group);
        // The created conversation's page is never fetched, because the answer came after leaving
        // it.
        QCOMPARE(server->count(historyPath("peers", 35)), 0);
        QCOMPARE(notices, told);
    }

    // Leaving a group while its reply runs stops it: one cancel for the group, the composer
    // unlocked, and nothing more from that stream.
    void leavingAGroupStopsItsReply() {
        openGroup();
        auto channel = server->sse("POST", apiPath("/chat/group/7/message"));
        type(QStringLiteral("@财务助手 在吗"));
        await(state->send());
        QTRY_VERIFY(channel->isOpen());
        channel->send("token", R"({"text":"在的"})");
        QTRY_COMPARE(state->conversation().streamingEntry()->message->content, QStringLiteral("在的"));
        // The bubble is kept so that its content can be checked after it has left the timeline.
        const auto bubble = state->conversation().streamingEntry();

        api::Peer fresh;
        fresh.peerId = 8;
        // This peer has no conversation yet, so the new timeline starts empty.
        await(state->selectPeer(fresh));
        QTRY_COMPARE(server->count(apiPath("/chat/cancel")), 1);
        // The cancel names the group kind and gives the group id as a string.
        QCOMPARE(lastBody(apiPath("/chat/cancel")), (Json{{"kind", "group"}, {"sid", "7"}}));
        QVERIFY(!state->composer().busy() && !state->conversation().streamingEntry() &&
                !groupStream() && !groupReplyLive());
        // A token sent after leaving must not reach the old bubble.
        channel->send("token", R"({"text":"，请讲"})");
        QTest::qWait(50);
        QCOMPARE(bubble->message->content, QStringLiteral("在的"));
        QVERIFY(state->conversation().entries().isEmpty());
    }

    // The server's order, 2 before 1, replaces the local single-DE list. A later 500 leaves that
    // list as it was and adds no notice.
    void refreshDEOrder() {
        server->on("GET", apiPath("/chat/digital-employees"),
                   FakeReply::json(R"([{"id":2,"name":"乙"},{"id":1,"name":"甲"}])"));
        openState(quickServices());
        state->lists().setEmployees({employee(1, "甲")});
        await(state->lists().refreshDEOrder());
        QCOMPARE(state->lists().employees().size(), 2);
        QCOMPARE(state->lists().employees().first().id, 2);
        server->on("GET", apiPath("/chat/digital-employees"), FakeReply::text("no", 500));
        await(state->lists().refreshDEOrder());
        QCOMPARE(state->lists().employees().size(), 2);
        QCOMPARE(notices, QStringList());
    }

    // A colleague group offers only directory colleagues, while an "all" group lists the DEs after
    // them. Queries match names or departments, ignoring case. A query with no match leaves the
    // popup open but empty, and a blank after the query closes it.
    void mentionPopup_data() {
        QTest::addColumn<QString>("groupType");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("open");
        QTest::addColumn<QStringList>("labels");
        const QStringList colleagues{"张三", "李四", "han"};
        QTest::newRow("@ at the end")
            << QStringLiteral("colleague") << QStringLiteral("你好 @") << true << colleagues;
        QTest::newRow("@ in an all group") << QStringLiteral("all") << QStringLiteral("@") << true
                                           << (colleagues + QStringList{"财务助手", "法务"});
        QTest::newRow("query by name")
            << QStringLiteral("all") << QStringLiteral("@财务") << true << QStringList{"财务助手"};
        QTest::newRow("query by department")
            << QStringLiteral("colleague") << QStringLiteral("@研发") << true << QStringList{"李四"};
        QTest::newRow("case-insensitive")
            << QStringLiteral("colleague") << QStringLiteral("@HA") << true << QStringList{"han"};
        QTest::newRow("no match") << QStringLiteral("colleague") << QStringLiteral("@王") << true
                                  << QStringList{};
        QTest::newRow("blank after the query")
            << QStringLiteral("colleague") << QStringLiteral("@张 ") << false << QStringList{};
        QTest::newRow("no @") << QStringLiteral("colleague") << QStringLiteral("你好") << false
                              << QStringList{};
    }
    void mentionPopup() {
        QFETCH(QString, groupType);
        QFETCH(QString, typed);
        QFETCH(bool, open);
        QFETCH(QStringList, labels);
        openGroup(groupType);
        // A label comes from display_name or, when there is none, from username; departments are
        // searchable but not shown.
        server->on("GET", apiPath("/directory"),
                   FakeReply::json(R"([{"id":5,"display_name":"张三","department":"市场部"},
                                       {"id":6,"username":"李四","department":"研发中心"},{"id":7,"username":"han"}])"));
        await(state->lists().loadColleagues());
        QCOMPARE(state->lists().directory().size(), 3);
        // A popup left open closes when the context goes.
        type(QStringLiteral("@"));
        state->composer().onInputChanged();
        QVERIFY(state->composer().mentionOpen());
        type(typed);
        state->composer().onInputChanged();
        QCOMPARE(state->composer().mentionOpen(), open);
        QStringList got;
        for (const MentionItem& item : std::as_const(state->composer().mentionItems()))
            got << item.label;
        QCOMPARE(got, labels);
        // The first item is highlighted when there are any items; otherwise the index is -1.
        QCOMPARE(state->composer().mentionIndex(), labels.isEmpty() ? -1 : 0);
        // An open popup starts at the last '@' in the text; for example, "你好 @" gives 3.
        QCOMPARE(state->composer().mentionStart(), open ? int(typed.lastIndexOf('@')) : -1);
    }

    // The caret sits right after a partial name in the middle of the text: the full label and
    // one blank replace it, the rest stays behind, the caret follows the blank.
    void mentionInsertionMidText() {
        openGroup();
        server->on("GET", apiPath("/directory"), FakeReply::json(R"([{"id":5,"display_name":"张三"}])"));
        await(state->lists().loadColleagues());
        QCOMPARE(state->lists().directory().size(), 1);
        const QString text = QStringLiteral("你好 @张 明天见");
        // The caret is placed at the index of the blank before the trailing word, 5, which is
        // right after the partial name; the mention starts at 3.
        type(text, int(text.indexOf(QStringLiteral(" 明天"))));
        state->composer().onInputChanged();
        QVERIFY(state->composer().mentionOpen());
        QCOMPARE(state->composer().mentionStart(), 3);
        state->composer().selectMention(MentionItem{QStringLiteral("张三"), QStringLiteral("同事")});
        // The partial name is replaced by the full label plus one blank, and the blank that was
        // already there stays, so two blanks follow the name.
        QCOMPARE(state->composer().input().text(), QStringLiteral("你好 @张三  明天见"));
        // The caret is 7: two characters, a blank, '@', the two-character label, and the added
        // blank.
        QCOMPARE(state->composer().input().caret(), 7);
        QVERIFY(!state->composer().mentionOpen());
        QCOMPARE(state->composer().mentionStart(), -1);
        QVERIFY(state->composer().mentionItems().isEmpty());

        // No mentions outside groups.
        const workbench::OpenConversation& c = state->conversation();
        // The same group and conversation id are reopened as a DE conversation, so only the kind
        // changes.
        state->conversation().open({.kind = ConvKind::De, .group = c.currentGroup(), .convId = c.convId()},
                                   false);
        QVERIFY(!state->composer().mentionContext());
    }

    // What the user does in the composer (the popup, its highlight, attachments, an upload) is
    // announced by the composer alone: the timeline, the sidebar and the top bar are not redrawn.
    void composerChangesStayInTheComposer() {
        openGroup();
        server->on("GET", apiPath("/directory"),
                   FakeReply::json(R"([{"id":5,"display_name":"张三"},{"id":6,"display_name":"李四"}])"));
        await(state->lists().loadColleagues());
        QSignalSpy composer(&state->composer(), &workbench::WorkbenchComposer::composerChanged);
        QSignalSpy conversation(&state->conversation(), &workbench::OpenConversation::conversationChanged);
        QSignalSpy lists(&state->lists(), &workbench::WorkbenchLists::listsChanged);
        QSignalSpy frame(&state->frame(), &workbench::WorkbenchFrame::frameChanged);
        // Each step must emit composerChanged at least once and nothing from the other three
        // parts; the composer spy is then cleared for the next step.
        auto announced = [&](const char* step) {
            QVERIFY2(composer.count() > 0, step);
            QVERIFY2(conversation.isEmpty() && lists.isEmpty() && frame.isEmpty(), step);
            composer.clear();
        };
        // edit is used here rather than type, so the mention popup updates within the edit and the
        // signals come from that call.
        state->composer().edit(QStringLiteral("@"), -1);
        QVERIFY(state->composer().mentionOpen());
        announced("popup opened");
        state->composer().moveMention(1);
        announced("highlight moved");
        state->composer().edit(QStringLiteral("@李"), -1);
        QCOMPARE(state->composer().mentionItems().size(), 1);
        announced("query typed");
        state->composer().closeMention();
        announced("popup closed");
        attachUploaded({api::Attachment(QStringLiteral("a.pdf"), std::nullopt, QStringLiteral("k1"))});
        announced("uploaded");
        state->composer().removeAttachment(0);
        announced("attachment removed");
        // Typing outside a mention changes nothing that a view shows but the text itself.
        state->composer().edit(QStringLiteral("你好"), -1);
        // Plain text outside a mention emits no composer signal at all, not even composerChanged.
        QVERIFY(composer.isEmpty() && conversation.isEmpty());
    }
};

// Runs the slots of TstSend without a GUI application.
QTEST_GUILESS_MAIN(TstSend)
#include "tst_send.moc"
