// The notice for an address the desktop did not open: it names the file as the user knows it and
// never shows what an address carries besides (its query, its user info).
#include "platform/launcher.h"

#include <QtTest>

using vantrel::platform::Launcher;

class TestLauncher : public QObject {
    Q_OBJECT
private slots:
    void refusalNotice_data() {
        QTest::addColumn<QUrl>("url");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("notice");
        QTest::newRow("signed address: the file, not the signature")
            << QUrl(QStringLiteral("https://cdn.example/f/%E6%8A%A5%E5%91%8A.pdf?sig=s3cret&token=t0k"))
            << QString() << QStringLiteral("无法打开：报告.pdf");
        QTest::newRow("the name the window shows comes first")
            << QUrl(QStringLiteral("https://cdn.example/k1?sig=s3cret")) << QStringLiteral("季度报告.xlsx")
            << QStringLiteral("无法打开：季度报告.xlsx");
        QTest::newRow("a blank name counts as none")
            << QUrl(QStringLiteral("https://cdn.example/a.zip")) << QStringLiteral("  ")
            << QStringLiteral("无法打开：a.zip");
        QTest::newRow("an address of a folder: its host")
            << QUrl(QStringLiteral("https://alice:pw@news.example.com/?id=7#top")) << QString()
            << QStringLiteral("无法打开：news.example.com");
        QTest::newRow("a local file") << QUrl::fromLocalFile(QStringLiteral("/tmp/预览/周报 3.docx"))
                                      << QString() << QStringLiteral("无法打开：周报 3.docx");
        QTest::newRow("no path and no host: the address without its query")
            << QUrl(QStringLiteral("mailto:?subject=x")) << QString() << QStringLiteral("无法打开：mailto:");
        const QString longName = QString(70, QLatin1Char('a')) + QStringLiteral("-final.pdf");
        QTest::newRow("a long name keeps its start and its extension")
            << QUrl(QStringLiteral("https://cdn.example/") + longName) << QString()
            << QStringLiteral("无法打开：") + QString(39, QLatin1Char('a')) + QChar(0x2026) +
                   QString(10, QLatin1Char('a')) + QStringLiteral("-final.pdf");
    }
    void refusalNotice() {
        QFETCH(QUrl, url);
        QFETCH(QString, name);
        QFETCH(QString, notice);
        QCOMPARE(Launcher::refusalNotice(url, name), notice);
    }
};

QTEST_GUILESS_MAIN(TestLauncher)
#include "tst_launcher.moc"
