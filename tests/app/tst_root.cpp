/*
 * Tests the desktop app's root window by checking which screen its navigator shows as sessions
 * start, switch, sign out and hand over files. Before each test, init points the support directory
 * and preference file into a fresh temporary directory and starts a fake tenant server. That
 * server answers the profile endpoint from m_profiles, keyed by bearer token. save() writes an
 * account and its profile together, so it must run before the root is built for the startup
 * refresh to accept that token. Tests drive the app through named child objects and wait with
 * QTRY, because profile refreshes and device channels answer asynchronously.
 */
#include "app/navigator.h"
#include "app/open_file_handler.h"
#include "app/vantrel_desktop_app.h"
#include "core/account_store.h"
#include "core/app_state.h"
#include "core/screens/login_screen.h"
#include "panels/approval_list_dialog.h"
#include "panels/approval_thread_dialog.h"
#include "panels/feedback_chat_screen.h"
#include "panels/inbox_dialog.h"
#include "panels/task_board_dialog.h"
#include "platform/preferences.h"
#include "preview/file_previewer.h"
#include "support/fake_tenant_server.h"
#include "workbench/local_tool_dialogs.h"
#include "workbench/workbench_screen.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

using namespace vantrel::app;
using namespace vantrel::core;
using vantrel::api::Json;
using vantrel::platform::Preferences;
using vantrel::test::FakeReply;
using vantrel::test::FakeTenantServer;
using vantrel::test::RecordedRequest;
using vantrel::workbench::WorkbenchScreen;

class TestRoot : public QObject {
    Q_OBJECT
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<FakeTenantServer> m_server;
    // Profile bodies keyed by token; the profile handler answers 401 for any token missing here,
    // so removing an entry makes that account's saved token refused.
    QMap<QByteArray, QByteArray> m_profiles;

    // The fake server's base URL plus the "/vantrel" prefix that every route registered in init
    // starts with.
    QString serverUrl() const { return m_server->baseUrl() + QStringLiteral("/vantrel"); }
    // Every saved account gets user id 1; only the username and token differ, and the recorded
    // profile carries the same username so the workbench label can be compared.
    void save(const QString& user, const QString& token) {
        Account a;
        a.server = serverUrl();
        a.token = token;
        a.userJson = Json{{"id", 1}, {"username", user.toStdString()}};
        AccountStore::upsert(a);
        m_profiles[token.toUtf8()] =
            QStringLiteral(R"({"user":{"id":1,"username":"%1"},"tenant":{"edition":"standard"}})")
                .arg(user)
                .toUtf8();
    }
    // The screen on top: "splash", "loginScreen", or "workbenchScreen:" + the user it shows.
    static QString shown(VantrelDesktopApp& root) {
        // Before the first screen exists the navigator or its current widget can be null, which
        // this reports as "splash".
        Navigator* nav = root.navigator();
        if (!nav || !nav->current())
            return QStringLiteral("splash");
        QWidget* w = nav->current();
        // Appending the label text makes workbenches of two different users compare unequal, e.g.
        // "workbenchScreen:zhang" against "workbenchScreen:li".
        if (auto* label = w->findChild<QLabel*>("userName"))
            return w->objectName() + ":" + label->text();
        return w->objectName();
    }
    // Yields null when the top screen is not a workbench, so callers use it only after waiting for
    // one.
    static WorkbenchScreen* workbench(VantrelDesktopApp& root) {
        return qobject_cast<WorkbenchScreen*>(root.navigator()->current());
    }
    // An entry of the workbench's "更多" menu.
    static void menu(VantrelDesktopApp& root, const char* entry) {
        QAction* action = workbench(root)->findChild<QAction*>(entry);
        // Inside this void helper QVERIFY returns from the helper only; the calling test keeps
        // running but is already marked failed.
        QVERIFY(action);
        action->trigger();
    }
    // A row of the account sheet, opened from the menu.
    static void accountSheetRow(VantrelDesktopApp& root, const QString& row) {
        menu(root, "switchAccount");
        QAbstractButton* button = nullptr;
        // The sheet appears asynchronously after the menu action, so the row is polled for rather
        // than looked up once.
        QTRY_VERIFY((button = root.findChild<QAbstractButton*>(row)));
        button->click();
    }

    // Quick retries and no device reconnect within a test.
    static vantrel::core::Session::Timings quickSessions() {
        using std::chrono::milliseconds;
        vantrel::core::Session::Timings t;
        // Three retries of 2 ms each let a refused or failing request give up within a few
        // milliseconds.
        t.api.retryDelays = {milliseconds{2}, milliseconds{2}, milliseconds{2}};
        // One minute is longer than any test here, so a closed device channel does not reconnect
        // while a test runs.
        t.device.reconnectDelay = milliseconds{60000};
        return t;
    }

private slots:
    // Runs before every test function and every data row, so each starts with an empty store,
    // empty preferences and a fresh server.
    void init() {
        m_dir = std::make_unique<QTemporaryDir>();
        qputenv("VANTREL_APP_SUPPORT_DIR", m_dir->path().toUtf8());
        Preferences::useFile(m_dir->filePath("prefs.ini"));
        // Reloads the store's cache from the new, empty preference file.
        AccountStore::init();
        m_server = std::make_unique<FakeTenantServer>();
        m_profiles.clear();
        m_server->on("GET", "/vantrel/api/auth/me", [this](const RecordedRequest& r) {
            // mid(7) drops the seven characters of "Bearer ", e.g. "Bearer t1" gives the key "t1".
            const QByteArray token = r.header("Authorization").mid(7);
            if (m_profiles.contains(token))
                return FakeReply::json(m_profiles.value(token));
            return FakeReply::json("{}", 401);
        });
        // Gives every session a device-events stream to connect to.
        m_server->sse("GET", "/vantrel/api/device-events");
    }
    void cleanup() {
        // Lets pending events run briefly before the server is destroyed.
        QTest::qWait(1);
        m_server.reset();
    }

    void firstScreen_data() {
        // Each entry is "user:token"; section() splits at the first colon, so "zhang:t1" saves
        // user "zhang" with token "t1".
        QTest::addColumn<QStringList>("saved"); // user:token, the last one active
        QTest::addColumn<QStringList>("refused");
        QTest::addColumn<QString>("expected");
        QTest::newRow("nothing saved") << QStringList{} << QStringList{} << "loginScreen";
        QTest::newRow("saved account") << QStringList{"zhang:t1"} << QStringList{} << "workbenchScreen:zhang";
        QTest::newRow("refused, none left") << QStringList{"zhang:t1"} << QStringList{"t1"} << "loginScreen";
        // The last saved (zhang) is active but refused, so the app falls back to the remaining
        // account li.
        QTest::newRow("refused, another left")
            << QStringList{"li:t2", "zhang:t1"} << QStringList{"t1"} << "workbenchScreen:li";
    }
    void firstScreen() {
        QFETCH(QStringList, saved);
        QFETCH(QStringList, refused);
        QFETCH(QString, expected);
        for (const QString& s : saved)
            save(s.section(':', 0, 0), s.section(':', 1));
        for (const QString& t : refused)
            m_profiles.remove(t.toUtf8());
        VantrelDesktopApp root(quickSessions());
        // The profile refresh cannot have answered yet: the splash screen shows meanwhile.
        QCOMPARE(shown(root), saved.isEmpty() ? QStringLiteral("loginScreen") : QStringLiteral("splash"));
        QTRY_COMPARE(shown(root), expected);
        QCOMPARE(root.windowTitle(), QStringLiteral("岚序 · 企业数字员工"));
        // Depth 1 shows the first screen replaced the splash rather than being pushed over it.
        QCOMPARE(root.navigator()->depth(), 1);
    }

    void signInThenSwitchAddAndSignOut() {
        save("li", "t-li");
        save("zhang", "t-zhang");
        VantrelDesktopApp root(quickSessions());
        QTRY_COMPARE(shown(root), QStringLiteral("workbenchScreen:zhang"));

        // Holding the shared pointer keeps the old session alive, so its device channel can still
        // be checked after its screen is gone.
        const std::shared_ptr<Session> zhang = workbench(root)->session();
        QTRY_VERIFY(zhang->device().isDeviceConnected());

        // Switching opens one new workbench for the other account; closing the old one ends the
        // device channel of the session it was opened with, the new session's stays open.
        const QString liId = AccountStore::getAccounts().first().id;
        accountSheetRow(root, "account_" + liId);
        QTRY_COMPARE(shown(root), QStringLiteral("workbenchScreen:li"));
        QCOMPARE(root.navigator()->depth(), 1);
        QCOMPARE(workbench(root)->session(), root.state().session());
        // Polled, because the old workbench may still exist for a moment after the switch.
        QTRY_COMPARE(root.findChildren<WorkbenchScreen*>().size(), 1);
        QVERIFY(!zhang->device().isDeviceConnected());
        QTRY_VERIFY(root.state().session()->device().isDeviceConnected());

        // Adding an account: the login screen replaces the workbench; signing in opens a workbench.
        accountSheetRow(root, "addAccountRow");
        QTRY_COMPARE(shown(root), QStringLiteral("loginScreen"));
        // The login route and wang's profile are registered only now, so nothing earlier could
        // have signed in as wang.
        m_server->on("POST", "/vantrel/api/auth/login", FakeReply::json(R"({"token":"t-wang"})"));
        m_profiles["t-wang"] = R"({"user":{"id":3,"username":"wang"}})";
        auto* login = qobject_cast<LoginScreen*>(root.navigator()->current());
        // The server address is set through the screen's state instead of being typed into a
        // field.
        login->state().setServerText(serverUrl());
        QTest::keyClicks(login->findChild<QLineEdit*>("tenantField"), "acme");
        QTest::keyClicks(login->findChild<QLineEdit*>("accountField"), "wang");
        QTest::keyClicks(login->findChild<QLineEdit*>("passwordField"), "pw");
        login->findChild<QPushButton*>("loginButton")->click();
        QTRY_COMPARE(shown(root), QStringLiteral("workbenchScreen:wang"));
        // li, zhang and wang are all stored.
        QCOMPARE(AccountStore::getAccounts().size(), 3);

        // Signing out goes to the first remaining account, then to the login screen.
        menu(root, "logout");
        // Signing out of wang lands on li, the first remaining account; signing out of li then
        // lands on zhang.
        QTRY_COMPARE(shown(root), QStringLiteral("workbenchScreen:li"));
        root.state().logout();
        QTRY_COMPARE(shown(root), QStringLiteral("workbenchScreen:zhang"));
        root.state().logout();
        QTRY_COMPARE(shown(root), QStringLiteral("loginScreen"));
        QCOMPARE(root.navigator()->depth(), 1);
    }

    // After a switch exactly one workbench shows; a local-command request on the new session's
    // channel reaches it, and the old session's channel, closed with its screen, never comes back
    // (the server sees no further connection with the old device id).
    void aSwitchMovesTheLocalCommandHandlerAndClosesTheOldChannel() {
        using std::chrono::milliseconds;
        // Registering the route again yields a handle that this test uses below to push an event
        // onto the device channel.
        const auto device = m_server->sse("GET", "/vantrel/api/device-events");
        save("li", "t-li");
        save("zhang", "t-zhang");
        auto timings = quickSessions();
        // An 80 ms delay with no spread makes reconnect attempts regular, so the 400 ms wait below
        // covers several of them.
        timings.device.reconnectDelay = milliseconds{80};
        timings.device.reconnectSpread = milliseconds{0};
        VantrelDesktopApp root(timings);
        QTRY_COMPARE(shown(root), QStringLiteral("workbenchScreen:zhang"));
        const std::shared_ptr<Session> zhang = workbench(root)->session();
        QTRY_VERIFY(zhang->device().isDeviceConnected());
        // Kept to count later requests that still carry the old session's device id.
        const QString oldDevice = zhang->device().deviceId();

        accountSheetRow(root, "account_" + AccountStore::getAccounts().first().id);
        QTRY_COMPARE(shown(root), QStringLiteral("workbenchScreen:li"));
        QTRY_COMPARE(root.findChildren<WorkbenchScreen*>().size(), 1);
        const std::shared_ptr<Session> li = workbench(root)->session();
        QTRY_VERIFY(li->device().isDeviceConnected());
        QVERIFY(!zhang->device().isDeviceConnected());
        // Counts device-events requests whose deviceId query parameter equals the old session's
        // id.
        const auto fromOld = [&] {
            int n = 0;
            for (const RecordedRequest& r : m_server->requests("/vantrel/api/device-events"))
                n += r.query.value("deviceId") == oldDevice;
            return n;
        };
        const int before = fromOld();
        QTest::qWait(400); // several reconnect delays
        // An unchanged count means the closed channel made no reconnect attempt during the wait.
        QCOMPARE(fromOld(), before);

        // The confirm dialog must appear under the new workbench, and only once in the whole root,
        // so the old session no longer handles local commands.
        device->send("local_tool_invoke", R"({"toolCallId":"after-switch","command":"dir"})");
        QTRY_VERIFY(workbench(root)->findChild<vantrel::workbench::LocalToolConfirmDialog*>());
        QCOMPARE(root.findChildren<vantrel::workbench::LocalToolConfirmDialog*>().size(), 1);
    }

    // The top bar's openers show the real dialogs with the workbench's session; the inbox's link to
    // an approval closes the inbox and opens that approval's thread; the menu's help and feedback
    // fills the window with the feedback chat.
    void theOpenersShowTheRealDialogs_data() {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("dialogClass");
        // Each row pairs a top bar button's object name with the class name of the dialog it must
        // open.
        QTest::newRow("approvals") << "approvalsButton"
                                   << "vantrel::panels::ApprovalsDialog";
        QTest::newRow("task board") << "taskBoardButton"
                                    << "vantrel::panels::TaskBoardDialog";
        QTest::newRow("inbox") << "inboxButton"
                               << "vantrel::panels::InboxDialog";
    }
    void theOpenersShowTheRealDialogs() {
        QFETCH(QString, button);
        QFETCH(QString, dialogClass);
        save("zhang", "t1");
        VantrelDesktopApp root(quickSessions());
        QTRY_COMPARE(shown(root), QStringLiteral("workbenchScreen:zhang"));
        workbench(root)->findChild<QAbstractButton*>(button)->click();
        QDialog* dialog = nullptr;
        // The dialog is looked up as a child of the workbench and polled until it is also visible.
        QTRY_VERIFY((dialog = workbench(root)->findChild<QDialog*>()) && dialog->isVisible());
        QCOMPARE(QString::fromLatin1(dialog->metaObject()->className()), dialogClass);
        QVERIFY(dialog->isModal());
        // QPointer becomes null once the dialog is destroyed, so the wait below proves that
        // rejecting it also deletes it.
        QPointer<QDialog> gone = dialog;
        dialog->reject();
        QTRY_VERIFY(!gone);
    }

    void theInboxLeadsToTheApprovalThread() {
        // One notification whose link names approval 77; clicking its card should open that
        // approval.
        m_server->on("GET", "/vantrel/api/notifications",
                     FakeReply::json(R"([{"id":5,"title":"待审批：采购单","link":"approval:77"}])"));
        save("zhang", "t1");
        VantrelDesktopApp root(quickSessions());
        QTRY_COMPARE(shown(root), QStringLiteral("workbenchScreen:zhang"));
        workbench(root)->findChild<QAbstractButton*>("inboxButton")->click();
        vantrel::panels::InboxDialog* inbox = nullptr;
        QTRY_VERIFY((inbox = workbench(root)->findChild<vantrel::panels::InboxDialog*>()));
        QWidget* card = nullptr;
        // The card is polled for because the notification list loads asynchronously.
        QTRY_VERIFY((card = inbox->findChild<QWidget*>("eventCard")) && card->isVisible());
        QPointer<QDialog> gone = inbox;
        QTest::mouseClick(card, Qt::LeftButton);
        QTRY_VERIFY(workbench(root)->findChild<vantrel::panels::ApprovalThreadDialog*>());
        QTRY_VERIFY(!gone);
        // The thread dialog fetching approval 77 shows the id was taken from the link.
        QTRY_VERIFY(!m_server->requests("/vantrel/api/approvals/77").isEmpty());
    }

    void helpAndFeedbackFillsTheWindow() {
        // Reply for the feedback session that the feedback chat requests on opening.
        m_server->on("POST", "/vantrel/api/feedback/session",
                     FakeReply::json(R"({"sessionId":9,"token":"g-9"})"));
        save("zhang", "t1");
        VantrelDesktopApp root(quickSessions());
        QTRY_COMPARE(shown(root), QStringLiteral("workbenchScreen:zhang"));
        menu(root, "feedback");
        QTRY_VERIFY(workbench(root)->findChild<vantrel::panels::FeedbackChatScreen*>());
        QVERIFY(
            workbench(root)->findChild<vantrel::panels::FeedbackChatScreen*>()->isVisibleTo(workbench(root)));
    }

    void aFileHandedOverDuringStartUpOpensOnTopOfTheFirstScreen() {
        save("zhang", "t1");
        // A non-ASCII file name checks that the previewer title keeps it unchanged.
        const QString path = m_dir->filePath("说明.txt");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("hello\n");
        file.close();
        VantrelDesktopApp root(quickSessions());
        // Handed over right after construction, before the profile refresh has chosen a first
        // screen.
        root.openFileHandler().handle(QStringLiteral("openFile"), path);
        QCOMPARE(shown(root), QStringLiteral("splash")); // kept until the first screen is shown
        // Depth 2: the previewer is pushed on top of the first screen instead of replacing it.
        QTRY_VERIFY(root.navigator() && root.navigator()->depth() == 2);
        auto* previewer = qobject_cast<vantrel::preview::FilePreviewerScreen*>(root.navigator()->current());
        QVERIFY(previewer);
        QCOMPARE(previewer->state()->title(), QStringLiteral("说明.txt"));
        // The workbench still exists beneath the previewer.
        QVERIFY(qobject_cast<WorkbenchScreen*>(root.findChild<WorkbenchScreen*>()));
    }

    void aScreenOnTopIsClosedWithTheSession() {
        save("zhang", "t1");
        VantrelDesktopApp root(quickSessions());
        QTRY_COMPARE(shown(root), QStringLiteral("workbenchScreen:zhang"));
        // A plain widget stands for any screen pushed over the workbench; the QPointer reports its
        // deletion.
        QPointer<QWidget> onTop = new QWidget;
        root.navigator()->push(onTop);
        QCOMPARE(root.navigator()->depth(), 2);
        root.state().logout();
        QTRY_COMPARE(shown(root), QStringLiteral("loginScreen"));
        QCOMPARE(root.navigator()->depth(), 1);
        // The pushed widget is destroyed as well, not just hidden or left behind.
        QTRY_VERIFY(!onTop);
    }
};

QTEST_MAIN(TestRoot)
#include "tst_root.moc"
