// The forward sheet in a tenant of some size: sixty targets keep their rows' natural height and
// scroll inside the sheet, whose height the overlay holds to 70 % of the window; the last target
// can be reached and chosen. A DE's row leads with its avatar emoji at 18 px.
#include "chat_fixture.h"

#include "ui/notice.h"
#include "ui/overlay.h"

#include <QAbstractButton>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>

using namespace vantrel;
using namespace vantrel::test;
using namespace vantrel::workbench;

class TstForwardSheet : public QObject, public ChatFixture {
    Q_OBJECT

    // Twenty of each kind: DEs, colleagues, groups.
    void fillTargets() {
        QList<api::DigitalEmployee> employees;
        QList<api::Peer> peers;
        QList<api::Group> groups;
        for (int i = 0; i < 20; ++i) {
            api::DigitalEmployee e = employee(100 + i, QStringLiteral("数字员工%1").arg(i));
            e.avatarEmoji = QStringLiteral("🤖");
            employees << e;
            api::Peer p;
            p.peerId = 200 + i;
            p.name = QStringLiteral("同事%1").arg(i);
            peers << p;
            api::Group g;
            g.id = 300 + i;
            g.name = QStringLiteral("群组%1").arg(i);
            groups << g;
        }
        state().lists().setEmployees(employees);
        state().lists().setPeers(peers);
        state().lists().setGroups(groups);
    }

private slots:
    void init() { openScreen(); }
    void cleanup() { tearDown(); }

    void sixtyTargetsScroll_data() {
        QTest::addColumn<QSize>("windowSize");
        QTest::newRow("900×600") << QSize(900, 600);
        QTest::newRow("1400×900") << QSize(1400, 900);
    }
    void sixtyTargetsScroll() {
        QFETCH(QSize, windowSize);
        window->resize(windowSize);
        showDe({messageEntry(message("assistant", "要转发的内容"))});
        fillTargets();
        ui::Overlay* overlay = panel()->forwardMessage(QStringLiteral("要转发的内容"));
        settle();
        QWidget* sheet = overlay->panel();
        QVERIFY(sheet->height() <= window->height() * 70 / 100);

        const QList<QAbstractButton*> rows =
            sheet->findChildren<QAbstractButton*>(QStringLiteral("forwardTarget"));
        QCOMPARE(rows.size(), 60);
        for (QAbstractButton* row : rows) {
            QCOMPARE(row->height(), row->sizeHint().height());
            QVERIFY2(row->height() >= 32,
                     qPrintable(QStringLiteral("%1: %2 px").arg(row->text()).arg(row->height())));
        }
        QVERIFY(rows.first()->text().endsWith(QStringLiteral("数字员工0")));
        QVERIFY(rows.last()->text().endsWith(QStringLiteral("群组19")));
        auto* emoji = rows.first()->findChild<QLabel*>(QStringLiteral("forwardTargetMark"));
        QVERIFY(emoji);
        QCOMPARE(emoji->text(), QStringLiteral("🤖"));
        emoji->ensurePolished();
        QCOMPARE(QFontInfo(emoji->font()).pixelSize(), 18);

        // The last row is out of view until the list scrolls to it; then a tap sends to it.
        auto* scroll = sheet->findChild<QScrollArea*>(QStringLiteral("forwardScroll"));
        QVERIFY(scroll);
        QVERIFY(scroll->verticalScrollBar()->maximum() > 0);
        QAbstractButton* last = rows.last();
        QVERIFY(!scroll->viewport()->rect().contains(last->mapTo(scroll->viewport(), last->rect().center())));
        scroll->ensureWidgetVisible(last);
        QTRY_VERIFY(
            scroll->viewport()->rect().contains(last->mapTo(scroll->viewport(), last->rect().center())));
        server->sse("POST", apiPath("/chat/group/319/message"));
        QPointer<ui::Overlay> open(overlay);
        QTest::mouseClick(last, Qt::LeftButton);
        QTRY_VERIFY(!open);
        QTRY_COMPARE(server->count(apiPath("/chat/group/319/message")), 1);
        QTRY_COMPARE(ui::Notice::current(panel()), QStringLiteral("已转发到 群组19"));
    }

    // The sheet's own look stops at its list: its scroll bar is drawn as every other scroll bar
    // of the program (a bar of the same size, range and position beside it draws the same).
    void theScrollBarIsTheProgramsOwn() {
        window->resize(900, 600);
        showDe({messageEntry(message("assistant", "要转发的内容"))});
        fillTargets();
        ui::Overlay* overlay = panel()->forwardMessage(QStringLiteral("要转发的内容"));
        settle();
        auto* scroll = overlay->panel()->findChild<QScrollArea*>(QStringLiteral("forwardScroll"));
        QVERIFY(scroll);
        QScrollBar* bar = scroll->verticalScrollBar();
        QVERIFY(bar->isVisible());

        QScrollBar plain(Qt::Vertical, overlay->panel());
        plain.setRange(bar->minimum(), bar->maximum());
        plain.setPageStep(bar->pageStep());
        plain.setValue(bar->value());
        plain.setGeometry(0, 0, bar->width(), bar->height());
        plain.show();
        settle();
        QCOMPARE(bar->grab().toImage(), plain.grab().toImage());
    }
};

QTEST_MAIN(TstForwardSheet)
#include "tst_forward_sheet.moc"
