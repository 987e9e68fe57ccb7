// What the server sends into the open conversation, merged into its timeline: a message synced
// live (the user's echo, the reply itself, another reply, a question and its answer written on
// another device), the newest pages a catch-up reads (with repeats, messages shown already and new
// ones), and an older page; while a reply streams, after the user stopped one, and idle.
#include "state_fixture.h"

using namespace vantrel;
using namespace vantrel::test;
using api::Json;

namespace {

// "<id> <role> <content>", the role "user" or "assistant", as the server has the message.
Json wireMessage(const QString& spec) {
    const QStringList parts = spec.split(QLatin1Char(' '));
    return Json{{"id", parts[0].toLongLong()},
                {"role", parts[1].toStdString()},
                {"content", parts.mid(2).join(QLatin1Char(' ')).toStdString()},
                {"sender_id", 1}};
}

// Oldest first in, newest first on the wire.
Json pageOf(const QStringList& oldestFirst) {
    Json page = Json::array();
    for (auto it = oldestFirst.crbegin(); it != oldestFirst.crend(); ++it)
        page.push_back(wireMessage(*it));
    return page;
}

// What the timeline of the first page shows.
const QString kFirstPage = QStringLiteral("user:你好#1|assistant:您好#2|");

} // namespace

class TstMerge : public QObject, protected StateFixture {
    Q_OBJECT

    std::shared_ptr<SseChannel> chat;
    std::shared_ptr<SseChannel> events;
    // What the server answers for the session's newest page (oldest first) and whether older ones
    // follow it; what it answers for an older page.
    QStringList newest{QStringLiteral("1 user 你好"), QStringLiteral("2 assistant 您好")};
    bool newestHasMore = true;
    QStringList older;

    // The timeline as one line: "<role>:<content>", then "#<id>" for a message of the server, "*"
    // for the placeholder being filled, "!" for a reply the user stopped; "|" between entries.
    QString shown() const {
        QStringList out;
        for (const workbench::ChatEntryRef& e : state->conversation().entries()) {
            if (!e->message) {
                out << QStringLiteral("[approval]");
                continue;
            }
            QString line = e->message->role + QLatin1Char(':') + e->message->content;
            if (e->message->id)
                line += QLatin1Char('#') + QString::number(*e->message->id);
            if (e == state->conversation().streamingEntry())
                line += QLatin1Char('*');
            if (e->stopped)
                line += QLatin1Char('!');
            out << line;
        }
        return out.join(QLatin1Char('|'));
    }

    // DE 1 on session 9 with its first page, its live events open; then "付款" asked and "已核对"
    // streamed: the reply goes on ("streaming"), is stopped ("stopped") or has ended ("idle").
    void openIn(const QString& timeline) {
        auto services = quickServices();
        services.timings.eventsReopen = std::chrono::milliseconds{20};
        services.timings.eventsReopenSpread = std::chrono::milliseconds{0};
        openState(services);
        serveSessions({{9, 1}});
        server->on("GET", historyPath("sessions", 9), [this](const RecordedRequest& r) {
            const bool first = !r.query.contains(QStringLiteral("beforeId"));
            const Json page{{"messages", pageOf(first ? newest : older)}, {"hasMore", first && newestHasMore}};
            return FakeReply::json(api::dumpJson(page));
        });
        server->on("GET", apiPath("/chat/generation-active"), FakeReply::json(R"({"active":false})"));
        server->on("GET", apiPath("/chat/pending-questions"), FakeReply::json(R"({"questions":[]})"));
        server->on("POST", apiPath("/chat/cancel"), FakeReply::json(R"({"ok":true})"));
        chat = server->sse("POST", apiPath("/chat"));
        events = server->sse("GET", apiPath("/events"));
        await(state->selectDE(employee(1, QStringLiteral("财务助手"))));
        state->startEvents();
        QTRY_VERIFY(events->isOpen());

        state->composer().setText(QStringLiteral("付款"));
        await(state->send());
        QTRY_VERIFY(chat->isOpen());
        chat->send("token", R"({"text":"已核对"})");
        QTRY_COMPARE(state->conversation().streamingEntry()->message->content, QStringLiteral("已核对"));
        if (timeline == QStringLiteral("stopped")) {
            state->cancelStream();
        } else if (timeline == QStringLiteral("idle")) {
            chat->send("done", R"({"reply":"已核对"})");
            QTRY_VERIFY(!state->composer().busy());
        }
        QCOMPARE(shown(), kFirstPage + (timeline == QStringLiteral("streaming")
                                            ? QStringLiteral("user:付款|assistant:已核对*")
                                        : timeline == QStringLiteral("stopped")
                                            ? QStringLiteral("user:付款|assistant:已核对!")
                                            : QStringLiteral("user:付款|assistant:已核对")));
    }

    // The messages synced live, in turn ("<id> <role> <content>", from this account).
    void sync(const QStringList& messages) {
        for (const QString& spec : messages) {
            const Json m = wireMessage(spec);
            const Json event{{"type", "chat_sync"},
                             {"scope", "dm"},
                             {"sessionId", "9"},
                             {"messageId", m["id"]},
                             {"senderType", m["role"] == "assistant" ? "agent" : "user"},
                             {"senderId", 1},
                             {"content", m["content"]}};
            events->send("message", api::dumpJson(event));
            QTRY_VERIFY(state->conversation().seenMessageIds().contains(m["id"].get<qint64>()));
        }
    }

    // The live events went away and came back: the catch-up reads the newest page.
    void catchUp(const QStringList& page, bool hasMore = false) {
        newest = page;
        newestHasMore = hasMore;
        const int questions = server->count(apiPath("/chat/pending-questions"));
        events->close();
        QTRY_COMPARE(events->connections(), 2);
        // The pending questions are read once the timeline has been caught up.
        QTRY_COMPARE(server->count(apiPath("/chat/pending-questions")), questions + 1);
    }

    // Whatever came, a reply that still streams fills its placeholder.
    void streamOn(const QString& timeline) {
        if (timeline != QStringLiteral("streaming"))
            return;
        chat->send("token", R"({"text":"完毕"})");
        QTRY_VERIFY(state->conversation().streamingEntry()->message->content.endsWith(QStringLiteral("完毕")));
    }

private slots:
    void init() {
        notices.clear();
        changes = 0;
        newest = QStringList{QStringLiteral("1 user 你好"), QStringLiteral("2 assistant 您好")};
        newestHasMore = true;
        older.clear();
        setUpSession();
    }
    void cleanup() {
        chat.reset();
        events.reset();
        tearDownState();
    }

    // Each row: the state of the timeline, what the server sends ("sync": messages synced live in
    // turn; "catch-up": the newest page a catch-up reads; "older": the page before the first), its
    // messages oldest first, and what the timeline shows after the first page, with one more token
    // of a reply that streams.
    void merge_data() {
        QTest::addColumn<QString>("timeline");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QStringList>("messages");
        QTest::addColumn<QString>("expected");

        const QStringList echo{"11 user 付款"};
        QTest::newRow("echo synced, streaming")
            << "streaming" << "sync" << echo << "user:付款#11|assistant:已核对完毕*";
        QTest::newRow("echo synced, stopped")
            << "stopped" << "sync" << echo << "user:付款#11|assistant:已核对!";
        QTest::newRow("echo synced, idle") << "idle" << "sync" << echo << "user:付款#11|assistant:已核对";

        QTest::newRow("the reply synced, streaming")
            << "streaming" << "sync" << QStringList{"12 assistant 已核对您的"}
            << "user:付款|assistant:已核对您的完毕#12*";
        QTest::newRow("the reply synced as it was stopped")
            << "stopped" << "sync" << QStringList{"12 assistant 已核对"} << "user:付款|assistant:已核对#12";
        QTest::newRow("the reply synced with more than the stop showed")
            << "stopped" << "sync" << QStringList{"12 assistant 已核对您的请"}
            << "user:付款|assistant:已核对您的请#12";
        QTest::newRow("the reply synced, idle")
            << "idle" << "sync" << QStringList{"12 assistant 已核对"} << "user:付款|assistant:已核对#12";

        const QStringList another{"13 assistant 别的回答"};
        QTest::newRow("another reply synced, streaming")
            << "streaming" << "sync" << another << "user:付款|assistant:已核对完毕*|assistant:别的回答#13";
        QTest::newRow("another reply synced, stopped")
            << "stopped" << "sync" << another << "user:付款|assistant:已核对!|assistant:别的回答#13";
        QTest::newRow("another reply synced, idle")
            << "idle" << "sync" << another << "user:付款|assistant:已核对|assistant:别的回答#13";

        QTest::newRow("asked and answered on another device, streaming")
            << "streaming" << "sync" << QStringList{"14 user 第二问", "15 assistant 收到第二问"}
            << "user:付款|assistant:已核对完毕*|user:第二问#14|assistant:收到第二问#15";
        const QStringList elsewhere{"14 user 第二问", "15 assistant 已核对您的另一笔付款"};
        QTest::newRow("asked and answered on another device, stopped")
            << "stopped" << "sync" << elsewhere
            << "user:付款|assistant:已核对!|user:第二问#14|assistant:已核对您的另一笔付款#15";
        QTest::newRow("asked and answered on another device, idle")
            << "idle" << "sync" << elsewhere
            << "user:付款|assistant:已核对|user:第二问#14|assistant:已核对您的另一笔付款#15";

        // Shown already (1, 2), the user's echo, and new ones the page lists more than once.
        const QStringList repeats{"1 user 你好",  "2 assistant 您好", "2 assistant 您好",
                                  "11 user 付款", "4 user 三问",      "4 user 三问",
                                  "4 user 三问",  "5 assistant 三答", "5 assistant 三答"};
        QTest::newRow("catch-up with repeats, streaming")
            << "streaming" << "catch-up" << repeats
            << "user:付款#11|assistant:已核对完毕*|user:三问#4|assistant:三答#5";
        QTest::newRow("catch-up with repeats, stopped")
            << "stopped" << "catch-up" << repeats << "user:付款#11|assistant:已核对!|user:三问#4|assistant:三答#5";
        QTest::newRow("catch-up with repeats, idle")
            << "idle" << "catch-up" << repeats << "user:付款#11|assistant:已核对|user:三问#4|assistant:三答#5";

        const QStringList kept{"1 user 你好", "2 assistant 您好", "11 user 付款", "12 assistant 已核对您的请",
                               "14 user 第二问", "15 assistant 已核对您的另一笔付款"};
        QTest::newRow("catch-up of the stopped reply kept, then another question")
            << "stopped" << "catch-up" << kept
            << "user:付款#11|assistant:已核对您的请#12|user:第二问#14|assistant:已核对您的另一笔付款#15";
        const QStringList notKept{"1 user 你好", "2 assistant 您好", "11 user 付款", "14 user 第二问",
                                  "15 assistant 已核对您的另一笔付款"};
        QTest::newRow("catch-up of another question after a stopped reply")
            << "stopped" << "catch-up" << notKept
            << "user:付款#11|assistant:已核对!|user:第二问#14|assistant:已核对您的另一笔付款#15";
        QTest::newRow("catch-up of another question while a reply streams")
            << "streaming" << "catch-up"
            << QStringList{"2 assistant 您好", "11 user 付款", "14 user 第二问", "15 assistant 收到第二问"}
            << "user:付款#11|assistant:已核对完毕*|user:第二问#14|assistant:收到第二问#15";

        // Before the first page: one of its messages again, and one listed twice.
        const QStringList earlier{"97 user 早先", "98 assistant 早先的回答", "98 assistant 早先的回答",
                                  "1 user 你好"};
        for (const char* timeline : {"streaming", "stopped", "idle"}) {
            const QString tail = QString::fromLatin1(timeline) == QStringLiteral("streaming") ? "assistant:已核对完毕*"
                                 : QString::fromLatin1(timeline) == QStringLiteral("stopped")
                                     ? "assistant:已核对!"
                                     : "assistant:已核对";
            QTest::addRow("older page, %s", timeline)
                << timeline << "older" << earlier
                << "<user:早先#97|assistant:早先的回答#98|" + kFirstPage + "user:付款|" + tail;
        }
    }
    void merge() {
        QFETCH(QString, timeline);
        QFETCH(QString, kind);
        QFETCH(QStringList, messages);
        QFETCH(QString, expected);
        openIn(timeline);
        if (kind == QStringLiteral("sync")) {
            sync(messages);
        } else if (kind == QStringLiteral("catch-up")) {
            catchUp(messages);
        } else {
            older = messages;
            await(state->loadHistory());
        }
        streamOn(timeline);
        // An older page shows in front of the first.
        const QString whole = expected.startsWith(QLatin1Char('<')) ? expected.mid(1) : kFirstPage + expected;
        QCOMPARE(shown(), whole);
        // Every message of the server shows once and is known by its place.
        const QList<workbench::ChatEntryRef>& entries = state->conversation().entries();
        for (qsizetype i = 0; i < entries.size(); ++i) {
            if (entries[i]->message && entries[i]->message->id)
                QCOMPARE(state->conversation().indexOfMessage(*entries[i]->message->id), i);
        }
    }

    // More new messages than a merge takes: what the catch-up read becomes the timeline, its older
    // pages still to be had, followed by what only this screen has (the reply being streamed or
    // stopped, a finished reply the server has not listed); the user's echo takes its message.
    void aLongAbsenceReplacesTheTimeline_data() {
        QTest::addColumn<QString>("timeline");
        QTest::addColumn<QString>("tail");
        QTest::newRow("streaming") << "streaming" << "assistant:已核对完毕*";
        QTest::newRow("stopped") << "stopped" << "assistant:已核对!";
        QTest::newRow("idle") << "idle" << "assistant:已核对";
    }
    void aLongAbsenceReplacesTheTimeline() {
        QFETCH(QString, timeline);
        QFETCH(QString, tail);
        openIn(timeline);
        QStringList page{QStringLiteral("2 assistant 您好"), QStringLiteral("11 user 付款")};
        QStringList expected{QStringLiteral("assistant:您好#2"), QStringLiteral("user:付款#11")};
        for (int i = 0; i <= workbench::TimelineMerge::kReloadPast; ++i) {
            page << QStringLiteral("%1 user 别处的第 %2 条").arg(1000 + i).arg(i);
            expected << QStringLiteral("user:别处的第 %1 条#%2").arg(i).arg(1000 + i);
        }
        catchUp(page, true);
        streamOn(timeline);
        QCOMPARE(shown(), (expected << tail).join(QLatin1Char('|')));
        QVERIFY(state->conversation().hasMore());
        QCOMPARE(state->conversation().beforeId(), std::optional<qint64>(2));
        QVERIFY(!state->conversation().seenMessageIds().contains(1));
        // Its older pages come in front as the first page's would.
        older = QStringList{QStringLiteral("1 user 你好")};
        await(state->loadHistory());
        QVERIFY(shown().startsWith(kFirstPage + QStringLiteral("user:付款#11|")));
    }
};

QTEST_MAIN(TstMerge)
#include "tst_merge.moc"
