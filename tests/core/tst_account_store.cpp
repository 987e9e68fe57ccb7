/*
 * Tests AccountStore against a preference file in a fresh temporary directory. It covers upsert
 * order and id reuse, how removal moves the active id, tolerant reading of stored text, token
 * protection, legacy migration, and that several processes sharing one file keep each other's
 * accounts. The test binary also serves as the "other instance": main spots --instance and,
 * instead of running tests, opens the given preference file and signs the listed users in or out.
 * runInstance and concurrentInstancesLoseNothing therefore spawn this same executable. Tests call
 * AccountStore::init again whenever they change the preference file behind the store's back.
 */
#include "core/account_store.h"
#include "platform/preferences.h"
#include "platform/secret_protection.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

using namespace vantrel::core;
using vantrel::api::Json;
using vantrel::platform::Preferences;

namespace {
// Leaves the id empty for upsert to assign; every account gets user id 1 and the same fixed
// lastActiveAt, so the server and username are what tell accounts apart.
Account signIn(const QString& server, const QString& user, const QString& token) {
    Account a;
    a.server = server;
    a.token = token;
    a.userJson = Json{{"id", 1}, {"username", user.toStdString()}};
    a.lastActiveAt = 1700000000000;
    return a;
}
QStringList ids(const QList<Account>& list) {
    QStringList out;
    for (const Account& a : list)
        out << a.id;
    return out;
}
// Dereferences userJson, so it is only called on lists whose accounts all carry a profile.
QStringList userNames(const QList<Account>& list) {
    QStringList out;
    for (const Account& a : list)
        out << QString::fromStdString((*a.userJson)["username"].get<std::string>());
    return out;
}
// Another instance of the program on the same store, as its own process: it signs in (or out) the
// given users one after another and ends.
int runInstance(const QString& prefs, const QString& action, const QStringList& users) {
    QProcess p;
    p.start(QCoreApplication::applicationFilePath(),
            QStringList{QStringLiteral("--instance"), prefs, action} + users);
    // Returns -1 on a one-minute timeout and -2 on a crash, so comparing with 0 accepts only a
    // clean, successful exit.
    if (!p.waitForFinished(60000))
        return -1;
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -2;
}
QString prefsText() {
    // The open result is not checked; an unreadable file reads as empty text.
    QFile f(Preferences::filePath());
    f.open(QIODevice::ReadOnly);
    return QString::fromUtf8(f.readAll());
}
} // namespace

class TestAccountStore : public QObject {
    Q_OBJECT
    std::unique_ptr<QTemporaryDir> m_dir;

private slots:
    // Runs before each test so each starts from an empty preference file and a freshly loaded
    // cache.
    void init() {
        m_dir = std::make_unique<QTemporaryDir>();
        qputenv("VANTREL_APP_SUPPORT_DIR", m_dir->path().toUtf8());
        Preferences::useFile(m_dir->filePath("prefs.ini"));
        AccountStore::init();
    }

    void repeatedSignInReplacesInPlace() {
        const Account a = AccountStore::upsert(signIn("https://s1/vantrel", "zhang", "t1"));
        const Account b = AccountStore::upsert(signIn("https://s1/vantrel", "li", "t2"));
        // Same server and username as the first account: it is replaced in place, keeping its id
        // and position but taking the new token t3.
        const Account again = AccountStore::upsert(signIn("https://s1/vantrel", "zhang", "t3"));
        // Same username on a different server counts as a new account, and the latest upsert
        // becomes active.
        const Account other = AccountStore::upsert(signIn("https://s2/vantrel", "zhang", "t4"));
        QCOMPARE(again.id, a.id);
        QCOMPARE(ids(AccountStore::getAccounts()), (QStringList{a.id, b.id, other.id}));
        QCOMPARE(AccountStore::getAccounts().first().token, std::optional<QString>("t3"));
        QCOMPARE(AccountStore::activeId(), other.id);
        QVERIFY(a.id.startsWith("a_"));
        QVERIFY(a.id != b.id);

        // Everything survives a reload, and the tokens are nowhere in the clear.
        AccountStore::init();
        QCOMPARE(ids(AccountStore::getAccounts()), (QStringList{a.id, b.id, other.id}));
        QCOMPARE(AccountStore::getActiveAccount()->token, std::optional<QString>("t4"));
        const Json stored = Json::parse(Preferences::get("vantrel_accounts")->toStdString());
        QCOMPARE(stored.size(), size_t(3));
        for (const Json& item : stored) {
            const QString token = QString::fromStdString(item["token"].get<std::string>());
            // Each stored token must be in protected form; the message shows the raw stored text
            // if it is not.
            QVERIFY2(vantrel::platform::isProtectedSecret(token), qPrintable(token));
        }
    }

    void removalMovesTheActiveAccount() {
        const Account a = AccountStore::upsert(signIn("s", "a", "ta"));
        const Account b = AccountStore::upsert(signIn("s", "b", "tb"));
        const Account c = AccountStore::upsert(signIn("s", "c", "tc"));
        AccountStore::setActiveId(b.id);
        // Removing an inactive account returns the remaining list in order.
        QCOMPARE(ids(AccountStore::remove(a.id)), (QStringList{b.id, c.id}));
        QCOMPARE(AccountStore::activeId(), b.id); // an inactive one: the active id stays
        QCOMPARE(ids(AccountStore::remove(b.id)), QStringList{c.id});
        // Removing the active b moves the active id to c, the account after it.
        QCOMPARE(AccountStore::activeId(), c.id);
        QVERIFY(AccountStore::remove(c.id).isEmpty());
        QCOMPARE(AccountStore::activeId(), QString());
        // With no account left the active key is stored as an empty string rather than removed.
        QCOMPARE(Preferences::get("vantrel_active"), std::optional<QString>(QString()));
        QVERIFY(!AccountStore::getActiveAccount());
    }

    void danglingActiveIdFallsBackToTheFirstWithoutWriting() {
        const Account a = AccountStore::upsert(signIn("s", "a", "ta"));
        AccountStore::upsert(signIn("s", "b", "tb"));
        Preferences::set("vantrel_active", "a_gone");
        AccountStore::init();
        // An active id that names no stored account resolves to the first account in memory only.
        QCOMPARE(AccountStore::getActiveAccount()->id, a.id);
        QCOMPARE(AccountStore::activeId(), a.id);
        QCOMPARE(Preferences::get("vantrel_active"), std::optional<QString>("a_gone"));
    }

    void storedTextIsReadTolerantly_data() {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<int>("accounts");
        // Malformed text, a non-list and a list holding a non-object item all yield no accounts at
        // all; only the sparse object is kept with its missing fields left empty.
        QTest::newRow("not json") << "[{oops" << 0;
        QTest::newRow("not a list") << R"({"id":"a_1"})" << 0;
        QTest::newRow("item not an object") << R"([{"id":"a_1","server":"s"},7])" << 0;
        QTest::newRow("empty text") << "" << 0;
        QTest::newRow("sparse item") << R"([{"id":"a_1","server":"s","userJson":"x"}])" << 1;
    }
    void storedTextIsReadTolerantly() {
        QFETCH(QString, stored);
        QFETCH(int, accounts);
        Preferences::set("vantrel_accounts", stored);
        Preferences::set("vantrel_active", "a_1");
        AccountStore::init();
        QCOMPARE(AccountStore::getAccounts().size(), accounts);
        // Reading, even tolerantly, never rewrites the stored text.
        QCOMPARE(Preferences::get("vantrel_accounts"), std::optional<QString>(stored)); // nothing written
        if (accounts == 0) {
            QVERIFY(!AccountStore::getActiveAccount());
            return;
        }
        const Account a = AccountStore::getAccounts().first();
        QVERIFY(!a.token);
        QVERIFY(!a.userJson);
        // A missing lastActiveAt reads as the current time, allowed to be up to one minute off.
        QVERIFY(qAbs(a.lastActiveAt - QDateTime::currentMSecsSinceEpoch()) < 60000); // missing: now
    }

    void clearTokensOfEarlierVersionsAreRewrittenProtected() {
        Preferences::set(
            "vantrel_accounts",
            R"([{"id":"a_1","server":"s","token":"clear-123","userJson":{"username":"u"},"lastActiveAt":5}])");
        AccountStore::init();
        // A token stored in the clear is read as is, with its other fields kept.
        QCOMPARE(AccountStore::getAccounts().first().token, std::optional<QString>("clear-123"));
        QCOMPARE(AccountStore::getAccounts().first().lastActiveAt, 5);
        // Loading rewrites the clear token in protected form, and the next load still reads back
        // the same token.
        QVERIFY(!prefsText().contains("clear-123"));
        AccountStore::init();
        QCOMPARE(AccountStore::getAccounts().first().token, std::optional<QString>("clear-123"));
    }

    void legacyKeysMigrateOnce() {
        Preferences::set("server", "https://old.example/vantrel");
        Preferences::set("token", "legacy-token");
        Preferences::set("user", R"({"id":3,"username":"wang"})");
        AccountStore::init();
        // init runs first so migrateLegacy works on a loaded cache.
        AccountStore::migrateLegacy();
        const std::optional<Account> a = AccountStore::getActiveAccount();
        QVERIFY(a);
        QCOMPARE(a->server, "https://old.example/vantrel");
        QCOMPARE(a->token, std::optional<QString>("legacy-token"));
        QCOMPARE(QString::fromStdString((*a->userJson)["username"].get<std::string>()), "wang");
        // The old token key stays, but its value is replaced by its protected form.
        QVERIFY(!prefsText().contains("legacy-token")); // the older key is protected in place
        QCOMPARE(vantrel::platform::unprotectSecret(*Preferences::get("token")),
                 std::optional<QString>("legacy-token"));

        // Removing the migrated account leaves "vantrel_accounts" stored as an empty list.
        AccountStore::remove(a->id);
        AccountStore::init();
        AccountStore::migrateLegacy(); // "vantrel_accounts" exists (an empty list): no second migration
        QVERIFY(AccountStore::getAccounts().isEmpty());
    }

    void legacyMigrationNeedsAToken() {
        Preferences::set("server", "https://old.example/vantrel");
        // A user value that is not JSON does not block migration; it only leaves userJson empty.
        Preferences::set("user", "not json");
        AccountStore::init();
        AccountStore::migrateLegacy();
        QVERIFY(AccountStore::getAccounts().isEmpty());
        // Without a token nothing migrates and the new key is not even created, so a later call
        // can still migrate.
        QVERIFY(!Preferences::contains("vantrel_accounts"));
        Preferences::set("token", "t");
        AccountStore::migrateLegacy();
        QCOMPARE(AccountStore::getAccounts().size(), 1);
        QVERIFY(!AccountStore::getAccounts().first().userJson);
    }

    // Two instances each cached the accounts at start; what one stores is not lost by the other's
    // next change, and an account one removed does not come back.
    void twoInstancesKeepEachOthersAccounts() {
        QCOMPARE(runInstance(Preferences::filePath(), "sign-in", {"li"}), 0);
        const Account mine = AccountStore::upsert(signIn("s", "zhang", "tz"));
        QCOMPARE(userNames(AccountStore::getAccounts()), (QStringList{"li", "zhang"}));
        QCOMPARE(AccountStore::activeId(), mine.id);
        // li, stored by the other process after this cache loaded, comes first, so upsert merges
        // with the file before writing instead of overwriting it with its own cache.
        QCOMPARE(AccountStore::getAccounts().first().token, std::optional<QString>("t-li"));

        QCOMPARE(runInstance(Preferences::filePath(), "sign-out", {"li"}), 0);
        // This write must not bring back li, whom the other process removed after this cache last
        // read the file.
        AccountStore::setActiveId(mine.id);
        QCOMPARE(userNames(AccountStore::getAccounts()), QStringList{"zhang"});
        AccountStore::init();
        QCOMPARE(userNames(AccountStore::getAccounts()), QStringList{"zhang"});
    }

    // Several instances signing in at once: every account is kept.
    void concurrentInstancesLoseNothing() {
        // Four processes of five users each, twenty names in all, write the same file at once.
        QList<QProcess*> running;
        QStringList expected;
        for (int i = 0; i < 4; ++i) {
            QStringList users;
            for (int j = 0; j < 5; ++j)
                users << QStringLiteral("u%1-%2").arg(i).arg(j);
            expected << users;
            auto* p = new QProcess(this);
            p->start(QCoreApplication::applicationFilePath(),
                     QStringList{QStringLiteral("--instance"), Preferences::filePath(),
                                 QStringLiteral("sign-in")} +
                         users);
            running << p;
        }
        for (QProcess* p : running) {
            QVERIFY(p->waitForFinished(60000));
            // A nonzero exit code or a timeout fails the test; every process is awaited before the
            // file is reloaded.
            QCOMPARE(p->exitCode(), 0);
            delete p;
        }
        AccountStore::init();
        QStringList names = userNames(AccountStore::getAccounts());
        names.sort();
        expected.sort();
        // Both lists are sorted, because the order in which the processes wrote is not fixed.
        QCOMPARE(names, expected);
    }

    // A token sealed in a form this version cannot open is no token: never used as one, and
    // kept as stored for whatever version can open it.
    void unknownSealedTokenCountsAsSignedOut() {
        // A token in a sealed form this version cannot open.
        const QString sealed = QStringLiteral("enc:v2:bmV3ZXIgZm9ybQ==");
        Preferences::set(
            "vantrel_accounts",
            QStringLiteral(
                R"([{"id":"a_1","server":"s","token":"%1","userJson":{"username":"u"},"lastActiveAt":5}])")
                .arg(sealed));
        Preferences::set("vantrel_active", "a_1");
        AccountStore::init();
        QCOMPARE(AccountStore::getAccounts().size(), 1);
        // The unreadable token counts as no token, so this account is treated as signed out.
        QCOMPARE(AccountStore::getActiveAccount()->token, std::nullopt);
        AccountStore::upsert(signIn("s", "other", "t2"));
        const Json stored = Json::parse(Preferences::get("vantrel_accounts")->toStdString());
        // After another account is written, the unreadable token is still stored exactly as it
        // was.
        QCOMPARE(QString::fromStdString(stored[0]["token"].get<std::string>()), sealed);
        AccountStore::init();
        QCOMPARE(AccountStore::getAccounts().first().token, std::nullopt);
        QCOMPARE(AccountStore::getAccounts().last().token, std::optional<QString>("t2"));
    }

    void failedWritesKeepTheCache() {
        // With writes refused, upsert still updates the cache, so the store keeps working for the
        // rest of the run.
        Preferences::setWritable(false);
        const Account a = AccountStore::upsert(signIn("s", "a", "ta"));
        const Account b = AccountStore::upsert(signIn("s", "b", "tb"));
        QCOMPARE(ids(AccountStore::getAccounts()), (QStringList{a.id, b.id}));
        QCOMPARE(AccountStore::getActiveAccount()->id, b.id);
        Preferences::setWritable(true);
        // Nothing reached the file while writes were refused.
        QVERIFY(!Preferences::contains("vantrel_accounts"));
        // The first write after writes are allowed again stores the whole cache, including both
        // accounts made while writes failed.
        AccountStore::setActiveId(a.id); // the next write stores what the cache holds
        AccountStore::init();
        QCOMPARE(ids(AccountStore::getAccounts()), (QStringList{a.id, b.id}));
    }
};

int main(int argc, char** argv) {
    // Another instance: --instance <preference file> sign-in|sign-out <user>...
    if (argc >= 4 && qstrcmp(argv[1], "--instance") == 0) {
        QCoreApplication app(argc, argv);
        Preferences::useFile(QString::fromLocal8Bit(argv[2]));
        AccountStore::init();
        // Any action other than "sign-in" is handled as sign-out.
        const bool signIn_ = qstrcmp(argv[3], "sign-in") == 0;
        for (int i = 4; i < argc; ++i) {
            const QString user = QString::fromLocal8Bit(argv[i]);
            if (signIn_) {
                // The token is "t-" plus the user name, e.g. "li" becomes "t-li", which
                // twoInstancesKeepEachOthersAccounts checks.
                AccountStore::upsert(signIn("s", user, "t-" + user));
                continue;
            }
            // Sign-out removes every stored account whose username matches, on any server.
            for (const Account& a : AccountStore::getAccounts())
                if (a.userJson && (*a.userJson)["username"] == user.toStdString())
                    AccountStore::remove(a.id);
        }
        return 0;
    }
    // Without the instance flag the binary runs the tests as usual.
    QCoreApplication app(argc, argv);
    TestAccountStore test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_account_store.moc"
