// Where the PDF module comes from: the program's own folder only, its metadata read before any of
// its code runs. This test runs from a folder without the module, with a stranger's module (one
// that notes when its code runs) on Qt's plugin path (tests/CMakeLists.txt): opening a PDF fails
// with a text that says so, the previewer shows it in its fallback, the stranger's code never
// runs, and nothing crashes.
#include "preview_test_env.h"

#include "preview/file_previewer_screen_state.h"
#include "preview/pdf_document.h"

#include <QDir>
#include <QFileInfo>
#include <QPainter>
#include <QPdfWriter>
#include <QtTest>

using namespace vantrel::preview;
using vantrel::test::PreviewTestEnv;

namespace {

const QString kDecoys = QStringLiteral(VANTREL_DECOY_PDF_DIR);

void writePdf(const QString& path) {
    QPdfWriter writer(path);
    QPainter p(&writer);
    p.drawText(100, 100, QStringLiteral("page"));
}

// The decoys whose code has run since `markers` was handed to them.
QStringList ran(const QTemporaryDir& markers) {
    return QDir(markers.path()).entryList(QDir::Files);
}

} // namespace

class TestPdfModule : public QObject {
    Q_OBJECT
private slots:
    void onlyTheProgramsFolderIsSearched() {
        QTemporaryDir markers;
        qputenv("VANTREL_DECOY_MARKERS", markers.path().toLocal8Bit());
        // The stranger is where QT_PLUGIN_PATH points, under the module's own name.
        const QString stranger = QDir(kDecoys + QStringLiteral("/pdf_module")).canonicalPath();
        QVERIFY(QFileInfo::exists(stranger + QStringLiteral("/libvantrel_pdf.so")));
        QVERIFY2(QCoreApplication::libraryPaths().contains(stranger),
                 qPrintable(QCoreApplication::libraryPaths().join(u' ')));

        PreviewTestEnv env;
        const QString pdf = env.writeFile("报告.pdf", "");
        writePdf(pdf);
        QString why;
        QVERIFY(!pdfModule(&why));
        QCOMPARE(why, QStringLiteral("无法加载 PDF 组件：在 %1 中找不到 libvantrel_pdf.so")
                          .arg(QDir::toNativeSeparators(QCoreApplication::applicationDirPath())));
        QCOMPARE(ran(markers), QStringList());

        FilePreviewerScreenState state(QStringLiteral("报告.pdf"), pdf, {}, {});
        state.init();
        QTRY_VERIFY(!state.loading());
        QVERIFY(!state.document());
        const FilePreviewerScreenState::Body body = state.body();
        QCOMPARE(body.kind, FilePreviewerScreenState::Body::Kind::Fallback);
        QCOMPARE(body.text, QStringLiteral("预览失败：无法打开 PDF 文档：") + why);
        QCOMPARE(ran(markers), QStringList());
    }

    // What the loader does with what it finds in a folder. The decoy with the module's own
    // metadata shows that a decoy that is loaded does leave its mark.
    void whatAFolderHolds_data() {
        QTest::addColumn<QString>("folder"); // "" for an empty folder
        QTest::addColumn<bool>("loaded");
        QTest::addColumn<QString>("error"); // %1: the module's file
        QTest::addColumn<QStringList>("ran");
        QTest::newRow("nothing") << QString() << false
                                 << QStringLiteral("无法加载 PDF 组件：在 %1 中找不到 libvantrel_pdf.so")
                                 << QStringList();
        QTest::newRow("a plugin of another kind")
            << kDecoys + QStringLiteral("/other_plugin") << false
            << QStringLiteral("PDF 组件 %1 不是本程序的版本") << QStringList();
        QTest::newRow("a library without plugin metadata")
            << kDecoys + QStringLiteral("/plain_library") << false
            << QStringLiteral("PDF 组件 %1 不是本程序的版本") << QStringList();
        QTest::newRow("a library with the module's metadata")
            << kDecoys + QStringLiteral("/pdf_module") << true << QString()
            << QStringList{QStringLiteral("decoy-pdf-module")};
        QTest::newRow("the program's module")
            << QStringLiteral(VANTREL_PDF_MODULE_DIR) << true << QString() << QStringList();
    }
    void whatAFolderHolds() {
        QFETCH(QString, folder);
        QFETCH(bool, loaded);
        QFETCH(QString, error);
        QFETCH(QStringList, ran);
        QTemporaryDir markers;
        qputenv("VANTREL_DECOY_MARKERS", markers.path().toLocal8Bit());
        QTemporaryDir empty;
        if (folder.isEmpty())
            folder = empty.path();
        QString why;
        PdfModule* module = loadPdfModule(folder, &why);
        QCOMPARE(module != nullptr, loaded);
        const QFileInfo file(folder + QStringLiteral("/libvantrel_pdf.so"));
        QCOMPARE(why, error.isEmpty() ? QString()
                                      : error.arg(QDir::toNativeSeparators(
                                            file.exists() ? file.canonicalFilePath() : folder)));
        QCOMPARE(::ran(markers), ran);
        if (folder == QLatin1String(VANTREL_PDF_MODULE_DIR)) {
            // The module found this way works.
            PreviewTestEnv env;
            const QString pdf = env.writeFile("a.pdf", "");
            writePdf(pdf);
            std::unique_ptr<PdfDocument> document(module->createDocument(nullptr));
            QCOMPARE(document->load(pdf), PdfDocument::Error::None);
            QCOMPARE(document->pageCount(), 1);
        }
    }

    // The module is the file of its exact installed name: a file named after it without the
    // platform's prefix and suffix (which Qt's loader would try first) is never loaded.
    void onlyTheExactFileName_data() {
        QTest::addColumn<bool>("withModule"); // the program's module beside the bare name
        QTest::newRow("the bare name alone") << false;
        QTest::newRow("the bare name beside the module") << true;
    }
    void onlyTheExactFileName() {
        QFETCH(bool, withModule);
        QTemporaryDir markers;
        qputenv("VANTREL_DECOY_MARKERS", markers.path().toLocal8Bit());
        QTemporaryDir folder;
        // A library with the module's own metadata that leaves its mark when its code runs.
        QVERIFY(QFile::copy(kDecoys + QStringLiteral("/pdf_module/libvantrel_pdf.so"),
                            folder.filePath(QStringLiteral("vantrel_pdf"))));
        if (withModule)
            QVERIFY(QFile::copy(QStringLiteral(VANTREL_PDF_MODULE_DIR "/libvantrel_pdf.so"),
                                folder.filePath(QStringLiteral("libvantrel_pdf.so"))));
        QString why;
        PdfModule* module = loadPdfModule(folder.path(), &why);
        QCOMPARE(module != nullptr, withModule);
        QCOMPARE(why, withModule ? QString()
                                 : QStringLiteral("无法加载 PDF 组件：在 %1 中找不到 libvantrel_pdf.so")
                                       .arg(QDir::toNativeSeparators(folder.path())));
        QCOMPARE(ran(markers), QStringList());
    }
};

QTEST_MAIN(TestPdfModule)
#include "tst_pdf_module.moc"
