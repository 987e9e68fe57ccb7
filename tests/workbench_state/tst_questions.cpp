// A digital employee's questions: arrival on the live events and from the pending list, which
// conversation they belong to, the queue of sheets, answers, custom text, skips, answers given
// elsewhere, and how a request is read.
#include "state_fixture.h"

using namespace vantrel;
using namespace vantrel::test;
using api::Json;
using workbench::PendingQuestion;

namespace {

// Request with a single top-level question and two options, the default request for the helpers
// below. Answers name an option by its value, and summaries show its label: "b" becomes "乙".
const char* kSingle =
    R"({"question":"选哪个？","options":[{"label":"甲","value":"a"},{"label":"乙","value":"b"}]})";
// Request in the list form: two questions, each with a header. Block answers are keyed by header,
// so {"颜色":"b","尺寸":"L"} summarises as "蓝；大", with the labels joined by "；" in question order.
const char* kTwo = R"({"questions":[
    {"header":"颜色","question":"选颜色","options":[{"label":"红","value":"r"},{"label":"蓝","value":"b"}]},
    {"header":"尺寸","question":"选尺寸","options":[{"label":"大","value":"L"},{"label":"小","value":"S"}]}]})";

// The optional from parseJson is dereferenced without a check; every caller passes one of the JSON
// literals in this file.
Json parsed(const char* text) {
    return *api::parseJson(QByteArray(text));
}

} // namespace

// Slots run in declaration order. Each one gets a fresh state from init(). The fixture's server,
// state, notices and await helpers drive the requests and results.
class TstQuestions : public QObject, protected StateFixture {
    Q_OBJECT

    QStringList sheets;    // the questions the state asked the view to show, in order
    // The test handler answers every close request at once, so this count is the only trace of how
    // many closes were asked for.
    int closeRequests = 0; // the state asked the view to close the sheet
    // Held so a test can push events after listenToEvents(). cleanup() drops it before the state
    // is torn down.
    std::shared_ptr<SseChannel> events;

    // The state with a stand-in view: a close request closes the sheet.
    void open() {
        // A new state per test, so no queue, pending record or resolved id carries over between
        // slots.
        openState(quickServices());
        // Records only the toolCallId, so tests can compare the exact order of offered sheets, for
        // example {"t1","t2"}.
        connect(&state->questions(), &workbench::AgentQuestions::questionSheetRequested, this,
                [this](const PendingQuestion& q) { sheets << q.toolCallId; });
        // Answering the close request with questionSheetClosed() lets the state move on to its
        // next queued question. resolvedElsewhere depends on this to see t2 offered right after t1
        // closes.
        connect(&state->questions(), &workbench::AgentQuestions::questionSheetCloseRequested, this, [this] {
            ++closeRequests;
            state->questions().questionSheetClosed();
        });
    }
    void listenToEvents() {
        // The SSE endpoint must be registered before startEvents(), so the state's connection
        // lands on this channel. QTRY waits until the stream is actually open before anything is
        // pushed.
        events = server->sse("GET", apiPath("/events"));
        state->startEvents();
        QTRY_VERIFY(events->isOpen());
    }
    // Each push is a "message" event whose data is the JSON text, which is how agent_question and
    // agent_question_resolved reach the state here.
    void push(const Json& data) { events->send("message", api::dumpJson(data)); }
    // The conversationId and deId keys are added only when non-empty, so rows can build events
    // that carry neither id.
    static Json questionEvent(const QString& id, const QString& conversation, const QString& deId = QString(),
                              const char* request = kSingle) {
        Json data{{"type", "agent_question"}, {"toolCallId", id.toStdString()}, {"request", parsed(request)}};
        if (!conversation.isEmpty())
            data["conversationId"] = conversation.toStdString();
        if (!deId.isEmpty())
            data["deId"] = deId.toStdString();
        return data;
    }
    // Builds the record directly, bypassing events and the pending list. The default conversation
    // "9" matches openDe's session, and the deId is left empty.
    static PendingQuestion question(const QString& id, const char* request = kSingle,
                                    const QString& conversation = QStringLiteral("9")) {
        return PendingQuestion{id, parsed(request), conversation, QString()};
    }

    // DE 1 open on session 9 (or without a session), no pending questions.
    void openDe(bool withSession = true) {
        // Without a session pair the DE opens with no session id, which
        // newConversationTakesQuestion checks before a question supplies one.
        serveSessions(withSession ? QList<QPair<qint64, qint64>>{{9, 1}} : QList<QPair<qint64, qint64>>{});
        serveHistory("sessions", 9, Json::array());
        // An empty pending list, so opening the DE offers no sheet and each test starts from its
        // own events.
        server->on("GET", apiPath("/chat/pending-questions"), FakeReply::json(R"({"questions":[]})"));
        await(state->selectDE(employee(1, QStringLiteral("财务助手"))));
    }
    // Only the id is set on the group. The empty history means the timeline starts empty, so
    // answerNotPostedElsewhere can assert that nothing was added.
    void openGroup(qint64 id) {
        serveHistory("groups", id, Json::array());
        api::Group group;
        group.id = id;
        await(state->selectGroup(group));
    }
    // The conversation id (35) is what questions are matched against. The peer id 8 differs from
    // it, so a match on the wrong id would show up.
    void openPeer(qint64 conversation) {
        serveHistory("peers", conversation, Json::array());
        api::Peer peer;
        peer.conversationId = conversation;
        peer.peerId = 8;
        await(state->selectPeer(peer));
    }

private slots:
    // The recorded lists and counters live on the test object, not the state, so they are cleared
    // by hand before each slot.
    void init() {
        notices.clear();
        sheets.clear();
        closeRequests = 0;
        setUpSession();
        open();
    }
    // The stream is dropped before teardown, so no channel outlives the state it feeds.
    void cleanup() {
        events.reset();
        tearDownState();
    }

    // Each row opens one kind of conversation and asks whether a question with the given
    // conversation and deId belongs to it. An empty id means the field is absent.
    void belongsToOpenConversation_data() {
        QTest::addColumn<QString>("open"); // "de", "de-live", "group", "peer"
        QTest::addColumn<QString>("conversation");
        QTest::addColumn<QString>("deId");
        QTest::addColumn<bool>("belongs");
        QTest::newRow("de: own session") << "de"
                                         << "9"
                                         << "" << true;
        QTest::newRow("de: own DE") << "de"
                                    << ""
                                    << "1" << true;
        // A deId naming another DE decides the case even though the session id 9 matches the open
        // one.
        QTest::newRow("de: another DE wins over the session") << "de"
                                                              << "9"
                                                              << "2" << false;
        QTest::newRow("de: other session, idle") << "de"
                                                 << "10"
                                                 << "" << false;
        QTest::newRow("de: no ids, idle") << "de"
                                          << ""
                                          << "" << false;
        // With no ids at all, the question is claimed only while the open DE has a reply running
        // (see "de: no ids, idle").
        QTest::newRow("de: no ids, reply running") << "de-live"
                                                   << ""
                                                   << "" << true;
        QTest::newRow("group: own") << "group"
                                    << "7"
                                    << "" << true;
        QTest::newRow("group: other") << "group"
                                      << "8"
                                      << "" << false;
        QTest::newRow("group: none") << "group"
                                     << ""
                                     << "" << false;
        QTest::newRow("peer: own") << "peer"
                                   << "35"
                                   << "" << true;
        QTest::newRow("peer: other") << "peer"
                                     << "7"
                                     << "" << false;
    }
    // No events are involved; isQuestionForCurrentConv is called on a record built in place.
    void belongsToOpenConversation() {
        QFETCH(QString, open);
        QFETCH(QString, conversation);
        QFETCH(QString, deId);
        QFETCH(bool, belongs);
        if (open.startsWith(QStringLiteral("de")))
            openDe();
        else if (open == QStringLiteral("group"))
            openGroup(7);
        else
            openPeer(35);
        // Marks a reply running for DE 1 at the fixture's clock, which is what turns the no-ids
        // row into a match.
        if (open == QStringLiteral("de-live"))
            state->replies().begin(1, fakeNow);
        // Aggregate order is toolCallId, request, conversation, deId.
        const PendingQuestion q{QStringLiteral("t1"), parsed(kSingle), conversation, deId};
        QCOMPARE(state->questions().isQuestionForCurrentConv(q), belongs);
    }

    // The same event twice opens one sheet; a second question waits for the first to close.
    void queueOfSheets() {
        // The same toolCallId pushed twice is queued once, and t2 waits behind it.
        openDe();
        listenToEvents();
        push(questionEvent(QStringLiteral("t1"), QStringLiteral("9")));
        push(questionEvent(QStringLiteral("t1"), QStringLiteral("9")));
        push(questionEvent(QStringLiteral("t2"), QStringLiteral("9")));
        QTRY_COMPARE(state->questions().queuedQuestions(),
                     (QStringList{QStringLiteral("t1"), QStringLiteral("t2")}));
        // Gives a wrongly opened second sheet time to show up before the list is compared.
        QTest::qWait(30);
        QCOMPARE(sheets, QStringList{QStringLiteral("t1")});
        QVERIFY(state->questions().questionSheetOpen());
        QCOMPARE(state->questions().sheetQuestionId(), std::optional<QString>(QStringLiteral("t1")));

        // A single-question answer is keyed by the question text. The record comes from the
        // pending list, so it carries the event's conversation "9".
        await(state->questions().submitQuestion(state->questions().pendingQuestions().value("t1"),
                                                Json{{"选哪个？", "a"}}));
        // The close after a submitted answer opens t2 at once, without a close request.
        state->questions().questionSheetClosed();
        QCOMPARE(sheets, (QStringList{QStringLiteral("t1"), QStringLiteral("t2")}));
        QCOMPARE(state->questions().queuedQuestions(), QStringList{QStringLiteral("t2")});
        QCOMPARE(state->questions().sheetQuestionId(), std::optional<QString>(QStringLiteral("t2")));
        // A sheet closed without an answer offers nothing more and keeps the record.
        state->questions().questionSheetClosed();
        QVERIFY(!state->questions().questionSheetOpen());
        QVERIFY(state->questions().queuedQuestions().isEmpty());
        QVERIFY(state->questions().pendingQuestions().contains("t2"));
        QCOMPARE(sheets.size(), 2);
        // Exactly one post: t2 was closed unanswered and sent nothing. The body's conversationId
        // comes from the question, not from the open view.
        QTRY_COMPARE(server->count(apiPath("/chat/answer-question")), 1);
        QCOMPARE(lastBody(apiPath("/chat/answer-question")),
                 (Json{{"toolCallId", "t1"}, {"answers", {{"选哪个？", "a"}}}, {"conversationId", "9"}}));
    }

    // A question for a conversation that is not open: the notice, a quiet refresh; opening that
    // conversation offers it from the pending list.
    void questionForAnotherConversation() {
        // Group 7 is open while the question names session 9 and DE 1, so it is kept pending but
        // not queued.
        openGroup(7);
        listenToEvents();
        push(questionEvent(QStringLiteral("t1"), QStringLiteral("9"), QStringLiteral("1")));
        QTRY_COMPARE(notices, QStringList{QStringLiteral("数字员工发来选择项，请切换到对应会话回答")});
        // A question for another conversation also triggers a list refresh; ">= 1" allows for any
        // other refresh in flight.
        QTRY_VERIFY(server->count(apiPath("/chat/digital-employees")) >= 1);
        QVERIFY(state->questions().pendingQuestions().contains("t1"));
        QVERIFY(state->questions().queuedQuestions().isEmpty());
        QVERIFY(sheets.isEmpty());

        serveSessions({{9, 1}});
        serveHistory("sessions", 9, Json::array());
        // The list also holds an entry with an empty toolCallId and a bare number. Only t1 becomes
        // a sheet, so both are dropped.
        server->on(
            "GET", apiPath("/chat/pending-questions"),
            FakeReply::json(
                R"({"questions":[{"toolCallId":"t1","conversationId":"9","request":{"question":"选哪个？"}},
                                     {"toolCallId":"","request":{}}, 5]})"));
        await(state->selectDE(employee(1, QStringLiteral("财务助手"))));
        // The pending list is asked for the opened DE's session id.
        QCOMPARE(server->last(apiPath("/chat/pending-questions"))->query.value("conversationId"),
                 QStringLiteral("9"));
        QCOMPARE(sheets, QStringList{QStringLiteral("t1")});
        // After reopening, t1 carries no deId, since the pending list's copy had none, even though
        // the live event named DE 1.
        QCOMPARE(state->questions().pendingQuestions().value("t1").deId, QString());
    }

    // A new DE conversation whose first reply streams takes a question without ids as its own,
    // and learns its session id from a question that carries one.
    void newConversationTakesQuestion_data() {
        QTest::addColumn<QString>("conversation");
        QTest::newRow("no ids") << QString();
        QTest::newRow("session id") << QStringLiteral("12");
    }
    void newConversationTakesQuestion() {
        QFETCH(QString, conversation);
        // No session, and a reply running for DE 1, so a question without ids is claimed by this
        // new conversation.
        openDe(false);
        QVERIFY(!state->conversation().deSessionId());
        state->replies().begin(1, fakeNow);
        listenToEvents();
        push(questionEvent(QStringLiteral("t1"), conversation));
        QTRY_COMPARE(sheets, QStringList{QStringLiteral("t1")});
        // With "12" the conversation adopts the question's session id; with no ids the session
        // stays unset.
        QCOMPARE(state->conversation().deSessionId(),
                 conversation.isEmpty() ? std::nullopt : std::optional<QString>(conversation));
    }

    // A block question with two questions: the summary of both labels goes as the user's message
    // and as the answer text; the user's draft and attachments stay in the composer.
    void blockAnswerSendsSummary() {
        // The /chat stream is registered so the summary message sent after resolving has somewhere
        // to go.
        openDe();
        auto chat = server->sse("POST", apiPath("/chat"));
        state->composer().setText(QStringLiteral("草稿"));
        // The attachment and draft let the test prove that the summary message is sent without
        // taking either from the composer.
        attachUploaded({api::Attachment(QStringLiteral("a.pdf"), std::nullopt, QStringLiteral("k1"))});
        const PendingQuestion q = question(QStringLiteral("block-1"), kTwo);
        // The "block-" prefix on the toolCallId routes the answer to resolve-block-question
        // instead of answer-question.
        await(state->questions().submitQuestion(q, Json{{"颜色", "b"}, {"尺寸", "L"}}));
        QTRY_COMPARE(server->count(apiPath("/chat/resolve-block-question")), 1);
        QCOMPARE(lastBody(apiPath("/chat/resolve-block-question")),
                 (Json{{"toolCallId", "block-1"}, {"answerText", "蓝；大"}, {"conversationId", "9"}}));
        QTRY_COMPARE(server->count(apiPath("/chat")), 1);
        QCOMPARE(lastBody(apiPath("/chat"))["message"], Json("蓝；大"));
        // The summary message carries no attachments, although the composer still holds one.
        QVERIFY(lastBody(apiPath("/chat"))["attachments"].is_null());
        QCOMPARE(state->composer().input().text(), QStringLiteral("草稿"));
        QCOMPARE(state->composer().attachments().size(), 1);
        QVERIFY(state->questions().resolvedQuestions().contains("block-1"));
    }

    // A block question answered with nothing stays open: nothing is sent and it is not resolved.
    void emptyBlockAnswerStaysOpen() {
        openDe();
        // An empty answer object yields an empty summary, and nothing is sent or recorded.
        await(state->questions().submitQuestion(question(QStringLiteral("block-1"), kTwo), Json::object()));
        QTest::qWait(30);
        QCOMPARE(server->count(apiPath("/chat/resolve-block-question")), 0);
        QCOMPARE(server->count(apiPath("/chat")), 0);
        QVERIFY(!state->questions().resolvedQuestions().contains("block-1"));
    }

    // An answer is never posted into a conversation the question does not belong to.
    void answerNotPostedElsewhere() {
        // Group 8 is open while the question belongs to session 9.
        openGroup(8);
        await(state->questions().submitQuestion(
            question(QStringLiteral("block-1"), kSingle, QStringLiteral("9")), Json{{"选哪个？", "a"}}));
        // The resolution is still posted, since it carries the question's own conversation.
        QTRY_COMPARE(server->count(apiPath("/chat/resolve-block-question")), 1);
        QTest::qWait(30);
        QCOMPARE(server->count(apiPath("/chat/group/8/message")), 0);
        QVERIFY(state->conversation().entries().isEmpty());
    }

    void toolAnswerFailure() {
        openDe();
        // The dropped connection fails the answer post.
        server->on("POST", apiPath("/chat/answer-question"), FakeReply::drop());
        await(state->questions().submitQuestion(question(QStringLiteral("t1")), Json{{"选哪个？", "b"}}));
        // The failure appears as a single assistant entry whose text starts with the warning
        // prefix.
        QCOMPARE(timelineTexts().size(), 1);
        QVERIFY2(timelineTexts().first().startsWith(QStringLiteral("⚠️ 提交失败：")),
                 qPrintable(timelineTexts().first()));
        QCOMPARE(state->conversation().entries().first()->message->role, QStringLiteral("assistant"));
        // Answered once: a second submit sends nothing.
        const int posts = server->count(apiPath("/chat/answer-question"));
        // Even after the failed attempt, the id counts as answered, so a repeat post is not sent.
        await(state->questions().submitQuestion(question(QStringLiteral("t1")), Json{{"选哪个？", "b"}}));
        QCOMPARE(server->count(apiPath("/chat/answer-question")), posts);
    }

    // A custom answer: sent as the user's message when it can be; while a reply runs, a tool
    // question is still withdrawn and its text waits in the composer, a block question is
    // resolved with the text.
    void customAnswer_data() {
        // Columns: the question id, whether a reply is running, whether a /chat message is
        // expected, which endpoint is posted, and the composer text expected afterwards.
        QTest::addColumn<QString>("id");
        QTest::addColumn<bool>("busy");
        QTest::addColumn<bool>("messageSent");
        QTest::addColumn<QString>("call");
        QTest::addColumn<QString>("composer");
        QTest::newRow("tool, idle") << "t1" << false << true << "/chat/cancel-question"
                                    << "草稿";
        // While busy, the trimmed custom text is appended to the draft after a newline.
        QTest::newRow("tool, busy") << "t1" << true << false << "/chat/cancel-question"
                                    << "草稿\n换个方案";
        QTest::newRow("block, idle") << "block-1" << false << true << "/chat/resolve-block-question"
                                     << "草稿";
        QTest::newRow("block, busy") << "block-1" << true << false << "/chat/resolve-block-question"
                                     << "草稿";
    }
    void customAnswer() {
        QFETCH(QString, id);
        QFETCH(bool, busy);
        QFETCH(bool, messageSent);
        QFETCH(QString, call);
        QFETCH(QString, composer);
        openDe();
        server->sse("POST", apiPath("/chat"));
        state->composer().setText(QStringLiteral("草稿"));
        if (busy)
            state->composer().markBusy();
        // The surrounding blanks are trimmed, so both the answer text and the sent message are
        // "换个方案".
        await(state->questions().submitCustomAnswer(question(id), QStringLiteral("  换个方案 ")));
        QTRY_COMPARE(server->count(apiPath(call)), 1);
        // A resolution carries the text as answerText, while a cancel carries only the toolCallId.
        if (call.contains(QStringLiteral("resolve")))
            QCOMPARE(lastBody(apiPath(call))["answerText"], Json("换个方案"));
        else
            QCOMPARE(lastBody(apiPath(call)), (Json{{"toolCallId", "t1"}}));
        QTest::qWait(30);
        QCOMPARE(server->count(apiPath("/chat")), messageSent ? 1 : 0);
        if (messageSent)
            QCOMPARE(lastBody(apiPath("/chat"))["message"], Json("换个方案"));
        QCOMPARE(state->composer().input().text(), composer);
        QVERIFY(state->questions().resolvedQuestions().contains(id));
    }

    void blankCustomAnswerDoesNothing() {
        openDe();
        // A blank answer is only whitespace and a newline, so nothing is cancelled or recorded.
        await(state->questions().submitCustomAnswer(question(QStringLiteral("t1")), QStringLiteral(" \n ")));
        QTest::qWait(30);
        QCOMPARE(server->count(apiPath("/chat/cancel-question")), 0);
        QVERIFY(state->questions().resolvedQuestions().isEmpty());
    }

    void skip() {
        openDe();
        listenToEvents();
        push(questionEvent(QStringLiteral("t1"), QStringLiteral("9")));
        QTRY_COMPARE(sheets.size(), 1);
        // Skipping cancels the question on the server and removes it from pending.
        await(state->questions().skipQuestion(state->questions().pendingQuestions().value("t1")));
        state->questions().questionSheetClosed();
        QVERIFY(!state->questions().pendingQuestions().contains("t1"));
        QVERIFY(state->questions().resolvedQuestions().contains("t1"));
        QCOMPARE(lastBody(apiPath("/chat/cancel-question")), (Json{{"toolCallId", "t1"}}));
        // A resolved question is never offered again.
        push(questionEvent(QStringLiteral("t1"), QStringLiteral("9")));
        QTest::qWait(50);
        QCOMPARE(sheets.size(), 1);
    }

    // Resolved elsewhere: the sheet showing it closes and offers the next; the answer text shows
    // once as the user's message, only in the question's own conversation and only when it was
    // not answered here.
    void resolvedElsewhere() {
        openDe();
        listenToEvents();
        push(questionEvent(QStringLiteral("t1"), QStringLiteral("9")));
        push(questionEvent(QStringLiteral("t2"), QStringLiteral("9")));
        QTRY_COMPARE(state->questions().queuedQuestions().size(), 2);
        // t1 is on the sheet when its resolution arrives.
        const Json resolved{{"type", "agent_question_resolved"}, {"toolCallId", "t1"}, {"answerText", "甲"}};
        push(resolved);
        QTRY_COMPARE(closeRequests, 1);
        QCOMPARE(sheets, (QStringList{QStringLiteral("t1"), QStringLiteral("t2")}));
        // The answer text enters the timeline as a user message. The checks below pin its sender
        // id 1 and its time of "09:00".
        QCOMPARE(timelineTexts(), QStringList{QStringLiteral("甲")});
        const api::Message& added = *state->conversation().entries().first()->message;
        QCOMPARE(added.role, QStringLiteral("user"));
        QCOMPARE(added.senderId, std::optional<qint64>(1));
        QCOMPARE(added.createdAt, std::optional<QString>(QStringLiteral("09:00")));
        // The same resolution pushed again; the timeline check further down shows it adds no
        // second "甲".
        push(resolved);
        // t2 answered here: its resolution adds nothing.
        await(state->questions().submitQuestion(state->questions().pendingQuestions().value("t2"),
                                                Json{{"选哪个？", "b"}}));
        // t2 was answered here, so its remote resolution removes it without adding its text.
        push(Json{{"type", "agent_question_resolved"}, {"toolCallId", "t2"}, {"answerText", "乙"}});
        QTRY_VERIFY(!state->questions().pendingQuestions().contains("t2"));
        QTest::qWait(30);
        QCOMPARE(timelineTexts(), QStringList{QStringLiteral("甲")});
        QVERIFY(!state->questions().questionSheetOpen());
    }

    void remoteAnswerOnlyInOwnConversation() {
        openGroup(7);
        // Calls the handlers directly, without the stream. Group 7 is open and the question is for
        // session 9.
        state->questions().onAgentQuestion(questionEvent(QStringLiteral("t1"), QStringLiteral("9")));
        QVERIFY(state->questions().pendingQuestions().contains("t1"));
        // The resolution is recorded, but no message is added to a conversation the question does
        // not belong to.
        state->questions().onAgentQuestionResolved(Json{{"toolCallId", "t1"}, {"answerText", "甲"}});
        QVERIFY(state->conversation().entries().isEmpty());
        QVERIFY(state->questions().resolvedQuestions().contains("t1"));
    }

    void answerSummary_data() {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<QByteArray>("answers");
        QTest::addColumn<QString>("summary");
        // A value matching an option's value is shown as that option's label.
        QTest::newRow("single") << QByteArray(kSingle) << QByteArray(R"({"选哪个？":"b"})")
                                << QStringLiteral("乙");
        // A value that matches no option is shown as it is.
        QTest::newRow("unknown value")
            << QByteArray(kSingle) << QByteArray(R"({"选哪个？":"z"})") << QStringLiteral("z");
        QTest::newRow("two questions")
            << QByteArray(kTwo) << QByteArray(R"({"颜色":"r","尺寸":"S"})") << QStringLiteral("红；小");
        // A list answer shows its labels in the given order, joined by "、".
        QTest::newRow("list") << QByteArray(kTwo) << QByteArray(R"({"颜色":["b","r"]})")
                              << QStringLiteral("蓝、红");
        // An empty list and an empty string contribute nothing, and neither leaves a separator.
        QTest::newRow("empty list, empty text")
            << QByteArray(kTwo) << QByteArray(R"({"颜色":[],"尺寸":""})") << QString();
        // "q0" addresses the first question by position. An option with an id and a text is
        // matched by its id and shown by its text.
        QTest::newRow("position key, id option")
            << QByteArray(R"({"questions":[{"options":[{"id":7,"text":"七"}]}]})")
            << QByteArray(R"({"q0":7})") << QStringLiteral("七");
        QTest::newRow("nothing") << QByteArray(kSingle) << QByteArray("{}") << QString();
    }
    void answerSummary() {
        QFETCH(QByteArray, request);
        QFETCH(QByteArray, answers);
        QFETCH(QString, summary);
        // Static, so the function is exercised without any state or server.
        QCOMPARE(workbench::AgentQuestions::answerSummary(*api::parseJson(request), *api::parseJson(answers)),
                 summary);
    }

    void normalizeQuestions_data() {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<QByteArray>("questions");
        // In the list form, entries that are not maps are dropped.
        QTest::newRow("list, non-maps dropped") << QByteArray(R"({"questions":[{"question":"甲"},"乙",3]})")
                                                << QByteArray(R"([{"question":"甲"}])");
        // The single form is wrapped into one entry with an empty header. A multiSelect given as
        // text becomes false.
        QTest::newRow("single, text multiSelect")
            << QByteArray(R"({"question":"选","options":[1],"multiSelect":"true"})")
            << QByteArray(R"([{"question":"选","header":"","options":[1],"multiSelect":false}])");
        // Options that are not a list become an empty list, and a header that is present is kept.
        QTest::newRow("single, defaults")
            << QByteArray(R"({"question":"选","header":"H","options":"x"})")
            << QByteArray(R"([{"question":"选","header":"H","options":[],"multiSelect":false}])");
        // A map with neither "question" nor "questions" yields no questions, as does a request
        // that is not a map.
        QTest::newRow("neither") << QByteArray(R"({"prompt":"选"})") << QByteArray("[]");
        QTest::newRow("not a map") << QByteArray(R"(["选"])") << QByteArray("[]");
    }
    void normalizeQuestions() {
        QFETCH(QByteArray, request);
        QFETCH(QByteArray, questions);
        // The QList is copied into a Json array so it can be compared with the expected JSON in
        // one step.
        const QList<Json> got = workbench::AgentQuestions::normalizeQuestions(*api::parseJson(request));
        Json list = Json::array();
        for (const Json& q : got)
            list.push_back(q);
        QCOMPARE(list, *api::parseJson(questions));
    }
};

// The test class is declared in this .cpp file, so the generated moc file must be included here
// for Q_OBJECT to link.
QTEST_MAIN(TstQuestions)
#include "tst_questions.moc"
