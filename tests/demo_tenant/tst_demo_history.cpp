// The demo tenant's histories as the client reads them: the real demo server (started here on a
// free port of 127.0.0.1) and the workbench state of a real client opening its conversations and
// loading older pages. Every conversation reads oldest first without a message twice, each answer
// under its question, and colleagues' messages keep their own sender.

#include "demo_tenant/demo_client.h"

#include <QTemporaryDir>
#include <QtTest>
#include <memory>

using namespace vantrel;
using vantrel::test::fetch;
using workbench::WorkbenchScreenState;

namespace {

struct Shown {
    qint64 id = 0;
    QString role;
    QString content;
    QString createdAt;
    std::optional<qint64> senderId;
    QString senderName;
};

} // namespace

class TstDemoHistory : public QObject {
    Q_OBJECT
    test::DemoTenant m_demo;
    QString m_server;
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<core::AppState> m_app;
    std::shared_ptr<core::Session> m_session;
    std::unique_ptr<WorkbenchScreenState> m_state;

    // Signs in as the demo's account ("demo", id 1) or its school's ("student", id 201), as the
    // login screen does.
    void signIn(bool school) {
        m_app = std::make_unique<core::AppState>(test::quickPanelTimings());
        m_app->setServer(m_server);
        const auto signedIn = test::runTask(
            m_app->login(school ? QStringLiteral("school") : QStringLiteral("demo"),
                         school ? QStringLiteral("student") : QStringLiteral("demo"),
                         m_demo.password(school ? QStringLiteral("school") : QStringLiteral("demo"))));
        if (!signedIn.ok())
            qFatal("signing in to the demo failed: %s", qPrintable(signedIn.errorText()));
        m_session = m_app->session();
        m_state = std::make_unique<WorkbenchScreenState>(*m_app, m_session);
    }

    void waitLoaded() { QTRY_VERIFY_WITH_TIMEOUT(!m_state->conversation().historyLoading(), 20000); }

    QList<Shown> timeline() const {
        QList<Shown> out;
        for (const workbench::ChatEntryRef& e : std::as_const(m_state->conversation().entries())) {
            if (!e->message)
                continue;
            const api::Message& m = *e->message;
            out << Shown{m.id.value_or(0), m.role,
                         m.content,        m.createdAt.value_or(QString()),
                         m.senderId,       m.senderName.value_or(QString())};
        }
        return out;
    }

    // Oldest first, each message once.
    static void checkOrder(const QList<Shown>& shown) {
        QSet<qint64> ids;
        for (int i = 0; i < shown.size(); ++i) {
            QVERIFY2(!ids.contains(shown[i].id),
                     qPrintable(QStringLiteral("message %1 twice").arg(shown[i].id)));
            ids.insert(shown[i].id);
            if (i > 0)
                QVERIFY2(shown[i - 1].createdAt <= shown[i].createdAt,
                         qPrintable(
                             QStringLiteral("%1 above the older %2").arg(shown[i - 1].id).arg(shown[i].id)));
        }
    }

    static constexpr QLatin1StringView kCard{"[card] "};

    // What the timeline shows after the user's `question`: texts, and cards as "[card] <title>".
    QStringList shownAfter(const QString& question) const {
        const QList<workbench::ChatEntryRef>& entries = m_state->conversation().entries();
        QStringList out;
        for (qsizetype i = entries.size() - 1; i >= 0; --i) {
            const workbench::ChatEntryRef& e = entries[i];
            if (e->message && e->message->role == u"user" && e->message->content == question)
                return out;
            out.prepend(e->approval ? kCard + e->approval->title.value_or(QString()) : e->message->content);
        }
        return {};
    }
    static bool hasCard(const QStringList& shown) {
        return std::any_of(shown.begin(), shown.end(), [](const QString& s) { return s.startsWith(kCard); });
    }
    // The history's messages between the user's `question` and `next` (the end when empty).
    QStringList keptAfter(const QString& question, const QString& next = QString()) const {
        QStringList out;
        bool in = false;
        for (const Shown& m : timeline()) {
            if (m.role == u"user" && (m.content == question || (!next.isEmpty() && m.content == next))) {
                in = m.content == question;
                continue;
            }
            if (in)
                out << m.content;
        }
        return out;
    }
    // The kept reply reads as the one seen (`whole`: exactly), each card as a message of its own
    // that tells in words where the approval is handled (the history holds no cards).
    static void checkKept(const QStringList& kept, const QStringList& seen, bool whole) {
        QCOMPARE(kept.size(), seen.size());
        QVERIFY2(!seen.isEmpty(), "no reply was shown");
        // Without the card beside it, the reply does not point at one.
        QVERIFY2(!kept.first().contains(QStringLiteral("卡片")), qPrintable(kept.first()));
        if (whole)
            QCOMPARE(kept.first(), seen.first());
        else
            QVERIFY2(kept.first().startsWith(seen.first()), qPrintable(kept.first() + " | " + seen.first()));
        for (qsizetype i = 1; i < seen.size(); ++i) {
            QVERIFY(seen[i].startsWith(kCard));
            QCOMPARE(kept[i],
                     QStringLiteral("已发起审批：%1（请在「审批」中处理）").arg(seen[i].mid(kCard.size())));
        }
    }

private slots:
    void initTestCase() {
        if (qEnvironmentVariable("VANTREL_DEMO_TENANT").isEmpty())
            QSKIP("VANTREL_DEMO_TENANT names no demo tenant program");
        QVERIFY(m_demo.start());
        m_server = m_demo.server();
        m_dir = std::make_unique<QTemporaryDir>();
        qputenv("VANTREL_APP_SUPPORT_DIR", m_dir->path().toUtf8());
        platform::Preferences::useFile(m_dir->filePath("prefs.ini"));
    }
    void cleanup() {
        m_state.reset();
        m_session.reset();
        m_app.reset();
        QTest::qWait(1);
    }
    void cleanupTestCase() { m_demo.stop(); }

    // A DE's long history in two pages: the newest page, then the older one put in front of it.
    void aLongHistoryReadsInOrderOverTwoPages() {
        signIn(false);
        const QList<api::DigitalEmployee> employees = fetch(m_session->api()->digitalEmployees());
        const auto xiaolan = std::find_if(employees.begin(), employees.end(),
                                          [](const api::DigitalEmployee& e) { return e.name == u"小岚"; });
        QVERIFY(xiaolan != employees.end());
        m_state->selectDE(*xiaolan);
        waitLoaded();
        const QList<Shown> newest = timeline();
        QVERIFY(m_state->conversation().hasMore());
        QCOMPARE(newest.size(), 20);
        checkOrder(newest);
        QCOMPARE(newest.last().content,
                 QStringLiteral("【本周行政提醒】周五下午团建，请于周四前确认是否参加。"));

        m_state->loadHistory();
        QTRY_VERIFY_WITH_TIMEOUT(m_state->conversation().entries().size() > newest.size(), 20000);
        waitLoaded();
        const QList<Shown> all = timeline();
        QVERIFY(!m_state->conversation().hasMore());
        QCOMPARE(all.size(), 27);
        checkOrder(all);
        QCOMPARE(all.first().content, QStringLiteral("帮我查一下年假还剩几天？"));
        // Each question is followed by its answer.
        for (int i = 0; i + 1 < all.size(); i += 2) {
            QCOMPARE(all[i].role, QStringLiteral("user"));
            QCOMPARE(all[i + 1].role, QStringLiteral("assistant"));
        }
        // The older page sits in front of the newest one, which stays as it was.
        for (int i = 0; i < newest.size(); ++i)
            QCOMPARE(all[all.size() - newest.size() + i].id, newest[i].id);

        // Nothing older than the first message.
        m_state->loadHistory();
        waitLoaded();
        QCOMPARE(timeline().size(), 27);
    }

    // The group and colleague lists come newest first, and each row's last message, of a digital
    // employee's too, is the one that its conversation ends with when it is opened.
    void listsComeNewestFirstAndEndAsTheirRowsSay() {
        signIn(false);
        const QList<api::Group> groups = fetch(m_session->api()->groups());
        const QList<api::Peer> peers = fetch(m_session->api()->peers());
        QVERIFY(groups.size() > 1);
        QVERIFY(peers.size() > 1);
        for (int i = 1; i < groups.size(); ++i)
            QVERIFY2(*groups[i - 1].lastAt >= *groups[i].lastAt, qPrintable(groups[i].name));
        for (int i = 1; i < peers.size(); ++i)
            QVERIFY2(*peers[i - 1].lastAt >= *peers[i].lastAt, qPrintable(peers[i].name));
        for (const api::Group& group : groups) {
            m_state->selectGroup(group);
            QTRY_VERIFY_WITH_TIMEOUT(!m_state->conversation().entries().isEmpty(), 20000);
            waitLoaded();
            const Shown last = timeline().last();
            QCOMPARE(*group.lastContent, last.senderName + QStringLiteral("：") + last.content);
            QCOMPARE(*group.lastAt, last.createdAt);
        }
        for (const api::Peer& peer : peers) {
            m_state->selectPeer(peer);
            QTRY_VERIFY_WITH_TIMEOUT(!m_state->conversation().entries().isEmpty(), 20000);
            waitLoaded();
            QCOMPARE(*peer.lastContent, timeline().last().content);
        }
        int talkedTo = 0;
        for (const api::DigitalEmployee& de : fetch(m_session->api()->digitalEmployees())) {
            if (!de.lastContent)
                continue;
            ++talkedTo;
            m_state->selectDE(de);
            QTRY_VERIFY_WITH_TIMEOUT(!m_state->conversation().entries().isEmpty(), 20000);
            waitLoaded();
            QCOMPARE(*de.lastContent, timeline().last().content);
            QCOMPARE(*de.lastAt, timeline().last().createdAt);
        }
        QVERIFY(talkedTo > 1);
    }

    // A reply of 财务助手 asks for an approval halfway. Opened again, its conversation holds what
    // its stream sent: the whole reply and its card, or of a stopped reply the text shown up to
    // the stop (a piece on its way at that moment at most more) and the card once it had come,
    // also when the next question follows the stop at once; the card as a message in words, since
    // a history carries no cards. Nothing of a stopped reply is drawn after the stop.
    void aReplyIsKeptAsItsStreamSentIt_data() {
        QTest::addColumn<QString>("stop");  // "never", "after the card", "before the card"
        QTest::addColumn<bool>("askAgain"); // the next question right after the stop
        QTest::newRow("the whole reply") << "never" << false;
        QTest::newRow("stopped after its card") << "after the card" << false;
        QTest::newRow("stopped before its card") << "before the card" << false;
        QTest::newRow("stopped, asked again at once") << "before the card" << true;
    }
    void aReplyIsKeptAsItsStreamSentIt() {
        QFETCH(QString, stop);
        QFETCH(bool, askAgain);
        signIn(false);
        const QList<api::DigitalEmployee> employees = fetch(m_session->api()->digitalEmployees());
        auto named = [&](const QString& name) {
            const auto it = std::find_if(employees.begin(), employees.end(),
                                         [&](const api::DigitalEmployee& e) { return e.name == name; });
            if (it == employees.end())
                qFatal("no DE %s in the demo", qPrintable(name));
            return *it;
        };
        const api::DigitalEmployee finance = named(QStringLiteral("财务助手"));
        m_state->selectDE(finance);
        waitLoaded();
        const QString question = QStringLiteral("报销一笔差旅费（%1）").arg(QTest::currentDataTag());
        const QString again = question + QStringLiteral("，再问一次");
        m_state->composer().setText(question);
        m_state->send();
        QTRY_VERIFY(m_state->composer().busy());

        if (stop == u"never") {
            QTRY_VERIFY_WITH_TIMEOUT(!m_state->composer().busy(), 20000);
        } else {
            if (stop == u"after the card")
                QTRY_VERIFY_WITH_TIMEOUT(hasCard(shownAfter(question)), 20000);
            else
                QTRY_VERIFY_WITH_TIMEOUT(
                    !m_state->conversation().streamingEntry()->message->content.isEmpty(), 20000);
            m_state->cancelStream();
        }
        const QStringList seen = shownAfter(question);
        QVERIFY2(!seen.isEmpty() && !seen.first().startsWith(kCard), qPrintable(seen.join('|')));
        QCOMPARE(hasCard(seen), stop != u"before the card");
        QStringList seenAgain;
        if (askAgain) {
            m_state->composer().setText(again);
            m_state->send();
            QTRY_VERIFY_WITH_TIMEOUT(!m_state->composer().busy(), 20000);
            seenAgain = shownAfter(again);
        } else {
            // The reply's card would have come by now.
            QTest::qWait(stop == u"before the card" ? 2500 : 100);
        }
        // Nothing of the stopped reply came after the stop (up to the next question, if any).
        const QStringList shown = shownAfter(question);
        QCOMPARE(askAgain ? shown.mid(0, shown.indexOf(again)) : shown, seen);
        // The server has heard of the stop before the conversation is read again.
        const QString session = *m_state->conversation().deSessionId();
        QTRY_VERIFY_WITH_TIMEOUT(!fetch(m_session->api()->isGenerating(session)), 20000);

        m_state->selectDE(named(QStringLiteral("小岚")));
        waitLoaded();
        m_state->selectDE(finance);
        waitLoaded();
        checkKept(keptAfter(question, askAgain ? again : QString()), seen, stop == u"never");
        if (askAgain)
            checkKept(keptAfter(again), seenAgain, true);
    }

    // Group, colleague and tutor conversations: in order, each message with its own sender.
    void everyConversationReadsInOrder_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<qint64>("id");
        QTest::addColumn<QList<qint64>>("order");
        QTest::addColumn<QStringList>("senders"); // "id name" per message; "" without a sender id
        QTest::newRow("产品周会") << "group" << qint64(11) << QList<qint64>{7001, 7002, 7003}
                                  << QStringList{"2 王敏", "5 陈杰", "2 王敏"};
        QTest::newRow("华东客户项目组")
            << "group" << qint64(12) << QList<qint64>{7101, 7102, 7103, 7104, 7105, 7106}
            << QStringList{"7 周强", "", "3 李娜", "", "1 演示用户", "7 周强"};
        QTest::newRow("王敏") << "peer" << qint64(2) << QList<qint64>{7201, 7202}
                              << QStringList{"2 王敏", "2 王敏"};
        QTest::newRow("赵磊") << "peer" << qint64(4) << QList<qint64>{7301, 7302}
                              << QStringList{"1 演示用户", "4 赵磊"};
        // The tutor's ids are not in the order the messages were written.
        QTest::newRow("王老师 · 数学")
            << "tutor" << qint64(51) << QList<qint64>{8100, 8101, 8104, 8102, 8105, 8103}
            << QStringList{"", "", "", "", "", ""};
    }
    void everyConversationReadsInOrder() {
        QFETCH(QString, kind);
        QFETCH(qint64, id);
        QFETCH(QList<qint64>, order);
        QFETCH(QStringList, senders);
        signIn(kind == u"tutor");
        if (kind == u"group") {
            const QList<api::Group> groups = fetch(m_session->api()->groups());
            const auto group =
                std::find_if(groups.begin(), groups.end(), [id](const api::Group& g) { return g.id == id; });
            QVERIFY(group != groups.end());
            m_state->selectGroup(*group);
        } else if (kind == u"peer") {
            const QList<api::Peer> peers = fetch(m_session->api()->peers());
            const auto peer =
                std::find_if(peers.begin(), peers.end(), [id](const api::Peer& p) { return p.peerId == id; });
            QVERIFY(peer != peers.end());
            m_state->selectPeer(*peer);
        } else {
            const QList<api::DigitalEmployee> tutors = fetch(m_session->api()->digitalEmployees());
            const auto tutor = std::find_if(tutors.begin(), tutors.end(),
                                            [id](const api::DigitalEmployee& e) { return e.id == id; });
            QVERIFY(tutor != tutors.end());
            m_state->selectDE(*tutor);
        }
        QTRY_VERIFY_WITH_TIMEOUT(!m_state->conversation().entries().isEmpty(), 20000);
        waitLoaded();
        const QList<Shown> shown = timeline();
        QList<qint64> ids;
        QStringList shownSenders;
        for (const Shown& m : shown) {
            ids << m.id;
            shownSenders << (m.senderId ? QStringLiteral("%1 %2").arg(*m.senderId).arg(m.senderName)
                                        : QString());
        }
        QCOMPARE(ids, order);
        QCOMPARE(shownSenders, senders);
        checkOrder(shown);
        QVERIFY(!m_state->conversation().hasMore());
    }
};

QTEST_GUILESS_MAIN(TstDemoHistory)
#include "tst_demo_history.moc"
