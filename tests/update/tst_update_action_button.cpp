// The update button: what it shows in each state of its updater and what its actions do.
#include "update_test_support.h"

#include "support/fake_tenant_server.h"

#include "platform/launcher.h"
#include "platform/private_files.h"
#include "ui/notice.h"
#include "update/update_action_button.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

using namespace vantrel;
using namespace vantrel::update;
using namespace vantrel::test;
using namespace std::chrono_literals;

class TestUpdateActionButton : public QObject {
    Q_OBJECT

    QList<QUrl> m_opened;

    // Each helper finds a child widget of the button by its object name. If a name changes in the
    // widget, the helper returns null and every check that dereferences it crashes instead of
    // failing.
    static QPushButton* action(QWidget* w) { return w->findChild<QPushButton*>("updateActionButtonAction"); }
    static QPushButton* manual(QWidget* w) { return w->findChild<QPushButton*>("updateActionButtonManual"); }
    static QLabel* errorText(QWidget* w) { return w->findChild<QLabel*>("updateActionButtonError"); }
    static QProgressBar* bar(QWidget* w) { return w->findChild<QProgressBar*>("updateActionButtonProgress"); }
    static QLabel* progressText(QWidget* w) {
        return w->findChild<QLabel*>("updateActionButtonProgressText");
    }

private slots:
    // Runs before every test slot. It routes platform::Launcher through a handler that records
    // each requested URL and reports success, so no real browser is asked to open anything.
    void init() {
        m_opened.clear();
        platform::Launcher::setHandler([this](const QUrl& u) {
            m_opened.append(u);
            return true;
        });
    }
    // Clearing the handler after each slot stops the lambda, which captures this, from being
    // called once the fixture's state is reset.
    void cleanup() { platform::Launcher::setHandler({}); }

    // No package for this platform: straight to the error, which offers the manual download.
    void withoutAPackageOffersTheManualDownload() {
        // The version info has no package URL but does have a download page. The second
        // constructor argument is the compact flag, as sizesOfBothForms shows.
        UpdateActionButton button(api::AppVersionInfo{"1.5.0", {}, {}, "https://dl.example/page"}, true);
        button.show();
        QVERIFY(action(&button)->isVisible());
        QCOMPARE(action(&button)->text(), QStringLiteral("立即更新"));
        QVERIFY(!manual(&button)->isVisible());

        // The click starts the updater. The Error state is awaited with QTRY_COMPARE, which polls
        // while the event loop runs, instead of being compared once.
        QTest::mouseClick(action(&button), Qt::LeftButton);
        QTRY_COMPARE(button.state()->updater()->state(), UpdaterState::Error);
        QVERIFY(!action(&button)->isVisible());
        QVERIFY(manual(&button)->isVisible());
        QCOMPARE(manual(&button)->text(), QStringLiteral("手动下载"));
        QCOMPARE(errorText(&button)->text(), QStringLiteral("无当前平台下载地址"));
        // Plain text format stops any markup in an error message from being rendered as rich text.
        QCOMPARE(errorText(&button)->textFormat(), Qt::PlainText);

        QTest::mouseClick(manual(&button), Qt::LeftButton);
        // Opening succeeds here, so exactly the page URL is recorded and the window shows no
        // notice.
        QCOMPARE(m_opened, QList<QUrl>{QUrl("https://dl.example/page")});
        QCOMPARE(vantrel::ui::Notice::current(&button), QString());

        // A desktop that does not open the page: the button's window says so.
        platform::Launcher::setHandler([this](const QUrl& u) {
            m_opened.append(u);
            return false;
        });
        // The second click is recorded too, so the list holds 2 URLs. This time the handler
        // returns false, so the notice names the URL's last path segment, "page".
        QTest::mouseClick(manual(&button), Qt::LeftButton);
        QCOMPARE(m_opened.size(), 2);
        QCOMPARE(vantrel::ui::Notice::current(&button), QStringLiteral("无法打开：page"));
    }

    // One click downloads, shows the progress, and then applies and ends the program.
    void oneClickDownloadsAndApplies() {
        // The fake server holds the package reply, so the Downloading state can be observed before
        // the reply is sent. The signature reply is served at once.
        FakeTenantServer server;
        QTemporaryDir root;
        // signRelease binds the signature to "1.5.0", which must match the version in the
        // AppVersionInfo below for the package to verify.
        const KeyPair key = KeyPair::generate();
        const QByteArray package =
            makeZip({{QStringLiteral("Vantrel/vantrel-desktop"), markerProgram("new"), false, 0100755}});
        server.hold("GET", "/v.zip", FakeReply::text(package, 200, "application/zip"));
        server.on("GET", "/v.zip.sig",
                  FakeReply::text(key.signRelease(package, "1.5.0"), 200, "application/octet-stream"));
        // An old program stands at the executable path the environment points to, so applying has
        // something to replace.
        QVERIFY(writeFile(root.path() + "/install/vantrel-desktop", markerProgram("old"), true));
        QDir().mkpath(root.path() + "/tmp");

        UpdateActionButton button(api::AppVersionInfo{"1.5.0", {}, server.baseUrl() + "/v.zip", {}}, false);
        QList<int> exits;
        UpdaterEnvironment env;
        env.executablePath = root.path() + "/install/vantrel-desktop";
        // The process id also names the updater log that is checked at the end,
        // vantrel_updater_999999.log.
        env.processId = 999999;
        env.tempDir = root.path() + "/tmp";
        env.publicKey = key.publicKey;
        // The exit hook only records the code instead of ending the test process, so the test can
        // check it was called once, with 0.
        env.exit = [&exits](int code) { exits.append(code); };
        InAppUpdater* updater = button.state()->updater();
        updater->setEnvironment(env);
        // Short timings keep the test fast. The environment and the timings are both set on the
        // updater before the click that starts it.
        InAppUpdaterTimings t;
        t.exitDelay = 10ms;
        t.script.poll = 50ms;
        t.script.settle = 10ms;
        updater->setTimings(t);
        button.show();

        QTest::mouseClick(action(&button), Qt::LeftButton);
        // Once the server holds one request, the download has begun while its reply is still
        // pending. That is the moment the progress bar, 4 pixels tall, replaces the action button.
        QTRY_COMPARE(server.heldCount("GET", "/v.zip"), 1);
        QCOMPARE(updater->state(), UpdaterState::Downloading);
        QVERIFY(bar(&button)->isVisible() && !action(&button)->isVisible());
        QCOMPARE(bar(&button)->height(), 4);
        QCOMPARE(progressText(&button)->text(), QStringLiteral("开始下载更新包…"));

        // Releasing the reply lets the download, the signature check and the apply step run. The
        // recorded exit code shows that the program side has handed over.
        server.release("GET", "/v.zip");
        QTRY_COMPARE(exits, QList<int>{0});
        // The state stays Applying after exit because the hook did not end the process. The action
        // button reappears disabled, so it cannot start a second update.
        QCOMPARE(updater->state(), UpdaterState::Applying);
        QVERIFY(action(&button)->isVisible());
        QCOMPARE(action(&button)->text(), QStringLiteral("正在安装…"));
        QVERIFY(!action(&button)->isEnabled());
        // The script has taken over; let it finish with the folders before they go.
        const QString log =
            vantrel::platform::privateDirIn(root.path() + "/tmp") + "/vantrel_updater_999999.log";
        // The long timeouts, 20 and 10 seconds, wait first for the external script to write its
        // done marker to the log, then for started.txt to appear in the temporary root.
        QTRY_VERIFY_WITH_TIMEOUT(readFile(log).contains("=== done ==="), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(root.path() + "/started.txt"), 10000);
    }

    // Each row gives the compact flag together with the widths and the font size that form must
    // have.
    void sizesOfBothForms_data() {
        QTest::addColumn<bool>("compact");
        QTest::addColumn<int>("progressWidth");
        QTest::addColumn<int>("errorWidth");
        QTest::addColumn<QString>("fontSize");
        QTest::newRow("compact") << true << 130 << 180 << "12pt";
        QTest::newRow("full") << false << 160 << 220 << "13pt";
    }
    void sizesOfBothForms() {
        QFETCH(bool, compact);
        QFETCH(int, progressWidth);
        QFETCH(int, errorWidth);
        QFETCH(QString, fontSize);
        UpdateActionButton button(api::AppVersionInfo{"1.5.0", {}, {}, {}}, compact);
        // The width checked is that of the bar's parent widget, not of the bar itself.
        QCOMPARE(bar(&button)->parentWidget()->width(), progressWidth);
        QCOMPARE(errorText(&button)->width(), errorWidth);
        QVERIFY(action(&button)->styleSheet().contains(fontSize));
        // Both forms carry the same accent colour in the style sheet; only the font size differs
        // between them.
        QVERIFY(action(&button)->styleSheet().contains(QStringLiteral("#2E9E4F")));
    }

    void longErrorsAreCutToThreeLines() {
        const QFont font;
        // 400 copies of one CJK character cannot fit in three lines of 180 pixels, so the text
        // must be cut.
        const QString longText = QStringLiteral("更新准备失败：") + QString(400, QChar(0x9519));
        const QString cut = UpdateActionButton::elideToLines(longText, font, 180, 3);
        // Two line breaks mean exactly three lines, and the last line ends with the ellipsis
        // U+2026. Every line must fit within 180 pixels in the given font.
        QCOMPARE(cut.count('\n'), 2);
        QVERIFY(cut.endsWith(QChar(0x2026)));
        for (const QString& line : cut.split('\n'))
            QVERIFY(QFontMetrics(font).horizontalAdvance(line) <= 180);
        // A short text that fits on one line comes back unchanged, with no ellipsis added.
        QCOMPARE(UpdateActionButton::elideToLines(QStringLiteral("下载失败 HTTP 404"), font, 180, 3),
                 QStringLiteral("下载失败 HTTP 404"));
    }
};

QTEST_MAIN(TestUpdateActionButton)
#include "tst_update_action_button.moc"
