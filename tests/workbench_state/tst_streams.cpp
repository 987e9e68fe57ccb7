// The digital employees' reply streams: shown, in the background, resumed, stopped, reconciled.
#include "state_fixture.h"

#include "api/paper_appended_bus.h"
#include "api/text_helpers.h"

#include <QSignalSpy>

using namespace vantrel;
using namespace vantrel::test;
using api::Json;

namespace {

QByteArray tokenData(const QString& text) {
    return api::dumpJson(Json{{"text", text.toStdString()}});
}

// A base64 payload long enough to count as an image.
const QString kPayload = QString(120, QLatin1Char('A'));

} // namespace

class TstStreams : public QObject, protected StateFixture {
    Q_OBJECT

    std::shared_ptr<SseChannel> chat;    // POST /chat
    std::shared_ptr<SseChannel> resumed; // GET /chat/resume
    std::shared_ptr<SseChannel> group;   // POST /chat/group/7/message

    // DEs 1 (甲, session 9) and 2 (乙, session 4); the state opened on 甲.
    void openOnA(Json historyOfA = Json::array()) { openOnA(std::move(historyOfA), quickServices()); }
    void openOnA(Json historyOfA, workbench::WorkbenchScreenState::Services services) {
        serveSessions({{9, 1}, {4, 2}});
        serveHistory("sessions", 9, historyOfA);
        serveHistory("sessions", 4, Json::array());
        setGenerating(false);
        chat = server->sse("POST", apiPath("/chat"));
        resumed = server->sse("GET", apiPath("/chat/resume"));
        openState(std::move(services));
        await(state->selectDE(employee(1, "甲")));
    }

    // Then the group 7 (研发中心), its reply stream the channel `group`.
    void openGroup() {
        serveHistory("groups", 7, Json::array());
        group = server->sse("POST", apiPath("/chat/group/7/message"));
        api::Group g;
        g.id = 7;
        g.name = QStringLiteral("研发中心");
        await(state->selectGroup(g));
    }

    void setGenerating(bool active) {
        server->on("GET", apiPath("/chat/generation-active"),
                   FakeReply::json(active ? R"({"active":true})" : R"({"active":false})"));
    }

    // Sends and waits until the reply stream's connection is the channel's current one.
    void sendToA(const QString& text) {
        const int before = chat->connections();
        state->composer().setText(text);
        await(state->send());
        QTRY_COMPARE(chat->connections(), before + 1);
        QTRY_VERIFY(chat->isOpen());
    }

    workbench::ChatEntryRef placeholder() const { return state->conversation().streamingEntry(); }

private slots:
    void init() {
        notices.clear();
        changes = 0;
        setUpSession();
    }
    void cleanup() {
        chat.reset();
        resumed.reset();
        group.reset();
        tearDownState();
    }

    // Tokens change the one placeholder in place: no new entries, a new revision per token.
    void tokensFillThePlaceholderInPlace() {
        openOnA();
        sendToA(QStringLiteral("你好"));
        const auto bubble = placeholder();
        const quint64 before = bubble->revision;
        chat->send("token", tokenData("一"));
        chat->send("token", tokenData("二"));
        chat->send("token", R"({"text":""})");
        chat->send("token", R"({"text":7})");
        QTRY_COMPARE(bubble->message->content, QStringLiteral("一二"));
        QCOMPARE(bubble->revision, before + 2);
        QCOMPARE(state->conversation().entries().size(), 2);
        QCOMPARE(state->conversation().entries().last(), bubble);
        QVERIFY(state->composer().busy());
    }

    // The timeline follows the reply while the user stays at its end; a small scroll up stops
    // that until they are back at the end.
    void theTimelineFollowsUnlessTheUserScrolledUp() {
        openOnA();
        sendToA(QStringLiteral("写长一点"));
        chat->send("token", tokenData("一"));
        QTRY_COMPARE(placeholder()->message->content, QStringLiteral("一"));
        QTRY_COMPARE(scroll.position, scroll.extent);

        scroll.position = scroll.extent - 120;   // the user scrolls up a little while it streams
        state->conversation().onScrollChanged(); // as the view reports it
        QTRY_VERIFY(!state->conversation().autoScrolling());
        QVERIFY(!state->conversation().showJump());
        for (int i = 0; i < 3; ++i) {
            scroll.extent += 40;
            chat->send("token", tokenData("二"));
        }
        QTRY_COMPARE(placeholder()->message->content, QStringLiteral("一二二二"));
        QTest::qWait(50);
        QCOMPARE(scroll.position, 880.0);

        scroll.position = scroll.extent; // back at the end
        state->conversation().onScrollChanged();
        scroll.extent += 40;
        chat->send("token", tokenData("三"));
        QTRY_COMPARE(scroll.position, scroll.extent);
    }

    // A token that comes before the first step of a forced keep-at-the-end (the send's) starts
    // from where the timeline is then: the user's scroll up after it still stops the following.
    void aScrollUpAfterATokenCountsRightAfterASend() {
        openState(quickServices());
        scroll.position = scroll.extent;
        state->conversation().onScrollChanged();
        state->conversation().scrollToBottom();
        state->conversation().followStreamToEnd();
        scroll.position = scroll.extent - 120;
        state->conversation().onScrollChanged();
        QTRY_VERIFY(!state->conversation().autoScrolling());
        QCOMPARE(scroll.position, scroll.extent - 120);
    }

    // A stop leaves the timeline where the user reads it, a DE's reply or a group's.
    void aStopDoesNotScroll_data() {
        QTest::addColumn<QString>("where");
        QTest::newRow("de") << "de";
        QTest::newRow("group") << "group";
    }
    void aStopDoesNotScroll() {
        QFETCH(QString, where);
        openOnA();
        std::shared_ptr<SseChannel> stream = chat;
        if (where == u"group") {
            openGroup();
            stream = group;
        }
        state->composer().setText(QStringLiteral("写一篇长文"));
        await(state->send());
        QTRY_VERIFY(stream->isOpen());
        stream->send("token", tokenData("开头"));
        QTRY_COMPARE(placeholder()->message->content, QStringLiteral("开头"));
        QTRY_VERIFY(!state->conversation().autoScrolling());
        scroll.position = 100; // the user goes back up to read the start
        state->conversation().onScrollChanged();
        QVERIFY(state->conversation().showJump());
        scroll.jumps.clear();

        state->cancelStream();
        QVERIFY(!state->composer().busy());
        QTest::qWait(50);
        QCOMPARE(scroll.jumps, QList<double>());
        QCOMPARE(scroll.position, 100.0);
        QVERIFY(state->conversation().showJump());
    }

    // A streamed reply shows the time it started under its mark, as a history message shows its
    // own: sent here (to a DE or a group), taken up again on coming back while it still runs, or
    // resumed from the server.
    void aStreamedReplyShowsWhenItStarted_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("sent to a DE") << "de";
        QTest::newRow("sent to a group") << "group";
        QTest::newRow("back while it runs") << "back";
        QTest::newRow("resumed") << "resume";
    }
    void aStreamedReplyShowsWhenItStarted() {
        QFETCH(QString, how);
        openOnA();
        fakeNow = QDateTime(QDate(2026, 3, 2), QTime(9, 5));
        if (how == u"resume") {
            setGenerating(true);
            await(state->reconcileDeStreaming());
            QTRY_VERIFY(resumed->isOpen());
        } else {
            if (how == u"group")
                openGroup();
            state->composer().setText(QStringLiteral("问"));
            await(state->send());
        }
        if (how == u"back") {
            QTRY_VERIFY(chat->isOpen());
            chat->send("token", tokenData("一半"));
            QTRY_COMPARE(placeholder()->message->content, QStringLiteral("一半"));
            await(state->selectDE(employee(2, "乙")));
            fakeNow = fakeNow.addSecs(7 * 60);
            setGenerating(true);
            await(state->selectDE(employee(1, "甲")));
            QCOMPARE(placeholder()->message->content, QStringLiteral("一半"));
        }
        QVERIFY(placeholder());
        QCOMPARE(state->fmtMsgTime(placeholder()->message->createdAt), QStringLiteral("09:05"));
    }

    // The text shown is always the cleaned form of everything streamed so far.
    void streamedTextRendersAtTheEnd_data() {
        QTest::addColumn<QStringList>("tokens");
        QTest::addColumn<QString>("midway"); // shown after all but the last token
        QTest::addColumn<QString>("shown");  // shown at the end
        QTest::newRow("blank line token") << QStringList{"第一段", "\n\n", "第二段"}
                                          << QStringLiteral("第一段") << QStringLiteral("第一段\n\n第二段");
        const QString open = QStringLiteral("<file name=\"a.png\" type=\"image/png\">");
        QTest::newRow("file block over tokens")
            << QStringList{"看图：", open, kPayload.left(60), kPayload.mid(60) + "</file>\n完"}
            << QStringLiteral("看图：")
            << QStringLiteral("看图：\n\n![](data:image/png;base64,%1)\n\n完").arg(kPayload);
        QTest::newRow("code fence over tokens")
            << QStringList{"```py\nprint(1)", "\n", "```\n完"} << QStringLiteral("```py\nprint(1)\n\n```")
            << QStringLiteral("```py\nprint(1)\n```\n完");
    }
    void streamedTextRendersAtTheEnd() {
        QFETCH(QStringList, tokens);
        QFETCH(QString, midway);
        QFETCH(QString, shown);
        openOnA();
        sendToA(QStringLiteral("说吧"));
        const QString last = tokens.takeLast();
        QString raw;
        for (const QString& t : std::as_const(tokens)) {
            chat->send("token", tokenData(t));
            raw += t;
        }
        QTRY_COMPARE(placeholder()->rawText, raw);
        QCOMPARE(placeholder()->message->content, midway);
        chat->send("token", tokenData(last));
        QTRY_COMPARE(placeholder()->message->content, shown);
        // The end of the stream keeps it so.
        chat->close();
        QTRY_VERIFY(!state->composer().busy());
        QCOMPARE(state->conversation().entries().last()->message->content, shown);
    }

    void doneFillsThePlaceholder_data() {
        QTest::addColumn<QStringList>("tokens");
        QTest::addColumn<QByteArray>("done");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<int>("attachments");
        QTest::newRow("reply") << QStringList{"草稿"} << QByteArray(R"({"reply":"最终答复\n\n\n\n完"})")
                               << QStringLiteral("最终答复\n\n完") << 0;
        QTest::newRow("agentReply when reply is empty")
            << QStringList{"草稿"}
            << QByteArray(
                   R"({"reply":"","agentReply":{"reply":"代理答复","attachments":[{"name":"a.pdf"}]}})")
            << QStringLiteral("代理答复") << 1;
        QTest::newRow("no reply keeps the stream")
            << QStringList{"草稿"} << QByteArray(R"({"attachments":[{"name":"a"},7]})")
            << QStringLiteral("草稿") << 1;
        const QString image = QStringLiteral("![](data:image/png;base64,%1)").arg(kPayload);
        QTest::newRow("streamed image stays")
            << QStringList{image} << QByteArray(R"({"reply":"图片见上"})") << image << 0;
    }
    void doneFillsThePlaceholder() {
        QFETCH(QStringList, tokens);
        QFETCH(QByteArray, done);
        QFETCH(QString, shown);
        QFETCH(int, attachments);
        openOnA();
        sendToA(QStringLiteral("问"));
        const auto bubble = placeholder();
        for (const QString& t : std::as_const(tokens))
            chat->send("token", tokenData(t));
        chat->send("done", done);
        QTRY_VERIFY(!state->composer().busy());
        QCOMPARE(bubble->message->content, shown);
        QCOMPARE(bubble->message->attachments.size(), attachments);
        QVERIFY(bubble->rawText.isEmpty());
        QVERIFY(!state->conversation().streamingEntry());
        QVERIFY(!state->replies().contains(1));
    }

    // A failure ends the reply: what it showed stays, the failure line follows it in the same
    // bubble (alone when nothing had come); the composer keeps the open conversation's hint, also
    // in a DE's first conversation, whose session is not known yet; a resumed reply cut after it
    // showed something keeps it too (the conversation is not read again over it).
    void aFailedReplyKeepsWhatItShowed_data() {
        QTest::addColumn<QString>("where"); // "de", "group", "resume" (甲's reply resumed), or
                                            // "new" (丙, who has no session yet)
        QTest::addColumn<QByteArray>("event");
        QTest::addColumn<QByteArray>("data"); // the event's; "cut": the connection breaks
        QTest::addColumn<QString>("shown");   // the bubble's text begins so
        const QString half = QStringLiteral("半句\n\n");
        QTest::newRow("error event") << "de" << QByteArray("error") << QByteArray(R"({"message":"模型超时"})")
                                     << half + QStringLiteral("⚠️ 模型超时");
        QTest::newRow("error event without message")
            << "de" << QByteArray("error") << QByteArray(R"({"message":3})")
            << half + QStringLiteral("⚠️ 未知错误");
        QTest::newRow("cut mid-reply")
            << "de" << QByteArray("cut") << QByteArray() << half + QStringLiteral("⚠️ 出错了：");
        QTest::newRow("HTTP status, nothing shown")
            << "de" << QByteArray() << QByteArray()
            << QStringLiteral("⚠️ 出错了：HTTP 500: 内部错误");
        QTest::newRow("group, cut mid-reply")
            << "group" << QByteArray("cut") << QByteArray() << half + QStringLiteral("⚠️ 出错了：");
        QTest::newRow("group, error event")
            << "group" << QByteArray("error") << QByteArray(R"({"message":"额度不足"})")
            << half + QStringLiteral("⚠️ 额度不足");
        QTest::newRow("resumed, cut mid-reply")
            << "resume" << QByteArray("cut") << QByteArray() << half + QStringLiteral("⚠️ 出错了：");
        QTest::newRow("first conversation, cut mid-reply")
            << "new" << QByteArray("cut") << QByteArray() << half + QStringLiteral("⚠️ 出错了：");
    }
    void aFailedReplyKeepsWhatItShowed() {
        QFETCH(QString, where);
        QFETCH(QByteArray, event);
        QFETCH(QByteArray, data);
        QFETCH(QString, shown);
        openOnA();
        std::shared_ptr<SseChannel> stream = chat;
        if (where == u"group") {
            openGroup();
            stream = group;
        } else if (where == u"resume") {
            setGenerating(true);
            await(state->reconcileDeStreaming());
            stream = resumed;
        } else if (where == u"new") {
            await(state->selectDE(employee(3, "丙")));
        }
        if (event.isEmpty())
            server->on("POST", apiPath("/chat"), FakeReply::json(R"({"error":"内部错误"})", 500));
        const QString hint =
            QStringLiteral("给数字员工下达任务，回车发送（Shift+Enter 换行，Ctrl/Cmd+V 粘贴图片）");
        QCOMPARE(state->composer().hint(), hint);
        if (where != u"resume") {
            state->composer().setText(QStringLiteral("问"));
            await(state->send());
        }
        const int loads = server->count(historyPath("sessions", 9));
        if (!event.isEmpty()) {
            QTRY_VERIFY(stream->isOpen());
            stream->send("token", tokenData("半句"));
            QTRY_COMPARE(placeholder()->message->content, QStringLiteral("半句"));
            if (event == "cut")
                stream->breakConnection();
            else
                stream->send(event, data);
        }
        QTRY_VERIFY(!state->composer().busy());
        QVERIFY(!state->conversation().entries().isEmpty()); // nothing shown is read away
        const QString text = state->conversation().entries().last()->message->content;
        QVERIFY2(text.startsWith(shown), qPrintable(text));
        QVERIFY(!state->replies().isLive(1));
        QVERIFY(!state->conversation().streamingEntry());
        QCOMPARE(state->composer().hint(), hint);
        QTest::qWait(50);
        QCOMPARE(state->conversation().entries().last()->message->content, text);
        QCOMPARE(server->count(historyPath("sessions", 9)), loads);
    }

    // Every end of a reply, a DE's or a group's, refreshes the sidebar once; the stop before an
    // account change starts no list load.
    void everyEndRefreshesTheListsOnce_data() {
        QTest::addColumn<QString>("where"); // "de" or "group"
        QTest::addColumn<QString>("end");
        QTest::addColumn<int>("refreshes");
        for (const char* where : {"de", "group"}) {
            for (const char* end : {"done", "error event", "report", "cut", "body ends", "stop"})
                QTest::addRow("%s, %s", where, end)
                    << QString::fromLatin1(where) << QString::fromLatin1(end) << 1;
            QTest::addRow("%s, add account", where)
                << QString::fromLatin1(where) << QStringLiteral("add account") << 0;
        }
        QTest::newRow("group, left") << "group"
                                     << "left" << 1;
        QTest::newRow("group, send refused") << "group"
                                             << "refused" << 1;
    }
    void everyEndRefreshesTheListsOnce() {
        QFETCH(QString, where);
        QFETCH(QString, end);
        QFETCH(int, refreshes);
        workbench::WorkbenchScreenState::Services services = quickServices();
        services.timings.quietRefreshGap = std::chrono::milliseconds{0}; // each asked refresh runs
        openOnA(Json::array(), services);
        std::shared_ptr<SseChannel> stream = chat;
        if (where == u"group") {
            openGroup();
            stream = group;
        }
        if (end == u"refused")
            server->on("POST", apiPath("/chat/group/7/message"), FakeReply::drop());
        const QString lists = apiPath("/chat/groups");
        const int before = server->count(lists);
        state->composer().setText(QStringLiteral("在吗"));
        await(state->send());
        if (end != u"refused") {
            QTRY_VERIFY(stream->isOpen());
            stream->send("token", tokenData("在的"));
            QTRY_COMPARE(placeholder()->message->content, QStringLiteral("在的"));
        }
        if (end == u"done")
            stream->send("done", R"({"reply":"在的，请讲"})");
        else if (end == u"error event")
            stream->send("error", R"({"message":"坏了"})");
        else if (end == u"report")
            stream->send("report", R"({"content":"周报"})");
        else if (end == u"cut")
            stream->breakConnection();
        else if (end == u"body ends")
            stream->close();
        else if (end == u"stop")
            state->cancelStream();
        else if (end == u"left")
            await(state->selectDE(employee(2, "乙")));
        else if (end == u"add account")
            state->addAccount();
        QTRY_VERIFY(!state->composer().busy());
        QTRY_COMPARE(server->count(lists), before + refreshes);
        QTest::qWait(100);
        QCOMPARE(server->count(lists), before + refreshes);
        QVERIFY(!state->conversation().streamingEntry());
    }

    // A report while shown ends the reply: the partial text stays, the report follows it.
    void reportEndsTheShownReply() {
        openOnA();
        sendToA(QStringLiteral("问"));
        chat->send("token", tokenData("一半"));
        chat->send("report", R"({"content":"定时汇报"})");
        QTRY_VERIFY(!state->composer().busy());
        QCOMPARE(timelineTexts(), (QStringList{"问", "一半", "定时汇报"}));
        QVERIFY(state->conversation().entries().last()->isReport());
        QVERIFY(!state->replies().contains(1));
        chat->send("token", tokenData("不再"));
        QTest::qWait(50);
        QCOMPARE(state->conversation().entries().size(), 3);
    }

    // A report that ends a resumed reply ends all of it: the sidebar's busy mark goes with the
    // stream.
    void reportEndsTheResumedReplyAndItsBusyMark() {
        serveSessions({{9, 1}, {4, 2}});
        serveHistory("sessions", 9, Json::array({Json{{"id", 90}, {"role", "user"}, {"content", "问"}}}));
        serveHistory("sessions", 4, Json::array());
        setGenerating(true);
        resumed = server->sse("GET", apiPath("/chat/resume"));
        openState(quickServices());
        state->conversation().markReconciled(fakeNow); // no reconcile from the lists' refresh meanwhile
        await(state->selectDE(employee(1, "甲")));
        QTRY_VERIFY(resumed->isOpen());
        QVERIFY(state->lists().isDeStreaming(1));

        setGenerating(false);
        resumed->send("report", R"({"content":"定时汇报"})");
        QTRY_VERIFY(!state->composer().busy());
        QVERIFY(state->conversation().entries().last()->isReport());
        QVERIFY(!state->lists().isDeStreaming(1));
    }

    // Leave A while it streams, its "done" arrives meanwhile, come back: A shows the history,
    // the attachments and exercises are parked, and no placeholder appears.
    void backgroundDoneParksAndNothingIsReattached() {
        openOnA();
        sendToA(QStringLiteral("做个表"));
        chat->send("token", tokenData("开始"));
        QTRY_COMPARE(placeholder()->message->content, QStringLiteral("开始"));
        await(state->selectDE(employee(2, "乙")));
        QCOMPARE(state->replies().text(1), QStringLiteral("开始"));
        QVERIFY(!state->composer().busy());

        chat->send("token", tokenData("继续"));
        QTRY_COMPARE(state->replies().text(1), QStringLiteral("开始继续"));
        chat->send("done",
                   R"({"reply":"表格好了","attachments":[{"name":"表.xlsx"}],"exercises":[{"id":3}]})");
        QTRY_VERIFY(!state->replies().isLive(1));
        QVERIFY(!state->replies().contains(1));             // the ended reply leaves nothing behind
        QVERIFY(state->conversation().entries().isEmpty()); // 乙's timeline is untouched

        serveHistory("sessions", 9,
                     Json::array({Json{{"id", 91}, {"role", "assistant"}, {"content", "表格好了"}},
                                  Json{{"id", 90}, {"role", "user"}, {"content", "做个表"}}}));
        await(state->selectDE(employee(1, "甲")));
        QCOMPARE(timelineTexts(), (QStringList{"做个表", "表格好了"}));
        QVERIFY(!state->composer().busy() && !state->conversation().streamingEntry());
    }

    // Away and back while A still streams: the text so far, the cards that came meanwhile after
    // it, and further tokens in the same bubble; the question is echoed only when the history
    // lacks it (the server's copy carries the exercise marker; neither shows it). A check that
    // fails does not hide the reply the screen still reads; a server that says it is done does
    // (the history holds the reply then).
    void awayAndBackContinuesInTheSameBubble_data() {
        QTest::addColumn<bool>("historyHasQuestion");
        QTest::addColumn<QByteArray>("check"); // the generation check's answer; empty: it fails
        QTest::addColumn<QStringList>("timeline");
        const QByteArray active = R"({"active":true})";
        QTest::newRow("history holds the question")
            << true << active << QStringList{"讲讲这题", "第一步\n\n第二步", "[approval]"};
        QTest::newRow("history lacks it")
            << false << active << QStringList{"讲讲这题", "第一步\n\n第二步", "[approval]"};
        QTest::newRow("the check fails")
            << false << QByteArray() << QStringList{"讲讲这题", "第一步\n\n第二步", "[approval]"};
        QTest::newRow("the server is done")
            << true << QByteArray(R"({"active":false})") << QStringList{"讲讲这题"};
    }
    void awayAndBackContinuesInTheSameBubble() {
        QFETCH(bool, historyHasQuestion);
        QFETCH(QByteArray, check);
        QFETCH(QStringList, timeline);
        openOnA();
        sendToA(QStringLiteral("讲讲这题\n[[EX:5]]"));
        chat->send("token", tokenData("第一步"));
        QTRY_COMPARE(placeholder()->message->content, QStringLiteral("第一步"));
        await(state->selectDE(employee(2, "乙")));
        chat->send("token", tokenData("\n\n第二步"));
        chat->send("approval", R"({"id":77,"title":"报销审批"})");
        QTRY_COMPARE(state->replies().find(1)->hiddenEntries.size(), 1);

        const Json history =
            historyHasQuestion
                ? Json::array({Json{{"id", 90}, {"role", "user"}, {"content", "讲讲这题\n[[EX:5]]"}}})
                : Json::array();
        serveHistory("sessions", 9, history);
        if (check.isEmpty())
            server->on("GET", apiPath("/chat/generation-active"), FakeReply::text("坏了", 500));
        else
            server->on("GET", apiPath("/chat/generation-active"), FakeReply::json(check));
        await(state->selectDE(employee(1, "甲")));
        QCOMPARE(timelineTexts(), timeline);
        const bool attached = timeline.size() > 1;
        QCOMPARE(state->composer().busy(), attached);
        QCOMPARE(server->count(apiPath("/chat/resume")), 0);
        QCOMPARE(server->count(apiPath("/chat")), 1);
        if (!attached) {
            QVERIFY(!state->conversation().streamingEntry());
            return;
        }
        const auto bubble = placeholder();
        QCOMPARE(state->conversation().entries().at(1), bubble);
        chat->send("token", tokenData("第三步"));
        QTRY_COMPARE(bubble->message->content, QStringLiteral("第一步\n\n第二步第三步"));
        // The server stops generating with its "done": a reconcile after it must not re-attach.
        server->on("GET", apiPath("/chat/generation-active"), FakeReply::json(R"({"active":false})"));
        chat->send("done", R"({"reply":"第一步\n\n第二步第三步。"})");
        QTRY_VERIFY(!state->composer().busy());
        QCOMPARE(bubble->message->content, QStringLiteral("第一步\n\n第二步第三步。"));
    }

    // No stream of its own but the server still generates: the resume stream.
    void resumeAlreadyCompleteRemovesThePlaceholderAndReloads() {
        serveSessions({{9, 1}});
        serveHistory("sessions", 9, Json::array({Json{{"id", 90}, {"role", "user"}, {"content", "问"}}}));
        setGenerating(true);
        resumed = server->sse("GET", apiPath("/chat/resume"));
        openState(quickServices());
        await(state->selectDE(employee(1, "甲")));
        QTRY_VERIFY(resumed->isOpen());
        QCOMPARE(server->last(apiPath("/chat/resume"))->query.value("sid"), QStringLiteral("9"));
        QVERIFY(state->composer().busy());
        QCOMPARE(state->conversation().entries().size(), 2);
        QCOMPARE(state->replies().find(1)->activeSession.value_or(0), 9);

        serveHistory("sessions", 9,
                     Json::array({Json{{"id", 91}, {"role", "assistant"}, {"content", "答"}},
                                  Json{{"id", 90}, {"role", "user"}, {"content", "问"}}}));
        setGenerating(false);
        resumed->send("done", R"({"alreadyComplete":true})");
        QTRY_COMPARE(timelineTexts(), (QStringList{"问", "答"}));
        QVERIFY(!state->composer().busy() && !state->conversation().streamingEntry());
        QCOMPARE(server->count(historyPath("sessions", 9)), 2);
        QVERIFY(!state->replies().contains(1));
    }

    // A resume stream left and re-entered serves the new visit: its tokens go on in the bubble
    // and its end unlocks the composer and reloads.
    void resumeStreamFollowsTheReturningVisit() {
        serveSessions({{9, 1}, {4, 2}});
        serveHistory("sessions", 9, Json::array());
        serveHistory("sessions", 4, Json::array());
        setGenerating(true);
        resumed = server->sse("GET", apiPath("/chat/resume"));
        openState(quickServices());
        await(state->selectDE(employee(1, "甲")));
        QTRY_VERIFY(resumed->isOpen());
        resumed->send("token", tokenData("一"));
        QTRY_COMPARE(placeholder()->message->content, QStringLiteral("一"));

        setGenerating(false);
        await(state->selectDE(employee(2, "乙")));
        resumed->send("token", tokenData("二"));
        QTRY_COMPARE(state->replies().text(1), QStringLiteral("一二"));

        setGenerating(true);
        await(state->selectDE(employee(1, "甲")));
        QCOMPARE(server->count(apiPath("/chat/resume")), 1);
        const auto bubble = placeholder();
        QCOMPARE(bubble->message->content, QStringLiteral("一二"));
        resumed->send("token", tokenData("三"));
        QTRY_COMPARE(bubble->message->content, QStringLiteral("一二三"));
        const int loads = server->count(historyPath("sessions", 9));
        setGenerating(false); // the reply is over when its stream ends (the sidebar's refresh asks)
        resumed->close();
        QTRY_VERIFY(!state->composer().busy());
        QTRY_COMPARE(server->count(historyPath("sessions", 9)), loads + 1);
    }

    // The resume stream cannot start: the empty placeholder goes, the composer unlocks and the
    // conversation is read again from the server.
    void resumeFailureReloads() {
        serveSessions({{9, 1}});
        serveHistory("sessions", 9, Json::array({Json{{"id", 90}, {"role", "user"}, {"content", "问"}}}));
        setGenerating(true);
        server->on("GET", apiPath("/chat/resume"), FakeReply::text("没有了", 404));
        openState(quickServices());
        // A reconcile just ran: the lists the failure refreshes do not resume the stream again
        // (the server still says the reply is being generated), which would read the history
        // a third time whenever that refresh beats the checks below.
        state->conversation().markReconciled(fakeNow);
        await(state->selectDE(employee(1, "甲")));
        QTRY_COMPARE(server->count(historyPath("sessions", 9)), 2);
        QTRY_VERIFY(!state->conversation().historyLoading());
        QCOMPARE(timelineTexts(), QStringList{"问"});
        QVERIFY(!state->composer().busy() && !state->conversation().streamingEntry());
        QVERIFY(!state->replies().contains(1));
        QCOMPARE(notices, QStringList());
    }

    // "paper_appended" reaches the open paper views whether or not the DE is on screen, and ends
    // nothing.
    void paperAppendedIsBroadcast() {
        openOnA();
        QList<Json> published;
        api::PaperAppendedBus::listen(state.get(), [&](const Json& payload) { published << payload; });
        sendToA(QStringLiteral("再加两题"));
        chat->send("paper_appended", R"({"paperId":7,"added":2})");
        QTRY_COMPARE(published.size(), 1);
        QCOMPARE(published.first(), (Json{{"paperId", 7}, {"added", 2}}));
        await(state->selectDE(employee(2, "乙")));
        chat->send("paper_appended", R"({"paperId":7,"added":1})");
        chat->send("paper_appended", "[1]");
        QTRY_COMPARE(published.size(), 2);
        QTest::qWait(50);
        QCOMPARE(published.size(), 2);
        QVERIFY(state->replies().isLive(1));
    }

    // Stop: one cancel for the session of the send; the bubble keeps what came; the stream says
    // nothing more; the parked lists go with it.
    void stopPostsOneCancelAndKeepsTheText() {
        openOnA();
        sendToA(QStringLiteral("写一篇长文"));
        chat->send("token", tokenData("第一段"));
        const auto bubble = placeholder();
        QTRY_COMPARE(bubble->message->content, QStringLiteral("第一段"));
        state->replies().park(1, {}, {Json{{"id", 3}}});
        state->cancelStream();
        QTRY_COMPARE(server->count(apiPath("/chat/cancel")), 1);
        QCOMPARE(lastBody(apiPath("/chat/cancel")), (Json{{"kind", "de"}, {"sid", "9"}}));
        QVERIFY(!state->composer().busy() && !state->conversation().streamingEntry());
        QCOMPARE(bubble->message->content, QStringLiteral("第一段"));
        // At most the stop's mark stays, until the server's state after it is known.
        QVERIFY(!state->replies().isLive(1) && !state->replies().isBusy(1));
        const workbench::Reply* left = state->replies().find(1);
        QVERIFY(!left || left->parkedExercises.isEmpty());
        chat->send("token", tokenData("第二段"));
        chat->send("error", R"({"message":"已取消"})");
        QTest::qWait(80);
        QCOMPARE(bubble->message->content, QStringLiteral("第一段"));
        QCOMPARE(notices, QStringList());
        QCOMPARE(server->count(apiPath("/chat/cancel")), 1);
    }

    // The screen goes while the server has not answered a stop: the call goes with it, and
    // nothing of it is left waiting for an answer nobody reads (LeakSanitizer reports what is
    // left at the end).
    void aStopUnansweredWhenTheScreenGoes() {
        openOnA();
        sendToA(QStringLiteral("写一篇长文"));
        const QString cancel = apiPath("/chat/cancel");
        server->hold("POST", cancel, FakeReply::json("{}"));
        state->cancelStream();
        QTRY_COMPARE(server->heldCount("POST", cancel), 1);
        state->dispose();
        state.reset();
        QTRY_COMPARE(server->heldCount("POST", cancel), 0);
    }

    // The server keeps a stopped reply as far as it had sent it when it heard of the stop, which
    // may be further than this screen received: its copy (a live sync) takes the stopped bubble's
    // place rather than showing the reply twice. Another reply is a message of its own.
    void aStoppedReplyTakesTheServersCopy_data() {
        QTest::addColumn<QString>("kept");
        QTest::addColumn<QStringList>("timeline");
        QTest::newRow("kept further") << "已核对您的请" << QStringList{"付款", "已核对您的请"};
        QTest::newRow("kept as shown") << "已核对" << QStringList{"付款", "已核对"};
        QTest::newRow("another reply") << "别的回答" << QStringList{"付款", "已核对", "别的回答"};
    }
    void aStoppedReplyTakesTheServersCopy() {
        QFETCH(QString, kept);
        QFETCH(QStringList, timeline);
        openOnA();
        sendToA(QStringLiteral("付款"));
        chat->send("token", tokenData("已核对"));
        QTRY_COMPARE(placeholder()->message->content, QStringLiteral("已核对"));
        state->cancelStream();
        state->onChatSync(Json{{"scope", "dm"},
                               {"sessionId", "9"},
                               {"messageId", 5002},
                               {"senderType", "agent"},
                               {"content", kept.toStdString()}});
        QCOMPARE(timelineTexts(), timeline);
        QCOMPARE(state->conversation().indexOfMessage(5002), timeline.size() - 1);
        const auto answered = [this] {
            const workbench::Reply* record = state->replies().find(1);
            return !record || !record->stopped || record->stopped->answeredAt;
        };
        QTRY_VERIFY(answered());
    }

    // A message sent right after a stop goes to the server once the stop is answered (or has
    // failed): a stop heard after it would end the new reply instead of the old one.
    void aMessageSentDuringAStopGoesAfterIt_data() {
        QTest::addColumn<QString>("where"); // "de" or "group"
        QTest::addColumn<bool>("stopFails");
        QTest::newRow("DE, stop answered") << "de" << false;
        QTest::newRow("DE, stop failed") << "de" << true;
        QTest::newRow("group, stop answered") << "group" << false;
    }
    void aMessageSentDuringAStopGoesAfterIt() {
        QFETCH(QString, where);
        QFETCH(bool, stopFails);
        openOnA();
        const bool de = where == u"de";
        if (!de)
            openGroup();
        const std::shared_ptr<SseChannel> replies = de ? chat : group;
        const auto ask = [this](const QString& text) {
            state->composer().setText(text);
            await(state->send());
        };
        ask(QStringLiteral("第一问"));
        QTRY_COMPARE(replies->connections(), 1);
        QTRY_VERIFY(replies->isOpen());
        const QString cancel = apiPath("/chat/cancel");
        server->hold("POST", cancel, stopFails ? FakeReply::json(R"({"error":"忙"})", 500) : FakeReply::json("{}"));
        state->cancelStream();
        QTRY_COMPARE(server->heldCount("POST", cancel), 1);
        ask(QStringLiteral("第二问"));
        QVERIFY(state->composer().busy());
        QTest::qWait(100);
        QCOMPARE(replies->connections(), 1); // held back while the stop is on its way
        server->release("POST", cancel);
        QTRY_COMPARE(replies->connections(), 2);
        QCOMPARE(lastBody(cancel)["sid"], de ? Json("9") : Json("7"));
        replies->send("token", tokenData("第二答"));
        QTRY_COMPARE(placeholder()->message->content, QStringLiteral("第二答"));
    }

    // A reply that ends before its first word (stopped, a report in its place, an empty "done")
    // leaves no empty row under the question; a failure still shows in it; what the stream sends
    // after a stop draws nothing.
    void aReplyEndedBeforeItsFirstWord_data() {
        QTest::addColumn<QString>("end"); // "stop", or the event that ends it
        QTest::addColumn<QStringList>("timeline");
        QTest::newRow("stopped") << "stop" << QStringList{"写一篇长文"};
        QTest::newRow("a report") << "report" << QStringList{"写一篇长文", "周报"};
        QTest::newRow("an empty done") << "done" << QStringList{"写一篇长文"};
        QTest::newRow("an error") << "error" << QStringList{"写一篇长文", "⚠️ 坏了"};
    }
    void aReplyEndedBeforeItsFirstWord() {
        QFETCH(QString, end);
        QFETCH(QStringList, timeline);
        openOnA();
        sendToA(QStringLiteral("写一篇长文"));
        QCOMPARE(timelineTexts(), (QStringList{"写一篇长文", ""}));
        if (end == u"stop")
            state->cancelStream();
        else if (end == u"report")
            chat->send("report", R"({"content":"周报"})");
        else if (end == u"done")
            chat->send("done", R"({"reply":""})");
        else
            chat->send("error", R"({"message":"坏了"})");
        QTRY_VERIFY(!state->composer().busy() && !state->conversation().streamingEntry());
        QCOMPARE(timelineTexts(), timeline);
        chat->send("token", tokenData("第一段"));
        QTest::qWait(80);
        QCOMPARE(timelineTexts(), timeline);
    }

    // Leaving a DE moves only a reply read here to the background; the server's mark of a reply
    // generated elsewhere (the sidebar's busy gear) stays until a reconcile says otherwise, also
    // over a stop; the stop ends the reply read here and clears its mark.
    void leavingOrStoppingAReply_data() {
        QTest::addColumn<QString>("reply"); // "live": sent here; "elsewhere": a newer session of
                                            // 甲 generates; "unasked": the resume question failed
        QTest::addColumn<bool>("stop");     // the stop, else opening 乙
        QTest::addColumn<bool>("liveAfter");
        QTest::addColumn<bool>("busyAfter");
        QTest::addColumn<int>("cancels");
        QTest::newRow("live reply, left") << "live" << false << true << true << 0;
        QTest::newRow("newer session elsewhere, left") << "elsewhere" << false << false << true << 0;
        QTest::newRow("resume question failed, left") << "unasked" << false << false << true << 0;
        QTest::newRow("live reply, stopped") << "live" << true << false << false << 1;
        QTest::newRow("newer session elsewhere, stopped") << "elsewhere" << true << false << true << 0;
    }
    void leavingOrStoppingAReply() {
        QFETCH(QString, reply);
        QFETCH(bool, stop);
        QFETCH(bool, liveAfter);
        QFETCH(bool, busyAfter);
        QFETCH(int, cancels);
        openOnA();
        if (reply == u"live") {
            sendToA(QStringLiteral("问"));
        } else if (reply == u"elsewhere") {
            // 甲's newest session is not the one open here: nothing to resume.
            serveSessions({{9, 1}, {12, 1}, {4, 2}});
            server->on("GET", apiPath("/chat/generation-active"), [](const RecordedRequest& r) {
                return FakeReply::json(r.query.value("sid") == u"12" ? R"({"active":true})"
                                                                     : R"({"active":false})");
            });
            await(state->reconcileDeStreaming());
        } else {
            // Marked while 乙 is open; back on 甲 the question whether it still generates fails.
            await(state->selectDE(employee(2, "乙")));
            server->on("GET", apiPath("/chat/generation-active"), [](const RecordedRequest& r) {
                return FakeReply::json(r.query.value("sid") == u"9" ? R"({"active":true})"
                                                                    : R"({"active":false})");
            });
            await(state->reconcileDeStreaming());
            server->on("GET", apiPath("/chat/generation-active"), FakeReply::text("坏了", 500));
            await(state->selectDE(employee(1, "甲")));
        }
        QCOMPARE(state->replies().isLive(1), reply == u"live");
        QVERIFY(state->replies().isBusy(1));

        if (stop)
            state->cancelStream();
        else
            await(state->selectDE(employee(2, "乙")));
        QCOMPARE(state->replies().isLive(1), liveAfter);
        QCOMPARE(state->replies().isBusy(1), busyAfter);
        QTest::qWait(50);
        QCOMPARE(server->count(apiPath("/chat/cancel")), cancels);
    }

    // Nothing of a stopped reply is drawn: neither what its stream still sends nor what a
    // reconcile whose question was on its way at the stop would bring back (the server may not
    // have heard of the stop when it answered).
    void aStoppedReplyDrawsNothingMore() {
        openOnA();
        sendToA(QStringLiteral("付款"));
        chat->send("token", tokenData("已核对"));
        QTRY_COMPARE(placeholder()->message->content, QStringLiteral("已核对"));
        server->hold("GET", apiPath("/chat/generation-active"), FakeReply::json(R"({"active":true})"));
        auto reconcile = state->reconcileDeStreaming();
        QTRY_COMPARE(server->heldCount("GET", apiPath("/chat/generation-active")), 1);

        state->cancelStream();
        const QByteArray card = R"({"id":31,"title":"付款 6,800 元","status":"pending"})";
        chat->send("approval", card);
        server->release("GET", apiPath("/chat/generation-active"));
        await(std::move(reconcile));
        QTest::qWait(50);
        if (resumed->isOpen()) {
            resumed->send("token", tokenData("已核对，继续"));
            resumed->send("approval", card);
        }
        QTest::qWait(80);
        QCOMPARE(timelineTexts(), (QStringList{"付款", "已核对"}));
        QVERIFY(!state->composer().busy() && !state->conversation().streamingEntry());
        QVERIFY(!state->replies().isBusy(1));
        QCOMPARE(server->count(apiPath("/chat/resume")), 0);

        // Once the server has said it no longer generates, a reply it generates later in that
        // session (started elsewhere) is taken up as any other.
        setGenerating(false);
        fakeNow = fakeNow.addSecs(45);
        await(state->reconcileDeStreaming());
        QCOMPARE(server->count(apiPath("/chat/resume")), 0);
        setGenerating(true);
        fakeNow = fakeNow.addSecs(45);
        await(state->reconcileDeStreaming());
        QTRY_VERIFY(resumed->isOpen());
        QVERIFY(state->composer().busy() && state->replies().isBusy(1));
    }

    // The stop's mark names the stopped session and lasts until the server has answered the
    // stop: a stop call that failed says so and the reply shows as still generating; a newer
    // session of the DE, or the same one still generating when asked after the stop was
    // answered, shows as busy and is resumed as any reply.
    void afterAStop_data() {
        QTest::addColumn<QString>("after");
        QTest::newRow("the stop call fails") << "refused";
        QTest::newRow("a newer session generates") << "newer";
        QTest::newRow("the session generates after the stop's answer") << "same";
    }
    void afterAStop() {
        QFETCH(QString, after);
        openOnA();
        sendToA(QStringLiteral("写一篇长文"));
        chat->send("token", tokenData("第一段"));
        QTRY_COMPARE(placeholder()->message->content, QStringLiteral("第一段"));
        const QString generating = after == u"newer" ? QStringLiteral("12") : QStringLiteral("9");
        server->on("GET", apiPath("/chat/generation-active"), [generating](const RecordedRequest& r) {
            return FakeReply::json(r.query.value("sid") == generating ? R"({"active":true})"
                                                                      : R"({"active":false})");
        });
        if (after == u"refused")
            server->on("POST", apiPath("/chat/cancel"), FakeReply::drop());
        else // answered once the refresh after the stop has asked its questions
            server->hold("POST", apiPath("/chat/cancel"), FakeReply::json("{}"));
        if (after == u"newer") {
            serveSessions({{9, 1}, {12, 1}, {4, 2}});
            serveHistory("sessions", 12, Json::array());
        }

        const QString question = apiPath("/chat/generation-active");
        const int asked = server->count(question);
        state->cancelStream();
        QCOMPARE(timelineTexts(), (QStringList{"写一篇长文", "第一段"}));
        QTRY_VERIFY(server->count(apiPath("/chat/cancel")) >= 1);
        if (after == u"refused") {
            QTRY_COMPARE(notices.size(), 1);
            QVERIFY2(notices.first().startsWith(QStringLiteral("停止失败：")), qPrintable(notices.first()));
            QVERIFY(state->replies().isBusy(1));
            QVERIFY(state->lists().isDeStreaming(1));
            return;
        }
        // The refresh after the stop reconciled before the stop was answered: that session 9
        // generates was not taken.
        QTRY_COMPARE(server->count(question), asked + 2);
        QTRY_VERIFY(!state->conversation().reconcileRunning());
        QCOMPARE(server->count(apiPath("/chat/resume")), 0);
        server->release("POST", apiPath("/chat/cancel"));
        const auto answered = [this] {
            const workbench::Reply* record = state->replies().find(1);
            return !record || !record->stopped || record->stopped->answeredAt;
        };
        QTRY_VERIFY(answered());
        QCOMPARE(notices, QStringList());
        if (after == u"newer") {
            QTRY_VERIFY(state->replies().isBusy(1));
            // Opened, the newer session's reply is resumed.
            await(state->selectDE(employee(2, "乙")));
            await(state->selectDE(employee(1, "甲")));
            QCOMPARE(state->conversation().convId(), std::optional<qint64>(12));
        } else {
            QVERIFY(!state->replies().isBusy(1));
            fakeNow = fakeNow.addSecs(45);
            await(state->reconcileDeStreaming());
        }
        QTRY_VERIFY(resumed->isOpen());
        QVERIFY(state->composer().busy() && state->replies().isBusy(1));
        resumed->send("token", tokenData("续写"));
        QTRY_COMPARE(placeholder()->message->content, QStringLiteral("续写"));
    }

    void reconcileReadsTheSessionsAtMostEvery45s() {
        serveSessions({});
        openState(quickServices());
        await(state->reconcileDeStreaming());
        await(state->reconcileDeStreaming());
        QCOMPARE(server->count(apiPath("/chat/sessions")), 1);
        fakeNow = fakeNow.addSecs(44);
        await(state->reconcileDeStreaming());
        QCOMPARE(server->count(apiPath("/chat/sessions")), 1);
        fakeNow = fakeNow.addSecs(1);
        await(state->reconcileDeStreaming());
        QCOMPARE(server->count(apiPath("/chat/sessions")), 2);
        // A failed read does not count as one.
        server->on("GET", apiPath("/chat/sessions"), FakeReply::text("忙", 503));
        fakeNow = fakeNow.addSecs(45);
        await(state->reconcileDeStreaming());
        await(state->reconcileDeStreaming());
        QCOMPARE(server->count(apiPath("/chat/sessions")), 4);
        QVERIFY(!state->conversation().reconcileRunning());
    }

    // Only a stream at least 15 s old that the server says is no longer generating is ended; a
    // check that fails says nothing about it.
    void reconcileEndsOnlyOldInactiveStreams_data() {
        QTest::addColumn<QByteArray>("answer"); // empty: the check fails
        QTest::addColumn<int>("ageSeconds");
        QTest::addColumn<bool>("ended");
        QTest::addColumn<bool>("markedActive");
        QTest::newRow("inactive, young") << QByteArray(R"({"active":false})") << 14 << false << false;
        QTest::newRow("inactive, old") << QByteArray(R"({"active":false})") << 15 << true << false;
        QTest::newRow("check fails, old") << QByteArray() << 60 << false << false;
        QTest::newRow("active, old") << QByteArray(R"({"active":true})") << 60 << false << true;
    }
    void reconcileEndsOnlyOldInactiveStreams() {
        QFETCH(QByteArray, answer);
        QFETCH(int, ageSeconds);
        QFETCH(bool, ended);
        QFETCH(bool, markedActive);
        openOnA();
        sendToA(QStringLiteral("问"));
        chat->send("token", tokenData("一半"));
        QTRY_COMPARE(placeholder()->message->content, QStringLiteral("一半"));
        if (answer.isEmpty())
            server->on("GET", apiPath("/chat/generation-active"), FakeReply::text("坏了", 500));
        else
            server->on("GET", apiPath("/chat/generation-active"), FakeReply::json(answer));
        fakeNow = fakeNow.addSecs(ageSeconds);
        const int asked = server->count(apiPath("/chat/generation-active"));
        await(state->reconcileDeStreaming());
        QCOMPARE(state->replies().isLive(1), !ended);
        QCOMPARE(state->composer().busy(), !ended);
        QCOMPARE(state->replies().find(1) && state->replies().find(1)->activeSession, markedActive);
        QCOMPARE(timelineTexts().last(), QStringLiteral("一半"));
        // Sessions 9 (甲) and 4 (乙) were both asked about.
        QCOMPARE(server->count(apiPath("/chat/generation-active")), asked + 2);
    }

    // The reconcile finds the open DE generating with no stream here: it attaches the resume.
    void reconcileResumesTheOpenConversation() {
        openOnA();
        QVERIFY(!state->composer().busy());
        setGenerating(true);
        await(state->reconcileDeStreaming());
        QTRY_VERIFY(resumed->isOpen());
        QVERIFY(state->composer().busy());
        QCOMPARE(state->replies().find(1)->activeSession.value_or(0), 9);
        QCOMPARE(state->replies().find(2)->activeSession.value_or(0), 4);
    }

    // A conversation that had no session takes the DE's newest when its first reply ends, so the
    // second message continues it.
    void newConversationAdoptsItsSession() {
        serveSessions({{4, 2}});
        setGenerating(false);
        chat = server->sse("POST", apiPath("/chat"));
        openState(quickServices());
        await(state->selectDE(employee(1, "甲")));
        QVERIFY(!state->conversation().deSessionId());
        sendToA(QStringLiteral("第一次"));
        QVERIFY(lastBody(apiPath("/chat"))["sessionId"].is_null());

        serveSessions({{4, 2}, {21, 1}, {17, 1}});
        chat->send("done", R"({"reply":"你好"})");
        QTRY_COMPARE(state->conversation().deSessionId(), std::optional<QString>("21"));
        QCOMPARE(state->conversation().convId(), std::optional<qint64>(21));
        QCOMPARE(timelineTexts(), (QStringList{"第一次", "你好"}));

        sendToA(QStringLiteral("第二次"));
        QTRY_COMPARE(server->count(apiPath("/chat")), 2);
        QCOMPARE(lastBody(apiPath("/chat"))["sessionId"], Json(21));
    }

    void exerciseSheet_data() {
        QTest::addColumn<QByteArray>("exercises");
        QTest::addColumn<int>("sheets");
        QTest::newRow("ids 0 and -1") << QByteArray(R"([{"id":0},{"id":-1}])") << 0;
        QTest::newRow("all of paper 7")
            << QByteArray(R"([{"id":1,"paper_id":7},{"id":2,"paper_id":7}])") << 0;
        QTest::newRow("papers 7 and 8")
            << QByteArray(R"([{"id":1,"paper_id":7},{"id":2,"paper_id":8}])") << 1;
        QTest::newRow("no paper") << QByteArray(R"([{"id":1},{"id":0}])") << 1;
    }
    void exerciseSheet() {
        QFETCH(QByteArray, exercises);
        QFETCH(int, sheets);
        openOnA();
        QSignalSpy opened(state.get(), &workbench::WorkbenchScreenState::exerciseSheetRequested);
        const QByteArray done = R"({"reply":"练习来了","exercises":)" + exercises + "}";
        sendToA(QStringLiteral("出题"));
        const auto bubble = placeholder();
        chat->send("done", done);
        QTRY_VERIFY(!state->composer().busy());
        QCOMPARE(opened.size(), sheets);
        QVERIFY(!bubble->message->exercises.isEmpty());
        QCOMPARE(state->conversation().exerciseSheetOpen(), sheets > 0);
        if (sheets)
            QVERIFY(opened.first().first().value<QList<education::Exercise>>().first().id > 0);

        // A second reply while the sheet is open opens no second one.
        sendToA(QStringLiteral("再出"));
        chat->send("done", done);
        QTRY_VERIFY(!state->composer().busy());
        QCOMPARE(opened.size(), sheets);
        state->conversation().exerciseSheetClosed();
        QVERIFY(!state->conversation().exerciseSheetOpen());
    }
};

QTEST_GUILESS_MAIN(TstStreams)
#include "tst_streams.moc"
