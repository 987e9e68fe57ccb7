/*
 * Tests the sign-in screen on two levels: LoginScreenState is driven directly against a fake
 * tenant server, and the LoginScreen widget is checked for its layout, fonts, key handling and
 * server settings dialog. init gives each test a fresh support directory, preferences file,
 * account store, fake server and AppState with short retry delays, and cleanup tears the AppState
 * down before the server. Failures are produced by the fake server's replies, a closed port, an
 * unresolvable host, or a local server that resets each connection. failureText is also checked
 * directly with hand-made exceptions.
 */
#include "core/account_store.h"
#include "core/app_state.h"
#include "core/screens/login_screen.h"
#include "core/screens/login_screen_state.h"
#include "core/screens/server_settings_dialog.h"
#include "core/screens/splash_screen.h"
#include "net/dns_cache.h"
#include "net/network_error.h"
#include "platform/preferences.h"
#include "support/fake_tenant_server.h"
#include "ui/theme.h"

#include <QAbstractButton>
#include <QAction>
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRawFont>
#include <QScrollArea>
#include <QScrollBar>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtTest>

using namespace vantrel::core;
using namespace vantrel::ui::theme;
using vantrel::api::ApiClient;
using vantrel::api::ApiError;
using vantrel::net::NetworkError;
using vantrel::platform::Preferences;
using vantrel::test::FakeReply;
using vantrel::test::FakeTenantServer;

// Registered so that both types can serve as QTest data columns.
Q_DECLARE_METATYPE(vantrel::test::FakeReply)
Q_DECLARE_METATYPE(std::exception_ptr)

namespace {

// Accepts connections and resets each one as soon as its request starts to arrive: closing a
// socket with unread bytes makes the system answer with a reset.
class ResettingServer : public QTcpServer {
public:
    // The one-byte read buffer keeps the rest of the request unread in the socket, so abort closes
    // it with unread bytes and the peer sees a reset rather than an orderly close. listen picks a
    // free local port.
    ResettingServer() {
        connect(this, &QTcpServer::newConnection, this, [this] {
            // A single newConnection signal can stand for several queued connections, so all of
            // them are drained.
            while (QTcpSocket* socket = nextPendingConnection()) {
                socket->setReadBufferSize(1);
                connect(socket, &QTcpSocket::readyRead, socket, [socket] {
                    socket->abort();
                    // deleteLater is used because this runs inside the socket's own signal.
                    socket->deleteLater();
                });
            }
        });
        listen(QHostAddress::LocalHost);
    }
    QString url() const { return QStringLiteral("http://127.0.0.1:%1").arg(serverPort()); }
};

// The window's frame around the screen: it allows no smaller size than the real one does.
struct Window {
    QWidget frame;
    LoginScreen* screen;
    Window(AppState& app, QSize size) : screen(new LoginScreen(app)) {
        // A resize below the theme's minimum is clamped, just as the real window would clamp it.
        frame.setMinimumSize(size::windowMinWidth, size::windowMinHeight);
        auto* layout = new QVBoxLayout(&frame);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(screen);
        frame.resize(size);
        frame.show();
    }
};

} // namespace

class TestLoginScreen : public QObject {
    Q_OBJECT
    std::unique_ptr<QTemporaryDir> m_dir;
    // The sessions in m_app talk to m_server, which is why cleanup destroys them in a fixed order.
    std::unique_ptr<FakeTenantServer> m_server;
    std::unique_ptr<AppState> m_app;

    // The routes registered below all start with "/vantrel/api", so the base URL carries the
    // "/vantrel" path.
    QString serverUrl() const { return m_server->baseUrl() + QStringLiteral("/vantrel"); }

    // A state with its fields filled and its server pointed at `server`.
    std::unique_ptr<LoginScreenState> filled(const QString& server, const QString& slug = "acme",
                                             const QString& account = "zhang",
                                             const QString& password = "pw") {
        auto state = std::make_unique<LoginScreenState>(*m_app);
        // open is called first, as the screen would call it, so the setters below overwrite
        // whatever open loads.
        state->open();
        state->setServerText(server);
        state->setTenantSlug(slug);
        state->setAccount(account);
        state->setPassword(password);
        return state;
    }

    // Quick retries and no device reconnect within a test.
    static vantrel::core::Session::Timings quickSessions() {
        using std::chrono::milliseconds;
        vantrel::core::Session::Timings t;
        // Three 2 ms retries let retried failures finish quickly. The 60 s reconnect delay keeps
        // the device-event stream from reconnecting while a test runs.
        t.api.retryDelays = {milliseconds{2}, milliseconds{2}, milliseconds{2}};
        t.device.reconnectDelay = milliseconds{60000};
        return t;
    }

private slots:
    void initTestCase() {
        using std::chrono::milliseconds;
        // DnsCache is a single process-wide instance, so its timings are set once for every test.
        vantrel::net::DnsCache::instance().setTimings({milliseconds{500}});
    }
    void init() {
        m_dir = std::make_unique<QTemporaryDir>();
        // The environment variable and the preferences file are redirected before
        // AccountStore::init and the AppState construction, so both read and write inside the
        // temporary directory.
        qputenv("VANTREL_APP_SUPPORT_DIR", m_dir->path().toUtf8());
        Preferences::useFile(m_dir->filePath("prefs.ini"));
        AccountStore::init();
        m_server = std::make_unique<FakeTenantServer>();
        m_app = std::make_unique<AppState>(quickSessions());
    }
    void cleanup() {
        // The AppState goes first and the wait lets pending events run. Only then is the server
        // destroyed, so no session is still talking to it.
        m_app.reset();
        QTest::qWait(1);
        m_server.reset();
    }

    // Each row leaves one field missing. A slug or account of only blanks counts as missing after
    // trimming, and an empty password counts as missing. The same text names all three fields
    // whichever one is missing.
    void missingFieldsAskForAllThree_data() {
        QTest::addColumn<QString>("slug");
        QTest::addColumn<QString>("account");
        QTest::addColumn<QString>("password");
        QTest::newRow("no password") << "acme"
                                     << "zhang"
                                     << "";
        QTest::newRow("blank slug") << "   "
                                    << "zhang"
                                    << "pw";
        QTest::newRow("blank account") << "acme"
                                       << " \t"
                                       << "pw";
    }
    void missingFieldsAskForAllThree() {
        QFETCH(QString, slug);
        QFETCH(QString, account);
        QFETCH(QString, password);
        auto state = filled(serverUrl(), slug, account, password);
        state->submit();
        QCOMPARE(state->error(), std::optional<QString>("请填写团队标识、账号与密码"));
        QVERIFY(!state->busy());
        // Validation rejects the input before any request reaches the server.
        QCOMPARE(m_server->requests().size(), 0);
    }

    void valuesAreSentTrimmedExceptThePassword() {
        m_server->on("POST", "/vantrel/api/auth/login", FakeReply::json(R"({"token":"t"})"));
        m_server->on("GET", "/vantrel/api/auth/me",
                     FakeReply::json(R"({"user":{"id":1,"username":"zhang"}})"));
        // Signing in opens the device-event stream, so the fake server must answer it.
        m_server->sse("GET", "/vantrel/api/device-events");
        // The server is given with an "/api" suffix, and the slug and account have blanks around
        // them. A password of two spaces is not missing, unlike the empty one above, and is sent
        // exactly as typed.
        auto state = filled(serverUrl() + "/api", "  acme ", " zhang ", "  ");
        QSignalSpy signedIn(state.get(), &LoginScreenState::signedIn);
        state->submit();
        // busy is set synchronously inside submit.
        QVERIFY(state->busy());
        QTRY_COMPARE(signedIn.size(), 1);
        QVERIFY(!state->busy());
        QCOMPARE(m_server->last("/vantrel/api/auth/login")->body,
                 QByteArray(R"({"tenantSlug":"acme","username":"zhang","password":"  "})"));
        // The "/api" suffix has been stripped before the server is stored on the app.
        QCOMPARE(m_app->server(), serverUrl());
        QVERIFY(m_app->signedIn());
    }

    void failuresShowTheirTexts_data() {
        QTest::addColumn<QString>("server"); // "fake": the fake tenant server
        QTest::addColumn<FakeReply>("reply");
        QTest::addColumn<QString>("expected");
        const FakeReply none = FakeReply::json("{}");
        // On a 401, the body's "error" text is shown as it stands. On a 500, the generic text with
        // the status code is shown, even though the body carries a "message".
        QTest::newRow("server's refusal") << "fake" << FakeReply::json(R"({"error":"账号或密码错误"})", 401)
                                          << QStringLiteral("账号或密码错误");
        QTest::newRow("http 500") << "fake" << FakeReply::json(R"({"message":"x"})", 500)
                                  << QStringLiteral("登录失败（HTTP 500）");
        // An HTML body is taken as a sign of a wrong server address, and the hint names the
        // default server.
        QTest::newRow("html 502")
            << "fake" << FakeReply::text("<html>Bad Gateway</html>", 502, "text/html")
            << QStringLiteral(
                   "服务器返回了非接口数据（HTTP 502）。通常是「服务器地址」填写有误，请点右上角 ⚙ "
                   "检查：SaaS 应为 %1（不要带 /api、/auth 等后缀）")
                   .arg(ApiClient::defaultServer());
        QTest::newRow("refused connection")
            << QStringLiteral("http://127.0.0.1:%1").arg(vantrel::test::closedPort()) << none
            << QStringLiteral("登录失败：网络连接失败，请检查网络后重试");
        QTest::newRow("unresolvable host")
            << "http://no-such-host.invalid" << none
            << QStringLiteral("登录失败：无法解析服务器地址，请检查网络连接与服务器地址是否正确");
        // A reset connection produces the same text as a refused one.
        QTest::newRow("connection reset")
            << "reset" << none << QStringLiteral("登录失败：网络连接失败，请检查网络后重试");
    }
    void failuresShowTheirTexts() {
        QFETCH(QString, server);
        QFETCH(FakeReply, reply);
        QFETCH(QString, expected);
        m_server->on("POST", "/vantrel/api/auth/login", reply);
        ResettingServer resetting;
        // A ResettingServer is built for every row, but only the "reset" row points the state at
        // it.
        auto state = filled(server == "fake" ? serverUrl() : server == "reset" ? resetting.url() : server);
        state->submit();
        // The long timeout leaves room for a host lookup that has to fail, and for the retries.
        QTRY_VERIFY_WITH_TIMEOUT(!state->busy(), 20000);
        QCOMPARE(state->error(), std::optional<QString>(expected));
        QVERIFY(!m_app->signedIn());
        // The fields stay for another try; the server address stays set.
        QCOMPARE(state->account(), QStringLiteral("zhang"));
        // The server stays set on the app after a failed sign-in, normalized from the state's
        // effective address.
        QCOMPARE(m_app->server(), ApiClient::normalizeServer(state->effectiveServer()));
    }

    void failureTexts_data() {
        QTest::addColumn<std::exception_ptr>("error");
        QTest::addColumn<QString>("expected");
        const QString network = QStringLiteral("登录失败：网络连接失败，请检查网络后重试");
        // Every network error carries the same detail text. The third argument marks a connection
        // that was lost.
        const auto net = [](NetworkError::Kind kind, bool lost = false) {
            return std::make_exception_ptr(
                NetworkError(kind, QStringLiteral("传输（http://h/api/auth/login）：细节"), lost));
        };
        using Kind = NetworkError::Kind;
        QTest::newRow("server's message") << std::make_exception_ptr(ApiError(QStringLiteral("账号已停用")))
                                          << QStringLiteral("账号已停用");
        QTest::newRow("host lookup")
            << net(Kind::HostLookup)
            << QStringLiteral("登录失败：无法解析服务器地址，请检查网络连接与服务器地址是否正确");
        // Connect, Timeout, Cancelled and a lost Protocol error all give the generic network text.
        // A Protocol error that was not lost and a TLS error show the error's own text after the
        // prefix.
        QTest::newRow("refused") << net(Kind::Connect) << network;
        QTest::newRow("time-out") << net(Kind::Timeout) << network;
        QTest::newRow("connection cancelled") << net(Kind::Cancelled) << network;
        QTest::newRow("reset or failed receive") << net(Kind::Protocol, true) << network;
        QTest::newRow("TLS") << net(Kind::Tls)
                             << QStringLiteral("登录失败：传输（http://h/api/auth/login）：细节");
        QTest::newRow("HTTP protocol")
            << net(Kind::Protocol) << QStringLiteral("登录失败：传输（http://h/api/auth/login）：细节");
        // An exception that is neither kind shows its what() text after the same prefix.
        QTest::newRow("anything else") << std::make_exception_ptr(std::runtime_error("磁盘已满"))
                                       << QStringLiteral("登录失败：磁盘已满");
    }
    void failureTexts() {
        QFETCH(std::exception_ptr, error);
        QFETCH(QString, expected);
        QCOMPARE(LoginScreenState::failureText(error), expected);
    }

    // The card's parts stand one below the other inside it, the error box holds its whole
    // wrapped text, and the card scrolls when the window is too low for it.
    void layoutFitsAtEverySize_data() {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("withError");
        // 900×600 is the theme's minimum window size, per the row names.
        QTest::newRow("minimum size, long error") << QSize(900, 600) << true;
        QTest::newRow("minimum size, no error") << QSize(900, 600) << false;
        QTest::newRow("narrow and tall, long error") << QSize(900, 1000) << true;
        QTest::newRow("large, long error") << QSize(1600, 1000) << true;
    }
    void layoutFitsAtEverySize() {
        QFETCH(QSize, size);
        QFETCH(bool, withError);
        // The longest error the screen shows by itself: the server-address hint with the default
        // address.
        m_server->on("POST", "/vantrel/api/auth/login",
                     FakeReply::text("<html>Bad Gateway</html>", 502, "text/html"));
        Window window(*m_app, size);
        LoginScreen& screen = *window.screen;
        QVERIFY(QTest::qWaitForWindowExposed(&window.frame));
        auto* errorLabel = screen.findChild<QLabel*>("errorLabel");
        if (withError) {
            auto& state = screen.state();
            state.setServerText(serverUrl());
            state.setTenantSlug("acme");
            state.setAccount("zhang");
            state.setPassword("pw");
            state.submit();
            QTRY_VERIFY(!state.busy());
            // The error must contain the default server, which proves the long server-address hint
            // is the one being laid out.
            QVERIFY(state.error()->contains(ApiClient::defaultServer()));
            // The wait ends only once the label is shown and tall enough for its text wrapped at
            // its current width.
            QTRY_VERIFY(errorLabel->isVisible() &&
                        errorLabel->height() >= errorLabel->heightForWidth(errorLabel->width()));
            // More than three text lines tall, so the wrapping is really exercised.
            QVERIFY(errorLabel->heightForWidth(errorLabel->width()) > 3 * errorLabel->fontMetrics().height());
        }
        QTest::qWait(20); // let the layouts settle

        auto* card = screen.findChild<QWidget*>("card");
        const QStringList column = {"logo",          "loginHeading", "loginSubheading", "tenantLabel",
                                    "tenantField",   "accountLabel", "accountField",    "passwordLabel",
                                    "passwordField", "errorBox",     "loginButton",     "mobileDownloadLink"};
        QRect previous;
        for (const QString& name : column) {
            auto* w = card->findChild<QWidget*>(name);
            QVERIFY2(w, qPrintable(name));
            // Hidden parts, such as the error box when no error is shown, are skipped and do not
            // count as the part above.
            if (!w->isVisibleTo(card))
                continue;
            const QRect r = w->geometry();
            // Either the minimum size hint or an explicit minimum height is enough to pass.
            QVERIFY2(r.height() >= w->minimumSizeHint().height() || r.height() >= w->minimumHeight(),
                     qPrintable(name));
            QVERIFY2(card->contentsRect().contains(r), qPrintable(name));
            // QRect::bottom is top + height − 1, so two parts with no gap pass, for example one at
            // top 100 with height 20 (bottom 119) followed by one at top 120.
            QVERIFY2(previous.isNull() || r.top() > previous.bottom(),
                     qPrintable(QStringLiteral("%1 overlaps the part above it").arg(name)));
            previous = r;
        }
        QCOMPARE(card->findChild<QWidget*>("errorBox")->isVisibleTo(card), withError);
        if (withError) {
            auto* box = card->findChild<QWidget*>("errorBox");
            QVERIFY(box->contentsRect().contains(errorLabel->geometry()));
            QVERIFY(errorLabel->height() >= errorLabel->heightForWidth(errorLabel->width()));
        }

        // The whole card can be brought into view: it fits across, and what does not fit in
        // height scrolls.
        auto* scroll = screen.findChild<QScrollArea*>("loginScroll");
        QWidget* viewport = scroll->viewport();
        // The card's rectangle is taken in the coordinates of the scroll area's content widget.
        const QRect cardInContent = QRect(card->mapTo(scroll->widget(), QPoint(0, 0)), card->size());
        QVERIFY(scroll->widget()->rect().contains(cardInContent));
        QVERIFY(cardInContent.left() >= 0 && cardInContent.right() < viewport->width());
        QCOMPARE(scroll->horizontalScrollBar()->maximum(), 0);
        // The vertical range is exactly the overflow of the content over the viewport. For
        // example, content 900 high in a 560 viewport gives 340, and content that fits gives 0.
        QCOMPARE(scroll->verticalScrollBar()->maximum(),
                 std::max(0, scroll->widget()->height() - viewport->height()));
        // At 900 px or more the whole card fits without scrolling.
        if (window.frame.height() >= 900)
            QCOMPARE(scroll->verticalScrollBar()->maximum(), 0);

        // The gear keeps its corner and never covers the card, scrolled or not.
        auto* gear = screen.findChild<QToolButton*>("serverSettingsButton");
        QVERIFY(gear->isVisible());
        // QRect::topRight has x = left + width − 1, so this pins the gear 16 px from the right
        // edge and 16 px from the top.
        QCOMPARE(gear->geometry().topRight(), QPoint(screen.width() - 1 - 16, 16));
        // Checked at both ends of the scroll range.
        for (int value : {0, scroll->verticalScrollBar()->maximum()}) {
            scroll->verticalScrollBar()->setValue(value);
            const QRect cardOnScreen(card->mapTo(&screen, QPoint(0, 0)), card->size());
            QVERIFY(!cardOnScreen.intersects(gear->geometry()));
        }
    }

    void aSecondSubmitWhileSigningInDoesNothing() {
        // hold keeps the reply back until release, so the first sign-in stays busy for as long as
        // the test needs.
        m_server->hold("POST", "/vantrel/api/auth/login", FakeReply::json(R"({"error":"no"})", 401));
        LoginScreen screen(*m_app);
        screen.state().setServerText(serverUrl());
        screen.findChild<QLineEdit*>("tenantField")->setText("acme");
        // Typing appends to the text set just before, giving "acmex", which shows that edits made
        // both by setText and by keys reach the state.
        QTest::keyClicks(screen.findChild<QLineEdit*>("tenantField"), "x");
        QTest::keyClicks(screen.findChild<QLineEdit*>("accountField"), "zhang");
        auto* password = screen.findChild<QLineEdit*>("passwordField");
        QTest::keyClicks(password, "pw");
        QCOMPARE(screen.state().tenantSlug(), QStringLiteral("acmex"));
        // Return in the password field submits.
        QTest::keyClick(password, Qt::Key_Return);
        QTRY_COMPARE(m_server->heldCount("POST", "/vantrel/api/auth/login"), 1);
        // The client in use is kept, to prove below that no second attempt replaced it.
        const auto clientInUse = m_app->api();
        auto* button = screen.findChild<QPushButton*>("loginButton");
        QVERIFY(!button->isEnabled());
        // While busy, the button is disabled and its label is empty.
        QCOMPARE(button->text(), QString());
        // A second try is made both with the key and with a direct submit, and neither sends
        // anything.
        QTest::keyClick(password, Qt::Key_Return);
        screen.state().submit();
        QTest::qWait(50);
        QCOMPARE(m_server->count("/vantrel/api/auth/login"), 1);
        QCOMPARE(m_app->api(), clientInUse); // no second setServer meanwhile
        m_server->release("POST", "/vantrel/api/auth/login");
        QTRY_VERIFY(button->isEnabled());
        QCOMPARE(button->text(), QStringLiteral("登 录"));
        auto* error = screen.findChild<QLabel*>("errorLabel");
        QCOMPARE(error->text(), QStringLiteral("no"));
        // The server's text is shown as plain text, so markup in it is never rendered.
        QCOMPARE(error->textFormat(), Qt::PlainText);
        QVERIFY(screen.findChild<QWidget*>("errorBox")->isVisibleTo(&screen));
    }

    void viewShowsTheStateAndLeavesTheUpdatePlaces() {
        LoginScreen screen(*m_app);
        auto* password = screen.findChild<QLineEdit*>("passwordField");
        QCOMPARE(password->echoMode(), QLineEdit::Password);
        // The action toggles the password's echo mode between hidden and shown.
        screen.findChild<QAction*>("obscureToggle")->trigger();
        QCOMPARE(password->echoMode(), QLineEdit::Normal);
        QCOMPARE(screen.findChild<QLineEdit*>("tenantField")->placeholderText(),
                 QStringLiteral("如：vask-mfg"));
        QCOMPARE(screen.findChild<QLineEdit*>("accountField")->placeholderText(),
                 QStringLiteral("管理员或员工账号"));
        QCOMPARE(password->placeholderText(), QStringLiteral("登录密码"));
        QCOMPARE(screen.findChild<QToolButton*>("serverSettingsButton")->toolTip(),
                 QStringLiteral("服务器设置"));
        QVERIFY(!screen.findChild<QWidget*>("errorBox")->isVisibleTo(&screen));
        QVERIFY(screen.findChild<QWidget*>("updateBanner"));
        QVERIFY(screen.findChild<QPushButton*>("mobileDownloadLink"));
        // Enter in the first two fields does nothing.
        QTest::keyClick(screen.findChild<QLineEdit*>("tenantField"), Qt::Key_Return);
        QVERIFY(!screen.state().error());
    }

    // The bold titles come from the small title face, which holds every character they show, so
    // the first window never opens the large bold face; they look as before.
    void boldTitlesUseTheTitleFace() {
        auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
        // The theme's fonts are installed on the application before the screen is built.
        apply(*app);
        LoginScreen screen(*m_app);
        screen.resize(900, 600);
        screen.show();
        QVERIFY(QTest::qWaitForWindowExposed(&screen));
        // A raw font of the title face is needed to check its glyph coverage character by
        // character.
        const QRawFont title = QRawFont::fromFont(QFont(QStringLiteral("Vantrel Title")));
        QVERIFY(title.isValid());
        QCOMPARE(title.familyName(), QStringLiteral("Vantrel Title"));
        int bold = 0;
        for (QWidget* w : screen.findChildren<QWidget*>()) {
            // Only visible widgets at DemiBold weight or heavier, with a non-empty label or button
            // text, are checked.
            if (!w->isVisibleTo(&screen) || w->font().weight() < QFont::DemiBold)
                continue;
            const QString text = qobject_cast<QLabel*>(w) ? qobject_cast<QLabel*>(w)->text()
                                 : qobject_cast<QAbstractButton*>(w)
                                     ? qobject_cast<QAbstractButton*>(w)->text()
                                     : QString();
            if (text.isEmpty())
                continue;
            ++bold;
            // QFontInfo reports the family actually resolved, not the one requested.
            QVERIFY2(QFontInfo(w->font()).family() == QStringLiteral("Vantrel Title"), qPrintable(text));
            for (const QChar c : text)
                QVERIFY2(title.supportsCharacter(c), qPrintable(text + QStringLiteral(": ") + c));
        }
        QVERIFY(bold >= 6); // the logo, the heading, three field labels and the sign-in button
        SplashScreen splash;
        // The splash screen's first label must resolve to the title face as well.
        auto* name = splash.findChild<QLabel*>();
        QCOMPARE(QFontInfo(name->font()).family(), QStringLiteral("Vantrel Title"));
    }

    void serverSettingsDialog() {
        // The trailing slash is dropped and "/vantrel" is appended, as the next check shows.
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
        // The preview adds the https scheme, strips the "/api/" suffix and appends "/vantrel".
        field->setText("my.corp.cn/api/");
        QCOMPARE(preview->text(), QStringLiteral("实际使用：https://my.corp.cn/vantrel"));
        field->clear();
        // An empty field previews the default server.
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
        // A blank-only entry is saved as an empty server text. The effective server falls back to
        // the default, while the app keeps its old server until the next sign-in.
        dialog->findChild<QPushButton*>("saveButton")->click();
        QCOMPARE(screen.state().serverText(), QString());
        QCOMPARE(screen.state().effectiveServer(), ApiClient::defaultServer());
        QCOMPARE(m_app->server(),
                 QStringLiteral("https://corp.example.com/vantrel")); // applied only at sign-in
    }
};

QTEST_MAIN(TestLoginScreen)
#include "tst_login_screen.moc"
