// The in-app updater against a local distribution server: download with progress and retries,
// signature check, unpacking into a staging folder, and applying through the update script.
#include "update_test_support.h"

#include "support/fake_tenant_server.h"
#include "support/run_task.h"

#include "platform/private_files.h"
#include "update/in_app_updater.h"
#include "update/package_signature.h"
#include "update/update_failure.h"
#include "update/update_script.h"

#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

// Declared before the first use in a data table.
Q_DECLARE_METATYPE(std::optional<QString>)

using namespace vantrel;
using namespace vantrel::update;
using namespace vantrel::test;
using namespace std::chrono_literals;

namespace {
// Both addresses are served by the fake server: the package and its detached signature beside it.
const QString kPkg = QStringLiteral("/dl/vantrel-1.5.0.zip");
const QString kSig = QStringLiteral("/dl/vantrel-1.5.0.zip.sig");
// The updater must find this program inside the release's Vantrel folder, and the environment's
// executablePath points to the installed copy.
const char kExe[] = "vantrel-desktop";

// One snapshot is taken on each changed signal; message is empty when the updater has none.
struct Step {
    UpdaterState state;
    QString message;
    double progress;
};
} // namespace

// init() gives each test a fresh server, temporary root, key pair and updater. The root holds an
// install folder with the old program and readme, plus the tmp folder the updater uses as its temp
// dir.
class TestInAppUpdater : public QObject {
    Q_OBJECT

    std::unique_ptr<FakeTenantServer> m_server;
    std::unique_ptr<QTemporaryDir> m_root;
    KeyPair m_key;
    // A QPointer becomes null when its object is destroyed, so cleanup's delete does nothing after
    // destroyedWhileDownloading has already deleted the updater.
    QPointer<InAppUpdater> m_updater;
    QList<Step> m_steps;
    // The updater requests exit codes through env.exit; they are only recorded here, and the test
    // process keeps running.
    QList<int> m_exits;

    QString root() const { return m_root->path(); }
    QString install() const { return root() + "/install"; }
    QString temp() const { return root() + "/tmp"; }
    // The user's private folder in the temporary folder: staging folders, the script, its log.
    QString privateTemp() const { return vantrel::platform::privateDirIn(temp()); }
    // This announces version 1.5.0, whose package address is on the fake server.
    api::AppVersionInfo info() const {
        return api::AppVersionInfo{"1.5.0", {}, m_server->baseUrl() + kPkg, {}};
    }

    // Builds a release zip containing a Vantrel/ folder, the program with executable mode 0100755,
    // and a readme holding 1.5.0. Extra entries are appended for the broken-structure cases.
    QByteArray release(QList<ZipItem> extra = {}) const {
        QList<ZipItem> items = {{QStringLiteral("Vantrel/"), {}, true, 040755},
                                {QStringLiteral("Vantrel/") + kExe, markerProgram("new"), false, 0100755},
                                {QStringLiteral("Vantrel/res/readme.txt"), "1.5.0"}};
        return makeZip(items + extra);
    }
    // By default the signature is the release signature of exactly this package for version 1.5.0,
    // which is what a successful prepare needs.
    void serve(const QByteArray& package, std::optional<QByteArray> signature = {}) {
        m_server->on("GET", kPkg, FakeReply::text(package, 200, "application/zip"));
        m_server->on("GET", kSig,
                     FakeReply::text(signature.value_or(m_key.signRelease(package, "1.5.0")), 200,
                                     "application/octet-stream"));
    }
    QStringList messages() const {
        QStringList out;
        for (const Step& s : m_steps)
            out.append(s.message);
        return out;
    }
    // Both the private and the shared temp folder are searched, so a leftover in either one fails
    // the tests that expect none.
    QStringList stagingFolders() const {
        return QDir(privateTemp()).entryList({QStringLiteral("vantrel_update_*")}, QDir::Dirs) +
               QDir(temp()).entryList({QStringLiteral("vantrel_update_*")}, QDir::Dirs);
    }

private slots:
    void init() {
        m_server = std::make_unique<FakeTenantServer>();
        m_root = std::make_unique<QTemporaryDir>();
        QDir().mkpath(temp());
        QVERIFY(writeFile(install() + "/" + kExe, markerProgram("old"), true));
        QVERIFY(writeFile(install() + "/res/readme.txt", "1.4.1"));
        m_key = KeyPair::generate();
        m_steps.clear();
        m_exits.clear();

        // Short timings keep the slow paths fast: an attempt stalls after 300 ms without data, and
        // a retry follows after 20 ms.
        m_updater = new InAppUpdater();
        UpdaterEnvironment env;
        env.executablePath = install() + "/" + kExe;
        env.processId = 999999;
        env.tempDir = temp();
        env.exit = [this](int code) { m_exits.append(code); };
        env.publicKey = m_key.publicKey;
        m_updater->setEnvironment(env);
        InAppUpdaterTimings t;
        t.headTimeout = 5s;
        t.stallTimeout = 300ms;
        t.retryDelay = 20ms;
        t.exitDelay = 10ms;
        t.script.poll = 50ms;
        t.script.settle = 20ms;
        m_updater->setTimings(t);
        // Recording each change lets the tests check the order of messages and that progress stays
        // in range.
        connect(m_updater, &InAppUpdater::changed, this, [this] {
            m_steps.append(
                {m_updater->state(), m_updater->message().value_or(QString()), m_updater->progress()});
        });
    }
    // The updater is deleted before the server and the folders it uses.
    void cleanup() {
        delete m_updater;
        m_server.reset();
        m_root.reset();
    }

    void preparesAVerifiedPackage() {
        serve(release());
        const auto out = runTask(m_updater->prepare(info()));
        QVERIFY2(out.ok(), qPrintable(out.errorText()));
        QCOMPARE(m_updater->state(), UpdaterState::Extracted);
        QCOMPARE(m_updater->message().value_or(QString()), QStringLiteral("更新已就绪，即将自动重启生效"));
        QCOMPARE(m_updater->progress(), 1.0);

        const QString staging = m_updater->stagingFolder().value_or(QString());
        // The staging folder must sit directly inside the private temp folder, and that folder
        // must have mode 0700.
        QCOMPARE(QFileInfo(staging).absolutePath(), QFileInfo(privateTemp()).absoluteFilePath());
        QCOMPARE(vantrel::platform::fileModeBits(privateTemp()), 0700);
        QVERIFY(QFileInfo(staging).fileName().startsWith(QStringLiteral("vantrel_update_")));
        QCOMPARE(m_updater->preparedProgram().value_or(QString()), staging + "/Vantrel/" + kExe);
        QCOMPARE(readFile(staging + "/Vantrel/res/readme.txt"), QByteArray("1.5.0"));
        // The release carries the list of its files.
        QCOMPARE(readFile(staging + "/Vantrel/" + kInstalledFilesName),
                 QByteArray("res/readme.txt\nvantrel-desktop\n"));

        // The messages must open with the download message and reach the 100% message before the
        // unpacking one.
        const QStringList m = messages();
        QCOMPARE(m.first(), QStringLiteral("开始下载更新包…"));
        const int full = m.indexOf(QStringLiteral("下载中 100%"));
        const int unpacking = m.indexOf(QStringLiteral("解压中…"));
        QVERIFY(full > 0 && unpacking > full);
        for (const Step& s : m_steps)
            QVERIFY(s.progress >= 0 && s.progress <= 1);
        // On success the signature is fetched exactly once.
        QCOMPARE(m_server->count(kSig), 1);
        QCOMPARE(m_exits, QList<int>{}); // preparing never ends the program
    }

    void noPackageAddress_data() {
        QTest::addColumn<std::optional<QString>>("url");
        // A missing, empty or whitespace-only address all count as having no address.
        QTest::newRow("none") << std::optional<QString>();
        QTest::newRow("empty") << std::optional<QString>(QString());
        QTest::newRow("blank") << std::optional<QString>(QStringLiteral("  "));
    }
    void noPackageAddress() {
        QFETCH(std::optional<QString>, url);
        const auto out = runTask(m_updater->prepare(api::AppVersionInfo{"1.5.0", {}, url, {}}));
        QCOMPARE(out.errorText(), QStringLiteral("无当前平台下载地址"));
        QCOMPARE(m_updater->state(), UpdaterState::Error);
        QCOMPARE(m_updater->message().value_or(QString()), QStringLiteral("无当前平台下载地址"));
        QCOMPARE(m_updater->progress(), 0.0);
        // No request at all reaches the server.
        QVERIFY(m_server->requests().isEmpty());
    }

    // Without a key nothing can be verified, so nothing is even downloaded.
    void refusesWithoutAPublicKey() {
        serve(release());
        UpdaterEnvironment env = m_updater->environment();
        env.publicKey.reset();
        m_updater->setEnvironment(env);
        const auto out = runTask(m_updater->prepare(info()));
        QVERIFY(!out.ok());
        QCOMPARE(m_updater->state(), UpdaterState::Error);
        QCOMPARE(m_updater->message().value_or(QString()),
                 QStringLiteral("更新准备失败：未配置更新签名公钥，无法验证更新包"));
        QVERIFY(m_server->requests().isEmpty());
        QVERIFY(stagingFolders().isEmpty());
    }

    // Every kind of failed attempt is retried; the third one's text ends in the error state.
    void failsAfterThreeAttempts_data() {
        // kind selects how the server misbehaves, and failure is the expected start of the error
        // text.
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("failure");
        QTest::newRow("status") << "404"
                                << "下载失败 HTTP 404";
        // The server announces 1000 bytes but sends only 999.
        QTest::newRow("short body") << "short"
                                    << "下载不完整（实收 999 / 应得 1000 字节）";
        QTest::newRow("signature missing") << "nosig"
                                           << "下载更新包签名失败 HTTP 404";
        QTest::newRow("signature of another key") << "othersig"
                                                  << "更新包签名校验失败";
        QTest::newRow("signature of another package") << "tampered"
                                                      << "更新包签名校验失败";
        // A valid signature made for version 1.4.0 must not pass for the 1.5.0 announcement.
        QTest::newRow("older release announced as newer") << "downgrade"
                                                          << "更新包签名校验失败";
        QTest::newRow("signature of the bare package") << "bare"
                                                       << "更新包签名校验失败";
        QTest::newRow("signature longer than a signature") << "longsig"
                                                           << "更新包签名校验失败：签名文件超过 1024 字节";
        QTest::newRow("unsafe entry") << "hostile"
                                      << "更新包结构异常：条目路径不安全（../evil.txt）";
        QTest::newRow("line break in a name") << "newline"
                                              << "更新包结构异常：条目路径不安全";
        QTest::newRow("no program") << "noprogram"
                                    << "更新包结构异常：未找到可执行程序";
        // The program name is matched case-sensitively, so an upper-case copy does not count.
        QTest::newRow("program in other letter case") << "othercase"
                                                      << "更新包结构异常：未找到可执行程序";
        QTest::newRow("not an archive") << "notzip"
                                        << "更新包结构异常：不是有效的 ZIP 压缩包";
    }
    void failsAfterThreeAttempts() {
        QFETCH(QString, kind);
        QFETCH(QString, failure);
        if (kind == "404")
            m_server->on("GET", kPkg, FakeReply::text("not found", 404));
        else if (kind == "short")
            m_server->onTruncated("GET", kPkg, 200, QByteArray(1000, 'z'), 999);
        else if (kind == "nosig")
            m_server->on("GET", kPkg, FakeReply::text(release(), 200, "application/zip"));
        else if (kind == "othersig")
            serve(release(), KeyPair::generate().signRelease(release(), "1.5.0"));
        else if (kind == "tampered")
            serve(release(), m_key.signRelease("another package", "1.5.0"));
        else if (kind == "downgrade")
            serve(release(), m_key.signRelease(release(), "1.4.0"));
        else if (kind == "bare")
            serve(release(), m_key.sign(release()));
        else if (kind == "longsig")
            serve(release(), m_key.signRelease(release(), "1.5.0") + QByteArray(2000, 's'));
        else if (kind == "newline")
            serve(release({{QStringLiteral("Vantrel/a\nb.txt"), "x"}}));
        else if (kind == "hostile")
            serve(release({{QStringLiteral("../evil.txt"), "evil"}}));
        else if (kind == "noprogram")
            serve(makeZip({{QStringLiteral("Vantrel/other-program"), "x", false, 0100755}}));
        else if (kind == "othercase")
            serve(makeZip({{QStringLiteral("Vantrel/VANTREL-DESKTOP"), "x", false, 0100755}}));
        else if (kind == "notzip")
            serve("PK but not really");

        const auto out = runTask(m_updater->prepare(info()));
        QVERIFY(!out.ok());
        QVERIFY2(out.errorText().startsWith(failure), qPrintable(out.errorText()));
        QCOMPARE(m_updater->state(), UpdaterState::Error);
        QVERIFY2(
            m_updater->message().value_or(QString()).startsWith(QStringLiteral("更新准备失败：") + failure),
            qPrintable(m_updater->message().value_or(QString())));
        QCOMPARE(m_updater->progress(), 0.0);
        // The package is downloaded three times: the first attempt plus two retries. This holds
        // even for failures found only after the download, such as a bad signature or a broken
        // structure.
        QCOMPARE(m_server->count(kPkg), 3);
        const QStringList m = messages();
        // Each retry message counts the attempt being started, so 2/3 and 3/3 must each appear
        // once and in that order.
        const int retry2 = m.indexOf(QStringLiteral("下载失败，第 2/3 次重试…"));
        const int retry3 = m.indexOf(QStringLiteral("下载失败，第 3/3 次重试…"));
        QVERIFY(m.first() == QStringLiteral("开始下载更新包…") && retry2 > 0 && retry3 > retry2);
        QCOMPARE(m.count(QStringLiteral("下载失败，第 2/3 次重试…")), 1);
        QVERIFY2(stagingFolders().isEmpty(),
                 qPrintable(stagingFolders().join(' '))); // a refused package leaves nothing
        // The ../evil.txt entry must not appear in the temp folder or in the folder above it.
        QVERIFY(!QFile::exists(temp() + "/evil.txt") && !QFile::exists(root() + "/evil.txt"));
        QVERIFY(!m_updater->preparedProgram());
    }

    // Without a length the bar is indeterminate and the text counts megabytes.
    void unknownLengthShowsMegabytes() {
        // An uncompressed archive of exactly 3,670,016 bytes.
        const auto build = [&](int n) {
            return release({{QStringLiteral("Vantrel/blob.bin"), QByteArray(n, 'b'), false, 0100644, true}});
        };
        // A 1000-byte blob measures the zip overhead. The blob is then sized so the package is
        // exactly 3,670,016 bytes, which is 3.5 × 1,048,576, making the last megabyte text 3.5 MB.
        const int overhead = int(build(1000).size()) - 1000;
        const QByteArray package = build(3670016 - overhead);
        QCOMPARE(package.size(), 3670016);
        // This channel streams the body in raw chunks without a known length, so progress must
        // stay at -1 throughout.
        auto channel = m_server->sse("GET", kPkg);
        m_server->on("GET", kSig,
                     FakeReply::text(m_key.signRelease(package, "1.5.0"), 200, "application/octet-stream"));

        auto task = m_updater->prepare(info());
        QTRY_VERIFY(channel->isOpen());
        // 256 KiB chunks make 14 sends, enough for several download messages.
        for (qsizetype at = 0; at < package.size(); at += 256 * 1024)
            channel->sendRaw(package.mid(at, 256 * 1024));
        channel->close();
        const auto out = runTask(std::move(task));
        QVERIFY2(out.ok(), qPrintable(out.errorText()));

        QStringList downloading;
        for (const Step& s : m_steps) {
            if (s.message.startsWith(QStringLiteral("下载中 "))) {
                QCOMPARE(s.progress, -1.0);
                downloading.append(s.message);
            }
        }
        QVERIFY(downloading.size() > 1);
        QCOMPARE(downloading.last(), QStringLiteral("下载中 3.5 MB"));
        QCOMPARE(m_updater->state(), UpdaterState::Extracted);
    }

    // A server that sends the head and then nothing fails the attempt instead of hanging.
    void stalledDownloadFails() {
        // The channel opens but never sends data. With the 300 ms stall limit each of the three
        // attempts fails, and 20 s bounds the whole wait.
        auto channel = m_server->sse("GET", kPkg);
        const auto out = runTask(m_updater->prepare(info()), 20s);
        QVERIFY(out.done && !out.ok());
        QCOMPARE(m_updater->state(), UpdaterState::Error);
        QVERIFY2(m_updater->message().value_or(QString()).contains(QStringLiteral("连接长时间没有数据")),
                 qPrintable(m_updater->message().value_or(QString())));
        QCOMPARE(channel->connections(), 3);
    }

    // A "signature" that keeps coming is refused once it passes the limit, not read to its end.
    void endlessSignatureIsRefusedAtOnce() {
        m_server->on("GET", kPkg, FakeReply::text(release(), 200, "application/zip"));
        auto channel = m_server->sse("GET", kSig);
        // The stall limit is raised to 20 s, so failing quickly can only come from the size limit.
        InAppUpdaterTimings t = m_updater->timings();
        t.stallTimeout = 20s;
        m_updater->setTimings(t);
        QElapsedTimer elapsed;
        elapsed.start();
        auto task = m_updater->prepare(info());
        // Each attempt receives 1600 bytes, past the 1024-byte limit. The updater must then drop
        // that connection and start the next attempt.
        for (int attempt = 1; attempt <= InAppUpdater::kAttempts; ++attempt) {
            QTRY_COMPARE(channel->connections(), attempt);
            QTRY_VERIFY(channel->isOpen());
            channel->sendRaw(QByteArray(800, 's'));
            channel->sendRaw(QByteArray(800, 's'));
        }
        const auto out = runTask(std::move(task), 30s);
        QVERIFY(out.done && !out.ok());
        QCOMPARE(out.errorText(), QStringLiteral("更新包签名校验失败：签名文件超过 1024 字节"));
        QVERIFY(elapsed.elapsed() < 15000); // never waited for the stall limit
    }

    // Applying before any prepare fails, leaves the state Idle and emits no change.
    void applyWithoutPreparing() {
        const auto out = runTask(m_updater->applyAndRestart());
        QCOMPARE(out.errorText(), QStringLiteral("未准备好更新"));
        QCOMPARE(m_updater->state(), UpdaterState::Idle);
        QVERIFY(m_steps.isEmpty());
    }

    // The whole path: the script waits for this program to end, replaces the installation,
    // keeps a backup and starts the new program.
    void appliesAndRestarts() {
        serve(release());
        // The sleeping process provides a real pid for the script to wait on.
        QProcess running; // stands for this program until it "ends"
        running.start(QStringLiteral("/bin/sleep"), {QStringLiteral("30")});
        QVERIFY(running.waitForStarted());
        const qint64 pid = running.processId();
        UpdaterEnvironment env = m_updater->environment();
        env.processId = pid;
        m_updater->setEnvironment(env);
        auto oldTree = treeOf(install());
        // A link to a file outside the temp folders is placed at the pid-named log path in the
        // shared temp folder. Later the file must be unchanged and the link still a link.
        QVERIFY(writeFile(root() + "/victim.txt", "precious"));
        QVERIFY(QFile::link(root() + "/victim.txt",
                            temp() + "/vantrel_updater_" + QString::number(pid) + ".log"));

        QVERIFY(runTask(m_updater->prepare(info())).ok());
        const auto out = runTask(m_updater->applyAndRestart());
        QVERIFY2(out.ok(), qPrintable(out.errorText()));
        QCOMPARE(m_updater->state(), UpdaterState::Applying);
        QCOMPARE(m_updater->message().value_or(QString()), QStringLiteral("正在安装更新…"));
        // Apply requests a single exit with code 0.
        QCOMPARE(m_exits, QList<int>{0});
        // The script and its log are in the private folder; a link planted at the log's name in
        // the shared folder is neither followed nor touched.
        QCOMPARE(QDir(privateTemp()).entryList({QStringLiteral("vantrel_updater_*.sh")}).size(), 1);
        QCOMPARE(vantrel::platform::fileModeBits(
                     privateTemp() + "/" +
                     QDir(privateTemp()).entryList({QStringLiteral("vantrel_updater_*.sh")}).first()),
                 0600);

        const QString log = privateTemp() + "/vantrel_updater_" + QString::number(pid) + ".log";
        // Once the script's log exists in the private folder, waiting a further 300 ms must still
        // show the installation unchanged.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(log), 10000);
        QTest::qWait(300);
        QCOMPARE(treeOf(install()), oldTree); // nothing happens while the program runs

        // Killing the process lets the script go on, and the done line in the log marks its end.
        running.kill();
        running.waitForFinished();
        QTRY_VERIFY_WITH_TIMEOUT(readFile(log).contains("=== done ==="), 20000);
        // The installation now matches the staged release. install.bak holds the old tree plus the
        // backup marker file.
        QCOMPARE(treeOf(install()), treeOf(m_updater->stagingFolder().value() + "/Vantrel"));
        oldTree.insert(QString::fromLatin1(kBackupMarkerName), QByteArray());
        QCOMPARE(treeOf(install() + ".bak"), oldTree);
        QCOMPARE(readFile(root() + "/victim.txt"), QByteArray("precious"));
        QVERIFY(QFileInfo(temp() + "/vantrel_updater_" + QString::number(pid) + ".log").isSymLink());
        // started.txt must read "new " followed by the install path, once the new program has run
        // from there.
        QTRY_COMPARE_WITH_TIMEOUT(QString::fromUtf8(readFile(root() + "/started.txt")),
                                  QStringLiteral("new ") + install() + "\n", 10000);
    }

    void scriptThatCannotBeWritten() {
        serve(release());
        QVERIFY(runTask(m_updater->prepare(info())).ok());
        QVERIFY(writeFile(root() + "/a-file", "x"));
        UpdaterEnvironment env = m_updater->environment();
        // A temp folder below a regular file cannot be created, so writing the script fails. The
        // message must end with the rollback notice, and no exit may be requested.
        env.tempDir = root() + "/a-file/tmp";
        m_updater->setEnvironment(env);
        const auto out = runTask(m_updater->applyAndRestart());
        QVERIFY(!out.ok());
        QCOMPARE(m_updater->state(), UpdaterState::Error);
        const QString msg = m_updater->message().value_or(QString());
        QVERIFY2(msg.startsWith(QStringLiteral("更新失败：无法写入更新脚本")) &&
                     msg.endsWith(QStringLiteral("（已自动回滚）")),
                 qPrintable(msg));
        QCOMPARE(m_updater->progress(), 0.0);
        QVERIFY(m_exits.isEmpty());
    }

    // An updater that goes away mid-download ends its work quietly.
    void destroyedWhileDownloading() {
        // hold leaves the request unanswered, so the updater is deleted mid-download. The task
        // must still finish, unsuccessfully, within 5 s; the held reply is released afterwards.
        m_server->hold("GET", kPkg, FakeReply::text(release(), 200, "application/zip"));
        auto task = m_updater->prepare(info());
        QTRY_COMPARE(m_server->heldCount("GET", kPkg), 1);
        delete m_updater;
        const auto out = runTask(std::move(task), 5s);
        QVERIFY(out.done && !out.ok());
        m_server->release("GET", kPkg);
    }
};

// The updater tests need no widgets, so they run without a GUI application.
QTEST_GUILESS_MAIN(TestInAppUpdater)
#include "tst_in_app_updater.moc"
