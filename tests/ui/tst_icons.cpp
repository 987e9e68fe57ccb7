// The line icons: one drawing per name, colour and size, parsed once and rendered once for each
// pixel size asked for.
#include "ui/icons.h"

#include <QtTest>

using namespace vantrel::ui;

class TestIcons : public QObject {
    Q_OBJECT
private slots:
    void anIconIsMadeOnceAndItsPixmapsOncePerSize() {
        // Equal name, colour and size must give the same cached QIcon, shown by an equal cacheKey.
        const QIcon first = icon(QStringLiteral("gear"), QColor(0x33, 0x44, 0x55), 20);
        const QIcon again = icon(QStringLiteral("gear"), QColor(0x33, 0x44, 0x55), 20);
        QCOMPARE(again.cacheKey(), first.cacheKey());
        const QPixmap a = first.pixmap(QSize(20, 20));
        // The pixmap for a size is rendered once and then shared between copies of the icon.
        QCOMPARE(again.pixmap(QSize(20, 20)).cacheKey(), a.cacheKey());
        // Another colour or size is another icon.
        QVERIFY(icon(QStringLiteral("gear"), Qt::red, 20).cacheKey() != first.cacheKey());
        QVERIFY(icon(QStringLiteral("gear"), QColor(0x33, 0x44, 0x55), 16).cacheKey() != first.cacheKey());
        // An unknown name gives a null icon rather than an empty drawing.
        QVERIFY(icon(QStringLiteral("noSuchIcon")).isNull());
    }

    void drawnAtMostAtItsOwnSize_data() {
        QTest::addColumn<QSize>("asked");
        QTest::addColumn<qreal>("ratio");
        QTest::addColumn<QSize>("pixels");
        // The icon's own size is 18. Smaller requests render at their size, larger ones are capped
        // at 18, and a device ratio of 2 doubles the pixels to 36 × 36.
        QTest::newRow("its own size") << QSize(18, 18) << 1.0 << QSize(18, 18);
        QTest::newRow("smaller, rendered there") << QSize(16, 16) << 1.0 << QSize(16, 16);
        QTest::newRow("larger, not blown up") << QSize(32, 32) << 1.0 << QSize(18, 18);
        QTest::newRow("a 2x screen, crisp") << QSize(18, 18) << 2.0 << QSize(36, 36);
    }
    void drawnAtMostAtItsOwnSize() {
        QFETCH(QSize, asked);
        QFETCH(qreal, ratio);
        QFETCH(QSize, pixels);
        const QIcon i = icon(QStringLiteral("lock"), QColor(0x8A, 0x94, 0xA6), 18);
        QVERIFY(!i.isNull());
        const QPixmap pm = i.pixmap(asked, ratio);
        QCOMPARE(pm.size(), pixels);
        // The stroke is drawn in the icon's colour: its most opaque pixel has it.
        const QImage image = pm.toImage().convertToFormat(QImage::Format_ARGB32);
        // Anti-aliased edges are only partly opaque and blended. The colour check therefore uses
        // the most opaque pixel, allowing up to 12 per channel.
        QRgb strongest = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (qAlpha(image.pixel(x, y)) > qAlpha(strongest))
                    strongest = image.pixel(x, y);
        QVERIFY(qAlpha(strongest) > 160);
        QVERIFY(qAbs(qRed(strongest) - 0x8A) <= 12 && qAbs(qGreen(strongest) - 0x94) <= 12 &&
                qAbs(qBlue(strongest) - 0xA6) <= 12);
    }

    void theDisabledFormIsTheStyles() {
        const QIcon i = icon(QStringLiteral("person"), QColor(0x2F, 0x6D, 0xF6), 18);
        const QImage normal = i.pixmap(QSize(18, 18), QIcon::Normal).toImage();
        const QImage disabled = i.pixmap(QSize(18, 18), QIcon::Disabled).toImage();
        QCOMPARE(disabled.size(), normal.size());
        // The test only requires the Disabled form to differ from the Normal one at the same size.
        QVERIFY(disabled != normal);
    }
};

QTEST_MAIN(TestIcons)
#include "tst_icons.moc"
