// The per-user intelligence seen markers in the application-support directory.

#include "core/intel_seen.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using vantrel::IntelSeenStore;

class TestIntelSeen : public QObject {
    Q_OBJECT

    QTemporaryDir m_root;
    QString m_dir;

    void writeRaw(const QString& name, const QByteArray& bytes) {
        QFile f(QDir(m_dir).filePath(name));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }

private slots:
    void init() {
        // A directory that does not exist yet: the store creates it on write.
        m_dir = m_root.filePath(
            QStringLiteral("support-%1-%2")
                .arg(QTest::currentTestFunction(), QTest::currentDataTag() ? QTest::currentDataTag() : ""));
        qputenv("VANTREL_APP_SUPPORT_DIR", m_dir.toUtf8());
    }

    void roundTripPerUser() {
        QVERIFY(!IntelSeenStore::get(QStringLiteral("zhangsan")));
        IntelSeenStore::set(QStringLiteral("zhangsan"), QStringLiteral("2024-05-01T08:00:00Z"));
        // Before any set, get returns an empty optional rather than an empty string.
        IntelSeenStore::set(QStringLiteral("李娜"), QStringLiteral("2024-04-30T10:00:00Z"));
        // The empty user name is a key of its own, kept apart from every named user.
        IntelSeenStore::set(QString(), QStringLiteral("2024-01-01"));
        QCOMPARE(IntelSeenStore::get(QStringLiteral("zhangsan")).value(),
                 QStringLiteral("2024-05-01T08:00:00Z"));
        QCOMPARE(IntelSeenStore::get(QStringLiteral("李娜")).value(), QStringLiteral("2024-04-30T10:00:00Z"));
        QCOMPARE(IntelSeenStore::get(QString()).value(), QStringLiteral("2024-01-01"));
        // A user never set gives no value even though other users' markers exist beside it.
        QVERIFY(!IntelSeenStore::get(QStringLiteral("wangwu")));

        // The file holds exactly the text (no line end) under the user's plain name.
        QFile f(QDir(m_dir).filePath(QStringLiteral("intel_seen_zhangsan.txt")));
        // A plain ASCII name is used unchanged between the "intel_seen_" prefix and the ".txt"
        // suffix.
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("2024-05-01T08:00:00Z"));

        // A second set replaces the stored text instead of appending to it.
        IntelSeenStore::set(QStringLiteral("zhangsan"), QStringLiteral("2024-05-02"));
        QCOMPARE(IntelSeenStore::get(QStringLiteral("zhangsan")).value(), QStringLiteral("2024-05-02"));
    }

    // An empty expected value means get returns no value: a file holding only blanks, or nothing,
    // counts as no marker rather than as an empty timestamp.
    void readsExistingFilesTrimmed_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("expected"); // empty: none

        QTest::newRow("blanks and line end")
            << QByteArray("  2024-05-01T08:00:00Z \r\n") << "2024-05-01T08:00:00Z";
        QTest::newRow("only blanks") << QByteArray(" \t\n") << "";
        QTest::newRow("empty") << QByteArray() << "";
    }
    void readsExistingFilesTrimmed() {
        QFETCH(QByteArray, content);
        QFETCH(QString, expected);
        // The store is bypassed here, so the directory must exist before QFile can create a file
        // in it.
        QDir().mkpath(m_dir);
        // The dots in "li.na" are kept in the file name, so this hand-written file is the one the
        // store looks up for that user.
        writeRaw(QStringLiteral("intel_seen_li.na.txt"), content);
        const auto got = IntelSeenStore::get(QStringLiteral("li.na"));
        QCOMPARE(got.value_or(QString()), expected);
        QCOMPARE(got.has_value(), !expected.isEmpty());
    }

    // Characters outside the kept set are percent-encoded. "." and ".." alone are fully encoded
    // because they would name directories, while dots inside a longer name stay once the slashes
    // are encoded. "%" itself becomes "%25", so "a%2Fb" maps to "intel_seen_a%252Fb.txt" and
    // cannot collide with "a/b", which maps to "intel_seen_a%2Fb.txt".
    void hostileNamesStayInTheDirectory_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("fileName");

        QTest::newRow("plain") << "a.b-c_d@x"
                               << "intel_seen_a.b-c_d@x.txt";
        QTest::newRow("parent") << ".."
                                << "intel_seen_%2E%2E.txt";
        QTest::newRow("dot") << "."
                             << "intel_seen_%2E.txt";
        QTest::newRow("slash climb") << "../../evil"
                                     << "intel_seen_..%2F..%2Fevil.txt";
        QTest::newRow("backslash and drive") << "C:\\evil"
                                             << "intel_seen_C%3A%5Cevil.txt";
        QTest::newRow("percent stays unambiguous") << "a%2Fb"
                                                   << "intel_seen_a%252Fb.txt";
        QTest::newRow("control character") << QStringLiteral("a\nb") << "intel_seen_a%0Ab.txt";
    }
    // Checks the computed file name, then a round trip through set and get, then that only that
    // file landed in the support directory.
    void hostileNamesStayInTheDirectory() {
        QFETCH(QString, name);
        QFETCH(QString, fileName);
        QCOMPARE(IntelSeenStore::fileName(name), fileName);
        IntelSeenStore::set(name, QStringLiteral("t1"));
        QCOMPARE(IntelSeenStore::get(name).value_or(QString()), QStringLiteral("t1"));
        // Exactly one file, directly inside the directory; nothing written above it.
        QCOMPARE(QDir(m_dir).entryList(QDir::Files), QStringList{fileName});
        // The support directory lies inside m_root, so any file written one level up, by a name
        // that climbed out, would show up here.
        QCOMPARE(QDir(m_root.path()).entryList(QDir::Files), QStringList());
    }

    // m_dir is made a plain file, so the store can create neither the directory nor a file in it.
    // set must then neither throw nor fail the test, and get returns no value.
    void failuresAreSilent() {
        // The directory is a file: nothing can be written or read, and nothing throws.
        QFile blocker(m_dir);
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        IntelSeenStore::set(QStringLiteral("zhangsan"), QStringLiteral("x"));
        QVERIFY(!IntelSeenStore::get(QStringLiteral("zhangsan")));
    }
};

QTEST_GUILESS_MAIN(TestIntelSeen)
#include "tst_intel_seen.moc"
