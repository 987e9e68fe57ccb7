// Update packages: safe unpacking into the staging folder, finding the program, and the
// Ed25519 signature check.
#include "update_test_support.h"

#include "update/package_archive.h"
#include "update/package_signature.h"

#include <QTemporaryDir>
#include <QtTest>
#include <sys/stat.h>

using namespace vantrel::update;
using namespace vantrel::test;

class TestUpdatePackage : public QObject {
    Q_OBJECT
private slots:
    // isSafeEntryName accepts relative names with ordinary or "." steps and names with dots inside
    // them. It refuses any ".." step, with either kind of slash, as well as absolute and UNC
    // paths, drive letters with or without a slash, an empty name, and line breaks.
    void entryNames_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("safe");
        QTest::newRow("plain") << "app/vantrel-desktop" << true;
        QTest::newRow("folder") << "app/lib/" << true;
        QTest::newRow("dots in a name") << "app/..hidden/a..b" << true;
        QTest::newRow("current folder step") << "./app/x" << true;
        QTest::newRow("parent first") << "../evil" << false;
        QTest::newRow("parent inside") << "app/../../evil" << false;
        QTest::newRow("parent last") << "app/.." << false;
        QTest::newRow("parent with backslash") << "app\\..\\..\\evil" << false;
        QTest::newRow("absolute") << "/etc/evil" << false;
        QTest::newRow("absolute backslash") << "\\Windows\\evil" << false;
        QTest::newRow("unc") << "\\\\server\\share\\evil" << false;
        QTest::newRow("drive") << "C:/evil" << false;
        QTest::newRow("drive relative") << "c:evil" << false;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("line break") << "app/a\nb" << false;
        QTest::newRow("carriage return") << "app/a\rb" << false;
    }
    void entryNames() {
        QFETCH(QString, name);
        QFETCH(bool, safe);
        QCOMPARE(isSafeEntryName(name), safe);
    }

    // The archive holds folders with mode 040755, an executable, a setuid file with mode 0104755,
    // a backslash-separated name in CJK characters, and an empty folder. All must unpack with an
    // empty error string.
    void unpacksIntoTheFolder() {
        QTemporaryDir dir;
        const QByteArray zip = makeZip({
            {QStringLiteral("app/"), {}, true, 040755},
            {QStringLiteral("app/vantrel-desktop"), "#!/bin/sh\n", false, 0100755},
            {QStringLiteral("app/lib/libx.so"), "lib", false, 0104755}, // setuid is not kept
            {QStringLiteral("app\\res\\岚序.txt"), "中文", false, 0100644},
            {QStringLiteral("app/empty/"), {}, true, 040755},
        });
        QCOMPARE(unpackArchive(zip, dir.path()), QString());
        QCOMPARE(readFile(dir.path() + "/app/vantrel-desktop"), QByteArray("#!/bin/sh\n"));
        // The backslash-separated name is unpacked as the nested folders app/res.
        QCOMPARE(readFile(dir.path() + "/app/res/岚序.txt"), QByteArray("中文"));
        QVERIFY(QFileInfo(dir.path() + "/app/empty").isDir());
        QVERIFY(QFileInfo(dir.path() + "/app/vantrel-desktop").isExecutable());
        // Mode 0100644 has no execute bit, so the owner may not run the text file.
        QVERIFY(!(QFileInfo(dir.path() + "/app/res/岚序.txt").permissions() & QFile::ExeOwner));
        struct stat st {};
        QCOMPARE(::stat(QFile::encodeName(dir.path() + "/app/lib/libx.so").constData(), &st), 0);
        // The mask 07000 covers the setuid, setgid and sticky bits, and all three must be clear on
        // the unpacked library.
        QCOMPARE(st.st_mode & 07000, 0u);
    }

    // A refused archive writes nothing at all, inside or outside the folder.
    void refusesHostileArchives_data() {
        // Each row pairs a harmful name with a mode. In the link row, 0120777 marks a symbolic
        // link whose target would be the data "/etc/passwd".
        QTest::addColumn<QString>("name");
        QTest::addColumn<quint32>("mode");
        QTest::newRow("parent step") << "../evil.txt" << 0100644u;
        QTest::newRow("parent step inside") << "app/../../evil.txt" << 0100644u;
        QTest::newRow("backslash parent step") << "..\\evil.txt" << 0100644u;
        QTest::newRow("absolute") << "/tmp/vantrel-evil.txt" << 0100644u;
        QTest::newRow("drive letter") << "C:/evil.txt" << 0100644u;
        QTest::newRow("link") << "app/link" << 0120777u;
    }
    void refusesHostileArchives() {
        QFETCH(QString, name);
        QFETCH(quint32, mode);
        QTemporaryDir parent;
        const QString staging = parent.path() + "/stage";
        QDir().mkpath(staging);
        // A harmless entry comes first, so an empty tree after the refusal shows the whole archive
        // is checked before anything is written.
        const QByteArray zip =
            makeZip({{QStringLiteral("app/ok.txt"), "ok"}, {name, "/etc/passwd", false, mode}});
        const QString error = unpackArchive(zip, staging);
        QVERIFY(error.startsWith(QStringLiteral("更新包结构异常：")));
        // Listing the parent covers both the staging folder and anything a parent step could
        // reach; the /tmp check covers the absolute row.
        QVERIFY(treeOf(parent.path()).isEmpty());
        QVERIFY(!QFile::exists(QStringLiteral("/tmp/vantrel-evil.txt")));
    }

    void refusesWhatIsNotAnArchive() {
        QTemporaryDir dir;
        // Bytes that are not a zip get the same error prefix as a hostile archive and leave the
        // folder empty.
        QVERIFY(
            unpackArchive("this is not a zip", dir.path()).startsWith(QStringLiteral("更新包结构异常：")));
        QVERIFY(treeOf(dir.path()).isEmpty());
    }

    // locateProgram rows. Only an exact file name matches, and the shallowest match wins, with
    // ties going to the path first by name. Case matters unless it is explicitly ignored, and a
    // folder bearing the program's name does not count.
    void locatesTheProgram_data() {
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QString>("programName");
        QTest::addColumn<bool>("caseInsensitive");
        QTest::addColumn<QString>("expected");
        QTest::newRow("in a release folder") << QStringList{"Vantrel/readme.txt", "Vantrel/vantrel-desktop"}
                                             << "vantrel-desktop" << false << "Vantrel/vantrel-desktop";
        QTest::newRow("only the exact name") << QStringList{"a/old-vantrel-desktop", "a/vantrel-desktop.bak",
                                                            "a/vantrel-desktop-helper", "b/c/vantrel-desktop"}
                                             << "vantrel-desktop" << false << "b/c/vantrel-desktop";
        QTest::newRow("shallowest first") << QStringList{"a/b/c/vantrel-desktop", "z/vantrel-desktop"}
                                          << "vantrel-desktop" << false << "z/vantrel-desktop";
        QTest::newRow("by name at equal depth") << QStringList{"b/vantrel-desktop", "a/vantrel-desktop"}
                                                << "vantrel-desktop" << false << "a/vantrel-desktop";
        QTest::newRow("case kept here")
            << QStringList{"a/VANTREL-DESKTOP"} << "vantrel-desktop" << false << "";
        QTest::newRow("case ignored on Windows")
            << QStringList{"a/VANTREL.EXE"} << "Vantrel.exe" << true << "a/VANTREL.EXE";
        QTest::newRow("a folder of that name is no program")
            << QStringList{"vantrel-desktop/x"} << "vantrel-desktop" << false << "";
        QTest::newRow("none") << QStringList{"a/other"} << "vantrel-desktop" << false << "";
    }
    void locatesTheProgram() {
        QFETCH(QStringList, files);
        QFETCH(QString, programName);
        QFETCH(bool, caseInsensitive);
        QFETCH(QString, expected);
        QTemporaryDir dir;
        for (const QString& f : files)
            QVERIFY(writeFile(dir.path() + "/" + f, "x"));
        const auto found =
            locateProgram(dir.path(), programName, caseInsensitive ? Qt::CaseInsensitive : Qt::CaseSensitive);
        // An empty expected name means nothing is found; otherwise the result is the full path
        // below the folder.
        QCOMPARE(found.value_or(QString()), expected.isEmpty() ? QString() : dir.path() + "/" + expected);
    }

    // With the fourth argument true, a program inside Contents/MacOS of a .app folder is reported
    // as the bundle folder; with false, as the file itself.
    void appBundlesOnlyWhenAsked() {
        QTemporaryDir dir;
        QVERIFY(writeFile(dir.path() + "/x/Vantrel.app/Contents/MacOS/vantrel-desktop", "x"));
        QCOMPARE(locateProgram(dir.path(), "vantrel-desktop", Qt::CaseSensitive, true).value_or(QString()),
                 dir.path() + "/x/Vantrel.app");
        QCOMPARE(locateProgram(dir.path(), "vantrel-desktop", Qt::CaseSensitive, false).value_or(QString()),
                 dir.path() + "/x/Vantrel.app/Contents/MacOS/vantrel-desktop");
    }

    // verifyDetached must refuse a signature from another signer, data with one bit flipped in the
    // middle, and a signature cut to 63 bytes, one short of Ed25519's 64. It must also refuse an
    // empty signature and an empty key.
    void signatures() {
        const KeyPair key = KeyPair::generate();
        const KeyPair other = KeyPair::generate();
        const QByteArray data = makeZip({{QStringLiteral("app/vantrel-desktop"), "program"}});
        const QByteArray sig = key.sign(data);
        QVERIFY(verifyDetached(data, sig, key.publicKey));
        QVERIFY(!verifyDetached(data, other.sign(data), key.publicKey)); // another signer
        QByteArray tampered = data;
        tampered[tampered.size() / 2] = char(tampered[tampered.size() / 2] ^ 1);
        QVERIFY(!verifyDetached(tampered, sig, key.publicKey));
        QVERIFY(!verifyDetached(data, sig.left(63), key.publicKey));
        QVERIFY(!verifyDetached(data, QByteArray(), key.publicKey));
        QVERIFY(!verifyDetached(data, sig, QByteArray()));
    }

    // What a release's signature covers, byte by byte: the server's signer builds the same.
    void signedMessageLayout() {
        // The message joins a fixed tag, a zero byte, a 32-byte digest of the package and the
        // version in UTF-8. The expected bytes are built by hand here, so that both signing sides
        // agree.
        const QByteArray message = signedUpdateMessage("abc", QStringLiteral("1.5.0+岚"));
        const QByteArray expected =
            QByteArray("vantrel-update-v1") + '\0' +
            QByteArray::fromHex("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad") +
            QStringLiteral("1.5.0+岚").toUtf8();
        QCOMPARE(message, expected);

        const KeyPair key = KeyPair::generate();
        const QByteArray package = makeZip({{QStringLiteral("app/vantrel-desktop"), "program"}});
        const QByteArray sig = key.signRelease(package, QStringLiteral("1.5.0"));
        // Because the version is part of the signed message, the same signature fails for 1.5.1. A
        // plain signature over the package alone fails too.
        QVERIFY(verifyUpdatePackage(package, QStringLiteral("1.5.0"), sig, key.publicKey));
        QVERIFY(
            !verifyUpdatePackage(package, QStringLiteral("1.5.1"), sig, key.publicKey)); // another version
        QVERIFY(!verifyUpdatePackage(package, QStringLiteral("1.5.0"), key.sign(package),
                                     key.publicKey)); // the bare package
    }

    // A valid key is 64 hex digits, in either case, with surrounding blanks allowed. An empty
    // text, 62 digits, or one non-hex character is refused.
    void publicKeySetting_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::newRow("hex") << QString(64, QLatin1Char('a')) << true;
        QTest::newRow("upper hex with blanks") << "  " + QString(64, QLatin1Char('F')) + "\n" << true;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("too short") << QString(62, QLatin1Char('a')) << false;
        QTest::newRow("not hex") << QString(63, QLatin1Char('a')) + "g" << false;
    }
    void publicKeySetting() {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        QCOMPARE(parsePublicKeyHex(text).has_value(), valid);
        // This build has no key of its own, so it is a development build: the environment counts.
        qputenv("VANTREL_UPDATE_PUBLIC_KEY", text.toUtf8());
        // updatePublicKey reads VANTREL_UPDATE_PUBLIC_KEY, trimming it and lowering its case, as
        // the toHex comparison shows.
        QCOMPARE(updatePublicKey().has_value(), valid);
        if (valid)
            QCOMPARE(updatePublicKey()->toHex(), text.trimmed().toLower().toLatin1());
        qunsetenv("VANTREL_UPDATE_PUBLIC_KEY");
        // Once the variable is unset, there is no key at all.
        QVERIFY(!updatePublicKey());
    }
};

QTEST_GUILESS_MAIN(TestUpdatePackage)
#include "tst_update_package.moc"
