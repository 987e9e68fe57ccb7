#include "app/navigator.h"
#include "app/open_file_handler.h"
#include "preview/file_previewer.h"

#include <QApplication>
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
        qputenv("VANTREL_APP_SUPPORT_DIR", dir.filePath("support").toUtf8());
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
        handler.setNavigator(&navigator);
        handler.handle(QStringLiteral("openFile"), path);

        QCOMPARE(navigator.depth(), 2);
        auto* screen = qobject_cast<FilePreviewerScreen*>(navigator.current());
        QVERIFY(screen);
        QCOMPARE(screen->state()->title(), QStringLiteral("配置 v2.yaml"));
        QCOMPARE(screen->state()->localPath(), path);
        QTRY_VERIFY(!screen->state()->loading());
        QCOMPARE(screen->state()->body().text, QStringLiteral("key: value\n"));

        // Its back button takes it off the stack.
        QTest::mouseClick(screen->findChild<QToolButton*>("backButton"), Qt::LeftButton);
        QCOMPARE(navigator.depth(), 1);
        QCOMPARE(navigator.current(), home);
        qunsetenv("VANTREL_APP_SUPPORT_DIR");
    }
};

QTEST_MAIN(TestOpenFilePreviewer)
#include "tst_open_file_previewer.moc"
