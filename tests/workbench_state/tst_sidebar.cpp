// The sidebar's rows per pane, their order, the feature switches, the education filter, the
// directory search and the keyboard walk.
#include "api/json_read.h"
#include "core/intel_seen.h"
#include "state_fixture.h"

#include <future>

using namespace vantrel;
using namespace vantrel::test;
using workbench::ConvKind;
using workbench::ListRow;
using workbench::PaneMode;

// Drives the workbench state's sidebar lists against a fake server and checks the rows they build.
// Each test sets up a session with an edition and a user, opens the state, then feeds employees,
// peers and groups through setters, or registers fake replies and runs the matching load or search
// task. It then calls buildRows, or reads the stored rows(), and compares titles and row fields.
// The helpers build those inputs; init resets the fixture's shared notices and change count, and
// cleanup lets pending selections finish before the state is torn down. The metatype declaration
// lets api::Json be used as a data-driven test column.
Q_DECLARE_METATYPE(api::Json)

class TstSidebar : public QObject, protected StateFixture {
    Q_OBJECT

    // The reception queue with `waiting` visitors waiting, read by the lists.
    void serveReception(int waiting) {
        // Builds `waiting` queue items, each needing a human, with text ids counting from one; for
        // example, 3 gives "1", "2" and "3". The reply also marks the user as a receptionist, so
        // any call, even with 0, turns the reception entry row and panel on.
        api::Json items = api::Json::array();
        for (int i = 0; i < waiting; ++i)
            items.push_back({{"id", std::to_string(i + 1)}, {"needs_human", true}});
        // The reply is registered before loadReception runs, because the task fetches it.
        server->on("GET", apiPath(u"/reception/queue"_qs),
                   FakeReply::json(api::dumpJson(api::Json{{"isReceptionist", true}, {"items", items}})));
        // A failed check here returns from this helper only, so the calling test goes on after it.
        QVERIFY(runTask(state->lists().loadReception()).ok());
        QCOMPARE(state->lists().receptionWaiting(), waiting);
    }
    // The newest intelligence time, read by the lists.
    void serveIntel(const QString& latestAt) {
        // The unread count is fixed at 1; only latestAt varies. After the load it is the time the
        // intelligence entry row sorts by and the value that opening the panel records as seen.
        server->on(
            "GET", apiPath(u"/intel/unread"_qs),
            FakeReply::json(api::dumpJson(api::Json{{"count", 1}, {"latestAt", latestAt.toStdString()}})));
        QVERIFY(runTask(state->lists().loadIntel()).ok());
        QCOMPARE(state->lists().intelLatestAt(), latestAt);
    }

    // Rebuilds the rows on every call, so the titles reflect the latest setters and replies, in
    // the list's own sort order.
    QStringList titles() {
        QStringList out;
        for (const ListRow& row : state->lists().buildRows())
            out << row.title;
        return out;
    }
    // Reads the stored rows without rebuilding, so callers run buildRows or titles first. It
    // returns the first row with that title, which matters where a title appears twice, and
    // nullptr when none matches.
    const ListRow* rowTitled(const QString& title) {
        for (const ListRow& row : std::as_const(state->lists().rows())) {
            if (row.title == title)
                return &row;
        }
        return nullptr;
    }
    // With no lastAt the row has no time, which puts it after every timed row unless it is busy.
    static api::DigitalEmployee de(qint64 id, const QString& name,
                                   std::optional<QString> lastAt = std::nullopt) {
        api::DigitalEmployee e = employee(id, name);
        e.lastAt = lastAt;
        return e;
    }
    // An engaged but empty lastContent is not the same as nullopt: entryRows expects the empty
    // text to stay empty rather than fall back to a placeholder.
    static api::Group group(qint64 id, const QString& name,
                            std::optional<QString> lastContent = std::nullopt) {
        api::Group g;
        g.id = id;
        g.name = name;
        g.lastContent = lastContent;
        return g;
    }
    // The peer id is derived from the conversation id; for example, conversation 21 gets peer 121.
    // unread feeds the colleagues entry's total.
    static api::Peer peer(qint64 conv, const QString& name, qint64 unread = 0) {
        api::Peer p;
        p.conversationId = conv;
        p.peerId = conv + 100;
        p.name = name;
        p.unread = unread;
        return p;
    }
    // Replaces whatever /directory reply was registered, so later searches get this list.
    void serveDirectory(const api::Json& list) {
        server->on("GET", apiPath(QStringLiteral("/directory")), FakeReply::json(api::dumpJson(list)));
    }
    // A null governance value leaves the key out entirely, which is the "no map" case; any other
    // value, even a list, is sent as it is.
    static api::Json userWith(const api::Json& governance) {
        api::Json u{{"id", 1}, {"username", "me"}, {"display_name", "我自己"}};
        if (!governance.is_null())
            u["governance"] = governance;
        return u;
    }

private slots:
    // notices and changes belong to the fixture and outlive a test, so they are reset here;
    // failedSearchIsTold checks that notices stays empty.
    void init() {
        notices.clear();
        changes = 0;
    }
    void cleanup() {
        // The selections that a walk or a click started finish first.
        QTest::qWait(50);
        // Runs only after the wait above, so no selection finishes against a torn-down state.
        tearDownState();
    }

    // Only a boolean under the key turns a switch off; the education edition has none of them.
    void featureSwitches_data() {
        QTest::addColumn<QString>("edition");
        QTest::addColumn<api::Json>("governance");
        QTest::addColumn<QStringList>("entries");
        // The three entry rows in their default order when none of them has a time.
        const QStringList all{u"同事"_qs, u"群"_qs, u"行业情报"_qs};
        // A null Json makes userWith send no governance key at all.
        QTest::newRow("no map") << u"standard"_qs << api::Json() << all;
        QTest::newRow("boolean false hides") << u"standard"_qs << api::Json{{"groups_enabled", false}}
                                             << QStringList{u"同事"_qs, u"行业情报"_qs};
        // A text "false", a number 0 and a null each leave the switch on; only a JSON boolean
        // false counts.
        QTest::newRow("text false keeps") << u"standard"_qs << api::Json{{"groups_enabled", "false"}} << all;
        QTest::newRow("number 0 keeps") << u"standard"_qs << api::Json{{"intel_enabled", 0}} << all;
        QTest::newRow("null keeps") << u"standard"_qs << api::Json{{"colleagues_enabled", nullptr}} << all;
        QTest::newRow("all off") << u"standard"_qs
                                 << api::Json{{"colleagues_enabled", false},
                                              {"groups_enabled", false},
                                              {"intel_enabled", false}}
                                 << QStringList{};
        // A governance value that is a list is ignored as a whole, even though it holds a false.
        QTest::newRow("a map that is a list") << u"standard"_qs << api::Json::array({false}) << all;
        // The education edition drops all three entries even when the map turns groups on.
        QTest::newRow("education: all off whatever the map")
            << u"education"_qs << api::Json{{"groups_enabled", true}} << QStringList{};
    }
    void featureSwitches() {
        QFETCH(QString, edition);
        QFETCH(api::Json, governance);
        QFETCH(QStringList, entries);
        // The session is set up before the state is opened, as in every test here.
        setUpSession(edition, userWith(governance));
        openState();
        QCOMPARE(titles(), entries);
        // Directory hits follow the colleagues switch, group search results the groups switch.
        server->on("GET", apiPath(u"/directory"_qs), FakeReply::json(R"([{"id":7,"display_name":"阿明"}])"));
        // The directory reply holds one hit; it may show only when the colleagues switch is on.
        QVERIFY(runTask(state->lists().onSearch(u"a"_qs)).ok());
        // The group's name contains the search text "a", so it shows as a search result only when
        // the groups switch is on.
        state->lists().setGroups({group(3, u"a组"_qs)});
        QCOMPARE(titles().contains(u"阿明"_qs), entries.contains(u"同事"_qs));
        QCOMPARE(titles().contains(u"a组"_qs), entries.contains(u"群"_qs));
    }

    void educationFilter_data() {
        QTest::addColumn<QString>("deGrade");
        QTest::addColumn<QString>("deTrack");
        QTest::addColumn<bool>("assistant");
        QTest::addColumn<QString>("grade");
        QTest::addColumn<QString>("track");
        QTest::addColumn<bool>("shown");
        // A platform assistant without a grade passes the filter; the same employee without the
        // assistant flag does not.
        QTest::newRow("no grade, assistant") << ""
                                             << "" << true << u"高二"_qs << u"文科"_qs << true;
        QTest::newRow("no grade, not assistant") << ""
                                                 << "" << false << u"高二"_qs << u"文科"_qs << false;
        QTest::newRow("other grade") << u"高一"_qs << "" << false << u"高二"_qs << u"理科"_qs << false;
        // A high-school grade with no track on the employee is expected to show only when the 理科
        // track is picked.
        QTest::newRow("high school, no track, 文科")
            << u"高二"_qs << "" << false << u"高二"_qs << u"文科"_qs << false;
        QTest::newRow("high school, no track, 理科")
            << u"高二"_qs << "" << false << u"高二"_qs << u"理科"_qs << true;
        QTest::newRow("high school, same track")
            << u"高三"_qs << u"文科"_qs << false << u"高三"_qs << u"文科"_qs << true;
        QTest::newRow("high school, other track")
            << u"高三"_qs << u"理科"_qs << false << u"高三"_qs << u"文科"_qs << false;
        // For a lower grade the track on either side is not compared.
        QTest::newRow("lower grade ignores the track")
            << u"初二"_qs << u"理科"_qs << false << u"初二"_qs << u"文科"_qs << true;
    }
    void educationFilter() {
        QFETCH(QString, deGrade);
        QFETCH(QString, deTrack);
        QFETCH(bool, assistant);
        QFETCH(QString, grade);
        QFETCH(QString, track);
        QFETCH(bool, shown);
        setUpSession(u"education"_qs);
        openState();
        api::DigitalEmployee tutor = de(4, u"物理老师"_qs);
        // An empty column value leaves grade or track unset (nullopt) rather than setting an empty
        // string.
        if (!deGrade.isEmpty())
            tutor.grade = deGrade;
        if (!deTrack.isEmpty())
            tutor.track = deTrack;
        tutor.isPlatformAssistant = assistant;
        state->lists().setEmployees({tutor});
        // The grade and track are picked on the frame; deMatchesGrade and the built rows must give
        // the same answer.
        state->frame().pickGrade(grade);
        state->frame().pickTrack(track);
        QCOMPARE(state->lists().deMatchesGrade(tutor), shown);
        QCOMPARE(titles().contains(u"物理老师"_qs), shown);
    }

    // Standard edition: the filter is not applied.
    void standardEditionShowsEveryDe() {
        setUpSession();
        openState();
        api::DigitalEmployee tutor = de(4, u"物理老师"_qs);
        // A grade that the education filter would check makes no difference here.
        tutor.grade = u"高一"_qs;
        state->lists().setEmployees({tutor});
        QVERIFY(titles().contains(u"物理老师"_qs));
    }

    void deRow_data() {
        QTest::addColumn<std::optional<QString>>("lastContent");
        QTest::addColumn<QString>("subtitle");
        QTest::addColumn<bool>("dimmed");
        // A last message becomes the subtitle and is not dimmed.
        QTest::newRow("last message") << std::optional<QString>(u"好的"_qs) << u"好的"_qs << false;
        // An empty last message stays empty but is dimmed; it does not fall back to the
        // description.
        QTest::newRow("empty last message") << std::optional<QString>(QString()) << QString() << true;
        // With no last message the description stands in, dimmed.
        QTest::newRow("no last message: description") << std::optional<QString>() << u"管报销"_qs << true;
    }
    void deRow() {
        QFETCH(std::optional<QString>, lastContent);
        QFETCH(QString, subtitle);
        QFETCH(bool, dimmed);
        setUpSession();
        openState();
        // The lastAt text is expected unchanged as the row's time.
        api::DigitalEmployee e = de(9, u"财务助手"_qs, u"2026-03-01 10:00:00"_qs);
        e.description = u"管报销"_qs;
        e.ownerUsername = u"zhaolei"_qs;
        e.lastContent = lastContent;
        state->lists().setEmployees({e, de(10, u"法务"_qs)});
        // Opening this employee's conversation is what marks its row as selected.
        state->conversation().open({.kind = ConvKind::De, .de = e}, false);
        // A reply in progress for DE 9 is what marks its row as busy.
        state->replies().begin(9, QDateTime::currentDateTime());
        // rowTitled reads the stored rows, so they are rebuilt first.
        state->lists().buildRows();
        const ListRow* row = rowTitled(u"财务助手"_qs);
        QVERIFY(row);
        QCOMPARE(row->subtitle, subtitle);
        QCOMPARE(row->subtitleIsPlaceholder, dimmed);
        // The owner's username is shown as the row's suffix.
        QCOMPARE(row->suffix, std::optional<QString>(u"zhaolei"_qs));
        QCOMPARE(row->time, u"2026-03-01 10:00:00"_qs);
        QCOMPARE(row->deId, std::optional<qint64>(9));
        QVERIFY(row->selected);
        QVERIFY(row->busy);
        // The second employee shares neither flag, so selected and busy are set per row.
        QVERIFY(!rowTitled(u"法务"_qs)->selected);
        QVERIFY(!rowTitled(u"法务"_qs)->busy);
    }

    // Busy DEs first (by time among themselves), then rows with a time newest first, then the
    // rest; entry rows sort by their times like any row.
    void sortOrder() {
        setUpSession();
        openState();
        state->lists().setEmployees({de(1, u"无时间"_qs), de(2, u"旧"_qs, u"2026-01-01 08:00:00"_qs),
                                     de(3, u"忙旧"_qs, u"2026-01-02 08:00:00"_qs),
                                     de(4, u"新"_qs, u"2026-03-01 08:00:00"_qs), de(5, u"忙无时间"_qs),
                                     de(6, u"忙新"_qs, u"2026-02-01 08:00:00"_qs)});
        // DEs 3 and 5 become busy through a running reply, and DE 6 through an active session, so
        // all three lead. Among them the newer time comes first and the DE without a time comes
        // last.
        state->replies().begin(3, QDateTime::currentDateTime());
        state->replies().begin(5, QDateTime::currentDateTime());
        state->replies().setActiveSession(6, 77);
        // The intelligence time falls between 新 and 旧, so that entry row sorts between them. 无时间
        // and the other two entry rows have no time and come last.
        serveIntel(u"2026-02-15 00:00:00"_qs);
        QCOMPARE(titles(), (QStringList{u"忙新"_qs, u"忙旧"_qs, u"忙无时间"_qs, u"新"_qs, u"行业情报"_qs,
                                        u"旧"_qs, u"无时间"_qs, u"同事"_qs, u"群"_qs}));
    }

    void entryRows() {
        setUpSession();
        openState();
        api::Peer first = peer(21, u"王敏"_qs, 2);
        first.lastContent = u"三点开会"_qs;
        first.lastAt = u"2026-03-01 15:00:00"_qs;
        // The unread counts add up: 2 + 99 gives the colleagues entry 101. The only peer with a
        // last message and a time supplies the entry's subtitle and time.
        state->lists().setPeers({first, peer(22, u"赵磊"_qs, 99)});
        // The group's last message is an engaged empty string.
        state->lists().setGroups({group(11, u"产品周会"_qs, QString())});
        // Three waiting visitors give the reception row its count text and an unread of 3. The row
        // shows here, unlike in keyboardWalk, where no reception queue was loaded.
        serveReception(3);
        serveIntel(u"2026-03-02 08:00:00"_qs);
        // The intelligence is unseen right after the load; the row's dot checked below reflects
        // it.
        QVERIFY(state->lists().intelUnseen());
        state->lists().buildRows();

        const ListRow* colleagues = rowTitled(u"同事"_qs);
        QVERIFY(colleagues && colleagues->isEntry);
        QCOMPARE(colleagues->subtitle, u"三点开会"_qs);
        QVERIFY(!colleagues->subtitleIsPlaceholder);
        QCOMPARE(colleagues->unread, 101);
        QCOMPARE(colleagues->time, u"2026-03-01 15:00:00"_qs);
        const ListRow* groupsRow = rowTitled(u"群"_qs);
        QCOMPARE(groupsRow->subtitle, QString()); // an empty last message stays empty, dimmed
        QVERIFY(groupsRow->subtitleIsPlaceholder);
        const ListRow* reception = rowTitled(u"官网接待"_qs);
        QVERIFY(reception);
        QCOMPARE(reception->subtitle, u"3 个访客待接待"_qs);
        QCOMPARE(reception->unread, 3);
        QVERIFY(!reception->subtitleIsPlaceholder);
        const ListRow* intel = rowTitled(u"行业情报"_qs);
        QVERIFY(intel->dot);
        QCOMPARE(intel->subtitle, u"舆情 · 竞品 · 行业"_qs);

        // With no peers, no groups and an empty queue, each entry row falls back to its dimmed
        // placeholder text. The reception row stays because the user is still a receptionist.
        state->lists().setPeers({});
        state->lists().setGroups({});
        serveReception(0);
        state->lists().buildRows();
        QCOMPARE(rowTitled(u"同事"_qs)->subtitle, u"同事私聊对话"_qs);
        QVERIFY(rowTitled(u"同事"_qs)->subtitleIsPlaceholder);
        QCOMPARE(rowTitled(u"群"_qs)->subtitle, u"群聊对话"_qs);
        QCOMPARE(rowTitled(u"官网接待"_qs)->subtitle, u"官网访客转人工会话"_qs);
        QVERIFY(rowTitled(u"官网接待"_qs)->subtitleIsPlaceholder);

        // Entry rows lead to the panes.
        rowTitled(u"群"_qs)->onTap();
        QCOMPARE(state->lists().pane(), PaneMode::Groups);
    }

    void emptyTexts_data() {
        QTest::addColumn<QString>("edition");
        QTest::addColumn<PaneMode>("pane");
        QTest::addColumn<QString>("search");
        QTest::addColumn<QString>("text");
        QTest::newRow("main, searching")
            << u"standard"_qs << PaneMode::Main << u"zz"_qs << u"没有匹配的数字员工、同事或群"_qs;
        QTest::newRow("main, education")
            << u"education"_qs << PaneMode::Main << u"zz"_qs << u"没有匹配的老师"_qs;
        // With an empty search, the colleagues and groups panes show their own empty texts.
        QTest::newRow("colleagues") << u"standard"_qs << PaneMode::Colleagues << u""_qs << u"暂无同事会话"_qs;
        QTest::newRow("groups") << u"standard"_qs << PaneMode::Groups << u""_qs << u"暂无群"_qs;
    }
    void emptyTexts() {
        QFETCH(QString, edition);
        QFETCH(PaneMode, pane);
        QFETCH(QString, search);
        QFETCH(QString, text);
        setUpSession(edition);
        openState();
        // The pane is chosen before the search text is set.
        state->lists().showPane(pane);
        state->lists().setSearchText(search);
        // buildRows both returns the rows and stores them, so rows() is checked to be empty as
        // well.
        QVERIFY(state->lists().buildRows().isEmpty());
        QVERIFY(state->lists().rows().isEmpty());
        QCOMPARE(state->lists().emptyListText(), text);
    }

    // The directory search: the query as typed (trimmed), the signed-in user left out whether
    // its id comes as a number or a text, items that are not maps dropped; the hits show in the
    // main and the colleagues pane, and the groups pane is never filtered.
    void directorySearch() {
        setUpSession();
        openState();
        // Five items: the signed-in user twice, once with a numeric id and once with a text id; a
        // member with a department; an admin with a text id; and a plain string. Only the member
        // and the admin should remain as hits.
        serveDirectory(api::Json::array(
            {api::Json{{"id", 1}, {"display_name", "我自己"}}, api::Json{{"id", "1"}, {"username", "me"}},
             api::Json{{"id", 5}, {"display_name", "王敏"}, {"department", "产品部"}},
             api::Json{{"id", "6"}, {"username", "lina"}, {"role", "admin"}}, "not a map"}));
        state->lists().setGroups({group(11, u"产品周会"_qs), group(12, u"华东项目组"_qs)});
        state->lists().setPeers({peer(21, u"王敏"_qs), peer(22, u"赵磊"_qs)});
        // The trimmed search text is visible as soon as onSearch returns, before its task has run.
        auto search = state->lists().onSearch(u"  王 "_qs);
        QCOMPARE(state->lists().searchText(), u"王"_qs);
        QVERIFY(runTask(std::move(search)).ok());
        // The trimmed text is the query sent to the directory.
        QCOMPARE(server->last(apiPath(u"/directory"_qs))->query.value(u"search"_qs), u"王"_qs);
        // lina stays a hit although it does not contain the search text, so the server's list is
        // kept as it is.
        QCOMPARE(state->lists().searchHits().size(), 2);

        state->lists().buildRows();
        // A hit's subtitle joins the department and a role label, with 成员 when there is no role,
        // and is dimmed. The admin without a department gets the role label alone.
        QCOMPARE(rowTitled(u"王敏"_qs)->subtitle, u"产品部 · 成员"_qs);
        QVERIFY(rowTitled(u"王敏"_qs)->subtitleIsPlaceholder);
        QCOMPARE(rowTitled(u"lina"_qs)->subtitle, u"管理员"_qs);
        // The avatar text is the first letter of the username when no display name is given.
        QCOMPARE(rowTitled(u"lina"_qs)->avatar.text, u"l"_qs);
        QVERIFY(!rowTitled(u"同事"_qs)); // no entry rows while searching

        // The matching peer conversation 王敏 comes before the two hits, and 赵磊 is filtered out.
        // rowTitled would return the conversation row, not the hit.
        state->lists().showPane(PaneMode::Colleagues);
        QCOMPARE(titles(),
                 (QStringList{u"王敏"_qs, u"王敏"_qs, u"lina"_qs})); // the conversation, then the hits
        // Both groups show although neither contains the search text.
        state->lists().showPane(PaneMode::Groups);
        QCOMPARE(titles(), (QStringList{u"产品周会"_qs, u"华东项目组"_qs}));

        // Clearing the field empties the hits without asking the directory.
        const qsizetype asked = server->requests(apiPath(u"/directory"_qs)).size();
        QVERIFY(runTask(state->lists().onSearch(QString())).ok());
        QVERIFY(state->lists().searchHits().isEmpty());
        QCOMPARE(server->requests(apiPath(u"/directory"_qs)).size(), asked);
    }

    // A failed directory search is told where its hits would show (not in the groups pane, nor
    // in the education edition), over the local matches, or as the pane's text when there are
    // none; a new text asks again and forgets the failure.
    void failedSearchIsTold_data() {
        QTest::addColumn<QString>("edition");
        QTest::addColumn<PaneMode>("pane");
        QTest::addColumn<QString>("search");
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<bool>("told");
        QTest::addColumn<QString>("emptyText"); // "": the failure's text
        // The employee 王敏助手 matches locally, so it stays listed while the failure is recorded.
        QTest::newRow("main, a local match") << u"standard"_qs << PaneMode::Main << u"王"_qs
                                            << QStringList{u"王敏助手"_qs} << true << QString();
        QTest::newRow("main, no match") << u"standard"_qs << PaneMode::Main << u"zz"_qs << QStringList()
                                        << true << QString();
        QTest::newRow("colleagues, no match")
            << u"standard"_qs << PaneMode::Colleagues << u"zz"_qs << QStringList() << true << QString();
        // The groups pane is not filtered and shows no hits, so a failure is not reported there.
        QTest::newRow("groups: not filtered, no hits") << u"standard"_qs << PaneMode::Groups << u"zz"_qs
                                                      << QStringList{u"产品周会"_qs} << false << QString();
        // The education edition shows no directory hits, so its empty text is the plain teacher
        // text.
        QTest::newRow("education: no hits") << u"education"_qs << PaneMode::Main << u"zz"_qs << QStringList()
                                            << false << u"没有匹配的老师"_qs;
    }
    void failedSearchIsTold() {
        QFETCH(QString, edition);
        QFETCH(PaneMode, pane);
        QFETCH(QString, search);
        QFETCH(QStringList, rows);
        QFETCH(bool, told);
        QFETCH(QString, emptyText);
        setUpSession(edition);
        openState();
        // Every directory request fails.
        server->on("GET", apiPath(u"/directory"_qs), FakeReply::drop());
        api::DigitalEmployee de = employee(3, u"王敏助手"_qs);
        de.grade = u"高一"_qs;
        state->lists().setEmployees({de});
        state->lists().setGroups({group(11, u"产品周会"_qs)});
        state->lists().showPane(pane);
        // The task still finishes ok; the failure is kept in searchFailure instead.
        QVERIFY(runTask(state->lists().onSearch(search)).ok());
        QCOMPARE(titles(), rows);
        QCOMPARE(bool(state->lists().searchFailure()), told);
        if (told)
            QVERIFY(!state->lists().searchFailure()->isEmpty());
        if (rows.isEmpty())
            QCOMPARE(state->lists().emptyListText(),
                     told ? u"搜索失败："_qs + *state->lists().searchFailure() : emptyText);
        // The failure is not raised as a notice.
        QCOMPARE(notices, QStringList());

        // The server answers the next text: the failure goes.
        serveDirectory(api::Json::array());
        // A different text is needed to ask the directory again.
        QVERIFY(runTask(state->lists().onSearch(search + u"x"_qs)).ok());
        QVERIFY(!state->lists().searchFailure());
    }

    // A slow reply to an older text does not replace the hits of the newer one.
    void staleReplyIsDropped() {
        setUpSession();
        openState();
        // The promise lives in a shared pointer and the lambda holds a shared_future, so the
        // handler for "王" blocks until the gate opens.
        auto gate = std::make_shared<std::promise<void>>();
        std::shared_future<void> opened = gate->get_future().share();
        server->on("GET", apiPath(u"/directory"_qs), [opened](const RecordedRequest& request) {
            const QString query = request.query.value(u"search"_qs);
            if (query == u"王"_qs)
                opened.wait();
            // Each reply echoes its query as the display name, so the surviving hit shows which
            // reply won.
            const api::Json hit{{"id", 5}, {"display_name", query.toStdString()}};
            return FakeReply::json(api::dumpJson(api::Json::array({hit})));
        });
        auto older = state->lists().onSearch(u"王"_qs);
        // Waits until the older request has reached the server, so it is really in flight when the
        // newer search starts.
        QTRY_COMPARE(server->requests(apiPath(u"/directory"_qs)).size(), 1);
        QVERIFY(runTask(state->lists().onSearch(u"王敏"_qs)).ok());
        QCOMPARE(state->lists().searchHits().size(), 1);
        // Opening the gate lets the older reply arrive after the newer search has finished.
        gate->set_value();
        QVERIFY(runTask(std::move(older)).ok());
        // Still one hit, and it is the newer text's hit: the reply for "王" was dropped.
        QCOMPARE(state->lists().searchHits().size(), 1);
        QCOMPARE(api::read::text(state->lists().searchHits().first(), "display_name"), u"王敏"_qs);
    }

    // Down with no cursor and no selection goes to the first row; an entry row is only
    // highlighted, a conversation row opens; the last row stays the last; Up from nowhere goes
    // to the last row.
    void keyboardWalk() {
        setUpSession();
        openState();
        // An empty session list is served before the walk opens any conversation.
        serveSessions({});
        QSignalSpy intoView(&state->lists(), &workbench::WorkbenchLists::rowIntoViewRequested);
        state->lists().setEmployees(
            {de(1, u"甲"_qs, u"2026-03-02 08:00:00"_qs), de(2, u"乙"_qs, u"2026-03-01 08:00:00"_qs)});
        state->lists().setPeers({});
        // 甲 is newer than 乙, so it comes first; the entry rows have no time and follow.
        QCOMPARE(titles(), (QStringList{u"甲"_qs, u"乙"_qs, u"同事"_qs, u"群"_qs, u"行业情报"_qs}));

        // onListKey returns true when it handles the key. The first Down lands on row 0, opens DE
        // 1 and asks once for the row to be scrolled into view.
        QVERIFY(state->lists().onListKey(+1));
        QCOMPARE(state->lists().rowCursor(), 0);
        QCOMPARE(state->conversation().currentDe()->id, 1);
        QCOMPARE(intoView.size(), 1);
        QVERIFY(state->lists().onListKey(+1));
        QCOMPARE(state->conversation().currentDe()->id, 2);
        // Landing on the 同事 entry moves only the cursor: the pane and the open conversation stay
        // as they were.
        QVERIFY(state->lists().onListKey(+1));
        QCOMPARE(state->lists().rowCursor(), 2); // "同事": highlighted only
        QCOMPARE(state->lists().pane(), PaneMode::Main);
        QCOMPARE(state->conversation().currentDe()->id, 2);
        QVERIFY(state->lists().onListKey(+1));
        // This Down lands on the 行业情报 row, which only highlights; the intelligence panel stays
        // closed, as checked below.
        QVERIFY(state->lists().onListKey(+1));
        QCOMPARE(state->lists().rowCursor(), 4);
        QVERIFY(state->lists().onListKey(+1)); // the last row: handled, nothing changes
        QCOMPARE(state->lists().rowCursor(), 4);
        QCOMPARE(state->frame().intelOpen(), false);

        // An entry row's click clears the cursor.
        state->lists().tapRow(int(titles().indexOf(u"群"_qs)));
        state->lists().backToMainPane();
        QCOMPARE(state->lists().rowCursor(), -1);
        // A DE conversation with no employee selects no row, so Up has no starting point and goes
        // to the last row.
        state->conversation().open({.kind = ConvKind::De}, false);
        QVERIFY(state->lists().onListKey(-1));
        QCOMPARE(state->lists().rowCursor(), 4);
        // Reaching the intelligence row by key still does not open the panel.
        QCOMPARE(state->frame().intelOpen(), false);
    }

    // The walk starts from the selected row when there is no cursor; a list without rows
    // ignores the keys.
    void walkFromSelectionAndEmptyList() {
        setUpSession();
        openState();
        serveSessions({});
        state->lists().showPane(PaneMode::Groups);
        // A list with no rows returns false, so the key is not handled.
        QVERIFY(!state->lists().onListKey(+1));
        state->lists().setGroups({group(11, u"一"_qs), group(12, u"二"_qs), group(13, u"三"_qs)});
        // Opens the middle group, id 12. With no cursor the walk starts from its row, so Down
        // moves to row 2 and opens group 13.
        state->conversation().open(
            {ConvKind::Group, std::nullopt, std::nullopt, state->lists().groups().at(1)}, false);
        QVERIFY(state->lists().onListKey(+1));
        QCOMPARE(state->lists().rowCursor(), 2);
        QCOMPARE(state->conversation().currentGroup()->id, 13);
        QCOMPARE(state->lists().pane(), PaneMode::Groups); // opening a group keeps the pane
    }

    // A click puts the cursor on the row, and the cursor stays on that conversation when a
    // refresh moves it (a send, a message from elsewhere); the arrow keys go on from there. When
    // its row is gone the cursor goes, and the open conversation's row stands in for it; a click
    // on an entry row clears the cursor.
    void cursorFollowsItsConversation() {
        setUpSession();
        openState();
        serveSessions({});
        QSignalSpy focus(&state->lists(), &workbench::WorkbenchLists::listFocusRequested);
        // The times put the rows in the order 甲, 乙, 丙, so tapping row 2 opens 丙 (id 3) and asks
        // once for list focus.
        state->lists().setEmployees({de(1, u"甲"_qs, u"2026-03-03"_qs), de(2, u"乙"_qs, u"2026-03-02"_qs),
                                     de(3, u"丙"_qs, u"2026-03-01"_qs)});
        state->lists().buildRows();
        state->lists().tapRow(2);
        QCOMPARE(state->lists().rowCursor(), 2);
        QCOMPARE(state->conversation().currentDe()->id, 3);
        QCOMPARE(focus.size(), 1);

        // 丙 was written to and moves to the top; 丁 arrives above the others.
        QList<api::DigitalEmployee> refreshed = state->lists().employees();
        // Index 2 is 丙; its time becomes the newest. 丁 is prepended with a time just below it, so
        // the sorted order becomes 丙, 丁, 甲, 乙 and the cursor follows 丙 to row 0.
        refreshed[2].lastAt = u"2026-03-06"_qs;
        refreshed.prepend(de(4, u"丁"_qs, u"2026-03-05"_qs));
        state->lists().setEmployees(refreshed);
        QCOMPARE(titles().mid(0, 4), (QStringList{u"丙"_qs, u"丁"_qs, u"甲"_qs, u"乙"_qs}));
        QCOMPARE(state->lists().rowCursor(), 0);
        QVERIFY(state->lists().onListKey(+1));
        QCOMPARE(state->lists().rowCursor(), 1);
        // The Down from there moves to row 1 and opens 丁 (id 4).
        QCOMPARE(state->conversation().currentDe()->id, 4);

        // 丁 leaves the list: no cursor, and the walk goes on from the open conversation's row.
        refreshed.removeFirst();
        state->lists().setEmployees(refreshed);
        state->lists().buildRows();
        QCOMPARE(state->lists().rowCursor(), -1);
        // The rows are now 丙, 甲, 乙. Opening 甲 at row 1 without a tap makes the next Down go to 乙
        // at row 2.
        state->conversation().openDe(refreshed.at(0)); // 甲, opened from elsewhere
        QVERIFY(state->lists().onListKey(+1));
        QCOMPARE(state->lists().rows().at(state->lists().rowCursor()).title, u"乙"_qs);

        const int entry = int(titles().indexOf(u"同事"_qs));
        // A tap on an entry row clears the cursor and switches to that entry's pane.
        state->lists().tapRow(entry);
        QCOMPARE(state->lists().rowCursor(), -1);
        QCOMPARE(state->lists().pane(), PaneMode::Colleagues);
    }

    // Opening the intelligence panel records the newest time as seen for this user; the
    // reception panel opens only for a receptionist.
    void openingThePanels() {
        setUpSession();
        openState();
        // No reception queue has been loaded yet, so the user is not a receptionist and nothing
        // opens.
        state->frame().openReception();
        QVERIFY(!state->frame().receptionOpen());
        serveReception(0);
        state->frame().openReception();
        QVERIFY(state->frame().receptionOpen());

        state->frame().openIntel();
        QVERIFY(state->frame().intelOpen());
        // The panel opens, but no intelligence time is loaded yet, so nothing is stored for the
        // user.
        QCOMPARE(IntelSeenStore::get(u"me"_qs), std::nullopt); // nothing to record without a time
        // The time is stored exactly as it arrived, with the T separator.
        serveIntel(u"2026-03-02T08:00:00"_qs);
        QVERIFY(state->lists().intelUnseen());
        // Opening the panel again records that time and clears the unseen state.
        state->frame().openIntel();
        QVERIFY(!state->lists().intelUnseen());
        QCOMPARE(IntelSeenStore::get(u"me"_qs), std::optional<QString>(u"2026-03-02T08:00:00"_qs));
    }

    void nothingAfterDispose() {
        setUpSession();
        openState();
        serveReception(0);
        // The directory reply is held until it is released, so the search is still pending when
        // the state is disposed.
        server->hold("GET", apiPath(u"/directory"_qs),
                     FakeReply::json(
                         api::dumpJson(api::Json::array({api::Json{{"id", 5}, {"display_name", "王敏"}}}))));
        auto search = state->lists().onSearch(u"王"_qs);
        // Waits until the request has reached the server before disposing.
        QTRY_COMPARE(server->requests(apiPath(u"/directory"_qs)).size(), 1);
        state->dispose();
        server->release("GET", apiPath(u"/directory"_qs));
        // The task finishes ok, but its hits are not stored after dispose.
        QVERIFY(runTask(std::move(search)).ok());
        QVERIFY(state->lists().searchHits().isEmpty());
        // The receptionist flag loaded before dispose remains, yet the reception panel no longer
        // opens.
        QVERIFY(state->lists().isReceptionist());
        state->frame().openReception();
        QVERIFY(!state->frame().receptionOpen());
    }
};

// Runs the tests under a non-GUI Qt application object.
QTEST_GUILESS_MAIN(TstSidebar)
#include "tst_sidebar.moc"
