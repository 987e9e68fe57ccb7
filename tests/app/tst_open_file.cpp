#include "app/navigator.h"
#include "app/open_file.h"
#include "app/open_file_handler.h"

#include <QApplication>
#include <QProcess>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QtTest>

using namespace vantrel::app;

class TestOpenFile : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;

    QString existingFile() {
        const QString path = m_dir.filePath(QStringLiteral("报告.pdf"));
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write("%PDF-1.4");
        return path;
    }
    QString socketName(const char* tag) { return m_dir.filePath(QStringLiteral("s-%1.sock").arg(tag)); }

private slots:
    void handlerOpensOnlyExistingFilesAndWaitsForTheFirstScreen() {
        OpenFileHandler handler;
        QSignalSpy opened(&handler, &OpenFileHandler::opened);
        const QString file = existingFile();
        handler.handle(QStringLiteral("openFile"), QString());
        handler.handle(QStringLiteral("openFile"), m_dir.filePath(QStringLiteral("missing.pdf")));
        handler.handle(QStringLiteral("openFile"), m_dir.path());  // a folder is not a file
        handler.handle(QStringLiteral("somethingElse"), file);
        handler.handle(QStringLiteral("openFile"), file);  // before the first screen: kept
        QCOMPARE(opened.size(), 0);

        QStackedWidget host;
        Navigator navigator(&host);
        navigator.replaceHome(new QWidget);
        handler.setNavigator(&navigator);
        QCOMPARE(opened.size(), 1);
        QCOMPARE(opened.at(0).at(0).toString(), file);

        handler.handle(QStringLiteral("openFile"), file);  // with a screen: at once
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
        QTRY_COMPARE(calls.size(), 1);
        if (launch.state() != QProcess::NotRunning) QVERIFY(launch.waitForFinished());
        QCOMPARE(launch.exitStatus(), QProcess::NormalExit);
        QCOMPARE(launch.exitCode(), 0);
        QCOMPARE(calls.at(0).at(0).toString(), QStringLiteral("openFile"));
        QCOMPARE(calls.at(0).at(1).toString(), file);

        // Two calls on one connection arrive in order.
        QVERIFY(OpenFileChannel::sendToRunning(name, QStringLiteral("openFile"), QStringLiteral("/a b/c.txt")));
        QTRY_COMPARE(calls.size(), 2);
        QCOMPARE(calls.at(1).at(1).toString(), QStringLiteral("/a b/c.txt"));
    }

    void withoutARunningInstanceNothingIsHandedOver() {
        QVERIFY(!OpenFileChannel::sendToRunning(socketName("none"), QStringLiteral("openFile"), QStringLiteral("/x"), 300));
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

    void defaultNameIsPerUserAndProfile() {
        qputenv("VANTREL_APP_SUPPORT_DIR", m_dir.filePath("p1").toUtf8());
        const QString first = OpenFileChannel::defaultName();
        qputenv("VANTREL_APP_SUPPORT_DIR", m_dir.filePath("p2").toUtf8());
        QVERIFY(OpenFileChannel::defaultName() != first);
        QVERIFY(first.contains(QLatin1String("vantrel-desktop-")));
    }
};

int main(int argc, char** argv) {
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
