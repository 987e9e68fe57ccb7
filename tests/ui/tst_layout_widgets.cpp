#include "ui/flow_layout.h"
#include "ui/growing_text_edit.h"

#include <QtTest>

using namespace vantrel::ui;

class TestLayoutWidgets : public QObject {
    Q_OBJECT
private slots:
    // Three 100×20 items: one line when they fit, then wrapping with the line gap.
    void flowLayoutWraps_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<QPoint>("third");
        QTest::newRow("one line") << 400 << 20 << QPoint(216, 0);
        QTest::newRow("two lines") << 250 << 46 << QPoint(0, 26);
        QTest::newRow("a line each") << 100 << 72 << QPoint(0, 52);
    }
    void flowLayoutWraps() {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(QPoint, third);
        QWidget host;
        auto* flow = new FlowLayout(&host, 8, 6);
        for (int i = 0; i < 3; ++i) {
            auto* w = new QWidget(&host);
            w->setFixedSize(100, 20);
            flow->addWidget(w);
        }
        QCOMPARE(flow->heightForWidth(width), height);
        host.resize(width, height);
        flow->setGeometry(host.rect());
        QCOMPARE(flow->itemAt(2)->geometry().topLeft(), third);
    }

    // The last item keeps to the right edge of its line; a shorter item is centred on its line.
    void flowLayoutPlacesTheLastItemRight() {
        QWidget host;
        auto* flow = new FlowLayout(&host, 8, 6, true);
        auto* tall = new QWidget(&host);
        tall->setFixedSize(100, 30);
        auto* last = new QWidget(&host);
        last->setFixedSize(50, 20);
        flow->addWidget(tall);
        flow->addWidget(last);
        host.resize(400, flow->heightForWidth(400));
        flow->setGeometry(host.rect());
        QCOMPARE(last->geometry(), QRect(350, 5, 50, 20));
    }

    // The input grows a line at a time from its smallest height and stops at its largest.
    void growingTextEditGrowsToItsLimit() {
        GrowingTextEdit edit(1, 3);
        edit.resize(300, edit.height());
        edit.show();
        QVERIFY(QTest::qWaitForWindowExposed(&edit));
        const int one = edit.height();
        edit.setPlainText(QStringLiteral("a\nb"));
        QTRY_VERIFY(edit.height() > one);
        const int two = edit.height();
        edit.setPlainText(QStringLiteral("a\nb\nc"));
        QTRY_VERIFY(edit.height() > two);
        const int three = edit.height();
        edit.setPlainText(QStringLiteral("a\nb\nc\nd\ne\nf"));
        QTest::qWait(20);
        QCOMPARE(edit.height(), three);
        edit.clear();
        QTRY_COMPARE(edit.height(), one);
    }
};

QTEST_MAIN(TestLayoutWidgets)
#include "tst_layout_widgets.moc"
