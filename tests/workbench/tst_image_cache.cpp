// The image cache: web images fetched without credentials, failures, SVG drawings that point at
// outside images, decoding on a worker, and bodies that grow when their image arrives.
#include "api/api_client.h"
#include "image_fixture.h"
#include "support/fake_tenant_server.h"
#include "workbench/image_cache.h"
#include "workbench/message_body.h"
#include "workbench/rendered_body.h"

#include <QSignalSpy>
#include <QTest>

using namespace vantrel;
using namespace vantrel::workbench;
using test::FakeReply;
using test::FakeTenantServer;

// Each private slot runs as one test case; the cache is observed only through get, its finished
// signal and the state, sizes and bytes of the CachedImage it hands back.
class TstImageCache : public QObject {
    Q_OBJECT
private slots:
    void webImagesCarryNoCredentials() {
        FakeTenantServer server;
        // The image is served on this path alone, and the client's token is set, so a leak would
        // show as an authorization header on the recorded image request.
        server.on("GET", "/files/a.png", FakeReply::text(test::pngBytes(QSize(120, 80)), 200, "image/png"));
        // A signed-in client of the same server: its token must not travel with images.
        api::ApiClient client(server.baseUrl());
        client.setToken(QStringLiteral("secret-token"));

        ImageCache cache;
        QSignalSpy finished(&cache, &ImageCache::finished);
        const QString address = server.baseUrl() + QStringLiteral("/files/a.png?sig=abc");
        // A web address is fetched asynchronously: get returns at once with an entry in Loading,
        // and the later change to Ready has to be polled with QTRY_COMPARE.
        ImageRef image = cache.get(address);
        QVERIFY(image);
        QCOMPARE(image->state(), CachedImage::State::Loading);
        QTRY_COMPARE(image->state(), CachedImage::State::Ready);
        QCOMPARE(finished.count(), 1);
        // The signal carries the full address, query included, the same string that was passed to
        // get, so listeners can match it against their own addresses.
        QCOMPARE(finished.first().first().toString(), address);
        QCOMPARE(image->naturalSize(), QSize(120, 80));

        // The server records requests by path alone, so the query is checked separately to show
        // the signature parameter went through unchanged.
        const auto request = server.last(QStringLiteral("/files/a.png"));
        QVERIFY(request);
        QVERIFY(!request->hasHeader("authorization"));
        QVERIFY(!request->hasHeader("cookie"));
        QCOMPARE(request->query.value(QStringLiteral("sig")), QStringLiteral("abc"));

        // Known images are not fetched again.
        QCOMPARE(cache.get(address), image);
        // The same ImageRef comes back while one is still held, and the server saw one request.
        QCOMPARE(server.count(QStringLiteral("/files/a.png")), 1);
    }

    // Each row pairs a server reply with the cache's download limit; in the size row the limit is
    // half the PNG's byte count, so an otherwise valid 300 by 300 image fails on size alone.
    void failedImages_data() {
        QTest::addColumn<FakeReply>("reply");
        QTest::addColumn<qint64>("limit");
        const QByteArray png = test::pngBytes(QSize(300, 300));
        // Rows where size is not the point use a limit of 1 << 20, that is 1,048,576 bytes.
        QTest::newRow("not found") << FakeReply::text("missing", 404) << qint64(1 << 20);
        QTest::newRow("not an image")
            << FakeReply::text("<html>login</html>", 200, "text/html") << qint64(1 << 20);
        QTest::newRow("larger than allowed")
            << FakeReply::text(png, 200, "image/png") << qint64(png.size() / 2);
        QTest::newRow("connection dropped") << FakeReply::drop() << qint64(1 << 20);
    }
    void failedImages() {
        QFETCH(FakeReply, reply);
        QFETCH(qint64, limit);
        FakeTenantServer server;
        server.on("GET", "/b.png", reply);
        ImageCache cache;
        ImageCache::Settings settings;
        // The settings are applied before get, so this limit governs the fetch that follows.
        settings.maxDownloadBytes = limit;
        cache.setSettings(settings);
        const QString address = server.baseUrl() + QStringLiteral("/b.png");
        ImageRef image = cache.get(address);
        QTRY_COMPARE(image->state(), CachedImage::State::Failed);
        // A failed entry keeps a null image, not partial data.
        QVERIFY(image->image().isNull());

        // Once nothing shows the failed image, the next view asks again.
        image.reset();
        ImageRef again = cache.get(address);
        // Dropping the last reference lets the cache forget the failure, so the second get reaches
        // the server again, the count becomes 2, and the entry fails the same way.
        QTRY_COMPARE(server.count(QStringLiteral("/b.png")), 2);
        QTRY_COMPARE(again->state(), CachedImage::State::Failed);
    }

    void addressesThatAreNeverLoaded() {
        ImageCache cache;
        for (const QString& address :
             {QStringLiteral("file:///etc/hosts"), QStringLiteral("/etc/hosts"),
              QStringLiteral("\\\\server\\share\\a.png"), QStringLiteral("ftp://127.0.0.1/a.png"),
              QStringLiteral("data:image/png;base64"), QStringLiteral("data:image/png;base64,%%%")})
            QVERIFY2(!cache.get(address), qPrintable(address));
    }

    void svgDrawingsKeepOnlyEmbeddedImages() {
        const QString embedded = test::dataAddress(test::pngBytes(QSize(4, 4)));
        // The drawing points at a file address, a protocol-relative share address and an embedded
        // data PNG; only the last may remain in the bytes the cache keeps.
        const QByteArray svg =
            QStringLiteral(
                "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
                "width=\"40\" "
                "height=\"20\"><rect width=\"40\" height=\"20\" fill=\"#2F6DF6\"/>"
                "<image xlink:href=\"file:///etc/passwd\" width=\"10\" height=\"10\"/>"
                "<image href=\"//127.0.0.1/share/x.png\" width=\"10\" height=\"10\"><title>t</title></image>"
                "<image xlink:href=\"%1\" width=\"4\" height=\"4\"/></svg>")
                .arg(embedded)
                .toUtf8();
        ImageCache cache;
        ImageRef image = cache.get(test::dataAddress(svg, QStringLiteral("image/svg+xml")));
        QVERIFY(image);
        // A data address needs no network, so here the entry is already Ready right after get.
        QCOMPARE(image->state(), CachedImage::State::Ready);
        QVERIFY(image->isSvg());
        QCOMPARE(image->naturalSize(), QSize(40, 20));
        QVERIFY(!image->svgBytes().contains("passwd"));
        QVERIFY(!image->svgBytes().contains("share"));
        QVERIFY(image->svgBytes().contains(embedded.toLatin1()));
        // The rect and the root element must still be there, so the drawing is rewritten only at
        // its image elements.
        QVERIFY(image->svgBytes().contains("<rect width=\"40\""));
        QVERIFY(image->svgBytes().contains("<svg xmlns=\"http://www.w3.org/2000/svg\""));
    }

    void largeImagesDecodeOnAWorker() {
        ImageCache cache;
        ImageCache::Settings settings;
        // With decodeInPlaceBelow at 0, even this data image is not decoded inside get and starts
        // in Loading.
        settings.decodeInPlaceBelow = 0;
        settings.maxDimension = 500;
        cache.setSettings(settings);
        ImageRef image = cache.get(test::dataAddress(test::pngBytes(QSize(2000, 1000))));
        QCOMPARE(image->state(), CachedImage::State::Loading);
        QTRY_COMPARE(image->state(), CachedImage::State::Ready);
        // maxDimension 500 scales 2000 by 1000 by 500/2000 = 0.25, giving 500 by 250 with the
        // aspect ratio kept.
        QCOMPARE(image->image().size(), QSize(500, 250));
        // The display copy is bounded on its own by displayBound, which is left at its default.
        QVERIFY(image->display().width() <= settings.displayBound.width());
    }

    void bodiesGrowWhenTheirImageArrives() {
        FakeTenantServer server;
        // The reply is held, so both the timeline and the view lay out the body before the image
        // exists and again after it arrives.
        server.hold("GET", "/c.png", FakeReply::text(test::pngBytes(QSize(200, 100)), 200, "image/png"));
        const QString address = server.baseUrl() + QStringLiteral("/c.png");
        const QString text = QStringLiteral("看这张图：\n\n![](") + address + QStringLiteral(")");

        RenderedBodyCache timeline;
        // The first measurement, at width 500, is taken while the image is still missing.
        const QSizeF before =
            timeline.sizeFor(QStringLiteral("m1"), 1, RenderedBody::Kind::Message, text, 500);
        MessageBody view(text);
        const int viewBefore = view.heightForWidth(500);
        QStringList grown;
        // Each finished address from the shared cache instance is passed to the timeline; the ids
        // that imageFinished returns are collected in grown and must be exactly m1.
        connect(&ImageCache::instance(), &ImageCache::finished, this,
                [&](const QString& a) { grown += timeline.imageFinished(a); });

        // The reply is released only once the server holds one request, so the fetch is known to
        // be under way.
        QTRY_COMPARE(server.heldCount("GET", "/c.png"), 1);
        server.release("GET", "/c.png");
        QTRY_COMPARE(grown, QStringList{QStringLiteral("m1")});
        const QSizeF after =
            timeline.sizeFor(QStringLiteral("m1"), 1, RenderedBody::Kind::Message, text, 500);
        // The image is 100 pixels high, so the body has to grow by at least that much once it is
        // laid out with the image.
        QVERIFY2(after.height() >= before.height() + 100, qPrintable(QString::number(after.height())));
        QTRY_VERIFY(view.heightForWidth(500) >= viewBefore + 100);
        QCOMPARE(server.count(QStringLiteral("/c.png")), 1); // both share one fetch
    }
};

// QTEST_MAIN rather than the GUI-less variant gives the image and layout code a GUI application
// object.
QTEST_MAIN(TstImageCache)
#include "tst_image_cache.moc"
