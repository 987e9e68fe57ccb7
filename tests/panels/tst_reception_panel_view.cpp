// The reception panel's view: the send shortcut, the heading's pill and count, empty lists,
// plain-text transcripts, list keys, the reloads ending with the panel, and the smallest window.

#include "api/user.h"
#include "core/session.h"
#include "panels/loading_stack.h"
#include "panels/reception_panel.h"
#include "support/fake_tenant_server.h"
#include "support/run_task.h"
#include "ui/notice.h"
#include "ui/theme.h"
#include "workbench/body_view.h"

#include <QApplication>
#include <QLabel>
#include <QListView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextDocument>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtTest>
#include <atomic>

using namespace vantrel;
using namespace vantrel::panels;
using vantrel::test::FakeReply;
using vantrel::test::FakeTenantServer;

namespace {

// Qt Test cases that drive a ReceptionPanel against a FakeTenantServer and check what it shows and
// sends. Before each test, init builds a fresh server and Session and registers canned replies for
// the queue, the v-1 transcript and the reply to session 1. The open helper then hosts the panel
// in a window and waits until its first list load ends. Tests act through key presses and mouse
// clicks on children found by object name. They then check labels, the LoadingStack page, the
// panel's state and the requests the server recorded.
const QString kQueue = QStringLiteral("/vantrel/api/reception/queue");
const QString kLeads = QStringLiteral("/vantrel/api/reception/leads");

// Three retries 2 ms apart let a failing request, such as the 503 below, end within a few
// milliseconds. A one-minute reconnect delay keeps device reconnects out of every test's time
// span.
core::Session::Timings quick() {
    using std::chrono::milliseconds;
    core::Session::Timings t;
    t.api.retryDelays = {milliseconds{2}, milliseconds{2}, milliseconds{2}};
    t.device.reconnectDelay = milliseconds{60000};
    return t;
}

// Item 1 needs a person and item 3 has the status "new", so the waiting pill counts 2 of these 3
// items. Item 1's title carries markup to prove it is shown as plain text. Its session_id v-1 and
// id 1 match the messages and reply routes that init registers.
const QByteArray kThree = R"({"items":[{"id":1,"session_id":"v-1","title":"<b>报价</b>","needs_human":true},)"
                          R"({"id":2,"session_id":"v-2","needs_human":false},)"
                          R"({"id":3,"session_id":"v-3","status":"new"}]})";

} // namespace

// Each private slot below runs as its own test, with init before it and cleanup after it.
class TestReceptionPanelView : public QObject {
    Q_OBJECT
    std::unique_ptr<FakeTenantServer> m_server;
    std::shared_ptr<core::Session> m_session;
    std::unique_ptr<QWidget> m_window;
    // Owned by m_window through its layout, so it is valid only while m_window lives.
    ReceptionPanel* m_panel = nullptr;
    // Counts the calls of the back callback handed to the panel; init resets it to 0.
    int m_back = 0;

    // The resize cannot go below the theme's minimum window size set just before it. A failing
    // QVERIFY here returns only from open, not from the calling test.
    void open(QSize size = {900, 600}) {
        m_window = std::make_unique<QWidget>();
        m_window->setMinimumSize(ui::theme::size::windowMinWidth, ui::theme::size::windowMinHeight);
        auto* layout = new QVBoxLayout(m_window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        m_panel = new ReceptionPanel(m_session, [this] { ++m_back; });
        layout->addWidget(m_panel);
        m_window->resize(size);
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        // Waiting for the first load to end lets every test start from a filled list (or a shown
        // failure).
        QTRY_VERIFY(!m_panel->state()->loading());
    }
    // findChild searches every descendant of the panel and returns null if no object has that
    // name. text() dereferences that result unchecked.
    template <typename T> T* child(const QString& name) const { return m_panel->findChild<T*>(name); }
    QString text(const QString& name) const { return child<QLabel>(name)->text(); }
    LoadingStack* listBody() const { return child<LoadingStack>(QStringLiteral("receptionListBody")); }
    // Opens list()[0], which is item 1 (session v-1) with the default queue, so it needs a
    // non-empty list. It returns once the transcript load has ended.
    void openFirst() {
        m_panel->state()->openSession(m_panel->state()->list()[0]);
        QTRY_VERIFY(!m_panel->state()->transcriptLoading());
    }

private slots:
    void init() {
        m_server = std::make_unique<FakeTenantServer>();
        api::User user;
        user.username = QStringLiteral("zhouqiang");
        // The "/vantrel" prefix on the base URL is why every registered route starts with
        // /vantrel/api.
        m_session = core::Session::create(m_server->baseUrl() + QStringLiteral("/vantrel"),
                                          QStringLiteral("tok-1"), user, std::nullopt, quick());
        m_server->on("GET", kQueue, FakeReply::json(kThree));
        m_server->on("GET", "/vantrel/api/reception/session/v-1/messages",
                     FakeReply::json(R"({"messages":[{"role":"user","content":"<i>在吗</i>"},)"
                                     R"({"role":"assistant","content":"您好","sender_user_id":"7"},)"
                                     R"({"role":"assistant","content":"AI 回答"}]})"));
        // The reply route uses the item's id (1), while the messages route above uses its
        // session_id (v-1).
        m_server->on("POST", "/vantrel/api/reception/session/1/reply", FakeReply::json(R"({"ok":true})"));
        m_back = 0;
    }
    // Teardown runs in the reverse order of setup: window, then session, then the server after a
    // short wait.
    void cleanup() {
        m_window.reset();
        m_session.reset();
        // One short turn of the event loop lets deferred deletions and queued events run while the
        // server still exists.
        QTest::qWait(1);
        m_server.reset();
    }

    // With Ctrl or Meta held, Return and keypad Enter both send. Without them, either key only
    // adds a line.
    void sendShortcut_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<bool>("sent");
        QTest::newRow("Ctrl+Enter") << int(Qt::Key_Return) << int(Qt::ControlModifier) << true;
        QTest::newRow("Meta+Enter") << int(Qt::Key_Return) << int(Qt::MetaModifier) << true;
        QTest::newRow("Ctrl+keypad Enter")
            << int(Qt::Key_Enter) << int(Qt::ControlModifier | Qt::KeypadModifier) << true;
        QTest::newRow("Enter alone adds a line") << int(Qt::Key_Return) << int(Qt::NoModifier) << false;
        QTest::newRow("keypad Enter alone adds a line")
            << int(Qt::Key_Enter) << int(Qt::KeypadModifier) << false;
    }
    void sendShortcut() {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(bool, sent);
        open();
        openFirst();
        auto* reply = child<QPlainTextEdit>(QStringLiteral("receptionReply"));
        QVERIFY(reply->isEnabled());
        reply->setFocus();
        reply->setPlainText(QStringLiteral("稍等"));
        // With the cursor at the end, a newline that is not sent lands after the text, giving
        // "稍等\n".
        reply->moveCursor(QTextCursor::End);
        QTest::keyClick(reply, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        const QString path = QStringLiteral("/vantrel/api/reception/session/1/reply");
        if (sent) {
            QTRY_COMPARE(m_server->count(path), 1);
            // The body is a JSON object whose message field holds the typed text. A sent reply
            // also empties the editor.
            QCOMPARE(m_server->last(path)->body, QByteArray(R"({"message":"稍等"})"));
            QCOMPARE(reply->toPlainText(), QString());
        } else {
            // Nothing signals that no request was made, so a fixed 30 ms wait stands in before
            // counting.
            QTest::qWait(30);
            QCOMPARE(m_server->count(path), 0);
            QCOMPARE(reply->toPlainText(), QStringLiteral("稍等\n"));
        }
    }

    void headingCountsAndTexts() {
        open();
        QCOMPARE(text("receptionHeading"), QStringLiteral("待接待会话"));
        QCOMPARE(text("receptionWaitingPill"), QStringLiteral("2")); // needs_human and the status "new"
        QCOMPARE(text("receptionTotal"), QStringLiteral("共 3"));
        QCOMPARE(text("receptionUser"), QStringLiteral("zhouqiang"));
        QCOMPARE(text("receptionTranscriptHeading"), QStringLiteral("← 请在左侧选择一个待接待会话"));
        // With no session opened, the reply editor and resolve button are disabled, but the send
        // button stays enabled.
        QVERIFY(!child<QPlainTextEdit>(QStringLiteral("receptionReply"))->isEnabled());
        QVERIFY(!child<QPushButton>(QStringLiteral("receptionResolve"))->isEnabled());
        QVERIFY(child<QPushButton>(QStringLiteral("receptionSend"))->isEnabled());

        // The leads route is registered only here, just before clicking scope_leads starts that
        // load.
        m_server->on("GET", kLeads, FakeReply::json(R"({"items":[]})"));
        QTest::mouseClick(child<QPushButton>(QStringLiteral("scope_leads")), Qt::LeftButton);
        QTRY_VERIFY(!m_panel->state()->loading());
        QCOMPARE(text("receptionHeading"), QStringLiteral("客户线索"));
        // The leads scope hides the waiting pill, and its empty list shows a message page rather
        // than rows.
        QVERIFY(!child<QLabel>(QStringLiteral("receptionWaitingPill"))->isVisible());
        QCOMPARE(text("receptionTotal"), QStringLiteral("共 0"));
        QCOMPARE(listBody()->page(), LoadingStack::Page::Message);
        QCOMPARE(listBody()->message(), QStringLiteral("暂无官网访客线索"));
        QVERIFY(child<QPushButton>(QStringLiteral("scope_leads"))->isChecked());
        QVERIFY(!child<QPushButton>(QStringLiteral("scope_pending"))->isChecked());
    }

    void emptyPendingList() {
        m_server->on("GET", kQueue, FakeReply::json(R"({"items":[]})"));
        open();
        QCOMPARE(listBody()->message(), QStringLiteral("🎉 暂无待接待会话\n官网访客点「转人工」后会出现在这里"));
        // An empty pending list still shows the pill, with the value 0.
        QCOMPARE(text("receptionWaitingPill"), QStringLiteral("0")); // shown also when 0
        QVERIFY(child<QLabel>(QStringLiteral("receptionWaitingPill"))->isVisible());
    }

    // A queue (or leads) the server could not give is not "暂无待接待会话" ("暂无官网访客线索"): the
    // failure shows with "重试" and no count; "重试" loads the list.
    void aFailedQueueShowsWithRetry_data() {
        QTest::addColumn<QString>("scope");
        QTest::addColumn<QString>("path");
        // True only for the pending scope, where the pill shows again once a load succeeds.
        QTest::addColumn<bool>("pill"); // the scope counts the visitors waiting for a person
        QTest::newRow("pending") << QStringLiteral("pending") << kQueue << true;
        QTest::newRow("leads") << QStringLiteral("leads") << kLeads << false;
    }
    void aFailedQueueShowsWithRetry() {
        QFETCH(QString, scope);
        QFETCH(QString, path);
        QFETCH(bool, pill);
        // A 503 whose error field must appear in the failure text after the fixed prefix.
        m_server->on("GET", path, FakeReply::json(R"({"error":"接待服务维护中"})", 503));
        open();
        // open already loaded the pending scope; any other scope has to be picked by clicking its
        // button first.
        if (scope != u"pending") {
            QTest::mouseClick(child<QPushButton>(QStringLiteral("scope_") + scope), Qt::LeftButton);
            QTRY_VERIFY(!m_panel->state()->loading());
        }
        QCOMPARE(listBody()->page(), LoadingStack::Page::Failure);
        QVERIFY2(listBody()->message().startsWith(QStringLiteral("加载失败：")), qPrintable(listBody()->message()));
        QVERIFY(listBody()->message().contains(QStringLiteral("接待服务维护中")));
        QVERIFY(!child<QLabel>(QStringLiteral("receptionWaitingPill"))->isVisible());
        QVERIFY(!child<QLabel>(QStringLiteral("receptionTotal"))->isVisible());
        // The route is replaced before retrying, so the retry receives an empty list.
        m_server->on("GET", path, FakeReply::json(R"({"items":[]})"));
        QTest::mouseClick(listBody()->findChild<QPushButton*>("retryButton"), Qt::LeftButton);
        // Checked without waiting: the click switches to the spinner at once, before the reply
        // arrives.
        QCOMPARE(listBody()->page(), LoadingStack::Page::Spinner);
        QTRY_COMPARE(listBody()->page(), LoadingStack::Page::Message);
        // The expected empty text is read from the scope's own description, not repeated here.
        QCOMPARE(listBody()->message(), ReceptionPanelState::scopeFor(scope).emptyText);
        QCOMPARE(child<QLabel>(QStringLiteral("receptionWaitingPill"))->isVisible(), pill);
        QCOMPARE(text("receptionTotal"), QStringLiteral("共 0"));
    }

    void transcriptIsPlainText() {
        open();
        openFirst();
        // The heading joins the id and the raw title, and PlainText format keeps the tags as
        // visible characters.
        QCOMPARE(text("receptionTranscriptHeading"), QStringLiteral("会话 #1 · <b>报价</b>"));
        QCOMPARE(child<QLabel>(QStringLiteral("receptionTranscriptHeading"))->textFormat(), Qt::PlainText);
        QStringList contents;
        for (workbench::BodyView* body :
             m_panel->findChildren<workbench::BodyView*>(QStringLiteral("transcriptText"))) {
            QCOMPARE(body->body()->kind(), workbench::RenderedBody::Kind::Plain);
            // Equal document and source text show that the markup in the content was not
            // interpreted.
            QCOMPARE(body->body()->document()->toPlainText(), body->body()->text());
            contents << body->body()->text();
        }
        QCOMPARE(contents, (QStringList{"<i>在吗</i>", "您好", "AI 回答"}));
        QStringList senders;
        for (QLabel* label : m_panel->findChildren<QLabel*>(QStringLiteral("transcriptMeta")))
            senders << label->text().section(QStringLiteral(" · "), 0, 0);
        QCOMPARE(senders, (QStringList{"官网访客", "人工同事", "AI 接待"}));
    }

    // A message longer than the shown limit is cut as the chat timeline cuts it.
    void anOverlongMessageIsCut() {
        // 200000 characters go in, and the expected text is the first 60000 followed by the
        // truncation notice.
        m_server->on("GET", "/vantrel/api/reception/session/v-1/messages",
                     FakeReply::json(R"({"messages":[{"role":"user","content":")" + QByteArray(200000, 'x') +
                                     R"("}]})"));
        open();
        openFirst();
        const auto bodies = m_panel->findChildren<workbench::BodyView*>(QStringLiteral("transcriptText"));
        QCOMPARE(bodies.size(), 1);
        QCOMPARE(bodies.first()->body()->text(),
                 QString(60000, QLatin1Char('x')) + QStringLiteral("\n\n…（内容过长已截断）"));
    }

    void listKeys() {
        open();
        auto* list = child<QListView>(QStringLiteral("receptionQueue"));
        QTRY_VERIFY(list->hasFocus()); // the list takes the keyboard after the first frame
        // From no selection, Up selects the last of the three rows, index 2. Down at the last row
        // stays at 2.
        QTest::keyClick(list, Qt::Key_Up);
        QCOMPARE(m_panel->state()->selectedIndex(), std::optional<int>(2));
        QTest::keyClick(list, Qt::Key_Down);
        QCOMPARE(m_panel->state()->selectedIndex(), std::optional<int>(2));
        QTest::keyClick(list, Qt::Key_Up);
        QCOMPARE(m_panel->state()->selectedIndex(), std::optional<int>(1));
        // Index 1 is the item with id 2 and no title, so the heading is only the number.
        QTRY_COMPARE(text("receptionTranscriptHeading"), QStringLiteral("会话 #2"));
    }

    void transcriptKeysScroll() {
        // Forty messages make the transcript taller than the viewport by more than 200 pixels.
        QByteArrayList many;
        for (int i = 0; i < 40; ++i)
            many << "{\"role\":\"user\",\"content\":\"第 " + QByteArray::number(i) + " 条\"}";
        m_server->on("GET", "/vantrel/api/reception/session/v-1/messages",
                     FakeReply::json("{\"messages\":[" + many.join(',') + "]}"));
        open();
        openFirst();
        auto* transcript = child<QScrollArea>(QStringLiteral("receptionTranscript"));
        QTRY_VERIFY(transcript->verticalScrollBar()->maximum() > 200);
        QCOMPARE(transcript->verticalScrollBar()->value(), 0); // shown from its beginning
        // Clicking the viewport gives the scroll area keyboard focus, which the keys below need.
        QTest::mouseClick(transcript->viewport(), Qt::LeftButton);
        QVERIFY(transcript->hasFocus());
        QTest::keyClick(transcript, Qt::Key_Down);
        // One Down press scrolls by kTranscriptStep pixels. Two Up presses from there would go
        // below 0, so they stop at 0.
        QTRY_COMPARE(transcript->verticalScrollBar()->value(), ReceptionPanel::kTranscriptStep);
        QTest::keyClick(transcript, Qt::Key_Up);
        QTest::keyClick(transcript, Qt::Key_Up);
        QTRY_COMPARE(transcript->verticalScrollBar()->value(), 0); // clamped
    }

    // At the window's smallest size, a reply sent with Ctrl+Enter is re-read with the transcript,
    // which then shows its end: the sent bubble stands whole above the reply bar. Opening the
    // session again shows it from its beginning.
    void replyShowsItsBubbleWhole() {
        // Both handlers share this flag. Once the reply POST sets it, every later transcript read
        // adds a 13th message from a colleague.
        auto replied = std::make_shared<std::atomic<bool>>(false);
        m_server->on("GET", "/vantrel/api/reception/session/v-1/messages",
                     [replied](const test::RecordedRequest&) {
                         QByteArrayList many;
                         for (int i = 0; i < 12; ++i)
                             many << "{\"role\":\"user\",\"content\":\"第 " + QByteArray::number(i) +
                                         " 条：请问你们的私有化部署支持哪些数据库？\"}";
                         if (*replied)
                             many << R"({"role":"assistant","sender_user_id":7,"content":"支持，稍后发您方案。)"
                                     R"(我们会在今天下班前把部署文档和报价单一起发到您的邮箱。"})";
                         return FakeReply::json("{\"messages\":[" + many.join(',') + "]}");
                     });
        m_server->on("POST", "/vantrel/api/reception/session/1/reply", [replied](const test::RecordedRequest&) {
            *replied = true;
            return FakeReply::json(R"({"ok":true})");
        });
        open();
        openFirst();
        auto* transcript = child<QScrollArea>(QStringLiteral("receptionTranscript"));
        QTRY_VERIFY(transcript->verticalScrollBar()->maximum() > 0);
        QCOMPARE(transcript->verticalScrollBar()->value(), 0);

        auto* reply = child<QPlainTextEdit>(QStringLiteral("receptionReply"));
        reply->setFocus();
        reply->setPlainText(QStringLiteral("支持，稍后发您方案。"));
        QTest::keyClick(reply, Qt::Key_Return, Qt::ControlModifier);
        // Returns the last bubble only once 13 exist, that is, after the transcript was re-read
        // with the sent reply.
        const auto lastBubble = [this]() -> QWidget* {
            const QList<QFrame*> bubbles = m_panel->findChildren<QFrame*>(QStringLiteral("transcriptBubble"));
            return bubbles.size() == 13 ? bubbles.last() : nullptr;
        };
        QTRY_VERIFY(lastBubble() && m_panel->state()->transcript().size() == 13);
        QWidget* port = transcript->viewport();
        const auto wholeInView = [&] {
            QWidget* bubble = lastBubble();
            if (!bubble)
                return false;
            // The bubble's rectangle mapped into viewport coordinates; containment means it is
            // fully visible.
            const QRect shown(bubble->mapTo(port, QPoint(0, 0)), bubble->size());
            return port->rect().contains(shown);
        };
        QTRY_VERIFY(wholeInView());
        QTest::qWait(50); // nothing laid out later moves it away
        QVERIFY(wholeInView());

        // Opening the same session again starts it at the top, not at the end shown after sending.
        openFirst();
        QTRY_COMPARE(transcript->verticalScrollBar()->value(), 0);
    }

    void reloadKeepsTheListScrolled() {
        QByteArrayList items;
        // Thirty rows with ids and session ids 0 to 29, enough for a list scroll range over 300
        // pixels.
        for (int i = 0; i < 30; ++i)
            items << "{\"id\":" + QByteArray::number(i) + ",\"session_id\":\"v-" + QByteArray::number(i) +
                         "\"}";
        m_server->on("GET", kQueue, FakeReply::json("{\"items\":[" + items.join(',') + "]}"));
        open();
        QScrollBar* bar = child<QListView>(QStringLiteral("receptionQueue"))->verticalScrollBar();
        QTRY_VERIFY(bar->maximum() > 300);
        bar->setValue(300);
        items.removeFirst(); // one visitor has gone meanwhile
        m_server->on("GET", kQueue, FakeReply::json("{\"items\":[" + items.join(',') + "]}"));
        // Awaiting the reload's task makes the checks below see the 29-item list.
        test::await(m_panel->state()->loadQueue(true));
        QCOMPARE(text("receptionTotal"), QStringLiteral("共 29"));
        // The scroll position stays at 300 even though a row above it has gone.
        QCOMPARE(bar->value(), 300);
    }

    // The panel lives from opening to closing: its reloads end with it.
    void reloadsEndWithThePanel() {
        // Built by hand rather than with open, so the window is not shown yet and no first load is
        // awaited.
        m_window = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(m_window.get());
        m_panel = new ReceptionPanel(m_session, [] {});
        // A 30 ms reload period, so several reloads fit into the waits below.
        m_panel->state()->setTimings({std::chrono::milliseconds{30}});
        layout->addWidget(m_panel);
        QTest::qWait(60);
        // Sixty milliseconds is two periods, and no queue request comes while the panel is hidden.
        QCOMPARE(m_server->count(kQueue), 0); // nothing before it is shown
        m_window->show();
        // Showing the window starts the first load and the periodic reloads.
        QTRY_VERIFY(m_server->count(kQueue) >= 3);
        // Destroying the window deletes the panel it holds.
        m_window.reset();
        // A request already under way may still arrive; after that, nothing more comes.
        QTest::qWait(300);
        const int count = m_server->count(kQueue);
        QTest::qWait(300); // ten periods
        QCOMPARE(m_server->count(kQueue), count);
    }

    void noticesAndBack() {
        open();
        openFirst();
        // Registered after openFirst, so the reload after resolving returns only item 2.
        m_server->on("POST", "/vantrel/api/reception/session/1/resolve", FakeReply::json(R"({"ok":true})"));
        m_server->on("GET", kQueue, FakeReply::json(R"({"items":[{"id":2,"session_id":"v-2"}]})"));
        QTest::mouseClick(child<QPushButton>(QStringLiteral("receptionResolve")), Qt::LeftButton);
        QTRY_COMPARE(ui::Notice::current(m_panel), QStringLiteral("✅ 已解决，访客已收到结束提示"));
        QTRY_COMPARE(text("receptionTranscriptHeading"), QStringLiteral("← 请在左侧选择一个待接待会话"));
        // The reload after resolving shows the one remaining item in the total.
        QTRY_COMPARE(text("receptionTotal"), QStringLiteral("共 1"));
        QTest::mouseClick(child<QToolButton>(QStringLiteral("receptionBack")), Qt::LeftButton);
        // One click calls the back callback exactly once.
        QCOMPARE(m_back, 1);
        QCOMPARE(child<QToolButton>(QStringLiteral("receptionBack"))->toolTip(),
                 QStringLiteral("返回工作台"));
    }

    // Each named control must be visible and lie wholly inside the panel's rectangle. The list
    // pane must also be 300 wide, and the reply editor one line high.
    void fitsTheSmallestWindow() {
        open();
        openFirst();
        const QRect window = m_panel->rect();
        for (const char* name :
             {"receptionBack", "receptionRefresh", "receptionReply", "receptionSend", "receptionResolve",
              "scope_pending", "scope_all", "scope_leads", "receptionTotal", "receptionQueue"}) {
            auto* w = child<QWidget>(QString::fromLatin1(name));
            QVERIFY2(w && w->isVisible(), name);
            QVERIFY2(window.contains(QRect(w->mapTo(m_panel, QPoint(0, 0)), w->size())), name);
        }
        QCOMPARE(child<QWidget>(QStringLiteral("receptionListPane"))->width(), 300);
        QVERIFY(child<QWidget>(QStringLiteral("receptionReply"))->height() < 50); // one line
    }
};

// With QtWidgets included, QTEST_MAIN creates a QApplication and runs every private slot of the
// class. The moc include is needed because the Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(TestReceptionPanelView)
#include "tst_reception_panel_view.moc"
