#include "app/navigator.h"
#include "app/open_file.h"
#include "app/open_file_handler.h"
#include "app/vantrel_desktop_app.h"
#include "platform/local_listener.h"
#include "platform/preferences.h"
#include "platform/private_files.h"
#include "preview/file_previewer.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QLocalSocket>
#include <QProcess>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QtTest>

#include <array>
#include <fcntl.h>
#include <optional>
#include <sys/resource.h>
#include <unistd.h>

using namespace vantrel::app;
using vantrel::preview::FilePreviewerScreen;

class TestOpenFile : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    // A second process of the program starts slowly on a busy machine.
    static constexpr int kWait = 60000;

    // The program as built, and a profile folder of the test's own for this process and the
    // programs it starts, while it lives.
    struct ProgramOnItsOwnProfile {
        const QString program = qEnvironmentVariable("VANTREL_PROGRAM");
        QTemporaryDir profile;
        ProgramOnItsOwnProfile() {
            qputenv("VANTREL_APP_SUPPORT_DIR", profile.path().toUtf8());
            vantrel::platform::Preferences::useFile(profile.filePath(QStringLiteral("preferences.ini")));
        }
        ~ProgramOnItsOwnProfile() { qunsetenv("VANTREL_APP_SUPPORT_DIR"); }
        bool built() const { return QFileInfo(program).isExecutable(); }
    };

    QString existingFile() {
        const QString path = m_dir.filePath(QStringLiteral("报告.pdf"));
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write("%PDF-1.4");
        return path;
    }
    static QByteArray readMark(const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    QString socketName(const char* tag) { return m_dir.filePath(QStringLiteral("s-%1.sock").arg(tag)); }

    // Runs this test program as the user nobody; its exit code, or none (and `why`) when it could
    // not be run as that user.
    static std::optional<int> runAsNobody(const QStringList& arguments, QString* why) {
        QProcess launch;
        launch.setChildProcessModifier([] {
            if (::setgid(65534) != 0 || ::setuid(65534) != 0)
                ::_exit(9);
        });
        const QString program = QCoreApplication::applicationFilePath();
        launch.start(program, arguments);
        // A second process of this test starts slowly on a busy machine.
        const bool finished = launch.waitForFinished(60000);
        if (launch.error() == QProcess::FailedToStart) {
            *why = QStringLiteral("the user nobody cannot run %1 (%2): is a folder on its path closed "
                                  "to other users?")
                       .arg(program, launch.errorString());
            return std::nullopt;
        }
        if (finished && launch.exitStatus() == QProcess::NormalExit && launch.exitCode() == 9) {
            *why = QStringLiteral("this process cannot switch to the user nobody");
            return std::nullopt;
        }
        return finished && launch.exitStatus() == QProcess::NormalExit ? launch.exitCode() : -1;
    }

private slots:
    void handlerOpensOnlyExistingFilesAndWaitsForTheFirstScreen() {
        OpenFileHandler handler;
        QSignalSpy opened(&handler, &OpenFileHandler::opened);
        const QString file = existingFile();
        handler.handle(QStringLiteral("openFile"), QString());
        handler.handle(QStringLiteral("openFile"), m_dir.filePath(QStringLiteral("missing.pdf")));
        handler.handle(QStringLiteral("openFile"), m_dir.path()); // a folder is not a file
        handler.handle(QStringLiteral("somethingElse"), file);
        QSignalSpy shown(&handler, &OpenFileHandler::showRequested);
        handler.handle(QStringLiteral("show"), QString()); // also before the first screen
        QCOMPARE(shown.size(), 1);
        handler.handle(QStringLiteral("openFile"), file); // before the first screen: kept
        QCOMPARE(opened.size(), 0);

        QStackedWidget host;
        Navigator navigator(&host);
        navigator.replaceHome(new QWidget);
        handler.setNavigator(&navigator);
        QCOMPARE(opened.size(), 1);
        QCOMPARE(opened.at(0).at(0).toString(), file);

        handler.handle(QStringLiteral("openFile"), file); // with a screen: at once
        QCOMPARE(opened.size(), 2);
    }

    void laterLaunchesHandOverTheirPath() {
        const QString name = socketName("a");
        OpenFileChannel running;
        QVERIFY(running.listen(name));
        QSignalSpy calls(&running, &OpenFileChannel::methodCall);

        // Another instance cannot take the channel while this one holds it.
        OpenFileChannel second;
        QVERIFY(!second.listen(name));

        // A second launch, as its own process.
        const QString file = existingFile();
        QProcess launch;
        launch.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--hand-over"), name, file});
        QVERIFY(launch.waitForStarted());
        QTRY_COMPARE_WITH_TIMEOUT(calls.size(), 1, 30000); // a second process starts slowly on a busy machine
        if (launch.state() != QProcess::NotRunning)
            QVERIFY(launch.waitForFinished());
        QCOMPARE(launch.exitStatus(), QProcess::NormalExit);
        QCOMPARE(launch.exitCode(), 0);
        QCOMPARE(calls.at(0).at(0).toString(), QStringLiteral("openFile"));
        QCOMPARE(calls.at(0).at(1).toString(), file);

        // Two calls on one connection arrive in order.
        QVERIFY(
            OpenFileChannel::sendToRunning(name, QStringLiteral("openFile"), QStringLiteral("/a b/c.txt")));
        QTRY_COMPARE(calls.size(), 2);
        QCOMPARE(calls.at(1).at(1).toString(), QStringLiteral("/a b/c.txt"));
    }

    void withoutARunningInstanceNothingIsHandedOver() {
        QVERIFY(!OpenFileChannel::sendToRunning(socketName("none"), QStringLiteral("openFile"),
                                                QStringLiteral("/x"), 300));
        // A socket file left by an instance that crashed is taken over.
        const QString name = socketName("stale");
        QFile leftover(name);
        QVERIFY(leftover.open(QIODevice::WriteOnly));
        leftover.close();
        OpenFileChannel channel;
        QVERIFY(channel.listen(name));
        QSignalSpy calls(&channel, &OpenFileChannel::methodCall);
        QVERIFY(OpenFileChannel::sendToRunning(name, QStringLiteral("openFile"), QStringLiteral("/y")));
        QTRY_COMPARE(calls.size(), 1);
    }

    // Without a runtime folder the socket goes into the user's private temporary folder, never
    // under a predictable name in the shared one.
    void withoutARuntimeFolderTheSocketIsPrivate() {
        const QString shared = m_dir.filePath(QStringLiteral("shared-tmp"));
        qputenv("VANTREL_TEMP_DIR", shared.toUtf8());
        const QString name = OpenFileChannel::nameFor(QString());
        const QString folder = QFileInfo(name).absolutePath();
        QCOMPARE(folder, QFileInfo(vantrel::platform::privateTempDir()).absoluteFilePath());
        QCOMPARE(QFileInfo(folder).absolutePath(), QFileInfo(shared).absoluteFilePath());
        QCOMPARE(vantrel::platform::fileModeBits(folder), 0700);

        OpenFileChannel channel;
        QVERIFY(channel.listen(name));
        QCOMPARE(vantrel::platform::fileModeBits(name) & 077, 0);
        QSignalSpy calls(&channel, &OpenFileChannel::methodCall);
        QVERIFY(OpenFileChannel::sendToRunning(name, QStringLiteral("openFile"), QStringLiteral("/p")));
        QTRY_COMPARE(calls.size(), 1);
        qunsetenv("VANTREL_TEMP_DIR");
    }

    // Calls count only when the process at the other end runs as the trusted user.
    void callsOfAnotherUserAreRefused() {
        const QString name = socketName("peer");
        OpenFileChannel channel;
        QVERIFY(channel.listen(name));
        QSignalSpy calls(&channel, &OpenFileChannel::methodCall);
        channel.setTrustedUser(qint64(::geteuid()) + 1);
        QVERIFY(OpenFileChannel::sendToRunning(name, QStringLiteral("openFile"), QStringLiteral("/secret")));
        QTest::qWait(300);
        QCOMPARE(calls.size(), 0);
        channel.setTrustedUser(std::nullopt);
        QVERIFY(OpenFileChannel::sendToRunning(name, QStringLiteral("openFile"), QStringLiteral("/mine")));
        QTRY_COMPARE(calls.size(), 1);
        QCOMPARE(calls.at(0).at(1).toString(), QStringLiteral("/mine"));
    }

    // With a real second user: the socket file keeps them out, and where it would not, the peer's
    // user id does.
    void anotherRealUserCannotHandOver() {
        if (::geteuid() != 0)
            QSKIP("needs root to run a process as another user");
        QTemporaryDir open;
        QFile::setPermissions(open.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                               QFile::ReadOther | QFile::ExeOther | QFile::ReadGroup |
                                               QFile::ExeGroup);
        const QString name = open.filePath(QStringLiteral("c.sock"));
        // Where the checkout lies in a folder closed to other users, the second user cannot start
        // this program at all: that says nothing about the channel.
        QString why;
        if (!runAsNobody({QStringLiteral("--hand-over"), open.filePath(QStringLiteral("none.sock")),
                          QStringLiteral("/x")},
                         &why))
            QSKIP(qPrintable(why));
        OpenFileChannel channel;
        QVERIFY(channel.listen(name));
        QSignalSpy calls(&channel, &OpenFileChannel::methodCall);
        const QStringList handOver{QStringLiteral("--hand-over"), name, QStringLiteral("/x")};
        // The socket file is the owner's alone: no connection at all.
        QCOMPARE(runAsNobody(handOver, &why), std::optional<int>(3));
        // Opened up on purpose: the connection is made, and the peer's user id refuses it (the
        // sender, for its part, refuses an instance of another user).
        QFile::setPermissions(name, QFile::permissions(name) | QFile::WriteOther | QFile::ReadOther);
        QTest::ignoreMessage(QtWarningMsg, "[openFile] a call from another user was refused");
        QCOMPARE(runAsNobody(handOver, &why), std::optional<int>(3));
        QTest::qWait(300);
        QCOMPARE(calls.size(), 0);
    }

    // A connection that cannot be accepted for lack of descriptors waits; the channel stays open
    // and takes it once descriptors are free again.
    void aFailedAcceptKeepsListening() {
        const QString name = socketName("fds");
        OpenFileChannel channel;
        QVERIFY(channel.listen(name));
        channel.listener()->setRetryDelay(std::chrono::milliseconds(50));
        QSignalSpy calls(&channel, &OpenFileChannel::methodCall);
        // The later launch, detached so that it holds no descriptor of this process, connects a
        // moment after it has started, writes its call and leaves a mark with its outcome.
        const QString mark = m_dir.filePath(QStringLiteral("handed-over"));
        QVERIFY(QProcess::startDetached(
            QCoreApplication::applicationFilePath(),
            {QStringLiteral("--hand-over-after"), name, QStringLiteral("/after"), mark}));

        // Meanwhile every descriptor this process may have is in use. (Nothing here calls into
        // code whose sanitizer checks would need a descriptor themselves.)
        rlimit saved{};
        QCOMPARE(::getrlimit(RLIMIT_NOFILE, &saved), 0);
        rlimit low = saved;
        low.rlim_cur = std::min<rlim_t>(saved.rlim_cur, 512);
        ::setrlimit(RLIMIT_NOFILE, &low);
        int taken[1024];
        int count = 0;
        for (int fd; count < 1024 && (fd = ::dup(0)) >= 0;)
            taken[count++] = fd;
        // The connection waits in the queue: it cannot be accepted.
        QDeadlineTimer deadline(30000);
        while (!QFileInfo::exists(mark) && !deadline.hasExpired())
            QTest::qWait(20);
        QTest::qWait(200);
        const bool listening = channel.listener()->isListening();
        const qsizetype early = calls.size();
        for (int i = 0; i < count; ++i)
            ::close(taken[i]);
        ::setrlimit(RLIMIT_NOFILE, &saved);

        QVERIFY(count > 0);
        QTRY_COMPARE(QString::fromLatin1(readMark(mark)), QStringLiteral("0"));
        QVERIFY(listening);
        QCOMPARE(early, 0);
        QTRY_COMPARE(calls.size(), 1);
        QCOMPARE(calls.at(0).at(1).toString(), QStringLiteral("/after"));
        QVERIFY(OpenFileChannel::sendToRunning(name, QStringLiteral("openFile"), QStringLiteral("/later")));
        QTRY_COMPARE(calls.size(), 2);
    }

    // A line longer than a call may be is dropped whole: no part of it is read as a call.
    void overlongLineIsDroppedWhole() {
        const QString name = socketName("long");
        OpenFileChannel channel;
        QVERIFY(channel.listen(name));
        QSignalSpy calls(&channel, &OpenFileChannel::methodCall);
        QLocalSocket socket;
        socket.connectToServer(name);
        QVERIFY(socket.waitForConnected(2000));
        // Blanks that a JSON reader skips, then a call: as one line it is far too long.
        const QByteArray tail = R"({"method":"openFile","argument":"/tail"})";
        socket.write(QByteArray(OpenFileChannel::kMaxCall + 4000, ' ') + tail + "\n");
        socket.write(QByteArray(200000, ' ') + tail + "\n"); // arrives in several pieces
        socket.write(R"({"method":"openFile","argument":"/next"})"
                     "\n");
        QVERIFY(socket.waitForBytesWritten(2000));
        QTRY_COMPARE(calls.size(), 1);
        QTest::qWait(200);
        QCOMPARE(calls.size(), 1);
        QCOMPARE(calls.at(0).at(1).toString(), QStringLiteral("/next"));
    }

    // A second start of the program on the profile of a running window ends at once, without a
    // window of its own: without a file it brings the running window to the front, with one it
    // hands the file over, which opens in the previewer.
    void aSecondStartBringsTheWindowForwardOrHandsItsFileOver_data() {
        QTest::addColumn<bool>("withFile");
        QTest::newRow("without a file") << false;
        QTest::newRow("with a file") << true;
    }
    void aSecondStartBringsTheWindowForwardOrHandsItsFileOver() {
        QFETCH(bool, withFile);
        const ProgramOnItsOwnProfile run;
        QVERIFY2(run.built(), "VANTREL_PROGRAM names no program");
        VantrelDesktopApp root;
        root.show();
        registerOpenFileHandler(root);
        QTRY_VERIFY_WITH_TIMEOUT(root.navigator(), kWait);
        // The window minimized, and another one in front.
        QWidget other;
        other.show();
        other.activateWindow();
        QTRY_VERIFY(other.isActiveWindow());
        root.showMinimized();
        QTRY_VERIFY(root.isMinimized());

        const QString file = existingFile();
        QProcess second;
        second.start(run.program, withFile ? QStringList{file} : QStringList{});
        const bool ended = second.waitForFinished(kWait);
        if (!ended)
            second.kill(); // it stayed, with a window of its own
        QVERIFY2(ended, "the second start did not end");
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);
        if (withFile) {
            FilePreviewerScreen* screen = nullptr;
            QTRY_VERIFY((screen = qobject_cast<FilePreviewerScreen*>(root.navigator()->current())));
            QCOMPARE(screen->state()->localPath(), file);
        } else {
            QTRY_VERIFY(!root.isMinimized() && root.isActiveWindow());
            QCOMPARE(root.navigator()->depth(), 1);
        }
    }

    // Started twice on one profile, as from its icon, the program keeps one window: the second
    // start ends and the first runs on, holding the channel; of two starts at the same moment,
    // one ends and the other runs.
    void theProgramStartedTwiceOnOneProfileRunsOnce_data() {
        QTest::addColumn<bool>("together");
        QTest::newRow("one after the other") << false;
        QTest::newRow("both at once") << true;
    }
    void theProgramStartedTwiceOnOneProfileRunsOnce() {
        QFETCH(bool, together);
        const ProgramOnItsOwnProfile run;
        QVERIFY2(run.built(), "VANTREL_PROGRAM names no program");
        const QString channel = OpenFileChannel::defaultName();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("VANTREL_DEFAULT_SERVER"), QStringLiteral("http://127.0.0.1:9/vantrel"));
        std::array<QProcess, 2> starts;
        for (QProcess& start : starts)
            start.setProcessEnvironment(env);
        const auto answers = [&channel] {
            QLocalSocket probe;
            probe.connectToServer(channel);
            return probe.waitForConnected(200);
        };
        starts[0].start(run.program, {});
        if (!together)
            QTRY_VERIFY_WITH_TIMEOUT(answers(), kWait);
        starts[1].start(run.program, {});

        QDeadlineTimer deadline(kWait);
        const auto endedOne = [&starts] {
            return starts[0].state() == QProcess::NotRunning || starts[1].state() == QProcess::NotRunning;
        };
        while (!endedOne() && !deadline.hasExpired())
            QTest::qWait(50);
        QTest::qWait(1000); // a start that were to end as well would have ended by now
        QProcess* ended = nullptr;
        QProcess* runs = nullptr;
        for (QProcess& start : starts)
            (start.state() == QProcess::NotRunning ? ended : runs) = &start;
        const bool held = answers();
        for (QProcess& start : starts) {
            start.kill();
            start.waitForFinished();
        }
        QVERIFY2(ended, "neither start ended");
        QVERIFY2(runs, "no start ran on");
        QCOMPARE(ended->exitStatus(), QProcess::NormalExit);
        QCOMPARE(ended->exitCode(), 0);
        if (!together)
            QCOMPARE(ended, &starts[1]);
        QVERIFY(held);
    }

    void defaultNameIsPerUserAndProfile() {
        qputenv("VANTREL_APP_SUPPORT_DIR", m_dir.filePath("p1").toUtf8());
        const QString first = OpenFileChannel::defaultName();
        qputenv("VANTREL_APP_SUPPORT_DIR", m_dir.filePath("p2").toUtf8());
        QVERIFY(OpenFileChannel::defaultName() != first);
        QVERIFY(first.contains(QLatin1String("vantrel-desktop-")));
    }
};

int main(int argc, char** argv) {
    // A second launch that hands its path over a moment after it has started and leaves its
    // outcome in a mark file.
    if (argc == 5 && qstrcmp(argv[1], "--hand-over-after") == 0) {
        QCoreApplication app(argc, argv);
        QThread::msleep(300);
        const bool sent = OpenFileChannel::sendToRunning(
            QString::fromLocal8Bit(argv[2]), QStringLiteral("openFile"), QString::fromLocal8Bit(argv[3]));
        QFile mark(QString::fromLocal8Bit(argv[4]) + ".part");
        mark.open(QIODevice::WriteOnly);
        mark.write(sent ? "0" : "3");
        mark.close();
        return QFile::rename(mark.fileName(), QString::fromLocal8Bit(argv[4])) && sent ? 0 : 3;
    }
    // The second launch of laterLaunchesHandOverTheirPath.
    if (argc == 4 && qstrcmp(argv[1], "--hand-over") == 0) {
        QCoreApplication app(argc, argv);
        return OpenFileChannel::sendToRunning(QString::fromLocal8Bit(argv[2]), QStringLiteral("openFile"),
                                              QString::fromLocal8Bit(argv[3]))
                   ? 0
                   : 3;
    }
    QApplication app(argc, argv);
    TestOpenFile test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_open_file.moc"
