#include "core/account_store.h"
#include "core/app_state.h"
#include "platform/preferences.h"
#include "platform/secret_protection.h"
#include "support/fake_tenant_server.h"
#include "support/run_task.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace vantrel::core;
using vantrel::api::ApiClient;
using vantrel::api::Json;
using vantrel::platform::Preferences;
using vantrel::test::FakeReply;
using vantrel::test::FakeTenantServer;
using vantrel::test::RecordedRequest;
using vantrel::test::runTask;

namespace {
QByteArray profile(const char* username, const char* edition = "standard") {
    return QStringLiteral(
               R"({"user":{"id":7,"username":"%1","display_name":"用户%1"},"tenant":{"edition":"%2"}})")
        .arg(username, edition)
        .toUtf8();
}
} // namespace

class TestAppState : public QObject {
    Q_OBJECT
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<FakeTenantServer> m_server;
    QMap<QByteArray, QByteArray> m_profiles; // bearer token -> /auth/me reply; others get 401
    std::shared_ptr<vantrel::test::SseChannel> m_device;

    QString serverUrl() const { return m_server->baseUrl() + QStringLiteral("/vantrel"); }

    Account saved(const QString& user, const QString& token, const QString& server = {}) {
        Account a;
        a.server = server.isEmpty() ? serverUrl() : server;
        a.token = token;
        a.userJson = Json{
            {"id", 7}, {"username", user.toStdString()}, {"display_name", "存着的" + user.toStdString()}};
        a.lastActiveAt = 1;
        return AccountStore::upsert(a);
    }

    std::unique_ptr<AppState> started() {
        auto state = std::make_unique<AppState>(quickSessions());
        const auto outcome = runTask(state->init());
        if (!outcome.ok() || !state->initialized())
            qFatal("start-up did not finish");
        return state;
    }

    QString prefsText() const {
        QFile f(Preferences::filePath());
        f.open(QIODevice::ReadOnly);
        return QString::fromUtf8(f.readAll());
    }

    // Quick retries and no device reconnect within a test.
    static vantrel::core::Session::Timings quickSessions() {
        using std::chrono::milliseconds;
        vantrel::core::Session::Timings t;
        t.api.retryDelays = {milliseconds{2}, milliseconds{2}, milliseconds{2}};
        t.device.reconnectDelay = milliseconds{60000};
        return t;
    }

private slots:
    void init() {
        m_dir = std::make_unique<QTemporaryDir>();
        qputenv("VANTREL_APP_SUPPORT_DIR", m_dir->path().toUtf8());
        Preferences::useFile(m_dir->filePath("prefs.ini"));
        AccountStore::init();
        m_server = std::make_unique<FakeTenantServer>();
        m_profiles.clear();
        m_server->on("GET", "/vantrel/api/auth/me", [this](const RecordedRequest& r) {
            const QByteArray token = r.header("Authorization").mid(7);
            if (m_profiles.contains(token))
                return FakeReply::json(m_profiles.value(token));
            return FakeReply::json(R"({"error":"unauthorized"})", 401);
        });
        m_device = m_server->sse("GET", "/vantrel/api/device-events");
    }
    void cleanup() {
        QTest::qWait(1); // lets replaced clients go
        m_server.reset();
    }

    void firstStartWithNothingStored() {
        auto state = started();
        QVERIFY(!state->signedIn());
        QCOMPARE(state->server(), ApiClient::normalizeServer(QString()));
        QCOMPARE(state->api()->server(), state->server());
        QCOMPARE(m_server->count("/vantrel/api/auth/me"), 0);
        QVERIFY(!Preferences::contains("vantrel_accounts"));
    }

    void startWithSavedAccountRefreshesTheProfile() {
        saved("zhang", "tok-z");
        m_profiles["tok-z"] = profile("zhang", "education");
        auto state = started(); // the refresh ran before start-up finished
        QVERIFY(state->signedIn());
        QCOMPARE(state->token(), std::optional<QString>("tok-z"));
        QCOMPARE(state->user()->displayName, QStringLiteral("用户zhang"));
        QCOMPARE(state->edition(), std::optional<QString>("education"));
        QCOMPARE(state->api()->token(), std::optional<QString>("tok-z"));
        QCOMPARE(Preferences::get("edition"), std::optional<QString>("education"));
        QVERIFY(Preferences::get("user")->contains("用户zhang"));
        QTRY_VERIFY(m_server->count("/vantrel/api/device-events") >= 1);
        QCOMPARE(m_server->last("/vantrel/api/device-events")->query.value("token"), QStringLiteral("tok-z"));
    }

    void startOfflineKeepsTheStoredUser() {
        const Account a = saved(
            "li", "tok-l", QStringLiteral("http://127.0.0.1:%1/vantrel").arg(vantrel::test::closedPort()));
        auto state = started();
        QVERIFY(state->signedIn());
        QCOMPARE(state->user()->displayName, QStringLiteral("存着的li"));
        QVERIFY(!state->edition());
        QCOMPARE(AccountStore::getAccounts().size(), 1);
    }

    // A start while the server cannot give the profile still opens the device channel, which
    // keeps trying until the server is back: a command asked for then reaches the handler.
    void theDeviceChannelOpensWhateverTheProfileAnswered_data() {
        QTest::addColumn<bool>("everythingDropped");
        QTest::newRow("every request dropped") << true;
        QTest::newRow("the profile fails") << false;
    }
    void theDeviceChannelOpensWhateverTheProfileAnswered() {
        QFETCH(bool, everythingDropped);
        const QString events = QStringLiteral("/vantrel/api/device-events");
        saved("zhang", "tok-z");
        m_profiles["tok-z"] = profile("zhang");
        if (everythingDropped)
            m_server->setDroppingAll(true);
        else
            m_server->on("GET", "/vantrel/api/auth/me", FakeReply::text("down", 500));
        auto timings = quickSessions();
        timings.device.reconnectDelay = std::chrono::milliseconds{100};
        timings.device.reconnectSpread = std::chrono::milliseconds{0};
        AppState state(timings);
        QVERIFY(runTask(state.init()).ok());
        QVERIFY(state.signedIn());
        QCOMPARE(state.user()->displayName, QStringLiteral("存着的zhang"));
        if (everythingDropped) {
            QTRY_VERIFY(m_server->count(events) >= 2);
            QVERIFY(!state.session()->device().isDeviceConnected());
            m_server->setDroppingAll(false);
        }
        QTRY_VERIFY(state.session()->device().isDeviceConnected());
        QCOMPARE(m_server->last(events)->query.value("token"), QStringLiteral("tok-z"));
        QStringList asked;
        state.session()->device().setLocalToolHandler(
            [&](const vantrel::device::LocalToolInvoke& invoke) { asked << invoke.toolCallId; });
        m_device->send("local_tool_invoke", R"({"toolCallId":"back","command":"dir"})");
        QTRY_COMPARE(asked, QStringList{"back"});
    }

    void startWithLegacyKeysOnly() {
        Preferences::set("server", serverUrl());
        Preferences::set("token", "legacy");
        Preferences::set("user", R"({"id":3,"username":"wang"})");
        m_profiles["legacy"] = profile("wang");
        auto state = started();
        QVERIFY(state->signedIn());
        QCOMPARE(state->user()->username, QStringLiteral("wang"));
        QCOMPARE(AccountStore::getAccounts().size(), 1);
        QVERIFY(!prefsText().contains("legacy"));
    }

    void profileWithoutUsableUserKeepsTheUser_data() {
        QTest::addColumn<QByteArray>("reply");
        QTest::newRow("no user") << QByteArray(R"({"tenant":{"edition":"standard"}})");
        QTest::newRow("user not an object") << QByteArray(R"({"user":"zhang"})");
        QTest::newRow("empty user") << QByteArray(R"({"user":{}})");
    }
    void profileWithoutUsableUserKeepsTheUser() {
        QFETCH(QByteArray, reply);
        saved("zhang", "tok-z");
        m_profiles["tok-z"] = reply;
        auto state = started();
        QCOMPARE(state->user()->displayName, QStringLiteral("存着的zhang"));
    }

    void refusedTokenAtStartSignsOut_data() {
        QTest::addColumn<bool>("otherAccount");
        QTest::newRow("last account") << false;
        QTest::newRow("another account left") << true;
    }
    void refusedTokenAtStartSignsOut() {
        QFETCH(bool, otherAccount);
        if (otherAccount) {
            saved("li", "tok-l");
            m_profiles["tok-l"] = profile("li");
        }
        saved("zhang", "expired"); // the active one
        Preferences::set("token", vantrel::platform::protectSecret("expired"));
        Preferences::set("user", R"({"id":7})");
        Preferences::set("edition", "education");
        auto state = started();
        // The sign-out runs after the failing call, from the event loop.
        if (otherAccount) {
            QTRY_COMPARE(state->token(), std::optional<QString>("tok-l"));
            QTRY_COMPARE(state->user()->displayName, QStringLiteral("用户li"));
            QCOMPARE(AccountStore::getAccounts().size(), 1);
            QCOMPARE(AccountStore::activeId(), AccountStore::getAccounts().first().id);
        } else {
            QTRY_VERIFY(!state->signedIn());
            QVERIFY(AccountStore::getAccounts().isEmpty());
            QVERIFY(!Preferences::contains("token"));
            QVERIFY(!Preferences::contains("user"));
            QCOMPARE(Preferences::get("edition"), std::optional<QString>("education"));
            QVERIFY(!state->api()->token());
        }
        // The refused token never opened a channel.
        QTest::qWait(50);
        for (const RecordedRequest& r : m_server->requests("/vantrel/api/device-events"))
            QCOMPARE(r.query.value("token"), QStringLiteral("tok-l"));
    }

    void parallelRefusalsSignOutOnce_data() {
        QTest::addColumn<bool>("nextRefused");
        QTest::newRow("next account valid") << false;
        QTest::newRow("next account refused too") << true;
    }
    void parallelRefusalsSignOutOnce() {
        QFETCH(bool, nextRefused);
        saved("b", "tok-b"); // the first one left once a is gone
        saved("c", "tok-c");
        saved("a", "tok-a"); // active
        m_profiles["tok-a"] = profile("a");
        m_profiles["tok-b"] = profile("b");
        m_profiles["tok-c"] = profile("c");
        auto state = started();
        QCOMPARE(state->token(), std::optional<QString>("tok-a"));
        m_profiles.remove("tok-a");
        if (nextRefused)
            m_profiles.remove("tok-b");
        // Three calls of the current client are refused together (the workbench loads in parallel).
        const auto api = state->api();
        m_server->hold("GET", "/vantrel/api/auth/me", FakeReply::json("{}", 401));
        for (int i = 0; i < 3; ++i)
            api->meRaw();
        QTRY_COMPARE(m_server->heldCount("GET", "/vantrel/api/auth/me"), 3);
        m_server->on("GET", "/vantrel/api/auth/me", [this](const RecordedRequest& r) {
            const QByteArray token = r.header("Authorization").mid(7);
            if (m_profiles.contains(token))
                return FakeReply::json(m_profiles.value(token));
            return FakeReply::json("{}", 401);
        });
        m_server->release("GET", "/vantrel/api/auth/me");
        // a is signed out once; a refused b (while a's sign-out still runs) is signed out in turn.
        const QString expected = nextRefused ? "c" : "b";
        QTRY_COMPARE(state->user()->username, expected);
        QTest::qWait(100);
        QCOMPARE(AccountStore::getAccounts().size(), nextRefused ? 1 : 2);
        QCOMPARE(state->token(), std::optional<QString>("tok-" + expected));
        QCOMPARE(AccountStore::getActiveAccount()->token, state->token());
    }

    void refusalOfAReplacedClientSignsNobodyOut() {
        const Account b = saved("b", "tok-b");
        saved("a", "tok-a");
        m_profiles["tok-a"] = profile("a");
        m_profiles["tok-b"] = profile("b");
        auto state = started();
        const auto old = state->api();
        m_server->hold("GET", "/vantrel/api/auth/me", FakeReply::json("{}", 401));
        old->meRaw();
        QTRY_COMPARE(m_server->heldCount("GET", "/vantrel/api/auth/me"), 1);
        m_server->on("GET", "/vantrel/api/auth/me", FakeReply::json(profile("b")));
        QVERIFY(runTask(state->switchTo(b.id)).ok());
        QCOMPARE(state->token(), std::optional<QString>("tok-b"));
        m_server->release("GET", "/vantrel/api/auth/me");
        QTRY_COMPARE(m_server->heldCount("GET", "/vantrel/api/auth/me"), 0);
        QTest::qWait(50);
        QCOMPARE(AccountStore::getAccounts().size(), 2);
        QCOMPARE(state->token(), std::optional<QString>("tok-b"));
    }

    void refusalWhileSignedOutDoesNothing() {
        auto state = started();
        state->setServer(serverUrl());
        QSignalSpy signedOut(state.get(), &AppState::signedOut);
        QSignalSpy replaced(state.get(), &AppState::sessionReplaced);
        QVERIFY(!runTask(state->api()->meRaw()).ok()); // refused with 401
        QTest::qWait(20);
        QVERIFY(!state->signedIn());
        QCOMPARE(signedOut.size() + replaced.size(), 0);
        QVERIFY(!Preferences::contains("vantrel_accounts"));
    }

    // Sign-in, switch and sign-out replace the session whole and tell the routing which home
    // screen follows; the state itself shows nothing.
    void sessionsAreReplacedWholeAndTheRoutingIsTold() {
        const Account b = saved("b", "tok-b");
        saved("a", "tok-a");
        m_profiles["tok-a"] = profile("a");
        m_profiles["tok-b"] = profile("b", "education");
        auto state = started();
        QSignalSpy replaced(state.get(), &AppState::sessionReplaced);
        QSignalSpy signedOut(state.get(), &AppState::signedOut);
        QSignalSpy addWanted(state.get(), &AppState::addAccountRequested);

        const std::shared_ptr<Session> first = state->session();
        QCOMPARE(first->token(), std::optional<QString>("tok-a"));
        QVERIFY(runTask(state->switchTo(b.id)).ok());
        QCOMPARE(replaced.size(), 1);
        const std::shared_ptr<Session> second = state->session();
        QVERIFY(second != first);
        QCOMPARE(second->token(), std::optional<QString>("tok-b"));
        QCOMPARE(second->user()->username, QStringLiteral("b"));
        QCOMPARE(second->edition(), std::optional<QString>("education"));
        // The session a screen kept still names its own account.
        QCOMPARE(first->token(), std::optional<QString>("tok-a"));
        QCOMPARE(first->user()->username, QStringLiteral("a"));

        state->addAccount();
        QCOMPARE(addWanted.size(), 1);
        QCOMPARE(state->session(), second); // kept until another sign-in

        QVERIFY(runTask(state->logout()).ok()); // b goes, a is left
        QCOMPARE(replaced.size(), 2);
        QCOMPARE(state->token(), std::optional<QString>("tok-a"));
        const std::shared_ptr<Session> third = state->session();
        QVERIFY(runTask(state->logout()).ok()); // the last one
        QCOMPARE(replaced.size(), 2);
        QCOMPARE(signedOut.size(), 1);
        QVERIFY(state->session() != third);
        QVERIFY(!state->session()->signedIn());
        QCOMPARE(state->server(), third->server());
        QVERIFY(!third->token()); // nothing more goes out in the signed-out account's name

        m_server->on("POST", "/vantrel/api/auth/login", FakeReply::json(R"({"token":"t-new"})"));
        m_profiles["t-new"] = profile("c");
        const std::shared_ptr<Session> signedOutSession = state->session();
        QVERIFY(runTask(state->login("acme", "c", "pw")).ok());
        QCOMPARE(replaced.size(), 3);
        QVERIFY(state->session() != signedOutSession);
        QCOMPARE(state->api()->token(), std::optional<QString>("t-new"));
        QVERIFY(!signedOutSession->token()); // the token lives in the signed-in session only
        QVERIFY(state->api() != signedOutSession->api());
    }

    void loginStoresTheAccountProtected() {
        auto state = started();
        m_server->on("POST", "/vantrel/api/auth/login", FakeReply::json(R"({"token":"fresh-token-123"})"));
        m_profiles["fresh-token-123"] = profile("zhao", "education");
        state->setServer(serverUrl() + "/api/");
        QCOMPARE(state->server(), serverUrl());
        QCOMPARE(Preferences::get("server"), std::optional<QString>(serverUrl()));
        QSignalSpy changed(state.get(), &AppState::changed);
        QVERIFY(runTask(state->login("acme", "zhao", "pw")).ok());
        QCOMPARE(changed.size(), 1);
        QVERIFY(state->signedIn());
        QCOMPARE(state->edition(), std::optional<QString>("education"));
        QVERIFY(!m_server->last("/vantrel/api/auth/login")->hasHeader("Authorization"));

        const QList<Account> accounts = AccountStore::getAccounts();
        QCOMPARE(accounts.size(), 1);
        QCOMPARE(accounts.first().server, serverUrl());
        QCOMPARE(accounts.first().token, std::optional<QString>("fresh-token-123"));
        QCOMPARE(AccountStore::activeId(), accounts.first().id);
        QCOMPARE(vantrel::platform::unprotectSecret(*Preferences::get("token")),
                 std::optional<QString>("fresh-token-123"));
        QVERIFY(!prefsText().contains("fresh-token-123"));
        QTRY_VERIFY(m_server->count("/vantrel/api/device-events") >= 1);

        // Signing in again as the same user replaces the account in place.
        m_server->on("POST", "/vantrel/api/auth/login", FakeReply::json(R"({"token":"second-token"})"));
        m_profiles["second-token"] = profile("zhao");
        QVERIFY(runTask(state->login("acme", "zhao", "pw")).ok());
        QCOMPARE(AccountStore::getAccounts().size(), 1);
        QCOMPARE(AccountStore::getAccounts().first().id, accounts.first().id);
        QCOMPARE(AccountStore::getAccounts().first().token, std::optional<QString>("second-token"));
    }

    void failedLoginStoresNothing() {
        auto state = started();
        state->setServer(serverUrl());
        m_server->on("POST", "/vantrel/api/auth/login",
                     FakeReply::json(R"({"token":"t-9"})")); // profile refused
        const auto outcome = runTask(state->login("acme", "u", "p"));
        QCOMPARE(outcome.errorText(), QStringLiteral("登录已失效，请重新登录"));
        QVERIFY(!state->signedIn());
        QVERIFY(AccountStore::getAccounts().isEmpty());
        QVERIFY(!Preferences::contains("token"));
        QCOMPARE(Preferences::get("server"), std::optional<QString>(serverUrl())); // set before signing in
    }

    void setServerKeepsTheTokenOnlyForTheSameServer_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("keeps");
        QTest::newRow("same address, typed differently") << "/api/auth/" << true;
        QTest::newRow("another server") << "http://127.0.0.2:1/vantrel" << false;
    }
    void setServerKeepsTheTokenOnlyForTheSameServer() {
        QFETCH(QString, typed);
        QFETCH(bool, keeps);
        saved("a", "tok-a");
        m_profiles["tok-a"] = profile("a");
        auto state = started();
        const auto before = state->api();
        state->setServer(typed.startsWith('/') ? serverUrl() + typed : typed);
        QVERIFY(state->api() != before);
        QCOMPARE(state->api()->token().has_value(), keeps);
    }

    void logoutMovesToTheNextAccountOrClears() {
        saved("b", "tok-b");
        saved("a", "tok-a");
        m_profiles["tok-a"] = profile("a", "education");
        m_profiles["tok-b"] = profile("b", "standard");
        auto state = started();
        QVERIFY(runTask(state->logout()).ok());
        QCOMPARE(state->token(), std::optional<QString>("tok-b"));
        QCOMPARE(state->edition(), std::optional<QString>("standard"));
        QCOMPARE(AccountStore::getAccounts().size(), 1);

        const QString server = state->server();
        QVERIFY(runTask(state->logout()).ok());
        QVERIFY(!state->signedIn());
        QCOMPARE(state->server(), server);
        QCOMPARE(state->edition(), std::optional<QString>("standard"));
        QVERIFY(AccountStore::getAccounts().isEmpty());
        QCOMPARE(AccountStore::activeId(), QString());
    }

    void switchingToAnUnknownAccountDoesNothing() {
        saved("a", "tok-a");
        m_profiles["tok-a"] = profile("a");
        auto state = started();
        const auto api = state->api();
        QSignalSpy replaced(state.get(), &AppState::sessionReplaced);
        QVERIFY(runTask(state->switchTo("a_nobody")).ok());
        QCOMPARE(state->api(), api);
        QCOMPARE(replaced.size(), 0);
    }
};

QTEST_GUILESS_MAIN(TestAppState)
#include "tst_app_state.moc"
