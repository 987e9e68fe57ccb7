#include "core/account_store.h"
#include "core/app_state.h"
#include "core/login_screen.h"
#include "core/login_screen_state.h"
#include "core/server_settings_dialog.h"
#include "net/dns_cache.h"
#include "platform/preferences.h"
#include "support/fake_tenant_server.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

using namespace vantrel::core;
using vantrel::api::ApiClient;
using vantrel::platform::Preferences;
using vantrel::test::FakeReply;
using vantrel::test::FakeTenantServer;

Q_DECLARE_METATYPE(vantrel::test::FakeReply)

class TestLoginScreen : public QObject {
    Q_OBJECT
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<FakeTenantServer> m_server;
    std::unique_ptr<AppState> m_app;

    QString serverUrl() const { return m_server->baseUrl() + QStringLiteral("/vantrel"); }

    // A state with its fields filled and its server pointed at `server`.
    std::unique_ptr<LoginScreenState> filled(const QString& server, const QString& slug = "acme",
                                             const QString& account = "zhang", const QString& password = "pw") {
        auto state = std::make_unique<LoginScreenState>(*m_app);
        state->open();
        state->setServerText(server);
        state->setTenantSlug(slug);
        state->setAccount(account);
        state->setPassword(password);
        return state;
    }

private slots:
    void initTestCase() {
        using std::chrono::milliseconds;
        vantrel::net::DnsCache::instance().setTimings({milliseconds{500}});
    }
    void init() {
        m_dir = std::make_unique<QTemporaryDir>();
        qputenv("VANTREL_APP_SUPPORT_DIR", m_dir->path().toUtf8());
        Preferences::useFile(m_dir->filePath("prefs.ini"));
        AccountStore::init();
        m_server = std::make_unique<FakeTenantServer>();
        m_app = std::make_unique<AppState>();
    }
    void cleanup() {
        m_app.reset();
        QTest::qWait(1);
        m_server.reset();
    }

    void missingFieldsAskForAllThree_data() {
        QTest::addColumn<QString>("slug");
        QTest::addColumn<QString>("account");
        QTest::addColumn<QString>("password");
        QTest::newRow("no password") << "acme" << "zhang" << "";
        QTest::newRow("blank slug") << "   " << "zhang" << "pw";
        QTest::newRow("blank account") << "acme" << " \t" << "pw";
    }
    void missingFieldsAskForAllThree() {
        QFETCH(QString, slug);
        QFETCH(QString, account);
        QFETCH(QString, password);
        auto state = filled(serverUrl(), slug, account, password);
        state->submit();
        QCOMPARE(state->error(), std::optional<QString>("请填写团队标识、账号与密码"));
        QVERIFY(!state->busy());
        QCOMPARE(m_server->requests().size(), 0);
    }

    void valuesAreSentTrimmedExceptThePassword() {
        m_server->on("POST", "/vantrel/api/auth/login", FakeReply::json(R"({"token":"t"})"));
        m_server->on("GET", "/vantrel/api/auth/me", FakeReply::json(R"({"user":{"id":1,"username":"zhang"}})"));
        m_server->sse("GET", "/vantrel/api/device-events");
        auto state = filled(serverUrl() + "/api", "  acme ", " zhang ", "  ");
        QSignalSpy signedIn(state.get(), &LoginScreenState::signedIn);
        state->submit();
        QVERIFY(state->busy());
        QTRY_COMPARE(signedIn.size(), 1);
        QVERIFY(!state->busy());
        QCOMPARE(m_server->last("/vantrel/api/auth/login")->body,
                 QByteArray(R"({"tenantSlug":"acme","username":"zhang","password":"  "})"));
        QCOMPARE(m_app->server(), serverUrl());
        QVERIFY(m_app->signedIn());
    }

    void failuresShowTheirTexts_data() {
        QTest::addColumn<QString>("server");  // "fake": the fake tenant server
        QTest::addColumn<FakeReply>("reply");
        QTest::addColumn<QString>("expected");
        const FakeReply none = FakeReply::json("{}");
        QTest::newRow("server's refusal") << "fake" << FakeReply::json(R"({"error":"账号或密码错误"})", 401)
                                          << QStringLiteral("账号或密码错误");
        QTest::newRow("http 500") << "fake" << FakeReply::json(R"({"message":"x"})", 500)
                                  << QStringLiteral("登录失败（HTTP 500）");
        QTest::newRow("html 502") << "fake" << FakeReply::text("<html>Bad Gateway</html>", 502, "text/html")
                                  << QStringLiteral("服务器返回了非接口数据（HTTP 502）。通常是「服务器地址」填写有误，请点右上角 ⚙ "
                                                    "检查：SaaS 应为 %1（不要带 /api、/auth 等后缀）")
                                         .arg(ApiClient::defaultServer());
        QTest::newRow("refused connection") << QStringLiteral("http://127.0.0.1:%1").arg(vantrel::test::closedPort())
                                            << none << QStringLiteral("登录失败：网络连接失败，请检查网络后重试");
        QTest::newRow("unresolvable host") << "http://no-such-host.invalid" << none
                                           << QStringLiteral("登录失败：无法解析服务器地址，请检查网络连接与服务器地址是否正确");
    }
    void failuresShowTheirTexts() {
        QFETCH(QString, server);
        QFETCH(FakeReply, reply);
        QFETCH(QString, expected);
        m_server->on("POST", "/vantrel/api/auth/login", reply);
        auto state = filled(server == "fake" ? serverUrl() : server);
        state->submit();
        QTRY_VERIFY_WITH_TIMEOUT(!state->busy(), 20000);
        QCOMPARE(state->error(), std::optional<QString>(expected));
        QVERIFY(!m_app->signedIn());
        // The fields stay for another try; the server address stays set.
        QCOMPARE(state->account(), QStringLiteral("zhang"));
        QCOMPARE(m_app->server(), ApiClient::normalizeServer(state->effectiveServer()));
    }

    void aSecondSubmitWhileSigningInDoesNothing() {
        m_server->hold("POST", "/vantrel/api/auth/login", FakeReply::json(R"({"error":"no"})", 401));
        LoginScreen screen(*m_app);
        screen.state().setServerText(serverUrl());
        screen.findChild<QLineEdit*>("tenantField")->setText("acme");
        QTest::keyClicks(screen.findChild<QLineEdit*>("tenantField"), "x");
        QTest::keyClicks(screen.findChild<QLineEdit*>("accountField"), "zhang");
        auto* password = screen.findChild<QLineEdit*>("passwordField");
        QTest::keyClicks(password, "pw");
        QCOMPARE(screen.state().tenantSlug(), QStringLiteral("acmex"));
        QTest::keyClick(password, Qt::Key_Return);
        QTRY_COMPARE(m_server->heldCount("POST", "/vantrel/api/auth/login"), 1);
        const auto clientInUse = m_app->api();
        auto* button = screen.findChild<QPushButton*>("loginButton");
        QVERIFY(!button->isEnabled());
        QCOMPARE(button->text(), QString());
        QTest::keyClick(password, Qt::Key_Return);
        screen.state().submit();
        QTest::qWait(50);
        QCOMPARE(m_server->count("/vantrel/api/auth/login"), 1);
        QCOMPARE(m_app->api(), clientInUse);  // no second setServer meanwhile
        m_server->release("POST", "/vantrel/api/auth/login");
        QTRY_VERIFY(button->isEnabled());
        QCOMPARE(button->text(), QStringLiteral("登 录"));
        auto* error = screen.findChild<QLabel*>("errorLabel");
        QCOMPARE(error->text(), QStringLiteral("no"));
        QCOMPARE(error->textFormat(), Qt::PlainText);
        QVERIFY(screen.findChild<QWidget*>("errorBox")->isVisibleTo(&screen));
    }

    void viewShowsTheStateAndLeavesTheUpdatePlaces() {
        LoginScreen screen(*m_app);
        auto* password = screen.findChild<QLineEdit*>("passwordField");
        QCOMPARE(password->echoMode(), QLineEdit::Password);
        screen.findChild<QAction*>("obscureToggle")->trigger();
        QCOMPARE(password->echoMode(), QLineEdit::Normal);
        QCOMPARE(screen.findChild<QLineEdit*>("tenantField")->placeholderText(), QStringLiteral("如：vask-mfg"));
        QCOMPARE(screen.findChild<QLineEdit*>("accountField")->placeholderText(), QStringLiteral("管理员或员工账号"));
        QCOMPARE(password->placeholderText(), QStringLiteral("登录密码"));
        QCOMPARE(screen.findChild<QToolButton*>("serverSettingsButton")->toolTip(), QStringLiteral("服务器设置"));
        QVERIFY(!screen.findChild<QWidget*>("errorBox")->isVisibleTo(&screen));
        QVERIFY(screen.findChild<QWidget*>("updateBanner"));
        QVERIFY(screen.findChild<QPushButton*>("mobileDownloadLink"));
        // Enter in the first two fields does nothing.
        QTest::keyClick(screen.findChild<QLineEdit*>("tenantField"), Qt::Key_Return);
        QVERIFY(!screen.state().error());
    }

    void serverSettingsDialog() {
        m_app->setServer("https://corp.example.com/");
        LoginScreen screen(*m_app);
        QCOMPARE(screen.state().serverText(), QStringLiteral("https://corp.example.com/vantrel"));
        screen.findChild<QToolButton*>("serverSettingsButton")->click();
        auto* dialog = screen.findChild<ServerSettingsDialog*>();
        QVERIFY(dialog);
        auto* field = dialog->findChild<QLineEdit*>("serverField");
        QCOMPARE(field->text(), QStringLiteral("https://corp.example.com/vantrel"));
        QCOMPARE(field->placeholderText(), ApiClient::defaultServer());
        auto* preview = dialog->findChild<QLabel*>("serverPreview");
        field->setText("my.corp.cn/api/");
        QCOMPARE(preview->text(), QStringLiteral("实际使用：https://my.corp.cn/vantrel"));
        field->clear();
        QCOMPARE(preview->text(), QStringLiteral("实际使用：") + ApiClient::defaultServer());
        // Cancel changes nothing.
        field->setText("other.example");
        dialog->findChild<QPushButton*>("cancelButton")->click();
        QCOMPARE(screen.state().serverText(), QStringLiteral("https://corp.example.com/vantrel"));
        QTRY_VERIFY(!screen.findChild<ServerSettingsDialog*>());

        // Saving a blank field makes the next sign-in use the default server.
        screen.findChild<QToolButton*>("serverSettingsButton")->click();
        dialog = screen.findChild<ServerSettingsDialog*>();
        dialog->findChild<QLineEdit*>("serverField")->setText("   ");
        dialog->findChild<QPushButton*>("saveButton")->click();
        QCOMPARE(screen.state().serverText(), QString());
        QCOMPARE(screen.state().effectiveServer(), ApiClient::defaultServer());
        QCOMPARE(m_app->server(), QStringLiteral("https://corp.example.com/vantrel"));  // applied only at sign-in
    }
};

QTEST_MAIN(TestLoginScreen)
#include "tst_login_screen.moc"
