// Opening conversations, paging their history, the loading watchdog and the timeline's scrolling.
#include "state_fixture.h"

#include <atomic>
#include <thread>

using namespace vantrel;
using namespace vantrel::test;
using api::Json;
using workbench::ConvKind;
using workbench::PaneMode;

using SessionList = QList<QPair<qint64, qint64>>;

namespace {

// A timeline whose content is 100 px per entry, as a view would lay it out.
class RowScroll : public workbench::ScrollPort {
public:
    const QList<workbench::ChatEntryRef>* entries = nullptr;
    double position = 0;
    bool hasPosition() const override { return true; }
    double offset() const override { return position; }
    double maxExtent() const override { return entries ? 100.0 * double(entries->size()) : 0; }
    void jumpTo(double to) override { position = to; }
    void animateTo(double to, int) override { position = to; }
};

Json messages(std::initializer_list<qint64> ids) {
    Json list = Json::array();
    for (qint64 id : ids)
        list.push_back(
            {{"id", id}, {"role", "assistant"}, {"content", QStringLiteral("第%1条").arg(id).toStdString()}});
    return list;
}

QList<qint64> entryIds(const QList<workbench::ChatEntryRef>& entries) {
    QList<qint64> ids;
    for (const auto& e : entries)
        ids << (e->message && e->message->id ? *e->message->id : -1);
    return ids;
}

} // namespace

class TstSelection : public QObject, protected StateFixture {
    Q_OBJECT
private slots:
    void init() {
        notices.clear();
        changes = 0;
        setUpSession();
    }
    void cleanup() { tearDownState(); }

    // A's page arrives after B was selected: it changes nothing, B's loading indicator stays
    // until B's own page, and nothing is said about A.
    void selectingAThenBDropsAsPage() {
        serveSessions({{3, 1}, {4, 2}});
        server->hold("GET", historyPath("sessions", 3),
                     FakeReply::json(R"({"messages":[{"id":30,"content":"A"}]})"));
        server->hold("GET", historyPath("sessions", 4),
                     FakeReply::json(R"({"messages":[{"id":40,"content":"B"}]})"));
        openState(quickServices());

        auto a = state->selectDE(employee(1, "甲"));
        QTRY_COMPARE(server->heldCount("GET", historyPath("sessions", 3)), 1);
        auto b = state->selectDE(employee(2, "乙"));
        QTRY_COMPARE(server->heldCount("GET", historyPath("sessions", 4)), 1);

        server->release("GET", historyPath("sessions", 3));
        QTest::qWait(100);
        QVERIFY(state->conversation().entries().isEmpty());
        QVERIFY(state->conversation().historyLoading());
        QCOMPARE(*state->conversation().convId(), 4);

        server->release("GET", historyPath("sessions", 4));
        QTRY_VERIFY(!state->conversation().historyLoading());
        QCOMPARE(timelineTexts(), QStringList{"B"});
        QCOMPARE(state->conversation().seenMessageIds(), QSet<qint64>{40});
        QCOMPARE(notices, QStringList());
    }

    void deOpensItsNewestSession_data() {
        QTest::addColumn<SessionList>("sessions");
        QTest::addColumn<qint64>("opened"); // 0: none
        QTest::newRow("sessions 3, 9, 5") << SessionList{{3, 1}, {9, 1}, {5, 1}, {12, 2}} << qint64(9);
        QTest::newRow("none of its own") << SessionList{{12, 2}} << qint64(0);
    }
    void deOpensItsNewestSession() {
        QFETCH(SessionList, sessions);
        QFETCH(qint64, opened);
        serveSessions(sessions);
        serveHistory("sessions", 9, messages({91}));
        openState(quickServices());

        await(state->selectDE(employee(1, "甲")));
        QCOMPARE(state->conversation().kind(), ConvKind::De);
        QCOMPARE(state->conversation().currentDe()->id, 1);
        QVERIFY(!state->conversation().historyLoading());
        if (opened) {
            QCOMPARE(*state->conversation().convId(), opened);
            QCOMPARE(*state->conversation().deSessionId(), QString::number(opened));
            QCOMPARE(server->count(historyPath("sessions", opened)), 1);
        } else {
            // The first message will start the conversation; nothing to load until then.
            QVERIFY(!state->conversation().convId() && !state->conversation().deSessionId());
            QVERIFY(state->conversation().entries().isEmpty());
            for (const RecordedRequest& r : server->requests())
                QVERIFY2(!r.path.endsWith("/messages"), qPrintable(r.path));
        }
        QCOMPARE(notices, QStringList());
    }

    void peerAndGroupSelection() {
        serveHistory("peers", 35, messages({351}));
        serveHistory("groups", 7, messages({71, 70}));
        openState(quickServices());

        api::Peer fresh;
        fresh.peerId = 8;
        await(state->selectPeer(fresh));
        QCOMPARE(state->conversation().kind(), ConvKind::Dm);
        QVERIFY(!state->conversation().convId() && !state->conversation().historyLoading());
        QCOMPARE(server->requests().size(), 0);

        api::Peer known;
        known.conversationId = 35;
        known.peerId = 8;
        await(state->selectPeer(known));
        QCOMPARE(*state->conversation().convId(), 35);
        QCOMPARE(entryIds(state->conversation().entries()), QList<qint64>{351});

        api::Group group;
        group.id = 7;
        await(state->selectGroup(group));
        QCOMPARE(state->conversation().kind(), ConvKind::Group);
        QVERIFY(!state->conversation().currentPeer() && !state->conversation().deSessionId());
        QCOMPARE(entryIds(state->conversation().entries()), (QList<qint64>{70, 71}));
        QCOMPARE(state->conversation().generation(), 3);
    }

    // A page is put in front oldest first; beforeId follows the oldest message; the reading
    // position stays on the same content while the page lands above it; and a second request for
    // the older page while one is loading is ignored.
    void olderPageKeepsReadingPosition() {
        serveSessions({{9, 1}});
        openState(quickServices());
        RowScroll rows;
        rows.entries = &state->conversation().entries();
        state->conversation().setChatScroll(&rows);

        server->on("GET", historyPath("sessions", 9), [](const RecordedRequest& r) {
            if (r.query.value("beforeId") == "10")
                return FakeReply::json(
                    api::dumpJson(Json{{"messages", messages({9, 8, 7})}, {"hasMore", false}}));
            return FakeReply::json(
                api::dumpJson(Json{{"messages", messages({12, 11, 10})}, {"hasMore", true}}));
        });
        await(state->selectDE(employee(1, "甲")));
        QCOMPARE(entryIds(state->conversation().entries()), (QList<qint64>{10, 11, 12}));
        QCOMPARE(*state->conversation().beforeId(), 10);
        QVERIFY(state->conversation().hasMore());
        QTRY_COMPARE(rows.position, 300.0); // opened at its end
        QTRY_VERIFY(!state->conversation().autoScrolling());

        rows.position = 120; // the user reads near the top
        auto first = state->loadHistory();
        auto second = state->loadHistory(); // "加载更早的消息" again while the page loads
        await(std::move(first));
        await(std::move(second));
        QCOMPARE(entryIds(state->conversation().entries()), (QList<qint64>{7, 8, 9, 10, 11, 12}));
        QCOMPARE(server->requests(historyPath("sessions", 9)).size(), 2);
        QCOMPARE(*state->conversation().beforeId(), 7);
        QVERIFY(!state->conversation().hasMore());
        QCOMPARE(state->conversation().seenMessageIds().size(), 6);
        // Three rows of 100 px landed above: the same message stays in view.
        QTRY_COMPARE(rows.position, 420.0);
        QTRY_VERIFY(!state->conversation().autoScrolling());
        state->conversation().setChatScroll(&scroll);
    }

    // While the reading position is put back after an older page, a later move takes over: a
    // scroll to the end (a send) stays at the end, and the user's own scroll stays where they
    // left the timeline.
    void laterMoveEndsTheRestoredPosition_data() {
        QTest::addColumn<QString>("move");
        QTest::newRow("a send's scroll to the end") << QStringLiteral("end");
        QTest::newRow("the user's scroll") << QStringLiteral("user");
    }
    void laterMoveEndsTheRestoredPosition() {
        QFETCH(QString, move);
        using std::chrono::milliseconds;
        serveSessions({{9, 1}});
        auto services = quickServices();
        services.timings.anchorReapply = {milliseconds{100}, milliseconds{200}, milliseconds{300}};
        openState(services);
        RowScroll rows;
        rows.entries = &state->conversation().entries();
        state->conversation().setChatScroll(&rows);
        server->on("GET", historyPath("sessions", 9), [](const RecordedRequest& r) {
            if (r.query.value("beforeId") == "10")
                return FakeReply::json(
                    api::dumpJson(Json{{"messages", messages({9, 8, 7})}, {"hasMore", false}}));
            return FakeReply::json(
                api::dumpJson(Json{{"messages", messages({12, 11, 10})}, {"hasMore", true}}));
        });
        await(state->selectDE(employee(1, "甲")));
        QTRY_VERIFY(!state->conversation().autoScrolling());

        rows.position = 120;
        await(state->loadHistory());
        QTRY_COMPARE(rows.position, 420.0); // put back at once
        double expected = 0;
        if (move == QStringLiteral("end")) {
            state->conversation().scrollToBottom();
            expected = rows.maxExtent();
        } else {
            rows.position = 0;
            state->conversation().userScrolled();
        }
        QTest::qWait(400); // past every putting back
        QCOMPARE(rows.position, expected);
        QTRY_VERIFY(!state->conversation().autoScrolling());
        state->conversation().setChatScroll(&scroll);
    }

    // A reload while an older page is on its way: the older page, which no longer joins the
    // timeline, is dropped, and the timeline is the newest page in order.
    void reloadOvertakesAnOlderPage() {
        serveSessions({{9, 1}});
        std::atomic<int> newestServed{0};
        server->on("GET", historyPath("sessions", 9), [&newestServed](const RecordedRequest& r) {
            if (r.query.value("beforeId") == "10")
                return FakeReply::json(
                    api::dumpJson(Json{{"messages", messages({9, 8, 7})}, {"hasMore", true}}));
            if (newestServed++ > 0) // the reload's page comes after the older one
                std::this_thread::sleep_for(std::chrono::milliseconds(150));
            return FakeReply::json(
                api::dumpJson(Json{{"messages", messages({13, 12, 11, 10})}, {"hasMore", true}}));
        });
        openState(quickServices());
        await(state->selectDE(employee(1, "甲")));
        QCOMPARE(*state->conversation().beforeId(), 10);

        auto older = state->loadHistory();
        auto reload = state->reloadConversation();
        await(std::move(older));
        await(std::move(reload));
        QCOMPARE(server->requests(historyPath("sessions", 9)).size(), 3);
        QCOMPARE(entryIds(state->conversation().entries()), (QList<qint64>{10, 11, 12, 13}));
        QCOMPARE(*state->conversation().beforeId(), 10);
        QVERIFY(!state->conversation().historyLoading());
        QCOMPARE(state->conversation().seenMessageIds().size(), 4);
    }

    void emptyOlderPageKeepsCursor() {
        serveSessions({{9, 1}});
        server->on("GET", historyPath("sessions", 9), [](const RecordedRequest& r) {
            if (r.query.contains("beforeId"))
                return FakeReply::json(R"({"messages":[],"hasMore":false})");
            return FakeReply::json(api::dumpJson(Json{{"messages", messages({12, 11})}, {"hasMore", true}}));
        });
        openState(quickServices());
        await(state->selectDE(employee(1, "甲")));
        await(state->loadHistory());
        QCOMPARE(*state->conversation().beforeId(), 11);
        QVERIFY(!state->conversation().hasMore());
        QCOMPARE(state->conversation().entries().size(), 2);
    }

    void loadingWatchdog() {
        serveSessions({{9, 1}});
        server->hold("GET", historyPath("sessions", 9),
                     FakeReply::json(api::dumpJson(Json{{"messages", messages({90})}})));
        auto services = quickServices();
        // Long enough that the sessions are read before it fires on a busy machine.
        services.timings.loadingWatchdog = std::chrono::milliseconds{1000};
        openState(services);

        auto opening = state->selectDE(employee(1, "甲"));
        QTRY_COMPARE(notices, QStringList{"会话加载超时，请点击左侧列表重试"});
        QVERIFY(!state->conversation().historyLoading());
        // Not an empty history: the timeline says it failed, with 重试.
        QCOMPARE(state->conversation().historyFailure(), std::optional<QString>(QStringLiteral("会话加载超时")));
        // A page that comes later is still applied while its conversation is open.
        server->release("GET", historyPath("sessions", 9));
        QTRY_COMPARE(entryIds(state->conversation().entries()), QList<qint64>{90});
        QVERIFY(!state->conversation().historyFailure());
        QCOMPARE(notices.size(), 1);
    }

    // The watchdog of an overtaken selection says nothing, and its late page changes nothing.
    void staleWatchdogIsSilent() {
        serveSessions({{3, 1}});
        server->hold("GET", historyPath("sessions", 3),
                     FakeReply::json(api::dumpJson(Json{{"messages", messages({30})}})));
        auto services = quickServices();
        // Long enough that the page is requested before the watchdog fires on a busy machine.
        services.timings.loadingWatchdog = std::chrono::milliseconds{1000};
        openState(services);
        auto a = state->selectDE(employee(1, "甲"));
        QTRY_COMPARE(server->heldCount("GET", historyPath("sessions", 3)), 1);
        api::Peer fresh; // a new direct conversation: nothing to load
        fresh.peerId = 8;
        await(state->selectPeer(fresh));
        QTest::qWait(1200);
        server->release("GET", historyPath("sessions", 3));
        QTest::qWait(100);
        QCOMPARE(notices, QStringList());
        QVERIFY(state->conversation().entries().isEmpty());
        QCOMPARE(state->conversation().kind(), ConvKind::Dm);
    }

    void loadFailuresShowNotices_data() {
        QTest::addColumn<bool>("sessionsFail");
        QTest::addColumn<QString>("notice");
        QTest::newRow("sessions") << true << QStringLiteral("加载会话失败：HTTP 500");
        QTest::newRow("messages") << false << QStringLiteral("加载消息失败：HTTP 500");
    }
    void loadFailuresShowNotices() {
        QFETCH(bool, sessionsFail);
        QFETCH(QString, notice);
        if (sessionsFail)
            server->on("GET", apiPath("/chat/sessions"), FakeReply::text("坏了", 500));
        else
            serveSessions({{9, 1}});
        server->on("GET", historyPath("sessions", 9), FakeReply::text("坏了", 500));
        openState(quickServices());
        await(state->selectDE(employee(1, "甲")));
        QCOMPARE(notices, QStringList{notice});
        QVERIFY(!state->conversation().historyLoading());
        QVERIFY(state->conversation().entries().isEmpty());
    }

    // A history that cannot be loaded says why (in place of an empty timeline, whose greeting
    // would read as "no messages"), and "重试" loads it; what the user wrote meanwhile stays, the
    // history going in front of it and their message taking its id rather than showing twice. A
    // history that loads empty has no failure.
    void aHistoryThatFailedIsLoadedByRetry_data() {
        QTest::addColumn<QString>("kind"); // de (its session list fails), de-page, group, dm
        QTest::addColumn<bool>("refused"); // the connection dropped, else a 500 with the server's words
        QTest::addColumn<bool>("typed");   // the user wrote "在吗" before the retry
        QTest::addColumn<bool>("empty");   // the history, once it loads, is empty
        QTest::newRow("a DE whose session list fails") << "de" << false << false << false;
        QTest::newRow("a DE whose session list is refused") << "de" << true << false << false;
        QTest::newRow("a DE's page") << "de-page" << false << false << false;
        QTest::newRow("a DE's page, the user wrote meanwhile") << "de-page" << true << true << false;
        QTest::newRow("a group's page") << "group" << true << false << false;
        QTest::newRow("a group's page, the user wrote meanwhile") << "group" << false << true << false;
        QTest::newRow("a colleague's page") << "dm" << false << false << false;
        QTest::newRow("a group's page that comes back empty") << "group" << false << false << true;
    }
    void aHistoryThatFailedIsLoadedByRetry() {
        QFETCH(QString, kind);
        QFETCH(bool, refused);
        QFETCH(bool, typed);
        QFETCH(bool, empty);
        const QString family = kind.startsWith("de") ? "sessions" : kind == "group" ? "groups" : "peers";
        const qint64 id = kind.startsWith("de") ? 9 : kind == "group" ? 7 : 35;
        const QString failing = kind == "de" ? apiPath("/chat/sessions") : historyPath(family, id);
        const FakeReply down =
            refused ? FakeReply::drop() : FakeReply::text(R"({"error":"服务维护中"})", 500);
        if (kind != "de")
            serveSessions({{9, 1}});
        server->on("GET", failing, down);
        openState(quickServices());

        api::Peer peer;
        peer.conversationId = 35;
        peer.peerId = 8;
        api::Group group;
        group.id = 7;
        if (kind.startsWith("de"))
            await(state->selectDE(employee(1, "甲")));
        else if (kind == "group")
            await(state->selectGroup(group));
        else
            await(state->selectPeer(peer));
        const workbench::OpenConversation& open = state->conversation();
        QVERIFY(!open.historyLoading());
        // The API layer's text: the server's own words, or the transport's failure and where.
        const QString failure = refused ? QStringLiteral("网络传输出错（127.0.0.1:%1）").arg(server->port())
                                        : QStringLiteral("HTTP 500: 服务维护中");
        QCOMPARE(open.historyFailure().value_or("none"), failure);
        QVERIFY(open.firstPageFailed());
        QVERIFY(open.entries().isEmpty());

        if (typed)
            state->conversation().appendEntry(workbench::messageEntry(
                api::Message(std::nullopt, "user", "在吗", "09:00", {}, std::nullopt, qint64(1))));
        Json history = empty ? Json::array() : messages({12, 11});
        if (typed)
            history.insert(history.begin(),
                           Json{{"id", 13}, {"role", "user"}, {"content", "在吗"}, {"sender_id", 1}});
        serveSessions({{9, 1}});
        serveHistory(family, id, history, !empty);
        await(state->retryHistory());
        QVERIFY(!open.historyLoading());
        QCOMPARE(open.historyFailure(), std::nullopt);
        QStringList expected;
        if (!empty)
            expected = QStringList{"第11条", "第12条"};
        if (typed)
            expected << "在吗";
        QCOMPARE(timelineTexts(), expected);
        if (typed)
            QCOMPARE(open.entries().last()->message->id, std::optional<qint64>(13));
        // The older page is still to be had, from the oldest message shown.
        QCOMPARE(open.hasMore(), !empty);
        QCOMPARE(open.beforeId(), empty ? std::nullopt : std::optional<qint64>(11));
    }

    // A failed load of an older page keeps the timeline as it is and says so where the page would
    // come; "重试" puts the page in front.
    void aFailedOlderPageKeepsTheTimeline() {
        serveSessions({{9, 1}});
        std::atomic<bool> down{false};
        server->on("GET", historyPath("sessions", 9), [&down](const RecordedRequest& r) {
            if (!r.query.contains("beforeId"))
                return FakeReply::json(
                    api::dumpJson(Json{{"messages", messages({12, 11})}, {"hasMore", true}}));
            if (down)
                return FakeReply::text(R"({"error":"服务维护中"})", 500);
            return FakeReply::json(api::dumpJson(Json{{"messages", messages({10, 9})}, {"hasMore", false}}));
        });
        openState(quickServices());
        await(state->selectDE(employee(1, "甲")));
        const workbench::OpenConversation& open = state->conversation();

        down = true;
        await(state->loadHistory());
        QCOMPARE(entryIds(open.entries()), (QList<qint64>{11, 12}));
        QCOMPARE(open.historyFailure().value_or("none"), "HTTP 500: 服务维护中");
        QVERIFY(!open.firstPageFailed());
        QVERIFY(open.hasMore() && !open.historyLoading());
        QCOMPARE(open.beforeId(), std::optional<qint64>(11));

        down = false;
        await(state->retryHistory());
        QCOMPARE(entryIds(open.entries()), (QList<qint64>{9, 10, 11, 12}));
        QCOMPARE(open.historyFailure(), std::nullopt);
        QVERIFY(!open.hasMore());
    }

    // The server comes back: the catch-up that follows the live events' return loads a history
    // whose first load failed, as "重试" would (for a DE, from its session list on).
    void theCatchUpLoadsAHistoryThatFailed_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("a DE whose session list failed") << "de";
        QTest::newRow("a group") << "group";
    }
    void theCatchUpLoadsAHistoryThatFailed() {
        QFETCH(QString, kind);
        const bool de = kind == "de";
        const QString failing = de ? apiPath("/chat/sessions") : historyPath("groups", 7);
        server->on("GET", failing, FakeReply::drop());
        auto events = server->sse("GET", apiPath("/events"));
        auto services = quickServices();
        services.timings.eventsReopen = std::chrono::milliseconds{50};
        services.timings.eventsReopenSpread = std::chrono::milliseconds{0};
        openState(services);
        state->startEvents();
        QTRY_VERIFY(events->isOpen());
        if (de) {
            await(state->selectDE(employee(1, "甲")));
        } else {
            api::Group group;
            group.id = 7;
            await(state->selectGroup(group));
        }
        QVERIFY(state->conversation().historyFailure());

        serveSessions({{9, 1}});
        serveHistory(de ? "sessions" : "groups", de ? 9 : 7, messages({12, 11}));
        events->close();
        QTRY_COMPARE(timelineTexts(), (QStringList{"第11条", "第12条"}));
        QCOMPARE(state->conversation().historyFailure(), std::nullopt);
        if (de)
            QCOMPARE(state->conversation().convId(), std::optional<qint64>(9));
    }

    // A conversation that has no history yet offers no older messages, whatever the one before it
    // had: its first message must not come with a "加载更早的消息" row that loads nothing.
    void aConversationWithoutHistoryHasNoOlderPage_data() {
        QTest::addColumn<bool>("colleague");
        QTest::newRow("a DE without a session") << false;
        QTest::newRow("a colleague without a conversation") << true;
    }
    void aConversationWithoutHistoryHasNoOlderPage() {
        QFETCH(bool, colleague);
        serveSessions({{9, 1}});
        serveHistory("sessions", 9, messages({12, 11}), true);
        openState(quickServices());
        await(state->selectDE(employee(1, "甲")));
        QVERIFY(state->conversation().hasMore());

        if (colleague)
            await(state->selectMember(Json{{"id", 9}, {"username", "han"}}));
        else
            await(state->selectDE(employee(2, "乙")));
        QVERIFY(state->conversation().entries().isEmpty() && !state->conversation().convId());
        QVERIFY(!state->conversation().hasMore());
    }

    void selectMember_data() {
        QTest::addColumn<Json>("entry");
        QTest::addColumn<bool>("opens");
        QTest::addColumn<qint64>("conversation");
        QTest::addColumn<QString>("name");
        QTest::newRow("oneself") << Json{{"id", 1}, {"display_name", "我自己"}} << false << qint64(0)
                                 << QString();
        QTest::newRow("no id") << Json{{"display_name", "谁"}} << false << qint64(0) << QString();
        QTest::newRow("known colleague")
            << Json{{"id", "8"}, {"username", "li"}} << true << qint64(35) << QStringLiteral("李雷");
        QTest::newRow("new colleague") << Json{{"id", 9}, {"username", "han"}, {"department", "财务部"}}
                                       << true << qint64(0) << QStringLiteral("han");
        QTest::newRow("nameless") << Json{{"id", 10}} << true << qint64(0) << QStringLiteral("同事");
    }
    void selectMember() {
        QFETCH(Json, entry);
        QFETCH(bool, opens);
        QFETCH(qint64, conversation);
        QFETCH(QString, name);
        serveHistory("peers", 35, messages({351}));
        openState(quickServices());
        api::Peer li;
        li.conversationId = 35;
        li.peerId = 8;
        li.name = QStringLiteral("李雷");
        state->lists().setPeers({li});
        state->lists().showPane(PaneMode::Colleagues);

        await(state->selectMember(entry));
        if (!opens) {
            QCOMPARE(state->conversation().generation(), 0);
            QCOMPARE(state->lists().pane(), PaneMode::Colleagues);
            return;
        }
        QCOMPARE(state->lists().pane(), PaneMode::Main);
        QCOMPARE(state->conversation().kind(), ConvKind::Dm);
        QCOMPARE(state->conversation().currentPeer()->name, name);
        QCOMPARE(state->conversation().currentPeer()->conversationId, conversation);
        if (conversation) {
            QCOMPARE(entryIds(state->conversation().entries()), QList<qint64>{351});
        } else {
            QVERIFY(!state->conversation().convId() && !state->conversation().historyLoading());
            QCOMPARE(server->requests().size(), 0);
        }
    }

    void openTaskSession() {
        server->on("GET", apiPath("/chat/digital-employees"),
                   FakeReply::json(R"([{"id":1,"name":"甲"},{"id":2,"name":"乙"}])"));
        serveSessions({});
        openState(quickServices());
        state->lists().setEmployees({employee(1, "甲")});
        state->lists().showPane(PaneMode::Groups);

        await(state->openTaskSession(5));
        QCOMPARE(notices, QStringList{"未找到关联数字员工"});
        QCOMPARE(state->conversation().generation(), 0);

        await(state->openTaskSession(2));
        QCOMPARE(state->lists().pane(), PaneMode::Main);
        QCOMPARE(state->conversation().currentDe()->name, QStringLiteral("乙"));
        QCOMPARE(state->lists().employees().size(), 1); // the sidebar's list is not replaced
    }

    // The jump button shows beyond 300 px from the end, and not while the screen scrolls itself;
    // the keep-at-the-end sequence settles once the content stops growing, and gives way when the
    // user scrolls up meanwhile.
    void jumpButtonAndKeepingToTheEnd() {
        openState(quickServices());
        scroll.position = 650;
        state->conversation().onScrollChanged();
        QVERIFY(state->conversation().showJump());
        scroll.position = 750;
        state->conversation().onScrollChanged();
        QVERIFY(!state->conversation().showJump());

        state->conversation().scrollToBottom();
        QVERIFY(state->conversation().autoScrolling());
        scroll.position = 100;
        state->conversation().onScrollChanged(); // while it scrolls by itself: no flicker
        QVERIFY(!state->conversation().showJump());
        QTRY_VERIFY(!state->conversation().autoScrolling());
        QCOMPARE(scroll.position, 1000.0);
        QVERIFY(!state->conversation().showJump());

        // Growing content keeps it at the end; the user scrolling up ends the sequence.
        state->conversation().scrollToBottom();
        QTRY_COMPARE(scroll.position, 1000.0);
        scroll.extent = 1400;
        QTRY_COMPARE(scroll.position, 1400.0);
        scroll.position = 500;
        QTRY_VERIFY(!state->conversation().autoScrolling());
        QCOMPARE(scroll.position, 500.0);
        QVERIFY(state->conversation().showJump());
    }

    // A streamed token at the end of the timeline starts keeping it there; a scroll up of the
    // user's before the first step of that still counts: the timeline stays where they put it.
    void aScrollUpRightAfterATokenIsKept() {
        openState(quickServices());
        scroll.position = scroll.extent;
        state->conversation().onScrollChanged();
        state->conversation().followStreamToEnd();
        scroll.position = scroll.extent - 120;
        state->conversation().onScrollChanged();
        QTRY_VERIFY(!state->conversation().autoScrolling());
        QCOMPARE(scroll.position, scroll.extent - 120);
        state->conversation().followStreamToEnd(); // the next token leaves it there too
        QTRY_VERIFY(!state->conversation().autoScrolling());
        QCOMPARE(scroll.position, scroll.extent - 120);
    }

    // A keep-at-the-end sequence that goes on (a reply that keeps growing, its tokens restarting
    // it) still takes the jump button away once the timeline is at its end again.
    void theJumpButtonGoesWhileTheTimelineIsKeptAtItsEnd() {
        auto services = quickServices();
        services.timings.scrollTickLimit = 600000;
        openState(services);
        // Grows a little under every jump, and reports its moves as the timeline view does.
        struct Growing : FakeScroll {
            workbench::WorkbenchScreenState* state = nullptr;
            bool grow = true;
            void jumpTo(double to) override {
                FakeScroll::jumpTo(to);
                if (grow)
                    extent += 50;
                state->conversation().onScrollChanged();
            }
        } growing;
        growing.state = state.get();
        state->conversation().setChatScroll(&growing);
        growing.position = 0;
        state->conversation().onScrollChanged();
        QVERIFY(state->conversation().showJump());

        state->conversation().scrollToBottom();
        QTRY_VERIFY(growing.jumps.size() >= 3);
        QVERIFY(!state->conversation().showJump());
        QVERIFY(state->conversation().autoScrolling());

        growing.grow = false;
        QTRY_VERIFY(!state->conversation().autoScrolling());
        QVERIFY(!state->conversation().showJump());
        state->conversation().setChatScroll(&scroll);
    }
};

QTEST_GUILESS_MAIN(TstSelection)
#include "tst_selection.moc"
