// In-window overlays: a centred panel or a bottom sheet over a scrim.
#include "ui/overlay.h"

#include <QLabel>
#include <QSignalSpy>
#include <QTest>

using vantrel::ui::Overlay;

// Each data row opens an overlay over a 900×600 window and checks three things: that the overlay
// covers the window, where the panel sits, and which inputs close it.
class TstOverlay : public QObject {
    Q_OBJECT
private slots:
    // The outsideCloses flag also sets closeOnEscape, so in the third row neither Escape nor a
    // click on the scrim may close the overlay.
    void placementAndClosing_data() {
        QTest::addColumn<bool>("bottom");
        QTest::addColumn<bool>("outsideCloses");
        QTest::newRow("centred, outside click closes") << false << true;
        QTest::newRow("bottom sheet") << true << true;
        QTest::newRow("only its own buttons close it") << false << false;
    }
    void placementAndClosing() {
        QFETCH(bool, bottom);
        QFETCH(bool, outsideCloses);
        QWidget window;
        window.resize(900, 600);
        window.show();
        auto* panel = new QLabel(QStringLiteral("内容"));
        panel->setMinimumSize(300, 200);
        Overlay::Options options;
        options.placement = bottom ? Overlay::Placement::Bottom : Overlay::Placement::Center;
        options.closeOnOutsideClick = outsideCloses;
        options.closeOnEscape = outsideCloses;
        Overlay* overlay = Overlay::open(&window, panel, options);
        QSignalSpy closed(overlay, &Overlay::closed);

        // The overlay fills the whole window. A bottom sheet ends on the last pixel row (600 − 1 =
        // 599), and a centred panel shares the window's centre.
        QCOMPARE(overlay->geometry(), window.rect());
        if (bottom)
            QCOMPARE(panel->geometry().bottom(), window.height() - 1);
        else
            QCOMPARE(panel->geometry().center(), window.rect().center());
        // The panel may take at most 70% of the height, which is 420 pixels here.
        QVERIFY(panel->height() <= window.height() * 70 / 100);

        // In every row, a click on the panel itself does not close the overlay.
        QTest::mouseClick(overlay, Qt::LeftButton, {}, panel->geometry().center());
        QCOMPARE(closed.count(), 0);
        QTest::keyClick(panel, Qt::Key_Escape);
        QCOMPARE(closed.count(), outsideCloses ? 1 : 0);
        // With both flags off, only close() emits closed, so every row ends with exactly one
        // emission.
        if (!outsideCloses) {
            QTest::mouseClick(overlay, Qt::LeftButton, {}, QPoint(5, 5));
            QCOMPARE(closed.count(), 0);
            overlay->close();
        }
        QCOMPARE(closed.count(), 1);
        // QTRY is used because the overlay leaves openIn's list only after the event loop has run.
        QTRY_VERIFY(Overlay::openIn(&window).isEmpty());
    }
};

QTEST_MAIN(TstOverlay)
#include "tst_overlay.moc"
