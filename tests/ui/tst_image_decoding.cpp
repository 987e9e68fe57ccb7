// The one decoding path of outside pictures: data addresses, raster formats told by their first
// bytes, and SVG drawings cleaned of everything outside their own bytes (embedded drawings
// cleaned the same way to a depth, and the limits on size, elements and embedded pixels).
#include "support/file_reads.h"
#include "ui/image_decoding.h"

#include <QBuffer>
#include <QPainter>
#include <QSvgRenderer>
#include <QTemporaryDir>
#include <QtTest>

using namespace vantrel;
using test::FileReads;

namespace {

// Writes the image into memory in the named format through a QBuffer.
QByteArray encoded(const QImage& image, const char* format) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// An RGB32 image has no alpha, so every pixel is fully opaque.
QImage filled(QSize size, QColor color) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(color);
    return image;
}

QByteArray dataAddress(const QByteArray& bytes, const char* type) {
    // The payload is base64 with no line breaks, and the media type comes before the comma.
    return QByteArray("data:") + type + ";base64," + bytes.toBase64();
}

// The root tag is left open so that each row appends its own size attributes. The xlink namespace
// is declared so that xlink:href attributes are valid.
const QByteArray kOpen =
    R"(<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" )";

// A 40 × 40 drawing: a ground of `ground` under one covering <image> per address.
QByteArray drawing(const QList<QByteArray>& images, const QByteArray& ground = "#0000ff") {
    QByteArray svg =
        kOpen + R"(width="40" height="40"><rect width="40" height="40" fill=")" + ground + "\"/>";
    for (const QByteArray& href : images)
        svg += R"(<image x="0" y="0" width="40" height="40" xlink:href=")" + href + "\"/>";
    return svg + "</svg>";
}

// The white ground, then each image covering the whole area, so the centre pixel shows the colour
// of the last drawing that was actually painted.
QImage rendered(QSvgRenderer& renderer) {
    QImage image(40, 40, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    renderer.render(&painter, QRectF(0, 0, 40, 40));
    return image;
}

} // namespace

class TstImageDecoding : public QObject {
    Q_OBJECT
    QTemporaryDir dir;
    QString file; // a red picture that nothing may open

private slots:
    // The red picture is written once for all tests. Tests that must not touch it watch it with
    // FileReads.
    void initTestCase() {
        file = dir.filePath(QStringLiteral("secret.png"));
        QVERIFY(filled(QSize(40, 40), Qt::red).save(file));
    }

    void dataAddresses_data() {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("decodes");
        QTest::addColumn<QString>("mediaType");
        QTest::addColumn<QByteArray>("bytes");
        // The media type is everything between "data:" and the comma, the base64 flag included.
        QTest::newRow("base64") << "data:image/png;base64,aGVsbG8=" << true << "image/png;base64"
                                << QByteArray("hello");
        QTest::newRow("whitespace in the payload")
            << "data:image/png;base64,aGVs\n bG8=" << true << "image/png;base64" << QByteArray("hello");
        // Without a comma there is no payload, and the address is rejected.
        QTest::newRow("no comma") << "data:image/png;base64" << false << "" << QByteArray();
        QTest::newRow("not base64") << "data:image/png;base64,*** not base64 ***" << false << ""
                                    << QByteArray();
        // A second ";base64," after the payload makes the whole address fail, instead of only its
        // first part being decoded.
        QTest::newRow("a second payload behind the first")
            << "data:image/png;base64,aGVsbG8=;base64,aGVsbG8=" << false << "" << QByteArray();
        QTest::newRow("not a data address") << "https://a.cn/x.png" << false << "" << QByteArray();
    }
    void dataAddresses() {
        QFETCH(QString, address);
        QFETCH(bool, decodes);
        QFETCH(QString, mediaType);
        QFETCH(QByteArray, bytes);
        const auto decoded = ui::decodeDataAddress(address);
        QCOMPARE(decoded.has_value(), decodes);
        if (decoded) {
            QCOMPARE(decoded->mediaType, mediaType);
            QCOMPARE(decoded->bytes, bytes);
        }
    }

    // Raster bytes are read in the format their first bytes announce; anything else, SVG above
    // all, is no raster image whatever it is called.
    void rasterFormats_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QByteArray>("format");
        const QImage image = filled(QSize(30, 20), Qt::blue);
        QTest::newRow("png") << encoded(image, "PNG") << QByteArray("png");
        QTest::newRow("jpeg") << encoded(image, "JPEG") << QByteArray("jpeg");
        QTest::newRow("bmp") << encoded(image, "BMP") << QByteArray("bmp");
        QTest::newRow("webp") << encoded(image, "WEBP") << QByteArray("webp");
        // An SVG has no raster format, with or without an XML declaration. Nor do gzip bytes.
        QTest::newRow("svg") << drawing({}) << QByteArray();
        QTest::newRow("svg after an xml declaration")
            << "<?xml version=\"1.0\"?>" + drawing({}) << QByteArray();
        QTest::newRow("gzip") << QByteArray("\x1f\x8b\x08\x00\x00\x00\x00\x00", 8) << QByteArray();
        QTest::newRow("empty") << QByteArray() << QByteArray();
    }
    void rasterFormats() {
        QFETCH(QByteArray, bytes);
        QFETCH(QByteArray, format);
        QCOMPARE(ui::rasterFormatOf(bytes), format);
        const QImage image = ui::readRaster(bytes);
        // readRaster gives an image exactly when a raster format was recognised, and keeps the 30
        // × 20 size.
        QCOMPARE(image.isNull(), format.isEmpty());
        if (!image.isNull())
            QCOMPARE(image.size(), QSize(30, 20));
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::ReadOnly);
        QString error;
        // The device check must agree with rasterFormatOf, and must fill the error text only when
        // it refuses.
        QCOMPARE(ui::canReadRaster(&buffer, &error), !format.isEmpty());
        QCOMPARE(error.isEmpty(), !format.isEmpty());
    }

    // A drawing behind raster first bytes, or behind a raster name, is never read as a drawing:
    // neither on its own nor embedded in another drawing, where the renderer reads embedded
    // images without a format of its own choosing.
    void drawingsBehindARasterMagicReadNothing_data() {
        QTest::addColumn<QByteArray>("magic");
        QTest::newRow("gif") << QByteArray("GIF89a");
        QTest::newRow("bmp") << QByteArray("BM");
        QTest::newRow("webp") << QByteArray("RIFF\x10\0\0\0WEBP", 12);
        QTest::newRow("png") << QByteArray("\x89PNG\r\n\x1a\n");
        QTest::newRow("jpeg") << QByteArray("\xFF\xD8\xFF\xE0");
    }
    void drawingsBehindARasterMagicReadNothing() {
        QFETCH(QByteArray, magic);
        FileReads reads(file);
        QVERIFY(reads.isWatching());
        // Raster first bytes put in front of a drawing that names the watched file.
        const QByteArray smuggled = magic + drawing({QFile::encodeName(file)});
        QVERIFY(ui::readRaster(smuggled).isNull());
        const std::unique_ptr<QSvgRenderer> renderer =
            ui::svgRenderer(drawing({dataAddress(smuggled, "image/svg+xml")}, "#00ff00"));
        QVERIFY(renderer->isValid());
        QCOMPARE(rendered(*renderer).pixelColor(20, 20), QColor(Qt::green));
        // The kernel recorded no open or read of the file during either step.
        QCOMPARE(reads.take(), 0);
    }

    // What the cleaning keeps and what it drops.
    void cleaning_data() {
        QTest::addColumn<QByteArray>("svg");
        QTest::addColumn<QList<QByteArray>>("kept");
        QTest::addColumn<QList<QByteArray>>("dropped");
        using L = QList<QByteArray>;
        // Local references and inline style rules survive. The style-sheet instruction, @import
        // and the use of another file are removed.
        QTest::newRow("style sheets, imports, outside uses")
            << "<?xml version=\"1.0\"?><?xml-stylesheet type=\"text/css\" href=\"theme.css\"?>" + kOpen +
                   "width=\"10\" height=\"10\"><style>@import url(\"theme.css\"); rect { fill: blue; "
                   "}</style>"
                   "<use xlink:href=\"other.svg#shape\"/><use xlink:href=\"#local\"/>"
                   "<rect id=\"local\" width=\"4\" height=\"4\"/></svg>"
            << L{"#local", "fill: blue", "<rect id=\"local\""} << L{"xml-stylesheet", "@import", "other.svg"};
        // The document type, its entity declarations and comments are removed, so the entity
        // reference expands to nothing.
        QTest::newRow("entities and the document type")
            << "<!DOCTYPE svg [<!ENTITY where SYSTEM \"file:///etc/passwd\">]>" + kOpen +
                   "width=\"10\" height=\"10\"><text>&where;</text><!-- a note --></svg>"
            << L{"<text"} << L{"DOCTYPE", "passwd", "ENTITY", "a note"};
        // Every spelling of an image by address is removed whole: xlink:href, plain href, a
        // prefixed svg:image, upper case and a leading blank. Even a local "#local" image goes, so
        // no "image" text may remain.
        QTest::newRow("images by address, in every spelling")
            << kOpen +
                   "width=\"10\" height=\"10\"><image width=\"4\" height=\"4\" xlink:href=\"/etc/passwd\"/>"
                   "<image width=\"4\" height=\"4\" href=\"file:///etc/passwd\"/>"
                   "<svg:image xmlns:svg=\"http://www.w3.org/2000/svg\" width=\"4\" height=\"4\" "
                   "xlink:href=\" /etc/passwd\"/><IMAGE width=\"4\" height=\"4\" XLINK:HREF=\"/etc/passwd\"/>"
                   "<image width=\"4\" height=\"4\" xlink:href=\"#local\"/><rect id=\"local\"/></svg>"
            << L{"<rect id=\"local\""} << L{"passwd", "image", "IMAGE"};
        const QByteArray png = encoded(filled(QSize(4, 4), Qt::blue), "PNG");
        // The address has an upper-case scheme, a leading blank and an SVG media type, but PNG
        // bytes. It is rewritten as a lower-case image/png data address with the standard xlink
        // namespace. The extra href and the rebound xlink prefix are dropped.
        QTest::newRow("an embedded raster image, written anew")
            << kOpen +
                   "width=\"10\" height=\"10\"><image width=\"4\" height=\"4\" xlink:href=\" "
                   "DATA:image/svg+xml;base64," +
                   png.toBase64() + "\" href=\"/etc/passwd\" xmlns:xlink=\"urn:elsewhere\"/></svg>"
            << L{dataAddress(png, "image/png"), "xmlns:xlink=\"http://www.w3.org/1999/xlink\""}
            << L{"passwd", "elsewhere", "DATA:"};
        // A data address whose bytes are no picture removes the image element, while the drawing
        // itself stays.
        QTest::newRow("an embedded image that is neither")
            << kOpen + "width=\"10\" height=\"10\"><image width=\"4\" height=\"4\" xlink:href=\"" +
                   dataAddress("plain text", "image/png") + "\"/></svg>"
            << L{"<svg"} << L{"image"};
    }
    void cleaning() {
        QFETCH(QByteArray, svg);
        QFETCH(QList<QByteArray>, kept);
        QFETCH(QList<QByteArray>, dropped);
        const std::optional<ui::CleanSvg> clean = ui::cleanSvg(svg);
        QVERIFY(clean);
        for (const QByteArray& k : kept)
            QVERIFY2(clean->bytes().contains(k), k.constData());
        for (const QByteArray& d : dropped)
            QVERIFY2(!clean->bytes().contains(d), d.constData());
        // Cleaned bytes must pass cleaning again and still make a valid renderer.
        QVERIFY(ui::cleanSvg(clean->bytes()));
        QVERIFY(ui::svgRenderer(*clean)->isValid());
    }

    // Drawings inside drawings are cleaned the same way and still drawn, down to three drawings
    // in all; one deeper is left out. None of them reads the file.
    void embeddedDrawings() {
        FileReads reads(file);
        // The file is named both as a plain path and as a file URL.
        const QByteArray naming = drawing({QFile::encodeName(file), QUrl::fromLocalFile(file).toEncoded()});
        // outer (blue) ← level 1 ← level 2 (green, names the file)
        const QByteArray level2 = drawing({dataAddress(naming, "image/svg+xml")}, "#00ff00");
        const QByteArray level1 = drawing({dataAddress(level2, "image/svg+xml")}, "#ff00ff");
        const std::optional<ui::CleanSvg> clean =
            ui::cleanSvg(drawing({dataAddress(level1, "image/svg+xml")}));
        QVERIFY(clean);
        const std::unique_ptr<QSvgRenderer> renderer = ui::svgRenderer(*clean);
        QVERIFY(renderer->isValid());
        // The chain is outer, level 1, level 2, then naming. Naming is the fourth drawing and is
        // left out, so the green ground of level 2 is on top at the centre.
        QCOMPARE(rendered(*renderer).pixelColor(20, 20), QColor(Qt::green));
        QCOMPARE(reads.take(), 0);

        // One level more: the deepest drawing is dropped, the one above it is still drawn.
        const QByteArray level3 = drawing({dataAddress(level2, "image/svg+xml")}, "#ff00ff");
        const std::unique_ptr<QSvgRenderer> deeper = ui::svgRenderer(
            drawing({dataAddress(drawing({dataAddress(level3, "image/svg+xml")}), "image/svg+xml")}));
        QVERIFY(deeper->isValid());
        QCOMPARE(rendered(*deeper).pixelColor(20, 20), QColor(Qt::magenta));
        QCOMPARE(reads.take(), 0);
    }

    // What a drawing may ask for: its size, its elements, the pixels of what it embeds.
    void limits_data() {
        QTest::addColumn<QByteArray>("svg");
        QTest::addColumn<bool>("passes");
        // 8192 on a side is allowed; 8193 is refused.
        QTest::newRow("8192 × 8192") << kOpen + R"(width="8192" height="8192"/>)" << true;
        QTest::newRow("8193 wide") << kOpen + R"(width="8193" height="10"/>)" << false;
        QTest::newRow("2e9 × 2e9") << kOpen + R"(width="2e9" height="2e9"/>)" << false;
        // Sizes are judged after their units, so millimetres count as well as plain numbers.
        QTest::newRow("2e9 tall in millimetres") << kOpen + R"(width="10" height="2e9mm"/>)" << false;
        // Without width and height, the view box gives the size; with them, the view box is only a
        // coordinate space.
        QTest::newRow("a view box of 2e9, no size") << kOpen + R"(viewBox="0 0 2e9 2e9"/>)" << false;
        QTest::newRow("a view box of 2e9 drawn at 100")
            << kOpen + R"(width="100" height="100" viewBox="0 0 2e9 2e9"/>)" << true;
        QTest::newRow("beyond any number") << kOpen + R"(width="1e999" height="10"/>)" << false;
        QTest::newRow("below zero") << kOpen + R"(width="-5" height="10"/>)" << false;
        // The loop adds maxElements − 1 groups. With the root svg that makes exactly maxElements
        // elements, so the root counts as one.
        QByteArray elements = kOpen + R"(width="10" height="10">)";
        for (int i = 1; i < ui::SvgLimits::maxElements; ++i)
            elements += "<g/>";
        QTest::newRow("as many elements as allowed") << elements + "</svg>" << true;
        QTest::newRow("one element more") << elements + "<g/></svg>" << false;
    }
    void limits() {
        QFETCH(QByteArray, svg);
        QFETCH(bool, passes);
        QCOMPARE(ui::cleanSvg(svg).has_value(), passes);
    }

    void embeddedPixelsAreBounded() {
        // 1024 × 1024 pictures of one colour: small bytes, a million pixels each once decoded.
        const QByteArray big = dataAddress(encoded(filled(QSize(1024, 1024), Qt::blue), "PNG"), "image/png");
        QList<QByteArray> images;
        // The number of 1024 × 1024 pictures that fit within the embedded-pixel limit.
        const int allowed = int(ui::SvgLimits::maxEmbeddedPixels / (1024 * 1024));
        for (int i = 0; i < allowed + 3; ++i)
            images << big;
        const std::optional<ui::CleanSvg> clean = ui::cleanSvg(drawing(images));
        QVERIFY(clean);
        // The three extra pictures are dropped. The drawing is still cleaned, not refused, and
        // exactly `allowed` images remain.
        QCOMPARE(clean->bytes().count("<image"), allowed);
    }
};

QTEST_MAIN(TstImageDecoding)
#include "tst_image_decoding.moc"
