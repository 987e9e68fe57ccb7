// A PDF module that cannot be found: opening a PDF fails with a text that says so, the previewer
// shows it in its fallback, and nothing crashes.
#include "preview_test_env.h"

#include "preview/file_previewer_screen_state.h"
#include "preview/pdf_document.h"

#include <QPainter>
#include <QPdfWriter>
#include <QtTest>

using namespace vantrel::preview;
using vantrel::test::PreviewTestEnv;

class TestPdfModule : public QObject {
    Q_OBJECT
private slots:
    void aMissingModuleFailsClearly() {
        QTemporaryDir nowhere;
        QCoreApplication::setLibraryPaths(
            {nowhere.path()}); // the module is neither there nor beside the test
        PreviewTestEnv env;
        const QString pdf = env.writeFile("报告.pdf", "");
        {
            QPdfWriter writer(pdf);
            QPainter p(&writer);
            p.drawText(100, 100, QStringLiteral("page"));
        }
        QString why;
        QVERIFY(!pdfModule(&why));
        QVERIFY2(why.startsWith(QStringLiteral("无法加载 PDF 组件：")), qPrintable(why));
        QVERIFY2(why.contains(QStringLiteral("vantrel_pdf")), qPrintable(why));

        FilePreviewerScreenState state(QStringLiteral("报告.pdf"), pdf, {}, {});
        state.init();
        QTRY_VERIFY(!state.loading());
        QVERIFY(!state.document());
        const FilePreviewerScreenState::Body body = state.body();
        QCOMPARE(body.kind, FilePreviewerScreenState::Body::Kind::Fallback);
        QCOMPARE(body.text, QStringLiteral("预览失败：无法打开 PDF 文档：") + why);
    }
};

QTEST_MAIN(TestPdfModule)
#include "tst_pdf_module.moc"
