// Converts documents with the office suite installed on this machine (Debian's LibreOffice) and
// opens the result with Qt's PDF module. Skips when no suite is installed.

#include "preview_test_env.h"

#include "preview/file_previewer_screen_state.h"
#include "preview/office_converter.h"
#include "preview/pdf_document.h"

#include <QPdfDocument>
#include <QPdfSelection>
#include <QtTest>

using namespace vantrel::preview;
using vantrel::test::PreviewTestEnv;

class TestRealOffice : public QObject {
    Q_OBJECT
private slots:
    void convertsATextFileAndShowsIt() {
        PreviewTestEnv env;
        OfficeConverter::settings().suiteParents = OfficeConverter::defaultSuiteParents();
        // The suite's first start builds its profile; on a loaded machine that alone can pass the
        // program's 90 s limit, which this test does not check.
        OfficeConverter::settings().runTimeout = std::chrono::minutes(4);
        const std::optional<QString> suite = OfficeConverter::systemSoffice();
        if (!suite)
            QSKIP("no office suite installed (scripts/install-deps installs libreoffice-writer-nogui)");

        const QString doc = env.writeFile("会议 notes.txt", "Vantrel preview check\n第二行\n");
        FilePreviewerScreenState state("会议 notes.txt", doc, {}, {});
        state.init();
        QTRY_VERIFY_WITH_TIMEOUT(!state.loading(), 270000);
        QVERIFY2(!state.error(), qPrintable(state.error().value_or(QString())));
        QCOMPARE(state.body().kind, FilePreviewerScreenState::Body::Kind::Pdf);
        QVERIFY(state.document());
        QVERIFY(state.document()->pageCount() >= 1);

        // The same document again comes from the cache.
        const QString cached =
            QDir(OfficeConverter::cacheDir()).filePath(OfficeConverter::cacheKey(doc) + ".pdf");
        QVERIFY(QFileInfo(cached).isFile());
        QPdfDocument pdf;
        QCOMPARE(pdf.load(cached), QPdfDocument::Error::None);
        QVERIFY(pdf.getAllText(0).text().contains(QStringLiteral("Vantrel preview check")));
        QDir cache(OfficeConverter::cacheDir());
        QCOMPARE(cache.entryList({"*.pdf"}, QDir::Files), QStringList{QFileInfo(cached).fileName()});
        QVERIFY(QFileInfo(cache.filePath("lo_profile")).isDir());
    }
};

QTEST_MAIN(TestRealOffice)
#include "tst_real_office.moc"
