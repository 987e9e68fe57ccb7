// The notice for an address the desktop did not open: it names the file as the user knows it and
// never shows what an address carries besides (its query, its user info).
#include "platform/launcher.h"

#include <QtTest>

using vantrel::platform::Launcher;

// Checks the refusal notice, "无法打开：" followed by a name made safe to show, and which addresses
// openUrlOrNotice hands to the handler.
class TestLauncher : public QObject {
    Q_OBJECT
private slots:
    void refusalNotice_data() {
        QTest::addColumn<QUrl>("url");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("notice");
        // Without a given name, the name is the percent-decoded last path segment, and the query
        // is left out.
        QTest::newRow("signed address: the file, not the signature")
            << QUrl(QStringLiteral("https://cdn.example/f/%E6%8A%A5%E5%91%8A.pdf?sig=s3cret&token=t0k"))
            << QString() << QStringLiteral("无法打开：报告.pdf");
        QTest::newRow("the name the window shows comes first")
            << QUrl(QStringLiteral("https://cdn.example/k1?sig=s3cret")) << QStringLiteral("季度报告.xlsx")
            << QStringLiteral("无法打开：季度报告.xlsx");
        // A name made only of blanks is ignored, and the path's last segment is used instead.
        QTest::newRow("a blank name counts as none")
            << QUrl(QStringLiteral("https://cdn.example/a.zip")) << QStringLiteral("  ")
            << QStringLiteral("无法打开：a.zip");
        // With no file name in the path, the host is shown; user info, query and fragment are left
        // out.
        QTest::newRow("an address of a folder: its host")
            << QUrl(QStringLiteral("https://alice:pw@news.example.com/?id=7#top")) << QString()
            << QStringLiteral("无法打开：news.example.com");
        QTest::newRow("a local file") << QUrl::fromLocalFile(QStringLiteral("/tmp/预览/周报 3.docx"))
                                      << QString() << QStringLiteral("无法打开：周报 3.docx");
        // With neither a path nor a host, only the scheme part remains and the query is dropped.
        QTest::newRow("no path and no host: the address without its query")
            << QUrl(QStringLiteral("mailto:?subject=x")) << QString() << QStringLiteral("无法打开：mailto:");
        // The name is 80 characters long. It is cut to its first 39, an ellipsis, and its last 20
        // ("aaaaaaaaaa-final.pdf"), 60 in all.
        const QString longName = QString(70, QLatin1Char('a')) + QStringLiteral("-final.pdf");
        QTest::newRow("a long name keeps its start and its extension")
            << QUrl(QStringLiteral("https://cdn.example/") + longName) << QString()
            << QStringLiteral("无法打开：") + QString(39, QLatin1Char('a')) + QChar(0x2026) +
                   QString(10, QLatin1Char('a')) + QStringLiteral("-final.pdf");

        // A name chosen by the server is shown on one line as it is.
        const QUrl file(QStringLiteral("https://cdn.example/k1"));
        // Invisible and control characters become "<U+XXXX>" marks, so they cannot reorder the
        // text or break it across lines.
        QTest::newRow("a right-to-left override shows as its mark")
            << file << QStringLiteral("季度报告\u202Efdp.exe") << QStringLiteral("无法打开：季度报告<U+202E>fdp.exe");
        QTest::newRow("line breaks and tabs as marks, on one line")
            << file << QStringLiteral("周报\r\n第二行\t.pdf")
            << QStringLiteral("无法打开：周报<U+000D><U+000A>第二行<U+0009>.pdf");
        // A run of the same invisible character becomes one mark with its count, here ×58.
        QTest::newRow("58 line feeds: one counted mark")
            << file << QStringLiteral("报告") + QString(58, QLatin1Char('\n')) + QStringLiteral("说明.pdf")
            << QStringLiteral("无法打开：报告<U+000A×58>说明.pdf");
        QTest::newRow("zero-width and blank-looking characters")
            << file << QStringLiteral("a\u200Bb\u2800\u2800c\u3164.pdf")
            << QStringLiteral("无法打开：a<U+200B>b<U+2800×2>c<U+3164>.pdf");
        // Text with right-to-left letters is wrapped between U+2068 and U+2069, so it cannot
        // reorder the prefix.
        QTest::newRow("right-to-left text is isolated")
            << file << QStringLiteral("\u05E9\u05DC\u05D5\u05DD.pdf")
            << QStringLiteral("无法打开：\u2068\u05E9\u05DC\u05D5\u05DD.pdf\u2069");
        const QString emoji = QStringLiteral("\U0001F600");
        // Each emoji takes two UTF-16 units. Keeping 39 units would split the 20th emoji, so 19
        // (38 units) are kept at the start and 10 (20 units) at the end.
        QTest::newRow("the cut keeps surrogate pairs whole")
            << file << emoji.repeated(70)
            << QStringLiteral("无法打开：") + emoji.repeated(19) + QChar(0x2026) + emoji.repeated(10);
        const QString accented = QStringLiteral("e\u0301");
        // Each accented e is two units, so the same limits keep 19 whole sequences at the start
        // and 10 at the end.
        QTest::newRow("the cut keeps combining sequences whole")
            << file << accented.repeated(40)
            << QStringLiteral("无法打开：") + accented.repeated(19) + QChar(0x2026) + accented.repeated(10);
        // The mark "<U+202E>" would carry the start past 39 characters (36 + 8), so the cut falls
        // before it. The end keeps the last 20 b.
        QTest::newRow("the cut keeps marks whole")
            << file << QString(36, QLatin1Char('a')) + QStringLiteral("\u202E") + QString(30, QLatin1Char('b'))
            << QStringLiteral("无法打开：") + QString(36, QLatin1Char('a')) + QChar(0x2026) +
                   QString(20, QLatin1Char('b'));
    }
    void refusalNotice() {
        QFETCH(QUrl, url);
        QFETCH(QString, name);
        QFETCH(QString, notice);
        QCOMPARE(Launcher::refusalNotice(url, name), notice);
    }

    // Only web addresses with a host reach the desktop, whatever the case of their scheme; the
    // others are refused with the notice before it is asked.
    void openUrl_data() {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("handedOver");
        QTest::newRow("https") << "https://files.example/a.pdf" << true;
        QTest::newRow("scheme in capitals") << "HTTPS://files.example/a.pdf" << true;
        QTest::newRow("no host after the scheme") << "https:evil" << false;
        QTest::newRow("an empty host") << "http:///x" << false;
        QTest::newRow("file") << "file:///etc/passwd" << false;
        QTest::newRow("javascript") << "javascript:alert(1)" << false;
    }
    void openUrl() {
        QFETCH(QString, address);
        QFETCH(bool, handedOver);
        QList<QUrl> asked;
        // The handler records addresses instead of opening them, and it is cleared right after the
        // call so later tests do not see it.
        Launcher::setHandler([&](const QUrl& url) {
            asked << url;
            return true;
        });
        const std::optional<QString> refused = Launcher::openUrlOrNotice(QUrl(address), QStringLiteral("a.pdf"));
        Launcher::setHandler({});
        QCOMPARE(asked.size(), handedOver ? 1 : 0);
        // A refusal names the given "a.pdf", not the address; a handed-over address returns no
        // notice.
        QCOMPARE(refused, handedOver ? std::nullopt : std::optional<QString>(QStringLiteral("无法打开：a.pdf")));
    }
};

QTEST_GUILESS_MAIN(TestLauncher)
#include "tst_launcher.moc"
