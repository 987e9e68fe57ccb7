// Two computers signed in to one account write in the same DE session at once: each program shows
// its own question and reply where it asked them, the other's as the server tells of them, every
// message once, and a reply streaming on one is never taken over by what the other wrote.
#include "walk_fixture.h"

using namespace vantrel;
using namespace vantrel::test;

class SyncWalks : public QObject, public WalkFixture {
    Q_OBJECT

    // The program of the other computer (the fixture's helpers act on `root`).
    std::unique_ptr<app::VantrelDesktopApp> other;

    // The user turns to the other computer.
    void turnToOther() {
        std::swap(root, other);
        if (root)
            activate(root.get());
    }
    // What the other computer's timeline shows.
    QStringList textsOnOther() {
        std::swap(root, other);
        const QStringList out = texts();
        std::swap(root, other);
        return out;
    }

    // The server tells both programs of a message of session 201 (from this account).
    void syncToBoth(const QList<std::shared_ptr<SseChannel>>& events, qint64 id, const char* senderType,
                    const QString& content) {
        api::Json sync{{"type", "chat_sync"},   {"scope", "dm"},
                       {"sessionId", "201"},    {"messageId", id},
                       {"senderType", senderType}, {"content", content.toStdString()}};
        if (QByteArray(senderType) == "user")
            sync["senderId"] = 8;
        for (const auto& channel : events)
            WalkTenant::sendJson(*channel, "message", sync);
        tenant->appendHistory(QStringLiteral("sessions"), 201,
                              api::Json{{"id", id},
                                        {"role", QByteArray(senderType) == "user" ? "user" : "assistant"},
                                        {"content", content.toStdString()}});
    }

private slots:
    void init() { setUpWalk(); }
    void cleanup() {
        other.reset();
        tearDownWalk();
    }

    void twoComputersWriteInOneSession() {
        tenantOfTwoEmployees();
        tenant->setHistory(QStringLiteral("sessions"), 201,
                           {J("{'id':2001,'role':'user','content':'报销进度','sender_id':8}"),
                            J("{'id':2002,'role':'assistant','content':'已提交'}")});
        tenant->streamsByToken();
        const QStringList before{QStringLiteral("报销进度"), QStringLiteral("已提交")};

        // The first computer.
        if (!startSignedIn(QStringLiteral("zhangwei"), QStringLiteral("secret")))
            return;
        const QString first = tenant->tokenOf(QStringLiteral("zhangwei"));
        clickRow(QStringLiteral("财务助手"));
        WALK_COMPARE(texts(), before);

        // The second computer, with a profile of its own.
        turnToOther();
        platform::Preferences::useFile(dir->filePath(QStringLiteral("prefs-second.ini")));
        qputenv("VANTREL_APP_SUPPORT_DIR", dir->filePath(QStringLiteral("support-second")).toUtf8());
        core::AccountStore::init();
        if (!startSignedIn(QStringLiteral("zhangwei"), QStringLiteral("secret")))
            return;
        const QString second = tenant->tokenOf(QStringLiteral("zhangwei"));
        QVERIFY(first != second);
        clickRow(QStringLiteral("财务助手"));
        WALK_COMPARE(texts(), before);
        const auto chatOfFirst = tenant->chatOf(first);
        const auto chatOfSecond = tenant->chatOf(second);
        const QList<std::shared_ptr<SseChannel>> events{tenant->eventsOf(first), tenant->eventsOf(second)};
        WALK_VERIFY(events[0]->isOpen() && events[1]->isOpen());

        // On the first: a question, and its reply begins.
        turnToOther();
        send(QStringLiteral("付款"));
        WALK_VERIFY(chatOfFirst->isOpen());
        syncToBoth(events, 2101, "user", QStringLiteral("付款"));
        WalkTenant::sendJson(*chatOfFirst, "token", J("{'text':'已核对'}"));
        WALK_COMPARE(texts(), before + QStringList({"付款", "已核对"}));
        QVERIFY(bubbles().last().streaming);

        // On the second, meanwhile: the first's question shows; another question, answered at once.
        turnToOther();
        WALK_COMPARE(texts(), before + QStringList({"付款"}));
        send(QStringLiteral("第二问"));
        WALK_VERIFY(chatOfSecond->isOpen());
        syncToBoth(events, 2102, "user", QStringLiteral("第二问"));
        WalkTenant::sendJson(*chatOfSecond, "token", J("{'text':'收到第二问'}"));
        WalkTenant::sendJson(*chatOfSecond, "done", J("{'reply':'收到第二问'}"));
        WALK_VERIFY(composerReady());
        syncToBoth(events, 2103, "agent", QStringLiteral("收到第二问"));

        // The first's reply is still streaming: the second's question and answer show after it,
        // each once, and its placeholder keeps its own text.
        WALK_COMPARE(textsOnOther(), before + QStringList({"付款", "已核对", "第二问", "收到第二问"}));
        turnToOther();
        QVERIFY(bubble(QStringLiteral("已核对")).streaming);
        WalkTenant::sendJson(*chatOfFirst, "token", J("{'text':'您的付款'}"));
        WalkTenant::sendJson(*chatOfFirst, "done", J("{'reply':'已核对您的付款'}"));
        WALK_VERIFY(composerReady());
        syncToBoth(events, 2104, "agent", QStringLiteral("已核对您的付款"));

        // Each shows what it asked where it asked it, and the other's as the server told of it.
        const QStringList onFirst = before + QStringList{"付款", "已核对您的付款", "第二问", "收到第二问"};
        const QStringList onSecond = before + QStringList{"付款", "第二问", "收到第二问", "已核对您的付款"};
        WALK_COMPARE(texts(), onFirst);
        WALK_COMPARE(textsOnOther(), onSecond);
        for (const Bubble& b : bubbles())
            QVERIFY(!b.streaming);
        QVERIFY(bubble(QStringLiteral("第二问")).mine);

        // The first's live events come back: catching up on the session, which the server holds in
        // another order, shows nothing again.
        const int pages = tenant->count(QStringLiteral("/chat/sessions/201/messages"));
        const int questions = tenant->count(QStringLiteral("/chat/pending-questions"));
        events[0]->close();
        WALK_VERIFY(tenant->count(QStringLiteral("/chat/sessions/201/messages")) > pages);
        // The pending questions are read once the timeline has been caught up.
        WALK_VERIFY(tenant->count(QStringLiteral("/chat/pending-questions")) > questions);
        QCOMPARE(texts(), onFirst);
        QCOMPARE(textsOnOther(), onSecond);
    }
};

QTEST_MAIN(SyncWalks)
#include "tst_sync_walks.moc"
