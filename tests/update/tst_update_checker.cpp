// The update check against a local distribution server, the version comparison and the
// download openers.
#include "support/fake_tenant_server.h"
#include "support/run_task.h"

#include "platform/launcher.h"
#include "update/update_checker.h"

#include <QtTest>

// Declared before the first use in a data table.
Q_DECLARE_METATYPE(vantrel::api::AppVersionInfo)

using namespace vantrel;
using namespace vantrel::update;
using namespace vantrel::test;

namespace {
// Path of the version document on the distribution server. check() requests it, and the tests look
// up the last request by it.
const QString kDoc = QStringLiteral("/vantrel/public/app_version.json");
}

// Each slot gets a fresh FakeTenantServer, and environment variables point the checker at that
// server.
class TestUpdateChecker : public QObject {
    Q_OBJECT

    std::unique_ptr<FakeTenantServer> m_server;
    QList<QUrl> m_opened;
    // The launcher handler returns this value, so a row can make the desktop refuse to open a URL.
    bool m_desktopOpens = true; // the desktop's answer

private slots:
    void init() {
        m_server = std::make_unique<FakeTenantServer>();
        qputenv("VANTREL_DIST_SERVER", (m_server->baseUrl() + "/").toUtf8());
        // This sets the installed version that check() compares against, 1.4.1, which decides the
        // newer and same rows in check_data.
        qputenv("VANTREL_APP_VERSION", "1.4.1");
        m_opened.clear();
        m_desktopOpens = true;
        platform::Launcher::setHandler([this](const QUrl& u) {
            m_opened.append(u);
            return m_desktopOpens;
        });
    }
    void cleanup() {
        platform::Launcher::setHandler({});
        // The server is destroyed and both variables are removed, so no later slot reaches a stale
        // address.
        m_server.reset();
        qunsetenv("VANTREL_DIST_SERVER");
        qunsetenv("VANTREL_APP_VERSION");
    }

    // These rows fix how isNewer compares versions. Parts are compared as numbers, not text, so
    // 1.10.0 beats 1.9.9. Only three parts count, and a build suffix after + is ignored on either
    // side. A missing, non-numeric or oversized part counts as 0, so 99999999999999999999 is not
    // newer than 0.0.0.
    void compare_data() {
        QTest::addColumn<QString>("installed");
        QTest::addColumn<QString>("published");
        QTest::addColumn<bool>("newer");
        QTest::newRow("patch") << "1.4.1"
                               << "1.4.2" << true;
        QTest::newRow("build number ignored") << "1.4.1"
                                              << "1.4.1+99" << false;
        QTest::newRow("numeric, not textual") << "1.9.9"
                                              << "1.10.0" << true;
        QTest::newRow("missing part is 0") << "1.4.1"
                                           << "1.4" << false;
        QTest::newRow("major only") << "1.4.1"
                                    << "2" << true;
        QTest::newRow("equal") << "1.4.1"
                               << "1.4.1" << false;
        QTest::newRow("older") << "1.4.1"
                               << "1.3.9" << false;
        QTest::newRow("fourth part ignored") << "1.4.2"
                                             << "1.4.2.9" << false;
        QTest::newRow("non-numeric part is 0") << "0.4.0"
                                               << "rc1.4" << false;
        QTest::newRow("blanks and doubled separators") << "1.4.1"
                                                       << " 1 ..4.+ 2 " << true;
        QTest::newRow("build number of the installed one") << "1.4.1+3"
                                                           << "1.4.1" << false;
        QTest::newRow("too large is 0") << "0.0.0"
                                        << "99999999999999999999" << false;
    }
    void compare() {
        QFETCH(QString, installed);
        QFETCH(QString, published);
        QFETCH(bool, newer);
        QCOMPARE(UpdateChecker::isNewer(installed, published), newer);
    }

    // parse always yields three parts. A fourth part is dropped, and a part holding letters or a
    // minus sign becomes 0, so "rc1.4" gives 0,4,0 and "-1.2" gives 0,2,0.
    void parse_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QList<qint64>>("parts");
        QTest::newRow("build number") << "1.4.2+37" << QList<qint64>{1, 4, 2};
        QTest::newRow("short") << "2.0" << QList<qint64>{2, 0, 0};
        QTest::newRow("long") << "1.4.2.9" << QList<qint64>{1, 4, 2};
        QTest::newRow("letters") << "rc1.4" << QList<qint64>{0, 4, 0};
        QTest::newRow("separators only") << ".+." << QList<qint64>{0, 0, 0};
        QTest::newRow("negative") << "-1.2" << QList<qint64>{0, 2, 0};
    }
    void parse() {
        QFETCH(QString, text);
        QFETCH(QList<qint64>, parts);
        const auto p = UpdateChecker::parse(text);
        QCOMPARE((QList<qint64>{p[0], p[1], p[2]}), parts);
    }

    // fromJson reads version, notes and the windows url as text even when the JSON holds a number
    // or a bool, so 1.5 becomes "1.5" and true becomes "true". Null values and a windows entry
    // that is not an object give empty fields. The mac entry never reaches the third field.
    void document_data() {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<api::AppVersionInfo>("info");
        QTest::newRow("full")
            << QByteArray(
                   "{\"version\":\"1.4.2\",\"notes\":\"修复若干问题\",\"downloadPage\":\"https://d/p\","
                   "\"windows\":{\"url\":\"https://d/v.zip\"},\"mac\":{\"url\":\"https://d/v.dmg\"}}")
            << api::AppVersionInfo{"1.4.2", "修复若干问题", "https://d/v.zip", "https://d/p"};
        QTest::newRow("number version")
            << QByteArray("{\"version\":2}") << api::AppVersionInfo{"2", {}, {}, {}};
        QTest::newRow("nulls")
            << QByteArray(
                   "{\"version\":\"3\",\"notes\":null,\"downloadPage\":null,\"windows\":{\"url\":null}}")
            << api::AppVersionInfo{"3", {}, {}, {}};
        QTest::newRow("windows not an object")
            << QByteArray("{\"version\":\"3\",\"windows\":\"https://d/v.zip\"}")
            << api::AppVersionInfo{"3", {}, {}, {}};
        QTest::newRow("values in text form")
            << QByteArray("{\"version\":1.5,\"notes\":7,\"windows\":{\"url\":true}}")
            << api::AppVersionInfo{"1.5", "7", "true", {}};
        QTest::newRow("no version") << QByteArray("{\"notes\":\"x\"}")
                                    << api::AppVersionInfo{"", "x", {}, {}};
    }
    void document() {
        QFETCH(QByteArray, json);
        QFETCH(api::AppVersionInfo, info);
        // The bytes are parsed with nlohmann::ordered_json before fromJson sees them, so these
        // rows test only the field mapping.
        QCOMPARE(api::AppVersionInfo::fromJson(nlohmann::ordered_json::parse(json.toStdString())), info);
    }

    // The whole check against the server: only a usable, newer document gives an update.
    void check_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("version"); // "" when no update is reported
        QTest::newRow("newer") << 200
                               << QByteArray(
                                      "{\"version\":\"1.4.2\",\"windows\":{\"url\":\"https://d/v.zip\"}}")
                               << "1.4.2";
        QTest::newRow("newer without a windows entry") << 200 << QByteArray("{\"version\":\"1.5\"}") << "1.5";
        QTest::newRow("number version") << 200 << QByteArray("{\"version\":2}") << "2";
        // "1.4.1+99" equals the installed 1.4.1 once the build suffix is dropped, so no update is
        // reported.
        QTest::newRow("same version") << 200 << QByteArray("{\"version\":\"1.4.1+99\"}") << "";
        QTest::newRow("empty version") << 200 << QByteArray("{\"version\":\"\"}") << "";
        QTest::newRow("null version") << 200 << QByteArray("{\"version\":null}") << "";
        // A 404 or 500 gives no update even though the body names 9.0.0, so the status decides
        // before the body is read.
        QTest::newRow("not found") << 404 << QByteArray("{\"version\":\"9.0.0\"}") << "";
        QTest::newRow("server error") << 500 << QByteArray("{\"version\":\"9.0.0\"}") << "";
        QTest::newRow("a list") << 200 << QByteArray("[{\"version\":\"9.0.0\"}]") << "";
        QTest::newRow("not JSON") << 200 << QByteArray("<html>9.0.0</html>") << "";
        // The bytes \xff\xfe are not valid UTF-8, so the whole document is rejected, not just its
        // notes field.
        QTest::newRow("not UTF-8") << 200 << QByteArray("{\"version\":\"9.0.0\",\"notes\":\"\xff\xfe\"}")
                                   << "";
    }
    void check() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, version);
        // Declared in another character set: the body is read as UTF-8 all the same.
        m_server->on("GET", kDoc, FakeReply::text(body, status, "application/json; charset=iso-8859-1"));
        const auto out = runTask(UpdateChecker::check());
        // ok() holds in every row, failures included: a failed check shows up as no update, never
        // as an error.
        QVERIFY(out.ok());
        QCOMPARE(out.value->newer, !version.isEmpty());
        QCOMPARE(out.value->info.has_value(), !version.isEmpty());
        if (out.value->info)
            QCOMPARE(out.value->info->version, version);

        // The request must be a GET without an authorization header, so the public document is
        // fetched without credentials.
        const auto req = m_server->last(kDoc);
        QVERIFY(req.has_value());
        QCOMPARE(req->method, QByteArray("GET"));
        QVERIFY(req->header("authorization").isEmpty());
    }

    // Both a held reply under a 300 ms limit and a refused connection end in no update rather than
    // an error.
    void unreachableOrSlowGivesNoUpdate() {
        m_server->hold("GET", kDoc, FakeReply::json("{\"version\":\"9.0.0\"}"));
        auto slow = runTask(UpdateChecker::check(UpdateCheckTimings{std::chrono::milliseconds(300)}));
        QVERIFY(slow.ok());
        QVERIFY(!slow.value->newer && !slow.value->info);
        // The held request is released so that it is not still pending when cleanup resets the
        // server.
        m_server->release("GET", kDoc);

        // closedPort gives a port that refuses connections. The variable is read again by this
        // second check, so only that check is redirected.
        qputenv("VANTREL_DIST_SERVER", QStringLiteral("http://127.0.0.1:%1").arg(closedPort()).toUtf8());
        auto refused = runTask(UpdateChecker::check());
        QVERIFY(refused.ok());
        QVERIFY(!refused.value->newer);
    }

    // Rows for openDownload. The package URL is used when present and non-empty, otherwise the
    // download page, otherwise the default page on the distribution server. When a URL is not
    // opened, the notice names its last path segment without the query.
    void opensDownloads_data() {
        QTest::addColumn<api::AppVersionInfo>("info");
        QTest::addColumn<QString>("opened"); // "default": the default download page; "": nothing
        QTest::addColumn<bool>("desktopOpens");
        QTest::addColumn<QString>("notice"); // what the window is to say, "" for nothing
        QTest::newRow("package") << api::AppVersionInfo{"2", {}, "https://d/v.zip", "https://d/page"}
                                 << "https://d/v.zip" << true << "";
        QTest::newRow("page when no package")
            << api::AppVersionInfo{"2", {}, {}, "https://d/page"} << "https://d/page" << true << "";
        QTest::newRow("page when the package is empty")
            << api::AppVersionInfo{"2", {}, "", "http://d/page"} << "http://d/page" << true << "";
        QTest::newRow("default page") << api::AppVersionInfo{"2", {}, {}, {}} << "default" << true << "";
        // The query "?sig=1" is kept in the URL that is opened but left out of the notice.
        QTest::newRow("the desktop refuses the package")
            << api::AppVersionInfo{"2", {}, "https://d/vantrel-desktop-2.zip?sig=1", {}}
            << "https://d/vantrel-desktop-2.zip?sig=1" << false
            << QStringLiteral("无法打开：vantrel-desktop-2.zip");
        QTest::newRow("the desktop refuses the default page")
            << api::AppVersionInfo{"2", {}, {}, {}} << "default" << false
            << QStringLiteral("无法打开：vantrel-app-download.html");
        // A file URL is never handed to the launcher, even though a page is available. The notice
        // names "passwd".
        QTest::newRow("not a web address")
            << api::AppVersionInfo{"2", {}, "file:///etc/passwd", "https://d/page"} << "" << true
            << QStringLiteral("无法打开：passwd");
        // A javascript: URL is also refused. Having no slash, its whole path "alert(1)" appears in
        // the notice.
        QTest::newRow("script address") << api::AppVersionInfo{"2", {}, {}, "javascript:alert(1)"} << ""
                                        << true << QStringLiteral("无法打开：alert(1)");
    }
    void opensDownloads() {
        QFETCH(api::AppVersionInfo, info);
        QFETCH(QString, opened);
        QFETCH(bool, desktopOpens);
        QFETCH(QString, notice);
        m_desktopOpens = desktopOpens;
        // openDownload returns an optional notice; no value means the URL was opened and the
        // window has nothing to say.
        QCOMPARE(UpdateChecker::openDownload(info).value_or(QString()), notice);
        if (opened.isEmpty()) {
            QVERIFY(m_opened.isEmpty());
            return;
        }
        // "default" stands for the page built from the server's base URL and
        // vantrel-app-download.html.
        const QString expected = opened == QLatin1String("default")
                                     ? m_server->baseUrl() + "/vantrel/public/vantrel-app-download.html"
                                     : opened;
        QCOMPARE(m_opened, QList<QUrl>{QUrl(expected)});
    }

    // openDownloadPage needs no version info and opens the default page every time.
    void opensTheDownloadPage() {
        UpdateChecker::openDownloadPage();
        QCOMPARE(m_opened,
                 QList<QUrl>{QUrl(m_server->baseUrl() + "/vantrel/public/vantrel-app-download.html")});
    }
};

QTEST_GUILESS_MAIN(TestUpdateChecker)
#include "tst_update_checker.moc"
