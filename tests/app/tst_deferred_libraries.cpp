// The program as shipped opens its heavy libraries when they are first needed, not at its start:
// the login window paints without libcurl (and the TLS, Kerberos, LDAP and SSH libraries that it
// brings), libzip, libsodium or Qt's PDF module mapped; the update check that follows the first
// paint maps libcurl, the first PDF the PDF module, the first secret libsodium, the first
// archive libzip. Checked on this process's own /proc/self/maps.
#include "app/vantrel_desktop_app.h"
#include "core/screens/login_screen.h"
#include "platform/preferences.h"
#include "platform/secret_protection.h"
#include "preview/file_previewer_screen_state.h"
#include "preview/pdf_document.h"
#include "support/fake_tenant_server.h"
#include "update/package_archive.h"

#include <QFile>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>
#include <QtTest>

using namespace vantrel;
using vantrel::test::FakeReply;
using vantrel::test::FakeTenantServer;

namespace {

bool mapped(const char* library) {
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly))
        return false;
    return maps.readAll().contains(QByteArray("/") + library);
}

// Notes whether libcurl was mapped when the watched widget first painted.
class FirstPaint : public QObject {
public:
    bool painted = false;
    bool curlAtPaint = false;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint && !painted) {
            painted = true;
            curlAtPaint = mapped("libcurl.so");
        }
        return false;
    }
};

} // namespace

class TestDeferredLibraries : public QObject {
    Q_OBJECT
private slots:
    void heavyLibrariesWaitForTheirFirstUse() {
        QTemporaryDir dir;
        qputenv("VANTREL_APP_SUPPORT_DIR", dir.path().toUtf8());
        platform::Preferences::useFile(dir.filePath("prefs.ini"));
        FakeTenantServer dist;
        qputenv("VANTREL_DIST_SERVER", dist.baseUrl().toUtf8());
        const QString doc = QStringLiteral("/vantrel/public/app_version.json");
        dist.on("GET", doc, FakeReply::json("{\"version\":\"0.0.1\"}"));

        for (const char* lib :
             {"libcurl.so", "libzip.so", "libsodium.so", "libQt6Pdf.so", "libvantrel_pdf.so"})
            QVERIFY2(!mapped(lib), lib);

        app::VantrelDesktopApp root;
        auto* login = qobject_cast<core::LoginScreen*>(root.findChild<core::LoginScreen*>());
        QVERIFY(login);
        FirstPaint paint;
        login->installEventFilter(&paint);
        root.show();
        QTRY_VERIFY(paint.painted);
        QVERIFY(!paint.curlAtPaint);
        // The update check follows the first frame and opens the HTTP stack.
        QTRY_COMPARE(dist.count(doc), 1);
        QVERIFY(mapped("libcurl.so"));
        for (const char* lib : {"libzip.so", "libsodium.so", "libQt6Pdf.so", "libvantrel_pdf.so"})
            QVERIFY2(!mapped(lib), lib);

        // The first PDF loads the PDF module and Qt's PDF library.
        const QString pdf = dir.filePath("a.pdf");
        {
            QPdfWriter writer(pdf);
            QPainter p(&writer);
            p.drawText(100, 100, QStringLiteral("page"));
        }
        preview::FilePreviewerScreenState state(QStringLiteral("a.pdf"), pdf, {}, {});
        state.init();
        QTRY_VERIFY(!state.loading());
        QVERIFY2(!state.error(), qPrintable(state.error().value_or(QString())));
        QVERIFY(state.document() && state.document()->pageCount() == 1);
        QVERIFY(mapped("libvantrel_pdf.so"));
        QVERIFY(mapped("libQt6Pdf.so"));

        // The first secret loads libsodium, the first archive libzip.
        QVERIFY(!platform::protectSecret(QStringLiteral("secret")).isEmpty());
        QVERIFY(mapped("libsodium.so"));
        QVERIFY(!update::unpackArchive(QByteArray("not an archive"), dir.path()).isEmpty());
        QVERIFY(mapped("libzip.so"));
        qunsetenv("VANTREL_DIST_SERVER");
    }
};

QTEST_MAIN(TestDeferredLibraries)
#include "tst_deferred_libraries.moc"
