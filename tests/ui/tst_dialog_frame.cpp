// The one dialog frame: as a window it keeps its insets from the window below it and follows it;
// inside the window it sits on an overlay that "关闭", Escape and a click outside close, and Enter
// in one of its fields presses none of its buttons.
#include "ui/dialog_frame.h"
#include "ui/overlay.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QVBoxLayout>
#include <QtTest>

using vantrel::ui::DialogFrame;
using vantrel::ui::Overlay;

class TestDialogFrame : public QObject {
    Q_OBJECT
private slots:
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

    // A dialog whose own minimum is wider than its content asks is still centred on the window.
    void aWideDialogIsCentred() {
        QWidget main;
        main.resize(1400, 900);
        main.show();
        QVERIFY(QTest::qWaitForWindowExposed(&main));
        auto* frame = new DialogFrame(QStringLiteral("个人资料"), {}, &main);
        frame->setMinimumWidth(600);
        auto* box = new QVBoxLayout(frame->contentBox());
        box->addWidget(new QLabel(QStringLiteral("短")));
        frame->open();
        QTRY_VERIFY(frame->isVisible());
        QCOMPARE(frame->width(), 600);
        QVERIFY2(qAbs(frame->geometry().center().x() - main.geometry().center().x()) <= 1,
                 qPrintable(QStringLiteral("left edge at %1").arg(frame->x() - main.x())));
        QVERIFY(qAbs(frame->geometry().center().y() - main.geometry().center().y()) <= 1);
    }

    // Inside the window: centred on the overlay, as tall as its content asks; each way out closes
    // the overlay once; Enter in a field of the dialog closes nothing.
    void insideTheWindow_data() {
        QTest::addColumn<QString>("way");
        QTest::newRow("关闭") << QStringLiteral("close");
        QTest::newRow("Escape") << QStringLiteral("escape");
        QTest::newRow("a click outside") << QStringLiteral("outside");
        QTest::newRow("the dialog finishes") << QStringLiteral("reject");
    }
    void insideTheWindow() {
        QFETCH(QString, way);
        QWidget main;
        main.resize(900, 600);
        main.show();
        QVERIFY(QTest::qWaitForWindowExposed(&main));
        DialogFrame::Geometry geometry;
        geometry.content = QSize(400, 0);
        auto* frame = new DialogFrame(QStringLiteral("错题本"), geometry, &main);
        auto* box = new QVBoxLayout(frame->contentBox());
        box->setContentsMargins(0, 0, 0, 0);
        auto* field = new QLineEdit(frame->contentBox());
        box->addWidget(field);
        auto* other = new QPushButton(QStringLiteral("追加"), frame);
        frame->addAction(other);
        QSignalSpy clicked(other, &QPushButton::clicked);
        Overlay* overlay = frame->openInWindow(&main);
        QSignalSpy closed(overlay, &Overlay::closed);
        QPointer<DialogFrame> alive = frame;

        QCOMPARE(frame->overlay(), overlay);
        QCOMPARE(Overlay::openIn(&main).size(), 1);
        QTRY_VERIFY(frame->isVisible());
        QCOMPARE(frame->geometry().center(), main.rect().center());
        QCOMPARE(frame->height(), frame->heightForWidth(frame->width()));
        QCOMPARE(frame->contentBox()->width(), 400);

        field->setFocus();
        QTest::keyClick(field, Qt::Key_Return);
        QVERIFY(frame->isVisible());
        QCOMPARE(clicked.count(), 0);
        QCOMPARE(closed.count(), 0);

        if (way == QStringLiteral("close"))
            frame->closeButton()->click();
        else if (way == QStringLiteral("escape"))
            QTest::keyClick(field, Qt::Key_Escape);
        else if (way == QStringLiteral("outside"))
            QTest::mouseClick(overlay, Qt::LeftButton, {}, QPoint(5, 5));
        else
            frame->reject();
        QTRY_VERIFY(!alive);
        QCOMPARE(closed.count(), 1);
        QVERIFY(Overlay::openIn(&main).isEmpty());
    }
};

QTEST_MAIN(TestDialogFrame)
#include "tst_dialog_frame.moc"
