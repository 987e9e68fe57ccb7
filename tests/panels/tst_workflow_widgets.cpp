// The small widgets of the approval, task and inbox dialogs: web addresses, sizes, text cut
// after a number of lines and the wrapping chip row.
#include "panels/workflow_widgets.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <QtTest>

using namespace vantrel::panels;

// Checks the web-address test, the kilobyte text, and a text block's height when limited to a
// number of lines, including elision.
class TestWorkflowWidgets : public QObject {
    Q_OBJECT
private slots:
    void webAddresses_data() {
        QTest::addColumn<QString>("address");
        // Only http and https count, in any case, followed by "//" and a host. Lookalike schemes,
        // other schemes, a scheme without "//" and the empty string are rejected.
        QTest::addColumn<bool>("web");
        QTest::newRow("http") << "http://files.example/a.pdf" << true;
        QTest::newRow("https with a query") << "https://cdn.example/k?sig=1" << true;
        QTest::newRow("scheme in capitals") << "HTTPS://cdn.example/k" << true;
        QTest::newRow("httpx") << "httpx://evil.example/a" << false;
        QTest::newRow("https-like") << "https-x://evil.example/a" << false;
        QTest::newRow("javascript") << "javascript:alert(1)" << false;
        QTest::newRow("file") << "file:///etc/passwd" << false;
        QTest::newRow("storage scheme") << "s3://bucket/a" << false;
        QTest::newRow("no host") << "http:relative/path" << false;
        QTest::newRow("empty") << "" << false;
    }
    void webAddresses() {
        QFETCH(QString, address);
        QFETCH(bool, web);
        QCOMPARE(isWebAddress(address), web);
    }

    void kilobytes_data() {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("text");
        // The size is divided by 1024 and shown with one decimal. 1536000 gives 1500.0 KB; it
        // never switches to MB.
        QTest::newRow("1536") << qint64(1536) << "1.5 KB";
        QTest::newRow("1024") << qint64(1024) << "1.0 KB";
        QTest::newRow("0") << qint64(0) << "0.0 KB";
        QTest::newRow("1.5 MB") << qint64(1536000) << "1500.0 KB";
    }
    void kilobytes() {
        QFETCH(qint64, bytes);
        QFETCH(QString, text);
        QCOMPARE(vantrel::panels::kilobytes(bytes), text);
    }

    // A title of three lines is cut after two, with an ellipsis.
    void textCutAfterItsLines() {
        const QString longTitle =
            QStringLiteral("#41  差旅费付款 6,800 元，含杭州、苏州两地往返高铁及两晚住宿，"
                           "已超出单笔 5,000 元的自动付款额度");
        // The last field limits the lines: 2 cuts after two lines, and 0 means no limit, as the
        // unlimited block shows below.
        TextBlock block(longTitle, {13, Qt::black, QFont::Bold, 2});
        TextBlock unlimited(longTitle, {13, Qt::black, QFont::Bold, 0});
        const int width = 160;
        // At width 10000 the title fits on one line, so this height is one line's height.
        const int line = block.heightForWidth(10000);
        QVERIFY(line > 0);
        QVERIFY(unlimited.heightForWidth(width) >= 3 * line);
        // The limited block stops at two lines, while the unlimited one needs at least three at
        // the same width.
        QCOMPARE(block.heightForWidth(width), 2 * line);
        block.resize(width, block.heightForWidth(width));
        QVERIFY(block.isElided());
        // At a width that holds the whole text on one line, nothing is cut.
        block.resize(10000, line);
        QVERIFY(!block.isElided());
        QCOMPARE(block.text(), longTitle); // the whole text stays the block's text
    }
};

// Creates a full QApplication, because the widgets need one.
QTEST_MAIN(TestWorkflowWidgets)
#include "tst_workflow_widgets.moc"
