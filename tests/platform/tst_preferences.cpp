#include "platform/preferences.h"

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
