// The chat panel's and the composer's rules in the state: titles, sides, sender labels, times, the
// timeline's children, hints, uploads, approval decisions, forwarding and transcripts.
#include "state_fixture.h"

#include <QSignalSpy>

using namespace vantrel;
using namespace vantrel::test;
using workbench::ChatEntryRef;
using workbench::ConvKind;
using workbench::messageEntry;
using State = workbench::WorkbenchScreenState;

// QTest data columns and FetchFromData need these types registered, because rows carry optional
// sender ids and canned server replies.
Q_DECLARE_METATYPE(std::optional<qint64>)
Q_DECLARE_METATYPE(vantrel::test::FakeReply)

namespace {
// Builds a message with no id and placeholder content "x". The sender name is assigned only when
// non-empty, so an empty argument leaves the Message's own default in place.
api::Message msg(const QString& role, std::optional<qint64> senderId = std::nullopt,
                 const QString& senderName = {}) {
    api::Message m(std::nullopt, role, QStringLiteral("x"));
    m.senderId = senderId;
    if (!senderName.isEmpty())
        m.senderName = senderName;
    return m;
}
// An assistant message of type "report" with the given id. Adjacent ones are what the timeline
// groups into report runs.
ChatEntryRef report(qint64 id) {
    api::Message m(id, QStringLiteral("assistant"), QStringLiteral("r"));
    m.msgType = QStringLiteral("report");
    return messageEntry(m);
}
} // namespace

// Every test opens a fresh session and state through `open` and drops them again in `cleanup`, so
// nothing from one test or data row reaches the next.
class TestChat : public QObject, public StateFixture {
    Q_OBJECT
private:
    // `notices` is a fixture member that lives as long as this test object, so it is cleared here
    // or earlier tests' notices would leak into comparisons. The employees are set directly, with
    // no server round trip. Tests rely on index 0 being id 7 and index 1 being id 8.
    void open(const QString& edition = QStringLiteral("standard"), api::Json user = {}) {
        setUpSession(edition, user);
        notices.clear();
        openState(quickServices());
        state->lists().setEmployees(
            {employee(7, QStringLiteral("小析")), employee(8, QStringLiteral("小研"))});
    }
    // Id 9 matches the group history path the tests serve, "/chat/groups/9/messages".
    static api::Group productGroup() {
        api::Group g;
        g.id = 9;
        g.name = QStringLiteral("产品组");
        return g;
    }
    // Opens the group on the conversation object directly, so no history is fetched.
    void openGroup() { state->conversation().openGroup(productGroup()); }

private slots:
    // QTest calls this after every test function and every data row, so each row starts from a new
    // temporary directory and server.
    void cleanup() { tearDownState(); }

    // The timeline is reports 1 and 2, a user message, report 4, an approval card, then report 0.
    // Reports that sit next to each other become one child; anything else is a child of its own.
    void childrenGroupReportRuns() {
        open();
        api::Approval approval;
        approval.id = 3;
        state->conversation().putPageInFront({report(1), report(2), messageEntry(msg("user")), report(4),
                                              workbench::approvalEntry(approval), report(0)},
                                             false, std::nullopt);
        using Child = workbench::OpenConversation::ChatChild;
        // Each child reads as {first entry index, entry count, is a report run}. Reports 1 and 2
        // give {0, 2, true}, and the lone report with id 0 still forms the run {5, 1, true}.
        const QList<Child> expected{{0, 2, true}, {2, 1, false}, {3, 1, true}, {4, 1, false}, {5, 1, true}};
        QCOMPARE(state->conversation().chatChildren(), expected);
        QCOMPARE(state->conversation().chatChildrenCount(), 5);
        // Lookup by child index, not entry index: child 2 is report 4, which starts at entry 3.
        QCOMPARE(state->conversation().chatChildAt(2), std::optional<Child>(expected[2]));
        // Index 5 is one past the last child and −1 is before the first; both give nothing rather
        // than clamping.
        QVERIFY(!state->conversation().chatChildAt(5));
        QVERIFY(!state->conversation().chatChildAt(-1));
        // The key is "report-" plus start, count, and a final number. That number is 2 for the run
        // of ids 1 and 2, and 0 for the single report with id 0.
        QCOMPARE(state->conversation().reportRunKey(expected[0]), QStringLiteral("report-0-2-2"));
        QCOMPARE(state->conversation().reportRunKey(expected[4]), QStringLiteral("report-5-1-0"));
    }

    // Who wrote a message, from history and live alike: the signed-in user (id 1) by their own
    // sender id, or, without one, on the user's side of their own DE session. A colleague's
    // message is never the user's, and a DE's reply never is, whatever its ids.
    void whoWroteIt_data() {
        // The conversation column selects which conversation is opened and which history path is
        // served.
        QTest::addColumn<QString>("conversation"); // "de" (session 70), "group" (9), "dm" (35)
        QTest::addColumn<bool>("live");            // a chat_sync event, else a history record
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<bool>("mine");
        // Named constants keep the boolean column readable in the rows below.
        const bool history = false;
        const bool live = true;
        QTest::newRow("group history: a colleague's")
            << "group" << history
            << QByteArray(R"({"role":"user","content":"收到","sender_id":2,"sender_name":"王敏"})") << false;
        QTest::newRow("group history: mine")
            << "group" << history << QByteArray(R"({"role":"user","content":"好","sender_id":1})") << true;
        QTest::newRow("group history: no sender")
            << "group" << history << QByteArray(R"({"role":"user","content":"好"})") << false;
        // An assistant role rules the message out as the user's, even though its sender id equals
        // the signed-in user's id 1.
        QTest::newRow("group history: a DE that shares my id")
            << "group" << history
            << QByteArray(R"({"role":"assistant","content":"好","sender_id":1,"sender_name":"小析"})")
            << false;
        // With no role at all, the matching sender id alone makes it the user's.
        QTest::newRow("group history: no role, my id")
            << "group" << history << QByteArray(R"({"content":"好","sender_id":1})") << true;
        QTest::newRow("direct history: the colleague's")
            << "dm" << history << QByteArray(R"({"role":"user","content":"在吗","sender_id":8})") << false;
        QTest::newRow("direct history: mine")
            << "dm" << history << QByteArray(R"({"role":"user","content":"在","sender_id":1})") << true;
        // There is no sender id here; a user-role record in the user's own DE session counts as
        // the user's.
        QTest::newRow("DE history: my question")
            << "de" << history << QByteArray(R"({"role":"user","content":"周报"})") << true;
        QTest::newRow("DE history: the reply")
            << "de" << history << QByteArray(R"({"role":"assistant","content":"好的"})") << false;
        QTest::newRow("live: a colleague in the group")
            << "group" << live
            << QByteArray(R"({"scope":"group","conversationId":9,"senderType":"user","senderId":2,)"
                          R"("senderName":"王敏","content":"收到"})")
            << false;
        QTest::newRow("live: my other device in the group")
            << "group" << live
            << QByteArray(R"({"scope":"group","conversationId":9,"senderType":"user","senderId":1,)"
                          R"("content":"收到"})")
            << true;
        // Without a sender id, a live group message from a user is not taken as the user's own.
        QTest::newRow("live: a group member without an id")
            << "group" << live
            << QByteArray(R"({"scope":"group","conversationId":9,"senderType":"user","content":"收到"})")
            << false;
        QTest::newRow("live: a DE in the group")
            << "group" << live
            << QByteArray(R"({"scope":"group","conversationId":9,"senderType":"agent","senderId":1,)"
                          R"("content":"收到"})")
            << false;
        // The live DE event names its session as the string "70"; it must still match the numeric
        // session 70 opened for DE 7.
        QTest::newRow("live: my other device in my DE session")
            << "de" << live
            << QByteArray(R"({"scope":"dm","sessionId":"70","senderType":"user","content":"周报"})") << true;
    }
    // Opens one conversation whose history is either the single record or empty. For live rows,
    // the same record is then fed as a chat_sync event. Either way, exactly one entry must result,
    // and `isMine` must match the row.
    void whoWroteIt() {
        QFETCH(QString, conversation);
        QFETCH(bool, live);
        QFETCH(QByteArray, message);
        QFETCH(bool, mine);
        open();
        // Rows hold valid JSON, so the parsed value is dereferenced without a check. The id 501
        // makes the record a stored message rather than a local echo.
        api::Json record = *api::parseJson(message);
        record["id"] = 501;
        // Live rows get an empty history page so that the one entry can only come from the sync.
        const api::Json page = live ? api::Json::array() : api::Json::array({record});
        if (conversation == "de") {
            // The sessions list pairs session 70 with DE 7, so selecting employees()[0] opens
            // session 70's history.
            serveSessions({{70, 7}});
            serveHistory("sessions", 70, page);
            await(state->selectDE(state->lists().employees()[0]));
        } else if (conversation == "group") {
            serveHistory("groups", 9, page);
            api::Group g;
            g.id = 9;
            await(state->selectGroup(g));
        } else {
            serveHistory("peers", 35, page);
            api::Peer p;
            p.conversationId = 35;
            p.peerId = 8;
            await(state->selectPeer(p));
        }
        if (live) {
            // Live events carry their id as "messageId", not "id", so the record gets both.
            record["messageId"] = 501;
            state->onChatSync(record);
        }
        QCOMPARE(state->conversation().entries().size(), 1);
        QCOMPARE(state->isMine(*state->conversation().entries()[0]->message), mine);
    }

    // A colleague who writes the same words as the user's message still waiting for its id
    // gets a bubble of their own; the user's echo waits for its own copy.
    void aColleaguesSyncNeverTakesTheUsersEcho() {
        // The send goes to an SSE reply that the test creates, and the echo has no id yet when the
        // syncs arrive. A sync from another sender with the same text must not claim that echo.
        open();
        serveHistory("groups", 9, api::Json::array());
        api::Group g;
        g.id = 9;
        await(state->selectGroup(g));
        auto reply = server->sse("POST", apiPath("/chat/group/9/message"));
        state->composer().setText(QStringLiteral("收到"));
        await(state->send());
        const ChatEntryRef echo = state->conversation().entries().first();
        auto sync = [&](qint64 id, qint64 sender) {
            state->onChatSync(api::Json{{"scope", "group"},
                                        {"conversationId", 9},
                                        {"messageId", id},
                                        {"senderType", "user"},
                                        {"senderId", sender},
                                        {"content", "收到"}});
        };
        // Sender 5 is someone else. The count reaching 3, with the new message last, shows it was
        // added beside the echo rather than merged into it.
        sync(90, 5);
        QCOMPARE(state->conversation().entries().size(), 3);
        QVERIFY(!echo->message->id);
        const api::Message& colleague = *state->conversation().entries().last()->message;
        QCOMPARE(colleague.id, std::optional<qint64>(90));
        QVERIFY(!state->isMine(colleague));
        // The same text from sender 1 is the user's own copy. It takes over the echo in place: the
        // count stays 3 and the first entry gains id 91.
        sync(91, 1);
        QCOMPARE(state->conversation().entries().size(), 3);
        QCOMPARE(state->conversation().entries().first()->message->id, std::optional<qint64>(91));
        QVERIFY(state->isMine(*state->conversation().entries().first()->message));
    }

    // The columns are the signed-in user's display name, then the message's role, sender id and
    // sender name, and finally the label expected in a group.
    void groupSenderLabel_data() {
        QTest::addColumn<QString>("displayName");
        QTest::addColumn<QString>("role");
        QTest::addColumn<std::optional<qint64>>("senderId");
        QTest::addColumn<QString>("senderName");
        QTest::addColumn<QString>("label");
        using Id = std::optional<qint64>;
        // An empty role with sender id 1 is the user's; the label is the display name, or "我" when
        // that name is empty (next row).
        QTest::newRow("mine by id") << "我自己"
                                    << "" << Id(1) << ""
                                    << "我自己";
        QTest::newRow("mine without a name") << ""
                                             << "user" << Id(1) << ""
                                             << "我";
        QTest::newRow("a colleague's, without an id") << "我自己"
                                                      << "user" << Id() << ""
                                                      << "同事";
        // For an assistant, a known DE id wins over the carried sender name: id 8 maps to the
        // second employee's name, not to the carried name.
        QTest::newRow("DE by id") << "我自己"
                                  << "assistant" << Id(8) << "别名"
                                  << "小研";
        QTest::newRow("DE by name") << "我自己"
                                    << "assistant" << Id(99) << "小析"
                                    << "小析";
        // Id 99 is no known employee, so the carried sender name is shown as is. With neither id
        // nor name, the generic DE label is used.
        QTest::newRow("unknown DE's name") << "我自己"
                                           << "assistant" << Id(99) << "外援"
                                           << "外援";
        QTest::newRow("no DE") << "我自己"
                               << "assistant" << Id() << ""
                               << "数字员工";
        QTest::newRow("colleague by name") << "我自己"
                                           << "" << Id(5) << "王磊"
                                           << "王磊";
        // A colleague with an id but no name is labelled with that id after "#".
        QTest::newRow("colleague by id") << "我自己"
                                         << "" << Id(5) << ""
                                         << "同事 #5";
        QTest::newRow("colleague") << "我自己"
                                   << "" << Id() << ""
                                   << "同事";
    }
    void groupSenderLabel() {
        QFETCH(QString, displayName);
        QFETCH(QString, role);
        QFETCH(std::optional<qint64>, senderId);
        QFETCH(QString, senderName);
        QFETCH(QString, label);
        // The user JSON carries the row's display name and no role, so both the empty-name and
        // named cases go through the same session setup.
        open(QStringLiteral("standard"),
             api::Json{{"id", 1}, {"username", "me"}, {"display_name", displayName.toStdString()}});
        const api::Message m = msg(role, senderId, senderName);
        QVERIFY(!state->groupSenderLabel(m)); // DE conversation: none
        openGroup();
        QCOMPARE(state->groupSenderLabel(m), std::optional<QString>(label));
        // A direct conversation, opened with only its kind set, also gets no sender label; only
        // groups label their senders.
        state->conversation().open({.kind = ConvKind::Dm}, false);
        QVERIFY(!state->groupSenderLabel(m));
    }

    // fakeNow reads 2026-03-02 09:00. Times from today show as HH:mm. Any other day, including the
    // same month and day a year earlier, shows as MM-dd HH:mm, so the comparison includes the
    // year.
    void fmtMsgTime_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        // The clock reads 2026-03-02 09:00 local time.
        QTest::newRow("today") << "2026-03-02T08:15:00"
                               << "08:15";
        QTest::newRow("yesterday, blank separator") << "2026-03-01 23:05:00"
                                                    << "03-01 23:05";
        QTest::newRow("a year ago today") << "2025-03-02T10:00:00"
                                          << "03-02 10:00";
        QTest::newRow("fractional seconds") << "2026-03-02T07:01:02.345"
                                            << "07:01";
        // Text that already reads as a bare time, as local echoes carry, passes through unchanged,
        // as does text that cannot be parsed at all.
        QTest::newRow("a local echo's time") << "10:20"
                                             << "10:20";
        QTest::newRow("unreadable") << "昨天"
                                    << "昨天";
        QTest::newRow("empty") << ""
                               << "";
        // The expected value is computed with the test machine's own time zone, so the row holds
        // wherever it runs. 2026-01-05 cannot be 2026-03-02 in any zone, so the date part is
        // always shown.
        const QDateTime utc = QDateTime(QDate(2026, 1, 5), QTime(12, 30), Qt::UTC).toLocalTime();
        QTest::newRow("zoned") << "2026-01-05T12:30:00Z" << utc.toString(QStringLiteral("MM-dd HH:mm"));
    }
    void fmtMsgTime() {
        QFETCH(QString, text);
        QFETCH(QString, shown);
        open();
        QCOMPARE(state->fmtMsgTime(text), shown);
        // A message with no time at all formats to an empty string.
        QCOMPARE(state->fmtMsgTime(std::nullopt), QString());
    }

    // The setup string encodes the open conversation. A "de" prefix picks DE 7. A "group" prefix
    // picks the product group. A "dm" prefix picks a direct conversation, with a colleague except
    // for "dm-none". "+conv" adds conversation id 9, and "+busy" marks the composer busy.
    void titlesPlaceholdersAndHints_data() {
        QTest::addColumn<QString>("edition");
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("placeholder");
        QTest::addColumn<QString>("hint");
        QTest::addColumn<bool>("maySend");
        const QString task = "给数字员工下达任务，回车发送（Shift+Enter 换行，Ctrl/Cmd+V 粘贴图片）";
        const QString pick = "请先选择左侧会话";
        const QString any = "请选择左侧会话，或发条消息开始 👋";
        // With nothing open, the hint asks to pick a conversation, yet sending is still allowed.
        QTest::newRow("nothing open") << "standard"
                                      << ""
                                      << "数字员工" << any << pick << true;
        QTest::newRow("education, nothing open") << "education"
                                                 << ""
                                                 << "老师" << any << pick << true;
        // A DE without a session already gets the task hint and may send, unlike a group without a
        // conversation id, which gets the pick hint and may not.
        QTest::newRow("DE without a session") << "standard"
                                              << "de"
                                              << "小析"
                                              << "和「小析」开始对话吧 👋" << task << true;
        QTest::newRow("DE") << "standard"
                            << "de+conv"
                            << "小析"
                            << "和「小析」开始对话吧 👋" << task << true;
        QTest::newRow("education DE")
            << "education"
            << "de+conv"
            << "小析"
            << "和「小析」开始对话吧 👋"
            << "向老师提问，或让老师出题练习（回车发送，Shift+Enter 换行，Ctrl/Cmd+V 粘贴图片）" << true;
        // Streaming keeps the DE's hint but turns sending off; the direct "+busy" row shows the
        // same for colleagues.
        QTest::newRow("DE streaming") << "standard"
                                      << "de+conv+busy"
                                      << "小析"
                                      << "和「小析」开始对话吧 👋" << task << false;
        QTest::newRow("group without conversation") << "standard"
                                                    << "group"
                                                    << "产品组" << any << pick << false;
        QTest::newRow("group") << "standard"
                               << "group+conv"
                               << "产品组" << any << task << true;
        QTest::newRow("new direct conversation")
            << "standard"
            << "dm"
            << "王磊"
            << "输入消息开始与 王磊 的对话"
            << "给 王磊 发送消息，回车发送（Shift+Enter 换行，Ctrl/Cmd+V 粘贴图片）" << true;
        // With no colleague set, the title and placeholder fall back to the generic colleague
        // word. The hint asks to pick a conversation, but sending stays allowed.
        QTest::newRow("direct, nobody") << "standard"
                                        << "dm-none"
                                        << "同事"
                                        << "输入消息开始与 同事 的对话" << pick << true;
        // A conversation with a colleague is never offered as a task for a digital employee.
        QTest::newRow("direct conversation") << "standard"
                                             << "dm+conv"
                                             << "王磊" << any
                                             << "给 王磊 发送消息，回车发送（Shift+Enter 换行，Ctrl/Cmd+V 粘贴图片）"
                                             << true;
        QTest::newRow("direct conversation sending")
            << "standard"
            << "dm+conv+busy"
            << "王磊" << any << "给 王磊 发送消息，回车发送（Shift+Enter 换行，Ctrl/Cmd+V 粘贴图片）" << false;
    }
    void titlesPlaceholdersAndHints() {
        QFETCH(QString, edition);
        QFETCH(QString, setup);
        QFETCH(QString, title);
        QFETCH(QString, placeholder);
        QFETCH(QString, hint);
        QFETCH(bool, maySend);
        open(edition);
        workbench::OpenConversation::Identity who;
        if (setup.startsWith("de"))
            who.de = state->lists().employees()[0];
        if (setup.startsWith("group")) {
            who.kind = ConvKind::Group;
            who.group = productGroup();
        }
        if (setup.startsWith("dm")) {
            who.kind = ConvKind::Dm;
            // This condition admits "dm", "dm+conv" and "dm+conv+busy" but not "dm-none", which is
            // the one setup left without a peer.
            if (setup == "dm" || setup.startsWith("dm+")) {
                api::Peer p;
                p.peerId = 5;
                p.name = QStringLiteral("王磊");
                who.peer = p;
            }
        }
        if (setup.contains("+conv"))
            who.convId = 9;
        state->conversation().open(who, false);
        if (setup.endsWith("+busy"))
            state->composer().markBusy();
        QCOMPARE(state->conversation().chatTitle(), title);
        QCOMPARE(state->conversation().chatPlaceholder(), placeholder);
        QCOMPARE(state->composer().hint(), hint);
        QCOMPARE(state->composer().maySend(), maySend);
    }

    // Before a group is open there is no mention list, so moving the highlight reports false. Once
    // colleagues are loaded from the directory, typing "@" and signalling the input change lists
    // all three.
    void mentionHighlightWraps() {
        open();
        QVERIFY(!state->composer().moveMention(1));
        openGroup();
        server->on(
            "GET", apiPath("/directory"),
            FakeReply::json(R"([{"id":5,"username":"a"},{"id":6,"username":"b"},{"id":7,"username":"c"}])"));
        await(state->lists().loadColleagues());
        state->composer().setText(QStringLiteral("@"));
        state->composer().onInputChanged();
        QCOMPARE(state->composer().mentionItems().size(), 3);
        QCOMPARE(state->composer().mentionIndex(), 0);
        // Moving up from index 0 wraps to the last item (2), and moving down from 2 wraps back to
        // 0.
        QVERIFY(state->composer().moveMention(-1));
        QCOMPARE(state->composer().mentionIndex(), 2);
        state->composer().moveMention(1);
        QCOMPARE(state->composer().mentionIndex(), 0);
    }

    // A refused upload adds nothing to what waits for the next message; its reason is shown after
    // the caller's prefix.
    void uploadsAppendAndReport_data() {
        // The first column chooses a paste (raw picture bytes) or a pick (a file path). The third
        // column holds the expected notice and is empty when the upload works.
        QTest::addColumn<bool>("pasted");
        QTest::addColumn<FakeReply>("reply");
        QTest::addColumn<QString>("failure"); // "" when the upload works
        const FakeReply stored = FakeReply::json(R"({"name":"new","key":"k1"})");
        QTest::newRow("picked") << false << stored << QString();
        // The refusal reason comes from an "error" key in a 200 reply. On a failing status it
        // comes from "message" after "HTTP <status>: ". A non-JSON page gives only "HTTP
        // <status>".
        QTest::newRow("picked, error key") << false << FakeReply::json(R"({"error":"文件过大"})")
                                           << u"附件上传失败：文件过大"_qs;
        QTest::newRow("picked, error status")
            << false << FakeReply::json(R"({"message":"存储已满"})", 507)
            << u"附件上传失败：HTTP 507: 存储已满"_qs;
        QTest::newRow("picked, error page")
            << false << FakeReply::text("<html>not found</html>", 404)
            << u"附件上传失败：HTTP 404"_qs;
        QTest::newRow("pasted") << true << stored << QString();
        // A failing status is a failure even when the body holds a key; the body has no text to
        // add, so only the status is shown. Pastes use a different prefix from picks.
        QTest::newRow("pasted, error status")
            << true << FakeReply::json(R"({"key":"k1"})", 500) << u"图片粘贴上传失败：HTTP 500"_qs;
    }
    // One attachment is already waiting before the upload. The server holds the upload reply so
    // that a second attempt can be made while the first is pending. Afterwards, exactly one
    // request must have reached the server.
    void uploadsAppendAndReport() {
        QFETCH(bool, pasted);
        QFETCH(FakeReply, reply);
        QFETCH(QString, failure);
        open();
        QTemporaryDir files;
        const QString path = files.filePath(QStringLiteral("报价单.pdf"));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("%PDF-1.4");
        f.close();
        const api::Attachment waiting(QStringLiteral("旧.png"), std::nullopt, QStringLiteral("k0"));
        attachUploaded({waiting});
        // Clears the log of the earlier upload so that the counts below see only this test's
        // request.
        server->clearLog();
        server->hold("POST", apiPath("/uploads"), reply);
        auto task =
            pasted ? state->composer().uploadPasted("PNGBYTES") : state->composer().uploadFiles({path});
        // Waits for the held request to reach the server before checking the in-flight flag.
        QTRY_COMPARE(server->count(apiPath("/uploads")), 1);
        QVERIFY(state->composer().uploading());
        // A second paste or pick meanwhile is ignored; the first holds the upload.
        auto again = pasted ? state->composer().uploadPasted("MORE") : state->composer().uploadFiles({path});
        server->release("POST", apiPath("/uploads"));
        await(std::move(task));
        await(std::move(again));
        QCOMPARE(server->count(apiPath("/uploads")), 1);
        QVERIFY(!state->composer().uploading());
        const auto request = server->last(apiPath("/uploads"));
        QCOMPARE(request->parts.size(), 1);
        // A pasted picture is named from the injected clock: "pasted-" plus fakeNow in
        // milliseconds since the epoch, plus ".png". A picked file keeps its own name.
        QCOMPARE(request->parts[0].fileName,
                 pasted ? QStringLiteral("pasted-%1.png").arg(fakeNow.toMSecsSinceEpoch())
                        : QStringLiteral("报价单.pdf"));
        if (!failure.isEmpty()) {
            // On failure only the earlier attachment remains, and exactly one notice was shown. On
            // success the new key "k1" is appended after it.
            QCOMPARE(state->composer().attachments(), QList<api::Attachment>{waiting});
            QCOMPARE(notices, QStringList{failure});
        } else {
            QCOMPARE(state->composer().attachments().size(), 2);
            QCOMPARE(state->composer().attachments()[1].key, std::optional<QString>(QStringLiteral("k1")));
            QCOMPARE(notices, QStringList());
        }
    }

    // Each conversation keeps its own draft: the text with its caret and the waiting attachments.
    // Another conversation opens with its own (empty when it has none), the same one opened again
    // keeps what is typed, and coming back brings the draft again.
    void draftsStayWithTheirConversations() {
        // The sessions list is empty, so DE 7 opens without a session. The group history is served
        // empty. The caret is set to 2 so that its restoration can be checked later.
        open();
        serveSessions({});
        serveHistory("groups", 9, api::Json::array());
        api::Peer lina;
        lina.peerId = 2;
        lina.name = QStringLiteral("李娜");
        await(state->selectDE(employee(7, QStringLiteral("小析"))));
        state->composer().edit(QStringLiteral("小析的草稿"), 2);
        const api::Attachment file(QStringLiteral("报价单.pdf"), std::nullopt, QStringLiteral("k1"));
        attachUploaded({file});

        // Selecting the DE that is already open must not reset what is typed there.
        await(state->selectDE(employee(7, QStringLiteral("小析"))));
        QCOMPARE(state->composer().input().text(), QStringLiteral("小析的草稿"));
        const auto empty = [this] {
            return state->composer().input().text().isEmpty() && state->composer().attachments().isEmpty();
        };
        // The second DE, the colleague and the group each open with an empty text and no
        // attachments, although the first DE's draft has both.
        await(state->selectDE(employee(8, QStringLiteral("小研"))));
        QVERIFY(empty());
        await(state->selectPeer(lina));
        QVERIFY(empty());
        await(state->selectGroup(productGroup()));
        QVERIFY(empty());
        state->composer().edit(QStringLiteral("产品组的"), -1);
        await(state->selectDE(employee(7, QStringLiteral("小析"))));
        QCOMPARE(state->composer().input().text(), QStringLiteral("小析的草稿"));
        QCOMPARE(state->composer().input().caret(), 2);
        QCOMPARE(state->composer().attachments(), QList<api::Attachment>{file});
        // The group's draft brings back its text but not the first DE's attachment; attachments
        // belong to their own conversation.
        await(state->selectGroup(productGroup()));
        QCOMPARE(state->composer().input().text(), QStringLiteral("产品组的"));
        QVERIFY(state->composer().attachments().isEmpty());
    }

    // An upload that ends after its conversation was left joins that conversation's draft, not
    // the open one's; the conversation open meanwhile may upload of its own.
    void uploadEndsInItsConversation() {
        // The upload reply is held while the user moves to another DE. That DE must not show an
        // upload in progress, and the finished upload must land in the first DE's draft.
        open();
        serveSessions({});
        await(state->selectDE(employee(7, QStringLiteral("小析"))));
        server->hold("POST", apiPath("/uploads"), FakeReply::json(R"({"name":"图.png","key":"k7"})"));
        auto upload = state->composer().uploadPasted("PNGBYTES");
        // Waits until the server holds the request, so the switch below happens mid-upload.
        QTRY_COMPARE(server->heldCount("POST", apiPath("/uploads")), 1);
        QVERIFY(state->composer().uploading());
        await(state->selectDE(employee(8, QStringLiteral("小研"))));
        QVERIFY(!state->composer().uploading());
        server->release("POST", apiPath("/uploads"));
        await(std::move(upload));
        // The released upload's attachment is not added to the second DE, which is open now.
        QVERIFY(state->composer().attachments().isEmpty());
        await(state->selectDE(employee(7, QStringLiteral("小析"))));
        QCOMPARE(state->composer().attachments().size(), 1);
        QCOMPARE(state->composer().attachments()[0].key, std::optional<QString>(QStringLiteral("k7")));
    }

    // A message the server did not take comes back to the draft of the conversation it was sent
    // to, before what was typed there: into the composer while it is open, else kept for it.
    void unsentMessageReturnsToItsConversation() {
        // The group's draft key is captured while the group is open. An unsent message is then put
        // back under that key while a DE is open.
        open();
        serveSessions({});
        serveHistory("groups", 9, api::Json::array());
        await(state->selectGroup(productGroup()));
        const QString group = state->composer().draftKey();
        state->composer().edit(QStringLiteral("新写的"), -1);
        await(state->selectDE(employee(7, QStringLiteral("小析"))));
        state->composer().edit(QStringLiteral("给小析"), -1);
        const api::Attachment file(QStringLiteral("周报.docx"), std::nullopt, QStringLiteral("k2"));
        state->composer().putUnsentBack(group, QStringLiteral("@小析 周报发一下"), {file});
        // The open DE's composer is untouched; the unsent text and file wait in the group's draft.
        QCOMPARE(state->composer().input().text(), QStringLiteral("给小析"));
        QVERIFY(state->composer().attachments().isEmpty());
        await(state->selectGroup(productGroup()));
        // The returned text goes before what was typed there, joined by a newline. The caret ends
        // after the whole combined text, and the file joins the group's attachments.
        QCOMPARE(state->composer().input().text(), QStringLiteral("@小析 周报发一下\n新写的"));
        QCOMPARE(state->composer().input().caret(), int(QStringLiteral("@小析 周报发一下\n新写的").size()));
        QCOMPARE(state->composer().attachments(), QList<api::Attachment>{file});
        // While open, into the composer itself.
        state->composer().putUnsentBack(group, QStringLiteral("再一条"), {});
        QVERIFY(state->composer().input().text().startsWith(QStringLiteral("再一条\n@小析")));
    }

    // Removing index 0 leaves only "b", and the copy taken earlier still has two entries. An index
    // past the end removes nothing.
    void removeAttachmentMakesANewList() {
        open();
        attachUploaded({api::Attachment(QStringLiteral("a")), api::Attachment(QStringLiteral("b"))});
        const QList<api::Attachment> before = state->composer().attachments();
        state->composer().removeAttachment(0);
        QCOMPARE(state->composer().attachments(),
                 QList<api::Attachment>{api::Attachment(QStringLiteral("b"))});
        QCOMPARE(before.size(), 2);
        state->composer().removeAttachment(5);
        QCOMPARE(state->composer().attachments().size(), 1);
    }

    // The columns are the decision, an optional reason, the server's status, the exact JSON body
    // expected, and the expected notice.
    void approvalDecisions_data() {
        QTest::addColumn<QString>("decision");
        QTest::addColumn<std::optional<QString>>("reason");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("notice");
        // Without a reason, the body carries only the decision. An empty reason is still sent, as
        // "".
        QTest::newRow("approve") << "approved" << std::optional<QString>() << 200
                                 << R"({"decision":"approved"})"
                                 << "已批准";
        QTest::newRow("reject, empty reason")
            << "rejected" << std::optional<QString>("") << 200 << R"({"decision":"rejected","reason":""})"
            << "已拒绝";
        QTest::newRow("reject with reason") << "rejected" << std::optional<QString>("预算不足") << 200
                                            << R"({"decision":"rejected","reason":"预算不足"})"
                                            << "已拒绝";
        // A notice ending in a full-width colon is matched as a prefix, because the failure text
        // after it comes from the server's reply.
        QTest::newRow("a failure is told")
            << "approved" << std::optional<QString>() << 500 << R"({"decision":"approved"})"
            << "操作失败：";
    }
    void approvalDecisions() {
        QFETCH(QString, decision);
        QFETCH(std::optional<QString>, reason);
        QFETCH(int, status);
        QFETCH(QString, body);
        QFETCH(QString, notice);
        open();
        server->on("POST", apiPath("/approvals/31/resolve"), FakeReply::json(R"({"ok":true})", status));
        await(state->resolveApproval(
            31, decision == u"approved" ? api::Decision::Approved : api::Decision::Rejected, reason));
        QCOMPARE(lastBody(apiPath("/approvals/31/resolve")), api::parseJson(body.toUtf8()).value());
        QCOMPARE(notices.size(), 1);
        if (notice.endsWith(u'：'))
            QVERIFY2(notices.first().startsWith(notice), qPrintable(notices.first()));
        else
            QCOMPARE(notices.first(), notice);
    }

    // A decision the server refuses (the approval was decided elsewhere meanwhile) is told, and
    // the timeline's card takes the approval as the server has it now; when that cannot be read
    // the card stays as it was.
    void refusedDecisionShowsTheServersState_data() {
        // The approval detail reply is either the approval as decided elsewhere or a dropped
        // connection.
        QTest::addColumn<FakeReply>("detail");
        QTest::addColumn<QString>("status");
        QTest::newRow("decided elsewhere")
            << FakeReply::json(R"({"id":31,"title":"采购单","status":"approved"})") << "approved";
        QTest::newRow("detail unreadable") << FakeReply::drop() << "pending";
    }
    // The resolve reply is a 200 whose body holds an "error" key, which still counts as refused.
    // The state then reads the approval again and updates the card in place, with one change
    // signal. When that read fails, the card keeps its "pending" status and no signal fires.
    void refusedDecisionShowsTheServersState() {
        QFETCH(FakeReply, detail);
        QFETCH(QString, status);
        open();
        state->conversation().openDe(employee(7, QStringLiteral("小析")));
        api::Approval approval;
        approval.id = 31;
        approval.title = QStringLiteral("采购单");
        const ChatEntryRef card = workbench::approvalEntry(approval);
        state->conversation().appendEntry(card);
        QSignalSpy changed(&state->conversation(), &workbench::OpenConversation::entryChanged);
        server->on("POST", apiPath("/approvals/31/resolve"), FakeReply::json(R"({"error":"no_permission"})"));
        server->on("GET", apiPath("/approvals/31"), detail);
        await(state->resolveApproval(31, api::Decision::Approved, std::nullopt));
        QCOMPARE(notices, QStringList{QStringLiteral("操作失败：no_permission")});
        QVERIFY(server->count(apiPath("/approvals/31")) > 0);
        QCOMPARE(card->approval->status, status);
        QCOMPARE(changed.size(), status == u"pending" ? 0 : 1);
    }

    // Targets come in a fixed order: employees in list order (7, 8), then colleagues, then groups.
    void forwardTargetsInOrder() {
        open();
        api::Peer p;
        p.peerId = 55;
        p.name = QStringLiteral("王磊");
        state->lists().setPeers({p});
        api::Group g;
        g.id = 9;
        g.name = QStringLiteral("产品组");
        state->lists().setGroups({g});
        QStringList names;
        QList<qint64> ids;
        for (const auto& t : state->forwardTargets()) {
            names << t.name;
            ids << t.id;
        }
        QCOMPARE(names, (QStringList{"小析", "小研", "王磊", "产品组"}));
        QCOMPARE(ids, (QList<qint64>{7, 8, 55, 9}));
    }

    // The kind is stored as an int in the data column. An empty body column means the DE request
    // is checked field by field instead of as a whole.
    void forwardSendsTheTextOnly_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("body");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("notice");
        using K = State::ForwardTarget::Kind;
        QTest::newRow("DE") << int(K::De) << "/chat"
                            << "" << 200 << "已转发到 目标";
        QTest::newRow("colleague") << int(K::Dm) << "/chat/peer"
                                   << R"({"peerId":55,"message":"转发内容"})" << 200 << "已转发到 目标";
        QTest::newRow("group") << int(K::Group) << "/chat/group/9/message"
                               << R"({"message":"转发内容","attachments":null,"archive":false})" << 200
                               << "已转发到 目标";
        // The failure row still answers 200. The "error" key in the body is what turns the notice
        // into a failure carrying the server's reason.
        QTest::newRow("colleague fails")
            << int(K::Dm) << "/chat/peer"
            << R"({"peerId":55,"message":"转发内容"})" << 200 << "转发失败：对方不在线";
    }
    void forwardSendsTheTextOnly() {
        QFETCH(int, kind);
        QFETCH(QString, path);
        QFETCH(QString, body);
        QFETCH(int, status);
        QFETCH(QString, notice);
        open();
        // DE 7 is opened with one entry so that the end of the test can show that forwarding left
        // it alone.
        state->conversation().openDe(state->lists().employees()[0]);
        state->conversation().putPageInFront({messageEntry(msg("user"))}, false, std::nullopt);
        const bool fails = notice.startsWith("转发失败");
        const QByteArray reply = fails ? R"({"error":"对方不在线"})" : R"({"ok":true})";
        // The colleague path answers plain JSON. The DE and group paths answer an SSE stream that
        // ends with a "done" frame.
        if (path == "/chat/peer")
            server->on("POST", apiPath(path), FakeReply::json(reply, status));
        else
            server->on("POST", apiPath(path), FakeReply::sse(sseFrame("done", R"({"reply":"ok"})")));
        // The DE target is employee 8, not the open DE 7, so the open conversation and the target
        // differ.
        const qint64 id = kind == int(State::ForwardTarget::Kind::De)   ? 8
                          : kind == int(State::ForwardTarget::Kind::Dm) ? 55
                                                                        : 9;
        await(state->forwardTo({State::ForwardTarget::Kind(kind), id, QStringLiteral("目标")},
                               QStringLiteral("转发内容")));
        QTRY_COMPARE(server->count(apiPath(path)), 1);
        const api::Json sent = lastBody(apiPath(path));
        // A forward to a DE names DE 8 and the text. It carries no session id, or a null one.
        if (body.isEmpty()) {
            QCOMPARE(sent["digitalEmployeeId"], api::Json(8));
            QCOMPARE(sent["message"], api::Json("转发内容"));
            QVERIFY(!sent.contains("sessionId") || sent["sessionId"].is_null());
        } else {
            // The colleague body holds only peerId and message. The group body has null
            // attachments and archive false, so no attachments go along.
            QCOMPARE(sent, api::parseJson(body.toUtf8()).value());
        }
        QCOMPARE(notices, QStringList{notice});
        // The open conversation is left as it was.
        QCOMPARE(state->conversation().entries().size(), 1);
        QCOMPARE(state->conversation().currentDe()->id, qint64(7));
        // Forwarding neither adds entries to the open timeline nor switches DE, and it leaves the
        // composer not busy.
        QVERIFY(!state->composer().busy());
    }

    // A transcript already carried is shown without asking the server. With no key, a notice is
    // shown and nothing is asked. Otherwise a progress notice comes first, then either the text or
    // a failure notice.
    void transcripts_data() {
        QTest::addColumn<QString>("transcript");
        QTest::addColumn<QString>("key");
        QTest::addColumn<int>("status");
        QTest::addColumn<QStringList>("expectedNotices");
        QTest::addColumn<QStringList>("shown");
        QTest::newRow("carried") << "已有的文字"
                                 << "v1" << 200 << QStringList{} << QStringList{"已有的文字"};
        QTest::newRow("no key") << ""
                                << "" << 200 << QStringList{"语音缺少存储 key，无法转写"} << QStringList{};
        QTest::newRow("asked") << ""
                               << "v1" << 200 << QStringList{"正在转写…"} << QStringList{"明天上午开会"};
        QTest::newRow("fails") << ""
                               << "v1" << 200 << QStringList{"正在转写…", "转写失败：无法识别"}
                               << QStringList{};
    }
    void transcripts() {
        QFETCH(QString, transcript);
        QFETCH(QString, key);
        QFETCH(int, status);
        QFETCH(QStringList, expectedNotices);
        QFETCH(QStringList, shown);
        open();
        // The failure row is the one that expects two notices; the server then answers with an
        // "error" key, though still with status 200.
        const bool fails = expectedNotices.size() == 2;
        server->on(
            "POST", apiPath("/chat/voice-transcript"),
            FakeReply::json(fails ? R"({"error":"无法识别"})" : R"({"transcript":"明天上午开会"})", status));
        QSignalSpy ready(state.get(), &State::voiceTranscriptReady);
        api::Attachment voice(QStringLiteral("备忘.m4a"), std::nullopt,
                              key.isEmpty() ? std::nullopt : std::optional<QString>(key), 10,
                              QStringLiteral("voice"), QStringLiteral("audio/mp4"),
                              transcript.isEmpty() ? std::nullopt : std::optional<QString>(transcript));
        await(state->transcribeAndShow(voice));
        QCOMPARE(notices, expectedNotices);
        QStringList got;
        for (const auto& args : ready)
            got << args.at(0).toString();
        QCOMPARE(got, shown);
        // The server is asked only when there is no carried transcript and the attachment has a
        // storage key. The request names that key.
        const bool asked = transcript.isEmpty() && !key.isEmpty();
        QCOMPARE(server->count(apiPath("/chat/voice-transcript")), asked ? 1 : 0);
        if (asked) {
            const api::Json body = lastBody(apiPath("/chat/voice-transcript"));
            QCOMPARE(body["key"], api::Json("v1"));
        }
    }
};

// A core-only main: the state under test needs no GUI application object.
QTEST_GUILESS_MAIN(TestChat)
#include "tst_chat.moc"
