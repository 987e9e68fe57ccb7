/*
 * Tests the theme helpers. It checks that css() gives the expected text for each colour and that
 * Qt renders that text as the same colour, alpha blending included. It also checks the px() and
 * rgb() helpers, and that icon() draws in the requested colour and gives a null icon for an
 * unknown name.
 */
#include "ui/icons.h"
#include "ui/theme.h"

#include <QFrame>
#include <QImage>
#include <QtTest>

using namespace vantrel::ui;
using namespace vantrel::ui::theme;

class TestTheme : public QObject {
    Q_OBJECT
private slots:
    // css() writes what Qt's style sheets read back as the same colour, translucent ones included.
    void cssRoundTripsThroughAStyleSheet_data() {
        QTest::addColumn<QColor>("colour");
        QTest::addColumn<QString>("text");
        QTest::newRow("brand") << color::brand << QStringLiteral("#2F6DF6");
        QTest::newRow("white surface") << color::surface << QStringLiteral("#FFFFFF");
        QTest::newRow("translucent white")
            << color::surfaceTranslucent << QStringLiteral("rgba(255, 255, 255, 179)");
        QTest::newRow("shadow") << color::shadow << QStringLiteral("rgba(31, 45, 61, 30)");
        QTest::newRow("scrim") << color::scrim << QStringLiteral("rgba(0, 0, 0, 222)");
    }
    void cssRoundTripsThroughAStyleSheet() {
        QFETCH(QColor, colour);
        QFETCH(QString, text);
        QCOMPARE(css(colour), text);

        const QColor under(0x40, 0x80, 0xC0);
        QWidget back;
        back.setObjectName("back");
        // The back widget gets an opaque colour, so the colour under the translucent frame is
        // known.
        back.setStyleSheet(QStringLiteral("QWidget#back { background: %1; }").arg(css(under)));
        back.resize(8, 8);
        auto* front = new QFrame(&back);
        front->setObjectName("front");
        front->setStyleSheet(QStringLiteral("QFrame#front { background: %1; }").arg(text));
        front->resize(8, 8);
        // Pixel (4,4) lies inside both 8×8 widgets, so it shows the frame blended over the back.
        const QColor got = back.grab().toImage().pixelColor(4, 4);
        const double a = colour.alphaF();
        // The expected value is alpha·colour + (1 − alpha)·under. For the scrim, alpha is 222/255
        // ≈ 0.871, so red = round(0.871·0 + 0.129·64) = 8, and each channel may differ by 1.
        const auto blend = [a](int c, int u) { return int(std::lround(a * c + (1 - a) * u)); };
        QVERIFY2(std::abs(got.red() - blend(colour.red(), under.red())) <= 1, qPrintable(got.name()));
        QVERIFY2(std::abs(got.green() - blend(colour.green(), under.green())) <= 1, qPrintable(got.name()));
        QVERIFY2(std::abs(got.blue() - blend(colour.blue(), under.blue())) <= 1, qPrintable(got.name()));
    }

    void pxAndRgb() {
        QCOMPARE(px(radius::card), QStringLiteral("12px"));
        QCOMPARE(rgb(0x1F2D3D, 30), QColor(0x1F, 0x2D, 0x3D, 30));
    }

    // One mostly opaque pixel within 8 per channel of the error colour is enough, because
    // anti-aliased edge pixels need not match.
    void iconsAreDrawnInTheirColour() {
        const QImage img = icon(QStringLiteral("error"), color::error, 16).pixmap(16, 16).toImage();
        bool found = false;
        for (int y = 0; y < img.height() && !found; ++y)
            for (int x = 0; x < img.width() && !found; ++x) {
                const QColor c = img.pixelColor(x, y);
                found = c.alpha() > 160 && std::abs(c.red() - color::error.red()) <= 8 &&
                        std::abs(c.green() - color::error.green()) <= 8 &&
                        std::abs(c.blue() - color::error.blue()) <= 8;
            }
        QVERIFY(found);
        QVERIFY(icon(QStringLiteral("no-such-icon")).isNull());
    }
};

QTEST_MAIN(TestTheme)
#include "tst_theme.moc"
