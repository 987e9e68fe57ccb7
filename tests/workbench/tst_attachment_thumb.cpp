// Attachment thumbnails and chips: the image test, the address asked once, the hover preview
// and where it goes, failures, and the removable form.
#include "api/api_client.h"
#include "image_fixture.h"
#include "support/fake_tenant_server.h"
#include "workbench/attachment_thumb.h"

#include <QApplication>
#include <QEnterEvent>
#include <QLabel>
#include <QTest>
#include <QToolButton>

using namespace vantrel;
using namespace vantrel::workbench;
using test::FakeReply;
using test::FakeTenantServer;

namespace {

std::optional<QString> opt(const char* text) {
    return text ? std::optional<QString>(QString::fromUtf8(text)) : std::nullopt;
}

// Sends an enter event straight to the widget at its centre, with the window and global positions
// mapped from the same point. Hover handling runs without moving a real pointer.
void hover(QWidget* widget) {
    const QPointF inside(widget->width() / 2.0, widget->height() / 2.0);
    QEnterEvent enter(inside, widget->mapTo(widget->window(), inside), widget->mapToGlobal(inside));
    QApplication::sendEvent(widget, &enter);
}

// A bare Leave event is enough to end the hover.
void leave(QWidget* widget) {
    QEvent event(QEvent::Leave);
    QApplication::sendEvent(widget, &event);
}

// Previews are found by object name among all of the window's descendants, so a count of 1 means
// exactly one preview exists.
QList<QWidget*> previews(QWidget* window) {
    return window->findChildren<QWidget*>(QStringLiteral("attachmentPreview"));
}

} // namespace

class TstAttachmentThumb : public QObject {
    Q_OBJECT
private slots:
    // The rows set out the rules. A name decides when there is one, so "photo" with an image url
    // is a chip. The url is used only when there is no name. The ending is compared without regard
    // to case and only after the last dot, so "图.png.zip" is not an image. A url with a query
    // after its ending does not count.
    void isImage_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("image");
        QTest::newRow("name without an ending, image url: a chip") << "photo"
                                                                   << "https://a.cn/p.png" << false;
        QTest::newRow("upper-case ending") << "合影.PNG"
                                           << "" << true;
        QTest::newRow("only the url") << ""
                                      << "https://a.cn/p.jpeg" << true;
        QTest::newRow("svg") << "logo.svg"
                             << "" << true;
        QTest::newRow("webp, gif, bmp, jpg") << "a.webp"
                                             << "" << true;
        QTest::newRow("a document") << "报价单.pdf"
                                    << "https://a.cn/p.png" << false;
        QTest::newRow("the last ending counts") << "图.png.zip"
                                                << "" << false;
        QTest::newRow("url with a query") << ""
                                          << "https://a.cn/p.jpg?sig=1" << false;
        QTest::newRow("nothing") << ""
                                 << "" << false;
    }
    // Besides the static test, the constructed view picks its form and its object name,
    // "attachmentThumb" or "attachmentChip", from the same answer.
    void isImage() {
        QFETCH(QString, name);
        QFETCH(QString, url);
        QFETCH(bool, image);
        // Empty strings become nullopt, so the "nothing" row has neither a name nor a url.
        api::Attachment a(name.isEmpty() ? std::nullopt : std::optional(name),
                          url.isEmpty() ? std::nullopt : std::optional(url));
        QCOMPARE(AttachmentThumb::isImage(a), image);
        AttachmentThumb view(a, nullptr);
        QCOMPARE(view.isImageForm(), image);
        QCOMPARE(view.objectName(),
                 image ? QStringLiteral("attachmentThumb") : QStringLiteral("attachmentChip"));
    }

    // Expected points for a 40 × 40 tile and a 320 × 240 preview. Centred gives x = 400 + 20 − 160
    // = 260, and above gives y = 400 − 240 − 8 = 152. At y 100 there is no room above, so the
    // preview goes below at 100 + 40 + 8 = 148, while at y 256 its top lands exactly at 8. The x
    // stays 8 from either edge: −140 becomes 8, 720 becomes 900 − 320 − 8 = 572, and a 300-wide
    // window gives 8.
    void previewPosition_data() {
        QTest::addColumn<QRect>("tile");
        QTest::addColumn<int>("windowWidth");
        QTest::addColumn<QPoint>("topLeft");
        QTest::newRow("centred above") << QRect(400, 400, 40, 40) << 900 << QPoint(260, 152);
        QTest::newRow("near the top: below") << QRect(400, 100, 40, 40) << 900 << QPoint(260, 148);
        QTest::newRow("just room above") << QRect(400, 256, 40, 40) << 900 << QPoint(260, 8);
        QTest::newRow("near the left edge") << QRect(0, 400, 40, 40) << 900 << QPoint(8, 152);
        QTest::newRow("near the right edge") << QRect(860, 400, 40, 40) << 900 << QPoint(572, 152);
        QTest::newRow("window narrower than a preview") << QRect(100, 400, 40, 40) << 300 << QPoint(8, 152);
    }
    void previewPosition() {
        QFETCH(QRect, tile);
        QFETCH(int, windowWidth);
        QFETCH(QPoint, topLeft);
        QCOMPARE(AttachmentThumb::previewPosition(tile, windowWidth), topLeft);
    }

    void chipsAndRemoving() {
        int removed = 0;
        // The callback goes to a removable chip, and one click on its remove button calls it once.
        AttachmentThumb chip(api::Attachment(QStringLiteral("报价单.pdf")), nullptr, true,
                             [&] { ++removed; });
        QCOMPARE(chip.findChild<QLabel*>(QStringLiteral("attachmentChipName"))->text(),
                 QStringLiteral("📎 报价单.pdf"));
        QTest::mouseClick(chip.findChild<QToolButton*>(QStringLiteral("attachmentRemove")), Qt::LeftButton);
        QCOMPARE(removed, 1);

        // A default attachment has no name, so the chip falls back to "附件". It is not removable
        // and so has no remove button.
        AttachmentThumb unnamed(api::Attachment(), nullptr);
        QCOMPARE(unnamed.findChild<QLabel*>(QStringLiteral("attachmentChipName"))->text(),
                 QStringLiteral("📎 附件"));
        QVERIFY(!unnamed.findChild<QToolButton*>(QStringLiteral("attachmentRemove")));

        // The fifth argument, "voice", makes this a voice attachment, which gets no image
        // thumbnail.
        AttachmentThumb voice(
            api::Attachment(QStringLiteral("语音.m4a"), {}, QStringLiteral("k"), {}, QStringLiteral("voice")),
            nullptr);
        QVERIFY(!voice.isImageForm());

        // The removable tile: its badge overlaps the tile's top-right corner by 6.
        AttachmentThumb tile(api::Attachment(QStringLiteral("a.png")), nullptr, true, [&] { ++removed; });
        // 46 is 40 for the tile plus 6 for the badge, which sticks out above and to the right.
        // That is why the tile starts at y 6.
        QCOMPARE(tile.size(), QSize(46, 46));
        QCOMPARE(tile.tileRect(), QRect(0, 6, 40, 40));
        // A click at the tile's centre, (20, 26), removes nothing. Only the click at (43, 3),
        // inside the badge, raises the count to 2.
        QTest::mouseClick(&tile, Qt::LeftButton, {}, QPoint(20, 26));
        QCOMPARE(removed, 1);
        QTest::mouseClick(&tile, Qt::LeftButton, {}, QPoint(43, 3));
        QCOMPARE(removed, 2);
    }

    void theAddressIsAskedOnceAndThePreviewFollowsThePointer() {
        FakeTenantServer server;
        const QString imageUrl = server.baseUrl() + QStringLiteral("/files/p.png");
        server.on("GET", "/files/p.png",
                  FakeReply::text(test::pngBytes(QSize(400, 300), QColor(255, 0, 0)), 200, "image/png"));
        // The address request is held, so hover and leave can happen before its answer arrives.
        server.hold("GET", "/vantrel/api/chat/attachment-url",
                    FakeReply::json(QStringLiteral("{\"url\": \"%1\"}").arg(imageUrl).toUtf8()));
        auto client = std::make_shared<api::ApiClient>(server.baseUrl() + QStringLiteral("/vantrel"));
        client->setToken(QStringLiteral("tok"));

        QWidget window;
        window.resize(900, 600);
        // This thumbnail has only a key, so it must ask the server for its address. The key's
        // slash and space show that it reaches the query unchanged.
        auto* first =
            new AttachmentThumb(api::Attachment(QStringLiteral("合影.png"), {}, QStringLiteral("k/1 2")),
                                client, false, {}, &window);
        first->move(300, 60);
        // This thumbnail carries its url directly, so it has no address to ask for.
        auto* second = new AttachmentThumb(api::Attachment(QStringLiteral("b.png"), imageUrl), client, false,
                                           {}, &window);
        second->move(500, 400);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        // Pointer in and out before the address is known: no preview when it arrives.
        QTRY_COMPARE(server.heldCount("GET", "/vantrel/api/chat/attachment-url"), 1);
        hover(first);
        leave(first);
        server.release("GET", "/vantrel/api/chat/attachment-url");
        // addressKnown turns true once the answer is handled. No preview opens then, because the
        // pointer had already left.
        QTRY_VERIFY(first->addressKnown());
        QCOMPARE(first->address(), std::optional<QString>(imageUrl));
        QVERIFY(previews(&window).isEmpty());
        const auto asked = server.last(QStringLiteral("/vantrel/api/chat/attachment-url"));
        QCOMPARE(asked->query.value(QStringLiteral("key")), QStringLiteral("k/1 2"));

        // Near the top: the preview goes below the tile, fitted within 320 × 240.
        hover(first);
        QCOMPARE(previews(&window).size(), 1);
        QWidget* preview = AttachmentThumb::currentPreview();
        QCOMPARE(preview->parentWidget(), &window);
        // At y 60 there is no room for 240 above, so the preview goes below the tile. That gives x
        // = 300 + 20 − 160 = 160 and y = 60 + 40 + 8 = 108.
        QCOMPARE(preview->pos(), QPoint(160, 60 + 40 + 8));
        // The 400 × 300 image is scaled to fit 320 × 240, keeping its 4:3 shape. The preview
        // reaches that size only once the image has loaded, hence the wait.
        QTRY_COMPARE(preview->size(), QSize(320, 240));

        // One preview at a time; leaving removes it.
        hover(second);
        QCOMPARE(previews(&window).size(), 1);
        // The second tile sits at (500, 400): x = 500 + 20 − 160 = 360, and with room above, y =
        // 400 − 248 = 152. The first preview is replaced, not joined.
        QCOMPARE(AttachmentThumb::currentPreview()->pos(), QPoint(360, 400 - 248));
        leave(second);
        QTRY_VERIFY(previews(&window).isEmpty());

        hover(first);
        leave(first);
        // Hovering the first tile again reuses the address it already holds, so the endpoint has
        // still been asked only once.
        QCOMPARE(server.count(QStringLiteral("/vantrel/api/chat/attachment-url")), 1);
        QTRY_VERIFY(previews(&window).isEmpty());
        // The image travelled without the client's credentials.
        QVERIFY(!server.last(QStringLiteral("/files/p.png"))->hasHeader("authorization"));
        QVERIFY(asked->hasHeader("authorization"));
    }

    void failures() {
        FakeTenantServer server;
        server.on("GET", "/vantrel/api/chat/attachment-url", FakeReply::json("{\"error\": \"no\"}", 500));
        auto client = std::make_shared<api::ApiClient>(server.baseUrl() + QStringLiteral("/vantrel"));
        api::ApiClient::Timings fast;
        // Three 1 ms retry delays let the client's retries of the 500 reply finish quickly.
        fast.retryDelays = {std::chrono::milliseconds(1), std::chrono::milliseconds(1),
                            std::chrono::milliseconds(1)};
        client->setTimings(fast);

        QWidget window;
        window.resize(900, 600);
        auto* keyOnly = new AttachmentThumb(
            api::Attachment(QStringLiteral("a.png"), {}, QStringLiteral("k1")), client, false, {}, &window);
        // The url points at a path the server has no reply for, so loading the image fails.
        auto* missing =
            new AttachmentThumb(api::Attachment(QStringLiteral("b.png"), server.baseUrl() + "/missing.png"),
                                client, false, {}, &window);
        missing->move(400, 400);
        window.show();

        // No address: the mark stays, no preview, no error.
        QTRY_VERIFY(keyOnly->addressKnown());
        // A failed lookup still ends with addressKnown true, but with an empty address.
        QVERIFY(!keyOnly->address());
        hover(keyOnly);
        QVERIFY(previews(&window).isEmpty());

        // An image that fails shows "图片加载失败" in its preview.
        hover(missing);
        QWidget* preview = AttachmentThumb::currentPreview();
        QVERIFY(preview);
        auto* failed = preview->findChild<QLabel*>(QStringLiteral("attachmentPreviewFailed"));
        QTRY_VERIFY(failed->isVisible());
        QCOMPARE(failed->text(), QStringLiteral("图片加载失败"));
        // A failed preview is 320 × 120, shorter than a loaded one.
        QCOMPARE(preview->size(), QSize(320, 120));

        // The preview goes with its tile.
        delete missing;
        // Deleting the tile removes its preview at once, with no wait for the event loop.
        QVERIFY(previews(&window).isEmpty());
    }
};

QTEST_MAIN(TstAttachmentThumb)
#include "tst_attachment_thumb.moc"
