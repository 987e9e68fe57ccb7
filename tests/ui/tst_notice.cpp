// The transient notice: plain text at the bottom of the window, one at a time, gone by itself.
#include "ui/notice.h"

#include <QTest>
#include <QWidget>

using vantrel::ui::Notice;

class TstNotice : public QObject {
    Q_OBJECT
private slots:
    void oneAtATimeAtTheBottomThenGone() {
        QWidget window;
        window.resize(900, 600);
        window.show();
        auto* child = new QWidget(&window);

        Notice::show(child, QStringLiteral("<b>加载列表失败：x</b>"), 200);
        Notice* second = Notice::show(&window, QStringLiteral("已复制"), 200);
        QCOMPARE(Notice::current(child), QStringLiteral("已复制"));
        QTRY_COMPARE(window.findChildren<Notice*>().size(), 1);
        QCOMPARE(second->textFormat(), Qt::PlainText);
        QVERIFY(second->geometry().bottom() < window.height());
        QVERIFY(second->geometry().top() > window.height() / 2);
        QVERIFY(qAbs(second->geometry().center().x() - window.width() / 2) <= 1);

        QTRY_VERIFY(Notice::current(&window).isEmpty());
        QTRY_COMPARE(window.findChildren<Notice*>().size(), 0);
    }
};

QTEST_MAIN(TstNotice)
#include "tst_notice.moc"
