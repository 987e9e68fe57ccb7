// The program's own files, walked through the real program: a profile left by an older version
// (readable by every local user, with a converted copy of a document in its preview cache) is the
// user's alone once the program has started, and a document that the host hands over is converted,
// shown, and kept where only the user can read it.
#include "walk_fixture.h"

#include "app/open_file_handler.h"
#include "platform/private_files.h"
#include "preview/file_previewer.h"
#include "preview/file_previewer_screen_state.h"
#include "preview/lo_installer.h"
#include "preview/pdf_document.h"
#include "preview/office_converter.h"

#include <sys/stat.h>

using namespace vantrel;
using namespace vantrel::test;

class ProfileWalk : public QObject, public WalkFixture {
    Q_OBJECT

    static void chmod(const QString& path, int mode) {
        QVERIFY(::chmod(QFile::encodeName(path).constData(), mode_t(mode)) == 0);
    }
    static void write(const QString& path, const QByteArray& bytes) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }

private slots:
    void init() {
        setUpWalk();
        tenant->addAccount(QStringLiteral("zhangwei"), QStringLiteral("secret"),
                           J("{'id':8,'username':'zhangwei','display_name':'张伟','role':'member'}"));
    }
    void cleanup() { tearDownWalk(); }

    void previewedDocumentsStayPrivate() {
        // What an older version left: every folder 0755 and a cached copy 0644, the stand-in office
        // suite in the installer's folder.
        const QString profile = qEnvironmentVariable("VANTREL_APP_SUPPORT_DIR");
        const QString cache = profile + QStringLiteral("/office_preview_cache");
        const QString suite = profile + QStringLiteral("/libreoffice");
        const QString oldCopy = cache + QStringLiteral("/contract.docx-10-20.pdf");
        write(oldCopy, "%PDF-1.4 old");
        const QString soffice = preview::LoInstaller::exeIn(suite);
        QDir().mkpath(QFileInfo(soffice).absolutePath());
        QVERIFY(QFile::copy(qEnvironmentVariable("VANTREL_TEST_PROGRAMS") + QStringLiteral("/fake-soffice"),
                            soffice));
        for (const QString& folder : {profile, cache, suite})
            chmod(folder, 0755);
        chmod(oldCopy, 0644);

        if (!startSignedIn(QStringLiteral("zhangwei"), QStringLiteral("secret")))
            return;
        for (const QString& folder : {profile, cache, suite})
            QCOMPARE(platform::fileModeBits(folder), 0700);
        QCOMPARE(platform::fileModeBits(oldCopy), 0600);
        QCOMPARE(platform::fileModeBits(soffice) & 0100, 0100); // the suite still runs

        // The host hands a document over: it is converted and shown on top of the workbench.
        const QString document = dir->filePath(QStringLiteral("salary.txt"));
        write(document, "张伟 12000\n");
        root->openFileHandler().handle(QStringLiteral("openFile"), document);
        preview::FilePreviewerScreen* previewer = nullptr;
        WALK_VERIFY((previewer = qobject_cast<preview::FilePreviewerScreen*>(top())));
        WALK_VERIFY(!previewer->state()->loading());
        QVERIFY2(previewer->state()->document(), qPrintable(previewer->state()->body().text));
        QCOMPARE(previewer->state()->document()->pageCount(), 1);

        const QString copy =
            QDir(cache).filePath(preview::OfficeConverter::cacheKey(document) + QStringLiteral(".pdf"));
        QVERIFY(QFileInfo(copy).isFile());
        QCOMPARE(platform::fileModeBits(copy), 0600);
        QCOMPARE(platform::fileModeBits(cache), 0700);

        clickNamed(QStringLiteral("backButton"));
        WALK_VERIFY(workbench());
    }
};

QTEST_MAIN(ProfileWalk)
#include "tst_profile_walk.moc"
