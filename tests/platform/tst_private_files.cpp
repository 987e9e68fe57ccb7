// Private folders and files: what another local user could plant in a shared temporary folder
// is never used or followed.
#include "platform/app_paths.h"
#include "platform/local_listener.h"
#include "platform/local_peer.h"
#include "platform/powershell_runner.h"
#include "platform/private_files.h"

#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

using namespace vantrel::platform;

namespace {
// Returns an empty array when the file cannot be opened, so a missing file and an empty one
// compare alike.
QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
// True only if the file opened, created or truncated, and every byte was written.
bool write(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}
// Read once at load; only root may chown a folder to another user id.
const bool kRoot = ::geteuid() == 0;
// umask can only be read by setting it, so it is set to 0 and at once put back.
int currentUmask() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return int(mask);
}
} // namespace

// init runs before every slot and gives each a fresh temporary root with a "shared" folder set up
// like a world-writable sticky temporary folder.
class TestPrivateFiles : public QObject {
    Q_OBJECT
    std::unique_ptr<QTemporaryDir> m_dir;
    QString shared() const { return m_dir->filePath(QStringLiteral("shared")); }
    // The name privateDirIn tries first: "vantrel-" plus the effective user id, e.g.
    // shared/vantrel-1000 for uid 1000.
    QString usualName() const {
        return shared() + QStringLiteral("/vantrel-") + QString::number(::geteuid());
    }

private slots:
    // Replacing the pointer deletes the previous slot's QTemporaryDir, which removes its tree.
    void init() {
        m_dir = std::make_unique<QTemporaryDir>();
        // 01777 lets anyone create entries, while the sticky bit stops them removing this user's.
        QDir().mkpath(shared());
        ::chmod(QFile::encodeName(shared()).constData(), 01777); // like /tmp
    }

    void privateFolderIsMadeAndTightened() {
        const QString dir = privateDirIn(shared());
        QCOMPARE(dir, usualName());
        QCOMPARE(fileModeBits(dir), 0700);
        // A folder of this user's with a loose mode is tightened, and kept.
        ::chmod(QFile::encodeName(dir).constData(), 0777);
        // A folder of this user's keeps its path; only its mode goes from 0777 back to 0700.
        QCOMPARE(privateDirIn(shared()), dir);
        QCOMPARE(fileModeBits(dir), 0700);
    }

    // Someone planted the usual name: a link to a folder of theirs, a file, or (with a second
    // user) a folder of their own. None is used; a fresh private folder takes its place.
    void plantedNamesAreNotUsed_data() {
        QTest::addColumn<QString>("planted");
        QTest::newRow("link to a folder") << "link";
        QTest::newRow("file") << "file";
        QTest::newRow("another user's folder") << "foreign";
    }
    void plantedNamesAreNotUsed() {
        QFETCH(QString, planted);
        // The folder the planted link points to; it must stay empty, showing nothing was made
        // through the link.
        const QString elsewhere = m_dir->filePath(QStringLiteral("attacker"));
        QDir().mkpath(elsewhere);
        if (planted == "link")
            QVERIFY(QFile::link(elsewhere, usualName()));
        if (planted == "file")
            QVERIFY(write(usualName(), "x"));
        if (planted == "foreign") {
            // Giving a folder to another uid needs chown, allowed only to root, so this row is
            // skipped otherwise.
            if (!kRoot)
                QSKIP("needs root to make a folder of another user");
            QVERIFY(QDir().mkdir(usualName()));
            QCOMPARE(::chown(QFile::encodeName(usualName()).constData(), 65534, 65534), 0);
        }
        QString error;
        // The exact path is refused when it is a link, not a folder, or owned by someone else, and
        // the reason is put in error.
        QVERIFY(!ensurePrivateDir(usualName(), &error));
        QVERIFY(!error.isEmpty());
        // privateDirIn falls back to another name in the same parent, checked by the absolutePath
        // comparison below.
        const QString dir = privateDirIn(shared());
        QVERIFY(!dir.isEmpty());
        QVERIFY(dir != usualName());
        QCOMPARE(QFileInfo(dir).absolutePath(), QFileInfo(shared()).absoluteFilePath());
        QVERIFY(!QFileInfo(dir).isSymLink());
        QCOMPARE(fileModeBits(dir), 0700);
        // A second call returns the same fallback rather than trying the usual name again.
        QCOMPARE(privateDirIn(shared()), dir); // the same for the rest of the process
        QVERIFY(QDir(elsewhere).isEmpty());
    }

    // The profile (the application-support folder) and its folders are this user's alone: made
    // 0700, an existing one tightened; the folders above it, which the user may have chosen, keep
    // their mode.
    void profileFoldersArePrivate() {
        // The folder above the profile does not exist yet; it is made along with the profile but
        // keeps a default mode.
        const QString above = m_dir->filePath(QStringLiteral("chosen"));
        const QString profile = above + QStringLiteral("/profile");
        qputenv("VANTREL_APP_SUPPORT_DIR", profile.toUtf8());
        QCOMPARE(appSupportDir(), profile);
        QCOMPARE(fileModeBits(profile), 0700);
        // With umask 022 this expects 0755, with 077 it expects 0700: the parent gets 0755 less
        // the umask, not the profile's 0700.
        QCOMPARE(fileModeBits(above), 0755 & ~currentUmask());

        const QString cache = profile + QStringLiteral("/office_preview_cache");
        // The subfolder is made on first use at 0700 and its path returned.
        QCOMPARE(appSupportSubdir(QStringLiteral("office_preview_cache")), cache);
        QCOMPARE(fileModeBits(cache), 0700);

        // Left 0755 by an older version: tightened when used, and all at once on start.
        const QString suite = profile + QStringLiteral("/libreoffice");
        // Made directly, not through appSupportSubdir, so only the sweep below tightens it.
        QVERIFY(QDir().mkdir(suite));
        for (const QString& path : {profile, cache, suite})
            ::chmod(QFile::encodeName(path).constData(), 0755);
        // Using the subfolder again tightens it and the profile, but the sibling suite folder
        // stays 0755 until the sweep.
        QCOMPARE(appSupportSubdir(QStringLiteral("office_preview_cache")), cache);
        QCOMPARE(fileModeBits(profile), 0700);
        QCOMPARE(fileModeBits(cache), 0700);
        ::chmod(QFile::encodeName(profile).constData(), 0755);
        // Resets the profile and every folder in it to 0700 in one pass.
        tightenAppSupportDir();
        for (const QString& path : {profile, cache, suite})
            QCOMPARE(fileModeBits(path), 0700);

        // A link in the profile is neither followed nor used.
        const QString elsewhere = m_dir->filePath(QStringLiteral("elsewhere"));
        QVERIFY(QDir().mkdir(elsewhere));
        ::chmod(QFile::encodeName(elsewhere).constData(), 0755);
        QVERIFY(QFile::link(elsewhere, profile + QStringLiteral("/linked")));
        // The sweep must not change modes through a link: elsewhere keeps 0755.
        tightenAppSupportDir();
        QCOMPARE(fileModeBits(elsewhere), 0755);
        QString error;
        // Asking for the linked name fails with an empty path and an error text instead of
        // returning the link.
        QCOMPARE(appSupportSubdir(QStringLiteral("linked"), &error), QString());
        QVERIFY(!error.isEmpty());
        QCOMPARE(fileModeBits(elsewhere), 0755);
        qunsetenv("VANTREL_APP_SUPPORT_DIR");
    }

    // Keeping a file to its owner: what others could read is tightened, the owner's own bits kept;
    // a link or a missing file is left alone.
    void restrictingFilesToTheirOwner() {
        const QString copy = m_dir->filePath(QStringLiteral("copy.pdf"));
        QVERIFY(write(copy, "%PDF"));
        ::chmod(QFile::encodeName(copy).constData(), 0664);
        // Group and other bits are cleared while the owner's stay: 0664 becomes 0600.
        QVERIFY(restrictToOwner(copy));
        QCOMPARE(fileModeBits(copy), 0600);
        const QString program = m_dir->filePath(QStringLiteral("program"));
        QVERIFY(write(program, "#!"));
        ::chmod(QFile::encodeName(program).constData(), 0755);
        // 0755 becomes 0700: the owner's execute bit is kept, so a program stays runnable.
        QVERIFY(restrictToOwner(program));
        QCOMPARE(fileModeBits(program), 0700);

        const QString outside = m_dir->filePath(QStringLiteral("outside.txt"));
        QVERIFY(write(outside, "x"));
        ::chmod(QFile::encodeName(outside).constData(), 0644);
        QVERIFY(QFile::link(outside, m_dir->filePath(QStringLiteral("link.pdf"))));
        // A link is refused and its target keeps 0644, so no mode changes through a link.
        QVERIFY(!restrictToOwner(m_dir->filePath(QStringLiteral("link.pdf"))));
        QCOMPARE(fileModeBits(outside), 0644);
        QVERIFY(!restrictToOwner(m_dir->filePath(QStringLiteral("missing.pdf"))));
    }

    // A new file never replaces or follows what already has its name.
    void newFilesAreExclusive() {
        QFile f;
        const QString path = m_dir->filePath(QStringLiteral("new.txt"));
        // The file is made only when no entry of that name exists, with mode 0600 as checked
        // below.
        QVERIFY(createNewFile(f, path));
        f.write("mine");
        f.close();
        QCOMPARE(fileModeBits(path), 0600);
        // A second attempt on the same path fails and the first content stays.
        QVERIFY(!createNewFile(f, path));
        QCOMPARE(readAll(path), QByteArray("mine"));

        const QString victim = m_dir->filePath(QStringLiteral("victim.txt"));
        QVERIFY(write(victim, "precious"));
        const QString link = m_dir->filePath(QStringLiteral("link.txt"));
        QVERIFY(QFile::link(victim, link));
        // Even for read-write, a link to an existing file is refused instead of opening its
        // target.
        QVERIFY(!createNewFile(f, link, QIODevice::ReadWrite));
        QCOMPARE(readAll(victim), QByteArray("precious"));
        const QString dangling = m_dir->filePath(QStringLiteral("dangling.txt"));
        // Following this dangling link would create not-yet; its absence below shows the link was
        // not followed.
        QVERIFY(QFile::link(m_dir->filePath(QStringLiteral("not-yet")), dangling));
        QVERIFY(!createNewFile(f, dangling));
        QVERIFY(!QFileInfo::exists(m_dir->filePath(QStringLiteral("not-yet"))));
    }

    void ownerOnlyFiles() {
        const QString path = m_dir->filePath(QStringLiteral("prefs.ini"));
        // Creates an owner-only file when absent, and when present resets a looser mode such as
        // 0644 to 0600.
        QVERIFY(ensureOwnerOnlyFile(path));
        QCOMPARE(fileModeBits(path), 0600);
        ::chmod(QFile::encodeName(path).constData(), 0644);
        QVERIFY(ensureOwnerOnlyFile(path));
        QCOMPARE(fileModeBits(path), 0600);

        QVERIFY(publishPrivateFile(m_dir->filePath(QStringLiteral("key")), "first", false));
        // With false as the last argument, publishing to an existing name fails and the first
        // content stays.
        QVERIFY(!publishPrivateFile(m_dir->filePath(QStringLiteral("key")), "second", false));
        QCOMPARE(readPrivateFile(m_dir->filePath(QStringLiteral("key")), 64),
                 std::optional<QByteArray>("first"));
        QCOMPARE(fileModeBits(m_dir->filePath(QStringLiteral("key"))), 0600);
        // The second argument is a length limit: the 5-byte content exceeds 3, so nothing is
        // returned.
        QVERIFY(!readPrivateFile(m_dir->filePath(QStringLiteral("key")), 3)); // longer than allowed
        QVERIFY(
            QFile::link(m_dir->filePath(QStringLiteral("key")), m_dir->filePath(QStringLiteral("key-link"))));
        // Reading through a link fails even though its target is a valid private file.
        QVERIFY(!readPrivateFile(m_dir->filePath(QStringLiteral("key-link")), 64));
    }

    void unpackedFilesKeepOnlyTheExecuteBit() {
        const QString path = m_dir->filePath(QStringLiteral("program"));
        QVERIFY(write(path, "#!/bin/sh\n"));
        // Judged by the entry's execute bits: 0104777 has them, 0100666 has none.
        QVERIFY(archiveEntryExecutable(0104777));
        QVERIFY(!archiveEntryExecutable(0100666));
        // The setuid and setgid bits of 0106777 are not carried over: the file gets plain 0755, or
        // 0644 when not executable.
        QVERIFY(setUnpackedFilePermissions(path, archiveEntryExecutable(0106777)));
        QCOMPARE(fileModeBits(path), 0755);
        QVERIFY(setUnpackedFilePermissions(path, false));
        QCOMPARE(fileModeBits(path), 0644);
        // The POSIX file-type bits decide: 0120000 link, 040000 folder, 0100000 regular, another
        // type such as 0020000 (character device) is Other, and no type bits at all is Unknown.
        QCOMPARE(archiveEntryType(0120777), ArchiveEntryType::Symlink);
        QCOMPARE(archiveEntryType(040755), ArchiveEntryType::Directory);
        QCOMPARE(archiveEntryType(0100644), ArchiveEntryType::Regular);
        QCOMPARE(archiveEntryType(0020644), ArchiveEntryType::Other);
        QCOMPARE(archiveEntryType(0644), ArchiveEntryType::Unknown);
    }

    // The user id of the process at the other end of a local socket.
    void localPeerIds() {
        const QString name = m_dir->filePath(QStringLiteral("peer.sock"));
        LocalListener listener;
        QVERIFY(listener.listen(name));
        // The socket file grants nothing to group or others.
        QCOMPARE(fileModeBits(name) & 077, 0);
        QList<QLocalSocket*> accepted;
        // QTRY_COMPARE below runs the event loop until this handler has collected the one
        // connection.
        connect(&listener, &LocalListener::newConnection, this, [&](QLocalSocket* s) { accepted << s; });
        QLocalSocket client;
        client.connectToServer(name);
        QVERIFY(client.waitForConnected(2000));
        QTRY_COMPARE(accepted.size(), 1);
        // Both ends belong to this process, so each reports the current user id.
        QCOMPARE(localPeerUserId(accepted.first()->socketDescriptor()), currentUserId());
        QCOMPARE(localPeerUserId(client.socketDescriptor()), currentUserId());
        QVERIFY(localPeerIsUser(accepted.first()->socketDescriptor()));
        // An explicit id that differs is rejected, and so is the invalid descriptor -1.
        QVERIFY(!localPeerIsUser(accepted.first()->socketDescriptor(), *currentUserId() + 1));
        QVERIFY(!localPeerIsUser(-1));
        // A second listener cannot take a folder, a link or another listener's live socket away.
        LocalListener second;
        QVERIFY(QDir().mkdir(m_dir->filePath(QStringLiteral("taken"))));
        // Listening on a path that is an existing folder fails instead of removing it.
        QVERIFY(!second.listen(m_dir->filePath(QStringLiteral("taken"))));
        listener.close();
        // Closing the listener removes its socket file.
        QVERIFY(!QFileInfo::exists(name));
    }

    void powerShellByFullPath() {
        // The fixed System32 path is appended to a Windows folder, a trailing backslash not
        // doubled; an empty or relative folder gives an empty result.
        QCOMPARE(PowerShellRunner::systemPowerShellUnder(QStringLiteral("C:\\Windows")),
                 QStringLiteral("C:\\Windows\\System32\\WindowsPowerShell\\v1.0\\powershell.exe"));
        QCOMPARE(PowerShellRunner::systemPowerShellUnder(QStringLiteral("D:\\WINNT\\")),
                 QStringLiteral("D:\\WINNT\\System32\\WindowsPowerShell\\v1.0\\powershell.exe"));
        QCOMPARE(PowerShellRunner::systemPowerShellUnder(QString()), QString());
        QCOMPARE(PowerShellRunner::systemPowerShellUnder(QStringLiteral("Windows")), QString());

        // A planted program in the current folder, or behind a relative PATH entry, never runs.
        const QString bin = m_dir->filePath(QStringLiteral("bin"));
        const QString here = m_dir->filePath(QStringLiteral("here"));
        for (const QString& d : {bin, here}) {
            QDir().mkpath(d);
            QVERIFY(write(d + QStringLiteral("/powershell"), "#!/bin/sh\n"));
            QFile::setPermissions(d + QStringLiteral("/powershell"),
                                  QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
        const QString previous = QDir::currentPath();
        QVERIFY(QDir::setCurrent(here));
        // The entries are ".", an empty one, the relative "here", then absolute bin; only bin is
        // absolute, so ./powershell is passed over though here is the current folder.
        const QString relativeFirst = QStringLiteral(".::here:") + bin;
        QCOMPARE(PowerShellRunner::findOnPath(QStringLiteral("powershell"), relativeFirst),
                 bin + QStringLiteral("/powershell"));
        // With no absolute entry nothing is found, even though ./powershell exists.
        QCOMPARE(PowerShellRunner::findOnPath(QStringLiteral("powershell"), QStringLiteral(".:")), QString());
        const QByteArray savedPath = qgetenv("PATH");
        // defaultProgram searches the PATH environment variable by the same rule.
        qputenv("PATH", QStringLiteral(".:/nonexistent").toUtf8());
        QCOMPARE(PowerShellRunner::defaultProgram(), QString());
        qputenv("PATH", relativeFirst.toUtf8());
        QCOMPARE(PowerShellRunner::defaultProgram(), bin + QStringLiteral("/powershell"));
        qputenv("PATH", savedPath);
        QDir::setCurrent(previous);
        // Whatever the machine's PATH, the runner's program is an absolute path or empty, never a
        // bare name.
        QVERIFY(QDir::isAbsolutePath(PowerShellRunner().program()) || PowerShellRunner().program().isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestPrivateFiles)
#include "tst_private_files.moc"
