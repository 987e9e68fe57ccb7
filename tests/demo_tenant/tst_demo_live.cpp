// What the demo tenant tells a client about what happened elsewhere: two clients with their
// workbench running (event stream, poll, list refresh) against the real demo server. A message
// written in a conversation on one shows in the other's open conversation, in order, and the
// other sees the DE busy while its reply is generated. What the demo pushes by hand is written
// into its conversation first.

#include "demo_tenant/demo_client.h"

#include <nlohmann/json.hpp>

using namespace vantrel;
using test::DemoClient;
using vantrel::test::fetch;

namespace {

// The last `n` messages of a timeline as "role: content".
QStringList tail(const QList<api::Message>& messages, qsizetype n) {
    QStringList out;
    for (qsizetype i = std::max<qsizetype>(0, messages.size() - n); i < messages.size(); ++i)
        out << messages[i].role + QStringLiteral(": ") + messages[i].content;
    return out;
}

qsizetype countOf(const QList<api::Message>& messages, const QString& content) {
    return std::count_if(messages.begin(), messages.end(),
                         [&](const api::Message& m) { return m.content == content; });
}

} // namespace

class TstDemoLive : public QObject {
    Q_OBJECT
    test::DemoTenant m_demo;
    std::unique_ptr<QTemporaryDir> m_profile;

    static bool live(DemoClient& client) {
        return QTest::qWaitFor([&] { return client.state().eventsOpen(); }, 20000);
    }

    // The reply being streamed into the open conversation has shown something.
    static bool replyStarted(DemoClient& client) {
        return QTest::qWaitFor(
            [&] {
                const workbench::ChatEntryRef& reply = client.state().conversation().streamingEntry();
                return reply && reply->message && !reply->message->content.isEmpty();
            },
            10000);
    }

private slots:
    void initTestCase() {
        if (qEnvironmentVariableIsEmpty("VANTREL_DEMO_TENANT"))
            QSKIP("VANTREL_DEMO_TENANT names no demo tenant program");
        m_profile = test::privateProfile();
        QVERIFY(m_demo.start());
    }

    // A reply stopped at once: the server keeps it as far as it had sent it when it heard of the
    // stop, perhaps further than the client had received, and tells the account's clients. The
    // open conversation then shows it once, as the server keeps it.
    void aReplyStoppedAtOnceShowsOnceAsKept() {
        DemoClient me(m_demo);
        QVERIFY(me.signIn(QStringLiteral("demo"), QStringLiteral("demo"), true));
        QVERIFY(live(me));
        const auto finance = me.de(QStringLiteral("财务助手"));
        QVERIFY(finance);
        QVERIFY(me.open(*finance));
        const QString question = QStringLiteral("立刻停下");
        me.state().composer().setText(question);
        me.state().send();
        QVERIFY(replyStarted(me));
        me.state().cancelStream();
        const QString session = *me.state().conversation().deSessionId();
        QTRY_VERIFY_WITH_TIMEOUT(!fetch(me.api().isGenerating(session)), 20000);
        const api::MessagesPage kept = fetch(me.api().messages(QStringLiteral("de"), session.toLongLong()));
        QVERIFY(!kept.messages.isEmpty() && kept.messages.first().role == u"assistant");
        const QString reply = kept.messages.first().content; // newest first
        QTRY_COMPARE_WITH_TIMEOUT(
            tail(me.timeline(), 2),
            (QStringList{QStringLiteral("user: ") + question, QStringLiteral("assistant: ") + reply}), 10000);
    }

    // Two clients of one account on the same DE conversation, neither refreshing its lists: what
    // one asks, and the reply, show in the other in order while it stays open; what the other asks
    // next follows them, in both and as the server keeps it. While a reply is generated, the other
    // client's generation check says so, and so does its list refresh (the DE's busy mark).
    void anotherClientOfTheAccountFollowsTheConversation_data() {
        QTest::addColumn<QString>("team");
        QTest::addColumn<QString>("account");
        QTest::addColumn<QString>("de");
        QTest::newRow("the demo company's 小岚") << "demo"
                                                 << "demo"
                                                 << "小岚";
        QTest::newRow("the school's math tutor") << "school"
                                                 << "student"
                                                 << "王老师 · 数学";
    }
    void anotherClientOfTheAccountFollowsTheConversation() {
        QFETCH(QString, team);
        QFETCH(QString, account);
        QFETCH(QString, de);
        DemoClient a(m_demo);
        DemoClient b(m_demo);
        QVERIFY(a.signIn(team, account, true));
        QVERIFY(b.signIn(team, account, true));
        QVERIFY(live(a) && live(b));
        const std::optional<api::DigitalEmployee> target = a.de(de);
        QVERIFY(target);
        QVERIFY(a.open(*target));
        QVERIFY(b.open(*target));
        const std::optional<QString> session = b.state().conversation().deSessionId();
        QVERIFY(session);
        QCOMPARE(a.state().conversation().deSessionId(), session);
        const QString tag = QString::fromUtf8(QTest::currentDataTag());

        const QString asked = QStringLiteral("请再出 2 道题（%1）").arg(tag);
        a.state().composer().setText(asked);
        a.state().send();
        QVERIFY(replyStarted(a));
        QVERIFY(fetch(b.api().isGenerating(*session)));
        QVERIFY(QTest::qWaitFor([&] { return !a.state().composer().busy(); }, 30000));
        const QString reply = a.timeline().last().content;
        QVERIFY(QTest::qWaitFor([&] { return countOf(b.timeline(), reply) == 1; }, 10000));
        QCOMPARE(countOf(b.timeline(), asked), 1);
        QCOMPARE(tail(b.timeline(), 2), tail(a.timeline(), 2));

        // The other client asks next: it follows the reply, on both.
        const QString next = QStringLiteral("再讲讲第一题（%1）").arg(tag);
        QVERIFY(b.sendAndWait(next));
        const QString nextReply = b.timeline().last().content;
        QVERIFY(QTest::qWaitFor([&] { return countOf(a.timeline(), nextReply) == 1; }, 10000));
        const QStringList expected = tail(b.timeline(), 4);
        QCOMPARE(expected.first(), QStringLiteral("user: ") + asked);
        QCOMPARE(expected.at(2), QStringLiteral("user: ") + next);
        QCOMPARE(tail(a.timeline(), 4), expected);
        QCOMPARE(countOf(a.timeline(), asked), 1);
        QCOMPARE(countOf(a.timeline(), reply), 1);
        QVERIFY(a.open(*target)); // as the server keeps it
        QCOMPARE(tail(a.timeline(), 4), expected);

        // A list refresh of the other client while a reply is generated marks the DE busy there
        // (and takes the reply up in the open conversation, which then reads as the server's).
        bool busyOnB = false;
        connect(&b.state().replies(), &workbench::Replies::busyChanged, this, [&](qint64 deId) {
            busyOnB = busyOnB || (deId == target->id && b.state().replies().isBusy(deId));
        });
        const QString third = QStringLiteral("再出 1 道题（%1）").arg(tag);
        a.state().composer().setText(third);
        a.state().send();
        QVERIFY(replyStarted(a));
        b.state().lists().loadLists(true);
        QVERIFY(QTest::qWaitFor([&] { return busyOnB; }, 10000));
        QVERIFY(QTest::qWaitFor([&] { return !a.state().composer().busy(); }, 30000));
        const QString thirdReply = a.timeline().last().content;
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         return !b.state().composer().busy() && !b.state().conversation().historyLoading() &&
                                countOf(b.timeline(), thirdReply) == 1;
                     },
                     10000),
                 qPrintable(tail(b.timeline(), 3).join(u'|')));
        QVERIFY(QTest::qWaitFor([&] { return !b.state().replies().isBusy(target->id); }, 10000));
        QCOMPARE(tail(b.timeline(), 6), tail(a.timeline(), 6));
    }

    // A message in a group shows in the group as another client of the same account, or another
    // member, has it open, and so does the answer of the group's DE.
    void aGroupMessageShowsInTheGroupOpenElsewhere_data() {
        QTest::addColumn<QString>("team");
        QTest::addColumn<QString>("writer");
        QTest::addColumn<QString>("reader");
        QTest::addColumn<qint64>("group");
        QTest::addColumn<bool>("answered"); // the group's DE answers
        QTest::newRow("another client of the account, a group with a DE") << "demo"
                                                                          << "demo"
                                                                          << "demo" << qint64(14) << true;
        QTest::newRow("another member") << "school"
                                        << "student"
                                        << "teacher" << qint64(31) << false;
    }
    void aGroupMessageShowsInTheGroupOpenElsewhere() {
        QFETCH(QString, team);
        QFETCH(QString, writer);
        QFETCH(QString, reader);
        QFETCH(qint64, group);
        QFETCH(bool, answered);
        DemoClient a(m_demo);
        DemoClient b(m_demo);
        QVERIFY(a.signIn(team, writer, true));
        QVERIFY(b.signIn(team, reader, true));
        QVERIFY(live(a) && live(b));
        const auto groupIn = [group, this](DemoClient& client) -> std::optional<api::Group> {
            for (const api::Group& g : fetch(client.api().groups()))
                if (g.id == group)
                    return g;
            return std::nullopt;
        };
        const std::optional<api::Group> onA = groupIn(a);
        const std::optional<api::Group> onB = groupIn(b);
        QVERIFY(onA && onB);
        a.state().selectGroup(*onA);
        b.state().selectGroup(*onB);
        QVERIFY(QTest::qWaitFor([&] { return !a.timeline().isEmpty() && !b.timeline().isEmpty(); }, 20000));

        const QString text = QStringLiteral("这周的安排大家看一下（%1）").arg(QTest::currentDataTag());
        a.state().composer().setText(text);
        a.state().send();
        QVERIFY(QTest::qWaitFor([&] { return !a.state().composer().busy(); }, 30000));
        const qsizetype added = answered ? 2 : 1;
        QVERIFY(
            QTest::qWaitFor([&] { return tail(b.timeline(), added) == tail(a.timeline(), added); }, 10000));
        const api::Message sent = b.timeline().at(b.timeline().size() - added);
        QCOMPARE(sent.content, text);
        QCOMPARE(sent.senderName.value_or(QString()), a.user().displayName);
        QCOMPARE(b.state().isMine(sent), writer == reader);
        QCOMPARE(countOf(b.timeline(), text), 1);
    }

    // A report or a colleague's message pushed by hand is written into its conversation first, as
    // a tenant does: the conversation's row tells it, and so does its history when it is opened,
    // also after another conversation was open while it came; an open group shows it at once.
    void whatTheDemoPushesIsWrittenFirst_data() {
        QTest::addColumn<QString>("team");
        QTest::addColumn<QString>("account");
        QTest::addColumn<QString>("preset");
        QTest::addColumn<QString>("into"); // a DE's name, or a group's id
        QTest::addColumn<QString>("open"); // the DE open meanwhile ("": the group itself)
        QTest::newRow("a report of 小岚, another DE open") << "demo"
                                                           << "demo"
                                                           << "de_dm"
                                                           << "小岚"
                                                           << "财务助手";
        QTest::newRow("a report of the math tutor, another tutor open") << "school"
                                                                        << "student"
                                                                        << "de_dm"
                                                                        << "王老师 · 数学"
                                                                        << "李老师 · 英语";
        QTest::newRow("a colleague's message in 产品周会") << "demo"
                                                           << "demo"
                                                           << "chat_sync"
                                                           << "11"
                                                           << "";
        QTest::newRow("a classmate's message in the class group") << "school"
                                                                  << "student"
                                                                  << "chat_sync"
                                                                  << "31"
                                                                  << "";
    }
    void whatTheDemoPushesIsWrittenFirst() {
        QFETCH(QString, team);
        QFETCH(QString, account);
        QFETCH(QString, preset);
        QFETCH(QString, into);
        QFETCH(QString, open);
        DemoClient me(m_demo);
        QVERIFY(me.signIn(team, account, true));
        QVERIFY(live(me));
        const auto groupOf = [&]() -> std::optional<api::Group> {
            for (const api::Group& g : fetch(me.api().groups()))
                if (QString::number(g.id) == into)
                    return g;
            return std::nullopt;
        };
        if (open.isEmpty()) {
            const std::optional<api::Group> group = groupOf();
            QVERIFY(group);
            me.state().selectGroup(*group);
            QVERIFY(QTest::qWaitFor([&] { return !me.timeline().isEmpty(); }, 20000));
        } else {
            const std::optional<api::DigitalEmployee> other = me.de(open);
            QVERIFY(other);
            QVERIFY(me.open(*other));
        }

        httplib::Client plain = m_demo.plain();
        const auto pushed =
            plain.Post("/vantrel/demo/push-event", me.bearer(),
                       nlohmann::json{{"preset", preset.toStdString()}}.dump(), "application/json");
        QVERIFY(pushed && pushed->status == 200);
        const nlohmann::json event = nlohmann::json::parse(pushed->body, nullptr, false);
        const QString content = QString::fromStdString(event.value("content", ""));
        QVERIFY(!content.isEmpty());

        if (open.isEmpty()) {
            QVERIFY(QTest::qWaitFor([&] { return me.timeline().last().content == content; }, 10000));
            const std::optional<api::Group> group = groupOf();
            QVERIFY(group);
            QCOMPARE(group->lastContent.value_or(QString()),
                     QString::fromStdString(event.value("senderName", "")) + QStringLiteral("：") + content);
            // Another conversation, then the group read again from the server.
            QVERIFY(me.open(fetch(me.api().digitalEmployees()).first()));
            me.state().selectGroup(*group);
            QVERIFY(QTest::qWaitFor(
                [&] { return !me.state().conversation().historyLoading() && !me.timeline().isEmpty(); },
                20000));
        } else {
            const std::optional<api::DigitalEmployee> de = me.de(into);
            QVERIFY(de);
            QCOMPARE(de->lastContent.value_or(QString()), content);
            QVERIFY(me.open(*de));
        }
        QVERIFY(!me.timeline().isEmpty());
        QCOMPARE(me.timeline().last().content, content);
        QCOMPARE(countOf(me.timeline(), content), 1);
    }
};

QTEST_GUILESS_MAIN(TstDemoLive)
#include "tst_demo_live.moc"
