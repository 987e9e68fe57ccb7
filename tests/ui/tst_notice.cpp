// The transient notice: plain text at the bottom of the window, one at a time and in turn, gone by
// itself.
#include "ui/notice.h"

#include <QElapsedTimer>
#include <QTest>
#include <QWidget>

using vantrel::ui::Notice;

class TstNotice : public QObject {
    Q_OBJECT
    static QList<Notice*> notices(QWidget& window) { return window.findChildren<Notice*>(); }

private slots:
    // Notices that come together are shown one after the other at the bottom centre, as plain
    // text; none is lost, and all are gone in the end.
    void inTurnAtTheBottomThenGone() {
        QWidget window;
        window.resize(900, 600);
        window.show();
        auto* child = new QWidget(&window);

        Notice* first = Notice::show(child, QStringLiteral("<b>已追加 2 题（去重 0 题）到当前卷</b>"), 300);
        Notice* second = Notice::show(&window, QStringLiteral("已生成模拟卷 #7"), 300);
        QCOMPARE(Notice::current(child), QStringLiteral("<b>已追加 2 题（去重 0 题）到当前卷</b>"));
        QCOMPARE(first->textFormat(), Qt::PlainText);
        QVERIFY(!second->isVisible());

        QTRY_COMPARE(Notice::current(child), QStringLiteral("已生成模拟卷 #7"));
        QVERIFY(second->isVisible());
        QCOMPARE(second->textFormat(), Qt::PlainText);
        QVERIFY(second->geometry().bottom() < window.height());
        QVERIFY(second->geometry().top() > window.height() / 2);
        QVERIFY(qAbs(second->geometry().center().x() - window.width() / 2) <= 1);

        QTRY_VERIFY(Notice::current(&window).isEmpty());
        QTRY_COMPARE(notices(window).size(), 0);
    }

    // While others wait, the one showing gives way once it has been read a moment: a burst does
    // not queue up a long train of full-length notices.
    void aWaitingNoticeShortensTheOneShowing() {
        QWidget window;
        window.resize(900, 600);
        window.show();
        QElapsedTimer clock;
        clock.start();
        Notice::show(&window, QStringLiteral("正在转写…"), 600000);
        Notice::show(&window, QStringLiteral("转写失败：x"), 600000);
        QCOMPARE(Notice::current(&window), QStringLiteral("正在转写…"));
        QTRY_COMPARE_WITH_TIMEOUT(Notice::current(&window), QStringLiteral("转写失败：x"), 30000);
        QVERIFY(clock.elapsed() >= Notice::kHandOverMs);
        QCOMPARE(window.findChildren<Notice*>().size(), 1);
    }

    // The same text again while it shows or waits is not shown twice.
    void aRepeatIsShownOnce() {
        QWidget window;
        window.resize(900, 600);
        window.show();
        Notice::show(&window, QStringLiteral("已复制"), 300);
        Notice::show(&window, QStringLiteral("已复制"), 300);
        QCOMPARE(notices(window).size(), 1);
        Notice::show(&window, QStringLiteral("已转发到 王磊"), 300);
        Notice::show(&window, QStringLiteral("已转发到 王磊"), 300);
        QCOMPARE(notices(window).size(), 2);
        QTRY_COMPARE(Notice::current(&window), QStringLiteral("已转发到 王磊"));
        QTRY_COMPARE(notices(window).size(), 0);
    }
};

QTEST_MAIN(TstNotice)
#include "tst_notice.moc"
