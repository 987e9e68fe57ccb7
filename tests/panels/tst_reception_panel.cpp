// The reception panel's state against the fake tenant server: scopes, overtaken loads, the
// selection across reloads, which id goes where, keys, replies and resolving, and the time text.

#include "api/user.h"
#include "core/session.h"
#include "panels/reception_panel_state.h"
#include "support/fake_tenant_server.h"
#include "support/run_task.h"
#include "ui/theme.h"

#include <QSignalSpy>
#include <QtTest>
#include <ctime>

using namespace vantrel;
using namespace vantrel::panels;
using vantrel::test::FakeReply;
using vantrel::test::FakeTenantServer;

// Registers FakeReply with Qt's meta-type system so that it can be held in a QVariant, which QTest
// data columns and queued values need.
Q_DECLARE_METATYPE(vantrel::test::FakeReply)

namespace {

// The fake server matches requests by path without the query. The "all" scope's "?scope=all" shows
// only in a request's rawTarget, as scopesLoadTheirLists checks.
const QString kQueue = QStringLiteral("/vantrel/api/reception/queue");
const QString kLeads = QStringLiteral("/vantrel/api/reception/leads");

// The id part is whichever id the caller passes. sessionPath("v-1", "/messages") gives
// "/vantrel/api/reception/session/v-1/messages", and sessionPath("3", "/reply") puts the numeric
// row id in the same place.
QString sessionPath(const QString& id, const char* rest) {
    return QStringLiteral("/vantrel/api/reception/session/") + id + QLatin1String(rest);
}

// Failing requests in the 500/503 tests are retried after 2 ms delays, one per list entry, so they
// fail quickly. The device's reconnect delay is set a minute out, longer than any test here waits.
core::Session::Timings quick() {
    using std::chrono::milliseconds;
    core::Session::Timings t;
    t.api.retryDelays = {milliseconds{2}, milliseconds{2}, milliseconds{2}};
    t.device.reconnectDelay = milliseconds{60000};
    return t;
}

// A queue reply with items {"id": id, "session_id": sid, "title": title} from "id/sid/title".
FakeReply queueOf(const QStringList& items) {
    QByteArrayList out;
    for (const QString& item : items) {
        // "1/v-1/发票" splits into {"1", "v-1", "发票"}. f[0] and f[1] must exist, while f.value(2)
        // gives an empty title when the third part is left off. The parts are pasted into the JSON
        // as they are, so they must not hold '/' or '"'.
        const QStringList f = item.split(QLatin1Char('/'));
        out << QStringLiteral(R"({"id":%1,"session_id":"%2","title":"%3"})")
                   .arg(f[0], f[1], f.value(2))
                   .toUtf8();
    }
    // With no items this gives {"items":[],"isReceptionist":true}. Tests use it to empty the list
    // and so clear a selection.
    return FakeReply::json("{\"items\":[" + out.join(',') + "],\"isReceptionist\":true}");
}

// Keeps the list's order, so comparing against a QStringList checks both membership and order.
QStringList sessionIds(const QList<api::ReceptionSession>& list) {
    QStringList out;
    for (const auto& s : list)
        out << s.sessionId;
    return out;
}

// A transcript of exactly one user message. Tests check transcript().size() == 1 and its content
// to tell whose transcript is shown. The content is inserted without escaping.
FakeReply transcriptOf(const QString& content) {
    return FakeReply::json(
        QStringLiteral(R"({"messages":[{"role":"user","content":"%1"}]})").arg(content).toUtf8());
}

} // namespace

// Each test gets a fresh fake server and session from init(). States are made per test with
// newState() or withOpen() and die with the test.
class TestReceptionPanel : public QObject {
    Q_OBJECT
    std::unique_ptr<FakeTenantServer> m_server;
    // Shared by every state a test makes. Its API root is the fake server's base URL plus
    // "/vantrel".
    std::shared_ptr<core::Session> m_session;

    // The state is neither loaded nor started. Callers choose loadQueue(), switchScope() or
    // start().
    std::unique_ptr<ReceptionPanelState> newState() {
        return std::make_unique<ReceptionPanelState>(m_session);
    }
    // A state whose pending list holds these items and whose given session is open.
    std::unique_ptr<ReceptionPanelState> withOpen(const QStringList& items, int open) {
        // Replaces any earlier queue reply, so the first load and the re-read after opening both
        // return these items.
        m_server->on("GET", kQueue, queueOf(items));
        auto state = newState();
        // Awaited so that list() is filled before it is indexed below.
        test::await(state->loadQueue());
        // -1 opens nothing and leaves the state without a selection, as several tests need.
        if (open >= 0) {
            // open must be a valid index into the loaded list.
            test::await(state->openSession(state->list()[open]));
            // The opening re-reads the list; let that request reach the server first.
            if (!QTest::qWaitFor([&] { return m_server->count(kQueue) >= 2; }, 5000))
                qWarning("the list was not re-read");
            // Gives the re-read a little longer to finish before the test swaps server replies or
            // counts requests.
            QTest::qWait(10);
        }
        return state;
    }

private slots:
    // Runs once before all tests, so every time text below is read against UTC+8.
    void initTestCase() {
        // Local time is China Standard Time for the time texts (no summer time).
        qputenv("TZ", "CST-8");
        // tzset makes the C runtime re-read TZ after qputenv. In POSIX form "CST-8" means eight
        // hours ahead of UTC, so 00:03Z is shown as 08:03.
        tzset();
    }
    // Transcripts for v-1 to v-3 are ready in every test, so opening any of the first three sample
    // sessions reads one message.
    void init() {
        m_server = std::make_unique<FakeTenantServer>();
        // The display name differs from the username, so userLabel can show which of the two the
        // state uses.
        api::User user;
        user.username = QStringLiteral("zhouqiang");
        user.displayName = QStringLiteral("周强");
        // The trailing std::nullopt and the quick() timings are passed positionally. Every path
        // the tests register therefore begins with "/vantrel/api".
        m_session = core::Session::create(m_server->baseUrl() + QStringLiteral("/vantrel"),
                                          QStringLiteral("tok-1"), user, std::nullopt, quick());
        m_server->on("GET", sessionPath("v-1", "/messages"), transcriptOf("一号访客"));
        m_server->on("GET", sessionPath("v-2", "/messages"), transcriptOf("二号访客"));
        m_server->on("GET", sessionPath("v-3", "/messages"), transcriptOf("三号访客"));
    }
    // The session goes first, then one short event pass runs, and only then the server goes, so
    // the session ends while its server still exists.
    void cleanup() {
        m_session.reset();
        QTest::qWait(1);
        m_server.reset();
    }

    // The output is "MM-dd HH:mm" in local time, with seconds and fraction dropped. For example,
    // 23:33 at -01:30 is 01:03 UTC on the 9th, which is 09:03 here. A bare date counts as midnight
    // UTC, so it shows 08:00. Text that does not parse, or has no such month or hour, is returned
    // unchanged.
    void fmtReceptionTime_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        QTest::newRow("empty") << ""
                               << "";
        QTest::newRow("zone-less is local") << "2024-05-09T08:03:00"
                                            << "05-09 08:03";
        QTest::newRow("blank separator, six-digit fraction") << "2024-05-09 08:03:07.123456"
                                                             << "05-09 08:03";
        QTest::newRow("Z") << "2024-05-09T00:03:00Z"
                           << "05-09 08:03";
        QTest::newRow("Z with six-digit fraction") << "2024-05-09T00:03:00.123456Z"
                                                   << "05-09 08:03";
        QTest::newRow("negative offset") << "2024-05-08T23:33:00-01:30"
                                         << "05-09 09:03";
        QTest::newRow("same offset") << "2024-05-09T08:03:00+08:00"
                                     << "05-09 08:03";
        QTest::newRow("minutes only") << "2024-05-09T18:30"
                                      << "05-09 18:30";
        QTest::newRow("date alone is midnight UTC") << "2024-05-09"
                                                    << "05-09 08:00";
        QTest::newRow("new year's eve, date alone") << "2024-12-31"
                                                    << "12-31 08:00";
        QTest::newRow("Z crossing the day") << "2024-12-31T20:00:00Z"
                                            << "01-01 04:00";
        QTest::newRow("unreadable") << "昨天"
                                    << "昨天";
        QTest::newRow("no such month") << "2024-13-01T00:00:00"
                                       << "2024-13-01T00:00:00";
        QTest::newRow("no such hour") << "2024-05-09T25:00"
                                      << "2024-05-09T25:00";
    }
    // Each row also checks that an absent value gives an empty string.
    void fmtReceptionTime() {
        QFETCH(QString, text);
        QFETCH(QString, shown);
        QCOMPARE(ReceptionPanelState::fmtReceptionTime(text), shown);
        QCOMPARE(ReceptionPanelState::fmtReceptionTime(std::optional<QString>()), QString());
    }

    // The "all" scope reads the queue with a query, while "leads" reads a separate path with none.
    void scopesLoadTheirLists_data() {
        QTest::addColumn<QString>("scope");
        QTest::addColumn<QByteArray>("target");
        QTest::newRow("all") << "all" << QByteArray("/vantrel/api/reception/queue?scope=all");
        QTest::newRow("leads") << "leads" << QByteArray("/vantrel/api/reception/leads");
    }
    void scopesLoadTheirLists() {
        QFETCH(QString, scope);
        QFETCH(QByteArray, target);
        // Starts with a session open, so switching scope can be seen to clear the selection and
        // the transcript.
        auto state = withOpen({"1/v-1/发票", "2/v-2/报价"}, 0);
        // The default scope requests the bare queue path with no query.
        QCOMPARE(m_server->last(kQueue)->rawTarget, QByteArray("/vantrel/api/reception/queue"));
        // Strips the query, because hold() and count() go by path alone.
        const QString path = QString::fromUtf8(target.split('?').first());
        // Holding the reply lets the test look at the state while the load is still in flight.
        m_server->hold("GET", path, queueOf({"3/v-3/试用"}));

        // The switch clears the list, selection and transcript at once, before any reply arrives.
        state->switchScope(scope);
        QCOMPARE(state->scope(), scope);
        QVERIFY(state->loading());
        QVERIFY(state->list().isEmpty());
        QCOMPARE(state->selected().has_value(), false);
        QVERIFY(state->transcript().isEmpty());
        // Waits until the request has actually reached the server and is parked there.
        QTRY_COMPARE(m_server->heldCount("GET", path), 1);
        m_server->release("GET", path);
        QTRY_VERIFY(!state->loading());
        QCOMPARE(sessionIds(state->list()), QStringList{"v-3"});
        // rawTarget keeps the query string, which is where the scope parameter is checked.
        QCOMPARE(m_server->last(path)->rawTarget, target);

        // The selected scope again does nothing.
        const int before = m_server->count(path);
        state->switchScope(scope);
        QTest::qWait(30);
        QCOMPARE(m_server->count(path), before);
        QCOMPARE(sessionIds(state->list()), QStringList{"v-3"});
    }

    // The queue reply is held while the leads scope loads and shows. When the late queue reply is
    // released, it must neither replace the leads list nor leave loading set.
    void staleScopeReplyIsDropped() {
        m_server->hold("GET", kQueue, queueOf({"1/v-1/待接待"}));
        m_server->on("GET", kLeads, queueOf({"9/v-9/线索"}));
        auto state = newState();
        state->loadQueue();
        QTRY_COMPARE(m_server->heldCount("GET", kQueue), 1);
        state->switchScope(QStringLiteral("leads"));
        QTRY_COMPARE(sessionIds(state->list()), QStringList{"v-9"});
        m_server->release("GET", kQueue);
        QTRY_COMPARE(m_server->heldCount("GET", kQueue), 0);
        // Gives the released reply time to be handled before the list is checked.
        QTest::qWait(50);
        QCOMPARE(sessionIds(state->list()), QStringList{"v-9"});
        QVERIFY(!state->loading());
    }

    // Two loads of the same scope: the first is held, the second is answered. The first's late
    // reply must not overwrite the newer list.
    void olderReplyOfTheSameScopeIsDropped() {
        m_server->hold("GET", kQueue, queueOf({"1/v-1/旧"}));
        auto state = newState();
        state->loadQueue(true);
        QTRY_COMPARE(m_server->heldCount("GET", kQueue), 1);
        // The held request keeps the reply it was held with, and only later requests get this one.
        m_server->on("GET", kQueue, queueOf({"2/v-2/新"}));
        test::await(state->loadQueue(true));
        QCOMPARE(sessionIds(state->list()), QStringList{"v-2"});
        m_server->release("GET", kQueue);
        QTRY_COMPARE(m_server->heldCount("GET", kQueue), 0);
        QTest::qWait(50);
        QCOMPARE(sessionIds(state->list()), QStringList{"v-2"});
    }

    void selectionFollowsReloads() {
        auto state = withOpen({"1/v-1/旧标题", "2/v-2/报价"}, 0);
        QCOMPARE(state->transcript().size(), 1);
        const int transcriptReads = m_server->count(sessionPath("v-1", "/messages"));

        // v-1 moves from index 0 to 1 and gets a new title. The selection follows the session to
        // index 1 and takes the new title, without reading its transcript again.
        m_server->on("GET", kQueue, queueOf({"2/v-2/报价", "1/v-1/新标题"}));
        test::await(state->loadQueue(true));
        QCOMPARE(state->selected()->title, std::optional<QString>("新标题"));
        QCOMPARE(state->selectedIndex(), std::optional<int>(1));
        QCOMPARE(state->transcript().size(), 1); // not re-read
        QCOMPARE(m_server->count(sessionPath("v-1", "/messages")), transcriptReads);

        // A poll that fails changes nothing: the list, the open session and its transcript stay.
        m_server->on("GET", kQueue, FakeReply::text("down", 503));
        test::await(state->loadQueue(true));
        // The failed poll leaves the earlier order v-2, v-1 in place.
        QCOMPARE(sessionIds(state->list()), (QStringList{"v-2", "v-1"}));
        QCOMPARE(state->selected()->sessionId, QStringLiteral("v-1"));
        QCOMPARE(state->transcript().size(), 1);
        // A failed reload of a list already shown sets no loadFailure. Compare
        // failuresAreNotEmptyLists, where the first load fails.
        QVERIFY(!state->loadFailure());

        // The open session is missing from the reloaded list, so both the selection and its
        // transcript are dropped.
        m_server->on("GET", kQueue, queueOf({"2/v-2/报价"}));
        test::await(state->loadQueue(true));
        QVERIFY(!state->selected());
        QVERIFY(state->transcript().isEmpty());
    }

    // The transcript is read with session_id; the reply and the resolve go with id.
    void eachIdWhereItBelongs() {
        // The row id is 3 and the session_id is v-9. Because they differ, each request's path
        // shows which id it used.
        m_server->on("GET", sessionPath("v-9", "/messages"), transcriptOf("您好"));
        m_server->on("POST", sessionPath("3", "/reply"), FakeReply::json(R"({"ok":true})"));
        m_server->on("POST", sessionPath("3", "/resolve"), FakeReply::json(R"({"ok":true})"));
        auto state = withOpen({"3/v-9/企业版"}, 0);
        QCOMPARE(m_server->count(sessionPath("v-9", "/messages")), 1);
        QCOMPARE(state->transcript()[0].content, QStringLiteral("您好"));

        // Whitespace around the text is trimmed before sending, and the text goes as {"message":
        // ...}.
        state->setReply(QStringLiteral("  您好，我是人工客服 \n"));
        test::await(state->sendReply());
        QCOMPARE(m_server->last(sessionPath("3", "/reply"))->body,
                 QByteArray(R"({"message":"您好，我是人工客服"})"));
        QCOMPARE(state->reply(), QString());
        // The second read of the v-9 transcript is the re-read that follows a successful reply.
        QCOMPARE(m_server->count(sessionPath("v-9", "/messages")), 2); // re-read after the reply

        // The spy starts after the session was opened, so it counts only the notice from resolve.
        QSignalSpy notices(state.get(), &ReceptionPanelState::notice);
        test::await(state->resolve());
        QCOMPARE(m_server->count(sessionPath("3", "/resolve")), 1);
        // Resolve posts an empty body, and a successful resolve clears the selection.
        QCOMPARE(m_server->last(sessionPath("3", "/resolve"))->body, QByteArray());
        QVERIFY(!state->selected());
        QCOMPARE(notices.count(), 1);
        QCOMPARE(notices.at(0).at(0).toString(), QStringLiteral("✅ 已解决，访客已收到结束提示"));
        QCOMPARE(notices.at(0).at(1).toInt(), 4000);
    }

    // The v-1 transcript is held while v-2 is opened, and the late v-1 transcript must not replace
    // v-2's.
    void transcriptOfAnEarlierSelectionIsDropped() {
        m_server->hold("GET", sessionPath("v-1", "/messages"), transcriptOf("一号访客"));
        auto state = withOpen({"1/v-1/甲", "2/v-2/乙"}, -1);
        // Not awaited, so the v-1 read stays held while the second session opens.
        state->openSession(state->list()[0]);
        QTRY_COMPARE(m_server->heldCount("GET", sessionPath("v-1", "/messages")), 1);
        test::await(state->openSession(state->list()[1]));
        QCOMPARE(state->transcript()[0].content, QStringLiteral("二号访客"));
        m_server->release("GET", sessionPath("v-1", "/messages"));
        QTRY_COMPARE(m_server->heldCount("GET", sessionPath("v-1", "/messages")), 0);
        QTest::qWait(50);
        QCOMPARE(state->selected()->sessionId, QStringLiteral("v-2"));
        QCOMPARE(state->transcript().size(), 1);
        QCOMPARE(state->transcript()[0].content, QStringLiteral("二号访客"));
        // Once the stale reply is dropped, transcriptLoading is false again.
        QVERIFY(!state->transcriptLoading());
    }

    // Three rows, and -1 means no selection. Down from none opens row 0 and Up from none opens row
    // 2. At either end the key is still handled but the selection stays where it is.
    void arrowKeys_data() {
        QTest::addColumn<int>("selected"); // -1: none
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("next"); // -1: none
        QTest::addColumn<bool>("handled");
        QTest::newRow("down from none opens the first") << -1 << int(Qt::Key_Down) << 0 << true;
        QTest::newRow("up from none opens the last") << -1 << int(Qt::Key_Up) << 2 << true;
        QTest::newRow("down") << 0 << int(Qt::Key_Down) << 1 << true;
        QTest::newRow("up") << 2 << int(Qt::Key_Up) << 1 << true;
        QTest::newRow("down on the last stays") << 2 << int(Qt::Key_Down) << 2 << true;
        QTest::newRow("up on the first stays") << 0 << int(Qt::Key_Up) << 0 << true;
        QTest::newRow("other keys pass") << 1 << int(Qt::Key_Left) << 1 << false;
    }
    void arrowKeys() {
        QFETCH(int, selected);
        QFETCH(int, key);
        QFETCH(int, next);
        QFETCH(bool, handled);
        auto state = withOpen({"1/v-1/甲", "2/v-2/乙", "3/v-3/丙"}, selected);
        // The log is cleared so the counts below cover only requests made because of the key.
        m_server->clearLog();
        QSignalSpy scrolls(state.get(), &ReceptionPanelState::selectedRowScrollRequested);
        QCOMPARE(state->onQueueKey(key, false), handled);
        QCOMPARE(state->selectedIndex(), next < 0 ? std::nullopt : std::optional<int>(next));
        // A scroll request is sent only when the selection actually changes row.
        const bool moved = next != selected;
        QCOMPARE(scrolls.count(), moved ? 1 : 0);
        if (moved)
            QTRY_COMPARE(m_server->count(sessionPath(QStringLiteral("v-%1").arg(next + 1), "/messages")), 1);
        QTest::qWait(20);
        // With selected -1 this checks "v-0", a session that never exists. Otherwise it shows that
        // a key leaving the selection in place does not re-read its transcript.
        QCOMPARE(m_server->count(sessionPath(QStringLiteral("v-%1").arg(selected + 1), "/messages")), 0);
        // Held keys do not repeat.
        QCOMPARE(state->onQueueKey(key, true), false);
    }

    // On an empty list an arrow key is not handled and opens nothing.
    void arrowKeysPassOnAnEmptyList() {
        m_server->on("GET", kQueue, queueOf({}));
        auto state = newState();
        test::await(state->loadQueue());
        QVERIFY(!state->onQueueKey(Qt::Key_Down, false));
        QVERIFY(!state->selected());
    }

    // A reply of only spaces, a newline and a tab is not sent, and the field keeps those
    // characters.
    void blankReplyIsNotSent() {
        auto state = withOpen({"1/v-1/甲"}, 0);
        state->setReply(QStringLiteral("  \n\t "));
        test::await(state->sendReply());
        QCOMPARE(m_server->count(sessionPath("1", "/reply")), 0);
        QCOMPARE(state->reply(), QStringLiteral("  \n\t ")); // the blanks stay
        // Without a selection nothing goes either.
        auto none = withOpen({"1/v-1/甲"}, -1);
        none->setReply(QStringLiteral("你好"));
        test::await(none->sendReply());
        QCOMPARE(m_server->count(sessionPath("1", "/reply")), 0);
    }

    // A refused reply shows why and comes back into the field, unless something was typed since.
    void failedReply_data() {
        QTest::addColumn<QString>("typedMeanwhile");
        QTest::addColumn<QString>("field");
        QTest::newRow("field still empty") << ""
                                           << "请稍等，我查一下";
        QTest::newRow("typed meanwhile") << "新的回复"
                                         << "新的回复";
    }
    void failedReply() {
        QFETCH(QString, typedMeanwhile);
        QFETCH(QString, field);
        auto state = withOpen({"1/v-1/甲"}, 0);
        // The held reply carries an "error" text, and it is released only after the test has typed
        // into the field.
        m_server->hold("POST", sessionPath("1", "/reply"), FakeReply::json(R"({"error":"会话已结束"})"));
        QSignalSpy notices(state.get(), &ReceptionPanelState::notice);
        QSignalSpy replaced(state.get(), &ReceptionPanelState::replyReplaced);
        state->setReply(QStringLiteral("请稍等，我查一下"));
        // Not awaited. The field is emptied and replyReplaced is emitted at once, while the
        // request is still held.
        state->sendReply();
        QCOMPARE(state->reply(), QString());
        QCOMPARE(replaced.count(), 1);
        QTRY_COMPARE(m_server->heldCount("POST", sessionPath("1", "/reply")), 1);
        // Stands in for the user typing while the reply is in flight. An empty string leaves the
        // field empty.
        state->setReply(typedMeanwhile);
        m_server->release("POST", sessionPath("1", "/reply"));
        QTRY_COMPARE(notices.count(), 1);
        QCOMPARE(notices.at(0).at(0).toString(), QStringLiteral("回复失败：会话已结束"));
        // The refused text comes back only when the field is still empty. Otherwise what was typed
        // meanwhile stays.
        QCOMPARE(state->reply(), field);
        // A failed reply does not re-read the transcript.
        QCOMPARE(m_server->count(sessionPath("v-1", "/messages")), 1); // the transcript stays as it was
        QCOMPARE(state->transcript().size(), 1);
    }

    // A reload empties the list while a reply is held. When the reply then succeeds, it must not
    // reopen the session or fetch its transcript.
    void replyAfterTheSelectionWasCleared() {
        auto state = withOpen({"1/v-1/甲"}, 0);
        m_server->hold("POST", sessionPath("1", "/reply"), FakeReply::json(R"({"ok":true})"));
        state->setReply(QStringLiteral("好的"));
        state->sendReply();
        QTRY_COMPARE(m_server->heldCount("POST", sessionPath("1", "/reply")), 1);
        m_server->on("GET", kQueue, queueOf({}));
        test::await(state->loadQueue(true));
        QVERIFY(!state->selected());
        m_server->release("POST", sessionPath("1", "/reply"));
        QTRY_COMPARE(m_server->heldCount("POST", sessionPath("1", "/reply")), 0);
        QTest::qWait(50);
        QVERIFY(!state->selected());
        QCOMPARE(m_server->count(sessionPath("v-1", "/messages")), 1); // nothing re-opened
        QVERIFY(state->transcript().isEmpty());
    }

    // The notice gives only the HTTP status and not the plain-text body "busy", and the selection
    // stays.
    void failedResolveKeepsTheSelection() {
        auto state = withOpen({"1/v-1/甲"}, 0);
        m_server->on("POST", sessionPath("1", "/resolve"), FakeReply::text("busy", 503));
        QSignalSpy notices(state.get(), &ReceptionPanelState::notice);
        test::await(state->resolve());
        QCOMPARE(notices.count(), 1);
        QCOMPARE(notices.at(0).at(0).toString(), QStringLiteral("标记失败：HTTP 503"));
        QCOMPARE(state->selected()->sessionId, QStringLiteral("v-1"));
    }

    // A list or transcript that could not be read is not an empty one: the list's failure shows
    // in its place, the transcript's is told.
    void failuresAreNotEmptyLists() {
        m_server->on("GET", kQueue, FakeReply::text("down", 500));
        m_server->on("GET", sessionPath("v-1", "/messages"), FakeReply::text("down", 500));
        auto state = newState();
        QSignalSpy notices(state.get(), &ReceptionPanelState::notice);
        test::await(state->loadQueue());
        QVERIFY(!state->loading());
        QVERIFY(state->list().isEmpty());
        QCOMPARE(state->loadFailure(), std::optional<QString>(QStringLiteral("HTTP 500")));
        // A session built by hand with both ids set to v-1, so openSession needs no loaded list.
        api::ReceptionSession one;
        one.id = one.sessionId = QStringLiteral("v-1");
        test::await(state->openSession(one));
        QVERIFY(state->transcript().isEmpty());
        QVERIFY(!state->transcriptLoading());
        QCOMPARE(notices.size(), 1);
        QCOMPARE(notices.first().first().toString(), QStringLiteral("加载失败：HTTP 500"));
    }

    // The rows mix boolean, numeric and string needs_human values, and one row has a status. The
    // test pins only the total: three of the five count as waiting.
    void waitingCountCountsNeedsHuman() {
        m_server->on(
            "GET", kQueue,
            FakeReply::json(R"({"items":[{"id":1,"needs_human":true},{"id":2,"needs_human":1},)"
                            R"({"id":3,"needs_human":false,"status":"new"},{"id":4,"needs_human":false},)"
                            R"({"id":5,"needs_human":"true"}]})"));
        auto state = newState();
        test::await(state->loadQueue());
        QCOMPARE(state->list().size(), 5);
        QCOMPARE(state->waitingCount(), 3);
    }

    // The reload runs while the state lives and stops with it.
    void reloadsUntilDestroyed() {
        m_server->on("GET", kQueue, queueOf({"1/v-1/甲"}));
        auto state = newState();
        // A 30 ms period, so that four loads take about 120 ms.
        state->setTimings({std::chrono::milliseconds{30}});
        state->start();
        QTRY_VERIFY(m_server->count(kQueue) >= 4);
        QVERIFY(!state->loading());
        // Destroying the state is the only stop used. No separate stop call is made.
        state.reset();
        // A request already under way may still arrive; after that, nothing more comes.
        QTest::qWait(300);
        // Read after the first wait, so a request still under way at destruction has already been
        // counted.
        const int count = m_server->count(kQueue);
        QTest::qWait(300); // ten periods
        QCOMPARE(m_server->count(kQueue), count);
    }

    // The label is the user's display name and not the username "zhouqiang".
    void userLabel() {
        auto state = newState();
        QCOMPARE(state->userLabel(), QStringLiteral("周强"));
    }

    void rowTexts_data() {
        QTest::addColumn<QByteArray>("item");
        QTest::addColumn<bool>("lead");
        QTest::addColumn<QStringList>("texts"); // avatar, title, detail, line, meta
        QTest::addColumn<QString>("badge");
        // U+3000, the ideographic space, separates the company, intent and contact parts of a
        // lead's detail. Phone and email are joined by " · " instead.
        const QString ideo = QString(QChar(0x3000));
        // Queue rows have no badge. The title is "会话 #" plus session_id. last_content is shown as
        // given, tags included. msg_count arrives as the string "12", and a missing title reads
        // "官网访客" with "-" as taker.
        QTest::newRow("queue row")
            << QByteArray(
                   R"({"id":1,"session_id":"v-7","title":"报价","last_content":"<b>在吗</b>","msg_count":"12","handoff_to_name":"周强"})")
            << false << QStringList{"💬", "会话 #v-7 · 报价", "", "<b>在吗</b>", "12 条消息 · 接手：周强"}
            << "<none>";
        QTest::newRow("queue row without title or taker")
            << QByteArray(R"({"id":1,"session_id":"v-7","title":""})") << false
            << QStringList{"💬", "会话 #v-7 · 官网访客", "", "", "0 条消息 · 接手：-"} << "<none>";
        // The avatar is the first character of the name shown. Leads with no message show
        // "（暂无消息）". A company equal to the name is left out of the detail, and so is an empty
        // email.
        QTest::newRow("lead with everything")
            << QByteArray(
                   R"({"session_id":"v-1","visitor_name":"陈先生","company":"远航物流","intent":"报价","phone":"138","email":"c@x","status":"hot","last_content":"好的"})")
            << true
            << QStringList{"陈", "陈先生", "🏢远航物流" + ideo + "🎯报价" + ideo + "📞138 · c@x", "好的", ""}
            << "高意向";
        QTest::newRow("company equal to the name")
            << QByteArray(
                   R"({"session_id":"v-2","visitor_name":"星河","company":"星河","email":"","status":"new"})")
            << true << QStringList{"星", "星河", "", "（暂无消息）", ""} << "新进线";
        QTest::newRow("company as the name")
            << QByteArray(R"({"session_id":"v-3","company":"青禾教育","phone":"139","status":"engaged"})")
            << true << QStringList{"青", "青禾教育", "📞139", "（暂无消息）", ""} << "沟通中";
        // With neither name nor company the avatar is "访" and the title is "访客 #" plus session_id.
        // The badge then exists but has an empty label.
        QTest::newRow("neither name nor company, no status")
            << QByteArray(R"({"session_id":"v-4"})") << true
            << QStringList{"访", "访客 #v-4", "", "（暂无消息）", ""} << "";
    }
    void rowTexts() {
        QFETCH(QByteArray, item);
        QFETCH(bool, lead);
        QFETCH(QStringList, texts);
        QFETCH(QString, badge);
        // The dereference assumes each sample row parses as JSON.
        const auto session = api::ReceptionSession::fromJson(*api::parseJson(item));
        const ReceptionPanelState::RowText row = ReceptionPanelState::rowText(session, lead);
        QCOMPARE((QStringList{row.avatar, row.title, row.detail, row.line, row.meta}), texts);
        QCOMPARE(row.badge.has_value(), badge != u"<none>");
        if (row.badge)
            QCOMPARE(row.badge->label, badge);
    }

    // "resolved" shares the qualified colour. An unknown status, like an absent one, gets an empty
    // label and the unknown colour.
    void leadBadges_data() {
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QColor>("color");
        namespace c = ui::theme::color;
        QTest::newRow("new") << "new"
                             << "新进线" << c::leadNew;
        QTest::newRow("engaged") << "engaged"
                                 << "沟通中" << c::leadEngaged;
        QTest::newRow("qualified") << "qualified"
                                   << "已留资" << c::leadQualified;
        QTest::newRow("hot") << "hot"
                             << "高意向" << c::leadHot;
        QTest::newRow("transferred") << "transferred"
                                     << "已转人工" << c::leadTransferred;
        QTest::newRow("resolved") << "resolved"
                                  << "已解决" << c::leadQualified;
        QTest::newRow("unknown") << "lost"
                                 << "" << c::leadUnknown;
    }
    void leadBadges() {
        QFETCH(QString, status);
        QFETCH(QString, label);
        QFETCH(QColor, color);
        const auto badge = ReceptionPanelState::leadBadge(status);
        QCOMPARE(badge.label, label);
        QCOMPARE(badge.color, color);
        QCOMPARE(ReceptionPanelState::leadBadge(std::nullopt).color, QColor(ui::theme::color::leadUnknown));
    }

    // The role decides visitor or not. For "user" the sender id is ignored. An assistant message
    // counts as a colleague only while senderUserId is set, and without it counts as the AI.
    void senders() {
        using S = ReceptionPanelState::Sender;
        api::ReceptionMessage m;
        m.role = QStringLiteral("user");
        m.senderUserId = 5;
        QCOMPARE(ReceptionPanelState::senderOf(m), S::Visitor);
        m.role = QStringLiteral("assistant");
        QCOMPARE(ReceptionPanelState::senderOf(m), S::Colleague);
        m.senderUserId.reset();
        QCOMPARE(ReceptionPanelState::senderOf(m), S::Ai);
        QCOMPARE(ReceptionPanelState::senderLabel(S::Visitor), QStringLiteral("官网访客"));
        QCOMPARE(ReceptionPanelState::senderLabel(S::Colleague), QStringLiteral("人工同事"));
        QCOMPARE(ReceptionPanelState::senderLabel(S::Ai), QStringLiteral("AI 接待"));
    }
};

// The .moc include is needed because a Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(TestReceptionPanel)
#include "tst_reception_panel.moc"
