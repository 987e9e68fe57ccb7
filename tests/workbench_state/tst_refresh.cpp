// Loading the lists and counters, the poll, and the server's live events (chat sync, DE pushes).
#include "state_fixture.h"

#include "core/intel_seen.h"

using namespace vantrel;
using namespace vantrel::test;
using api::Json;
using workbench::ConvKind;

class TstRefresh : public QObject, protected StateFixture {
    Q_OBJECT

    // The four list calls answer with one DE, one peer, one group and 3 unread.
    void serveLists() {
        server->on("GET", apiPath("/chat/digital-employees"),
                   FakeReply::json(R"([{"id":1,"name":"财务助手"}])"));
        server->on("GET", apiPath("/chat/peers"),
                   FakeReply::json(R"([{"conversationId":35,"peer":{"id":8,"display_name":"李雷"}}])"));
        server->on("GET", apiPath("/chat/groups"), FakeReply::json(R"([{"id":7,"name":"项目群"}])"));
        server->on("GET", apiPath("/notifications/unread-count"), FakeReply::json(R"({"count":3})"));
        server->on("GET", apiPath("/directory"), FakeReply::json(R"([{"id":8,"display_name":"李雷"}])"));
        server->on("GET", apiPath("/intel/unread"), FakeReply::json(R"({"count":0,"latestAt":""})"));
    }
    void serveIntel(const QString& latestAt) {
        const Json reply{{"count", 1}, {"latestAt", latestAt.toStdString()}};
        server->on("GET", apiPath("/intel/unread"), FakeReply::json(api::dumpJson(reply)));
    }

    // Group 7 open with an empty history.
    void openGroup(qint64 id = 7) {
        serveHistory("groups", id, Json::array());
        api::Group group;
        group.id = id;
        await(state->selectGroup(group));
    }
    // DE 1 open on session 9.
    void openDe() {
        serveSessions({{9, 1}});
        serveHistory("sessions", 9, Json::array());
        await(state->selectDE(employee(1, QStringLiteral("财务助手"))));
    }
    // The state opened again, its live events reopened after `eventsReopen` (no random spread),
    // and after `idleLimit` without any byte.
    void reopenState(std::chrono::milliseconds eventsReopen,
                     std::chrono::milliseconds idleLimit = std::chrono::milliseconds{90000}) {
        state.reset();
        auto services = quickServices();
        services.timings.eventsReopen = eventsReopen;
        services.timings.eventsReopenSpread = std::chrono::milliseconds{0};
        services.timings.eventsIdleLimit = idleLimit;
        openState(services);
    }
    void echo(const QString& role, const QString& text) {
        state->conversation().appendEntry(
            workbench::messageEntry(api::Message(std::nullopt, role, text, QStringLiteral("09:00"))));
    }

private slots:
    void init() {
        notices.clear();
        changes = 0;
        setUpSession();
        openState(quickServices());
    }
    void cleanup() { tearDownState(); }

    void listsLoad() {
        serveLists();
        await(state->lists().loadLists());
        QCOMPARE(state->lists().employees().size(), 1);
        QCOMPARE(state->lists().employees().first().name, QStringLiteral("财务助手"));
        QCOMPARE(state->lists().peers().size(), 1);
        QCOMPARE(state->lists().groups().size(), 1);
        QCOMPARE(state->frame().unreadCount(), 3);
        QVERIFY(!state->lists().listsLoading());
        QCOMPARE(notices, QStringList());
        QTRY_VERIFY(state->lists().directoryLoaded());
        QCOMPARE(state->lists().directory().size(), 1);
        // Loaded once: later loads leave the directory alone.
        server->clearLog();
        await(state->lists().loadLists(true));
        QTest::qWait(30);
        QCOMPARE(server->count(apiPath("/directory")), 0);
    }

    // Any one of the four calls failing keeps every old list; only the loud load says so.
    void failedListKeepsOld_data() {
        QTest::addColumn<QString>("failing");
        QTest::addColumn<bool>("quiet");
        QTest::newRow("employees, loud") << QStringLiteral("/chat/digital-employees") << false;
        QTest::newRow("peers, quiet") << QStringLiteral("/chat/peers") << true;
        QTest::newRow("groups, loud") << QStringLiteral("/chat/groups") << false;
        QTest::newRow("unread, quiet") << QStringLiteral("/notifications/unread-count") << true;
    }
    void failedListKeepsOld() {
        QFETCH(QString, failing);
        QFETCH(bool, quiet);
        serveLists();
        await(state->lists().loadLists(true));
        QCOMPARE(state->frame().unreadCount(), 3);
        server->on("GET", apiPath("/chat/digital-employees"), FakeReply::json(R"([])"));
        server->on("GET", apiPath("/notifications/unread-count"), FakeReply::json(R"({"count":9})"));
        server->on("GET", apiPath(failing), FakeReply::text("boom", 500));
        await(state->lists().loadLists(quiet));
        QCOMPARE(state->lists().employees().size(), 1);
        QCOMPARE(state->lists().peers().size(), 1);
        QCOMPARE(state->lists().groups().size(), 1);
        QCOMPARE(state->frame().unreadCount(), 3);
        if (quiet) {
            QCOMPARE(notices, QStringList());
        } else {
            QVERIFY(!state->lists().listsLoading());
            QCOMPARE(notices.size(), 1);
            QVERIFY2(notices.first().startsWith(QStringLiteral("加载列表失败：")),
                     qPrintable(notices.first()));
        }
    }

    // Lists that no load has given yet are not empty lists: the failure of the first load stands
    // in place of the rows (none, not even the entry rows) until a load gives them: "重试", or
    // the poll, whose failures meanwhile keep the failure shown. Once loaded, a failed load
    // keeps the rows.
    void listsNeverLoaded_data() {
        QTest::addColumn<bool>("byRetry"); // else by the poll
        QTest::newRow("重试") << true;
        QTest::newRow("the poll") << false;
    }
    void listsNeverLoaded() {
        QFETCH(bool, byRetry);
        state.reset();
        auto services = quickServices();
        services.timings.poll = std::chrono::milliseconds{30};
        openState(services);
        serveLists();
        server->on("GET", apiPath("/chat/groups"), FakeReply::drop());
        await(state->lists().loadLists());
        QVERIFY(!state->lists().listsLoading());
        QVERIFY(state->lists().loadFailure());
        QVERIFY(state->lists().buildRows().isEmpty());
        QVERIFY(!state->lists().onListKey(+1));
        QCOMPARE(notices.size(), 1);
        const QString failure = *state->lists().loadFailure();
        QVERIFY2(notices.first().endsWith(failure), qPrintable(notices.first()));
        // A quiet load that fails too leaves it shown.
        await(state->lists().loadLists(true));
        QVERIFY(state->lists().loadFailure());

        server->on("GET", apiPath("/chat/groups"), FakeReply::json(R"([{"id":7,"name":"项目群"}])"));
        if (byRetry) {
            state->lists().retryLoad();
            QVERIFY(state->lists().listsLoading());
        } else {
            state->lists().startPoll();
        }
        QTRY_VERIFY(!state->lists().loadFailure());
        QTRY_VERIFY(!state->lists().listsLoading());
        QStringList titles;
        for (const workbench::ListRow& row : state->lists().buildRows())
            titles << row.title;
        QCOMPARE(titles, (QStringList{"财务助手", "同事", "群", "行业情报"}));
        state->lists().stopPoll();

        // Loaded once: a failed load keeps the rows and shows no failure in their place.
        server->on("GET", apiPath("/chat/groups"), FakeReply::drop());
        await(state->lists().loadLists());
        QVERIFY(!state->lists().loadFailure());
        QCOMPARE(state->lists().buildRows().size(), 4);
    }

    void colleaguesRetriedUntilLoaded() {
        serveLists();
        server->on("GET", apiPath("/directory"), FakeReply::text("down", 500));
        await(state->lists().loadLists(true));
        QTRY_COMPARE(server->count(apiPath("/directory")), 1);
        QTest::qWait(30);
        QVERIFY(!state->lists().directoryLoaded());
        serveLists();
        await(state->lists().loadLists(true));
        QTRY_VERIFY(state->lists().directoryLoaded());
    }

    void intelDot_data() {
        QTest::addColumn<QString>("latestAt");
        QTest::addColumn<QString>("marker"); // "" : none saved
        QTest::addColumn<bool>("unseen");
        const QString t = QStringLiteral("2026-03-02T08:00:00Z");
        QTest::newRow("equal to marker") << t << t << false;
        QTest::newRow("later than marker") << QStringLiteral("2026-03-02T09:00:00Z") << t << true;
        QTest::newRow("earlier than marker") << QStringLiteral("2026-03-01T09:00:00Z") << t << false;
        QTest::newRow("no marker") << t << QString() << true;
        QTest::newRow("empty time") << QString() << QString() << false;
    }
    void intelDot() {
        QFETCH(QString, latestAt);
        QFETCH(QString, marker);
        QFETCH(bool, unseen);
        if (!marker.isEmpty())
            IntelSeenStore::set(QStringLiteral("me"), marker);
        serveIntel(latestAt);
        await(state->lists().loadIntel());
        QCOMPARE(state->lists().intelLatestAt(), latestAt);
        QCOMPARE(state->lists().intelUnseen(), unseen);
    }

    void reception() {
        server->on("GET", apiPath("/reception/queue"), FakeReply::json(R"({"isReceptionist":true,"items":[
            {"id":"a","needs_human":true,"updated_at":"2026-03-02T08:00:00Z"},
            {"id":"b","needs_human":false,"updated_at":"2026-03-02T09:30:00Z"},
            {"id":"c","needs_human":true}]})"));
        await(state->lists().loadReception());
        QVERIFY(state->lists().isReceptionist());
        QCOMPARE(state->lists().receptionWaiting(), 2);
        QCOMPARE(state->lists().receptionLatest(), QStringLiteral("2026-03-02T09:30:00Z"));
        // The server says so: no longer a receptionist.
        server->on("GET", apiPath("/reception/queue"), FakeReply::json(R"({"isReceptionist":false,"items":[]})"));
        await(state->lists().loadReception());
        QVERIFY(!state->lists().isReceptionist());
    }

    // A failed read of the reception queue or of the intelligence summary says nothing about
    // the user: the entry row, its counters, the intelligence time and dot stay as they were,
    // and the poll asks again until the server answers.
    void failedCountersKeepTheirValues_data() {
        QTest::addColumn<FakeReply>("failure");
        QTest::newRow("status") << FakeReply::text("down", 502);
        QTest::newRow("dropped connection") << FakeReply::drop();
        QTest::newRow("unreadable queue") << FakeReply::json(R"({"isReceptionist":true,"items":[5]})");
    }
    void failedCountersKeepTheirValues() {
        QFETCH(FakeReply, failure);
        serveLists();
        server->on("GET", apiPath("/reception/queue"), FakeReply::json(R"({"isReceptionist":true,"items":[
            {"id":"a","needs_human":true,"updated_at":"2026-03-02T08:00:00Z"}]})"));
        serveIntel(QStringLiteral("2026-03-02T07:00:00Z"));
        await(state->lists().loadReception());
        await(state->lists().loadIntel());
        QVERIFY(state->lists().isReceptionist());
        QVERIFY(state->lists().intelUnseen());

        server->on("GET", apiPath("/reception/queue"), failure);
        if (failure.status == 200)
            serveIntel(QStringLiteral("2026-03-02T07:00:00Z")); // the queue alone is unreadable
        else
            server->on("GET", apiPath("/intel/unread"), failure);
        await(state->lists().loadReception());
        await(state->lists().loadIntel());
        QVERIFY(state->lists().isReceptionist());
        QCOMPARE(state->lists().receptionWaiting(), 1);
        QCOMPARE(state->lists().receptionLatest(), QStringLiteral("2026-03-02T08:00:00Z"));
        QCOMPARE(state->lists().intelLatestAt(), QStringLiteral("2026-03-02T07:00:00Z"));
        QVERIFY(state->lists().intelUnseen());
        state->lists().buildRows();
        QStringList titles;
        for (const workbench::ListRow& row : state->lists().rows())
            titles << row.title;
        QVERIFY2(titles.contains(QStringLiteral("官网接待")), qPrintable(titles.join(u',')));
        QCOMPARE(notices, QStringList());
    }

    // A first read of the queue that fails leaves the role unknown: the poll reads it again,
    // and the entry row shows once the server answers.
    void pollRetriesAFailedReceptionRead() {
        state.reset();
        auto services = quickServices();
        services.timings.poll = std::chrono::milliseconds{20};
        openState(services);
        serveLists();
        server->on("GET", apiPath("/reception/queue"), FakeReply::text("down", 503));
        await(state->lists().loadReception());
        QVERIFY(!state->lists().isReceptionist());
        state->lists().startPoll();
        QTRY_VERIFY(server->count(apiPath("/reception/queue")) >= 2);
        server->on("GET", apiPath("/reception/queue"),
                   FakeReply::json(R"({"isReceptionist":true,"items":[{"id":"a","needs_human":true}]})"));
        QTRY_VERIFY(state->lists().isReceptionist());
        QCOMPARE(state->lists().receptionWaiting(), 1);
        // Known now, and not a receptionist: the poll stops asking.
        server->on("GET", apiPath("/reception/queue"), FakeReply::json(R"({"isReceptionist":false,"items":[]})"));
        QTRY_VERIFY(!state->lists().isReceptionist());
        QTest::qWait(50); // a read already on its way
        const int asked = server->count(apiPath("/reception/queue"));
        QTest::qWait(150);
        QCOMPARE(server->count(apiPath("/reception/queue")), asked);
    }

    // A stored grade or track replaces the default only when the selector offers it: a value the
    // selector cannot show would filter the sidebar by a grade the user cannot see.
    void gradeAndTrackFromPreferences_data() {
        QTest::addColumn<QString>("storedGrade");
        QTest::addColumn<QString>("storedTrack");
        QTest::addColumn<QString>("grade");
        QTest::addColumn<QString>("track");
        QTest::newRow("stored values") << "初三"
                                       << "文科"
                                       << "初三"
                                       << "文科";
        QTest::newRow("empty values keep the defaults") << ""
                                                        << ""
                                                        << "高二"
                                                        << "理科";
        QTest::newRow("a grade outside the twelve") << "大一"
                                                    << "文科"
                                                    << "高二"
                                                    << "文科";
        QTest::newRow("a grade with blanks around it") << " 初三 "
                                                       << "理科"
                                                       << "高二"
                                                       << "理科";
        QTest::newRow("a track outside the two") << "高一"
                                                 << "艺术"
                                                 << "高一"
                                                 << "理科";
    }
    void gradeAndTrackFromPreferences() {
        QFETCH(QString, storedGrade);
        QFETCH(QString, storedTrack);
        QFETCH(QString, grade);
        QFETCH(QString, track);
        platform::Preferences::set(QStringLiteral("wbGrade"), storedGrade);
        platform::Preferences::set(QStringLiteral("wbTrack"), storedTrack);
        state->frame().loadGrade();
        state->frame().loadTrack();
        QCOMPARE(state->frame().grade(), grade);
        QCOMPARE(state->frame().track(), track);
    }

    // A tick while the open conversation sends does nothing at all; otherwise the lists, the
    // intelligence check and (for receptionists) the queue.
    void pollTick_data() {
        QTest::addColumn<bool>("busy");
        QTest::addColumn<bool>("receptionist");
        QTest::newRow("busy") << true << true;
        QTest::newRow("idle receptionist") << false << true;
        QTest::newRow("idle") << false << false;
    }
    void pollTick() {
        QFETCH(bool, busy);
        QFETCH(bool, receptionist);
        state.reset();
        auto services = quickServices();
        services.timings.poll = std::chrono::milliseconds{20};
        openState(services);
        serveLists();
        if (busy)
            state->composer().markBusy();
        server->on("GET", apiPath("/reception/queue"),
                   FakeReply::json(R"({"isReceptionist":true,"items":[]})"));
        if (receptionist) {
            await(state->lists().loadReception());
            QVERIFY(state->lists().isReceptionist());
            server->clearLog();
        }
        state->lists().startPoll();
        QTest::qWait(120);
        if (busy) {
            QCOMPARE(server->requests().size(), 0);
            return;
        }
        QTRY_VERIFY(server->count(apiPath("/chat/digital-employees")) >= 2);
        QTRY_VERIFY(server->count(apiPath("/intel/unread")) >= 2);
        QCOMPARE(server->count(apiPath("/reception/queue")) > 0, receptionist);
    }

    // chat_sync of a group message: the local echo of the user's own send takes the id; the same
    // id again changes nothing; another group's message is ignored.
    void chatSyncAdoptsEcho() {
        auto events = server->sse("GET", apiPath("/events"));
        openGroup(7);
        echo(QStringLiteral("user"), QStringLiteral("好的"));
        state->startEvents();
        QTRY_VERIFY(events->isOpen());
        const QByteArray sync =
            R"({"type":"chat_sync","scope":"group","conversationId":7,"messageId":90,"senderType":"user","content":"好的"})";
        events->send("message", sync);
        QTRY_COMPARE(state->conversation().entries().size(), 1);
        QTRY_COMPARE(state->conversation().entries().first()->message->id, std::optional<qint64>(90));
        QCOMPARE(state->conversation().entries().first()->message->createdAt,
                 std::optional<QString>(QStringLiteral("09:00")));
        QVERIFY(state->conversation().seenMessageIds().contains(90));
        events->send("message", sync);
        events->send(
            "message",
            R"({"type":"chat_sync","scope":"group","conversationId":8,"messageId":91,"senderType":"user","content":"别的群"})");
        events->send("message",
                     R"({"type":"chat_sync","scope":"group","conversationId":7,"messageId":92,)"
                     R"("senderType":"agent","content":"收到","senderName":"财务助手","senderId":"5"})");
        QTRY_COMPARE(state->conversation().entries().size(), 2);
        QTest::qWait(30);
        QCOMPARE(timelineTexts(), (QStringList{QStringLiteral("好的"), QStringLiteral("收到")}));
        const api::Message& added = *state->conversation().entries().last()->message;
        QCOMPARE(added.id, std::optional<qint64>(92));
        QCOMPARE(added.role, QStringLiteral("assistant"));
        QCOMPARE(added.senderId, std::optional<qint64>(5));
        QCOMPARE(added.senderName, std::optional<QString>(QStringLiteral("财务助手")));
        QCOMPARE(added.createdAt, std::optional<QString>(QStringLiteral("09:00"))); // now()
    }

    // Which chat_sync events belong to the open DE session ("dm" scope) or group.
    void chatSyncScope_data() {
        QTest::addColumn<QString>("conversation"); // "de" (session 9) or "group" (7)
        QTest::addColumn<QByteArray>("event");
        QTest::addColumn<bool>("taken");
        QTest::newRow("dm, own session") << "de" << QByteArray(R"({"scope":"dm","sessionId":"9"})") << true;
        QTest::newRow("dm, other session") << "de" << QByteArray(R"({"scope":"dm","sessionId":10})") << false;
        QTest::newRow("dm scope in a group")
            << "group" << QByteArray(R"({"scope":"dm","sessionId":7})") << false;
        QTest::newRow("group scope on a DE")
            << "de" << QByteArray(R"({"scope":"group","conversationId":9})") << false;
        QTest::newRow("no id") << "group"
                               << QByteArray(R"({"scope":"group","conversationId":7,"messageId":0})")
                               << false;
        QTest::newRow("unreadable id")
            << "group" << QByteArray(R"({"scope":"group","conversationId":7,"messageId":"x"})") << false;
        QTest::newRow("empty content")
            << "group" << QByteArray(R"({"scope":"group","conversationId":7,"content":""})") << false;
        QTest::newRow("id as text") << "group"
                                    << QByteArray(
                                           R"({"scope":"group","conversationId":"7","messageId":"93"})")
                                    << true;
    }
    void chatSyncScope() {
        QFETCH(QString, conversation);
        QFETCH(QByteArray, event);
        QFETCH(bool, taken);
        if (conversation == QStringLiteral("de"))
            openDe();
        else
            openGroup(7);
        Json data{{"messageId", 93}, {"senderType", "user"}, {"content", "另一台设备"}};
        data.update(*api::parseJson(event));
        state->onChatSync(data);
        QCOMPARE(state->conversation().entries().size(), taken ? 1 : 0);
    }

    // A message synced live while the conversation's page is on its way, which that page also
    // holds, shows once, in its place.
    void chatSyncDuringTheFirstPage() {
        server->hold("GET", historyPath("groups", 7),
                     FakeReply::json(R"({"messages":[{"id":95,"role":"user","content":"第二条","sender_id":3},)"
                                     R"({"id":94,"role":"user","content":"第一条","sender_id":3}],"hasMore":false})"));
        api::Group group;
        group.id = 7;
        auto opening = state->selectGroup(group);
        QTRY_COMPARE(server->count(historyPath("groups", 7)), 1);
        state->onChatSync(Json{{"scope", "group"},
                               {"conversationId", 7},
                               {"messageId", 95},
                               {"senderType", "user"},
                               {"senderId", 3},
                               {"content", "第二条"}});
        server->release("GET", historyPath("groups", 7));
        await(std::move(opening));
        QCOMPARE(timelineTexts(), (QStringList{QStringLiteral("第一条"), QStringLiteral("第二条")}));
        QCOMPARE(state->conversation().seenMessageIds(), (QSet<qint64>{94, 95}));
    }

    // An assistant sync while a reply streams replaces the placeholder in place; later tokens go
    // on in the copy.
    void chatSyncReplacesStreamingPlaceholder() {
        openGroup(7);
        auto reply = server->sse("POST", apiPath("/chat/group/7/message"));
        state->composer().setText(QStringLiteral("@财务助手 报表"));
        await(state->send());
        QVERIFY(state->composer().busy());
        const auto placeholder = state->conversation().streamingEntry();
        QVERIFY(placeholder);
        echo(QStringLiteral("user"), QStringLiteral("插一句"));
        state->onChatSync(Json{{"scope", "group"},
                               {"conversationId", 7},
                               {"messageId", 95},
                               {"senderType", "agent"},
                               {"content", "报表如下"}});
        QVERIFY(state->conversation().streamingEntry() != placeholder);
        QCOMPARE(state->conversation().entries().indexOf(state->conversation().streamingEntry()), 1);
        QCOMPARE(state->conversation().streamingEntry()->message->id, std::optional<qint64>(95));
        QCOMPARE(state->conversation().streamingEntry()->message->content, QStringLiteral("报表如下"));
        QCOMPARE(state->conversation().entries().size(), 3);
        state->onSSE(api::SSEEvent{QStringLiteral("token"), Json{{"text", "：收入 10 万"}}});
        QCOMPARE(state->conversation().streamingEntry()->message->content,
                 QStringLiteral("报表如下：收入 10 万"));
    }

    // A question about an exercise reaches the server with its marker ("讲讲这题 [[EX:12]]") and
    // the timeline without it: the server's copy, live or from history, takes the user's echo by
    // its marker-free words, and no user message ever shows the marker.
    void exerciseMarkersNeverShowOnUserMessages_data() {
        QTest::addColumn<bool>("sent"); // the user asked on this screen
        QTest::addColumn<QByteArray>("history");
        QTest::addColumn<bool>("synced"); // the server's chat_sync of the question arrives
        QTest::addColumn<QStringList>("timeline");
        QTest::addColumn<qint64>("questionId"); // the id the question's bubble carries, 0: none
        const QByteArray none = "[]";
        QTest::newRow("the echo takes the synced copy")
            << true << none << true << QStringList{"讲讲这题", ""} << qint64(600);
        QTest::newRow("asked on another device")
            << false << none << true << QStringList{"讲讲这题"} << qint64(600);
        QTest::newRow("from history")
            << false
            << QByteArray(R"([{"id":41,"role":"assistant","content":"先看条件"},)"
                          R"({"id":40,"role":"user","content":"讲讲这题 [[EX:12]]"}])")
            << false << QStringList{"讲讲这题", "先看条件"} << qint64(40);
    }
    void exerciseMarkersNeverShowOnUserMessages() {
        QFETCH(bool, sent);
        QFETCH(QByteArray, history);
        QFETCH(bool, synced);
        QFETCH(QStringList, timeline);
        QFETCH(qint64, questionId);
        serveSessions({{9, 1}});
        serveHistory("sessions", 9, *api::parseJson(history));
        await(state->selectDE(employee(1, QStringLiteral("数学老师"))));
        auto reply = server->sse("POST", apiPath("/chat"));
        if (sent) {
            state->composer().setText(QStringLiteral("讲讲这题 [[EX:12]]"));
            await(state->send());
            QTRY_VERIFY(reply->isOpen());
            QCOMPARE(QString::fromStdString(lastBody(apiPath("/chat")).value("message", std::string())),
                     QStringLiteral("讲讲这题 [[EX:12]]"));
        }
        if (synced)
            state->onChatSync(Json{{"scope", "dm"},
                                   {"sessionId", "9"},
                                   {"messageId", 600},
                                   {"senderType", "user"},
                                   {"content", "讲讲这题 [[EX:12]]"}});
        QCOMPARE(timelineTexts(), timeline);
        QCOMPARE(state->conversation().entries().first()->message->id.value_or(0), questionId);
    }

    // A DE's pushed message reaches only its own open session, and refreshes the lists.
    void deDm_data() {
        QTest::addColumn<QByteArray>("event");
        QTest::addColumn<QStringList>("timeline");
        QTest::addColumn<bool>("report");
        QTest::newRow("own session, report")
            << QByteArray(R"({"type":"de_dm","deId":1,"sessionId":9,"content":"日报","msgType":"report"})")
            << QStringList{QStringLiteral("日报")} << true;
        QTest::newRow("own session, message")
            << QByteArray(R"({"type":"de_dm","deId":"1","sessionId":"9","content":"提醒"})")
            << QStringList{QStringLiteral("提醒")} << false;
        QTest::newRow("other session")
            << QByteArray(R"({"type":"de_dm","deId":1,"sessionId":10,"content":"日报"})") << QStringList{}
            << false;
        QTest::newRow("other DE") << QByteArray(R"({"type":"de_dm","deId":2,"sessionId":9,"content":"日报"})")
                                  << QStringList{} << false;
        QTest::newRow("empty content")
            << QByteArray(R"({"type":"de_dm","deId":1,"sessionId":9,"content":""})") << QStringList{}
            << false;
    }
    void deDm() {
        QFETCH(QByteArray, event);
        QFETCH(QStringList, timeline);
        QFETCH(bool, report);
        auto events = server->sse("GET", apiPath("/events"));
        openDe();
        serveLists();
        state->startEvents();
        QTRY_VERIFY(events->isOpen());
        server->clearLog();
        events->send("message", event);
        QTRY_COMPARE(server->count(apiPath("/chat/digital-employees")), 1);
        QCOMPARE(timelineTexts(), timeline);
        if (!timeline.isEmpty())
            QCOMPARE(state->conversation().entries().first()->isReport(), report);
    }

    // The events that only refresh the lists, and those that do nothing.
    void refreshingEvents_data() {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<bool>("refresh");
        QTest::newRow("device_presence")
            << QByteArray("message") << QByteArray(R"({"type":"device_presence"})") << true;
        QTest::newRow("notification")
            << QByteArray("message") << QByteArray(R"({"type":"notification"})") << true;
        QTest::newRow("event") << QByteArray("message") << QByteArray(R"({"type":"event"})") << true;
        QTest::newRow("named notification")
            << QByteArray("notification") << QByteArray(R"({"type":"other"})") << true;
        QTest::newRow("named, not a map") << QByteArray("notification") << QByteArray(R"("x")") << true;
        QTest::newRow("unknown") << QByteArray("message") << QByteArray(R"({"type":"other"})") << false;
        QTest::newRow("not a map") << QByteArray("message") << QByteArray("[1]") << false;
    }
    void refreshingEvents() {
        QFETCH(QByteArray, name);
        QFETCH(QByteArray, data);
        QFETCH(bool, refresh);
        auto events = server->sse("GET", apiPath("/events"));
        serveLists();
        state->startEvents();
        QTRY_VERIFY(events->isOpen());
        QCOMPARE(server->last(apiPath("/events"))->query.value("token"), QStringLiteral("tok-1"));
        events->send(name, data);
        events->send("message", R"({"type":"device_presence","marker":true})");
        // The marker event refreshes once; a refreshing event before it once more.
        QTRY_COMPARE(server->count(apiPath("/chat/digital-employees")), refresh ? 2 : 1);
        QTest::qWait(100);
        QCOMPARE(server->count(apiPath("/chat/digital-employees")), refresh ? 2 : 1);
    }

    // A flood of list-refreshing events while a refresh is held: one refresh in flight, one run
    // queued behind it that every later event and poll tick joins; the lists end current.
    void floodSharesOneRefresh() {
        state.reset();
        auto services = quickServices();
        services.timings.poll = std::chrono::milliseconds{20};
        openState(services);
        auto events = server->sse("GET", apiPath("/events"));
        serveLists();
        const QString employees = apiPath("/chat/digital-employees");
        server->hold("GET", employees, FakeReply::json(R"([{"id":1,"name":"财务助手"}])"));
        state->startEvents();
        QTRY_VERIFY(events->isOpen());
        const QByteArray types[] = {"device_presence", "de_dm", "notification", "event"};
        for (int i = 0; i < 400; ++i)
            events->send("message", R"({"type":")" + types[i % 4] + R"("})");
        events->send("notification", R"({"type":"other"})");
        // Once the marker is dispatched, so is every event before it.
        events->send("message", R"({"type":"agent_question_resolved","toolCallId":"marker"})");
        QTRY_VERIFY(state->questions().resolvedQuestions().contains(QStringLiteral("marker")));
        QTRY_COMPARE(server->heldCount("GET", employees), 1);
        QCOMPARE(server->count(employees), 1);
        // The poll's ticks join the queued run too (each tick also checks the intelligence).
        state->lists().startPoll();
        const int intelBefore = server->count(apiPath("/intel/unread"));
        QTRY_VERIFY(server->count(apiPath("/intel/unread")) >= intelBefore + 3);
        QCOMPARE(server->count(employees), 1);
        state->lists().pollTimer()->stop();

        // The server's lists change while the first refresh is held: the queued run reads them.
        server->on("GET", employees,
                   FakeReply::json(R"([{"id":1,"name":"财务助手"},{"id":2,"name":"法务助手"}])"));
        QTRY_COMPARE(state->lists().employees().size(), 2);
        // An awaited refresh asked now ends with the lists read after it was asked.
        await(state->lists().loadLists(true));
        QCOMPARE(server->count(employees), 3);
        QCOMPARE(state->lists().employees().size(), 2);
    }

    // Live events spread over time against refreshes that may start once per gap (on the real
    // clock): however the requests come, the server sees at most one list load per gap (plus the
    // first), and the last run reads what the server had when the last event came.
    void quietRefreshesKeepToTheirGap_data() {
        QTest::addColumn<int>("events");
        QTest::addColumn<int>("every");     // ms between two events
        QTest::addColumn<int>("pollEvery"); // ms, 0: no poll
        QTest::newRow("events 10 ms apart") << 60 << 10 << 0;
        QTest::newRow("events 3 ms apart, the poll ticking") << 150 << 3 << 15;
        QTest::newRow("events all at once") << 300 << 0 << 0;
    }
    void quietRefreshesKeepToTheirGap() {
        QFETCH(int, events);
        QFETCH(int, every);
        QFETCH(int, pollEvery);
        const std::chrono::milliseconds gap{150};
        state.reset();
        auto services = quickServices();
        services.clock = [] { return QDateTime::currentDateTime(); };
        services.timings.quietRefreshGap = gap;
        if (pollEvery > 0)
            services.timings.poll = std::chrono::milliseconds{pollEvery};
        openState(services);
        auto stream = server->sse("GET", apiPath("/events"));
        serveLists();
        state->startEvents();
        QTRY_VERIFY(stream->isOpen());
        const QString employees = apiPath("/chat/digital-employees");
        const QString unread = apiPath("/notifications/unread-count");
        server->clearLog();
        QElapsedTimer elapsed;
        elapsed.start();
        if (pollEvery > 0)
            state->lists().startPoll();
        const QByteArray types[] = {"device_presence", "de_dm", "notification", "event"};
        for (int i = 1; i <= events; ++i) {
            // The server's unread count as of event i.
            server->on("GET", unread,
                       FakeReply::json(QByteArray(R"({"count":)") + QByteArray::number(i) + "}"));
            stream->send("message", R"({"type":")" + types[i % 4] + R"("})");
            if (every > 0)
                QTest::qWait(every);
        }
        if (pollEvery > 0)
            state->lists().pollTimer()->stop();
        QTRY_COMPARE(state->frame().unreadCount(), qint64(events));
        // The run that follows a run within its gap has come by now; after it, nothing more.
        QTest::qWait(int(gap.count()) * 2);
        const int loads = server->count(employees);
        QTest::qWait(int(gap.count()) * 2);
        QCOMPARE(server->count(employees), loads);
        const double bound = double(elapsed.elapsed()) / double(gap.count()) + 1;
        QVERIFY2(loads <= bound,
                 qPrintable(QStringLiteral("%1 list loads in %2 ms").arg(loads).arg(elapsed.elapsed())));
        QCOMPARE(server->count(unread), loads);
    }

    // The first quiet refresh after a gap of calm starts at once; one asked within the gap of
    // the last start (or after the clock was put back) waits for the next run.
    void eventRefreshStartsAtOnceAfterCalm_data() {
        QTest::addColumn<bool>("earlier");   // a refresh ran before the event
        QTest::addColumn<qint64>("advance"); // ms the clock moves after it
        QTest::addColumn<bool>("atOnce");
        const qint64 gap = 3600 * 1000;
        QTest::newRow("a single event") << false << qint64(0) << true;
        QTest::newRow("an event a gap after the last refresh") << true << gap << true;
        QTest::newRow("an event half a gap after the last refresh") << true << gap / 2 << false;
        QTest::newRow("an event after the clock was put back") << true << -gap << false;
    }
    void eventRefreshStartsAtOnceAfterCalm() {
        QFETCH(bool, earlier);
        QFETCH(qint64, advance);
        QFETCH(bool, atOnce);
        state.reset();
        auto services = quickServices();
        // So long that only a run started at once can be seen during the test.
        services.timings.quietRefreshGap = std::chrono::hours{1};
        openState(services);
        auto stream = server->sse("GET", apiPath("/events"));
        serveLists();
        state->startEvents();
        QTRY_VERIFY(stream->isOpen());
        const QString employees = apiPath("/chat/digital-employees");
        if (earlier)
            await(state->lists().loadLists(true));
        fakeNow = fakeNow.addMSecs(advance);
        server->clearLog();
        stream->send("message", R"({"type":"notification"})");
        // Once the marker is dispatched, so is the event before it.
        stream->send("message", R"({"type":"agent_question_resolved","toolCallId":"marker"})");
        QTRY_VERIFY(state->questions().resolvedQuestions().contains(QStringLiteral("marker")));
        QTRY_COMPARE(server->count(employees), atOnce ? 1 : 0);
        QTest::qWait(50);
        QCOMPARE(server->count(employees), atOnce ? 1 : 0);
    }

    // A refresh awaited while another runs ends only once a run that began after it has ended.
    void awaitedRefreshSeesLaterLists() {
        serveLists();
        const QString unread = apiPath("/notifications/unread-count");
        server->hold("GET", unread, FakeReply::json(R"({"count":3})"));
        state->lists().loadLists(true);
        QTRY_COMPARE(server->heldCount("GET", unread), 1);
        server->on("GET", unread, FakeReply::json(R"({"count":8})"));
        await(state->lists().loadLists(true));
        QCOMPARE(state->frame().unreadCount(), 8);
        QCOMPARE(server->count(unread), 2);
    }

    // The live events come back by themselves a reopen delay after they end, break off or are
    // refused, one attempt at a time, for as long as the screen lives.
    void eventsReopened_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("ended") << QStringLiteral("end");
        QTest::newRow("broken off") << QStringLiteral("break");
        QTest::newRow("refused, then served") << QStringLiteral("refuse");
    }
    void eventsReopened() {
        QFETCH(QString, how);
        reopenState(std::chrono::milliseconds{300});
        serveLists();
        auto events = server->sse("GET", apiPath("/events"));
        state->startEvents();
        QTRY_VERIFY(events->isOpen());
        QVERIFY(state->eventsOpen());
        QElapsedTimer clock;
        clock.start();
        if (how == QStringLiteral("end")) {
            events->close();
        } else if (how == QStringLiteral("break")) {
            events->breakConnection();
        } else {
            server->on("GET", apiPath("/events"), FakeReply::text("busy", 503));
            events->close();
            QTRY_COMPARE(server->count(apiPath("/events")), 2);
            events = server->sse("GET", apiPath("/events"));
        }
        QTRY_VERIFY(!state->eventsOpen());
        QTRY_VERIFY(state->eventsOpen());
        QVERIFY(events->isOpen());
        QVERIFY2(clock.elapsed() >= (how == QStringLiteral("refuse") ? 590 : 290),
                 qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(server->count(apiPath("/events")), how == QStringLiteral("refuse") ? 3 : 2);
        events->send("message", R"({"type":"de_dm","deId":1,"sessionId":9,"content":"重连之后"})");
        QTRY_VERIFY(server->count(apiPath("/chat/digital-employees")) >= 2);
        // Closing the screen ends the stream for good.
        state->dispose();
        QTRY_VERIFY(!events->isOpen());
        QTest::qWait(400);
        QCOMPARE(server->count(apiPath("/events")), how == QStringLiteral("refuse") ? 3 : 2);
    }

    // Live events whose connection stays up but brings nothing at all, no event and no comment,
    // for the idle limit are closed and opened again, and the screen catches up as after any
    // reopening (a quiet list load); the server's comments alone keep them open.
    void silentEventsAreReopened() {
        reopenState(std::chrono::milliseconds{300}, std::chrono::milliseconds{700});
        serveLists();
        auto events = server->sse("GET", apiPath("/events"));
        state->startEvents();
        QTRY_VERIFY(events->isOpen());
        for (int i = 0; i < 6; ++i) {
            QTest::qWait(200);
            events->sendRaw(": keep-alive\n\n");
        }
        QElapsedTimer silence;
        silence.start();
        QVERIFY(state->eventsOpen());
        QCOMPARE(server->count(apiPath("/events")), 1);
        const int loads = server->count(apiPath("/chat/digital-employees"));
        QTRY_VERIFY(!state->eventsOpen());
        QVERIFY2(silence.elapsed() >= 600, qPrintable(QString::number(silence.elapsed())));
        QTRY_VERIFY(state->eventsOpen());
        QCOMPARE(server->count(apiPath("/events")), 2);
        QTRY_VERIFY(server->count(apiPath("/chat/digital-employees")) > loads);
        events->send("message", R"({"type":"notification"})");
        QTRY_VERIFY(server->count(apiPath("/chat/digital-employees")) > loads + 1);
        state->dispose();
    }

    // Reopened, the events catch the screen up: one quiet list load, the open conversation's
    // pending questions, and its newest messages merged into the timeline: nothing twice (the
    // user's echo and the report pushed live take their ids), the draft and the reading position
    // kept, the pages read back only while they do not meet the timeline.
    void reopenedEventsCatchUp_data() {
        QTest::addColumn<bool>("atEnd");
        QTest::addColumn<int>("missed"); // messages written elsewhere meanwhile
        QTest::addColumn<bool>("firstLoadFailed");
        QTest::addColumn<bool>("reportKept"); // the server's history holds the pushed report
        QTest::newRow("at the end") << true << 2 << false << true;
        QTest::newRow("scrolled up") << false << 2 << false << true;
        QTest::newRow("more than a page went by") << true << 5 << false << true;
        QTest::newRow("the first load had failed") << true << 2 << true << true;
        // What was written meanwhile follows the report shown before, not the last message the
        // server knows.
        QTest::newRow("a report the server does not keep") << true << 2 << false << false;
    }
    void reopenedEventsCatchUp() {
        QFETCH(bool, atEnd);
        QFETCH(int, missed);
        QFETCH(bool, firstLoadFailed);
        QFETCH(bool, reportKept);
        reopenState(std::chrono::milliseconds{50});
        serveLists();
        auto events = server->sse("GET", apiPath("/events"));
        serveSessions({{9, 1}});
        const Json older = Json::array({Json{{"id", 2}, {"role", "assistant"}, {"content", "您好"}},
                                        Json{{"id", 1}, {"role", "user"}, {"content", "你好"}}});
        if (firstLoadFailed)
            server->on("GET", historyPath("sessions", 9), FakeReply::text("down", 500));
        else
            serveHistory("sessions", 9, older);
        await(state->selectDE(employee(1, QStringLiteral("财务助手"))));
        state->startEvents();
        QTRY_VERIFY(events->isOpen());
        // Shown on this screen before the events went away: the user's send (its sync is lost)
        // and a report pushed live.
        echo(QStringLiteral("user"), QStringLiteral("在吗"));
        events->send("message",
                     R"({"type":"de_dm","deId":1,"sessionId":9,"content":"日报：收入 10 万","msgType":"report"})");
        QTRY_COMPARE(state->conversation().entries().size(), firstLoadFailed ? 2 : 4);
        state->composer().setText(QStringLiteral("还没发出的草稿"));

        // Meanwhile on the server: the echo's message, the report, and `missed` more. A page
        // holds five messages, newest first.
        Json all = older;
        all.insert(all.begin(), Json{{"id", 3}, {"role", "user"}, {"content", "在吗"}});
        if (reportKept)
            all.insert(all.begin(), Json{{"id", 4}, {"role", "assistant"}, {"content", "日报：收入 10 万"},
                                         {"msg_type", "report"}});
        QStringList expected{QStringLiteral("你好"), QStringLiteral("您好"), QStringLiteral("在吗"),
                             QStringLiteral("日报：收入 10 万")};
        for (int i = 0; i < missed; ++i) {
            const QString text = QStringLiteral("另一台设备上的第 %1 条").arg(i + 1);
            all.insert(all.begin(), Json{{"id", 10 + i},
                                         {"role", i % 2 ? "assistant" : "user"},
                                         {"content", text.toStdString()}});
            expected << text;
        }
        server->on("GET", historyPath("sessions", 9), [all](const RecordedRequest& r) {
            std::size_t from = 0;
            if (r.query.contains("beforeId")) {
                const qint64 before = r.query.value("beforeId").toLongLong();
                while (from < all.size() && all[from]["id"].get<qint64>() != before)
                    ++from;
                ++from;
            }
            Json page = Json::array();
            for (std::size_t i = from; i < all.size() && page.size() < 5; ++i)
                page.push_back(all[i]);
            const bool more = from + page.size() < all.size();
            return FakeReply::json(api::dumpJson(Json{{"messages", page}, {"hasMore", more}}));
        });
        server->on("GET", apiPath("/chat/pending-questions"),
                   FakeReply::json(R"({"questions":[{"toolCallId":"q-7","conversationId":"9",)"
                                   R"("request":{"question":"选哪个区域？","options":[{"label":"华东","value":"east"}]}}]})"));
        int sheets = 0;
        QObject scope;
        connect(&state->questions(), &workbench::AgentQuestions::questionSheetRequested, &scope,
                [&sheets] { ++sheets; });
        QTRY_VERIFY(server->count(apiPath("/chat/digital-employees")) > 0);
        QTest::qWait(30); // the report's scroll to the end is over
        scroll.position = atEnd ? scroll.extent : 200;
        state->conversation().onScrollChanged();
        scroll.jumps.clear();
        server->clearLog();

        events->close();
        QTRY_COMPARE(events->connections(), 2);
        QTRY_COMPARE(sheets, 1);
        QCOMPARE(state->questions().sheetQuestionId(), std::optional<QString>(QStringLiteral("q-7")));
        QCOMPARE(int(server->requests(historyPath("sessions", 9)).size()), missed > 2 ? 2 : 1);
        if (firstLoadFailed) {
            // The catch-up was the timeline's first page: the older one is still to be had.
            QVERIFY(state->conversation().hasMore());
            await(state->loadHistory());
        }
        QCOMPARE(timelineTexts(), expected);
        QCOMPARE(state->conversation().entries().at(2)->message->id, std::optional<qint64>(3));
        QCOMPARE(state->conversation().entries().at(3)->message->id,
                 reportKept ? std::optional<qint64>(4) : std::nullopt);
        QVERIFY(state->conversation().entries().at(3)->isReport());
        QCOMPARE(state->composer().input().text(), QStringLiteral("还没发出的草稿"));
        // One quiet list load, not one per thing caught up.
        QTRY_COMPARE(server->count(apiPath("/chat/digital-employees")), 1);
        QTest::qWait(60);
        QCOMPARE(server->count(apiPath("/chat/digital-employees")), 1);
        // The scroll to the end runs from the next turn of the event loop (after the merge has
        // been laid out), so it is looked at once the loop has turned.
        if (atEnd)
            QVERIFY(!scroll.jumps.isEmpty());
        else
            QCOMPARE(scroll.jumps, QList<double>());

        // The next reopening finds nothing new and leaves the timeline as it is.
        const QList<workbench::ChatEntryRef> shown = state->conversation().entries();
        events->close();
        QTRY_COMPARE(events->connections(), 3);
        QTRY_COMPARE(server->count(apiPath("/chat/pending-questions")), 2);
        QTest::qWait(60);
        QVERIFY(state->conversation().entries() == shown);
    }
};

QTEST_MAIN(TstRefresh)
#include "tst_refresh.moc"
