/*
 * Exercises the file previewer with Qt Test at three levels: free helpers that classify a path,
 * name a downloaded copy and format a progress line; FilePreviewerScreenState, which builds a body
 * from a local file, a downloaded address or an office conversion; and the FilePreviewerScreen
 * widgets drawn from that state. init() gives each test a fresh PreviewTestEnv and
 * FakeTenantServer. Every launch goes to a handler that records the URL in launched, so tests
 * assert on what would have opened. State tests start preparation and wait for loading() to turn
 * false before reading body(), path() or the action flags. Screen tests find child widgets by
 * object name, so those names are part of what is checked.
 */
#include "preview_test_env.h"
#include "support/fake_tenant_server.h"
#include "zip_maker.h"

#include "platform/launcher.h"
#include "platform/private_files.h"
#include "preview/file_previewer.h"
#include "preview/file_previewer_screen_state.h"
#include "preview/lo_installer.h"
#include "preview/pdf_pages_view.h"
#include "ui/display_helpers.h"
#include "ui/notice.h"

#include <QCryptographicHash>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPdfDocument>
#include <QPdfWriter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QToolButton>
#include <QtTest>
#include <functional>
#include <map>

using namespace vantrel::preview;
using vantrel::test::FakeReply;
using vantrel::test::FakeTenantServer;
using vantrel::test::PreviewTestEnv;
using Body = FilePreviewerScreenState::Body;
using Kind = FilePreviewerScreenState::Body::Kind;

// Registers PreviewKind with the meta-type system so a QTest data column can hold it and QFETCH
// can read it back.
Q_DECLARE_METATYPE(PreviewKind)

namespace {

// Writes a PDF with the given number of pages, each showing "page N" at (100,100). newPage runs
// only between pages, so pages = 6 yields exactly six. The painter is declared after the writer,
// so it is destroyed first and painting ends before the writer goes away.
void writePdf(const QString& path, int pages = 1) {
    QPdfWriter writer(path);
    QPainter painter(&writer);
    for (int i = 0; i < pages; ++i) {
        if (i > 0)
            writer.newPage();
        painter.drawText(100, 100, QStringLiteral("page %1").arg(i + 1));
    }
}

// Starts the state's preparation and waits until it has ended.
void prepare(FilePreviewerScreenState& state) {
    // Preparation may run asynchronously. QTRY spins the event loop so queued replies and finished
    // signals are delivered. The 20 s limit leaves room for a conversion that runs an external
    // program.
    state.init();
    QTRY_VERIFY_WITH_TIMEOUT(!state.loading(), 20000);
}

} // namespace

// Each test runs against a per-test environment and fake server, and records launches instead of
// opening anything on the desktop.
class TestFilePreviewer : public QObject {
    Q_OBJECT

    std::unique_ptr<PreviewTestEnv> env;
    // Answers every request the previewer makes. A path with no registered reply fails, which
    // several tests rely on.
    std::unique_ptr<FakeTenantServer> server;
    // Every URL handed to the launcher, in call order; cleared in init() so counts are per test.
    QList<QUrl> launched;

private slots:
    void init() {
        env = std::make_unique<PreviewTestEnv>();
        server = std::make_unique<FakeTenantServer>();
        // No office suite anywhere and no manifest: the engine card is the outcome for office files.
        qputenv("VANTREL_DIST_SERVER", server->baseUrl().toUtf8());
        launched.clear();
        // The handler returns true, like a desktop that accepts every URL. Tests that need a
        // refusal install their own handler returning false.
        vantrel::platform::Launcher::setHandler([this](const QUrl& url) {
            launched << url;
            return true;
        });
    }
    void cleanup() {
        // The handler is cleared first so no callback that captures this outlives the test. The
        // server and environment are then torn down, and the variable is unset so later tests do
        // not inherit the old address.
        vantrel::platform::Launcher::setHandler({});
        server.reset();
        env.reset();
        qunsetenv("VANTREL_DIST_SERVER");
    }

    // Each row pairs a path with the kind expected from its extension alone. Matching ignores case
    // (PDF, JPEG). txt and csv go through the office conversion rather than the text view. html is
    // shown as text. heic and a name with no dot fall to Other.
    void kindsByExtension_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<PreviewKind>("kind");
        QTest::newRow("pdf in capitals") << "/d/report.PDF" << PreviewKind::Pdf;
        QTest::newRow("txt is converted") << "notes.txt" << PreviewKind::Office;
        QTest::newRow("csv is converted") << "t.csv" << PreviewKind::Office;
        QTest::newRow("pptx") << "deck.pptx" << PreviewKind::Office;
        QTest::newRow("jpeg") << "photo.JPEG" << PreviewKind::Image;
        QTest::newRow("webp") << "a.webp" << PreviewKind::Image;
        QTest::newRow("yaml") << "config.yaml" << PreviewKind::Text;
        QTest::newRow("html") << "page.html" << PreviewKind::Text;
        QTest::newRow("heic") << "photo.heic" << PreviewKind::Other;
        QTest::newRow("no extension") << "123_附件" << PreviewKind::Other;
    }
    // previewKindOf judges the path string only, so none of these files need to exist.
    void kindsByExtension() {
        QFETCH(QString, path);
        QFETCH(PreviewKind, kind);
        QCOMPARE(previewKindOf(path), kind);
    }

    // With id 42, the name is "42_" followed by the cleaned title. Each blank, non-ASCII character
    // or path separator becomes one '_', while dots stay. So "报告 final.docx" gives three
    // underscores before "final". "../..\\etc/passwd" keeps its dots but loses both kinds of
    // slash. An emoji, two UTF-16 units, still yields a single '_'.
    void downloadNames_data() {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("name");
        QTest::newRow("chinese and a blank")
            << QStringLiteral("报告 final.docx") << QStringLiteral("42____final.docx");
        QTest::newRow("no extension") << QStringLiteral("附件") << QStringLiteral("42___");
        QTest::newRow("separators") << QStringLiteral("../..\\etc/passwd")
                                    << QStringLiteral("42_.._.._etc_passwd");
        QTest::newRow("emoji is one character") << QStringLiteral("a😀.png") << QStringLiteral("42_a_.png");
        // 300 x's plus ".pdf" is 304 characters. The expected 183 is "42_" plus 176 x's plus
        // ".pdf", so the title part is cut to 180 characters and the extension survives.
        QTest::newRow("long keeps its end")
            << QString(300, 'x') + ".pdf" << QStringLiteral("42_") + QString(176, 'x') + ".pdf";
    }
    // downloadName is static and needs no state instance; the id here is always 42.
    void downloadNames() {
        QFETCH(QString, title);
        QFETCH(QString, name);
        QCOMPARE(FilePreviewerScreenState::downloadName(title, 42), name);
    }

    // The percentage is rounded to a whole number: 2 of 3 bytes gives 67%. Sizes are bytes /
    // 1048576 with one decimal, so 2 and 3 bytes both print 0.0. Two spaces separate percent from
    // sizes.
    void progressLines_data() {
        QTest::addColumn<qint64>("received");
        QTest::addColumn<qint64>("total");
        QTest::addColumn<QString>("line");
        QTest::newRow("half") << qint64(150) * 1048576 << qint64(300) * 1048576 << "50%  150.0 / 300.0 MB";
        QTest::newRow("start") << qint64(0) << qint64(1048576) << "0%  0.0 / 1.0 MB";
        QTest::newRow("rounded") << qint64(2) << qint64(3) << "67%  0.0 / 0.0 MB";
        // The percentage is not clamped: 3 MiB received of an announced 2 MiB gives 150%.
        QTest::newRow("more than announced") << qint64(3145728) << qint64(2097152) << "150%  3.0 / 2.0 MB";
    }
    void progressLines() {
        QFETCH(qint64, received);
        QFETCH(qint64, total);
        QFETCH(QString, line);
        QCOMPARE(FilePreviewerScreenState::progressLine(received, total), line);
    }

    // The kind column holds an int because only PreviewKind, not Body::Kind, is registered as a
    // meta-type. An empty text column marks the image row, where only a fixed message prefix is
    // compared.
    void localFiles_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("text");
        QTest::newRow("yaml as text")
            << "config.yaml" << QByteArray("a: 1\nb: [x]\n") << int(Kind::Text) << "a: 1\nb: [x]\n";
        QTest::newRow("html markup stays text")
            << "page.html" << QByteArray("<b>粗体</b>") << int(Kind::Text) << QStringLiteral("<b>粗体</b>");
        // The bytes 0xFF and 0xFE cannot occur in UTF-8, so a .log file containing them gets the
        // fallback body with a read error rather than a text view.
        QTest::newRow("invalid utf-8") << "app.log" << QByteArray("ok \xff\xfe bad") << int(Kind::Fallback)
                                       << QStringLiteral("无法读取文本：文件不是有效的 UTF-8 文本");
        QTest::newRow("unsupported") << "photo.heic" << QByteArray("....") << int(Kind::Fallback)
                                     << QStringLiteral("该文件类型暂不支持应用内预览");
        QTest::newRow("broken pdf") << "bad.pdf" << QByteArray("not a pdf") << int(Kind::Fallback)
                                    << QStringLiteral("预览失败：无法打开 PDF 文档：不是有效的 PDF 文件");
        QTest::newRow("broken image")
            << "x.png" << QByteArray("not a png") << int(Kind::Fallback) << QString();
    }
    // Each row writes a local file, previews it with no download or original address, then checks
    // the body and the external-open path.
    void localFiles() {
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        QFETCH(int, kind);
        QFETCH(QString, text);
        const QString path = env->writeFile(name, content);
        // The arguments are the title, the local path, the download address and the original's
        // address, as the other tests use them. Here only the local path is given.
        FilePreviewerScreenState state(name, path, {}, {});
        prepare(state);
        QCOMPARE(state.path(), path);
        const Body body = state.body();
        QCOMPARE(int(body.kind), kind);
        if (!text.isEmpty())
            QCOMPARE(body.text, text);
        else
            QVERIFY(body.text.startsWith(QStringLiteral("无法读取图片：")));
        // The body offers no open button here because no download address was given.
        QVERIFY(!body.openButton); // no download address
        QVERIFY(state.actionEnabled());
        QCOMPARE(state.actionToolTip(), QStringLiteral("用其他应用打开"));
        // A risky type such as the html row is refused by openExternal and launches only through
        // confirmOpen. Either way, the local file's URL is launched exactly once.
        if (FilePreviewerScreenState::riskyTypeOf(path)) // a web page asks first
            QVERIFY(!state.openExternal() && state.confirmOpen());
        else
            QVERIFY(state.openExternal());
        QCOMPARE(launched, QList<QUrl>{QUrl::fromLocalFile(path)});
    }

    // Checks that a real PDF and a real PNG reach their own body kinds. The upper-case .PDF
    // extension still selects the PDF path.
    void pdfAndImage() {
        const QString pdf = env->dir.filePath("report.PDF");
        writePdf(pdf);
        FilePreviewerScreenState pdfState("report.PDF", pdf, {}, {});
        prepare(pdfState);
        QCOMPARE(pdfState.body().kind, Kind::Pdf);
        // document() exposes the loaded PDF, which has exactly the one page writePdf drew.
        QVERIFY(pdfState.document());
        QCOMPARE(pdfState.document()->pageCount(), 1);

        const QString png = env->dir.filePath("photo.png");
        // A 40x30 red image is enough for QImage::save, which picks PNG from the .png suffix.
        QImage image(40, 30, QImage::Format_RGB32);
        image.fill(Qt::red);
        QVERIFY(image.save(png));
        FilePreviewerScreenState imageState("photo.png", png, {}, {});
        prepare(imageState);
        QCOMPARE(imageState.body().kind, Kind::Image);
    }

    // A fake suite is installed with DELAY_MS = 400, so the conversion runs long enough for the
    // busy body to be observed. A .txt file is office-kind, so it goes through the suite.
    void officeFileThroughTheInstalledSuite() {
        env->installFakeSuite(env->installerFolder(), {{"DELAY_MS", "400"}});
        const QString doc = env->writeFile("notes.txt", "plain words");
        FilePreviewerScreenState state("notes.txt", doc, {}, {});
        state.init();
        // While the suite runs: no progress line, only the hint that the engine is being prepared.
        QTRY_COMPARE(state.stage(), QStringLiteral("ready"));
        const Body busy = state.body();
        QCOMPARE(busy.kind, Kind::Loading);
        QVERIFY(!busy.progress);
        QCOMPARE(busy.text, QStringLiteral("正在准备预览…"));
        QCOMPARE(busy.hint, QStringLiteral("（正在准备文档引擎）"));
        QTRY_VERIFY_WITH_TIMEOUT(!state.loading(), 20000);
        QCOMPARE(state.body().kind, Kind::Pdf);
        // Once the PDF body is shown, the stage is cleared to nullopt.
        QCOMPARE(state.stage(), std::nullopt);
        // runs() counts invocations of the fake suite: one file, one conversion.
        QCOMPARE(env->runs().size(), 1);
    }

    // The state is deleted while its conversion runs. The converted PDF still appears in the
    // cache, named cacheKey(doc) + ".pdf" under cacheDir(), and the deleted state is not touched.
    void closedWhileConvertingDropsTheResult() {
        env->installFakeSuite(env->installerFolder(), {{"DELAY_MS", "300"}});
        const QString doc = env->writeFile("memo.docx", "x");
        auto* state = new FilePreviewerScreenState("memo.docx", doc, {}, {});
        state->init();
        QTRY_COMPARE(state->stage(), QStringLiteral("ready"));
        delete state;
        const QString cached =
            QDir(OfficeConverter::cacheDir()).filePath(OfficeConverter::cacheKey(doc) + ".pdf");
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(cached), 10000);
    }

    // Closed (the user went back) while its file downloads: the download's end touches nothing
    // of the screen that has gone, and no copy is left behind.
    void closedWhileDownloadingDropsTheFile() {
        // hold keeps the request pending until release, so the state can be deleted while its
        // download is still in flight.
        server->hold("GET", "/files/big", FakeReply::text("line one\n"));
        auto* state = new FilePreviewerScreenState("big.log", {}, server->baseUrl() + "/files/big", {});
        state->init();
        // The state is not deleted until the server has actually seen the request.
        QTRY_COMPARE(server->count("/files/big"), 1);
        delete state;
        server->release("GET", "/files/big");
        // The released reply needs event-loop time to arrive and be handled before the folder is
        // inspected.
        QTest::qWait(200);
        // The private temporary folder holds no files afterwards: the half-finished copy is not
        // left behind.
        QCOMPARE(QDir(vantrel::platform::privateTempDir()).entryList(QDir::Files), QStringList());
    }

    // The kind comes from the title, not the URL path or content: "附件" has no extension, so its
    // text content still ends on the unsupported fallback. A 404 ends on the download-failed
    // fallback that names the status.
    void downloadedFiles_data() {
        QTest::addColumn<QString>("title");
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("text");
        QTest::newRow("text file") << QStringLiteral("日志.log") << 200 << int(Kind::Text) << "line one\n";
        QTest::newRow("kind comes from the title") << QStringLiteral("附件") << 200 << int(Kind::Fallback)
                                                   << QStringLiteral("该文件类型暂不支持应用内预览");
        QTest::newRow("not found") << QStringLiteral("a.log") << 404 << int(Kind::Fallback)
                                   << QStringLiteral("预览失败：下载失败 HTTP 404");
    }
    void downloadedFiles() {
        QFETCH(QString, title);
        QFETCH(int, status);
        QFETCH(int, kind);
        QFETCH(QString, text);
        // on registers a standing reply, served with the row's status.
        server->on("GET", "/files/7", FakeReply::text("line one\n", status));
        // The query string must reach the server unchanged; the sig value is checked below.
        const QString url = server->baseUrl() + "/files/7?sig=abc";
        FilePreviewerScreenState state(title, {}, url, url);
        prepare(state);
        QCOMPARE(int(state.body().kind), kind);
        QCOMPARE(state.body().text, text);
        QCOMPARE(server->last("/files/7")->query.value("sig"), QStringLiteral("abc"));
        if (status == 200) {
            // Copies are named with 16 digits, '_', then downloadName(title, 0) minus its "0_"
            // prefix. For "日志.log" that is "0___.log" cut to "__.log", so the name must match 16
            // digits then "___.log".
            const QString name = QFileInfo(*state.path()).fileName();
            QVERIFY2(QRegularExpression(
                         "^\\d{16}_" +
                         QRegularExpression::escape(FilePreviewerScreenState::downloadName(title, 0).mid(2)) +
                         "$")
                         .match(name)
                         .hasMatch(),
                     qPrintable(name));
            // In this user's private folder, not loose in the shared temporary folder.
            const QString folder = QFileInfo(*state.path()).absolutePath();
            // The copy lies directly in privateTempDir(), whose parent is the environment's temp
            // folder. The folder mode is 0700 and the file mode 0600.
            QCOMPARE(folder, QFileInfo(vantrel::platform::privateTempDir()).absoluteFilePath());
            QCOMPARE(QFileInfo(folder).absolutePath(), QFileInfo(env->temp).absoluteFilePath());
            QCOMPARE(vantrel::platform::fileModeBits(folder), 0700);
            QCOMPARE(vantrel::platform::fileModeBits(*state.path()), 0600);
        } else {
            // A failed download leaves no local path, so the app-bar action is disabled.
            QCOMPARE(state.path(), std::nullopt);
            QVERIFY(!state.actionEnabled());
        }
        // The fallback offers the system's program; without a local copy it opens the address.
        QCOMPARE(state.body().openButton, kind == int(Kind::Fallback));
        // With an original address given, download-original is always shown. openFromFallback
        // launches the local copy when there is one, else the download address itself.
        QVERIFY(state.showsDownloadOriginal());
        QVERIFY(state.openFromFallback());
        QCOMPARE(launched.last(), status == 200 ? QUrl::fromLocalFile(*state.path()) : QUrl(url));
    }

    // The server never answers until release, so preparation ends only through the 300 ms download
    // timeout set by setTimings.
    void downloadTimesOut() {
        server->hold("GET", "/slow", FakeReply::text("x"));
        FilePreviewerScreenState state("a.log", {}, server->baseUrl() + "/slow", {});
        state.setTimings({.downloadTimeout = std::chrono::milliseconds(300)});
        prepare(state);
        // Releasing the held request afterwards leaves the server with no pending reply at
        // teardown.
        server->release("GET", "/slow");
        QCOMPARE(state.body().kind, Kind::Fallback);
        QVERIFY2(state.body().text.startsWith(QStringLiteral("预览失败：")), qPrintable(state.body().text));
        // After a timeout the fallback carries no open button, unlike the 404 case in
        // downloadedFiles.
        QVERIFY(!state.body().openButton);
    }

    // With no path and no addresses, the body says no file is available, the action is disabled,
    // and download-original returns false.
    void nothingToShow() {
        FilePreviewerScreenState state("x", {}, {}, {});
        prepare(state);
        QCOMPARE(state.body().text, QStringLiteral("无可用文件"));
        QVERIFY(!state.actionEnabled());
        QVERIFY(!state.downloadOriginal());
        // A file: URL given as the original address is refused too: downloadOriginal returns false
        // and nothing reaches the launcher.
        FilePreviewerScreenState unsafe("x", {}, {}, "file:///etc/passwd");
        QVERIFY(!unsafe.downloadOriginal());
        QVERIFY(launched.isEmpty());
    }

    // Covers the engine card, a cancelled streamed engine download, and a retry that installs the
    // engine and converts the file.
    void engineCardDownloadCancelAndRetry() {
        const QString doc = env->writeFile("plan.docx", "x");
        FilePreviewerScreenState state("plan.docx", doc, {}, {});
        prepare(state);
        // No suite and no manifest: the engine card, its error kept but not shown.
        QVERIFY(state.engineNeeded());
        QCOMPARE(state.body().kind, Kind::EngineCard);
        QVERIFY(state.body().openButton);
        QCOMPARE(state.actionToolTip(), QStringLiteral("重试下载引擎"));
        QVERIFY(state.actionEnabled());
        QCOMPARE(state.error(),
                 QStringLiteral("未找到文档引擎（LibreOffice），且无法下载。可改用其他应用打开。"));

        // A manifest appears; the package streams slowly.
        const QString zip = env->dir.filePath("suite.zip");
        // The package holds program/soffice with mode 0100755, a regular file that stays
        // executable once extracted.
        QVERIFY(vantrel::test::makeZip(
            zip,
            {{"program/soffice", vantrel::test::readFile(PreviewTestEnv::testProgram("soffice")), 0100755}}));
        const QByteArray package = vantrel::test::readFile(zip);
        // The manifest advertises the package's SHA-256 in hex, computed over the exact bytes
        // later served.
        const QByteArray digest = QCryptographicHash::hash(package, QCryptographicHash::Sha256).toHex();
        server->on("GET", "/vantrel/public/lo/manifest.json",
                   FakeReply::json("{\"url\":\"" + server->baseUrl().toUtf8() + "/suite.zip\",\"sha256\":\"" +
                                   digest + "\"}"));
        // An SSE channel lets the test push package bytes by hand, with no Content-Length header.
        auto channel = server->sse("GET", "/suite.zip");
        // On the engine card the action means retry, so triggering it starts the manifest and
        // package download at once.
        state.triggerAction();
        QVERIFY(state.loading());
        QTRY_VERIFY(channel->isOpen());
        channel->sendRaw(package.left(100));
        // received() counts raw bytes as they arrive: exactly the 100 sent.
        QTRY_COMPARE(state.received(), qint64(100));
        // No Content-Length: no percentage, only the preparing line.
        QCOMPARE(state.total(), qint64(0));
        QVERIFY(!state.body().progress);
        QVERIFY(state.showsCancelDownload());
        // Cancelling clears the stage and hides the cancel button at once. Loading ends only after
        // the download unwinds, hence the QTRY before returning to the card.
        state.cancelDownload();
        QCOMPARE(state.stage(), std::nullopt);
        QVERIFY(!state.showsCancelDownload());
        QTRY_VERIFY(!state.loading());
        QCOMPARE(state.body().kind, Kind::EngineCard);

        // The next attempt starts from zero and this time completes.
        server->on("GET", "/suite.zip", FakeReply::text(package, 200, "application/zip"));
        // retryEngine resets synchronously: stage "checking" and received 0, before any new byte
        // arrives.
        state.retryEngine();
        QCOMPARE(state.stage(), QStringLiteral("checking"));
        QCOMPARE(state.received(), qint64(0));
        QTRY_VERIFY_WITH_TIMEOUT(!state.loading(), 20000);
        QCOMPARE(state.body().kind, Kind::Pdf);
        QVERIFY(!state.engineNeeded());
        QCOMPARE(state.error(), std::nullopt);
        // With a Content-Length, received and total both end at the package size.
        QCOMPARE(state.received(), qint64(package.size()));
        QCOMPARE(state.total(), qint64(package.size()));
    }

    // Drives onStage and onProgress directly, without init, to check how a downloading stage is
    // drawn: 150 of 300 MiB formats as 50% with the first-use engine hint.
    void loadingBodyWithProgress() {
        FilePreviewerScreenState state("a.docx", env->writeFile("a.docx", "x"), {}, {});
        state.onStage("downloading");
        state.onProgress(150 * 1048576LL, 300 * 1048576LL);
        const Body body = state.body();
        QVERIFY(body.progress);
        QCOMPARE(body.text, QStringLiteral("50%  150.0 / 300.0 MB"));
        QCOMPARE(body.hint, QStringLiteral("首次使用需下载文档引擎（约 300MB，只下一次）"));
    }

    // Pages run side by side and are paged horizontally.
    void pdfPagesSideBySide() {
        const QString pdf = env->dir.filePath("six.pdf");
        writePdf(pdf, 6);
        // chosenByUser wraps a path the user handed over; the screen builds its own state from it.
        FilePreviewerScreen screen("six.pdf", PreviewSource::chosenByUser(pdf));
        screen.resize(900, 600);
        screen.show();
        QVERIFY(QTest::qWaitForWindowExposed(&screen));
        PdfPagesView* view = nullptr;
        // The view is created only once the PDF has loaded, so it is looked up by name until it
        // appears.
        QTRY_VERIFY((view = screen.findChild<PdfPagesView*>("pdfView")));
        QCOMPARE(view->pageCount(), 6);
        for (int i = 1; i < 6; ++i) {
            QCOMPARE(view->pageRect(i).top(), view->pageRect(0).top());
            // QRect::right() is left + width - 1, so right() + 1 is the first free column. Each
            // page starts kGap after that, on the same top line.
            QCOMPARE(view->pageRect(i).left(), view->pageRect(i - 1).right() + 1 + PdfPagesView::kGap);
        }
        // Each page fills the height; the pages together are wider than the view.
        QCOMPARE(view->pageRect(0).height(), view->viewport()->height() - 2 * PdfPagesView::kMargin);
        QVERIFY(view->horizontalScrollBar()->maximum() > 0);
        QCOMPARE(view->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);

        QCOMPARE(view->currentPage(), 0);
        view->setFocus();
        // Right moves one page, and the scroll value puts that page's left edge kMargin from the
        // viewport edge.
        QTest::keyClick(view, Qt::Key_Right);
        QCOMPARE(view->currentPage(), 1);
        QCOMPARE(view->horizontalScrollBar()->value(), view->pageRect(1).left() - PdfPagesView::kMargin);
        // PageDown also advances one page; Home returns to the first; End scrolls to the bar's
        // maximum.
        QTest::keyClick(view, Qt::Key_PageDown);
        QCOMPARE(view->currentPage(), 2);
        QTest::keyClick(view, Qt::Key_Home);
        QCOMPARE(view->currentPage(), 0);
        QTest::keyClick(view, Qt::Key_End);
        QCOMPARE(view->horizontalScrollBar()->value(), view->horizontalScrollBar()->maximum());
        QTest::keyClick(view, Qt::Key_Home);
        // Arguments are position, global position, empty pixel delta and angle delta (0, -120),
        // one wheel notch downward. The view turns it into one page forward.
        QWheelEvent wheel(QPointF(100, 100), view->viewport()->mapToGlobal(QPointF(100, 100)), {},
                          QPoint(0, -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(view->viewport(), &wheel);
        QCOMPARE(view->currentPage(), 1);
        QVERIFY(!view->grab().isNull()); // renders without complaint
    }

    // Opening a program, a script, a shortcut or a web page asks first, downloaded or handed over
    // by the user; other files open at once.
    void riskyFilesAskBeforeOpening_data() {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("type");
        QTest::newRow("program") << "setup.exe" << QStringLiteral("可执行程序（.exe）");
        QTest::newRow("installer in capitals") << "Tool.MSI" << QStringLiteral("可执行程序（.MSI）");
        QTest::newRow("powershell script") << "fix.ps1" << QStringLiteral("脚本（.ps1）");
        QTest::newRow("batch file") << "run.bat" << QStringLiteral("脚本（.bat）");
        QTest::newRow("script host") << "a.vbs" << QStringLiteral("脚本（.vbs）");
        QTest::newRow("html application") << "a.hta" << QStringLiteral("脚本（.hta）");
        QTest::newRow("shortcut") << "报告.lnk" << QStringLiteral("快捷方式（.lnk）");
        QTest::newRow("registry") << "settings.reg" << QStringLiteral("系统设置文件（.reg）");
        QTest::newRow("shell script") << "fix.sh" << QStringLiteral("脚本（.sh）");
        QTest::newRow("web page") << "报价.html" << QStringLiteral("网页文件（.html）");
        QTest::newRow("old web page") << "index.HTM" << QStringLiteral("网页文件（.HTM）");
        QTest::newRow("xhtml") << "a.xhtml" << QStringLiteral("网页文件（.xhtml）");
        QTest::newRow("web archive") << "存档.mhtml" << QStringLiteral("网页文件（.mhtml）");
        QTest::newRow("mht archive") << "a.mht" << QStringLiteral("网页文件（.mht）");
        QTest::newRow("drawing") << "logo.svg" << QStringLiteral("矢量图形（.svg）");
        QTest::newRow("plain file") << "photo.heic" << QString();
        QTest::newRow("no extension") << "附件" << QString();
    }
    void riskyFilesAskBeforeOpening() {
        QFETCH(QString, title);
        QFETCH(QString, type);
        // "MZ" served as octet-stream is downloaded and kept as a copy whatever the title says.
        server->on("GET", "/files/9", FakeReply::text("MZ", 200, "application/octet-stream"));
        const QString url = server->baseUrl() + "/files/9";
        FilePreviewerScreenState state(title, {}, url, url);
        QSignalSpy asked(&state, &FilePreviewerScreenState::confirmOpenRequested);
        prepare(state);
        QVERIFY(state.isDownloadedCopy());
        const QUrl copy = QUrl::fromLocalFile(*state.path());
        // Files that are not risky open straight from the fallback without a confirmation request.
        if (type.isEmpty()) {
            QVERIFY(state.openFromFallback());
            QCOMPARE(asked.size(), 0);
            QCOMPARE(launched, QList<QUrl>{copy});
            return;
        }
        // Both ways out refuse a risky file and emit confirmOpenRequested once each, so two
        // requests carry the title and type label.
        QVERIFY(!state.openFromFallback());
        QVERIFY(!state.openExternal());
        QVERIFY(launched.isEmpty());
        QCOMPARE(asked.size(), 2);
        QCOMPARE(asked.at(0).at(0).toString(), title);
        QCOMPARE(asked.at(0).at(1).toString(), type);
        // confirmOpen launches the downloaded copy without asking again.
        QVERIFY(state.confirmOpen());
        QCOMPARE(launched, QList<QUrl>{copy});

        // A file the user handed over may have come from anywhere as well: it asks the same.
        const QString path = env->writeFile(title, "MZ");
        FilePreviewerScreenState local(title, path, {}, {});
        QSignalSpy localAsked(&local, &FilePreviewerScreenState::confirmOpenRequested);
        prepare(local);
        QVERIFY(!local.openExternal());
        QCOMPARE(launched.size(), 1);
        QCOMPARE(localAsked.size(), 1);
        QCOMPARE(localAsked.at(0).at(1).toString(), type);
        QVERIFY(local.confirmOpen());
        QCOMPARE(launched.last(), QUrl::fromLocalFile(path));
    }

    // The desktop refuses what the screen hands it: each way out says so, with the file's name as
    // the screen's title shows it.
    void aRefusalShowsANotice_data() {
        QTest::addColumn<QString>("title");
        QTest::addColumn<bool>("downloaded"); // the file comes from the server, else it is local
        QTest::addColumn<QString>("action");
        QTest::newRow("open outside, a local file") << QStringLiteral("周报.md") << false << "openExternal";
        QTest::newRow("the fallback's button, a downloaded copy")
            << QStringLiteral("附件.heic") << true << "openFromFallback";
        QTest::newRow("a program opened after the confirmation")
            << QStringLiteral("setup.exe") << true << "confirmOpen";
        QTest::newRow("the original in the browser")
            << QStringLiteral("季度报告.pdf") << true << "downloadOriginal";
    }
    void aRefusalShowsANotice() {
        QFETCH(QString, title);
        QFETCH(bool, downloaded);
        QFETCH(QString, action);
        // A handler that records and then returns false stands for a desktop that refuses the URL.
        vantrel::platform::Launcher::setHandler([this](const QUrl& url) {
            launched << url;
            return false;
        });
        server->on("GET", "/files/9", FakeReply::text("x", 200, "application/octet-stream"));
        // The signed query is part of the address, yet the notice must equal the prefix plus the
        // title exactly, so the query never shows in it.
        const QString url = server->baseUrl() + "/files/9?sig=s3cret";
        FilePreviewerScreenState state(title, downloaded ? QString() : env->writeFile(title, "x"),
                                       downloaded ? url : QString(), downloaded ? url : QString());
        QSignalSpy notices(&state, &FilePreviewerScreenState::notice);
        prepare(state);
        // The names map to calls on this state. at() throws on an unknown name, so a misspelled
        // row cannot pass quietly.
        const std::map<QString, std::function<bool()>> actions{
            {"openExternal", [&] { return state.openExternal(); }},
            {"openFromFallback", [&] { return state.openFromFallback(); }},
            {"confirmOpen", [&] { return state.confirmOpen(); }},
            {"downloadOriginal", [&] { return state.downloadOriginal(); }}};
        // Each way out returns false, after exactly one launch attempt and one notice.
        QVERIFY(!actions.at(action)());
        QCOMPARE(launched.size(), 1);
        QCOMPARE(notices.size(), 1);
        QCOMPARE(notices.first().first().toString(), QStringLiteral("无法打开：") + title);
    }

    // The app bar's open-in-new button on a desktop that does not open the file: the notice shows
    // over the screen.
    void aRefusalShowsOnTheScreen() {
        vantrel::platform::Launcher::setHandler([this](const QUrl& url) {
            launched << url;
            return false;
        });
        const QString path = env->writeFile("readme.md", "# x");
        FilePreviewerScreen screen("readme.md", PreviewSource::chosenByUser(path));
        screen.resize(900, 600);
        screen.show();
        QVERIFY(QTest::qWaitForWindowExposed(&screen));
        QTRY_VERIFY(screen.findChild<QPlainTextEdit*>("textView"));
        QTest::mouseClick(screen.findChild<QToolButton*>("openExternalButton"), Qt::LeftButton);
        QCOMPARE(launched, QList<QUrl>{QUrl::fromLocalFile(path)});
        QCOMPARE(vantrel::ui::Notice::current(&screen), QStringLiteral("无法打开：readme.md"));
    }

    // The first pass answers the dialog with cancel, the second with confirm. Each click on the
    // fallback's open button shows the dialog with the file name and type.
    void confirmationDialog() {
        server->on("GET", "/files/9", FakeReply::text("MZ", 200, "application/octet-stream"));
        const QString url = server->baseUrl() + "/files/9";
        FilePreviewerScreen screen("setup.exe", *PreviewSource::fromServer(url));
        screen.resize(900, 600);
        screen.show();
        QVERIFY(QTest::qWaitForWindowExposed(&screen));
        QPushButton* open = nullptr;
        QTRY_VERIFY((open = screen.findChild<QPushButton*>("fallbackOpenButton")));
        for (const char* answer : {"cancelOpenButton", "confirmOpenButton"}) {
            QTest::mouseClick(open, Qt::LeftButton);
            QMessageBox* box = nullptr;
            QTRY_VERIFY((box = screen.findChild<QMessageBox*>("confirmOpenDialog")));
            QVERIFY(box->isVisible());
            QVERIFY(box->text().contains(QStringLiteral("“setup.exe”是可执行程序（.exe）")));
            // Checked before each answer: after the cancel pass nothing was launched either.
            QVERIFY(launched.isEmpty());
            QTest::mouseClick(box->findChild<QPushButton*>(answer), Qt::LeftButton);
            // The dialog is gone after either answer, so the next pass finds a new one.
            QTRY_VERIFY(!screen.findChild<QMessageBox*>("confirmOpenDialog"));
        }
        // Only the confirmed pass launches, opening the downloaded copy.
        QCOMPARE(launched, QList<QUrl>{QUrl::fromLocalFile(*screen.state()->path())});
    }

    // The title is cut at the label's current width, also when the screen is first shown and
    // when only the label (not the window) changes width.
    void titleElidesAtTheCurrentWidth() {
        FilePreviewerScreen screen("photo.heic",
                                   PreviewSource::chosenByUser(env->writeFile("photo.heic", "x")));
        screen.resize(900, 600);
        screen.show();
        QVERIFY(QTest::qWaitForWindowExposed(&screen));
        auto* title = screen.findChild<QLabel*>("previewTitle");
        QTRY_COMPARE(title->text(), QStringLiteral("photo.heic"));
        // The tooltip carries the full name through plainToolTip, whatever the label shows.
        QCOMPARE(title->toolTip(), vantrel::ui::plainToolTip(QStringLiteral("photo.heic")));

        // Wider than the label at 900 and narrower than it at 2400.
        QString longTitle = QStringLiteral(".heic");
        // Prepending keeps the .heic end. The loop stops once the title is at least 1200 px wide,
        // wider than the label at 900 and narrower than it at 2400.
        while (title->fontMetrics().horizontalAdvance(longTitle) < 1200)
            longTitle.prepend(QLatin1Char('x'));
        FilePreviewerScreen narrow(longTitle, PreviewSource::chosenByUser(env->writeFile(longTitle, "x")));
        narrow.resize(900, 600);
        narrow.show();
        QVERIFY(QTest::qWaitForWindowExposed(&narrow));
        auto* cut = narrow.findChild<QLabel*>("previewTitle");
        // U+2026 is the ellipsis, and the cut text must fit the label's width.
        QTRY_VERIFY(cut->text().endsWith(QChar(0x2026)));
        QVERIFY(cut->fontMetrics().horizontalAdvance(cut->text()) <= cut->width());
        narrow.resize(2400, 600);
        // After widening, the whole title fits, so the label shows it uncut.
        QTRY_COMPARE(cut->text(), longTitle);
    }

    // Checks which widgets appear for a text, PDF, engine-card, fallback and loading state, and
    // which app-bar buttons they show.
    void viewShowsTheState() {
        const QString text = env->writeFile("readme.md", "# 标题\n*not rendered*");
        FilePreviewerScreen textScreen("readme.md", PreviewSource::chosenByUser(text));
        // Markdown is shown as plain, read-only text. Without an original address
        // download-original is hidden, and with nothing loading cancel is hidden.
        QTRY_VERIFY(textScreen.findChild<QPlainTextEdit*>("textView"));
        QCOMPARE(textScreen.findChild<QPlainTextEdit*>("textView")->toPlainText(),
                 QStringLiteral("# 标题\n*not rendered*"));
        QVERIFY(textScreen.findChild<QPlainTextEdit*>("textView")->isReadOnly());
        QVERIFY(textScreen.findChild<QToolButton*>("downloadOriginalButton")->isHidden());
        QVERIFY(textScreen.findChild<QToolButton*>("cancelDownloadButton")->isHidden());
        auto* action = textScreen.findChild<QToolButton*>("openExternalButton");
        QVERIFY(action->isEnabled());
        QCOMPARE(action->toolTip(), QStringLiteral("用其他应用打开"));
        QTest::mouseClick(action, Qt::LeftButton);
        QCOMPARE(launched, QList<QUrl>{QUrl::fromLocalFile(text)});

        const QString pdf = env->dir.filePath("a.pdf");
        writePdf(pdf);
        // The screen takes a ready-made state. Its original address shows download-original, and a
        // click launches that address.
        FilePreviewerScreen pdfScreen(
            new FilePreviewerScreenState("a.pdf", pdf, {}, "https://files.example/a.pdf"));
        QTRY_VERIFY(pdfScreen.findChild<PdfPagesView*>("pdfView"));
        QVERIFY(!pdfScreen.findChild<QToolButton*>("downloadOriginalButton")->isHidden());
        QTest::mouseClick(pdfScreen.findChild<QToolButton*>("downloadOriginalButton"), Qt::LeftButton);
        QCOMPARE(launched.last(), QUrl("https://files.example/a.pdf"));

        // An office file with no engine yields the card, with both its buttons, and the app-bar
        // action becomes retry-download.
        FilePreviewerScreen card(new FilePreviewerScreenState("plan.docx", env->writeFile("plan.docx", "x"),
                                                              {}, "https://files.example/plan.docx"));
        QTRY_VERIFY(card.findChild<QPushButton*>("downloadEngineButton"));
        QVERIFY(card.findChild<QPushButton*>("engineOpenExternalButton"));
        QCOMPARE(card.findChild<QToolButton*>("openExternalButton")->toolTip(),
                 QStringLiteral("重试下载引擎"));

        FilePreviewerScreen fallback(new FilePreviewerScreenState("x.heic", env->writeFile("x.heic", "x"), {},
                                                                  "https://files.example/x.heic"));
        QTRY_VERIFY(fallback.findChild<QLabel*>("fallbackText"));
        QCOMPARE(fallback.findChild<QLabel*>("fallbackText")->text(),
                 QStringLiteral("该文件类型暂不支持应用内预览"));
        QVERIFY(fallback.findChild<QPushButton*>("fallbackOpenButton"));

        // While loading, progress updates the lines in place.
        FilePreviewerScreen loading("big.docx", PreviewSource::chosenByUser(env->writeFile("big.docx", "x")));
        loading.state()->onStage("downloading");
        loading.state()->onProgress(1048576, 2097152);
        auto* line = loading.findChild<QLabel*>("loadingText");
        QVERIFY(line);
        QCOMPARE(line->text(), QStringLiteral("50%  1.0 / 2.0 MB"));
        loading.state()->onProgress(2097152, 2097152);
        // A second progress update rewrites the same label in place instead of replacing the
        // widget.
        QCOMPARE(loading.findChild<QLabel*>("loadingText"), line);
        QCOMPARE(line->text(), QStringLiteral("100%  2.0 / 2.0 MB"));
        QVERIFY(!loading.findChild<QToolButton*>("cancelDownloadButton")->isHidden());
        QTest::mouseClick(loading.findChild<QToolButton*>("cancelDownloadButton"), Qt::LeftButton);
        // The cancel button sets LoInstaller::cancelRequested(), reached through the class rather
        // than this screen. It hides the button and returns the line to the preparing text.
        QVERIFY(LoInstaller::cancelRequested().isSet());
        QVERIFY(loading.findChild<QToolButton*>("cancelDownloadButton")->isHidden());
        QCOMPARE(line->text(), QStringLiteral("正在准备预览…"));
        // The flag is cleared here so later installs in this process do not start out cancelled.
        LoInstaller::cancelRequested().clear();
        QTRY_VERIFY(!loading.state()->loading());

        // The back button asks to close exactly once.
        QSignalSpy closing(&fallback, &FilePreviewerScreen::closeRequested);
        QTest::mouseClick(fallback.findChild<QToolButton*>("backButton"), Qt::LeftButton);
        QCOMPARE(closing.size(), 1);
    }
};

// QTEST_MAIN supplies main() with an application object, and the moc include builds the Q_OBJECT
// class defined in this file.
QTEST_MAIN(TestFilePreviewer)
#include "tst_file_previewer.moc"
