// The trim of the heap after a window's repaints: once per burst, after the window has been
// quiet, and only for repaint requests.
#include "platform/heap_trim.h"

#include <QElapsedTimer>
#include <QEvent>
#include <QTest>

using namespace std::chrono_literals;
using vantrel::platform::HeapTrim;

namespace {
void requestRepaint(QObject& window) {
    QEvent update(QEvent::UpdateRequest);
    QCoreApplication::sendEvent(&window, &update);
}
} // namespace

class TstHeapTrim : public QObject {
    Q_OBJECT
private slots:
    void trimsOnceAfterEachBurstOfRepaints() {
        QObject window;
        QElapsedTimer sinceRepaint;
        QList<qint64> quietBeforeTrim;
        new HeapTrim(&window, 1s, [&] { quietBeforeTrim << sinceRepaint.elapsed(); });

        for (int burst = 1; burst <= 2; ++burst) {
            for (int i = 0; i < 5; ++i) {
                sinceRepaint.start(); // started first, so it never measures less than the timer saw
                requestRepaint(window);
                QTest::qWait(20);
            }
            QTRY_COMPARE_WITH_TIMEOUT(quietBeforeTrim.size(), burst, 10000);
            // Not while the window was repainting: the quiet time passed after the last request
            // (a coarse timer may fire up to 5 % early, and the clock reads whole milliseconds).
            QVERIFY2(quietBeforeTrim.last() >= 900, qPrintable(QString::number(quietBeforeTrim.last())));
            QTest::qWait(1500);
            QCOMPARE(quietBeforeTrim.size(), burst); // nothing more without new repaints
        }
    }

    void otherEventsDoNotTrim() {
        QObject window;
        int trims = 0;
        new HeapTrim(&window, 50ms, [&] { ++trims; });
        for (QEvent::Type type : {QEvent::Paint, QEvent::LayoutRequest, QEvent::Resize, QEvent::User}) {
            QEvent other(type);
            QCoreApplication::sendEvent(&window, &other);
        }
        QTest::qWait(500);
        QCOMPARE(trims, 0);
        requestRepaint(window);
        QTRY_COMPARE(trims, 1);
    }
};

QTEST_GUILESS_MAIN(TstHeapTrim)
#include "tst_heap_trim.moc"
