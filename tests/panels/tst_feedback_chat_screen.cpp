// The help-and-feedback chat's view: keys of the text box, bubbles and labels as plain text,
// the buttons' states, the banner, attachment tiles and chips.

#include "core/session.h"
#include "panels/feedback_attachment_tile.h"
#include "panels/feedback_chat_screen.h"
#include "support/fake_tenant_server.h"
#include "support/run_task.h"
#include "ui/theme.h"
#include "workbench/body_view.h"

#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtTest>

using namespace vantrel;
using namespace vantrel::panels;
using vantrel::test::FakeReply;
using vantrel::test::FakeTenantServer;
using vantrel::test::SseChannel;

namespace {

const QString kStream = QStringLiteral("/vantrel/api/guest/session/42/stream");
const QString kHistory = QStringLiteral("/vantrel/api/feedback/messages");
const QString kSend = QStringLiteral("/vantrel/api/guest/session/42/message");

core::Session::Timings quick() {
    using std::chrono::milliseconds;
    core::Session::Timings t;
    t.api.retryDelays = {milliseconds{2}, milliseconds{2}, milliseconds{2}};
    t.device.reconnectDelay = milliseconds{60000};
    return t;
}

QByteArray pngBytes() {
    QImage image(40, 20, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

} // namespace

// Qt Test fixture for the feedback chat screen. init builds a fresh fake server, session and SSE
// channel before each test function and each data row, open builds the window around the screen,
// and cleanup tears everything down again.
class TestFeedbackChatScreen : public QObject {
    Q_OBJECT
    std::unique_ptr<FakeTenantServer> m_server;
    // Shared with the screen, which takes it in its constructor, and released in cleanup only
    // after the window is gone.
    std::shared_ptr<core::Session> m_session;
    std::shared_ptr<SseChannel> m_stream;
    std::unique_ptr<QWidget> m_window;
    // Owned by the window through its layout, so this pointer dangles once m_window is reset.
    FeedbackChatScreen* m_screen = nullptr;
    // One (title, url) pair per call of the screen's preview callback, in call order.
    QList<QPair<QString, QString>> m_previews;
    // Counts calls of the screen's close callback, so a test can tell whether a key or click
    // closed the chat.
    int m_closed = 0;

    // The chat in a window of the given size, its history applied and its stream open.
    void open(const QByteArray& history = R"({"messages":[]})", QSize size = {900, 600}) {
        // The history reply is registered before the screen exists, because the screen asks for it
        // on its own once built, as spinnerUntilTheHistoryArrives shows.
        m_server->on("GET", kHistory, FakeReply::json(history));
        m_window = std::make_unique<QWidget>();
        // Qt clamps a requested size below this minimum up to it, so the screen is never laid out
        // smaller than the theme's window minimum.
        m_window->setMinimumSize(ui::theme::size::windowMinWidth, ui::theme::size::windowMinHeight);
        auto* layout = new QVBoxLayout(m_window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        // Both callbacks only record into the fixture, so tests check what the screen hands out
        // without a real previewer or close path.
        m_screen = new FeedbackChatScreen(
            m_session, api::FeedbackSession{42, "g-1"}, [this] { ++m_closed; },
            [this](QString title, QString url) {
                m_previews.append({title, url});
            });
        layout->addWidget(m_screen);
        m_window->resize(size);
        m_window->show();
        // Waiting for exposure gives real geometry and focus; the poll then holds the test back
        // until history is applied and the stream is open, so bubble checks and stream events
        // start from a loaded screen.
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        QTRY_VERIFY(m_stream->isOpen() && !m_screen->state()->historyLoading());
    }
    // Searches all descendants recursively by object name and yields nullptr when none matches.
    template <typename T> T* child(const QString& name) const { return m_screen->findChild<T*>(name); }
    QStringList texts(const QString& name) const {
        // Collects the text of every QLabel with that object name, in findChildren order.
        QStringList out;
        for (QLabel* label : m_screen->findChildren<QLabel*>(name))
            out << label->text();
        return out;
    }
    // The texts of the bubbles' bodies, in order.
    QStringList bodies() const {
        QStringList out;
        for (workbench::BodyView* body :
             m_screen->findChildren<workbench::BodyView*>(QStringLiteral("bubbleText")))
            out << body->body()->text();
        return out;
    }

private slots:
    // Runs before every test function and every data row, so no test sees another's routes, held
    // replies or counters; sends answer ok unless a test overrides the route.
    void init() {
        m_server = std::make_unique<FakeTenantServer>();
        // The base URL ends in /vantrel, which every endpoint constant starts with.
        m_session = core::Session::create(m_server->baseUrl() + QStringLiteral("/vantrel"),
                                          QStringLiteral("tok-1"), api::User{}, std::nullopt, quick());
        m_stream = m_server->sse("GET", kStream);
        m_server->on("POST", kSend, FakeReply::json(R"({"ok":true})"));
        m_previews.clear();
        m_closed = 0;
    }
    void cleanup() {
        // The window, and with it the screen, goes first; the one-millisecond wait lets the event
        // loop run what is still queued before the server that answered those requests is
        // destroyed.
        m_window.reset();
        m_stream.reset();
        m_session.reset();
        QTest::qWait(1);
        m_server.reset();
    }

    void spinnerUntilTheHistoryArrives() {
        // The history reply is held, so loading never finishes on its own; that is why this test
        // builds the screen by hand instead of calling open, whose wait would never end.
        m_server->hold("GET", kHistory, FakeReply::json(R"({"messages":[]})"));
        m_window = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(m_window.get());
        m_screen = new FeedbackChatScreen(m_session, api::FeedbackSession{42, "g-1"}, [] {}, {});
        layout->addWidget(m_screen);
        m_window->resize(900, 600);
        m_window->show();
        auto* area = child<QStackedWidget>(QStringLiteral("feedbackArea"));
        // Waiting until the request is actually held makes sure the page-0 check happens while
        // loading, not before the request has gone out.
        QTRY_COMPARE(m_server->heldCount("GET", kHistory), 1);
        QCOMPARE(area->currentIndex(), 0);
        m_server->release("GET", kHistory);
        // Page 1 replaces the loading page only after the released history arrives.
        QTRY_COMPARE(area->currentIndex(), 1);
    }

    void keys_data() {
        // Every row starts from "abcdef" with "cd" selected (positions 2 to 4); field is the
        // expected text afterwards and sent the expected number of send requests.
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<bool>("autoRepeat");
        QTest::addColumn<QString>("field"); // the text box afterwards
        QTest::addColumn<int>("sent");
        QTest::newRow("Enter sends") << int(Qt::Key_Return) << int(Qt::NoModifier) << false << "" << 1;
        QTest::newRow("keypad Enter sends")
            << int(Qt::Key_Enter) << int(Qt::KeypadModifier) << false << "" << 1;
        // Shift+Enter puts a newline in place of "cd", giving "ab\nef" with the cursor just after
        // the newline at position 3.
        QTest::newRow("Shift+Enter replaces the selection by a line")
            << int(Qt::Key_Return) << int(Qt::ShiftModifier) << false << "ab\nef" << 0;
        // A repeated press leaves text and selection untouched, so the cursor stays at the
        // selection's end, position 4.
        QTest::newRow("a held Enter does nothing")
            << int(Qt::Key_Return) << int(Qt::NoModifier) << true << "abcdef" << 0;
    }
    void keys() {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(bool, autoRepeat);
        QFETCH(QString, field);
        QFETCH(int, sent);
        open();
        auto* input = child<QPlainTextEdit>(QStringLiteral("feedbackInput"));
        input->setFocus();
        input->setPlainText(QStringLiteral("abcdef"));
        QTextCursor cursor = input->textCursor();
        cursor.setPosition(2);
        cursor.setPosition(4, QTextCursor::KeepAnchor);
        input->setTextCursor(cursor);
        // A hand-built event lets the row set the autoRepeat flag, which separates a held key from
        // a fresh press.
        QKeyEvent press(QEvent::KeyPress, key, Qt::KeyboardModifiers(modifiers), QString(), autoRepeat);
        QApplication::sendEvent(input, &press);
        // For rows expecting 0 this passes at once without waiting, so it shows no send went out
        // synchronously.
        QTRY_COMPARE(m_server->count(kSend), sent);
        QCOMPARE(input->toPlainText(), field);
        if (sent)
            QCOMPARE(m_server->last(kSend)->body, QByteArray(R"({"message":"abcdef"})"));
        else
            QCOMPARE(input->textCursor().position(), key == Qt::Key_Return && modifiers ? 3 : 4);
    }

    void bubblesArePlainText() {
        // The three messages cover the three labels: a user message, an assistant message without
        // sender_user_id, and an assistant message with one, which gets the human colleague's
        // label and bubble.
        open(R"({"messages":[{"role":"user","content":"<b>粗体</b>"},{"role":"assistant","content":"好的"},)"
             R"({"role":"assistant","sender_user_id":6,"content":"<a href=x>人工</a>"}]})");
        QTRY_COMPARE(texts(QStringLiteral("bubbleLabel")), (QStringList{"我", "AI 支持", "人工同事"}));
        QCOMPARE(bodies(), (QStringList{"<b>粗体</b>", "好的", "<a href=x>人工</a>"}));
        for (workbench::BodyView* body :
             m_screen->findChildren<workbench::BodyView*>(QStringLiteral("bubbleText"))) {
            QCOMPARE(body->body()->kind(), workbench::RenderedBody::Kind::Plain);
            // The document's plain text equals the raw text only if the tags were kept as
            // characters rather than interpreted as markup.
            QCOMPARE(body->body()->document()->toPlainText(), body->body()->text());
            body->selectAll();
            QCOMPARE(body->selectedText(), body->body()->text());
        }
        QVERIFY(child<QWidget>(QStringLiteral("bubbleUser")));
        QVERIFY(child<QWidget>(QStringLiteral("bubbleAssistant")));
        QVERIFY(child<QWidget>(QStringLiteral("bubbleHuman")));
        // The user's bubble sits at the right, the others at the left.
        const auto* mine = child<QWidget>(QStringLiteral("bubbleUser"));
        const auto* theirs = child<QWidget>(QStringLiteral("bubbleAssistant"));
        // The user's bubble must end within 40 px of the screen's right edge and the assistant's
        // start within 40 px of its left; both are capped at 520 px wide.
        QTRY_VERIFY(mine->mapTo(m_screen, QPoint(mine->width(), 0)).x() > m_screen->width() - 40);
        QTRY_VERIFY(theirs->mapTo(m_screen, QPoint(0, 0)).x() < 40);
        QVERIFY(mine->width() <= 520 && theirs->width() <= 520);
    }

    // A message longer than the shown limit is cut as the chat timeline cuts it.
    void anOverlongMessageIsCut() {
        // 200000 characters go in; the expected body is the first 60000 followed by the truncation
        // notice.
        open(R"({"messages":[{"role":"assistant","content":")" + QByteArray(200000, 'x') + R"("}]})");
        QTRY_COMPARE(bodies().size(), 1);
        QCOMPARE(bodies().first(),
                 QString(60000, QLatin1Char('x')) + QStringLiteral("\n\n…（内容过长已截断）"));
    }

    void streamedTextRendersInOneBubble() {
        open();
        // Tokens keep appending to the same bubble until a done event; the next token after it
        // opens a second bubble.
        m_stream->send("token", R"({"text":"正在"})");
        m_stream->send("token", R"({"text":"处理"})");
        QTRY_COMPARE(bodies(), QStringList{"正在处理"});
        m_stream->send("done", "{}");
        m_stream->send("token", R"({"text":"新的"})");
        QTRY_COMPARE(bodies(), (QStringList{"正在处理", "新的"}));
    }

    // The keyboard starts in the input: what is typed lands there, and Enter does not press "关闭".
    void opensReadyForTyping() {
        open();
        auto* input = child<QPlainTextEdit>(QStringLiteral("feedbackInput"));
        QTRY_VERIFY(input->hasFocus());
        // Keys go to whatever holds focus, so if focus sat on the close button, Return would press
        // it and m_closed would become 1.
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("hi"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QCOMPARE(m_closed, 0);
        QTRY_COMPARE(m_server->count(kSend), 1);
    }

    void buttonsAndBanner() {
        open();
        auto* send = child<QPushButton>(QStringLiteral("feedbackSend"));
        auto* handoff = child<QPushButton>(QStringLiteral("feedbackHandoff"));
        auto* banner = child<QLabel>(QStringLiteral("feedbackBanner"));
        QCOMPARE(send->text(), QStringLiteral("发送"));
        QCOMPARE(handoff->text(), QStringLiteral("转人工"));
        QCOMPARE(child<QPlainTextEdit>(QStringLiteral("feedbackInput"))->placeholderText(),
                 QStringLiteral("描述你的问题或反馈…"));
        QVERIFY(!banner->isVisible());

        // Holding the reply keeps the send in flight, so the button stays disabled long enough for
        // the second click to be tested.
        m_server->hold("POST", kSend, FakeReply::json(R"({"ok":true})"));
        child<QPlainTextEdit>(QStringLiteral("feedbackInput"))->setPlainText(QStringLiteral("在吗"));
        QTest::mouseClick(send, Qt::LeftButton);
        QTRY_VERIFY(!send->isEnabled());
        QTest::mouseClick(send, Qt::LeftButton); // disabled: nothing more goes out
        m_server->release("POST", kSend);
        QTRY_VERIFY(send->isEnabled());
        // Two clicks, one request: the disabled button swallowed the second.
        QCOMPARE(m_server->count(kSend), 1);
        // The keyboard is back in the input for the next message.
        QVERIFY(child<QPlainTextEdit>(QStringLiteral("feedbackInput"))->hasFocus());

        // A timeout_handoff event shows the banner as plain text and disables the handoff button,
        // since the handoff is already under way.
        m_stream->send("timeout_handoff", "{}");
        QTRY_VERIFY(banner->isVisible());
        QCOMPARE(banner->text(), QStringLiteral("⏳ 正在为您转接人工同事…"));
        QCOMPARE(banner->textFormat(), Qt::PlainText);
        QVERIFY(!handoff->isEnabled());

        QTest::mouseClick(child<QPushButton>(QStringLiteral("feedbackClose")), Qt::LeftButton);
        // One click calls the close callback exactly once.
        QCOMPARE(m_closed, 1);
    }

    // A tile hands its address as the server gave it to the previewer's way in (which opens only
    // a web address), under a bare file name.
    void tilesOpenThePreviewer() {
        // The first name carries a leading "../" and comes out as the bare "报告.pdf"; the second
        // tile's file address is handed on unchanged, as the server gave it.
        open(R"({"messages":[{"role":"user","content":"","attachments":[)"
             R"({"name":"../报告.pdf","key":"fb/报告.pdf","url":"https:\/\/files.example\/r.pdf"},)"
             R"({"name":"x.pdf","key":"x.pdf","url":"file:\/\/\/etc\/passwd"}]}]})");
        QList<FeedbackAttachmentTile*> tiles;
        QTRY_COMPARE((tiles = m_screen->findChildren<FeedbackAttachmentTile*>()).size(), 2);
        // An empty content makes no text body at all, yet the bubble still carries its role label.
        QCOMPARE(bodies(), QStringList()); // an empty text shows no text
        QCOMPARE(texts(QStringLiteral("bubbleLabel")), QStringList{"我"});
        QTest::mouseClick(tiles[0], Qt::LeftButton);
        QTest::mouseClick(tiles[1], Qt::LeftButton);
        QCOMPARE(m_previews.size(), 2);
        QCOMPARE(m_previews[0].first, QStringLiteral("报告.pdf"));
        QCOMPARE(m_previews[0].second, QStringLiteral("https://files.example/r.pdf"));
        QCOMPARE(m_previews[1].second, QStringLiteral("file:///etc/passwd"));
    }

    // A file tile's name reads in its bubble's colours: white on the user's blue bubble.
    void fileTileNameOnItsBubble_data() {
        QTest::addColumn<QString>("role");
        QTest::addColumn<QString>("bubble");
        QTest::addColumn<QColor>("text");
        QTest::newRow("the user's") << "user"
                                    << "bubbleUser" << QColor(ui::theme::color::textOnBrand);
        QTest::newRow("the assistant's") << "assistant"
                                         << "bubbleAssistant" << QColor(ui::theme::color::textBody);
    }
    void fileTileNameOnItsBubble() {
        QFETCH(QString, role);
        QFETCH(QString, bubble);
        QFETCH(QColor, text);
        // The role is spliced into the history JSON; with no url the attachment shows as a file
        // tile with its name label.
        open(R"({"messages":[{"role":")" + role.toUtf8() +
             R"(","content":"","attachments":[{"name":"需求说明书.docx","key":"fb/a.docx"}]}]})");
        QLabel* name = nullptr;
        QTRY_VERIFY((name = m_screen->findChild<QLabel*>(QStringLiteral("attachmentName"))) &&
                    name->isVisible());
        auto* frame = m_screen->findChild<QFrame*>(bubble);
        QVERIFY(frame);
        const QImage shot = frame->grab().toImage();
        // The grabbed image is in device pixels, so the label's rectangle is scaled by the device
        // pixel ratio to line up on high-DPI screens.
        const QRect area(name->mapTo(frame, QPoint(0, 0)) * shot.devicePixelRatio(),
                         name->size() * shot.devicePixelRatio());
        // Counts pixels whose summed RGB distance from the expected text colour is under 60; for
        // white, a pixel of (230,240,250) scores 25+15+5=45 and counts.
        int inked = 0;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x) {
                const QColor c = shot.pixelColor(x, y);
                if (qAbs(c.red() - text.red()) + qAbs(c.green() - text.green()) +
                        qAbs(c.blue() - text.blue()) <
                    60)
                    ++inked;
            }
        // More than 20 matching pixels means glyphs were drawn in that colour; on failure the
        // count is printed.
        QVERIFY2(inked > 20, qPrintable(QString::number(inked)));
    }

    void imageTiles_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("picture");
        // Both rows serve their bytes from the same address under the same key and content type,
        // so only the bytes decide whether a picture is shown.
        QTest::newRow("a picture") << pngBytes() << true;
        QTest::newRow("not a picture") << QByteArray("garbage") << false;
    }
    void imageTiles() {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, picture);
        m_server->on("GET", "/files/shot", FakeReply::text(bytes, 200, "application/octet-stream"));
        const QByteArray url = (m_server->baseUrl() + QStringLiteral("/files/shot")).toUtf8();
        open(R"({"messages":[{"role":"assistant","attachments":[{"name":"截图","key":"fb/SHOT.PNG","url":")" +
             url + R"("}]}]})");
        FeedbackAttachmentTile* tile = nullptr;
        QTRY_VERIFY((tile = m_screen->findChild<FeedbackAttachmentTile*>()));
        // The tile downloads the file exactly once.
        QTRY_COMPARE(m_server->count("/files/shot"), 1);
        auto* shown = tile->findChild<QLabel*>(QStringLiteral("attachmentPicture"));
        QVERIFY(shown);
        if (picture) {
            QTRY_VERIFY(tile->showsPicture());
            // A decoded picture is shown at the tile's fixed picture height.
            QCOMPARE(shown->height(), FeedbackAttachmentTile::kPictureHeight);
        } else {
            // Bytes that do not decode leave the picture label showing the attachment's name
            // instead.
            QTRY_COMPARE(shown->text(), QStringLiteral("截图"));
            QVERIFY(!tile->showsPicture());
        }
    }

    void chips() {
        open();
        // The directory and the file in it are removed when dir goes out of scope at the end of
        // the test.
        QTemporaryDir dir;
        QFile file(dir.filePath("需求说明.docx"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("x");
        file.close();
        // The upload answers with a key and name; the guest attachment lookup answers with a null
        // url.
        m_server->on("POST", "/vantrel/api/feedback/attachment",
                     FakeReply::json(R"({"key":"k1","name":"需求说明.docx"})"));
        m_server->on("GET", "/vantrel/api/guest/attachment", FakeReply::json(R"({"url":null})"));
        const QString path = file.fileName();
        // The picker is replaced by a coroutine that yields the temporary file's path, so no
        // dialog opens.
        m_screen->state()->setFilePicker([path]() -> QCoro::Task<std::optional<QString>> { co_return path; });
        QTest::mouseClick(child<QToolButton>(QStringLiteral("feedbackAttach")), Qt::LeftButton);
        auto* strip = child<QWidget>(QStringLiteral("feedbackChips"));
        QTRY_VERIFY(strip->isVisible());
        QCOMPARE(texts(QStringLiteral("attachmentChipName")), QStringList{"需求说明.docx"});
        // Removing the only chip hides the strip and empties the pending attachment list.
        QTest::mouseClick(child<QToolButton>(QStringLiteral("removeAttachment")), Qt::LeftButton);
        QTRY_VERIFY(!strip->isVisible());
        QVERIFY(m_screen->state()->pendingAttachments().isEmpty());
    }

    // At the window's smallest size the input row and the header stay whole.
    void fitsTheSmallestWindow() {
        open(
            R"({"messages":[{"role":"assistant","content":"很长的一段回答很长的一段回答很长的一段回答很长的一段回答很长的一段回答很长的一段回答很长的一段回答"}]})");
        // A handoff event shows the banner, adding its height to the header, so the layout is
        // checked at its fullest.
        m_stream->send("handoff", "{}");
        QTRY_VERIFY(child<QLabel>(QStringLiteral("feedbackBanner"))->isVisible());
        const QRect window = m_screen->rect();
        // Each listed widget must be visible and lie wholly inside the screen's rectangle.
        for (const char* name : {"feedbackSend", "feedbackHandoff", "feedbackAttach", "feedbackInput",
                                 "feedbackClose", "feedbackBanner", "feedbackTitle"}) {
            auto* w = child<QWidget>(QString::fromLatin1(name));
            QVERIFY2(w && w->isVisible(), name);
            const QRect r(w->mapTo(m_screen, QPoint(0, 0)), w->size());
            QVERIFY2(window.contains(r), name);
        }
        // An empty input stays a single line, under 60 px tall, leaving room for the bubbles.
        QVERIFY(child<QWidget>(QStringLiteral("feedbackInput"))->height() < 60); // one line when empty
    }
};

// QTEST_MAIN creates the QApplication the widgets need; the moc include is required because the
// Q_OBJECT class is defined in this file.
QTEST_MAIN(TestFeedbackChatScreen)
#include "tst_feedback_chat_screen.moc"
