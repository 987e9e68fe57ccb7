/*
 * Checks how files reach the previewer through a Navigator stacked on a QStackedWidget with a
 * plain home widget. A path handed to OpenFileHandler pushes a FilePreviewerScreen on top, which
 * reads the local file and returns home through its back button. An address passed to openPreview
 * is kept both as the screen's URL and its download link, and is fetched once from a fake server.
 * A type the previewer cannot render gets the fallback's open button.
 */
#include "app/navigator.h"
#include "app/open_file_handler.h"
#include "app/workbench_wiring.h"
#include "preview/file_previewer.h"
#include "support/fake_tenant_server.h"

#include <QApplication>
#include <QPushButton>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

using namespace vantrel::app;
using vantrel::preview::FilePreviewerScreen;

class TestOpenFilePreviewer : public QObject {
    Q_OBJECT
private slots:
    void handedOverFileOpensInThePreviewerOnTop() {
        QTemporaryDir dir;
        // The support folder points inside the temporary folder, so the test's profile is
        // discarded along with it.
        qputenv("VANTREL_APP_SUPPORT_DIR", dir.filePath("support").toUtf8());
        // The name has non-ASCII characters and a space. The title must match it verbatim.
        const QString path = dir.filePath("配置 v2.yaml");
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("key: value\n");
        f.close();

        QStackedWidget host;
        Navigator navigator(&host);
        auto* home = new QWidget;
        navigator.replaceHome(home);
        OpenFileHandler handler;
        // The navigator already shows a home screen, so handle() opens the file at once rather
        // than holding it back.
        handler.setNavigator(&navigator);
        handler.handle(QStringLiteral("openFile"), path);

        // Depth 2 means the home widget plus the previewer.
        QCOMPARE(navigator.depth(), 2);
        auto* screen = qobject_cast<FilePreviewerScreen*>(navigator.current());
        QVERIFY(screen);
        QCOMPARE(screen->state()->title(), QStringLiteral("配置 v2.yaml"));
        QCOMPARE(screen->state()->localPath(), path);
        // Loading finishes asynchronously, and afterwards the body is the file's exact text.
        QTRY_VERIFY(!screen->state()->loading());
        QCOMPARE(screen->state()->body().text, QStringLiteral("key: value\n"));

        // Its back button takes it off the stack.
        QTest::mouseClick(screen->findChild<QToolButton*>("backButton"), Qt::LeftButton);
        QCOMPARE(navigator.depth(), 1);
        QCOMPARE(navigator.current(), home);
        qunsetenv("VANTREL_APP_SUPPORT_DIR");
    }

    // A file a screen hands on by its address (the feedback chat's attachment) opens with that
    // address as its download link too: "下载原文件", and the fallback's open button for a type
    // the previewer cannot show. The parsed scheme makes it an address, in any case.
    void anAddressOpensWithItsDownloadLink_data() {
        QTest::addColumn<QString>("scheme");
        QTest::newRow("http") << QStringLiteral("http");
        QTest::newRow("in capitals") << QStringLiteral("HTTP");
    }
    void anAddressOpensWithItsDownloadLink() {
        QFETCH(QString, scheme);
        QTemporaryDir dir;
        qputenv("VANTREL_APP_SUPPORT_DIR", dir.filePath("support").toUtf8());
        vantrel::test::FakeTenantServer server;
        server.on("GET", QStringLiteral("/files/notes.xyz"),
                  vantrel::test::FakeReply::text("bytes", 200, "application/octet-stream"));
        // replace() changes every "http" in the base address. The "HTTP" row gives an upper-case
        // scheme, and the "http" row leaves the address unchanged.
        const QString url = server.baseUrl().replace(QStringLiteral("http"), scheme) + QStringLiteral("/files/notes.xyz");

        QStackedWidget host;
        Navigator navigator(&host);
        navigator.replaceHome(new QWidget);
        workbenchPanels(navigator).openPreview(QStringLiteral("notes.xyz"), url);

        auto* screen = qobject_cast<FilePreviewerScreen*>(navigator.current());
        QVERIFY(screen);
        QCOMPARE(screen->state()->url(), url);
        // The download link is the same address, and the "download original" button is shown.
        QCOMPARE(screen->state()->downloadUrl(), url);
        QVERIFY(!screen->findChild<QToolButton*>("downloadOriginalButton")->isHidden());
        QTRY_VERIFY(!screen->state()->loading());
        // The address was fetched exactly once.
        QCOMPARE(server.count(QStringLiteral("/files/notes.xyz")), 1);
        // An .xyz file served as application/octet-stream cannot be rendered, so the fallback with
        // its open button appears.
        QVERIFY(screen->findChild<QPushButton*>("fallbackOpenButton"));
        qunsetenv("VANTREL_APP_SUPPORT_DIR");
    }
};

QTEST_MAIN(TestOpenFilePreviewer)
#include "tst_open_file_previewer.moc"
