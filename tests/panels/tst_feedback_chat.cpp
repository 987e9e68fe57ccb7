// The help-and-feedback chat's state against the fake tenant server: the history before the
// guest stream, every stream event, sending, the hand-off and the attachments.

#include "api/attachment.h"
#include "api/feedback_records.h"
#include "core/session.h"
#include "panels/feedback_chat_screen_state.h"
#include "support/fake_tenant_server.h"
#include "support/run_task.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using namespace vantrel;
using namespace vantrel::panels;
using vantrel::api::Attachment;
using vantrel::test::FakeReply;
using vantrel::test::FakeTenantServer;
using vantrel::test::SseChannel;

// Registering FakeReply as a metatype lets it be a QTest data column and be read back with QFETCH.
Q_DECLARE_METATYPE(vantrel::test::FakeReply)

namespace {

// The guest paths carry session id 42 to match the FeedbackSession{42, "g-1"} built in the tests.
// All paths sit under /vantrel, the prefix added to the base URL in init.
const QString kStream = QStringLiteral("/vantrel/api/guest/session/42/stream");
const QString kHistory = QStringLiteral("/vantrel/api/feedback/messages");
const QString kSend = QStringLiteral("/vantrel/api/guest/session/42/message");
const QString kHandoff = QStringLiteral("/vantrel/api/guest/handoff");
const QString kUpload = QStringLiteral("/vantrel/api/feedback/attachment");
const QString kGuestLink = QStringLiteral("/vantrel/api/guest/attachment");

// Retry delays of 2 ms let requests that keep failing, such as the 500 rows, finish well inside
// the QTRY timeouts. The 60-second reconnect delay keeps any reconnect from firing during a test.
core::Session::Timings quick() {
    using std::chrono::milliseconds;
    core::Session::Timings t;
    t.api.retryDelays = {milliseconds{2}, milliseconds{2}, milliseconds{2}};
    t.device.reconnectDelay = milliseconds{60000};
    return t;
}

// The bubbles in short: "user:text", "ai:text" or "human:text", with "[n]" for n attachments.
QString summary(const QList<FbMsg>& messages) {
    QStringList out;
    for (const FbMsg& m : messages) {
        QString s = (m.role == u"user" ? QStringLiteral("user:")
                     : m.human         ? QStringLiteral("human:")
                                       : QStringLiteral("ai:")) +
                    m.content;
        if (!m.attachments.isEmpty())
            s += QStringLiteral("[%1]").arg(m.attachments.size());
        out << s;
    }
    return out.join(QLatin1Char('|'));
}

// It processes events while polling, and returns false once the default 5 seconds pass without the
// condition holding.
bool waitFor(const std::function<bool()>& condition, int ms = 5000) {
    return QTest::qWaitFor(condition, ms);
}

} // namespace

class TestFeedbackChat : public QObject {
    Q_OBJECT
    std::unique_ptr<FakeTenantServer> m_server;
    // The session carries the user's token "tok-1", which is expected as the Bearer header on the
    // history and upload requests.
    std::shared_ptr<core::Session> m_session;
    // The SSE channel is registered on kStream before any chat starts, so every chat's stream
    // connection lands on it and the test can push events through send().
    std::shared_ptr<SseChannel> m_stream;
    // Counts the session's expired signals. The failure tests expect it to stay 0, so a failed
    // guest request never ends the user's session.
    int m_expired = 0;

    // A chat on session 42 with the guest token "g-1" whose stream is open.
    std::unique_ptr<FeedbackChatScreenState> openChat(const QByteArray& history = R"({"messages":[]})") {
        m_server->on("GET", kHistory, FakeReply::json(history));
        auto state = std::make_unique<FeedbackChatScreenState>(m_session, api::FeedbackSession{42, "g-1"});
        state->start();
        if (!waitFor([&] { return m_stream->isOpen() && !state->historyLoading(); }))
            qWarning("the chat did not open");
        return state;
    }

    // A picker that hands over this path at once.
    static FeedbackChatScreenState::FilePicker pickerOf(std::optional<QString> path) {
        return [path]() -> QCoro::Task<std::optional<QString>> { co_return path; };
    }

private slots:
    // Each test gets a new server, a session on it with the quick timings, a fresh expired counter
    // and a fresh SSE channel.
    void init() {
        m_server = std::make_unique<FakeTenantServer>();
        m_session = core::Session::create(m_server->baseUrl() + QStringLiteral("/vantrel"),
                                          QStringLiteral("tok-1"), api::User{}, std::nullopt, quick());
        m_expired = 0;
        connect(m_session.get(), &core::Session::expired, this, [this] { ++m_expired; });
        m_stream = m_server->sse("GET", kStream);
    }
    // Teardown goes from the stream to the session to the server. qWait(1) runs the events and
    // deferred deletions left by dropping the session before the server they may still reference
    // goes away.
    void cleanup() {
        m_stream.reset();
        m_session.reset();
        QTest::qWait(1);
        m_server.reset();
    }

    // The stream opens only once the history request has ended, whatever its outcome, so a
    // greeting sent at connection is never wiped out by the history.
    void streamOpensAfterHistory_data() {
        QTest::addColumn<FakeReply>("history");
        QTest::addColumn<QString>("shown");
        QTest::newRow("history") << FakeReply::json(
                                        R"({"messages":[{"role":"user","content":"上次的问题"}]})")
                                 << "user:上次的问题|ai:您好";
        QTest::newRow("server error") << FakeReply::text("down", 500) << "ai:您好";
        QTest::newRow("not a list") << FakeReply::json(R"({"messages":{"role":"user"}})") << "ai:您好";
    }
    // The history reply is held. After the request reaches the server, 50 ms pass with no stream
    // connection, which shows that the stream waits for the history.
    void streamOpensAfterHistory() {
        QFETCH(FakeReply, history);
        QFETCH(QString, shown);
        m_server->hold("GET", kHistory, history);
        FeedbackChatScreenState state(m_session, api::FeedbackSession{42, "g-1"});
        state.start();
        QTRY_COMPARE(m_server->heldCount("GET", kHistory), 1);
        QTest::qWait(50);
        QCOMPARE(m_stream->connections(), 0);
        QVERIFY(state.historyLoading());

        m_server->release("GET", kHistory);
        QTRY_VERIFY(m_stream->isOpen());
        QVERIFY(!state.historyLoading());
        // History is read with the user's Bearer token and the sessionId query. The stream instead
        // carries the guest token as a query value and no Authorization header.
        QCOMPARE(m_server->last(kHistory)->query.value("sessionId"), QStringLiteral("42"));
        QCOMPARE(m_server->last(kHistory)->header("Authorization"), QByteArray("Bearer tok-1"));
        const auto streamRequest = m_server->last(kStream);
        QCOMPARE(streamRequest->query.value("token"), QStringLiteral("g-1"));
        QVERIFY(!streamRequest->hasHeader("Authorization"));

        m_stream->send("greeting", R"({"content":"您好"})");
        QTRY_COMPARE(summary(state.messages()), shown);
    }

    // The items are read in order. The attachment list gives "[1]". sender_user_id makes an
    // assistant message human but leaves a user message as "user". A numeric content of 5 shows as
    // "5". An attachments object that is not a list gives none, and a missing content gives an
    // empty bubble.
    void historyItems() {
        // One item per line: what the server sends, then how it shows.
        const QByteArray items[] = {
            R"({"role":"user","content":"打不开","attachments":[{"name":"a.png","key":"k/a.png","url":"https:\/\/x/a.png"}]})",
            R"({"role":"assistant","content":"好的"})",
            R"({"role":"assistant","sender_user_id":6,"content":"我是孙丽"})",
            R"({"role":"system","human":true,"content":5})",
            R"({"role":"user","sender_user_id":1,"content":"本人"})",
            R"({"role":"assistant","attachments":{"name":"x"}})",
        };
        QByteArrayList list;
        for (const QByteArray& item : items)
            list << item;
        auto state = openChat("{\"messages\":[" + list.join(',') + "]}");
        QCOMPARE(summary(state->messages()),
                 QStringLiteral("user:打不开[1]|ai:好的|human:我是孙丽|human:5|user:本人|ai:"));
        // The attachment's storage key from the history is kept on the message.
        QCOMPARE(state->messages()[0].attachments[0].key, std::optional<QString>("k/a.png"));
        // Messages loaded from history are never the streaming bubble.
        QCOMPARE(state->streamingIndex(), std::nullopt);
    }

    void events_data() {
        QTest::addColumn<QStringList>("frames"); // "event data"
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("banner");
        QTest::addColumn<bool>("handedOff");

        const QString none = QStringLiteral("<none>");
        QTest::newRow("tokens extend one bubble")
            << QStringList{R"(token {"text":"您"})", R"(token {"content":"好"})"} << "ai:您好" << none
            << false;
        QTest::newRow("token after done starts a new bubble")
            << QStringList{R"(token {"text":"A"})", "done {}", R"(token {"text":"B"})"} << "ai:A|ai:B" << none
            << false;
        QTest::newRow("message replaces the streaming bubble")
            << QStringList{R"(token {"text":"草稿"})", R"(message {"content":"完整回答","human":true})"}
            << "human:完整回答" << none << false;
        QTest::newRow("message without a streaming bubble adds one")
            << QStringList{R"(token {"text":"A"})", "done {}", R"(message {"content":"B"})"} << "ai:A|ai:B"
            << none << false;
        QTest::newRow("message of role user shows as the assistant's")
            << QStringList{R"(message {"role":"user","senderUserId":5,"content":"Y"})"} << "ai:Y" << none
            << false;
        QTest::newRow("senderUserId marks a colleague")
            << QStringList{R"(message {"role":"assistant","senderUserId":5,"content":"Z"})"} << "human:Z"
            << none << false;
        QTest::newRow("a greeting ends the streaming bubble")
            << QStringList{R"(token {"text":"A"})", R"(greeting {"content":"G"})", R"(token {"text":"B"})"}
            << "ai:A|ai:G|ai:B" << none << false;
        QTest::newRow("handoff") << QStringList{"handoff {}"} << ""
                                 << "✅ 已为您转接人工同事，请稍候，对方会在此对话中回复您。" << true;
        QTest::newRow("timeout_handoff without message") << QStringList{"timeout_handoff {}"} << ""
                                                         << "⏳ 正在为您转接人工同事…" << true;
        QTest::newRow("timeout_handoff with message")
            << QStringList{R"(timeout_handoff {"message":"人工坐席繁忙"})"} << ""
            << "⏳ 人工坐席繁忙" << true;
        QTest::newRow("resolved") << QStringList{"handoff {}", "resolved {}"} << ""
                                  << "🙌 本次接待已结束，感谢您的反馈！" << true;
        QTest::newRow("error with message") << QStringList{R"(error {"message":"服务异常"})"} << ""
                                            << "⚠️ 服务异常" << false;
        QTest::newRow("error without message changes nothing")
            << QStringList{"error {}", R"(error {"message":""})"} << "" << none << false;
        QTest::newRow("other events are ignored")
            << QStringList{R"(ping {"content":"x"})", R"(token {"text":"A"})"} << "ai:A" << none << false;
    }
    // Splitting at the first space turns "token {"text":"A"}" into the event "token" and the data
    // {"text":"A"}.
    void events() {
        QFETCH(QStringList, frames);
        QFETCH(QString, shown);
        QFETCH(QString, banner);
        QFETCH(bool, handedOff);
        auto state = openChat();
        for (const QString& frame : frames) {
            const qsizetype cut = frame.indexOf(QLatin1Char(' '));
            m_stream->send(frame.left(cut).toUtf8(), frame.mid(cut + 1).toUtf8());
        }
        // A last event that always changes something marks the end of the frames.
        m_stream->send("greeting", R"({"content":"END"})");
        // Events on one stream are handled in order, so once the END bubble shows, every earlier
        // frame has been applied, even one that changes nothing. END is then dropped before
        // comparing.
        QTRY_VERIFY(!state->messages().isEmpty() && state->messages().last().content == u"END");
        QList<FbMsg> before = state->messages();
        before.removeLast();
        QCOMPARE(summary(before), shown);
        QCOMPARE(state->banner().value_or(QStringLiteral("<none>")), banner);
        QCOMPARE(state->handedOff(), handedOff);
    }

    // The streaming bubble is the one "token" extends; checked without the closing greeting.
    void streamingIndexFollowsTokens() {
        auto state = openChat(R"({"messages":[{"role":"user","content":"问"}]})");
        m_stream->send("token", R"({"text":"答"})");
        QTRY_COMPARE(state->streamingIndex(), std::optional<int>(1));
        m_stream->send("done", "{}");
        QTRY_COMPARE(state->streamingIndex(), std::nullopt);
        QCOMPARE(summary(state->messages()), QStringLiteral("user:问|ai:答"));
    }

    // The upload reply has no url, so the address sent comes from the guest link. Input that is
    // only whitespace still sends when an attachment is pending, with an empty message. The body
    // is compared byte for byte, so field order and escaping matter. The send uses the guest token
    // "g-1".
    void emptyTextWithAttachmentSends() {
        QTemporaryDir dir;
        const QString path = dir.filePath("shot.png");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("png");
        file.close();
        auto state = openChat();
        m_server->on("POST", kUpload,
                     FakeReply::json(R"({"key":"feedback/1-shot.png","name":"shot.png","size":3})"));
        m_server->on("GET", kGuestLink, FakeReply::json(R"({"url":"https:\/\/files.example/shot.png"})"));
        m_server->on("POST", kSend, FakeReply::json(R"({"ok":true})"));
        state->setFilePicker(pickerOf(path));
        test::await(state->pickAndUpload());
        QCOMPARE(state->pendingAttachments().size(), 1);

        QSignalSpy cleared(state.get(), &FeedbackChatScreenState::inputCleared);
        state->setInput(QStringLiteral("  \n "));
        test::await(state->send());
        const auto sent = m_server->last(kSend);
        QVERIFY(sent);
        const QByteArray expected =
            "{\"message\":\"\",\"attachments\":[{\"name\":\"shot.png\","
            "\"url\":\"https://files.example/shot.png\",\"key\":\"feedback/1-shot.png\","
            "\"size\":3}]}";
        QCOMPARE(sent->body, expected);
        QCOMPARE(sent->header("Authorization"), QByteArray("Bearer g-1"));
        QCOMPARE(summary(state->messages()), QStringLiteral("user:[1]"));
        QVERIFY(state->pendingAttachments().isEmpty());
        QCOMPARE(state->input(), QString());
        QCOMPARE(cleared.count(), 1);
        QVERIFY(!state->sending());
    }

    // Whitespace with nothing attached sends nothing. Text is trimmed before sending. sending()
    // turns true as soon as send() is called, so a second send during the held request is ignored,
    // and the newly typed input is left in place.
    void secondSendWhileSendingDoesNothing() {
        auto state = openChat();
        m_server->hold("POST", kSend, FakeReply::json(R"({"ok":true})"));
        state->setInput(QStringLiteral(" \t"));
        state->send();
        QTest::qWait(30);
        QCOMPARE(m_server->count(kSend), 0); // blanks and nothing attached: nothing goes out

        state->setInput(QStringLiteral("  第一条 "));
        state->send();
        QVERIFY(state->sending());
        state->setInput(QStringLiteral("第二条"));
        state->send();
        QTRY_COMPARE(m_server->heldCount("POST", kSend), 1);
        QTest::qWait(50);
        QCOMPARE(m_server->count(kSend), 1);
        // The user's bubble shows while its request is still held.
        QCOMPARE(summary(state->messages()), QStringLiteral("user:第一条"));
        QCOMPARE(state->input(), QStringLiteral("第二条"));
        m_server->release("POST", kSend);
        QTRY_VERIFY(!state->sending());
        QCOMPARE(m_server->last(kSend)->body, QByteArray(R"({"message":"第一条"})"));
    }

    void failuresShowNotices_data() {
        QTest::addColumn<int>("operation"); // 0 send, 1 hand-off
        QTest::addColumn<QString>("notice");
        QTest::newRow("send") << 0 << "发送失败：HTTP 500";
        QTest::newRow("hand-off") << 1 << "转人工失败：HTTP 500";
    }
    // Both routes answer 500. Either operation ends with exactly one notice, made of its own
    // prefix and "HTTP 500". A failed send keeps the user's bubble and clears sending. A failed
    // hand-off sets neither handedOff nor a banner.
    void failuresShowNotices() {
        QFETCH(int, operation);
        QFETCH(QString, notice);
        auto state = openChat();
        m_server->on("POST", kSend, FakeReply::text("boom", 500));
        m_server->on("POST", kHandoff, FakeReply::text("boom", 500));
        QSignalSpy notices(state.get(), &FeedbackChatScreenState::notice);
        if (operation == 0) {
            state->setInput(QStringLiteral("你好"));
            test::await(state->send());
            QCOMPARE(summary(state->messages()), QStringLiteral("user:你好")); // the bubble stays
            QVERIFY(!state->sending());
        } else {
            test::await(state->handoff());
            QVERIFY(!state->handedOff());
            QCOMPARE(state->banner(), std::nullopt);
        }
        QCOMPARE(notices.count(), 1);
        QCOMPARE(notices.at(0).at(0).toString(), notice);
        QCOMPARE(m_expired, 0);
    }

    // A successful hand-off reply sets handedOff and the request's own "being connected" banner.
    // The request is sent with the guest token.
    void handoffSucceeds() {
        auto state = openChat();
        m_server->on("POST", kHandoff, FakeReply::json(R"({"ok":true})"));
        test::await(state->handoff());
        QVERIFY(state->handedOff());
        QCOMPARE(state->banner(), std::optional<QString>("⏳ 正在为您转接人工同事（Ilvane）…"));
        QCOMPARE(m_server->last(kHandoff)->header("Authorization"), QByteArray("Bearer g-1"));
    }

    // The server may announce the hand-off on the stream before it answers the request: the
    // banner keeps what the stream said last, not the request's "being connected".
    void handoffAnnouncedBeforeItsReply() {
        auto state = openChat();
        m_server->hold("POST", kHandoff, FakeReply::json(R"({"ok":true})"));
        auto handoff = state->handoff();
        QTRY_COMPARE(m_server->count(kHandoff), 1);
        // The stream's hand-off event shows its fixed connected banner, not the message it
        // carries.
        m_stream->send("handoff", R"({"message":"已转接人工同事"})");
        const std::optional<QString> connected(
            QStringLiteral("✅ 已为您转接人工同事，请稍候，对方会在此对话中回复您。"));
        QTRY_COMPARE(state->banner(), connected);
        m_server->release("POST", kHandoff);
        test::await(std::move(handoff));
        QVERIFY(state->handedOff());
        QCOMPARE(state->banner(), connected);
    }

    // The uploaded reply has its own url. A link reply with a url replaces it; a 401 or a null url
    // keeps it. A refused upload, even one that returns a key with its 500, leaves nothing pending
    // and requests no link. A cancelled pick uploads nothing.
    void uploads_data() {
        QTest::addColumn<bool>("picked");
        QTest::addColumn<FakeReply>("upload");
        QTest::addColumn<FakeReply>("link");
        QTest::addColumn<QString>("url"); // the pending attachment's url; "<none>": none pending
        QTest::addColumn<QString>("notice");
        QTest::addColumn<int>("linkRequests");

        const FakeReply uploaded = FakeReply::json(
            R"({"key":"feedback/7-日志.txt","name":"日志.txt","size":12,"url":"https:\/\/up.example/7"})");
        QTest::newRow("guest link") << true << uploaded
                                    << FakeReply::json(R"({"url":"https:\/\/files.example/7?sig=1"})")
                                    << "https://files.example/7?sig=1"
                                    << "" << 1;
        QTest::newRow("refused guest link keeps the upload's address")
            << true << uploaded << FakeReply::json(R"({"error":"invalid guest token"})", 401)
            << "https://up.example/7"
            << "" << 1;
        QTest::newRow("no url in the link reply")
            << true << uploaded << FakeReply::json(R"({"url":null})") << "https://up.example/7"
            << "" << 1;
        QTest::newRow("upload refused")
            << true << FakeReply::json(R"({"error":"文件过大"})", 413) << FakeReply::json("{}") << "<none>"
            << "附件上传失败：文件过大" << 0;
        QTest::newRow("error status with a stored file's key")
            << true << FakeReply::json(R"({"key":"feedback/7","name":"日志.txt"})", 500) << FakeReply::json("{}")
            << "<none>" << "附件上传失败：HTTP 500" << 0;
        QTest::newRow("cancelled") << false << uploaded << FakeReply::json("{}") << "<none>"
                                   << "" << 0;
    }
    // The 12-byte file matches the size of 12 that the reply reports. The Attachment comparison
    // covers name, url, key and size.
    void uploads() {
        QFETCH(bool, picked);
        QFETCH(FakeReply, upload);
        QFETCH(FakeReply, link);
        QFETCH(QString, url);
        QFETCH(QString, notice);
        QFETCH(int, linkRequests);
        QTemporaryDir dir;
        const QString path = dir.filePath("日志.txt");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("hello, world");
        file.close();

        auto state = openChat();
        m_server->on("POST", kUpload, upload);
        m_server->on("GET", kGuestLink, link);
        QSignalSpy notices(state.get(), &FeedbackChatScreenState::notice);
        state->setFilePicker(pickerOf(picked ? std::optional<QString>(path) : std::nullopt));
        test::await(state->pickAndUpload());

        QCOMPARE(m_server->count(kUpload), picked ? 1 : 0);
        if (picked) {
            const auto request = m_server->last(kUpload);
            // The upload is a single multipart part named after the file. The guest link below is
            // asked for with the stored key and the guest token in the query.
            QCOMPARE(request->header("Authorization"), QByteArray("Bearer tok-1")); // the user's own token
            QCOMPARE(request->parts.size(), 1);
            QCOMPARE(request->parts[0].fileName, QStringLiteral("日志.txt"));
        }
        QCOMPARE(m_server->count(kGuestLink), linkRequests);
        if (linkRequests) {
            const auto request = m_server->last(kGuestLink);
            QCOMPARE(request->query.value("key"), QStringLiteral("feedback/7-日志.txt"));
            QCOMPARE(request->query.value("token"), QStringLiteral("g-1"));
        }
        if (url == u"<none>") {
            QVERIFY(state->pendingAttachments().isEmpty());
        } else {
            QCOMPARE(state->pendingAttachments().size(), 1);
            const Attachment& a = state->pendingAttachments()[0];
            QCOMPARE(a,
                     Attachment(QStringLiteral("日志.txt"), url, QStringLiteral("feedback/7-日志.txt"), 12));
        }
        QCOMPARE(notices.count(), notice.isEmpty() ? 0 : 1);
        if (!notice.isEmpty())
            QCOMPARE(notices.at(0).at(0).toString(), notice);
        QCOMPARE(m_expired, 0); // a refused guest link never signs the user out
    }

    // Picking the same file twice gives two pending entries. Index 5 is out of range and removes
    // nothing; index 0 removes one, leaving 1.
    void removePendingAttachment() {
        auto state = openChat();
        m_server->on("POST", kUpload, FakeReply::json(R"({"key":"k1","name":"a"})"));
        m_server->on("GET", kGuestLink, FakeReply::json(R"({"url":null})"));
        QTemporaryDir dir;
        QFile file(dir.filePath("a"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        state->setFilePicker(pickerOf(file.fileName()));
        test::await(state->pickAndUpload());
        test::await(state->pickAndUpload());
        QCOMPARE(state->pendingAttachments().size(), 2);
        state->removePendingAttachment(5);
        state->removePendingAttachment(0);
        QCOMPARE(state->pendingAttachments().size(), 1);
    }

    // The kind comes from the key's extension, case-insensitive, with the query string ignored, as
    // in "a.jpeg?v=2". The name's extension is not consulted. A missing or empty url and a missing
    // key all give File, and svg has its own kind.
    void tileKind_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("url"); // "<none>": absent
        QTest::addColumn<QString>("key"); // "<none>": absent
        QTest::addColumn<int>("kind");
        using K = FeedbackChatScreenState::TileKind;
        QTest::newRow("upper-case .PNG key") << "shot"
                                             << "https://x/1"
                                             << "fb/SHOT.PNG" << int(K::Image);
        QTest::newRow(".jpeg") << ""
                               << "https://x/1"
                               << "a.jpeg?v=2" << int(K::Image);
        QTest::newRow(".webp") << ""
                               << "https://x/1"
                               << "a.WebP" << int(K::Image);
        QTest::newRow("svg") << ""
                             << "https://x/1"
                             << "logo.SVG" << int(K::Svg);
        QTest::newRow("named .png, key without extension") << "a.png"
                                                           << "https://x/1"
                                                           << "fb/12345" << int(K::File);
        QTest::newRow("no url") << "a.png"
                                << "<none>"
                                << "a.png" << int(K::File);
        QTest::newRow("empty url") << "a.png"
                                   << ""
                                   << "a.png" << int(K::File);
        QTest::newRow("no key") << "a.png"
                                << "https://x/a.png"
                                << "<none>" << int(K::File);
        QTest::newRow("pdf") << "a.pdf"
                             << "https://x/a"
                             << "a.pdf" << int(K::File);
    }
    void tileKind() {
        QFETCH(QString, name);
        QFETCH(QString, url);
        QFETCH(QString, key);
        QFETCH(int, kind);
        auto opt = [](const QString& s) { return s == u"<none>" ? std::nullopt : std::optional<QString>(s); };
        const Attachment a(name, opt(url), opt(key));
        QCOMPARE(int(FeedbackChatScreenState::tileKind(a)), kind);
    }

    // The title is the last segment of the name, split on "/" or "\". Without a usable name it is
    // the key's last segment, and otherwise a fixed default, also used when only dots are left. An
    // empty url opens nothing.
    void openAttachment_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("title"); // "<none>": not opened
        QTest::newRow("named") << "报告.pdf"
                               << "fb/1.pdf"
                               << "https://files.example/1.pdf"
                               << "报告.pdf";
        QTest::newRow("folders in the name") << "../../etc/passwd"
                                             << ""
                                             << "http://files.example/p"
                                             << "passwd";
        QTest::newRow("backslashes") << "C:\\Users\\a\\b.docx"
                                     << ""
                                     << "https://f.example/b"
                                     << "b.docx";
        QTest::newRow("key when no name") << ""
                                          << "feedback/3-a.png"
                                          << "https://f.example/a"
                                          << "3-a.png";
        QTest::newRow("neither") << ""
                                 << ""
                                 << "https://f.example/a"
                                 << "附件";
        QTest::newRow("only dots") << ".."
                                   << ""
                                   << "https://f.example/a"
                                   << "附件";
        // Handed on as the server gave it: the previewer's way in refuses what is no web address.
        QTest::newRow("file address") << "a.pdf"
                                      << ""
                                      << "file:///etc/passwd"
                                      << "a.pdf";
        QTest::newRow("script address") << "a.pdf"
                                        << ""
                                        << "javascript:alert(1)"
                                        << "a.pdf";
        QTest::newRow("relative address") << "a.pdf"
                                          << ""
                                          << "/files/a.pdf"
                                          << "a.pdf";
        QTest::newRow("empty address") << "a.pdf"
                                       << ""
                                       << ""
                                       << "<none>";
    }
    // The state is never started, so no history or stream is needed. openAttachment emits
    // previewRequested(title, url) at once, and empty name and key are passed as absent.
    void openAttachment() {
        QFETCH(QString, name);
        QFETCH(QString, key);
        QFETCH(QString, url);
        QFETCH(QString, title);
        FeedbackChatScreenState state(m_session, api::FeedbackSession{42, "g-1"});
        QSignalSpy opened(&state, &FeedbackChatScreenState::previewRequested);
        state.openAttachment(Attachment(name.isEmpty() ? std::nullopt : std::optional<QString>(name), url,
                                        key.isEmpty() ? std::nullopt : std::optional<QString>(key)));
        if (title == u"<none>") {
            QCOMPARE(opened.count(), 0);
            return;
        }
        QCOMPARE(opened.count(), 1);
        QCOMPARE(opened.at(0).at(0).toString(), title);
        QCOMPARE(opened.at(0).at(1).toString(), url);
    }

    // Closing the chat stops reading the stream; replies still under way change nothing.
    void closingStopsStreamAndDropsReplies() {
        auto state = openChat();
        m_server->hold("POST", kSend, FakeReply::json(R"({"ok":true})"));
        state->setInput(QStringLiteral("还在吗"));
        state->send();
        QTRY_COMPARE(m_server->heldCount("POST", kSend), 1);
        state.reset();
        QTRY_VERIFY(!m_stream->isOpen());
        m_server->release("POST", kSend);
        QTRY_COMPARE(m_server->heldCount("POST", kSend), 0);
        QTest::qWait(30);
    }
};

// QTEST_MAIN builds the application and runs every private slot. The moc include is needed for the
// Q_OBJECT class defined in this file.
QTEST_MAIN(TestFeedbackChat)
#include "tst_feedback_chat.moc"
