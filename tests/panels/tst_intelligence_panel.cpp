// The intelligence panel's state against the fake tenant server: categories and overtaken loads,
// the open card across reloads, search, read marks, bookmarks and source links, the time text,
// and the analyst: consultations, the free ask with history, streamed answers and their failures.

#include "panel_session.h"
#include "panels/intelligence_panel_state.h"
#include "platform/launcher.h"
#include "support/fake_tenant_server.h"
#include "support/run_task.h"

#include <QSignalSpy>
#include <QtTest>
#include <atomic>
#include <ctime>
#include <thread>

using namespace vantrel;
using namespace vantrel::panels;
using vantrel::api::Json;
using vantrel::test::FakeReply;
using vantrel::test::FakeTenantServer;
using vantrel::test::sseFrame;

namespace {

// Full paths of the routes that the fake server answers and records; the tests compare request
// counts against them.
const QString kCards = QStringLiteral("/vantrel/api/intel/cards");
const QString kAsk = QStringLiteral("/vantrel/api/intel/ask");
const QString kConsultations = QStringLiteral("/vantrel/api/intel/consultations");

// For id 42 this gives ".../intel/consultations/42/ask", the route that continues an existing
// consultation.
QString consultationAsk(qint64 id) {
    return kConsultations + QLatin1Char('/') + QString::number(id) + "/ask";
}

// Builds one card in the server's field names, always in category "competitor". Tests add other
// fields such as summary and source to the returned value.
Json card(qint64 id, const char* title, bool read = false, bool bookmarked = false) {
    return Json{{"id", id},
                {"category", "competitor"},
                {"title", title},
                {"isRead", read},
                {"isBookmarked", bookmarked}};
}

// Wraps the cards in the {"items": [...]} object that the card route returns, and sends it as a
// JSON reply.
FakeReply cardsOf(const QList<Json>& cards) {
    Json items = Json::array();
    for (const Json& c : cards)
        items.push_back(c);
    return FakeReply::json(QByteArray::fromStdString(Json{{"items", items}}.dump()));
}

// Keeps the order of the cards, so comparisons against this list check order as well as
// membership.
QList<qint64> ids(const QList<api::IntelCard>& cards) {
    QList<qint64> out;
    for (const auto& c : cards)
        out << c.id;
    return out;
}

// Blocks a server thread until the test opens the gate (at most a few seconds).
void waitFor(const std::atomic<bool>& gate) {
    // The limit is 500 polls of 10 ms, about five seconds. The wait returns even if the gate never
    // opens, so a failed test cannot block the server for good.
    for (int i = 0; i < 500 && !gate.load(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

Json bodyOf(const test::RecordedRequest& request) {
    return Json::parse(request.body.toStdString());
}

} // namespace

class TestIntelligencePanel : public QObject {
    Q_OBJECT
    std::unique_ptr<FakeTenantServer> m_server;
    std::shared_ptr<core::Session> m_session;

    // Every test builds its own state on the shared session. Because the state is a local in the
    // test, it is destroyed before cleanup resets the session and the server.
    std::unique_ptr<IntelligencePanelState> newState() {
        auto state = std::make_unique<IntelligencePanelState>(m_session);
        IntelligencePanelState::Timings t;
        t.reload = std::chrono::milliseconds{60000}; // ticks only where a test asks
        state->setTimings(t);
        return state;
    }
    // Sends a question and waits until its answer has ended.
    void ask(IntelligencePanelState& state, const QString& question) {
        // QVERIFY returns only from this helper. A five-second timeout fails the test, but the
        // caller's next lines still run.
        state.sendQuestion(question);
        QVERIFY(QTest::qWaitFor([&] { return !state.busy(); }, 5000));
    }

private slots:
    void initTestCase() {
        // In POSIX TZ form, "CST-8" means eight hours ahead of UTC, and tzset applies it to the C
        // library. The UTC+8 conversions in the time rows depend on this.
        qputenv("TZ", "CST-8");
        tzset();
    }
    void init() {
        m_server = std::make_unique<FakeTenantServer>();
        api::User user;
        user.username = QStringLiteral("chenjing");
        m_session = test::panelSession(*m_server, user);
    }
    // The launcher handler that openUrl installs captures a list local to that test, so it is
    // cleared first. The session goes before the server, and the one-millisecond wait runs pending
    // events while the server still exists.
    void cleanup() {
        platform::Launcher::setHandler({});
        m_session.reset();
        QTest::qWait(1);
        m_server.reset();
    }

    void fmtIntelTime_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        // Now is 2024-05-09 12:00:00 local time (UTC+8).
        QTest::newRow("empty") << ""
                               << "";
        // The row values are whole minutes rounded down: 90 seconds reads as one minute, and 59
        // minutes 59 seconds reads as 59 minutes. A time 59 seconds ahead of now reads the same as
        // "just now".
        QTest::newRow("90 seconds") << "2024-05-09T11:58:30"
                                    << "1分钟前";
        QTest::newRow("59 seconds ahead") << "2024-05-09T12:00:59"
                                          << "刚刚";
        QTest::newRow("59 minutes") << "2024-05-09T11:00:01"
                                    << "59分钟前";
        // A Z time of 01:00 is 09:00 at UTC+8, three hours before noon. A time of 04:00 at +06:00
        // is 22:00 UTC on the day before, which is 06:00 locally, six hours before noon.
        QTest::newRow("3 hours, Z converted") << "2024-05-09T01:00:00Z"
                                              << "3小时前";
        QTest::newRow("offset converted") << "2024-05-09T04:00:00+06:00"
                                          << "6小时前";
        QTest::newRow("29 days") << "2024-04-10T12:00:00"
                                 << "29天前";
        // Past 29 days the text switches to month and day. Fractional seconds still parse, and a
        // time over a year old shows no year. Text that cannot be parsed is returned as it came.
        QTest::newRow("45 days: month and day") << "2024-03-25T09:00:00.123456"
                                                << "3月25日";
        QTest::newRow("a year ago, no year") << "2023-05-01T09:00:00"
                                             << "5月1日";
        QTest::newRow("unreadable") << "上周"
                                    << "上周";
    }
    void fmtIntelTime() {
        QFETCH(QString, text);
        QFETCH(QString, shown);
        // Passing now explicitly keeps every row independent of the real clock. The value is a
        // local time, against which the converted rows are measured.
        const QDateTime now(QDate(2024, 5, 9), QTime(12, 0));
        QCOMPARE(IntelligencePanelState::fmtIntelTime(text, now), shown);
    }

    void labels() {
        QCOMPARE(IntelligencePanelState::categoryLabel("competitor"), QStringLiteral("竞品"));
        // "policy" has no label of its own and is shown as its raw key, yet it still gets a
        // colour. An empty impact reads as low.
        QCOMPARE(IntelligencePanelState::categoryLabel("policy"), QStringLiteral("policy"));
        QCOMPARE(IntelligencePanelState::categoryColor("policy"), QColor(0x3B6CFF));
        QCOMPARE(IntelligencePanelState::sentimentPill("mixed").text, QStringLiteral("中性"));
        QCOMPARE(IntelligencePanelState::impactPill("high").text, QStringLiteral("影响 高"));
        QCOMPARE(IntelligencePanelState::impactPill("").text, QStringLiteral("影响 低"));
    }

    void search_data() {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QList<qint64>>("shown");
        QTest::newRow("blanks show every card") << "   " << QList<qint64>{1, 2, 3};
        // Filtering ignores case and also looks at the source. Two words, one found in the title
        // and one in the summary, still find card 2. Surrounding blanks are trimmed, and a blank
        // query shows all three cards.
        QTest::newRow("case-blind") << "SAAS" << QList<qint64>{1};
        QTest::newRow("source") << "36氪" << QList<qint64>{2};
        QTest::newRow("across title and summary") << "融资 资金" << QList<qint64>{2};
        QTest::newRow("trimmed") << "  降价 " << QList<qint64>{1};
        QTest::newRow("nothing") << "没有这条" << QList<qint64>{};
    }
    void search() {
        QFETCH(QString, query);
        QFETCH(QList<qint64>, shown);
        Json a = card(1, "竞品 SaaS 降价");
        Json b = card(2, "竞品完成融资");
        b["summary"] = "资金用于扩张";
        b["source"] = "36氪";
        Json c = card(3, "行业报告");
        // A null summary must not break matching on card 3.
        c["summary"] = nullptr;
        m_server->on("GET", kCards, cardsOf({a, b, c}));
        auto state = newState();
        test::await(state->load());
        const int before = m_server->count(kCards);
        state->setSearchText(query);
        QCOMPARE(ids(state->filtered()), shown);
        QCOMPARE(m_server->count(kCards), before); // the search never asks the server
    }

    // The dot counts the whole list, also a card the search hides.
    void unreadCountsWholeList() {
        m_server->on("GET", kCards, cardsOf({card(1, "已读", true), card(2, "未读", false)}));
        auto state = newState();
        test::await(state->load());
        // The search leaves only read card 1 visible, but unread card 2 still counts towards
        // hasUnread.
        state->setSearchText("已读");
        QCOMPARE(ids(state->filtered()), QList<qint64>{1});
        QVERIFY(state->hasUnread());
    }

    void switchCategory() {
        m_server->on("GET", kCards, cardsOf({card(1, "一")}));
        auto state = newState();
        test::await(state->load());
        test::await(state->open(state->cards()[0]));
        QVERIFY(state->openCard());
        state->setSearchText("一");

        const int before = m_server->count(kCards);
        // "all" is already the selected category, so nothing is reloaded and the open card stays
        // open.
        state->switchCat("all");
        QCOMPARE(m_server->count(kCards), before); // the selected one: no reload
        QVERIFY(state->openCard());

        // hold keeps the reply back until release, so the loading state can be checked while the
        // request is pending.
        m_server->hold("GET", kCards, cardsOf({card(7, "竞品")}));
        state->switchCat("competitor");
        // Changing the category closes the open card and starts a load at once, but keeps the
        // search text. The request carries the new category as a query parameter.
        QVERIFY(!state->openCard());
        QVERIFY(state->loading());
        QCOMPARE(state->searchText(), QStringLiteral("一"));
        QVERIFY(QTest::qWaitFor([&] { return m_server->heldCount("GET", kCards) == 1; }, 5000));
        QCOMPARE(m_server->last(kCards)->query.value("category"), QStringLiteral("competitor"));
        m_server->release("GET", kCards);
        QVERIFY(QTest::qWaitFor([&] { return !state->loading(); }, 5000));
        QCOMPARE(ids(state->cards()), QList<qint64>{7});
    }

    // An earlier category's reply arriving late never replaces the current list.
    void staleCategoryReplyDropped() {
        auto gate = std::make_shared<std::atomic<bool>>(false);
        // The handler runs on the server side. A request for "public" is answered at once, while
        // any other category waits for the gate and then answers with card 9.
        m_server->on("GET", kCards, [gate](const test::RecordedRequest& r) {
            if (r.query.value("category") == "public")
                return cardsOf({card(2, "舆情")});
            waitFor(*gate);
            return cardsOf({card(9, "迟到的全部")});
        });
        auto state = newState();
        // The first load is not awaited; it reaches the gated branch and stays there.
        state->load();
        QVERIFY(QTest::qWaitFor([&] { return m_server->count(kCards) == 1; }, 5000));
        state->switchCat("public");
        QVERIFY(QTest::qWaitFor([&] { return !state->loading(); }, 5000));
        // Opening the gate lets the older reply arrive, and the 150 ms wait gives it time to land.
        // The list must still hold only card 2.
        gate->store(true);
        QTest::qWait(150);
        QCOMPARE(ids(state->cards()), QList<qint64>{2});
    }

    // A quiet tick answered before the spinner's own load does not leave the spinner turning,
    // and the older reply does not replace the newer list.
    void overtakenLoadStillEndsSpinner() {
        auto gate = std::make_shared<std::atomic<bool>>(false);
        auto calls = std::make_shared<std::atomic<int>>(0);
        // The first request waits for the gate and answers with one card. Every later request
        // answers at once with two.
        m_server->on("GET", kCards, [gate, calls](const test::RecordedRequest&) {
            if (++*calls == 1) {
                waitFor(*gate);
                return cardsOf({card(1, "一")});
            }
            return cardsOf({card(1, "一"), card(2, "二")});
        });
        auto state = newState();
        // The first call here is the load with the spinner and stays blocked. The second call,
        // load(true), is the quiet one; it finishes first and brings two cards while the spinner
        // is still on.
        state->load(false);
        QVERIFY(QTest::qWaitFor([&] { return m_server->count(kCards) == 1; }, 5000));
        test::await(state->load(true));
        QVERIFY(state->loading());
        QCOMPARE(state->cards().size(), 2);
        // The blocked reply then ends the spinner, but its single card must not replace the newer
        // two.
        gate->store(true);
        QTRY_VERIFY(!state->loading());
        QCOMPARE(state->cards().size(), 2);
    }

    // A tick re-reads the list and refreshes the open card by id; a list without it leaves the
    // card as it was.
    // A card list that could not be read is not an empty one: the cards shown stay, a load the
    // user waits for says why, and "重试" reads the list again. A valid empty list has no failure.
    void aFailedLoadIsNotAnEmptyList_data() {
        QTest::addColumn<bool>("hadCards");
        QTest::addColumn<bool>("quiet");
        QTest::addColumn<bool>("failureShown");
        // Per row: whether cards were loaded before, whether the failing load is quiet, and
        // whether a failure is reported. A quiet reload over existing cards fails without a
        // report. In every row the earlier cards stay.
        QTest::newRow("the first load") << false << false << true;
        QTest::newRow("a load over cards") << true << false << true;
        QTest::newRow("the quiet reload over cards") << true << true << false;
    }
    void aFailedLoadIsNotAnEmptyList() {
        QFETCH(bool, hadCards);
        QFETCH(bool, quiet);
        QFETCH(bool, failureShown);
        auto state = newState();
        if (hadCards) {
            m_server->on("GET", kCards, cardsOf({card(1, "一")}));
            test::await(state->load());
        }
        // A 503 reply whose error text the failure message has to include.
        m_server->on("GET", kCards, FakeReply::json(R"({"error":"情报服务维护中"})", 503));
        test::await(state->load(quiet));
        QVERIFY(!state->loading());
        QCOMPARE(ids(state->cards()), hadCards ? QList<qint64>{1} : QList<qint64>{});
        QCOMPARE(bool(state->loadFailure()), failureShown);
        if (failureShown)
            QVERIFY2(state->loadFailure()->contains(QStringLiteral("情报服务维护中")), qPrintable(*state->loadFailure()));

        m_server->on("GET", kCards, cardsOf({}));
        // retryLoad turns loading on before it returns, and its empty list then clears the
        // failure.
        state->retryLoad();
        QVERIFY(state->loading());
        QTRY_VERIFY(!state->loading());
        QVERIFY(!state->loadFailure());
        QVERIFY(state->cards().isEmpty()); // the server's empty list, as it says
    }

    // The consultation history: a failed read keeps the consultations listed before and says why.
    void aFailedHistoryReadKeepsTheList() {
        m_server->on("GET", kConsultations, FakeReply::json(R"({"items":[{"id":1,"title":"竞品定价"}]})"));
        auto state = newState();
        test::await(state->loadHistory());
        QCOMPARE(state->consultations().size(), 1);
        QVERIFY(!state->historyFailure());
        // A 500 reply keeps the one consultation listed before and sets the failure. A later valid
        // empty list empties the list and clears the failure.
        m_server->on("GET", kConsultations, FakeReply::json(R"({"error":"busy"})", 500));
        test::await(state->loadHistory());
        QCOMPARE(state->consultations().size(), 1);
        QVERIFY(state->historyFailure());
        m_server->on("GET", kConsultations, FakeReply::json(R"({"items":[]})"));
        test::await(state->loadHistory());
        QVERIFY(state->consultations().isEmpty());
        QVERIFY(!state->historyFailure());
    }

    void tickRefreshesOpenCard() {
        m_server->on("GET", kCards, cardsOf({card(1, "旧标题"), card(2, "二")}));
        auto state = newState();
        test::await(state->load());
        test::await(state->open(state->cards()[0]));
        QCOMPARE(state->openCard()->title, QStringLiteral("旧标题"));

        // The new list puts card 1 second, with a new title and set to read and bookmarked. The
        // tick finds the open card by its id, not by its position.
        m_server->on("GET", kCards, cardsOf({card(2, "二"), card(1, "新标题", true, true)}));
        IntelligencePanelState::Timings t;
        t.reload = std::chrono::milliseconds{20};
        state->setTimings(t);
        // Starting with a 20 ms interval makes ticks come quickly. The spinner stays off during
        // them.
        state->start();
        QTRY_VERIFY(state->openCard()->isBookmarked);
        QCOMPARE(state->openCard()->title, QStringLiteral("新标题"));
        QVERIFY(!state->loading());

        // Once card 1 drops out of the list, the open card keeps the last values it was given.
        m_server->on("GET", kCards, cardsOf({card(2, "二")}));
        QTRY_COMPARE(ids(state->cards()), QList<qint64>{2});
        QCOMPARE(state->openCard()->id, 1);
        QCOMPARE(state->openCard()->title, QStringLiteral("新标题"));
    }

    void openMarksReadThenReloads() {
        m_server->on("POST", "/vantrel/api/intel/5/read", FakeReply::json(R"({"ok":true})"));
        // The first list has card 5 unread and the second has it read. The read flag seen after
        // open therefore comes from the reload that follows the mark.
        m_server->onSequence("GET", kCards, {cardsOf({card(5, "五")}), cardsOf({card(5, "五", true)})});
        auto state = newState();
        test::await(state->load());
        test::await(state->open(state->cards()[0]));
        QCOMPARE(m_server->count("/vantrel/api/intel/5/read"), 1);
        QVERIFY(state->openCard()->isRead);
        QVERIFY(!state->hasUnread());
        state->closeCard();
        QVERIFY(!state->openCard());
    }

    // With the server gone the tapped card opens after the failed mark and reload; the list it
    // was tapped in stays.
    void openWhileUnreachable() {
        m_server->on("GET", kCards, cardsOf({card(3, "三")}));
        auto state = newState();
        test::await(state->load());
        // A copy is taken before the server goes, because the test still opens the card
        // afterwards.
        const api::IntelCard tapped = state->cards()[0];
        // Destroying the server makes both the mark and the quiet reload fail, yet open still
        // completes with the tapped card and keeps the list.
        m_server.reset();
        test::await(state->open(tapped));
        QVERIFY(state->openCard());
        QCOMPARE(state->openCard()->title, QStringLiteral("三"));
        QCOMPARE(ids(state->cards()), QList<qint64>{3});
        QVERIFY(!state->loadFailure()); // a quiet reload does not put a failure over the list
        m_server = std::make_unique<FakeTenantServer>();
    }

    void bookmarkFollowsReload() {
        // The bookmark route fails with 500, and the following reload reports card 4 as
        // bookmarked. The flag follows the reload, not the failed reply.
        m_server->on("POST", "/vantrel/api/intel/4/bookmark", FakeReply::json(R"({"error":"busy"})", 500));
        m_server->onSequence("GET", kCards,
                             {cardsOf({card(4, "四")}), cardsOf({card(4, "四", false, true)})});
        auto state = newState();
        test::await(state->load());
        test::await(state->toggleBookmark(state->cards()[0]));
        QVERIFY(m_server->count("/vantrel/api/intel/4/bookmark") >= 1);
        QVERIFY(state->cards()[0].isBookmarked);
    }

    void openUrl_data() {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("desktopOpens");
        QTest::addColumn<QString>("opened"); // what the desktop was handed
        QTest::addColumn<QString>("notice"); // "" for none
        // Per row: the card's source address, whether the desktop handler reports success, what it
        // was handed, and the expected notice. A refused or non-web address produces a notice
        // naming the card title. A file or script address is never handed to the desktop, and an
        // empty address does nothing.
        QTest::newRow("https") << "https://news.example.com/a?b=1" << true << "https://news.example.com/a?b=1"
                               << "";
        QTest::newRow("the desktop refuses")
            << "https://news.example.com/2024/a.html?b=1" << false
            << "https://news.example.com/2024/a.html?b=1" << QStringLiteral("无法打开：竞品 A 发布新品");
        QTest::newRow("empty") << "" << true << ""
                               << "";
        QTest::newRow("not a web address")
            << "file:///etc/passwd" << true << "" << QStringLiteral("无法打开：竞品 A 发布新品");
        QTest::newRow("script") << "javascript:alert(1)" << true << ""
                                << QStringLiteral("无法打开：竞品 A 发布新品");
    }
    void openUrl() {
        QFETCH(QString, address);
        QFETCH(bool, desktopOpens);
        QFETCH(QString, opened);
        QFETCH(QString, notice);
        QStringList launched;
        // The handler records each address it gets and returns the row's answer, which lets a row
        // simulate the desktop refusing to open it.
        platform::Launcher::setHandler([&launched, desktopOpens](const QUrl& url) {
            launched << url.toString();
            return desktopOpens;
        });
        api::IntelCard c;
        c.sourceUrl = address;
        c.title = QStringLiteral("竞品 A 发布新品");
        auto state = newState();
        QSignalSpy notices(state.get(), &IntelligencePanelState::notice);
        state->openUrl(c);
        QCOMPARE(launched, opened.isEmpty() ? QStringList() : QStringList{opened});
        QCOMPARE(notices.size(), notice.isEmpty() ? 0 : 1);
        if (!notice.isEmpty())
            QCOMPARE(notices.first().first().toString(), notice);
    }

    // The analyst.

    void firstQuestionCreatesConsultation() {
        // Create returns id 42, and the ask route streams one token followed by done.
        m_server->on("POST", kConsultations, FakeReply::json(R"({"id":42})"));
        m_server->on("POST", consultationAsk(42),
                     FakeReply::sse(sseFrame("token", R"({"text":"答"})") + sseFrame("done", "{}")));
        auto state = newState();
        ask(*state, "  哪些竞品值得关注？ ");
        // The question is trimmed of its surrounding blanks, and the trimmed text is sent both to
        // create the consultation and to ask in it.
        QCOMPARE(bodyOf(*m_server->last(kConsultations)), (Json{{"question", "哪些竞品值得关注？"}}));
        QCOMPARE(bodyOf(*m_server->last(consultationAsk(42))), (Json{{"question", "哪些竞品值得关注？"}}));
        QCOMPARE(state->consultationId(), std::optional<qint64>(42));
        QCOMPARE(state->turns(), (QList<api::IntelMsg>{{"user", "哪些竞品值得关注？"}, {"assistant", "答"}}));

        // The second question reuses consultation 42. There is only one create, two asks and no
        // free ask.
        ask(*state, "继续");
        QCOMPARE(m_server->count(kConsultations), 1); // the same consultation continues
        QCOMPARE(m_server->count(consultationAsk(42)), 2);
        QCOMPARE(m_server->count(kAsk), 0);
    }

    // A failed create asks freely with every earlier turn, and the next question tries again.
    void failedCreateAsksWithHistory() {
        m_server->on("POST", kConsultations, FakeReply::json(R"({"detail":"down"})", 503));
        // The stream has no done frame, so the stream ending by itself has to end the answer.
        m_server->on("POST", kAsk, FakeReply::sse(sseFrame("token", R"({"text":"A"})")));
        auto state = newState();
        ask(*state, "一");
        // The first free ask sends an empty history; the current question goes only in "question".
        QCOMPARE(bodyOf(*m_server->last(kAsk)), (Json{{"question", "一"}, {"history", Json::array()}}));
        ask(*state, "二");
        // Each question after a failed create tries to create again. The history then holds the
        // earlier user and assistant turns as role and content.
        QVERIFY(m_server->count(kConsultations) >= 2);
        const Json history = Json::array(
            {Json{{"role", "user"}, {"content", "一"}}, Json{{"role", "assistant"}, {"content", "A"}}});
        QCOMPARE(bodyOf(*m_server->last(kAsk)), (Json{{"question", "二"}, {"history", history}}));
        QVERIFY(!state->consultationId());
    }

    void answerEvents_data() {
        QTest::addColumn<QByteArray>("stream");
        QTest::addColumn<QString>("answer");
        // An error after text adds a blank line and a warning, and a later token continues
        // straight after it, giving "A\n\n⚠️ XB". An error that comes first adds no blank line. An
        // error without a message uses a default text, and error data that is not a map leaves
        // only the warning mark.
        QTest::newRow("tokens, an error between")
            << sseFrame("token", R"({"text":"A"})") + sseFrame("error", R"({"message":"X"})") +
                   sseFrame("token", R"({"text":"B"})") + sseFrame("done", "{}")
            << "A\n\n⚠️ XB";
        QTest::newRow("error first") << sseFrame("error", R"({"message":"X"})") << "⚠️ X";
        QTest::newRow("error without message") << sseFrame("error", R"({"code":1})") << "⚠️ 出错了";
        QTest::newRow("error whose data is not a map") << sseFrame("error", "oops") << "⚠️ ";
        // A numeric text 7 appears as "7". A token without text and a token whose data is a bare
        // string add nothing. Event types other than token and error change nothing.
        QTest::newRow("numeric token, token without text")
            << sseFrame("token", R"({"text":7})") + sseFrame("token", "{}") + sseFrame("token", "\"z\"")
            << "7";
        QTest::newRow("other events change nothing") << sseFrame("status", R"({"text":"不显示"})") << "";
    }
    void answerEvents() {
        QFETCH(QByteArray, stream);
        QFETCH(QString, answer);
        m_server->on("POST", kConsultations, FakeReply::json(R"({"id":3})"));
        m_server->on("POST", consultationAsk(3), FakeReply::sse(stream));
        auto state = newState();
        ask(*state, "问");
        QCOMPARE(state->turns().last(), api::IntelMsg("assistant", answer));
    }

    void refusedStream_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("signsOut");
        QTest::newRow("500") << 500 << false;
        QTest::newRow("401") << 401 << true;
    }
    void refusedStream() {
        QFETCH(int, status);
        QFETCH(bool, signsOut);
        m_server->on("POST", kConsultations, FakeReply::json(R"({"id":3})"));
        // The ask route answers with a plain JSON error and a status code instead of a stream.
        m_server->on("POST", consultationAsk(3), FakeReply::json(R"({"error":"服务繁忙"})", status));
        auto state = newState();
        QSignalSpy expired(m_session->api().get(), SIGNAL(sessionExpired()));
        ask(*state, "问");
        const QString shown = state->turns().last().content;
        QVERIFY2(shown.startsWith(QStringLiteral("⚠️ ")), qPrintable(shown));
        // A 500 shows the status and the server's error text. A 401 shows a sign-in message and
        // triggers the session's sessionExpired signal.
        if (status == 500)
            QCOMPARE(shown, QStringLiteral("⚠️ HTTP 500: 服务繁忙"));
        else
            QCOMPARE(shown, QStringLiteral("⚠️ 登录已失效，请重新登录"));
        QCOMPARE(expired.count() > 0, signsOut);
        QVERIFY(!state->busy());
    }

    // While an answer streams the typed question stays in the field and nothing is sent.
    void enterWhileStreaming() {
        m_server->on("POST", kConsultations, FakeReply::json(R"({"id":3})"));
        // The test drives this stream itself through send and close.
        auto channel = m_server->sse("POST", consultationAsk(3));
        auto state = newState();
        state->setChatInput("第一个");
        state->submitChatInput();
        QCOMPARE(state->chatInput(), QString());
        QVERIFY(state->busy());
        QVERIFY(QTest::qWaitFor([&] { return channel->isOpen(); }, 5000));
        state->setChatInput("第二个");
        // While busy, submitting keeps the typed text and adds no turn. The two turns present are
        // the first question and its answer, whose text is still to come.
        state->submitChatInput();
        QCOMPARE(state->chatInput(), QStringLiteral("第二个"));
        QCOMPARE(state->turns().size(), 2);
        channel->send("token", R"({"text":"好"})");
        channel->close();
        QTRY_VERIFY(!state->busy());
        QCOMPARE(m_server->count(consultationAsk(3)), 1);
        QCOMPARE(state->turns().last().content, QStringLiteral("好"));
    }

    // Opening another consultation ends the running answer and clears busy; a late create result
    // of the superseded question is ignored.
    void openingAnotherSupersedes() {
        // The create reply (id 99) is held, so the question is still waiting for its consultation
        // when another one is opened.
        m_server->hold("POST", kConsultations, FakeReply::json(R"({"id":99})"));
        m_server->on("GET", kConsultations + "/8",
                     FakeReply::json(R"({"messages":[{"role":"user","content":"旧问题"},
                                                     {"role":"assistant","content":"旧回答"}]})"));
        auto state = newState();
        state->sendQuestion("新问题");
        QVERIFY(state->busy());
        QVERIFY(QTest::qWaitFor([&] { return m_server->heldCount("POST", kConsultations) == 1; }, 5000));
        // Opening consultation 8 ends busy at once. The late create result is then ignored: the id
        // stays 8 and nothing is ever asked under 99.
        test::await(state->openConsultation(8));
        QVERIFY(!state->busy());
        QCOMPARE(state->consultationId(), std::optional<qint64>(8));
        m_server->release("POST", kConsultations);
        QTest::qWait(100);
        QCOMPARE(state->consultationId(), std::optional<qint64>(8));
        QCOMPARE(state->turns().size(), 2);
        QCOMPARE(state->turns().first().content, QStringLiteral("旧问题"));
        QCOMPARE(m_server->count(consultationAsk(99)), 0);

        // A new consultation clears the turns and the id but keeps the chat open.
        state->newConsultation();
        QVERIFY(state->turns().isEmpty());
        QVERIFY(!state->consultationId());
        QVERIFY(state->chatOpen());
    }

    // A consultation that cannot be read shows the greeting yet keeps its id.
    void unreadableConsultationKeepsId() {
        // The read fails with 500, so no turns show and one notice gives the HTTP status. Asking
        // afterwards continues under id 8 without creating a consultation.
        m_server->on("GET", kConsultations + "/8", FakeReply::json("{}", 500));
        m_server->on("POST", consultationAsk(8), FakeReply::sse(sseFrame("token", R"({"text":"续"})")));
        auto state = newState();
        QSignalSpy notices(state.get(), &IntelligencePanelState::notice);
        test::await(state->openConsultation(8));
        QVERIFY(state->turns().isEmpty());
        QCOMPARE(notices.size(), 1); // the user is told why no turns show
        QVERIFY(notices.first().first().toString().startsWith(QStringLiteral("加载失败：HTTP 500")));
        ask(*state, "接着问");
        QCOMPARE(m_server->count(kConsultations), 0);
        QCOMPARE(m_server->count(consultationAsk(8)), 1);
    }

    void chatAndHistoryFlags() {
        // The second item has no title or time and zero messages, which leaves its meta text
        // empty.
        m_server->on(
            "GET", kConsultations,
            FakeReply::json(R"({"items":[{"id":1,"title":"竞品定价","updatedAt":"2024-05-09T10:00:00",
                                          "messageCount":4},{"id":2,"messageCount":0}]})"));
        auto state = newState();
        // With a fixed clock of noon, an update at 10:00 reads as two hours ago in the meta text.
        state->setClock([] { return QDateTime(QDate(2024, 5, 9), QTime(12, 0)); });
        state->toggleChat();
        // Showing the history starts its load at once, so historyLoading is already true on
        // return.
        state->toggleHistory();
        QVERIFY(state->historyShown());
        QVERIFY(state->historyLoading());
        QTRY_VERIFY(!state->historyLoading());
        QCOMPARE(state->consultations().size(), 2);
        QCOMPARE(state->consultationMeta(state->consultations()[0]), QStringLiteral("2小时前 · 4 条对话"));
        QCOMPARE(state->consultationMeta(state->consultations()[1]), QString());

        // "×" then "代阅读": the chat, not the history pane.
        state->closeChat();
        QVERIFY(!state->chatOpen() && !state->historyShown());
        state->toggleChat();
        QVERIFY(state->chatOpen() && !state->historyShown());
    }
};

QTEST_MAIN(TestIntelligencePanel)
#include "tst_intelligence_panel.moc"
