/*
 * Exercises the on-demand installer of the office suite against a fake tenant server that serves a
 * manifest and a zip package. Each test slot gets a fresh environment and server from init, with
 * the distribution server variable pointed at that server and a three-entry package built. cleanup
 * tears these down in reverse order. serveManifest and servePackage register replies whose
 * manifest carries the package's SHA-256. ensure drives LoInstaller::ensure to completion while
 * Reports records every stage name and progress pair. The tests cover manifest parsing, the stage
 * sequence, refusals that leave no files behind, cancellation, stalls, file modes and several
 * callers sharing one installation.
 */
#include "preview_test_env.h"
#include "support/fake_tenant_server.h"
#include "zip_maker.h"

#include "net/network_error.h"
#include "platform/private_files.h"
#include "preview/lo_installer.h"
#include "preview/lo_unavailable.h"
#include "preview/office_converter.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

using namespace vantrel::preview;
using vantrel::test::awaitTask;
using vantrel::test::FakeReply;
using vantrel::test::FakeTenantServer;
using vantrel::test::makeZip;
using vantrel::test::PreviewTestEnv;
using vantrel::test::readFile;
using vantrel::test::ZipEntry;

namespace {

// Path the installer requests for its manifest; tests register replies under it and count requests
// to it.
const QString manifestPath = QStringLiteral("/vantrel/public/lo/manifest.json");
// Path where the package is served; the manifest's url is the server base followed by this path.
const QString packagePath = QStringLiteral("/pkg/lo.zip");

// Collects what the installer reports. The callbacks capture this, so a Reports must outlive the
// ensure call that uses it; assigning {} between phases clears both lists.
struct Reports {
    QStringList stages;
    // Each pair is (received, total). The total is 0 when the server sends no length, as
    // withoutContentLength checks.
    QList<QPair<qint64, qint64>> progress;
    ProgressCallback onProgress() {
        return [this](qint64 r, qint64 t) { progress << qMakePair(r, t); };
    }
    StageCallback onStage() {
        return [this](const QString& s) { stages << s; };
    }
};

// Lower-case hex SHA-256, 64 characters, in the form placed in the manifest's sha256 field.
QByteArray digestOf(const QByteArray& bytes) {
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

} // namespace

class TestLoInstaller : public QObject {
    Q_OBJECT

    std::unique_ptr<PreviewTestEnv> env;
    std::unique_ptr<FakeTenantServer> server;
    QByteArray package; // a suite whose program is the stand-in office program

    // Writes the entries to built.zip in the test folder and returns its bytes. Every call
    // overwrites that same file, so callers keep the returned bytes, not the path. The whole run
    // aborts if the archive cannot be made.
    QByteArray buildPackage(const QList<ZipEntry>& entries) {
        const QString zip = env->dir.filePath("built.zip");
        if (!makeZip(zip, entries))
            qFatal("cannot build the test package");
        return readFile(zip);
    }
    // Serves a manifest with one member keyed by the current platform key, holding version 7.6.4,
    // the package url, the given digest and a size. A later call replaces the earlier reply for
    // the path; refusalsGiveNone uses this to swap in a wrong digest.
    void serveManifest(const QByteArray& digest, const QByteArray& contentType = "application/json") {
        const QByteArray body = "{\"" + LoInstaller::platformKey().toUtf8() +
                                "\":{\"version\":\"7.6.4\",\"url\":\"" + server->baseUrl().toUtf8() +
                                packagePath.toUtf8() + "\",\"sha256\":\"" + digest + "\",\"size\":1234}}";
        FakeReply reply = FakeReply::json(body);
        reply.contentType = contentType;
        server->on("GET", manifestPath, reply);
    }
    // Registers the package and then a manifest carrying its digest, so the two agree unless a
    // test overrides one afterwards.
    void servePackage(const QByteArray& bytes) {
        FakeReply reply = FakeReply::text(bytes, 200, "application/zip");
        server->on("GET", packagePath, reply);
        serveManifest(digestOf(bytes));
    }
    Reports reports;
    // Runs ensure with this object's reports and waits for it. Returns the executable path or
    // nullopt, and writes the error text, empty when nothing was thrown, through error if given. A
    // nullopt with an empty error means the installer declined without throwing.
    std::optional<QString> ensure(QString* error = nullptr) {
        const auto r = awaitTask(LoInstaller::ensure(reports.onProgress(), reports.onStage()));
        if (error)
            *error = r.errorText();
        return r.value ? *r.value : std::nullopt;
    }

private slots:
    // The variable gets a trailing slash after the base url. The package holds the test program as
    // program/soffice with mode 0100755 (regular file, rwxr-xr-x), a data file and a readme.
    void init() {
        env = std::make_unique<PreviewTestEnv>();
        server = std::make_unique<FakeTenantServer>();
        qputenv("VANTREL_DIST_SERVER", server->baseUrl().toUtf8() + "/");
        reports = {};
        package =
            buildPackage({{"program/soffice", readFile(PreviewTestEnv::testProgram("soffice")), 0100755},
                          {"program/types/writer.xcd", "<xcd/>", 0100644},
                          {"readme.txt", "LibreOffice", 0100644}});
    }
    // The server goes before the environment, the reverse of the order in init.
    void cleanup() {
        server.reset();
        env.reset();
        qunsetenv("VANTREL_DIST_SERVER");
    }

    // Each row gives a manifest body, its content type and whether fetchManifest should yield a
    // usable entry. Usable needs url and sha256 either in the platform-key member or at the top
    // level. A platform member that is not an object falls back to the top-level fields, and a
    // numeric version is accepted. Latin-1 bytes must decode to "café" whether the type is
    // text/plain or declares ISO-8859-1.
    void manifestVariants_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<bool>("usable");
        const QByteArray key = LoInstaller::platformKey().toUtf8();
        QTest::newRow("platform member") << "{\"" + key + "\":{\"url\":\"U\",\"sha256\":\"D\",\"version\":7}}"
                                         << QByteArray("application/json") << true;
        QTest::newRow("top level") << QByteArray(
                                          R"({"platform":"x","url":"U","sha256":"D","updated":"2024"})")
                                   << QByteArray("application/json") << true;
        QTest::newRow("platform member not an object")
            << "{\"" + key + "\":\"x\",\"url\":\"U\",\"sha256\":\"D\"}" << QByteArray("application/json")
            << true;
        QTest::newRow("empty digest")
            << QByteArray(R"({"url":"U","sha256":""})") << QByteArray("application/json") << false;
        QTest::newRow("null url") << QByteArray(R"({"url":null,"sha256":"D"})")
                                  << QByteArray("application/json") << false;
        QTest::newRow("another platform only") << QByteArray(R"({"other-os":{"url":"U","sha256":"D"}})")
                                               << QByteArray("application/json") << false;
        QTest::newRow("array") << QByteArray(R"([{"url":"U","sha256":"D"}])")
                               << QByteArray("application/json") << false;
        QTest::newRow("not json") << QByteArray("<html>") << QByteArray("text/html") << false;
        QTest::newRow("latin-1 text")
            << QByteArray("{\"url\":\"U\",\"sha256\":\"D\",\"version\":\"caf\xe9\"}")
            << QByteArray("text/plain") << true;
        QTest::newRow("declared charset")
            << QByteArray("{\"url\":\"U\",\"sha256\":\"D\",\"version\":\"caf\xe9\"}")
            << QByteArray("application/json; charset=ISO-8859-1") << true;
    }
    // fetchManifest must not throw for any row; an unusable body gives an empty optional rather
    // than an error.
    void manifestVariants() {
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, contentType);
        QFETCH(bool, usable);
        FakeReply reply = FakeReply::json(body);
        reply.contentType = contentType;
        server->on("GET", manifestPath, reply);
        const auto m = awaitTask(LoInstaller::fetchManifest());
        QVERIFY(!m.error);
        QCOMPARE(m.value->has_value(), usable);
        if (usable) {
            QCOMPARE((*m.value)->url, QStringLiteral("U"));
            QCOMPARE((*m.value)->sha256, QStringLiteral("D"));
            // Only the Latin-1 rows contain "caf"; their byte 0xe9 must come back as é.
            if (body.contains("caf"))
                QCOMPARE((*m.value)->version, QStringLiteral("café"));
        }
    }

    // A 500 reply and an unreachable server both yield no manifest rather than an error. The
    // closed-port setting is then kept for the ensure call below.
    void manifestFailuresGiveNone() {
        server->on("GET", manifestPath, FakeReply::json(R"({"url":"U","sha256":"D"})", 500));
        QVERIFY(!awaitTask(LoInstaller::fetchManifest()).value->has_value());
        // Overrides the value set in init; cleanup unsets it.
        qputenv("VANTREL_DIST_SERVER", "http://127.0.0.1:" + QByteArray::number(vantrel::test::closedPort()));
        QVERIFY(!awaitTask(LoInstaller::fetchManifest()).value->has_value());
        // No manifest: ensure gives none after "checking" and downloads nothing.
        QString error;
        QCOMPARE(ensure(&error), std::nullopt);
        QCOMPARE(error, QString());
        QCOMPARE(reports.stages, QStringList{"checking"});
    }

    // Full path: stages in the order checked below, and a last progress pair of (size, size). The
    // executable lands in the installer folder and is executable. The download file and the
    // .unpacking folder are gone afterwards. installed.json records the version, the digest and an
    // ISO date.
    void installsAndIsFoundLater() {
        servePackage(package);
        QString error;
        const auto exe = ensure(&error);
        QVERIFY2(exe, qPrintable(error));
        QCOMPARE(*exe, LoInstaller::exeIn(env->installerFolder()));
        QCOMPARE(reports.stages, (QStringList{"checking", "downloading", "verifying", "extracting", "done"}));
        QVERIFY(!reports.progress.isEmpty());
        QCOMPARE(reports.progress.last(), qMakePair(qint64(package.size()), qint64(package.size())));
        QVERIFY(QFileInfo(*exe).isExecutable());
        QCOMPARE(readFile(env->installerFolder() + "/readme.txt"), QByteArray("LibreOffice"));
        QVERIFY(!QFileInfo::exists(LoInstaller::downloadFile()));
        QVERIFY(!QFileInfo::exists(env->installerFolder() + ".unpacking"));
        const QJsonObject record =
            QJsonDocument::fromJson(readFile(env->installerFolder() + "/installed.json")).object();
        QCOMPARE(record["version"].toString(), QStringLiteral("7.6.4"));
        QCOMPARE(record["sha256"].toString(), QString::fromLatin1(digestOf(package)));
        QVERIFY(QDateTime::fromString(record["updated"].toString(), Qt::ISODate).isValid());

        // The converter uses the installed copy, which runs.
        QCOMPARE(OfficeConverter::sofficePath(), exe);
        const auto pdf = awaitTask(OfficeConverter::convertToPdf(env->writeFile("a.docx", "x")));
        QVERIFY2(pdf.value, qPrintable(pdf.errorText()));

        // Later: found at once, nothing fetched.
        server->clearLog();
        reports = {};
        QCOMPARE(ensure(), exe);
        QCOMPARE(reports.stages, QStringList{"checking"});
        QCOMPARE(server->requests().size(), 0);
    }

    // The manifest digest is upper-cased and the install must still succeed, so the digest
    // comparison ignores letter case.
    void digestInCapitalsMatches() {
        server->on("GET", packagePath, FakeReply::text(package, 200, "application/zip"));
        serveManifest(digestOf(package).toUpper());
        QVERIFY(ensure());
    }

    // Each kind must make ensure decline with no error: a wrong digest, a 404 for the package, a
    // body cut to half its declared length, an entry climbing out with ../../, and a suite nested
    // under a top folder so program/soffice is not at the root.
    void refusalsGiveNone_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("digest differs") << "digest";
        QTest::newRow("package status 404") << "status";
        QTest::newRow("body shorter than its length") << "truncated";
        QTest::newRow("entry leaving the folder") << "hostile";
        QTest::newRow("suite inside a top folder") << "wrapped";
    }
    // For hostile and wrapped the package is rebuilt and servePackage gives it a matching digest.
    // The digest, status and truncated kinds then override one reply.
    void refusalsGiveNone() {
        QFETCH(QString, kind);
        QByteArray bytes = package;
        if (kind == "hostile")
            bytes = buildPackage({{"program/soffice", "x", 0100755}, {"../../escaped.txt", "x", 0100644}});
        if (kind == "wrapped")
            bytes = buildPackage(
                {{"LibreOffice/program/soffice", readFile(PreviewTestEnv::testProgram("soffice")), 0100755}});
        servePackage(bytes);
        if (kind == "digest")
            serveManifest(QByteArray(64, 'a'));
        if (kind == "status")
            server->on("GET", packagePath, FakeReply::text("gone", 404));
        if (kind == "truncated")
            server->onTruncated("GET", packagePath, 200, bytes, int(bytes.size() / 2));

        // Every refusal must leave no download file, no executable and no .unpacking folder. The
        // escaping entry must appear neither in the test folder nor in app support.
        QString error;
        QCOMPARE(ensure(&error), std::nullopt);
        QCOMPARE(error, QString());
        QVERIFY(!QFileInfo::exists(LoInstaller::downloadFile()));
        QVERIFY(!QFileInfo::exists(LoInstaller::exeIn(env->installerFolder())));
        QVERIFY(!QFileInfo::exists(env->installerFolder() + ".unpacking"));
        QVERIFY(!QFileInfo::exists(env->dir.filePath("escaped.txt")));
        QVERIFY(!QFileInfo::exists(env->appSupport + "/escaped.txt"));
        // The wrapped suite is extracted, so its nested program exists, but not where exeIn looks,
        // and ensure still declines.
        if (kind == "wrapped")
            QVERIFY(QFileInfo::exists(env->installerFolder() + "/LibreOffice/program/soffice"));
        // Progress keeps the declared total even though fewer bytes arrived.
        if (kind == "truncated")
            QCOMPARE(reports.progress.last().second, qint64(bytes.size()));
    }

    // The sse channel sends no Content-Length, so every progress total is 0 and the last received
    // count equals the package size. The second chunk goes out only after the first chunk has been
    // reported.
    void withoutContentLength() {
        auto channel = server->sse("GET", packagePath);
        serveManifest(digestOf(package));
        std::optional<std::optional<QString>> result;
        // Calling the coroutine lambda starts it, and it runs to its first suspension. result
        // stays empty until ensure finishes, which QTRY_VERIFY waits for; result and reports are
        // captured by reference and live for the whole slot.
        auto run = [&]() -> QCoro::Task<> {
            result = co_await LoInstaller::ensure(reports.onProgress(), reports.onStage());
        };
        run();
        QTRY_VERIFY(channel->isOpen());
        channel->sendRaw(package.left(1000));
        QTRY_COMPARE(reports.progress.size(), 1);
        channel->sendRaw(package.mid(1000));
        channel->close();
        QTRY_VERIFY(result.has_value());
        QVERIFY(result->has_value());
        QCOMPARE(reports.progress.last(), qMakePair(qint64(package.size()), qint64(0)));
        for (const auto& p : reports.progress)
            QCOMPARE(p.second, qint64(0));
    }

    // Cancelling after 1000 bytes must end ensure with nullopt and remove the partial file. The
    // next ensure, with a normally served package, reports the full total from its first progress
    // pair, so no partial offset is reused.
    void cancelDeletesThePartialFileAndTheNextStartsAfresh() {
        auto channel = server->sse("GET", packagePath);
        serveManifest(digestOf(package));
        std::optional<std::optional<QString>> result;
        auto run = [&]() -> QCoro::Task<> {
            result = co_await LoInstaller::ensure(reports.onProgress(), reports.onStage());
        };
        run();
        QTRY_VERIFY(channel->isOpen());
        channel->sendRaw(package.left(1000));
        QTRY_COMPARE(reports.progress.size(), 1);
        QVERIFY(QFileInfo::exists(LoInstaller::downloadFile()));
        // The flag is set while the download waits for more bytes on the still-open channel.
        LoInstaller::cancelRequested().set();
        QTRY_VERIFY(result.has_value());
        QCOMPARE(*result, std::nullopt);
        QVERIFY(!QFileInfo::exists(LoInstaller::downloadFile()));
        QVERIFY(!QFileInfo::exists(LoInstaller::exeIn(env->installerFolder())));

        // The next attempt downloads from zero.
        servePackage(package);
        reports = {};
        QVERIFY(ensure());
        QCOMPARE(reports.progress.first().second, qint64(package.size()));
        QVERIFY(reports.progress.first().first <= package.size());
    }

    // Cancels with the connection open but no body bytes sent. ensure must still return within 2
    // s, so cancellation does not wait for data to arrive.
    void cancelWhileNoBytesArrive() {
        auto channel = server->sse("GET", packagePath);
        serveManifest(digestOf(package));
        std::optional<std::optional<QString>> result;
        auto run = [&]() -> QCoro::Task<> {
            result = co_await LoInstaller::ensure(reports.onProgress(), reports.onStage());
        };
        run();
        QTRY_VERIFY(channel->isOpen());
        QCOMPARE(reports.stages.last(), QStringLiteral("downloading"));
        LoInstaller::cancelRequested().set();
        QTRY_VERIFY_WITH_TIMEOUT(result.has_value(), 2000);
        QCOMPARE(*result, std::nullopt);
        QVERIFY(!QFileInfo::exists(LoInstaller::downloadFile()));
    }

    // With the stall time-out cut to 300 ms and a channel that never sends, ensure fails with a
    // NetworkError of kind Timeout rather than returning nullopt, and the partial file is removed.
    void stalledDownloadFails() {
        LoInstaller::timings().stallTimeout = std::chrono::milliseconds(300);
        auto channel = server->sse("GET", packagePath);
        serveManifest(digestOf(package));
        const auto r = awaitTask(LoInstaller::ensure());
        QVERIFY(r.error);
        // rethrow_exception lets the stored exception be matched by type.
        try {
            std::rethrow_exception(r.error);
        } catch (const vantrel::net::NetworkError& e) {
            QCOMPARE(e.kind(), vantrel::net::NetworkError::Kind::Timeout);
        } catch (...) {
            QFAIL("expected a network time-out");
        }
        QVERIFY(!QFileInfo::exists(LoInstaller::downloadFile()));
    }

    // The download file lies in the user's private folder, made for this download alone: a link
    // or a file another user planted under the old fixed name in the shared folder is neither
    // followed nor removed.
    void plantedFilesAtTheOldNameAreLeftAlone_data() {
        QTest::addColumn<bool>("link");
        QTest::newRow("link") << true;
        QTest::newRow("file") << false;
    }
    // Places a symlink to, or a copy of, the victim at that name in the shared temp folder. After
    // the install both must still hold "precious" and the link must still be a link. The download
    // file must sit directly in privateTempDir, whose mode is 0700.
    void plantedFilesAtTheOldNameAreLeftAlone() {
        QFETCH(bool, link);
        const QString oldName = env->temp + "/libreoffice-payload.zip.part";
        const QString victim = env->dir.filePath("victim.txt");
        QFile v(victim);
        QVERIFY(v.open(QIODevice::WriteOnly));
        v.write("precious");
        v.close();
        if (link)
            QVERIFY(QFile::link(victim, oldName));
        else
            QVERIFY(QFile::copy(victim, oldName));
        servePackage(package);
        QVERIFY(ensure());
        QCOMPARE(QFileInfo(oldName).isSymLink(), link);
        QCOMPARE(readFile(oldName), QByteArray("precious"));
        QCOMPARE(readFile(victim), QByteArray("precious"));
        QCOMPARE(QFileInfo(LoInstaller::downloadFile()).absolutePath(),
                 QFileInfo(vantrel::platform::privateTempDir()).absoluteFilePath());
        QCOMPARE(vantrel::platform::fileModeBits(vantrel::platform::privateTempDir()), 0700);
    }

    // What is hashed is what is unpacked: both read the one open download file, so a package
    // put under its name after the check is never installed.
    void hashingAndUnpackingReadOneOpenFile() {
        // Downloads and hashes through the open handle, then replaces the file on disk by removing
        // and recreating it. unzip on the same handle must still yield the original program,
        // because the removed file's content stays reachable through the handle.
        servePackage(package);
        const QString file = LoInstaller::downloadFile();
        // download returns a shared handle to the open file, which is created with mode 0600.
        const auto downloaded = awaitTask(LoInstaller::download(server->baseUrl() + packagePath, file, {}));
        QVERIFY2(downloaded.value, qPrintable(downloaded.errorText()));
        const std::shared_ptr<QFile> open = *downloaded.value;
        QCOMPARE(vantrel::platform::fileModeBits(file), 0600);
        QVERIFY(awaitTask(LoInstaller::verifySha256(open, QString::fromLatin1(digestOf(package)))).value);

        // Another package takes the file's name now.
        const QByteArray other = buildPackage({{"program/soffice", "#!/bin/sh\necho swapped\n", 0100755}});
        // Removing first gives the name a new file instead of rewriting the one the handle holds.
        QVERIFY(QFile::remove(file));
        QFile swapped(file);
        QVERIFY(swapped.open(QIODevice::WriteOnly));
        swapped.write(other);
        swapped.close();

        const QString folder = env->dir.filePath("unpacked");
        QVERIFY(awaitTask(LoInstaller::unzip(open, folder)).value);
        QCOMPARE(readFile(LoInstaller::exeIn(folder)), readFile(PreviewTestEnv::testProgram("soffice")));
    }

    // Of the modes stored in the suite's archive only the owner's execute bit counts.
    void unpackedModesAreTamed() {
        // Archive modes 0104777 (setuid, everyone rwx), 0100666 and 0100744 become 0755, 0644 and
        // 0755. The setuid bit and group or other write are dropped, and the owner's execute bit
        // decides between 0755 and 0644.
        servePackage(
            buildPackage({{"program/soffice", readFile(PreviewTestEnv::testProgram("soffice")), 0104777},
                          {"program/shared.ini", "x", 0100666},
                          {"program/plain", "y", 0100744}}));
        QVERIFY(ensure());
        const QString program = env->installerFolder() + "/program/";
        QCOMPARE(vantrel::platform::fileModeBits(program + "soffice"), 0755);
        QCOMPARE(vantrel::platform::fileModeBits(program + "shared.ini"), 0644);
        QCOMPARE(vantrel::platform::fileModeBits(program + "plain"), 0755);
    }

    // The first caller's package request is held, and a second caller starts while it waits. After
    // release both get the same path, the manifest and package are each fetched once, and the
    // second caller still sees checking first, done last and some progress.
    void concurrentCallersShareOneInstallation() {
        server->hold("GET", packagePath, FakeReply::text(package, 200, "application/zip"));
        serveManifest(digestOf(package));
        Reports a, b;
        std::optional<std::optional<QString>> ra, rb;
        auto run = [](Reports& rep, std::optional<std::optional<QString>>& out) -> QCoro::Task<> {
            out = co_await LoInstaller::ensure(rep.onProgress(), rep.onStage());
        };
        run(a, ra);
        QTRY_COMPARE(server->heldCount("GET", packagePath), 1);
        run(b, rb);
        server->release("GET", packagePath);
        QTRY_VERIFY(ra.has_value() && rb.has_value());
        QVERIFY(ra->has_value());
        QVERIFY(rb->has_value());
        QCOMPARE(**ra, **rb);
        QCOMPARE(server->count(packagePath), 1);
        QCOMPARE(server->count(manifestPath), 1);
        QCOMPARE(a.stages.last(), QStringLiteral("done"));
        QCOMPARE(b.stages.first(), QStringLiteral("checking"));
        QCOMPARE(b.stages.last(), QStringLiteral("done"));
        QVERIFY(!b.progress.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestLoInstaller)
#include "tst_lo_installer.moc"
