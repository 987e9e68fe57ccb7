/*
 * Checks the sealing of secrets for storage: protectSecret gives text starting "enc:v1:" that
 * hides the secret, unprotectSecret opens it or gives clear text back unchanged, and any "enc:"
 * text it cannot open yields nullopt. The key is kept in secret.key in the folder named by
 * VANTREL_APP_SUPPORT_DIR, so pointing that variable at another folder switches to another key.
 */
#include "platform/secret_protection.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>
#include <sys/stat.h>

using namespace vantrel::platform;

// m_dir lives as long as the test object, so the key made in "user" persists across slots.
class TestSecretProtection : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;

    // The folder is made before the variable points at it; init sends every slot back to "user".
    void useSupportDir(const QString& sub) {
        const QString path = m_dir.filePath(sub);
        QDir().mkpath(path);
        qputenv("VANTREL_APP_SUPPORT_DIR", path.toUtf8());
    }

private slots:
    void init() { useSupportDir(QStringLiteral("user")); }

    void roundTripWithoutClearText_data() {
        QTest::addColumn<QString>("secret");
        QTest::newRow("token") << QStringLiteral("eyJhbGciOiJIUzI1NiJ9.payload.sig");
        QTest::newRow("chinese") << QStringLiteral("令牌-密钥");
        // The empty secret is sealed too; the contains check is skipped for it because every
        // string contains the empty string.
        QTest::newRow("empty") << QString();
    }
    void roundTripWithoutClearText() {
        QFETCH(QString, secret);
        const QString stored = protectSecret(secret);
        QVERIFY(stored.startsWith(QLatin1String("enc:v1:")));
        QVERIFY(isProtectedSecret(stored));
        if (!secret.isEmpty())
            QVERIFY(!stored.contains(secret));
        QCOMPARE(unprotectSecret(stored), std::optional<QString>(secret));
        // A fresh nonce each time: the same secret never gives the same stored text.
        QVERIFY(protectSecret(secret) != stored);
    }

    void keyFileIsPrivateAndKept() {
        const QString stored = protectSecret(QStringLiteral("abc"));
        const QString keyFile = m_dir.filePath(QStringLiteral("user/secret.key"));
        struct stat st {};
        QCOMPARE(::stat(QFile::encodeName(keyFile).constData(), &st), 0);
        QCOMPARE(int(st.st_mode & 0777), 0600);
        // The key is 32 bytes, written owner-only as 0600.
        QCOMPARE(st.st_size, off_t(32));
        const QByteArray key = [&] {
            QFile f(keyFile);
            f.open(QIODevice::ReadOnly);
            return f.readAll();
        }();
        // A second seal reuses the key on disk; the file's bytes must stay as they were.
        protectSecret(QStringLiteral("def"));
        QFile again(keyFile);
        QVERIFY(again.open(QIODevice::ReadOnly));
        QCOMPARE(again.readAll(), key); // made once, then reused
        QCOMPARE(unprotectSecret(stored), std::optional<QString>(QStringLiteral("abc")));
    }

    void clearTextIsGivenBackUnchanged() {
        QVERIFY(!isProtectedSecret(QStringLiteral("legacy-token")));
        QCOMPARE(unprotectSecret(QStringLiteral("legacy-token")),
                 std::optional<QString>(QStringLiteral("legacy-token")));
    }

    // Any "enc:" form counts as protected, also one this version does not know: it never passes
    // for a secret in the clear.
    void unknownSealedFormsAreNotClearText_data() {
        QTest::addColumn<QString>("stored");
        QTest::newRow("newer form") << QStringLiteral("enc:v2:QUJDREVGR0g=");
        QTest::newRow("bare prefix") << QStringLiteral("enc:");
        QTest::newRow("windows form elsewhere") << QStringLiteral("enc:dp1:AAAA");
    }
    void unknownSealedFormsAreNotClearText() {
        QFETCH(QString, stored);
        QVERIFY(isProtectedSecret(stored));
        QCOMPARE(unprotectSecret(stored), std::nullopt);
    }

    void damagedOrForeignValuesDoNotOpen() {
        const QString stored = protectSecret(QStringLiteral("secret-1"));
        QString flipped = stored;
        // One character near the end is swapped for another; the altered text must fail to open
        // rather than yield a changed secret.
        const int last = flipped.size() - 3;
        flipped[last] = flipped[last] == QLatin1Char('A') ? QLatin1Char('B') : QLatin1Char('A');
        QVERIFY(!unprotectSecret(flipped));
        // An empty body and a body that is not valid encoding both fail instead of giving clear
        // text.
        QVERIFY(!unprotectSecret(QStringLiteral("enc:v1:")));
        QVERIFY(!unprotectSecret(QStringLiteral("enc:v1:***")));
        // Another user's folder has another key.
        useSupportDir(QStringLiteral("other"));
        QVERIFY(!unprotectSecret(stored));
    }
};

QTEST_GUILESS_MAIN(TestSecretProtection)
#include "tst_secret_protection.moc"
