/*
 * Tests the package helpers: sha256OfFile hashes a file and throws PackageError when it is
 * missing, and extractZip unpacks an archive built by makeZip into a target folder. The unpack
 * test checks that each entry's Unix mode decides whether the file is executable. It also checks
 * that "./" and backslash names land under the target, and that an existing file is overwritten to
 * the new length. The refusal rows each pair one entry that points outside the folder, or is a
 * link, with a harmless one, and expect an exception with nothing written outside. A damaged
 * archive must fail with the open-error message.
 */
#include "zip_maker.h"

#include "preview/package_files.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

using namespace vantrel::preview;
using vantrel::test::makeZip;
using vantrel::test::readFile;
using vantrel::test::ZipEntry;

class TestPackageFiles : public QObject {
    Q_OBJECT
private slots:
    void sha256OfAFile() {
        QTemporaryDir dir;
        QFile f(dir.filePath("abc"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("abc");
        f.close();
        // The expected value is the lowercase hex SHA-256 of the three bytes written above.
        QCOMPARE(sha256OfFile(f.fileName()),
                 QStringLiteral("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
        // A missing file must raise PackageError rather than give an empty or partial digest.
        QVERIFY_THROWS_EXCEPTION(PackageError, sha256OfFile(dir.filePath("missing")));
    }

    void unpacksFilesFoldersAndModes() {
        QTemporaryDir dir;
        const QString zip = dir.filePath("p.zip");
        // The entries are an explicit directory, an executable script, a 70000-byte data file, an
        // entry with mode 0 (no Unix attributes) behind a "./" prefix, and a name that uses a
        // backslash as its separator.
        QVERIFY(makeZip(zip, {{"program/", {}, 040755},
                              {"program/soffice", "#!/bin/sh\n", 0100755},
                              {"program/lib/data.bin", QByteArray(70000, 'z'), 0100644},
                              {"./top.txt", "top", 0},
                              {"share\\win.txt", "backslash", 0100600}}));
        const QString target = dir.filePath("out");
        QDir().mkpath(target);
        // This leaves a longer file where top.txt will land, so the later compare also proves that
        // extraction truncates instead of overwriting in place.
        QFile old(target + "/top.txt");
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("an older, longer content");
        old.close();

        extractZip(zip, target);
        // Mode 0100755 has to become an executable file; 0100644 on the next line must not.
        QVERIFY(QFileInfo(target + "/program/soffice").isExecutable());
        QVERIFY(!QFileInfo(target + "/program/lib/data.bin").isExecutable());
        QCOMPARE(readFile(target + "/program/lib/data.bin").size(), 70000);
        QCOMPARE(readFile(target + "/top.txt"), QByteArray("top"));
        // The backslash counts as a folder separator, so the file appears as share/win.txt.
        QCOMPARE(readFile(target + "/share/win.txt"), QByteArray("backslash"));
    }

    void refusesEntriesLeavingTheFolder_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<quint32>("mode");
        QTest::newRow("parent") << "../evil.txt" << quint32(0100644);
        QTest::newRow("deep parent") << "program/../../evil.txt" << quint32(0100644);
        QTest::newRow("absolute") << "/tmp/evil.txt" << quint32(0100644);
        QTest::newRow("backslash parent") << "..\\evil.txt" << quint32(0);
        QTest::newRow("drive letter") << "C:/evil.txt" << quint32(0);
        // Type bits 0120000 mark a symbolic link, and the entry's data "../../outside" would be
        // its target, so this row checks that links are refused.
        QTest::newRow("symbolic link") << "program/link" << quint32(0120777);
    }
    void refusesEntriesLeavingTheFolder() {
        QFETCH(QString, name);
        QFETCH(quint32, mode);
        QTemporaryDir dir;
        const QString zip = dir.filePath("p.zip");
        // The harmless entry comes first, so a refusal must happen even after something has
        // already been unpacked.
        QVERIFY(makeZip(zip, {{"program/ok.txt", "fine", 0100644}, {name, "../../outside", mode}}));
        // The target sits two levels down so that every "../" variant would land inside dir, where
        // the checks below can see it.
        const QString target = dir.filePath("a/b/out");
        QVERIFY_THROWS_EXCEPTION(PackageError, extractZip(zip, target));
        QVERIFY(!QFileInfo::exists(dir.filePath("a/b/evil.txt")));
        QVERIFY(!QFileInfo::exists(dir.filePath("a/evil.txt")));
        QVERIFY(!QFileInfo::exists(dir.filePath("evil.txt")));
        QVERIFY(!QFileInfo::exists(target + "/program/link"));
    }

    void corruptArchive() {
        QTemporaryDir dir;
        QFile f(dir.filePath("bad.zip"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        // The bytes begin like a ZIP local header but hold no archive, so opening it fails instead
        // of reading entries.
        f.write("PK\x03\x04 not really a zip");
        f.close();
        try {
            extractZip(f.fileName(), dir.filePath("out"));
            QFAIL("expected a failure");
        } catch (const PackageError& e) {
            // Only the message's prefix is fixed; whatever detail follows it may vary.
            QVERIFY(e.message().startsWith(QStringLiteral("无法打开压缩包")));
        }
    }
};

QTEST_GUILESS_MAIN(TestPackageFiles)
#include "tst_package_files.moc"
