// Every way a picture from outside reaches the screen (a message's data image, an image file
// block, a remote image, an SVG drawing inside a drawing, an exercise's figure, a feedback
// attachment, a downloaded file in the previewer), each given an SVG drawing whose <image>s name
// a local file and an image of another host: the file is never opened and the host never asked.
// The check is the kernel's record of opens of that file (see support/file_reads.h), so it sees
// every open however the toolkit makes it; a control read at the start shows the watch is not
// blind.
#include "education/svg_figure.h"
#include "panels/feedback_attachment_tile.h"
#include "preview/file_previewer.h"
#include "preview/file_previewer_screen_state.h"
#include "support/fake_tenant_server.h"
#include "support/file_reads.h"
#include "workbench/image_cache.h"
#include "workbench/image_fixture.h"
#include "workbench/message_body.h"

#include <QLabel>
#include <QTemporaryDir>
#include <QtTest>

using namespace vantrel;
using test::FakeReply;
using test::FakeTenantServer;
using test::FileReads;
using workbench::CachedImage;
using workbench::ImageCache;

namespace {

QByteArray base64Address(const QByteArray& bytes, const char* type) {
    return test::dataAddress(bytes, QLatin1String(type)).toLatin1();
}

// A 40 × 40 drawing: a blue ground under `images`, each covering the whole drawing.
QByteArray drawing(const QList<QByteArray>& images) {
    QByteArray svg = R"(<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink")"
                     R"( width="40" height="40"><rect width="40" height="40" fill="#0000ff"/>)";
    for (const QByteArray& href : images)
        svg += R"(<image x="0" y="0" width="40" height="40" xlink:href=")" + href + "\"/>";
    return svg + "</svg>";
}

} // namespace

class TstOutsideImages : public QObject {
    Q_OBJECT
    QTemporaryDir dir;
    QString file; // a red picture that nothing may open
    std::unique_ptr<FakeTenantServer> server;
    std::unique_ptr<FakeTenantServer> elsewhere; // a host that no picture names by its own address

    // A drawing that names the file directly, in the ways a path can be written, and an image of
    // another host.
    QByteArray namingTheFile() const {
        return drawing({QFile::encodeName(file), QUrl::fromLocalFile(file).toEncoded(),
                        " " + QFile::encodeName(file),
                        (elsewhere->baseUrl() + QStringLiteral("/x.png")).toUtf8()});
    }
    // A clean drawing that embeds one that names the file, and one that embeds that again.
    QByteArray nestingTheFile() const {
        const QByteArray inner = base64Address(namingTheFile(), "image/svg+xml");
        return drawing({inner, base64Address(drawing({inner}), "image/svg+xml")});
    }

    // A message's images, drawn once they have loaded or failed.
    void drawMessage(const QString& text, const QString& address) {
        workbench::MessageBody body(text);
        body.resize(500, qMax(1, body.heightForWidth(500)));
        body.show();
        QTRY_VERIFY(ImageCache::instance().find(address));
        QTRY_VERIFY(ImageCache::instance().find(address)->state() != CachedImage::State::Loading);
        body.resize(500, qMax(1, body.heightForWidth(500)));
        body.grab();
    }

private slots:
    void initTestCase() {
        QVERIFY(dir.isValid());
        file = dir.filePath(QStringLiteral("secret.png"));
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(test::pngBytes(QSize(40, 40), Qt::red));
        out.close();
        FileReads control(file);
        QVERIFY(control.isWatching());
        QVERIFY(!QImage(file).isNull());
        QVERIFY(control.take() > 0);
        server = std::make_unique<FakeTenantServer>();
        elsewhere = std::make_unique<FakeTenantServer>();
    }

    void noPictureOpensALocalFile_data() {
        QTest::addColumn<QString>("form");
        for (const char* form :
             {"svg as data:image/png", "svg in an image file block", "svg at a remote .png",
              "svg nested in svg", "svg in an exercise figure", "svg in a feedback tile",
              "svg at a feedback tile's .png", "svg as a downloaded .png in the previewer"})
            QTest::newRow(form) << QString::fromLatin1(form);
    }
    void noPictureOpensALocalFile() {
        QFETCH(QString, form);
        // Each form its own bytes, so that no picture comes from the cache of an earlier one.
        const QByteArray svg = namingTheFile() + "<!-- " + form.toUtf8() + " -->";
        FileReads reads(file);
        QVERIFY(reads.isWatching());
        static int served = 0;
        const QString path = QStringLiteral("/files/%1").arg(++served);

        if (form == u"svg as data:image/png") {
            const QString address = QString::fromLatin1(base64Address(svg, "image/png"));
            drawMessage(QStringLiteral("看图：\n\n![](%1)").arg(address), address);
        } else if (form == u"svg in an image file block") {
            const QString payload = QString::fromLatin1(svg.toBase64());
            drawMessage(
                QStringLiteral("附件：<file name=\"chart.png\" type=\"image/png\">%1</file>").arg(payload),
                QStringLiteral("data:image/png;base64,") + payload);
        } else if (form == u"svg at a remote .png") {
            server->on("GET", path + ".png", FakeReply::text(svg, 200, "image/png"));
            const QString address = server->baseUrl() + path + ".png";
            drawMessage(QStringLiteral("![](%1)").arg(address), address);
            QCOMPARE(server->count(path + ".png"), 1);
        } else if (form == u"svg nested in svg") {
            const QString address = QString::fromLatin1(base64Address(nestingTheFile(), "image/svg+xml"));
            drawMessage(QStringLiteral("![](%1)").arg(address), address);
            QCOMPARE(ImageCache::instance().find(address)->state(), CachedImage::State::Ready);
        } else if (form == u"svg in an exercise figure") {
            const QByteArray figure =
                drawing({QFile::encodeName(file), base64Address(nestingTheFile(), "image/svg+xml")});
            education::FigureBox box(figure);
            box.resize(60, box.sizeHint().height());
            box.show();
            const QImage drawn = box.grab().toImage();
            QVERIFY(!drawn.isNull());
            // The blue ground is drawn; nothing of the red file is.
            bool red = false;
            for (int y = 0; y < drawn.height(); ++y)
                for (int x = 0; x < drawn.width(); ++x)
                    red = red || drawn.pixelColor(x, y) == QColor(Qt::red);
            QVERIFY(!red);
        } else if (form == u"svg in a feedback tile" || form == u"svg at a feedback tile's .png") {
            const bool drawingKind = form == u"svg in a feedback tile";
            const QString name = drawingKind ? QStringLiteral("chart.svg") : QStringLiteral("chart.png");
            const QByteArray body =
                drawingKind
                    ? drawing({QFile::encodeName(file), base64Address(nestingTheFile(), "image/svg+xml")})
                    : svg;
            server->on("GET", path + "/" + name,
                       FakeReply::text(body, 200, drawingKind ? "image/svg+xml" : "image/png"));
            api::Attachment attachment(name, server->baseUrl() + path + "/" + name, name);
            panels::FeedbackAttachmentTile tile(attachment, 300, false);
            tile.show();
            auto* picture = tile.findChild<QLabel*>(QStringLiteral("attachmentPicture"));
            QVERIFY(picture);
            QTRY_VERIFY(tile.showsPicture() || !picture->text().isEmpty());
            QCOMPARE(server->count(path + "/" + name), 1);
        } else {
            const QString downloaded = dir.filePath(QStringLiteral("download-%1.png").arg(served));
            QFile out(downloaded);
            QVERIFY(out.open(QIODevice::WriteOnly));
            out.write(svg);
            out.close();
            preview::FilePreviewerScreen screen(QStringLiteral("chart.png"),
                                                preview::PreviewSource::chosenByUser(downloaded));
            screen.resize(900, 600);
            screen.show();
            QTRY_VERIFY(!screen.state()->loading());
            screen.grab();
        }
        QCOMPARE(reads.take(), 0);
        QCOMPARE(elsewhere->requests().size(), 0);
    }
};

QTEST_MAIN(TstOutsideImages)
#include "tst_outside_images.moc"
