// The login screen's update banner and the mobile client's download link, against a local
// distribution server.
#include "app/login_update.h"
#include "core/account_store.h"
#include "core/app_state.h"
#include "core/screens/login_screen.h"
#include "platform/launcher.h"
#include "platform/preferences.h"
#include "support/fake_tenant_server.h"
#include "ui/notice.h"
#include "update/update_action_button.h"

#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

using namespace vantrel;
using namespace vantrel::core;
using vantrel::app::LoginUpdate;
using vantrel::test::FakeReply;
using vantrel::test::FakeTenantServer;

namespace {
// Path of the version document on the fake distribution server; each test registers its reply here
// and counts requests to it.
const QString kDoc = QStringLiteral("/vantrel/public/app_version.json");
}

class TestLoginUpdate : public QObject {
    Q_OBJECT
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<FakeTenantServer> m_dist;
    std::unique_ptr<AppState> m_app;
    QList<QUrl> m_opened;

private slots:
    // Order matters here: the support folder and preferences file are set before
    // AccountStore::init, and the distribution server's address and the running version 1.4.1 are
    // in the environment before AppState is built. The default launcher handler records every URL
    // and reports that the desktop opened it.
    void init() {
        m_dir = std::make_unique<QTemporaryDir>();
        qputenv("VANTREL_APP_SUPPORT_DIR", m_dir->path().toUtf8());
        platform::Preferences::useFile(m_dir->filePath("prefs.ini"));
        AccountStore::init();
        m_dist = std::make_unique<FakeTenantServer>();
        qputenv("VANTREL_DIST_SERVER", m_dist->baseUrl().toUtf8());
        qputenv("VANTREL_APP_VERSION", "1.4.1");
        m_app = std::make_unique<AppState>();
        m_opened.clear();
        platform::Launcher::setHandler([this](const QUrl& u) {
            m_opened.append(u);
            return true;
        });
    }
    // The launcher handler and AppState go first, and one event-loop turn runs before the server
    // is destroyed, so pending work ends while the server still exists.
    void cleanup() {
        platform::Launcher::setHandler({});
        m_app.reset();
        QTest::qWait(1);
        m_dist.reset();
        qunsetenv("VANTREL_DIST_SERVER");
        qunsetenv("VANTREL_APP_VERSION");
    }

    // 1.5.0 is newer than the running 1.4.1, so the banner appears. The notes hold markup and a
    // newline so the test can check that both are shown as plain text.
    void showsTheBannerForANewerRelease() {
        m_dist->on("GET", kDoc,
                   FakeReply::json("{\"version\":\"1.5.0\",\"notes\":\"<b>修复</b>登录问题\\n第二行\","
                                   "\"windows\":{\"url\":\"https://dl.example/v.zip\"}}"));
        LoginScreen screen(*m_app, &LoginUpdate::attach);
        screen.show();
        QTRY_VERIFY(screen.updateBanner()->isVisible());
        QVERIFY(screen.findChild<LoginUpdate*>()->updateAvailable());
        auto* title = screen.findChild<QLabel*>("updateBannerTitle");
        QVERIFY(title);
        // The reply's only platform entry is "windows", and the title names that platform after
        // the version.
        QCOMPARE(title->text(), QStringLiteral("发现新版本 v1.5.0（Windows）"));
        QCOMPARE(title->textFormat(), Qt::PlainText);
        auto* notes = screen.findChild<QLabel*>("updateBannerNotes");
        QVERIFY(notes && notes->textFormat() == Qt::PlainText);
        // The two-line note is shown on a single line.
        QVERIFY(!notes->text().contains('\n'));
        auto* button = screen.updateBanner()->findChild<update::UpdateActionButton*>();
        QVERIFY(button && button->isCompact());
        // The compact button carries the URL from the reply's windows entry, and the banner holds
        // exactly one such button.
        QCOMPARE(button->state()->info().url.value_or(QString()), QStringLiteral("https://dl.example/v.zip"));
        QCOMPARE(screen.updateBanner()->findChildren<update::UpdateActionButton*>().size(), 1);
    }

    void noBannerWithoutANewerRelease_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("same version") << 200 << QByteArray("{\"version\":\"1.4.1\"}");
        // A 404 whose body names a far newer version still shows no banner, so the body of a
        // failed reply is not used.
        QTest::newRow("not found") << 404 << QByteArray("{\"version\":\"9.0.0\"}");
    }
    void noBannerWithoutANewerRelease() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        m_dist->on("GET", kDoc, FakeReply::json(body, status));
        LoginScreen screen(*m_app, &LoginUpdate::attach);
        screen.show();
        // The test waits for the one fetch, then 100 ms more, so that a banner shown late would
        // fail the check.
        QTRY_COMPARE(m_dist->count(kDoc), 1);
        QTest::qWait(100);
        QVERIFY(!screen.updateBanner()->isVisible());
        QVERIFY(!screen.findChild<LoginUpdate*>()->updateAvailable());
    }

    // The link hands the download page to the desktop; when the desktop does not open it, the
    // login window says so.
    void downloadLinkOpensTheDownloadPage_data() {
        QTest::addColumn<bool>("desktopOpens");
        QTest::addColumn<QString>("notice");
        QTest::newRow("opened") << true << QString();
        QTest::newRow("refused") << false << QStringLiteral("无法打开：vantrel-app-download.html");
    }
    void downloadLinkOpensTheDownloadPage() {
        QFETCH(bool, desktopOpens);
        QFETCH(QString, notice);
        // This handler replaces the one from init(). It still records the URL but returns the
        // row's answer, which simulates a desktop that refuses.
        platform::Launcher::setHandler([this, desktopOpens](const QUrl& u) {
            m_opened.append(u);
            return desktopOpens;
        });
        LoginScreen screen(*m_app, &LoginUpdate::attach);
        screen.show();
        QVERIFY(screen.downloadLink()->isVisible());
        QTest::mouseClick(screen.downloadLink(), Qt::LeftButton);
        // The link opens the download page at the distribution server's own base address, whatever
        // the version document holds.
        QCOMPARE(m_opened,
                 QList<QUrl>{QUrl(m_dist->baseUrl() + "/vantrel/public/vantrel-app-download.html")});
        // The notice is empty when the desktop opens the page. When it refuses, the notice names
        // the page's file name.
        QCOMPARE(ui::Notice::current(&screen), notice);
    }
};

QTEST_MAIN(TestLoginUpdate)
#include "tst_login_update.moc"
