// The frame's values: the window's mode, the top bar's texts, grade and track with their
// preferences.
#include "state_fixture.h"

using namespace vantrel;
using namespace vantrel::test;
using workbench::ConvKind;
using workbench::PaneMode;
using Frame = workbench::WorkbenchFrame;
using Mode = Frame::WindowMode;
using platform::Preferences;

// Registers api::Json with Qt's meta-type system so that QTest::addColumn and QFETCH can hold
// whole user objects in the data rows of primaryLabel_data.
Q_DECLARE_METATYPE(api::Json)

class TstFrame : public QObject, protected StateFixture {
    Q_OBJECT
private slots:
    // Resets the shared notice list and change counter before each test function, so
    // aFailedWriteKeepsThePick can expect no notices and gradeAndTrackPicks can count changes from
    // a known start.
    void init() {
        notices.clear();
        changes = 0;
    }
    // Tears down the state after every test, so each test's openState starts from a fresh screen.
    void cleanup() { tearDownState(); }

    // The rows fix a priority: reception beats intelligence, intelligence beats feedback, and
    // feedback loading beats an open feedback chat. An open chat counts only with a session;
    // without one the mode falls back to Normal, as in the last row.
    void windowMode_data() {
        QTest::addColumn<bool>("reception");
        QTest::addColumn<bool>("intel");
        QTest::addColumn<bool>("feedbackLoading");
        QTest::addColumn<bool>("feedbackOpen");
        QTest::addColumn<bool>("withSession");
        QTest::addColumn<Mode>("mode");
        QTest::newRow("nothing set") << false << false << false << false << false << Mode::Normal;
        QTest::newRow("reception wins over intelligence")
            << true << true << false << false << false << Mode::Reception;
        QTest::newRow("reception over feedback") << true << false << true << true << true << Mode::Reception;
        QTest::newRow("intelligence") << false << true << false << true << true << Mode::Intelligence;
        QTest::newRow("feedback being created")
            << false << false << true << false << false << Mode::FeedbackLoading;
        QTest::newRow("loading over an open chat")
            << false << false << true << true << true << Mode::FeedbackLoading;
        QTest::newRow("feedback chat") << false << false << false << true << true << Mode::Feedback;
        QTest::newRow("feedback without a session falls through")
            << false << false << false << true << false << Mode::Normal;
    }
    void windowMode() {
        QFETCH(bool, reception);
        QFETCH(bool, intel);
        QFETCH(bool, feedbackLoading);
        QFETCH(bool, feedbackOpen);
        QFETCH(bool, withSession);
        QFETCH(Mode, mode);
        // windowModeOf is static, so the priority is checked here without a session or a screen
        // state.
        QCOMPARE(Frame::windowModeOf(reception, intel, feedbackLoading, feedbackOpen, withSession), mode);
    }

    // Each panel's way back clears its own flag: closing reception shows the intelligence panel
    // that was open beneath it.
    void closingAPanelReturnsToTheNextMode() {
        setUpSession();
        // The feedback session is stubbed before the state opens so that openFeedback further down
        // can succeed.
        server->on("POST", apiPath("/feedback/session"),
                   FakeReply::json(R"({"sessionId":5,"token":"guest"})"));
        openState();
        QCOMPARE(state->frame().windowMode(), Mode::Normal);
        // The queue reply says the user is a receptionist, and the queue is loaded before the
        // reception panel is opened.
        server->on("GET", apiPath("/reception/queue"),
                   FakeReply::json(R"({"isReceptionist":true,"items":[]})"));
        QVERIFY(runTask(state->lists().loadReception()).ok());
        state->frame().openReception();
        state->frame().openIntel();
        // Both panels are now flagged open, and reception wins as the table rows require.
        QCOMPARE(state->frame().windowMode(), Mode::Reception);
        state->frame().closeReception();
        QCOMPARE(state->frame().windowMode(), Mode::Intelligence);
        state->frame().closeIntel();
        QCOMPARE(state->frame().windowMode(), Mode::Normal);
        QVERIFY(runTask(state->frame().openFeedback()).ok());
        QCOMPARE(state->frame().windowMode(), Mode::Feedback);
        state->frame().closeFeedback();
        QCOMPARE(state->frame().windowMode(), Mode::Normal);
        QVERIFY(state->frame().feedbackSession()); // kept; the next opening makes a new one
    }

    // The label comes from governance.topbar_primary_label on the user. A number is turned into
    // its text, for example 7 becomes "7". An empty string, null, a missing key or a missing
    // governance object all fall back to "任务".
    void primaryLabel_data() {
        QTest::addColumn<api::Json>("user");
        QTest::addColumn<QString>("label");
        // Builds a minimal user with a fixed id and username, so that only the governance object
        // differs from row to row.
        const auto withGovernance = [](api::Json governance) {
            return api::Json{{"id", 1}, {"username", "me"}, {"governance", governance}};
        };
        QTest::newRow("number") << withGovernance({{"topbar_primary_label", 7}}) << "7";
        QTest::newRow("text") << withGovernance({{"topbar_primary_label", "工单"}}) << "工单";
        QTest::newRow("empty text") << withGovernance({{"topbar_primary_label", ""}}) << "任务";
        QTest::newRow("null") << withGovernance({{"topbar_primary_label", nullptr}}) << "任务";
        QTest::newRow("no such key") << withGovernance({{"other", "x"}}) << "任务";
        QTest::newRow("no governance") << api::Json{{"id", 1}, {"username", "me"}} << "任务";
    }
    void primaryLabel() {
        QFETCH(api::Json, user);
        QFETCH(QString, label);
        setUpSession(QStringLiteral("standard"), user);
        openState();
        QCOMPARE(state->frame().topbarPrimaryLabel(), label);
    }

    void withoutUserTheChipAndLabelFallBack() {
        setUpSession();
        // Replaces the session with one made from a token alone, so the state opens without any
        // user object.
        session = core::Session::create(server->baseUrl(), QStringLiteral("tok-1"));
        openState();
        QCOMPARE(state->frame().userChipName(), QString());
        // An empty chip name gives "?" as its avatar letter.
        QCOMPARE(Frame::firstGrapheme(state->frame().userChipName()), QStringLiteral("?"));
        QCOMPARE(state->frame().topbarPrimaryLabel(), QStringLiteral("任务"));
        // The third profile row shows "—" when no user is known.
        QCOMPARE(state->profileRows().at(2).value, QStringLiteral("—"));
    }

    // The display name is preferred, and the username is used when the display name is empty. The
    // avatar is the first grapheme cluster, not the first code unit. A zero-width-joined emoji, a
    // two-part flag, and an "e" followed by a combining accent each stay whole.
    void chipName_data() {
        QTest::addColumn<QString>("displayName");
        QTest::addColumn<QString>("username");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("avatar");
        QTest::newRow("display name") << "张三"
                                      << "zhang"
                                      << "张三"
                                      << "张";
        QTest::newRow("empty display name: the user name") << ""
                                                           << "li.si"
                                                           << "li.si"
                                                           << "l";
        QTest::newRow("emoji sequence") << "👩‍💻王工"
                                        << "wang"
                                        << "👩‍💻王工"
                                        << "👩‍💻";
        QTest::newRow("flag") << "🇨🇳中国队"
                              << "cn"
                              << "🇨🇳中国队"
                              << "🇨🇳";
        QTest::newRow("composed letter") << QStringLiteral("e\u0301mile") << "emile"
                                         << QStringLiteral("e\u0301mile") << QStringLiteral("e\u0301");
    }
    void chipName() {
        QFETCH(QString, displayName);
        QFETCH(QString, username);
        QFETCH(QString, name);
        QFETCH(QString, avatar);
        setUpSession(QStringLiteral("standard"), api::Json{{"id", 1},
                                                           {"username", username.toStdString()},
                                                           {"display_name", displayName.toStdString()}});
        openState();
        QCOMPARE(state->frame().userChipName(), name);
        QCOMPARE(Frame::firstGrapheme(name), avatar);
    }

    void roleLabels() {
        using S = workbench::WorkbenchScreenState;
        // topbarRoleLabel translates only the roles it knows and returns any other role unchanged,
        // including an empty one.
        QCOMPARE(Frame::topbarRoleLabel(QStringLiteral("admin")), QStringLiteral("管理员"));
        QCOMPARE(Frame::topbarRoleLabel(QStringLiteral("finance")), QStringLiteral("财务"));
        QCOMPARE(Frame::topbarRoleLabel(QStringLiteral("member")), QStringLiteral("member"));
        QCOMPARE(Frame::topbarRoleLabel(QString()), QString());
        // profileRoleLabel uses a different map: "finance" passes through here while "member" and
        // "platform_admin" are translated.
        QCOMPARE(S::profileRoleLabel(QStringLiteral("finance")), QStringLiteral("finance"));
        QCOMPARE(S::profileRoleLabel(QStringLiteral("member")), QStringLiteral("成员"));
        QCOMPARE(S::profileRoleLabel(QStringLiteral("platform_admin")), QStringLiteral("平台管理员"));
    }

    // The subject code is matched from the digital employee's name. When a name fits several
    // subjects, the earlier table row wins, so "物理数学双科" gives math. Both "道法" and "思想政治" map to
    // politics. A Dm conversation never has a subject.
    void subject_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("code");
        QTest::newRow("math") << "数学老师" << int(ConvKind::De) << "math";
        QTest::newRow("first row wins") << "物理数学双科" << int(ConvKind::De) << "math";
        QTest::newRow("道法") << "初中道法辅导" << int(ConvKind::De) << "politics";
        QTest::newRow("思想政治") << "思想政治助手" << int(ConvKind::De) << "politics";
        QTest::newRow("no subject") << "学习规划师" << int(ConvKind::De) << "";
        QTest::newRow("not a DE conversation") << "数学老师" << int(ConvKind::Dm) << "";
    }
    void subject() {
        QFETCH(QString, name);
        QFETCH(int, kind);
        QFETCH(QString, code);
        setUpSession(QStringLiteral("education"));
        openState();
        api::DigitalEmployee de;
        de.id = 3;
        de.name = name;
        state->conversation().open({.kind = ConvKind(kind), .de = de}, false);
        QCOMPARE(state->frame().curDESubject(), code);
        // Opening a De conversation without an employee clears the subject again.
        state->conversation().open({.kind = ConvKind::De}, false);
        QCOMPARE(state->frame().curDESubject(), QString());
    }

    // Below high school the track selector hides, and the track with its preference stays.
    void gradeAndTrackPicks() {
        setUpSession(QStringLiteral("education"));
        openState();
        state->frame().pickGrade(QStringLiteral("高一"));
        state->frame().pickTrack(QStringLiteral("文科"));
        // Each pick is written to the preferences right away, under wbGrade and wbTrack.
        QCOMPARE(Preferences::get(QStringLiteral("wbGrade")), std::optional<QString>(QStringLiteral("高一")));
        QCOMPARE(Preferences::get(QStringLiteral("wbTrack")), std::optional<QString>(QStringLiteral("文科")));
        state->frame().pickGrade(QStringLiteral("初三"));
        QVERIFY(!Frame::isHighSchoolGrade(state->frame().grade()));
        QCOMPARE(state->frame().track(), QStringLiteral("文科"));
        QCOMPARE(Preferences::get(QStringLiteral("wbTrack")), std::optional<QString>(QStringLiteral("文科")));
        // Going back to a high-school grade shows the kept track with no further pick.
        state->frame().pickGrade(QStringLiteral("高一"));
        QVERIFY(Frame::isHighSchoolGrade(state->frame().grade()));
        QCOMPARE(state->frame().track(), QStringLiteral("文科"));

        // Empty picks are ignored: grade and track keep their values, and no change is counted.
        const int before = changes;
        state->frame().pickGrade(QString());
        state->frame().pickTrack(QString());
        QCOMPARE(state->frame().grade(), QStringLiteral("高一"));
        QCOMPARE(state->frame().track(), QStringLiteral("文科"));
        QCOMPARE(changes, before);
        // There are twelve grade values, and the list begins with the first primary-school year.
        QCOMPARE(Frame::gradeValues().size(), 12);
        QCOMPARE(Frame::gradeValues().first(), QStringLiteral("小学一年级"));
    }

    // A store that cannot be written keeps the pick for this screen and says nothing.
    void aFailedWriteKeepsThePick() {
        setUpSession(QStringLiteral("education"));
        openState();
        // The store is read-only only around the single pick and is made writable again before the
        // checks, so later tests can still write.
        Preferences::setWritable(false);
        state->frame().pickGrade(QStringLiteral("初二"));
        Preferences::setWritable(true);
        QCOMPARE(state->frame().grade(), QStringLiteral("初二"));
        // The grade lives only in the screen state: nothing is stored and no notice is raised.
        QVERIFY(!Preferences::contains(QStringLiteral("wbGrade")));
        QCOMPARE(notices, QStringList());
    }

    void backAndDismiss() {
        setUpSession();
        workbench::WorkbenchScreenState::Services services;
        // The update check is replaced by a coroutine that reports a newer version with empty info
        // and never reaches the server.
        services.checkUpdate = []() -> QCoro::Task<api::UpdateCheckResult> {
            api::UpdateCheckResult found;
            found.newer = true;
            found.info = api::AppVersionInfo{};
            co_return found;
        };
        openState(services);
        // Opening the groups pane and going back must land on the main pane.
        state->lists().showPane(PaneMode::Groups);
        state->lists().backToMainPane();
        QCOMPARE(state->lists().pane(), PaneMode::Main);
        QVERIFY(runTask(state->frame().checkAppUpdate()).ok());
        QVERIFY(state->frame().bannerShown());
        // Dismissing hides the banner but leaves updateAvailable set, so the update is still known
        // after the banner is gone.
        state->frame().dismissUpdate();
        QVERIFY(!state->frame().bannerShown());
        QVERIFY(state->frame().updateAvailable());
    }
};

// Runs the tests under a QCoreApplication, since none of them needs widgets.
QTEST_GUILESS_MAIN(TstFrame)
#include "tst_frame.moc"
