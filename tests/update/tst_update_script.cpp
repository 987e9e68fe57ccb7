// The update script: the POSIX stand-in run for real on temporary folders (wait, back up,
// replace, start, roll back), and the launch arguments of both scripts.
#include "update_test_support.h"

#include "platform/powershell_runner.h"
#include "platform/private_files.h"
#include "platform/process_runner.h"
#include "update/package_archive.h"
#include "update/update_script.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

using namespace vantrel;
using namespace vantrel::update;
using namespace vantrel::test;

namespace {
const char kExe[] = "vantrel-desktop";

// Folder names that would change a command line if it were ever built as text.
const QStringList kHostileNames = {
    QStringLiteral("plain"),
    QStringLiteral("with space 'single' \"double\""),
    QStringLiteral("a&b && echo pwned"),
    QStringLiteral("%PATH% %TEMP%"),
    QStringLiteral("caret ^& ^^"),
    QStringLiteral("岚序 安装目录"),
    QStringLiteral("$(touch pwned) `touch pwned2` ;|<>"),
    QStringLiteral("-Install [x] *?"),
};
} // namespace

class TestUpdateScript : public QObject {
    Q_OBJECT

    QTemporaryDir* m_root = nullptr;
    QString m_scriptDir; // the private folder that holds the script and its log

    UpdateScriptTimings fast() const {
        UpdateScriptTimings t;
        t.poll = std::chrono::milliseconds(50);
        t.settle = std::chrono::milliseconds(20);
        t.waitLimit = std::chrono::milliseconds(20000);
        return t;
    }

    QString root() const { return m_root->path(); }

    // An installation of release "old" (with its list of files, unless `listed` is false) that
    // also holds a file of the user's, and a stage of release "new" with its list, as the updater
    // prepares it. The old release has a file the new one lacks.
    void makeFolders(const QString& install, const QString& stage, bool stageHasProgram = true,
                     bool listed = true) {
        QVERIFY(writeFile(install + "/" + kExe, markerProgram("old"), true));
        QVERIFY(writeFile(install + "/only-in-old.txt", "old"));
        QVERIFY(writeFile(install + "/data/shared.txt", "old shared"));
        if (listed)
            QVERIFY(writeInstalledFiles(install).isEmpty());
        QVERIFY(writeFile(install + "/notes of the user.txt", "mine"));
        if (stageHasProgram)
            QVERIFY(writeFile(stage + "/" + kExe, markerProgram("new"), true));
        QVERIFY(writeFile(stage + "/data/shared.txt", "new shared"));
        QVERIFY(writeFile(stage + "/data/deep/only-in-new.txt", "new"));
        QVERIFY(writeInstalledFiles(stage).isEmpty());
    }
    static QMap<QString, QByteArray> without(QMap<QString, QByteArray> tree, const QStringList& names) {
        for (const QString& n : names)
            tree.remove(n);
        return tree;
    }
    static QMap<QString, QByteArray> with(QMap<QString, QByteArray> tree,
                                          const QMap<QString, QByteArray>& more) {
        for (auto it = more.cbegin(); it != more.cend(); ++it)
            tree.insert(it.key(), it.value());
        return tree;
    }
    static QString marker() { return QString::fromLatin1(kBackupMarkerName); }

    qint64 finishedPid() {
        QProcess p;
        p.start(QStringLiteral("/bin/true"));
        p.waitForFinished();
        return p.processId() > 0 ? p.processId() : 999999;
    }

    QString logPath(qint64 pid) const { return m_scriptDir + "/" + scriptLogName(pid); }

    // The messages of the log, without their time stamps (checked here).
    QStringList logMessages(qint64 pid) const {
        QStringList out;
        static const QRegularExpression line(
            QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d (.*)$"));
        for (const QString& l : QString::fromUtf8(readFile(logPath(pid))).split('\n', Qt::SkipEmptyParts)) {
            const auto m = line.match(l);
            out.append(m.hasMatch() ? m.captured(1) : QStringLiteral("BAD LINE: ") + l);
        }
        return out;
    }

    bool start(const UpdateScriptParams& params, const UpdateScriptTimings& timings) {
        const QString script = m_scriptDir + "/vantrel_updater_test.sh";
        QFile::remove(script);
        if (!writeFile(script, shellScript(timings).toUtf8()))
            return false;
        const ScriptLaunch launch = shellLaunch(script, params);
        return platform::startDetached(launch.program, launch.arguments, root());
    }

    bool done(qint64 pid) const { return logMessages(pid).contains(QStringLiteral("=== done ===")); }

private slots:
    void init() {
        m_root = new QTemporaryDir();
        QVERIFY(m_root->isValid());
        m_scriptDir = vantrel::platform::privateDirIn(root() + "/tmp");
        QVERIFY(!m_scriptDir.isEmpty());
    }
    void cleanup() {
        delete m_root;
        m_root = nullptr;
    }

    void replacesInstallation_data() {
        QTest::addColumn<QString>("name");
        for (const QString& n : kHostileNames)
            QTest::newRow(n.toUtf8().constData()) << n;
    }
    void replacesInstallation() {
        QFETCH(QString, name);
        const QString install = root() + "/" + name + "/app";
        const QString stage = root() + "/" + name + " stage";
        makeFolders(install, stage);
        // The backup of an earlier update, marked as one.
        QVERIFY(writeFile(install + ".bak/" + marker(), ""));
        QVERIFY(writeFile(install + ".bak/stale.txt", "from an earlier update"));
        const auto oldTree = treeOf(install);

        const qint64 pid = finishedPid();
        QVERIFY(start({stage, install, kExe, pid}, fast()));
        QTRY_VERIFY_WITH_TIMEOUT(done(pid), 20000);

        // The old release's file that the new one lacks is gone; the user's file stays.
        QCOMPARE(treeOf(install), with(treeOf(stage), {{"notes of the user.txt", "mine"}}));
        // The backup holds what the update changed, and the mark.
        QCOMPARE(treeOf(install + ".bak"),
                 with(without(oldTree, {"notes of the user.txt"}), {{marker(), ""}}));
        QTRY_COMPARE_WITH_TIMEOUT(QString::fromUtf8(readFile(root() + "/" + name + "/started.txt")),
                                  QStringLiteral("new ") + install + "\n", 10000);
        QVERIFY(!QFile::exists(root() + "/pwned") && !QFile::exists(root() + "/pwned2"));

        const QStringList expected = {
            QStringLiteral("=== start: Stage=%1 Install=%2 ExeName=%3 ParentPid=%4")
                .arg(stage, install, kExe)
                .arg(pid),
            QStringLiteral("父进程已退出，开始备份"),
            QStringLiteral("清理旧备份"),
            QStringLiteral("备份 %1 -> %1.bak").arg(install),
            QStringLiteral("robocopy 备份退出码=0"),
            QStringLiteral("覆盖 %1 -> %2").arg(stage, install),
            QStringLiteral("robocopy 覆盖退出码=0"),
            QStringLiteral("覆盖成功，拉起新版本: %1/%2").arg(install, kExe),
            QStringLiteral("=== done ==="),
        };
        QCOMPARE(logMessages(pid), expected);
    }

    void rollsBack_data() {
        QTest::addColumn<bool>("stageHasProgram");
        QTest::addColumn<bool>("stageExists");
        QTest::addColumn<QString>("failureLine");
        QTest::newRow("program missing from the release")
            << false << true << QStringLiteral("覆盖失败(ok=True, exe存在=False)，回滚并重拉");
        QTest::newRow("copy fails (no stage folder)")
            << true << false << QStringLiteral("覆盖失败(ok=False, exe存在=True)，回滚并重拉");
    }
    void rollsBack() {
        QFETCH(bool, stageHasProgram);
        QFETCH(bool, stageExists);
        QFETCH(QString, failureLine);
        const QString install = root() + "/inst/app";
        const QString stage = root() + "/stage";
        makeFolders(install, stage, stageHasProgram);
        if (!stageExists)
            QVERIFY(QDir(stage).removeRecursively());
        const auto oldTree = treeOf(install);

        const qint64 pid = finishedPid();
        QVERIFY(start({stage, install, kExe, pid}, fast()));
        QTRY_VERIFY_WITH_TIMEOUT(done(pid), 20000);

        QCOMPARE(treeOf(install), oldTree);
        QVERIFY(logMessages(pid).contains(failureLine));
        QTRY_COMPARE_WITH_TIMEOUT(QString::fromUtf8(readFile(root() + "/inst/started.txt")),
                                  QStringLiteral("old ") + install + "\n", 10000);
    }

    // Without a list of the installed release (an installation of an earlier version), the new
    // release's files replace their namesakes and nothing is removed. A link in the way is
    // replaced, not written through.
    void withoutAListNothingIsRemoved() {
        const QString install = root() + "/inst/app";
        const QString stage = root() + "/stage";
        makeFolders(install, stage, true, false);
        QVERIFY(writeFile(root() + "/victim.txt", "precious"));
        QFile::remove(install + "/data/shared.txt");
        QVERIFY(QFile::link(root() + "/victim.txt", install + "/data/shared.txt"));
        const auto oldTree = treeOf(install);

        const qint64 pid = finishedPid();
        QVERIFY(start({stage, install, kExe, pid}, fast()));
        QTRY_VERIFY_WITH_TIMEOUT(done(pid), 20000);
        QCOMPARE(treeOf(install),
                 with(treeOf(stage), {{"only-in-old.txt", "old"}, {"notes of the user.txt", "mine"}}));
        QVERIFY(!QFileInfo(install + "/data/shared.txt").isSymLink());
        QCOMPARE(readFile(root() + "/victim.txt"), QByteArray("precious"));
        QVERIFY(
            QFileInfo(install + ".bak/data/shared.txt").isSymLink());  // the backup keeps the link as it was
        QVERIFY(!QFileInfo::exists(install + ".bak/only-in-old.txt")); // untouched, so not backed up
        QVERIFY(!QFileInfo::exists(install + ".bak/notes of the user.txt"));
    }

    // A program kept in a folder of the user's own (~/bin), updated twice: the user's files and a
    // folder of theirs named like the backup survive both updates.
    void twoUpdatesKeepTheUsersFiles() {
        const QString bin = root() + "/home/bin";
        QVERIFY(writeFile(bin + "/" + kExe, markerProgram("1"), true));
        QVERIFY(writeFile(bin + "/lib/core.so", "1"));
        QVERIFY(writeInstalledFiles(bin).isEmpty());
        QVERIFY(writeFile(bin + "/todo.txt", "buy milk"));
        QVERIFY(writeFile(bin + "/tools/backup.sh", "#!/bin/sh\n", true));
        QVERIFY(writeFile(root() + "/home/bin.bak/old-photos/1.jpg", "photo"));
        const QMap<QString, QByteArray> users = {{"todo.txt", "buy milk"},
                                                 {"tools/backup.sh", "#!/bin/sh\n"}};

        for (const char* release : {"2", "3"}) {
            const QString stage = root() + "/stage" + release;
            QVERIFY(writeFile(stage + "/" + kExe, markerProgram(release), true));
            QVERIFY(writeFile(stage + "/lib/core-" + release + ".so", release)); // the old library goes
            QVERIFY(writeInstalledFiles(stage).isEmpty());
            const qint64 pid = finishedPid();
            QFile::remove(logPath(pid));
            QVERIFY(start({stage, bin, kExe, pid}, fast()));
            QTRY_VERIFY_WITH_TIMEOUT(done(pid), 20000);
            QCOMPARE(treeOf(bin), with(treeOf(stage), users));
            QVERIFY(QFileInfo::exists(root() + "/home/bin.bak/" + marker()));
            QVERIFY(!QFileInfo::exists(root() + "/home/bin.bak/todo.txt"));
        }
        // The user's own folder of that name was put aside at the first update, whole.
        const QStringList aside = QDir(root() + "/home").entryList({"bin.bak.*"}, QDir::Dirs);
        QCOMPARE(aside.size(), 1);
        QCOMPARE(readFile(root() + "/home/" + aside.first() + "/old-photos/1.jpg"), QByteArray("photo"));
    }

    // A backup that cannot be made (here its name is too long for the file system) leaves the
    // installation as it was and starts the old program again.
    void failedBackupKeepsInstallation() {
        const QString name = QString(252, QLatin1Char('i'));
        const QString install = root() + "/long/" + name;
        const QString stage = root() + "/stage";
        makeFolders(install, stage);
        const auto oldTree = treeOf(install);

        const qint64 pid = finishedPid();
        QVERIFY(start({stage, install, kExe, pid}, fast()));
        QTRY_VERIFY_WITH_TIMEOUT(done(pid), 20000);

        QCOMPARE(treeOf(install), oldTree);
        const QStringList log = logMessages(pid);
        QVERIFY2(log.contains(QStringLiteral("备份失败，保留原安装并重拉旧版本")),
                 qPrintable(log.join('\n')));
        QVERIFY(!log.join('\n').contains(QStringLiteral("覆盖 ")));
        QTRY_COMPARE_WITH_TIMEOUT(QString::fromUtf8(readFile(root() + "/long/started.txt")),
                                  QStringLiteral("old ") + install + "\n", 10000);
    }

    // The script touches nothing while the program still runs: found by its process id, or
    // (ParentPid 0) by its name.
    void waitsForTheProgram_data() {
        QTest::addColumn<bool>("byName");
        QTest::newRow("by process id") << false;
        QTest::newRow("by name") << true;
    }
    void waitsForTheProgram() {
        QFETCH(bool, byName);
        // A running program with a name of our own: a copy of sleep.
        const QString exe = QStringLiteral("vtwait%1").arg(QCoreApplication::applicationPid() % 100000);
        const QString sleeper = root() + "/bin/" + exe;
        QDir().mkpath(root() + "/bin");
        QVERIFY(QFile::copy(QStringLiteral("/bin/sleep"), sleeper));
        QFile(sleeper).setPermissions(QFile::permissions(QStringLiteral("/bin/sleep")));
        QProcess parent;
        parent.start(sleeper, {QStringLiteral("30")});
        QVERIFY(parent.waitForStarted());

        const QString install = root() + "/inst/app";
        const QString stage = root() + "/stage";
        QVERIFY(writeFile(install + "/" + exe, markerProgram("old"), true));
        QVERIFY(writeFile(stage + "/" + exe, markerProgram("new"), true));
        const qint64 pid = byName ? 0 : parent.processId();
        QVERIFY(start({stage, install, exe, pid}, fast()));

        QTRY_VERIFY_WITH_TIMEOUT(!logMessages(pid).isEmpty(), 10000);
        QTest::qWait(500);
        QCOMPARE(logMessages(pid).size(), 1); // only the start line
        QCOMPARE(readFile(install + "/" + exe), markerProgram("old"));

        parent.kill();
        parent.waitForFinished();
        QTRY_VERIFY_WITH_TIMEOUT(done(pid), 20000);
        QCOMPARE(readFile(install + "/" + exe), markerProgram("new"));
        QVERIFY(!logMessages(pid).join('\n').contains(QStringLiteral("WARN")));
    }

    void givesUpWaitingAfterTheLimit() {
        QProcess parent;
        parent.start(QStringLiteral("/bin/sleep"), {QStringLiteral("30")});
        QVERIFY(parent.waitForStarted());
        const QString install = root() + "/inst/app";
        const QString stage = root() + "/stage";
        makeFolders(install, stage);
        UpdateScriptTimings t = fast();
        t.waitLimit = std::chrono::milliseconds(300);
        const qint64 pid = parent.processId();
        QVERIFY(start({stage, install, kExe, pid}, t));
        QTRY_VERIFY_WITH_TIMEOUT(done(pid), 20000);
        QVERIFY(logMessages(pid).contains(QStringLiteral("WARN: 等待父进程超时60s，强制继续")));
        QCOMPARE(treeOf(install), with(treeOf(stage), {{"notes of the user.txt", "mine"}}));
        parent.kill();
        parent.waitForFinished();
    }

    // Each folder reaches the script as one argument, exactly as given; nothing goes through a
    // command interpreter.
    void launchArguments_data() {
        QTest::addColumn<QString>("name");
        for (const QString& n : kHostileNames)
            QTest::newRow(n.toUtf8().constData()) << n;
    }
    void launchArguments() {
        QFETCH(QString, name);
        const UpdateScriptParams p{QStringLiteral("C:\\Temp\\vantrel_update_x\\") + name,
                                   QStringLiteral("D:\\") + name + QStringLiteral("\\岚序"),
                                   QStringLiteral("Vantrel"), 4242};
        const QStringList tail = {
            QStringLiteral("-Stage"),   p.stage,   QStringLiteral("-Install"),   p.install,
            QStringLiteral("-ExeName"), p.exeName, QStringLiteral("-ParentPid"), QStringLiteral("4242")};

        const ScriptLaunch ps = powershellLaunch(QStringLiteral("C:\\Temp\\vantrel_updater_1.ps1"), p);
        QCOMPARE(ps.program, vantrel::platform::PowerShellRunner::systemPowerShell()); // by its full path
        QCOMPARE(ps.arguments,
                 QStringList({QStringLiteral("-ExecutionPolicy"), QStringLiteral("Bypass"),
                              QStringLiteral("-File"), QStringLiteral("C:\\Temp\\vantrel_updater_1.ps1")}) +
                     tail);

        const ScriptLaunch sh = shellLaunch(QStringLiteral("/tmp/vantrel_updater_1.sh"), p);
        QCOMPARE(sh.program, QStringLiteral("/bin/sh"));
        QCOMPARE(sh.arguments, QStringList{QStringLiteral("/tmp/vantrel_updater_1.sh")} + tail);
    }

    // The stand-in must say what the Windows script says: the log is read the same way.
    void bothScriptsWriteTheSameLogLines() {
        const QString ps = powershellScript();
        const QString sh = shellScript();
        for (const char* text : {"=== start: Stage=",
                                 " Install=",
                                 " ExeName=",
                                 " ParentPid=",
                                 "WARN: 等待父进程超时60s，强制继续",
                                 "WARN: 等待进程超时60s，强制继续",
                                 "父进程已退出，开始备份",
                                 "清理旧备份",
                                 "备份 ",
                                 " -> ",
                                 "robocopy 备份退出码=",
                                 "备份失败，保留原安装并重拉旧版本",
                                 "覆盖 ",
                                 "robocopy 覆盖退出码=",
                                 "覆盖成功，拉起新版本: ",
                                 "覆盖失败(ok=",
                                 ", exe存在=",
                                 ")，回滚并重拉",
                                 "=== done ===",
                                 "保留非本程序创建的备份 ",
                                 "vantrel-installed-files.txt",
                                 "vantrel-backup.txt",
                                 "EXCEPTION: ",
                                 "vantrel_updater_",
                                 "yyyy-MM-dd HH:mm:ss"}) {
            const QString t = QString::fromUtf8(text);
            QVERIFY2(ps.contains(t), text);
            if (t != QLatin1String("yyyy-MM-dd HH:mm:ss"))
                QVERIFY2(sh.contains(t), text);
        }
        QVERIFY(sh.contains(QStringLiteral("%Y-%m-%d %H:%M:%S")));
        QVERIFY(!ps.contains(QStringLiteral("Invoke-Expression")) && !ps.contains(QStringLiteral("cmd")));
        // Default timings are the documented ones.
        QVERIFY(ps.contains(QStringLiteral("-gt 60000")) &&
                ps.contains(QStringLiteral("-Milliseconds 1000")));
    }
};

QTEST_GUILESS_MAIN(TestUpdateScript)
#include "tst_update_script.moc"
