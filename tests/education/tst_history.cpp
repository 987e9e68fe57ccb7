// The practice history against the fake tenant server: day headings with a fixed clock, grouping,
// pages of 20 asked for within 200 px of the end, a failed page retried, the filter restarting
// the list (also while a page of the old filter is on its way), and the rows' texts.

#include "education/history_dialog.h"
#include "education/history_dialog_state.h"

#include "learning_fixture.h"
#include "ui/overlay.h"

#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>

using namespace vantrel;
using namespace vantrel::education;
using namespace vantrel::test;
using api::Json;

namespace {

// Fixed local clock handed to every state and dialog in this file, so each day heading is worked
// out against 10 April 2026 09:30 and not against the machine's date. Rows below shift it by hours
// or days.
const QDateTime kNow(QDate(2026, 4, 10), QTime(9, 30));

// Renders a time as ISO 8601 text, the form most createdAt values take in these rows.
QString localIso(const QDateTime& t) {
    return t.toString(Qt::ISODate);
}

// A page of `n` attempts starting at `from` of `total`.
FakeReply page(int from, int n, int total, const char* createdAt = "") {
    // Item ids run from `from` to `from + n - 1`, so an id is also the attempt's position in the
    // whole list. hasMore is true while items remain past this page: page(20, 20, 45) holds ids
    // 20..39 with hasMore 40 < 45, and page(40, 5, 45) ends with hasMore false.
    Json items = Json::array();
    for (int i = from; i < from + n; ++i)
        items.push_back(Json{{"exerciseId", i},
                             {"subject", "math"},
                             {"type", "single"},
                             {"prompt", "第" + std::to_string(i) + "题"},
                             {"createdAt", createdAt}});
    return FakeReply::json(
        api::dumpJson(Json{{"ok", true}, {"items", items}, {"hasMore", from + n < total}, {"total", total}}));
}

} // namespace

// Each slot drives a HistoryDialogState or a HistoryDialog against the fixture's fake server, and
// checks the requests that server recorded.
class TestHistory : public QObject, public LearningFixture {
    Q_OBJECT
    const QString path = QStringLiteral("/learning/history");

    // A new state for each test, filtered on subject math and grade 高一 with the third filter left
    // empty. Its clock always returns kNow; paging checks that the subject and grade reach the
    // query.
    std::unique_ptr<HistoryDialogState> state() {
        return std::make_unique<HistoryDialogState>(session, QStringLiteral("math"), QStringLiteral("高一"),
                                                    std::nullopt, [] { return kNow; });
    }
    // The offset query value of the request-th recorded request on the history path, in send
    // order. The index must be below the number of requests recorded so far.
    QString offsetOf(int request) const {
        return server->requests(apiPath(path)).at(request).query.value("offset");
    }

private slots:
    // Every test function runs between its own setUpSession and tearDownSession, so routes and
    // recorded requests never carry over.
    void init() { setUpSession(); }
    void cleanup() { tearDownSession(); }

    // An hour before kNow and an hour after it both read 今天, so the heading goes by calendar day
    // and not by elapsed time. Other years and future dates show month and day only. The zoned
    // row's expected text goes through toLocalTime, so it holds in any time zone. Empty and
    // unparsable text both fall to 更早.
    void dateLabel_data() {
        QTest::addColumn<QString>("createdAt");
        QTest::addColumn<QString>("label");
        QTest::newRow("today") << localIso(kNow.addSecs(-3600)) << "今天";
        QTest::newRow("today, later") << localIso(kNow.addSecs(3600)) << "今天";
        QTest::newRow("yesterday") << localIso(kNow.addDays(-1)) << "昨天";
        QTest::newRow("space separator")
            << kNow.addDays(-1).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) << "昨天";
        QTest::newRow("earlier year") << "2023-03-05T08:00:00"
                                      << "3月5日";
        QTest::newRow("future") << "2027-12-25T08:00:00"
                                << "12月25日";
        QTest::newRow("with zone")
            << QDateTime(QDate(2025, 11, 2), QTime(12, 0), Qt::UTC).toString(Qt::ISODate)
            << QDateTime(QDate(2025, 11, 2), QTime(12, 0), Qt::UTC)
                   .toLocalTime()
                   .toString(QStringLiteral("M月d日"));
        QTest::newRow("empty") << ""
                               << "更早";
        QTest::newRow("not a time") << "昨天下午"
                                    << "更早";
    }
    void dateLabel() {
        QFETCH(QString, createdAt);
        QFETCH(QString, label);
        // dateLabel is static and takes "now" as an argument, so no state or server is involved.
        QCOMPARE(HistoryDialogState::dateLabel(createdAt, kNow), label);
    }

    // Groups keep the order their label first occurs; 5 March of any year is one group.
    void groups() {
        Json items = Json::array();
        for (const char* at :
             {"2026-04-10T08:00:00", "2025-03-05T08:00:00", "", "2024-03-05T08:00:00", "2026-04-10T07:00:00"})
            items.push_back(Json{{"exerciseId", 1}, {"createdAt", at}});
        // One fixed reply for every GET on the history path.
        server->on("GET", apiPath(path),
                   FakeReply::json(api::dumpJson(Json{{"items", items}, {"total", 5}})));
        auto s = state();
        s->loadMore();
        // The reply arrives through the event loop, so the count is polled rather than read at
        // once.
        QTRY_COMPARE(s->items().size(), 5);
        QStringList labels;
        QList<int> sizes;
        for (const auto& g : s->groups()) {
            labels << g.label;
            sizes << g.items.size();
        }
        QCOMPARE(labels, (QStringList{"今天", "3月5日", "更早"}));
        QCOMPARE(sizes, (QList<int>{2, 2, 1}));
    }

    // Titles keep at most 40 UTF-16 units and add an ellipsis past that. In the pair row, 39
    // characters plus an emoji (two units) would be cut inside the emoji at 40, so the title stops
    // at 39. With no subject or type, the subtitle is two empty parts around the separator. A
    // knowledge point is used as the title in place of the prompt. Score 7.5 shows as 8分, and a
    // null score is left out.
    void rowTexts_data() {
        QTest::addColumn<QString>("attempt");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("subtitle");
        const QString forty(40, QChar(u'题'));
        QTest::newRow("41 characters")
            << QString(R"({"prompt":"%1末","subject":"math","type":"fill"})").arg(forty) << forty + "…"
            << "数学 · 填空";
        QTest::newRow("exactly 40") << QString(R"({"prompt":"%1","subject":"math","type":"fill"})").arg(forty)
                                    << forty << "数学 · 填空";
        QTest::newRow("cut at a pair") << QString(R"({"prompt":"%1😀😀"})").arg(QString(39, QChar(u'字')))
                                       << QString(39, QChar(u'字')) + "…"
                                       << " · ";
        QTest::newRow("point, score 7.5")
            << R"({"knowledgePoint":"函数","subject":"math","type":"single","score":7.5})"
            << "函数"
            << "数学 · 单选 · 8分";
        QTest::newRow("subject only") << R"({"subject":"physics","type":"judge","score":null})"
                                      << "物理"
                                      << "物理 · 判断";
    }
    void rowTexts() {
        QFETCH(QString, attempt);
        QFETCH(QString, title);
        QFETCH(QString, subtitle);
        const RecentAttempt a = RecentAttempt::fromJson(*api::parseJson(attempt));
        QCOMPARE(HistoryDialogState::rowTitle(a), title);
        QCOMPARE(HistoryDialogState::rowSubtitle(a), subtitle);
    }

    // 45 attempts come in three pages, each asked for only after the last arrived.
    void paging() {
        // Serves whatever offset is asked for; qMin trims the last page to 45 - 40 = 5 items.
        server->on("GET", apiPath(path), [](const RecordedRequest& r) {
            const int offset = r.query.value("offset").toInt();
            return page(offset, qMin(20, 45 - offset), 45);
        });
        auto s = state();
        s->loadMore();
        // The first page is still in flight, so this call sends nothing and the count below stays
        // 1.
        s->loadMore(); // while loading: nothing
        QTRY_COMPARE(s->items().size(), 20);
        QCOMPARE(server->count(apiPath(path)), 1);
        QCOMPARE(s->total(), 45);
        // With scrolled(value, maximum), 400 - 100 = 300 left is more than 200, so no request. The
        // short wait gives one the chance to go out if it wrongly would.
        s->scrolled(100, 400); // more than 200 from the end
        QTest::qWait(20);
        QCOMPARE(server->count(apiPath(path)), 1);
        // 400 - 201 = 199 left is within 200, so the second page (offset 20) is asked for.
        s->scrolled(201, 400);
        QTRY_COMPARE(s->items().size(), 40);
        // 600 - 500 = 100 left brings the third page: offset 40, five items, hasMore false.
        s->scrolled(500, 600);
        QTRY_COMPARE(s->items().size(), 45);
        QVERIFY(!s->hasMore());
        // At the very end with hasMore false, nothing more is asked for, so the total stays at
        // three requests.
        s->scrolled(900, 900);
        QTest::qWait(20);
        QCOMPARE(server->count(apiPath(path)), 3);
        // Each offset equals the number of items already held: 0, 20, 40.
        QCOMPARE((QStringList{offsetOf(0), offsetOf(1), offsetOf(2)}), (QStringList{"0", "20", "40"}));
        const auto q = server->last(apiPath(path))->query;
        QCOMPARE(q.value("subject"), QStringLiteral("math"));
        QCOMPARE(q.value("grade"), QStringLiteral("高一"));
    }

    void failedPageIsRetried() {
        // The first request gets HTTP 500 and the second gets a page of 20 out of 30.
        server->onSequence("GET", apiPath(path), {FakeReply::json(R"({"error":"x"})", 500), page(0, 20, 30)});
        auto s = state();
        s->loadMore();
        QTRY_COMPARE(server->count(apiPath(path)), 1);
        // After the failure, loading ends with no items, which leaves scrolling free to ask again.
        QTRY_VERIFY(!s->loading());
        QVERIFY(s->items().isEmpty());
        // Distance 0 is within 200, so this sends the retry. The failed page did not move the
        // offset, which is why the second request also asks for offset 0.
        s->scrolled(0, 0);
        QTRY_COMPARE(s->items().size(), 20);
        QCOMPARE(offsetOf(1), QStringLiteral("0"));
    }

    // The filter restarts from the first page; a page of the old filter still on its way is dropped
    // and the new filter's first page is asked for at once.
    void filterChangeMidLoad() {
        // The first request's reply is held back until release(), which keeps a page of the old
        // filter on its way.
        server->hold("GET", apiPath(path), page(0, 20, 45));
        auto s = state();
        s->loadMore();
        QTRY_COMPARE(server->heldCount("GET", apiPath(path)), 1);
        // From here on, requests are answered with ids 100..102 and a total of 3, so the new
        // filter's rows can be told apart from the held page.
        server->on("GET", apiPath(path), page(100, 3, 3));
        // The items are cleared and the new first page is sent straight away, before the held
        // reply comes back.
        s->toggleWrong(true);
        QVERIFY(s->loading());
        QVERIFY(s->items().isEmpty());
        QTRY_COMPARE(s->items().size(), 3);
        QCOMPARE(server->last(apiPath(path))->query.value("onlyWrong"), QStringLiteral("1"));
        // The held old-filter page now arrives. It must be dropped, so the items and the total
        // stay at the new filter's 3.
        server->release("GET", apiPath(path));
        QTest::qWait(50);
        QCOMPARE(s->items().size(), 3);
        QCOMPARE(s->total(), 3);
        // Turning the filter off restarts again at offset 0, and the query leaves out the
        // onlyWrong key rather than sending it as 0.
        s->toggleWrong(false);
        QTRY_COMPARE(server->count(apiPath(path)), 3);
        QCOMPARE(offsetOf(2), QStringLiteral("0"));
        QVERIFY(!server->last(apiPath(path))->query.contains("onlyWrong"));
    }

    // The view: the spinner row alone while the first page loads, then the title's total and the
    // day groups; "只看错题" restarts the list; with nothing loaded "没有练习记录".
    void view() {
        // The first page is held, and every row is dated earlier on kNow's day, so all 20 fall
        // under one 今天 heading.
        server->hold("GET", apiPath(path), page(0, 20, 45, "2026-04-10T08:00:00"));
        QWidget window;
        window.resize(900, 600);
        window.show();
        QList<qint64> redo;
        // The dialog is a child of window, which deletes it. The redo callback records each
        // exercise id it is given, and the clock is fixed at kNow.
        auto* d = new HistoryDialog(
            &window, session, std::nullopt, QString(), std::nullopt, [&](qint64 id) { redo << id; },
            [] { return kNow; });
        d->openOverOpener();
        QTRY_COMPARE(server->heldCount("GET", apiPath(path)), 1);
        QVERIFY(child<QWidget>(d, "spinnerRow"));
        QVERIFY(!shown(child<QWidget>(d, "emptyText")));
        // Before any page arrives, the title shows a total of 0 and only the spinner row is
        // present.
        QCOMPARE(labelText(d, "dialogTitle"), QStringLiteral("📚 练习历史（0）"));
        server->release("GET", apiPath(path));
        QTRY_COMPARE(labelText(d, "dialogTitle"), QStringLiteral("📚 练习历史（45）"));
        QVERIFY(!child<QWidget>(d, "spinnerRow"));
        QCOMPARE(labelText(d, "dayHeading"), QStringLiteral("今天"));
        const QList<QAbstractButton*> rows = d->findChildren<QAbstractButton*>(QStringLiteral("historyRow"));
        QCOMPARE(rows.size(), 20);
        // Ids equal positions, so the fourth row redoes exercise 3.
        rows[3]->click();
        QCOMPARE(redo, QList<qint64>{3});

        // Scrolling near the end asks for the next page.
        QScrollBar* bar = d->list()->verticalScrollBar();
        // The scroll bar has no range until layout has placed the rows, so setting it earlier
        // would not reach the end.
        QTRY_VERIFY(bar->maximum() > 0);
        // The second page is dated a day earlier, so its rows come under a new 昨天 heading, which
        // makes two headings in all.
        server->on("GET", apiPath(path), page(20, 20, 45, "2026-04-09T08:00:00"));
        // At the maximum, no distance is left to the end, so the next page is asked for.
        bar->setValue(bar->maximum());
        QTRY_COMPARE(d->findChildren<QAbstractButton*>(QStringLiteral("historyRow")).size(), 40);
        QCOMPARE(d->findChildren<QLabel*>(QStringLiteral("dayHeading")).size(), 2);

        server->on("GET", apiPath(path),
                   FakeReply::json(R"({"ok":true,"items":[],"hasMore":false,"total":0})"));
        // The two filter buttons act as an exclusive pair: checking one unchecks the other. An
        // empty first page shows emptyText and no rows.
        child<QPushButton>(d, "filterWrong")->click();
        QVERIFY(child<QPushButton>(d, "filterWrong")->isChecked());
        QVERIFY(!child<QPushButton>(d, "filterAll")->isChecked());
        QTRY_VERIFY(shown(child<QWidget>(d, "emptyText")));
        QCOMPARE(d->findChildren<QAbstractButton*>(QStringLiteral("historyRow")).size(), 0);
        child<QPushButton>(d, "filterAll")->click();
        QVERIFY(child<QPushButton>(d, "filterAll")->isChecked());
        // Four requests in all: the first page, the second page, the wrong-only restart and the
        // restart for all.
        QTRY_COMPARE(server->count(apiPath(path)), 4);
    }
};

QTEST_MAIN(TestHistory)
#include "tst_history.moc"
