// The small widgets of the approval, task and inbox dialogs: web addresses, sizes, text cut
// after a number of lines, the wrapping chip row and the frame on small and large windows.
#include "panels/dialog_frame.h"
#include "panels/workflow_widgets.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <QtTest>

using namespace vantrel::panels;

class TestWorkflowWidgets : public QObject {
    Q_OBJECT
private slots:
    void webAddresses_data() {
        QTest::addColumn<QString>("address");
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
        TextBlock block(longTitle, {13, Qt::black, QFont::Bold, 2});
        TextBlock unlimited(longTitle, {13, Qt::black, QFont::Bold, 0});
        const int width = 160;
        const int line = block.heightForWidth(10000);
        QVERIFY(line > 0);
        QVERIFY(unlimited.heightForWidth(width) >= 3 * line);
        QCOMPARE(block.heightForWidth(width), 2 * line);
        block.resize(width, block.heightForWidth(width));
        QVERIFY(block.isElided());
        block.resize(10000, line);
        QVERIFY(!block.isElided());
        QCOMPARE(block.text(), longTitle); // the whole text stays the block's text
    }

    // The frame keeps its insets from the window: on the smallest window the content box gives
    // up room, on a large one it has its full size.
    void frameFitsTheWindow_data() {
        QTest::addColumn<QSize>("window");
        QTest::addColumn<QSize>("content");
        QTest::addColumn<int>("insetY");
        QTest::newRow("thread on the smallest window") << QSize(900, 600) << QSize(640, 540) << 24;
        QTest::newRow("board on the smallest window") << QSize(900, 600) << QSize(920, 540) << 18;
        QTest::newRow("board on a large window") << QSize(1400, 900) << QSize(920, 540) << 18;
    }
    void frameFitsTheWindow() {
        QFETCH(QSize, window);
        QFETCH(QSize, content);
        QFETCH(int, insetY);
        QWidget main;
        main.resize(window);
        main.show();
        QVERIFY(QTest::qWaitForWindowExposed(&main));
        auto* frame = new DialogFrame(QStringLiteral("标题"), {content, 24, insetY, true}, &main);
        auto* box = new QVBoxLayout(frame->contentBox());
        box->addWidget(new QLabel(QStringLiteral("内容")));
        frame->open();
        QTRY_VERIFY(frame->isVisible());
        const QRect room = main.geometry().adjusted(24, insetY, -24, -insetY);
        QVERIFY2(room.contains(frame->geometry()), qPrintable(QStringLiteral("%1,%2 %3x%4")
                                                                  .arg(frame->x())
                                                                  .arg(frame->y())
                                                                  .arg(frame->width())
                                                                  .arg(frame->height())));
        const QSize box0 = frame->contentBox()->size();
        const bool fits = room.width() >= content.width() + 48 && room.height() >= content.height() + 140;
        if (fits)
            QCOMPARE(box0, content);
        else
            QVERIFY(box0.width() <= content.width() && box0.height() <= content.height());
        QCOMPARE(frame->closeButton()->text(), QStringLiteral("关闭"));
        QCOMPARE(frame->findChildren<QPushButton*>().last(), frame->closeButton());
        frame->closeButton()->click();
        QTRY_VERIFY(!frame->isVisible());
    }

    // An open frame, and one opened over it, follow the window as it shrinks and grows again.
    void frameFollowsTheWindow() {
        const QSize content(920, 540);
        QWidget main;
        main.resize(1400, 900);
        main.show();
        QVERIFY(QTest::qWaitForWindowExposed(&main));
        auto* frame = new DialogFrame(QStringLiteral("看板"), {content, 24, 18, true}, &main);
        new QVBoxLayout(frame->contentBox());
        frame->open();
        QTRY_VERIFY(frame->isVisible());
        auto* over = new DialogFrame(QStringLiteral("详情"), {QSize(640, 540), 24, 24, true}, frame);
        new QVBoxLayout(over->contentBox());
        over->open();
        QTRY_VERIFY(over->isVisible());
        QCOMPARE(frame->contentBox()->size(), content);
        const auto within = [&](DialogFrame* f, int insetY) {
            return main.geometry().adjusted(24, insetY, -24, -insetY).contains(f->geometry());
        };

        main.resize(900, 600);
        QTRY_VERIFY(within(frame, 18));
        QTRY_VERIFY(within(over, 24));
        QVERIFY(qAbs(frame->geometry().center().x() - main.geometry().center().x()) <= 1);

        main.resize(1400, 900);
        QTRY_COMPARE(frame->contentBox()->size(), content);
        QTRY_COMPARE(over->contentBox()->size(), QSize(640, 540));
        QVERIFY(within(frame, 18));
    }
};

QTEST_MAIN(TestWorkflowWidgets)
#include "tst_workflow_widgets.moc"
