// The streaming indicator: each dot's rise and opacity over the period, and its clock.
#include "workbench/typing_dots.h"

#include <QTest>

using vantrel::workbench::TypingDots;

// Each data row gives a phase as a fraction of the period, a dot index, and the expected rise in
// pixels and opacity. The `phases` slot checks `TypingDots::dot` against each row.
// `theClockRunsWhileShown` checks that the clock runs only while the widget is visible.
class TstTypingDots : public QObject {
    Q_OBJECT
private slots:
    void phases_data() {
        QTest::addColumn<qreal>("phase");
        QTest::addColumn<int>("dot");
        QTest::addColumn<qreal>("rise");
        QTest::addColumn<qreal>("opacity");
        // The rows fit rise = 4·s and opacity = 0.7 + 0.3·s, where s = sin(2π(phase − dot/3)). For
        // example, dot 2 at phase 0.25 gives s = sin(−150°) = −0.5, so the rise is −2 and the
        // opacity is 0.55.
        QTest::newRow("start, first dot") << 0.0 << 0 << 0.0 << 0.7;
        QTest::newRow("quarter, first dot at the top") << 0.25 << 0 << 4.0 << 1.0;
        QTest::newRow("a third later the second dot is there") << 0.25 + 1.0 / 3 << 1 << 4.0 << 1.0;
        QTest::newRow("three quarters, first dot at the bottom") << 0.75 << 0 << -4.0 << 0.4;
        QTest::newRow("quarter, third dot") << 0.25 << 2 << -2.0 << 0.55;
    }
    void phases() {
        QFETCH(qreal, phase);
        QFETCH(int, dot);
        QFETCH(qreal, rise);
        QFETCH(qreal, opacity);
        const TypingDots::Dot d = TypingDots::dot(phase, dot);
        // A tolerance is used rather than exact equality because phases such as 0.25 + 1/3 are not
        // exact in binary. The failure message prints the value actually computed.
        QVERIFY2(qAbs(d.rise - rise) < 1e-9, qPrintable(QString::number(d.rise)));
        QVERIFY2(qAbs(d.opacity - opacity) < 1e-9, qPrintable(QString::number(d.opacity)));
    }

    void theClockRunsWhileShown() {
        TypingDots dots(Qt::blue);
        QCOMPARE(dots.sizeHint(), QSize(36, 15));
        QVERIFY(!dots.isRunning());
        dots.show();
        QVERIFY(dots.isRunning());
        // The phase advances only on timer ticks, so this waits for the event loop instead of
        // checking at once.
        QTRY_VERIFY(dots.phase() > 0);
        dots.hide();
        QVERIFY(!dots.isRunning());
    }
};

QTEST_MAIN(TstTypingDots)
#include "tst_typing_dots.moc"
