// Start-up, the update checks, the account sheet and closing.
#include "state_fixture.h"

#include "core/account_store.h"
#include "platform/async.h"

using namespace vantrel;
using namespace vantrel::test;
using namespace std::chrono_literals;
using api::AppVersionInfo;
using api::UpdateCheckResult;
using core::Account;
using core::AccountStore;
using workbench::WorkbenchScreenState;

// Registers the optional JSON type with Qt's meta-type system so that nameOf_data can put it in a
// test column and nameOf can read it back with QFETCH.
Q_DECLARE_METATYPE(std::optional<api::Json>)

namespace {
// An update check that counts its calls and answers with what `answer` holds at each call.
struct FakeChecker {
    // Counts every call made through checkUpdate, whether from the timer or from the menu; tests
    // note it before and after an action.
    int calls = 0;
    // Read at the start of each call, so a test can change it between checks to switch the next
    // answer.
    UpdateCheckResult answer;
    // When true at the start of a call, the check throws instead of returning `answer`.
    bool fail = false;
    // A positive value makes each check sleep before answering, so the screen can close while a
    // check is still pending.
    std::chrono::milliseconds delay{0};

    // Returns services whose update interval is `every`; the default of 180000 ms is the interval
    // that the start-up test reads back from the update timer. The lambda captures `this`, so each
    // call reads this checker's current fields.
    WorkbenchScreenState::Services services(std::chrono::milliseconds every = 180000ms) {
        WorkbenchScreenState::Services s;
        s.timings.updateCheck = every;
        s.checkUpdate = [this]() -> QCoro::Task<UpdateCheckResult> {
            ++calls;
            // Takes copies of `answer` and `fail` before any sleep. A test that changes the fields
            // while a delayed check is asleep does not change that check's outcome.
            const UpdateCheckResult result = answer;
            const bool failing = fail;
            if (delay.count() > 0)
                co_await sleepFor(delay);
            // Throwing is the only way this fake reports a failure. A quiet check must show no
            // notice for it, and a menu check reports it through `upToDate`.
            if (failing)
                throw std::runtime_error("offline");
            co_return result;
        };
        return s;
    }
};

// Builds an answer that reports a newer release whose info carries only `version`.
UpdateCheckResult newer(const QString& version) {
    AppVersionInfo info;
    info.version = version;
    return UpdateCheckResult{true, info};
}
} // namespace

class TstStartup : public QObject, protected StateFixture {
    Q_OBJECT
private slots:
    // Clears the fixture's notice list and change count so that each test starts from zero, then
    // opens a new session.
    void init() {
        notices.clear();
        changes = 0;
        setUpSession();
    }
    void cleanup() { tearDownState(); }

    // Start-up waits for nothing: with every reply held, initState returns at once, the handler is
    // on this session's device channel, the timers run, and the list takes the focus after the
    // first turn of the event loop. Whatever it asks the server goes with this session's token.
    void initStateStartsEverythingWithoutWaiting() {
        // Registers the device-events stream before the state opens, so the later connectDevice
        // reaches this channel.
        const auto device = server->sse("GET", apiPath("/device-events"));
        FakeChecker checker;
        openState(checker.services());
        int focus = 0;
        connect(&state->lists(), &workbench::WorkbenchLists::listFocusRequested, this, [&] { ++focus; });
        QList<device::LocalToolInvoke> asked;
        connect(state.get(), &WorkbenchScreenState::localToolRequested, this,
                [&](const device::LocalToolInvoke& i) { asked << i; });

        // The update check is called at once, so `calls` is already 1. The focus request comes
        // only after the event loop turns, so `focus` is still 0 here and QTRY_COMPARE waits for
        // it.
        state->initState();
        QCOMPARE(checker.calls, 1);
        QCOMPARE(focus, 0);
        QVERIFY(state->frame().updateTimer() && state->frame().updateTimer()->isActive());
        QCOMPARE(state->frame().updateTimer()->interval(), 180000);
        QTRY_COMPARE(focus, 1);

        // A local_tool_invoke event on the device channel must come out as localToolRequested,
        // with the toolCallId copied from the event.
        session->connectDevice();
        QTRY_VERIFY(device->isOpen());
        device->send("local_tool_invoke", R"({"toolCallId":"c1","command":"Get-Date","display":"查看时间"})");
        QTRY_COMPARE(asked.size(), 1);
        QCOMPARE(asked.first().toolCallId, QStringLiteral("c1"));

        // A repeated initState neither starts a second check nor adds a second handler.
        state->initState(); // a second call starts nothing more
        QCOMPARE(checker.calls, 1);
        // The 50 ms wait lets pending requests reach the fake server. The streaming paths must
        // carry the token as the `token` query item, and every other request must carry it as a
        // Bearer header.
        QTest::qWait(50);
        for (const RecordedRequest& r : server->requests()) {
            if (r.path == apiPath("/device-events") || r.path == apiPath("/events"))
                QCOMPARE(r.query.value("token"), QStringLiteral("tok-1"));
            else
                QCOMPARE(r.header("Authorization"), QByteArray("Bearer tok-1"));
        }
    }

    // After "暂不提醒" the periodic check asks nothing; the menu's check still finds the release
    // and opens the dialog, and the banner stays hidden while the finding stays.
    void dismissingStopsPeriodicChecksOnly() {
        FakeChecker checker;
        checker.answer = newer(QStringLiteral("1.1.0"));
        // A 30 ms interval lets the timer run at least three checks within QTRY's timeout.
        openState(checker.services(30ms));
        QList<AppVersionInfo> dialogs;
        connect(&state->frame(), &workbench::WorkbenchFrame::updateDialogRequested, this,
                [&](const AppVersionInfo& i) { dialogs << i; });
        state->initState();
        QTRY_VERIFY(checker.calls >= 3);
        QVERIFY(state->frame().updateAvailable() && state->frame().bannerShown());
        QCOMPARE(state->frame().updateInfo()->version, QStringLiteral("1.1.0"));

        // The 10 ms wait lets a check that is already running finish. The 150 ms that follows
        // spans about five intervals in which no check may start.
        state->frame().dismissUpdate();
        QTest::qWait(10);
        const int calls = checker.calls;
        QTest::qWait(150);
        QCOMPARE(checker.calls, calls);

        // The menu check ignores the dismissal. It asks once, opens one dialog and keeps the
        // finding, but it does not bring the banner back.
        runTask(state->frame().checkUpdateManual());
        QCOMPARE(checker.calls, calls + 1);
        QCOMPARE(dialogs.size(), 1);
        QVERIFY(state->frame().updateAvailable());
        QVERIFY(!state->frame().bannerShown());
    }

    // A quiet check that finds nothing (or fails) keeps an earlier finding; the menu's check then
    // says it is up to date.
    void nothingNewerKeepsTheFindingAndTheMenuSaysUpToDate() {
        FakeChecker checker;
        checker.answer = newer(QStringLiteral("2.0.0"));
        openState(checker.services());
        int upToDate = 0;
        connect(&state->frame(), &workbench::WorkbenchFrame::upToDate, this, [&] { ++upToDate; });
        runTask(state->frame().checkAppUpdate());
        QVERIFY(state->frame().updateAvailable());
        // A default-constructed result stands for "nothing newer". Neither it nor the failing
        // check that follows may clear the 2.0.0 finding or raise a notice.
        checker.answer = {};
        runTask(state->frame().checkAppUpdate());
        checker.fail = true;
        runTask(state->frame().checkAppUpdate());
        QVERIFY(state->frame().updateAvailable());
        QCOMPARE(state->frame().updateInfo()->version, QStringLiteral("2.0.0"));
        QCOMPARE(notices, QStringList());

        // Both the failing menu check and the one that finds nothing emit upToDate, which gives
        // the expected count of 2.
        runTask(state->frame().checkUpdateManual()); // failing
        checker.fail = false;
        runTask(state->frame().checkUpdateManual()); // nothing newer
        QCOMPARE(upToDate, 2);
    }

    // A check that answers after the screen has closed changes nothing.
    void aLateUpdateAnswerChangesNothing() {
        FakeChecker checker;
        checker.answer = newer(QStringLiteral("1.1.0"));
        // The 80 ms delay keeps both checks pending while dispose runs. The 150 ms wait that
        // follows outlasts them, so their answers arrive after the close.
        checker.delay = 80ms;
        openState(checker.services());
        int dialogs = 0;
        connect(&state->frame(), &workbench::WorkbenchFrame::updateDialogRequested, this, [&] { ++dialogs; });
        // Both tasks are started without being awaited, so their answers come only after dispose.
        state->frame().checkAppUpdate();
        state->frame().checkUpdateManual();
        state->dispose();
        QTest::qWait(150);
        QVERIFY(!state->frame().updateAvailable());
        QCOMPARE(dialogs, 0);
        QCOMPARE(changes, 0);
    }

    // The first call reaches openDownload and gets nullopt, which counts as success and raises no
    // notice. The call after dispose never reaches openDownload.
    void downloadOnlyWhileMounted() {
        QList<QString> opened;
        WorkbenchScreenState::Services services;
        services.openDownload = [&](const AppVersionInfo& i) -> std::optional<QString> {
            opened << i.version;
            return std::nullopt;
        };
        openState(services);
        AppVersionInfo info;
        info.version = QStringLiteral("1.2.0");
        state->frame().openUpdateDownload(info);
        state->dispose();
        state->frame().openUpdateDownload(info);
        QCOMPARE(opened, QList<QString>{QStringLiteral("1.2.0")});
        QVERIFY(notices.isEmpty());
    }

    // A download address that the desktop did not open: the window says so.
    void aRefusedDownloadSaysSo() {
        // A returned string means that opening failed, and the window shows that string word for
        // word as a notice.
        WorkbenchScreenState::Services services;
        services.openDownload = [](const AppVersionInfo&) -> std::optional<QString> {
            return QStringLiteral("无法打开：vantrel-desktop-1.2.0.zip");
        };
        openState(services);
        state->frame().openUpdateDownload(AppVersionInfo{});
        QCOMPARE(notices, QStringList{QStringLiteral("无法打开：vantrel-desktop-1.2.0.zip")});
    }

    // The rows give the order of choice: a non-empty display_name first, then nickname, then
    // username (a number becomes its decimal text), then the server address without its http or
    // https scheme, and "账号" when nothing else is there.
    void nameOf_data() {
        QTest::addColumn<std::optional<api::Json>>("user");
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("name");
        const QString srv = QStringLiteral("https://acme.example.cn/vantrel");
        QTest::newRow("display name")
            << std::optional<api::Json>(api::Json{{"display_name", "王芳"}, {"username", "wf"}}) << srv
            << "王芳";
        QTest::newRow("nickname") << std::optional<api::Json>(
                                         api::Json{{"display_name", ""}, {"nickname", "小芳"}})
                                  << srv << "小芳";
        QTest::newRow("user name as a number")
            << std::optional<api::Json>(api::Json{{"username", 1024}}) << srv << "1024";
        QTest::newRow("no names: the server without its scheme")
            << std::optional<api::Json>(api::Json::object()) << srv << "acme.example.cn/vantrel";
        QTest::newRow("http scheme") << std::optional<api::Json>() << "http://10.0.0.5:8080"
                                     << "10.0.0.5:8080";
        QTest::newRow("nothing at all") << std::optional<api::Json>() << ""
                                        << "账号";
    }
    void nameOf() {
        QFETCH(std::optional<api::Json>, user);
        QFETCH(QString, server);
        QFETCH(QString, name);
        Account account;
        account.server = server;
        account.userJson = user;
        QCOMPARE(WorkbenchScreenState::nameOf(account), name);
    }

    // The sheet gets the saved accounts in the store's order and the active id; the active row
    // does nothing, another one switches (the session state replaces the session), "添加账号"
    // asks for the login screen.
    void accountSheetAndItsRows() {
        // The two accounts share one server and differ by user. li is saved first and so comes
        // first in the sheet, while the active id is me's.
        AccountStore::init();
        Account a;
        a.server = server->baseUrl() + QStringLiteral("/vantrel");
        a.token = QStringLiteral("tok-a");
        a.userJson = api::Json{{"id", 2}, {"username", "li"}};
        const Account li = AccountStore::upsert(a);
        a.token = QStringLiteral("tok-1");
        a.userJson = api::Json{{"id", 1}, {"username", "me"}};
        const Account me = AccountStore::upsert(a);
        // This answers the /auth/me call for li's token during the switch, and it names li.
        server->on("GET", apiPath("/auth/me"), FakeReply::json(R"({"user":{"id":2,"username":"li"}})"));
        openState();
        QList<Account> shown;
        QString active;
        connect(state.get(), &WorkbenchScreenState::switchAccountSheetRequested, this,
                [&](const QList<Account>& accounts, const QString& id) {
                    shown = accounts;
                    active = id;
                });
        state->showSwitchAccount();
        QCOMPARE(shown.size(), 2);
        QCOMPARE(shown.at(0).id, li.id);
        QCOMPARE(active, me.id);

        int replaced = 0;
        int addWanted = 0;
        connect(app.get(), &core::AppState::sessionReplaced, this, [&] { ++replaced; });
        connect(app.get(), &core::AppState::addAccountRequested, this, [&] { ++addWanted; });
        // Picking the account that is already active does nothing; 30 ms with no sessionReplaced
        // shows this.
        state->switchAccount(me.id);
        QTest::qWait(30);
        QCOMPARE(replaced, 0);
        // Switching to li replaces the session with one that holds tok-a, and the store records li
        // as active.
        state->switchAccount(li.id);
        QTRY_COMPARE(replaced, 1);
        QCOMPARE(app->session()->token(), std::optional<QString>(QStringLiteral("tok-a")));
        QCOMPARE(AccountStore::activeId(), li.id);
        state->addAccount();
        QCOMPARE(addWanted, 1);
    }

    void closingTakesTheHandlerOffItsOwnChannel() {
        const auto device = server->sse("GET", apiPath("/device-events"));
        openState();
        state->initState();
        session->connectDevice();
        QTRY_VERIFY(device->isOpen());
        int asked = 0;
        connect(state.get(), &WorkbenchScreenState::localToolRequested, this, [&] { ++asked; });
        // Dispose closes the device channel at once and stops the update timer.
        state->dispose();
        QVERIFY(!session->device().isDeviceConnected());
        QVERIFY(!state->frame().updateTimer()->isActive());
        // The channel opens a second time on the same endpoint, yet the event sent over it must
        // not reach the disposed screen within 100 ms.
        session->connectDevice(); // even a channel opened again hands nothing to the closed screen
        QTRY_COMPARE(device->connections(), 2);
        QTRY_VERIFY(device->isOpen());
        device->send("local_tool_invoke", R"({"toolCallId":"late"})");
        QTest::qWait(100);
        QCOMPARE(asked, 0);
    }
};

// Runs the tests under a non-GUI application object, so no window system is needed.
QTEST_GUILESS_MAIN(TstStartup)
#include "tst_startup.moc"
