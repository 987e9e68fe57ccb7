#include "platform/preferences.h"
#include "platform/private_files.h"

#include <sys/stat.h>

#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

using vantrel::platform::Preferences;

class TestPreferences : public QObject {
    Q_OBJECT
private slots:
    void roundTripAndRemove() {
        QTemporaryDir dir;
        Preferences::useFile(dir.filePath("prefs.ini"));
        QVERIFY(!Preferences::get("server"));
        QVERIFY(Preferences::set("server", "https://a.example/vantrel"));
        QVERIFY(Preferences::set("user", R"({"id":1,"username":"张三"})"));
        // A fresh store on the same file reads what was written.
        Preferences::useFile(dir.filePath("prefs.ini"));
        QCOMPARE(Preferences::get("user").value(), QString(R"({"id":1,"username":"张三"})"));
        QVERIFY(Preferences::remove("user"));
        QVERIFY(!Preferences::contains("user"));
        QVERIFY(Preferences::contains("server"));
    }

    // The store holds sealed tokens and the profile: only its owner may read it, whether it is
    // new or was written by an earlier version with the usual 0644.
    void onlyItsOwnerReadsTheFile() {
        QTemporaryDir dir;
        const mode_t previous = ::umask(022);
        Preferences::useFile(dir.filePath("prefs.ini"));
        QVERIFY(Preferences::set("server", "https://a.example/vantrel"));
        QCOMPARE(vantrel::platform::fileModeBits(dir.filePath("prefs.ini")), 0600);

        const QString older = dir.filePath("older.ini");
        QFile f(older);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("[General]\nserver=x\n");
        f.close();
        ::chmod(QFile::encodeName(older).constData(), 0644);
        Preferences::useFile(older);
        QCOMPARE(Preferences::get("server"), std::optional<QString>("x"));
        QCOMPARE(vantrel::platform::fileModeBits(older), 0600);
        QVERIFY(Preferences::set("user", "u"));
        QCOMPARE(vantrel::platform::fileModeBits(older), 0600);
        ::umask(previous);
    }

    // What another process wrote is read again on request, even when the file's size and time
    // look unchanged.
    void reloadReadsWhatOthersWrote() {
        QTemporaryDir dir;
        const QString path = dir.filePath("prefs.ini");
        Preferences::useFile(path);
        QVERIFY(Preferences::set("vantrel_active", "a_1111"));
        const QDateTime stamp = QFileInfo(path).lastModified();
        {
            // Another process: the same size, the same modification time.
            QFile raw(path);
            QVERIFY(raw.open(QIODevice::ReadWrite));
            QByteArray text = raw.readAll();
            text.replace("a_1111", "a_2222");
            raw.seek(0);
            raw.write(text);
            raw.setFileTime(stamp, QFileDevice::FileModificationTime);
        }
        QCOMPARE(Preferences::get("vantrel_active"), std::optional<QString>("a_1111")); // cached
        Preferences::reload();
        QCOMPARE(Preferences::get("vantrel_active"), std::optional<QString>("a_2222"));
    }

    void unwritableStoreReportsFailure() {
        QTemporaryDir dir;
        Preferences::useFile(dir.filePath("prefs.ini"));
        Preferences::setWritable(false);
        QVERIFY(!Preferences::set("token", "x"));
        QVERIFY(!Preferences::contains("token"));
        Preferences::setWritable(true);
    }
};

QTEST_GUILESS_MAIN(TestPreferences)
#include "tst_preferences.moc"
