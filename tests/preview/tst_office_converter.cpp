/*
 * Tests OfficeConverter: which files count as office documents, the cache key and folder, the
 * order in which suite locations are searched, and conversion through a fake suite installed by
 * PreviewTestEnv, whose runs are logged with their arguments and environment. convert wraps
 * convertToPdf and captures stages, the PDF path, the error text and whether the error was
 * LoUnavailable. Other tests cover caching, file modes, exact failure messages, a time limit that
 * must end the whole process group, fallback to another suite and several conversions started at
 * once.
 */
#include "preview_test_env.h"

#include "preview/lo_unavailable.h"
#include "preview/office_converter.h"
#include "platform/private_files.h"

#include <QDateTime>
#include <QJsonArray>
#include <QPdfDocument>
#include <QUrl>
#include <QtTest>
#include <qcoro/qcorotask.h>

#include <csignal>
#include <sys/stat.h>

using namespace vantrel::preview;
using vantrel::test::PreviewTestEnv;

namespace {

// Result of one conversion: pdf stays empty unless it succeeded, error stays empty unless it
// failed.
struct Outcome {
    QString pdf;
    QString error;
    bool unavailable = false;
    QStringList stages;
};

// Waits for convertToPdf with no progress callback and a stage callback. It rethrows any stored
// error only to tell LoUnavailable from other failures, and swallows the rest, since their text is
// already in error.
Outcome convert(const QString& path) {
    Outcome o;
    const auto r = vantrel::test::awaitTask(
        OfficeConverter::convertToPdf(path, {}, [&](const QString& s) { o.stages << s; }));
    if (r.value)
        o.pdf = *r.value;
    o.error = r.errorText();
    try {
        if (r.error)
            std::rethrow_exception(r.error);
    } catch (const LoUnavailable&) {
        o.unavailable = true;
    } catch (...) {
    }
    return o;
}

// True when kill with signal 0 fails, when the /proc status file cannot be opened, or when its
// state line shows a zombie, which counts as gone.
bool processGone(qint64 pid) {
    if (::kill(pid_t(pid), 0) != 0)
        return true;
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return true;
    return status.readAll().contains("State:\tZ"); // ended, waiting to be reaped
}

} // namespace

class TestOfficeConverter : public QObject {
    Q_OBJECT
private slots:
    // The extension after the last dot decides, in any letter case. Report.DOCX and a.tar.csv
    // count, while a bare "docx" with no dot does not; pdf and md are not office kinds.
    void officeKinds_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("office");
        QTest::newRow("docx upper case") << "/x/Report.DOCX" << true;
        QTest::newRow("txt") << "notes.txt" << true;
        QTest::newRow("csv after other dots") << "a.tar.csv" << true;
        QTest::newRow("odp") << "slides.odp" << true;
        QTest::newRow("pdf") << "a.pdf" << false;
        QTest::newRow("no extension") << "docx" << false;
        QTest::newRow("markdown") << "readme.md" << false;
    }
    void officeKinds() {
        QFETCH(QString, path);
        QFETCH(bool, office);
        QCOMPARE(OfficeConverter::isOffice(path), office);
    }

    // The key joins file name, size in bytes and modification time in ms since epoch with '-'.
    // 24576 bytes at 1700000000123 gives report.docx-24576-1700000000123, and a missing file gives
    // size 0 and time 0. The cache folder must exist as a directory.
    void cacheKeyOfPresentAndMissingFiles() {
        PreviewTestEnv env;
        const QString doc = env.writeFile("report.docx", QByteArray(24576, 'x'));
        const QDateTime time = QDateTime::fromMSecsSinceEpoch(1700000000123);
        QFile f(doc);
        QVERIFY(f.open(QIODevice::ReadWrite));
        QVERIFY(f.setFileTime(time, QFileDevice::FileModificationTime));
        f.close();
        QCOMPARE(OfficeConverter::cacheKey(doc), QStringLiteral("report.docx-24576-1700000000123"));
        QCOMPARE(OfficeConverter::cacheKey(env.dir.filePath("gone.xlsx")), QStringLiteral("gone.xlsx-0-0"));
        QCOMPARE(OfficeConverter::cacheDir(), QDir(env.appSupport).filePath("office_preview_cache"));
        QVERIFY(QFileInfo(OfficeConverter::cacheDir()).isDir());
    }

    // Priority from lowest to highest as tested. With nothing installed there is none. Next comes
    // a suite under a listed parent, with missing parents skipped, then one under
    // programDir/data/libreoffice, which systemSoffice also returns. The installer's copy beats
    // both, while systemSoffice ignores it.
    void searchOrder() {
        PreviewTestEnv env;
        QCOMPARE(OfficeConverter::sofficePath(), std::nullopt);

        // A suite under one of the usual parents, in any letter case.
        const QString parent = env.dir.filePath("Program Files");
        QDir().mkpath(parent + "/Other");
        const QString listed = env.installFakeSuite(parent + "/LibreOffice");
        OfficeConverter::settings().suiteParents = {env.dir.filePath("missing"), parent};
        QCOMPARE(OfficeConverter::sofficePath(), listed);

        // Beside the program comes before that.
        const QString beside =
            env.installFakeSuite(OfficeConverter::settings().programDir + "/data/libreoffice");
        QCOMPARE(OfficeConverter::systemSoffice(), beside);
        QCOMPARE(OfficeConverter::sofficePath(), beside);

        // The installer's own copy comes first.
        const QString installed = env.installFakeSuite(env.installerFolder());
        QCOMPARE(OfficeConverter::sofficePath(), installed);
        QCOMPARE(OfficeConverter::systemSoffice(), beside);
    }

    // The installer's copy converts with a single "ready" stage and one page. The output is named
    // by cacheKey plus .pdf, such as a.b.docx-5-<mtime>.pdf for 5 bytes, not by the document stem.
    void convertsWithTheSuiteAndCaches() {
        PreviewTestEnv env;
        env.installFakeSuite(env.installerFolder());
        const QString doc = env.writeFile("docs/a.b.docx", "hello");

        const Outcome first = convert(doc);
        QVERIFY2(first.error.isEmpty(), qPrintable(first.error));
        QCOMPARE(first.stages, QStringList{"ready"});
        const QString cache = OfficeConverter::cacheDir();
        QCOMPARE(first.pdf, QDir(cache).filePath(OfficeConverter::cacheKey(doc) + ".pdf"));
        QVERIFY(first.pdf.contains("a.b.docx-5-"));
        QPdfDocument pdf;
        QCOMPARE(pdf.load(first.pdf), QPdfDocument::Error::None);
        QCOMPARE(pdf.pageCount(), 1);
        QVERIFY(!QFileInfo::exists(QDir(cache).filePath("a.b.pdf")));
        // Only the user reads the copy: the file, its cache and the profile, made 0755 by the
        // test's environment, are the user's alone.
        QCOMPARE(vantrel::platform::fileModeBits(first.pdf), 0600);
        QCOMPARE(vantrel::platform::fileModeBits(cache), 0700);
        QCOMPARE(vantrel::platform::fileModeBits(env.appSupport), 0700);

        // The run's seven arguments are the headless flags, a fresh output folder under the cache,
        // the profile as a file URL with the space in "app support" encoded as %20, and the
        // absolute document path last. SAL_USE_VCLPLUGIN is set to svp.
        QCOMPARE(env.runs().size(), 1);
        const QJsonObject run = env.runs().first();
        const QStringList args = run["args"].toVariant().toStringList();
        QCOMPARE(args.size(), 7);
        QCOMPARE(args.mid(0, 4), (QStringList{"--headless", "--convert-to", "pdf", "--outdir"}));
        // A fresh folder inside the cache, gone after the run.
        QVERIFY(args[4].startsWith(cache + "/convert-"));
        QVERIFY(!QFileInfo::exists(args[4]));
        QVERIFY(args[5].startsWith("-env:UserInstallation=file:///"));
        const QUrl profile(args[5].mid(QStringLiteral("-env:UserInstallation=").size()));
        QVERIFY(profile.isValid());
        QCOMPARE(profile.toLocalFile(), QDir(cache).filePath("lo_profile"));
        QVERIFY(args[5].contains("app%20support"));
        QCOMPARE(args[6], doc);
        QCOMPARE(run["env"].toObject()["SAL_USE_VCLPLUGIN"].toString(), QStringLiteral("svp"));

        // Unchanged: served from the cache without running the suite.
        QCOMPARE(convert(doc).pdf, first.pdf);
        QCOMPARE(env.runs().size(), 1);

        // Touched: a new key and a new run.
        QFile f(doc);
        QVERIFY(f.open(QIODevice::ReadWrite));
        QVERIFY(f.setFileTime(QDateTime::currentDateTime().addSecs(60), QFileDevice::FileModificationTime));
        f.close();
        const Outcome again = convert(doc);
        QVERIFY2(again.error.isEmpty(), qPrintable(again.error));
        QVERIFY(again.pdf != first.pdf);
        QCOMPARE(env.runs().size(), 2);
    }

    // Copies that an older version left readable by everyone are the user's alone once the cache
    // is tightened (at start-up); a link in the cache is not followed.
    void cachedCopiesAreTightened() {
        // Sets up a 0644 cached PDF and a 0644 file outside reached by a symlink in the cache,
        // with the cache folder at 0755. tightenCache must make the folder 0700 and the PDF 0600
        // while the link's target stays 0644.
        PreviewTestEnv env;
        const QString cache = QDir(env.appSupport).filePath("office_preview_cache");
        const QString old = env.writeFile("app support/office_preview_cache/report.docx-1-2.pdf", "%PDF");
        const QString outside = env.writeFile("outside.pdf", "%PDF");
        QVERIFY(QFile::link(outside, cache + "/linked.pdf"));
        for (const QString& file : {old, outside})
            ::chmod(QFile::encodeName(file).constData(), 0644);
        ::chmod(QFile::encodeName(cache).constData(), 0755);
        OfficeConverter::tightenCache();
        QCOMPARE(vantrel::platform::fileModeBits(cache), 0700);
        QCOMPARE(vantrel::platform::fileModeBits(old), 0600);
        QCOMPARE(vantrel::platform::fileModeBits(outside), 0644);
    }

    // A relative name starting with '-' is passed as an absolute path, so the last argument starts
    // with '/' and cannot read as an option. The working directory is restored before checking.
    void relativePathIsPassedAbsolute() {
        PreviewTestEnv env;
        env.installFakeSuite(env.installerFolder());
        env.writeFile("-rf.txt", "x");
        const QString previous = QDir::currentPath();
        QDir::setCurrent(env.dir.path());
        const Outcome o = convert("-rf.txt");
        QDir::setCurrent(previous);
        QVERIFY2(o.error.isEmpty(), qPrintable(o.error));
        QCOMPARE(env.runs().first()["args"].toArray().last().toString(), env.dir.filePath("-rf.txt"));
    }

    // Each config is KEY=VALUE pairs split on ';' for the fake suite, paired with the exact error
    // expected. A PDF written under another name is accepted, giving an empty error, and stored
    // under the cache key.
    void failures_data() {
        QTest::addColumn<QString>("config");
        QTest::addColumn<QString>("error");
        QTest::newRow("exit code and stderr")
            << "EXIT=1;STDERR=Error: source file could not be loaded\n"
            << QStringLiteral("LibreOffice 转 PDF 失败（退出码 1）：Error: source file could not be loaded");
        QTest::newRow("no pdf written")
            << "NO_PDF=1" << QStringLiteral("LibreOffice 未生成 PDF（按需下载的引擎可能不完整）");
        QTest::newRow("pdf under another name") << "PDF_NAME=Other Name.PDF" << QString();
    }
    void failures() {
        QFETCH(QString, config);
        QFETCH(QString, error);
        PreviewTestEnv env;
        QMap<QString, QString> settings;
        // section('=', 1) keeps everything after the first '=', so values may themselves contain
        // '='.
        for (const QString& item : config.split(';'))
            settings[item.section('=', 0, 0)] = item.section('=', 1);
        env.installFakeSuite(env.installerFolder(), settings);
        // Another document's PDF of the same stem must never be taken for this one's.
        QFile stale(QDir(OfficeConverter::cacheDir()).filePath("report.pdf"));
        QVERIFY(stale.open(QIODevice::WriteOnly));
        stale.write("%PDF-1.4 stale");
        stale.close();

        const QString doc = env.writeFile("report.xlsx", "cells");
        const Outcome o = convert(doc);
        QCOMPARE(o.error, error);
        QVERIFY(!o.unavailable);
        // On success the file is named by the cache key and holds none of the stale content. On
        // failure nothing is left under the key.
        if (error.isEmpty()) {
            QCOMPARE(QFileInfo(o.pdf).fileName(), OfficeConverter::cacheKey(doc) + ".pdf");
            QFile pdf(o.pdf);
            QVERIFY(pdf.open(QIODevice::ReadOnly));
            QVERIFY(!pdf.readAll().contains("stale"));
        } else {
            QVERIFY(!QFileInfo::exists(
                QDir(OfficeConverter::cacheDir()).filePath(OfficeConverter::cacheKey(doc) + ".pdf")));
        }
    }

    // The fake suite waits 20 s and writes its child's pid. With a 4 s limit the conversion fails
    // with the time-out message, and the child must be gone or a zombie within 5 s, so the limit
    // reaches processes beyond the one started directly.
    void timeLimitEndsTheWholeProcessGroup() {
        PreviewTestEnv env;
        const QString pidFile = env.dir.filePath("child.pid");
        env.installFakeSuite(env.installerFolder(), {{"DELAY_MS", "20000"}, {"CHILD_PIDFILE", pidFile}});
        // Long enough for the stand-in to start its child on a busy machine.
        OfficeConverter::settings().runTimeout = std::chrono::milliseconds(4000);
        const Outcome o = convert(env.writeFile("slow.docx", "x"));
        QVERIFY2(o.error.startsWith(QStringLiteral("LibreOffice 转 PDF 超时")), qPrintable(o.error));
        QFile f(pidFile);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const qint64 child = f.readAll().toLongLong();
        QVERIFY(child > 0);
        QTRY_VERIFY_WITH_TIMEOUT(processGone(child), 5000);
    }

    void anotherSuiteTakesOverAfterAFailure() {
        PreviewTestEnv env;
        // The program's own copy fails; while it runs, the installer's copy appears.
        env.installFakeSuite(OfficeConverter::settings().programDir + "/data/libreoffice",
                             {{"EXIT", "2"}, {"STDERR", "broken"}, {"DELAY_MS", "300"}, {"NO_PDF", "1"}});
        const QString doc = env.writeFile("memo.odt", "text");
        // The task starts now with only the program's copy present, which fails after 300 ms. The
        // installer's copy appears meanwhile and is used for a second run, giving output under the
        // cache key with mode 0600.
        auto task = OfficeConverter::convertToPdf(doc);
        env.installFakeSuite(env.installerFolder());
        const auto o = vantrel::test::awaitTask(std::move(task));
        QVERIFY2(!o.error, qPrintable(o.errorText()));
        QCOMPARE(env.runs().size(), 2);
        QCOMPARE(QFileInfo(*o.value).fileName(), OfficeConverter::cacheKey(doc) + ".pdf");
        QVERIFY(QFileInfo(*o.value).isFile());
        QCOMPARE(vantrel::platform::fileModeBits(*o.value), 0600);

        // When the second suite fails too, the first run's failure is reported.
        env.configureFakeSuite(env.installerFolder(), {{"EXIT", "5"}});
        env.installFakeSuite(OfficeConverter::settings().programDir + "/data/libreoffice",
                             {{"EXIT", "2"}, {"STDERR", "broken"}, {"DELAY_MS", "300"}});
        // Removes the installer's program so the task starts with the program's copy. It is
        // reinstalled, set to exit 5, before the task is awaited.
        QFile::remove(LoInstaller::exeIn(env.installerFolder()));
        auto failing = OfficeConverter::convertToPdf(env.writeFile("memo2.odt", "text"));
        env.installFakeSuite(env.installerFolder(), {{"EXIT", "5"}});
        const auto f = vantrel::test::awaitTask(std::move(failing));
        QCOMPARE(f.errorText(), QStringLiteral("LibreOffice 转 PDF 失败（退出码 2）：broken"));
    }

    void conversionsRunOneAtATime() {
        PreviewTestEnv env;
        // Each run is given a BUSY_FILE path and a 200 ms delay. Three conversions started
        // together must all succeed, with three runs logged.
        env.installFakeSuite(env.installerFolder(),
                             {{"BUSY_FILE", env.dir.filePath("busy")}, {"DELAY_MS", "200"}});
        QStringList results;
        QStringList errors;
        // Each call starts its task at once. results and errors are captured by reference and live
        // until the wait sees three outcomes.
        auto collect = [&](QCoro::Task<QString> t) -> QCoro::Task<> {
            try {
                results << co_await std::move(t);
            } catch (const std::exception& e) {
                errors << QString::fromUtf8(e.what());
            }
        };
        collect(OfficeConverter::convertToPdf(env.writeFile("one.docx", "1")));
        collect(OfficeConverter::convertToPdf(env.writeFile("two.docx", "22")));
        collect(OfficeConverter::convertToPdf(env.writeFile("three.docx", "333")));
        QTRY_COMPARE_WITH_TIMEOUT(results.size() + errors.size(), 3, 10000);
        QCOMPARE(errors, QStringList{});
        QCOMPARE(env.runs().size(), 3);
    }
};

QTEST_GUILESS_MAIN(TestOfficeConverter)
#include "tst_office_converter.moc"
