// The intelligence panel's view against the fake tenant server: the list and the detail with
// their back arrows, the unread dot, the search field, the bookmark toggle, and the analyst's
// button and floating chat (placement at both window sizes, a question and its streamed answer, the
// end of a long answer kept in view).

#include "api/json.h"
#include "panel_session.h"
#include "panels/intel_card_view.h"
#include "panels/intelligence_panel.h"
#include "panels/loading_stack.h"
#include "platform/launcher.h"
#include "support/fake_tenant_server.h"
#include "ui/notice.h"
#include "workbench/message_body.h"

#include <QApplication>
#include <QAction>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTextDocument>
#include <QToolButton>
#include <QtTest>

using namespace vantrel;
using namespace vantrel::panels;
using vantrel::test::FakeReply;
using vantrel::test::FakeTenantServer;
using vantrel::test::sseFrame;

namespace {

const QString kCards = QStringLiteral("/vantrel/api/intel/cards");

QByteArray cardsJson(bool bookmarked) {
    return QStringLiteral(
               R"({"items":[{"id":1,"category":"public","title":"用户集中反馈登录变慢","summary":"安卓端为主",)"
               R"("source":"微博","sourceUrl":"https://news.example.com/1","sentiment":"negative",)"
               R"("impactLevel":"high","isRead":false,"isBookmarked":%1},)"
               R"({"id":2,"category":"industry","title":"行业报告","isRead":true}]})")
        .arg(bookmarked ? "true" : "false")
        .toUtf8();
}

} // namespace

class TestIntelligencePanelView : public QObject {
    Q_OBJECT
    std::unique_ptr<FakeTenantServer> m_server;
    std::shared_ptr<core::Session> m_session;
    std::unique_ptr<IntelligencePanel> m_panel;
    int m_backs = 0;

    void openPanel(QSize size = QSize(900, 600)) {
        m_panel = std::make_unique<IntelligencePanel>(m_session, [this] { ++m_backs; });
        m_panel->resize(size);
        m_panel->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_panel.get()));
        QTRY_COMPARE(cards().size(), 2);
    }
    QList<IntelCardView*> cards() const { return m_panel->findChildren<IntelCardView*>(); }
    template <typename T = QWidget> T* find(const char* name) const {
        return m_panel->findChild<T*>(QString::fromLatin1(name));
    }
    QString title() const { return find<QLabel>("intelTitle")->text(); }
    QString question() const {
        auto* body = find<workbench::BodyView>("analystQuestion");
        return body ? body->body()->text() : QString();
    }

private slots:
    void init() {
        m_server = std::make_unique<FakeTenantServer>();
        m_server->on("GET", kCards, FakeReply::json(cardsJson(false)));
        m_server->on("POST", "/vantrel/api/intel/1/read", FakeReply::json(R"({"ok":true})"));
        m_session = test::panelSession(*m_server);
        m_backs = 0;
    }
    void cleanup() {
        m_panel.reset();
        m_session.reset();
        QTest::qWait(1);
        m_server.reset();
    }

    // The cards' shadows are painted by the list under them rather than by an offscreen effect on
    // each card (which would keep a picture of every card): below a card the list is shaded, and
    // the shade fades out further down.
    void cardShadowsArePaintedByTheList() {
        openPanel(QSize(1400, 900));
        for (IntelCardView* card : cards())
            QVERIFY(!card->graphicsEffect());
        // Once the list has laid the cards out: the shade just below the lowest card.
        const auto shadedBelowLastCard = [this] {
            IntelCardView* last = nullptr;
            for (IntelCardView* card : cards())
                if (!last || card->y() > last->y())
                    last = card;
            const QImage shot = m_panel->grab().toImage();
            const QRect r(last->mapTo(m_panel.get(), QPoint(0, 0)), last->size());
            const QColor under = shot.pixelColor(r.center().x(), r.bottom() + 4);
            const QColor beyond = shot.pixelColor(r.center().x(), r.bottom() + 40);
            return under.lightness() < beyond.lightness();
        };
        QTRY_VERIFY(shadedBelowLastCard());
    }

    // A list the server could not give is not "暂无情报": the failure shows with "重试", which
    // loads the list.
    void aFailedLoadShowsWithRetry() {
        m_server->on("GET", kCards, FakeReply::json(R"({"error":"情报服务维护中"})", 503));
        m_panel = std::make_unique<IntelligencePanel>(m_session, [this] { ++m_backs; });
        m_panel->resize(900, 600);
        m_panel->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_panel.get()));
        auto* body = find<LoadingStack>("intelBody");
        QTRY_COMPARE(body->page(), LoadingStack::Page::Failure);
        QVERIFY2(body->message().startsWith(QStringLiteral("加载失败：")), qPrintable(body->message()));
        QVERIFY(body->message().contains(QStringLiteral("情报服务维护中")));
        m_server->on("GET", kCards, FakeReply::json(cardsJson(false)));
        QTest::mouseClick(body->findChild<QPushButton*>("retryButton"), Qt::LeftButton);
        QTRY_COMPARE(cards().size(), 2);
        QCOMPARE(body->page(), LoadingStack::Page::Body);
    }

    void listDetailAndBack() {
        openPanel();
        QCOMPARE(title(), QStringLiteral("📡 行业情报"));
        QVERIFY(find("intelUnreadDot")->isVisible());
        QVERIFY(find("analystButton")->isVisible());
        QTest::mouseClick(cards().first(), Qt::LeftButton, {}, QPoint(40, 12));
        QTRY_COMPARE(title(), QStringLiteral("📄 情报详情"));
        QCOMPARE(find<QLabel>("intelDetailTitle")->text(), QStringLiteral("用户集中反馈登录变慢"));
        QVERIFY(find("intelDetailOpen")->isVisible());
        QVERIFY(!find("analystButton")->isVisible());
        QVERIFY(!find("intelUnreadDot")->isVisible());

        find<QToolButton>("intelBack")->click();
        QCOMPARE(title(), QStringLiteral("📡 行业情报"));
        QCOMPARE(m_backs, 0);
        find<QToolButton>("intelBack")->click();
        QCOMPARE(m_backs, 1);
    }

    // "查看原文 ›" on a desktop that does not open the address: the panel's window says so.
    void aSourceTheDesktopRefusesSaysSo() {
        QList<QUrl> asked;
        platform::Launcher::setHandler([&asked](const QUrl& url) {
            asked << url;
            return false;
        });
        openPanel();
        QTest::mouseClick(cards().first(), Qt::LeftButton, {}, QPoint(40, 12));
        QTRY_VERIFY(find("intelDetailOpen"));
        QTest::mouseClick(find<QPushButton>("intelDetailOpen"), Qt::LeftButton);
        platform::Launcher::setHandler({});
        QCOMPARE(asked, QList<QUrl>{QUrl(QStringLiteral("https://news.example.com/1"))});
        QCOMPARE(ui::Notice::current(m_panel.get()), QStringLiteral("无法打开：用户集中反馈登录变慢"));
    }

    void detailBookmarkFollowsReload() {
        m_server->on("POST", "/vantrel/api/intel/1/bookmark", FakeReply::json(R"({"bookmarked":true})"));
        openPanel();
        QTest::mouseClick(cards().first(), Qt::LeftButton, {}, QPoint(40, 12));
        QTRY_VERIFY(find("intelDetailBookmark"));
        QCOMPARE(find<QPushButton>("intelDetailBookmark")->text(), QStringLiteral("☆ 收藏"));
        m_server->on("GET", kCards, FakeReply::json(cardsJson(true)));
        find<QPushButton>("intelDetailBookmark")->click();
        QTRY_COMPARE(find<QPushButton>("intelDetailBookmark")->text(), QStringLiteral("★ 已收藏"));
    }

    // The 5-second tick brings the relative times up to date, in the list and in the detail,
    // also when the cards themselves stay the same.
    void timesMoveOnWithTheTick() {
        const QDateTime published(QDate(2026, 3, 2), QTime(9, 0));
        QDateTime now = published.addSecs(20);
        m_server->on(
            "GET", kCards,
            FakeReply::json(QStringLiteral(R"({"items":[{"id":1,"category":"public","title":"登录变慢",)"
                                           R"("publishedAt":"%1","isRead":true}]})")
                                .arg(published.toString(Qt::ISODate))
                                .toUtf8()));
        m_panel = std::make_unique<IntelligencePanel>(m_session, [] {});
        m_panel->state()->setClock([&now] { return now; });
        m_panel->state()->setTimings({std::chrono::milliseconds{20}});
        m_panel->resize(900, 600);
        m_panel->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_panel.get()));
        QTRY_COMPARE(cards().size(), 1);
        auto timeOf = [](QWidget* w) { return w->findChild<QLabel*>(QStringLiteral("intelTime"))->text(); };
        QCOMPARE(timeOf(cards().first()), QStringLiteral("刚刚"));
        now = published.addSecs(10 * 60);
        QTRY_COMPARE(timeOf(cards().first()), QStringLiteral("10分钟前"));

        QTest::mouseClick(cards().first(), Qt::LeftButton, {}, QPoint(40, 12));
        QTRY_VERIFY(find("intelDetailTitle"));
        QWidget* detail = find("intelDetailContent");
        QCOMPARE(timeOf(detail), QStringLiteral("10分钟前"));
        now = published.addSecs(3 * 3600);
        QTRY_COMPARE(timeOf(find("intelDetailContent")), QStringLiteral("3小时前"));
        m_panel.reset(); // before the clock's `now` goes
    }

    void searchAndClear() {
        openPanel();
        auto* search = find<QLineEdit>("intelSearch");
        auto* clear = find<QAction>("intelSearchClear");
        QVERIFY(!clear->isVisible());
        search->insert(QStringLiteral("报告"));
        QTRY_COMPARE(cards().size(), 1);
        QVERIFY(clear->isVisible());
        QVERIFY(find("intelUnreadDot")->isVisible()); // the hidden card is still unread
        search->insert(QStringLiteral("没有"));
        QTRY_COMPARE(find<LoadingStack>("intelBody")->message(), QStringLiteral("暂无情报，稍后自动采集更新"));
        clear->trigger();
        QCOMPARE(search->text(), QString());
        QTRY_COMPARE(cards().size(), 2);
    }

    // The floating chat sits above the button inside the list, shrinking where the window is low.
    void chatPlacement_data() {
        QTest::addColumn<QSize>("window");
        QTest::addColumn<QSize>("chat");
        QTest::newRow("minimum window") << QSize(900, 600) << QSize(360, 600 - 52 - 84 - 12);
        QTest::newRow("large window") << QSize(1400, 900) << QSize(360, 520);
    }
    void chatPlacement() {
        QFETCH(QSize, window);
        QFETCH(QSize, chat);
        openPanel(window);
        QWidget* page = find("intelListPage");
        find<QPushButton>("analystButton")->click();
        QWidget* panel = find("analystChat");
        QTRY_VERIFY(panel->isVisible());
        const QRect card(panel->mapTo(page, QPoint(0, 0)), panel->size());
        QCOMPARE(card.size(), chat);
        QCOMPARE(card.right(), page->width() - 18 - 1);
        QCOMPARE(card.bottom(), page->height() - 84 - 1);
        QVERIFY(card.top() >= 0);
        const QRect button = find("analystButton")->geometry();
        QCOMPARE(button.height(), 56);
        QCOMPARE(button.bottom(), page->height() - 18 - 1);
        QVERIFY(!card.intersects(button));
    }

    void askFromTheChat() {
        m_server->on("POST", "/vantrel/api/intel/consultations", FakeReply::json(R"({"id":5})"));
        auto channel = m_server->sse("POST", "/vantrel/api/intel/consultations/5/ask");
        openPanel();
        m_panel->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_panel.get()));
        // Opened by a click, the chat takes what is typed next, a space too (which, left on the
        // button, would close the chat again).
        QTest::mouseClick(find<QPushButton>("analystButton"), Qt::LeftButton);
        QTRY_VERIFY(find("analystGreeting")->isVisible());
        auto* input = find<QLineEdit>("analystInput");
        QTRY_VERIFY(input->hasFocus());
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("which rival first?"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QVERIFY(find("analystChat")->isVisible());
        QCOMPARE(input->text(), QString());
        QTRY_VERIFY(find("analystQuestion"));
        QCOMPARE(question(), QStringLiteral("which rival first?"));
        QVERIFY(find("analystPending"));
        QVERIFY(!find<QPushButton>("analystSend")->isEnabled());
        QVERIFY(QTest::qWaitFor([&] { return channel->isOpen(); }, 5000));
        channel->send("token", R"({"text":"**竞品 A**"})");
        channel->close();
        QTRY_VERIFY(find<QPushButton>("analystSend")->isEnabled());
        QTRY_VERIFY(find<workbench::MessageBody>("analystAnswer"));
        QCOMPARE(find<workbench::MessageBody>("analystAnswer")->text(), QStringLiteral("**竞品 A**"));

        // "×" then "代阅读": the same conversation.
        find<QPushButton>("analystClose")->click();
        QVERIFY(!find("analystChat")->isVisible());
        find<QPushButton>("analystButton")->click();
        QVERIFY(find("analystChat")->isVisible());
        QCOMPARE(question(), QStringLiteral("which rival first?"));
    }

    // Once an answer taller than the chat has ended, the chat shows its end: the scroll bar at its
    // maximum, and the last turn's bubble down at the bottom of the view, with no blank space
    // under it.
    void anEndedAnswerKeepsItsEndInView_data() {
        QTest::addColumn<QSize>("window");
        QTest::addColumn<int>("pieceSize"); // characters per "token" event; 0: the whole answer at once
        QTest::newRow("minimum window, streamed in pieces") << QSize(900, 600) << 3;
        QTest::newRow("large window, streamed in pieces") << QSize(1400, 900) << 3;
        QTest::newRow("minimum window, in one piece") << QSize(900, 600) << 0;
    }
    void anEndedAnswerKeepsItsEndInView() {
        QFETCH(QSize, window);
        QFETCH(int, pieceSize);
        m_server->on("POST", "/vantrel/api/intel/consultations", FakeReply::json(R"({"id":5})"));
        auto channel = m_server->sse("POST", "/vantrel/api/intel/consultations/5/ask");
        openPanel(window);
        find<QPushButton>("analystButton")->click();
        auto* input = find<QLineEdit>("analystInput");
        input->insert(QStringLiteral("竞品 A 的企业版降价对我们华东区的续约有什么影响？"));
        QTest::keyClick(input, Qt::Key_Return);
        QVERIFY(QTest::qWaitFor([&] { return channel->isOpen(); }, 5000));

        QString answer = QStringLiteral("根据近 7 天收集到的情报：\n\n");
        for (int i = 1; i <= 8; ++i)
            answer += QStringLiteral("%1. **第 %1 点**：竞品 A 以五折价格切入中型企业市场，"
                                     "华东区的续约客户需要在续费期前重点跟进。\n")
                          .arg(i);
        answer += QStringLiteral("\n如需展开某一点，请继续提问。");
        const int step = pieceSize > 0 ? pieceSize : int(answer.size());
        for (int at = 0; at < answer.size(); at += step) {
            channel->send("token", api::dumpJson(api::Json{{"text", answer.mid(at, step).toStdString()}}));
            if (pieceSize > 0)
                QTest::qWait(5); // a few renders while the answer grows
        }
        channel->send("done", "{}");
        channel->close();
        QTRY_VERIFY(find<QPushButton>("analystSend")->isEnabled());
        QTRY_VERIFY(find<workbench::MessageBody>("analystAnswer") &&
                    find<workbench::MessageBody>("analystAnswer")->text() == answer);

        auto* scroll = find<QScrollArea>("analystTurns");
        QScrollBar* bar = scroll->verticalScrollBar();
        QWidget* viewport = scroll->viewport();
        const int margin = scroll->widget()->layout()->contentsMargins().bottom();
        const auto lastTurn = [this] {
            QWidget* last = nullptr;
            for (QWidget* row : m_panel->findChildren<QWidget*>(QStringLiteral("analystTurn")))
                if (!last || row->y() > last->y())
                    last = row;
            return last;
        };
        // The gap between the last bubble's bottom and the view's bottom, less the list's margin.
        const auto blankBelow = [&] {
            QWidget* last = lastTurn();
            const int bottom = last->mapTo(viewport, QPoint(0, last->height())).y();
            return viewport->height() - bottom - margin;
        };
        const auto atEnd = [&] {
            return bar->maximum() > 0 && bar->value() == bar->maximum() && std::abs(blankBelow()) <= 2;
        };
        QTRY_VERIFY2(atEnd(), qPrintable(QStringLiteral("value %1 of %2, %3 px blank below the last turn")
                                             .arg(bar->value())
                                             .arg(bar->maximum())
                                             .arg(blankBelow())));
        QTest::qWait(200); // and it stays there once the last re-layouts have run
        QVERIFY2(atEnd(), qPrintable(QStringLiteral("value %1 of %2, %3 px blank below the last turn")
                                         .arg(bar->value())
                                         .arg(bar->maximum())
                                         .arg(blankBelow())));
        QVERIFY(find("analystQuestion")->mapTo(viewport, QPoint(0, 0)).y() < 0); // the answer fills the view
    }

    // A question that fits on one line keeps one line; a long one wraps inside the chat.
    void questionBubble_data() {
        QTest::addColumn<QString>("question");
        QTest::addColumn<bool>("oneLine");
        QTest::newRow("twelve characters") << QStringLiteral("哪些竞品最值得我们关注呢") << true;
        QTest::newRow("short, with latin") << QStringLiteral("Q3 竞品 A 的动向？") << true;
        QTest::newRow("long") << QStringLiteral(
                                     "请对比竞品 A、竞品 B 和竞品 C 在华东市场最近一个季度的价格策略、"
                                     "渠道布局以及主要客户的变化，并给出我们的应对建议")
                              << false;
    }
    void questionBubble() {
        QFETCH(QString, question);
        QFETCH(bool, oneLine);
        m_server->on("POST", "/vantrel/api/intel/consultations", FakeReply::json(R"({"id":5})"));
        m_server->sse("POST", "/vantrel/api/intel/consultations/5/ask");
        openPanel();
        find<QPushButton>("analystButton")->click();
        auto* input = find<QLineEdit>("analystInput");
        input->insert(question);
        QTest::keyClick(input, Qt::Key_Return);
        workbench::BodyView* label = nullptr;
        QTRY_VERIFY((label = find<workbench::BodyView>("analystQuestion")) && label->isVisible());
        QCOMPARE(label->body()->kind(), workbench::RenderedBody::Kind::Plain);
        QWidget* turns = find<QWidget>("analystTurns");
        const int line = QFontMetrics(label->body()->document()->defaultFont()).lineSpacing();
        QTRY_VERIFY(label->width() > 0 && label->height() >= line);
        if (oneLine)
            QTRY_VERIFY2(label->height() < 2 * line,
                         qPrintable(QStringLiteral("%1 x %2").arg(label->width()).arg(label->height())));
        else
            QTRY_VERIFY(label->height() >= 2 * line);
        const QRect inList(label->mapTo(turns, QPoint(0, 0)), label->size());
        QVERIFY(turns->rect().contains(inList));
    }

    // An answer longer than the shown limit is cut as the chat timeline cuts it.
    void anOverlongAnswerIsCut() {
        m_server->on("POST", "/vantrel/api/intel/consultations", FakeReply::json(R"({"id":5})"));
        auto channel = m_server->sse("POST", "/vantrel/api/intel/consultations/5/ask");
        openPanel();
        find<QPushButton>("analystButton")->click();
        auto* input = find<QLineEdit>("analystInput");
        input->insert(QStringLiteral("全文"));
        QTest::keyClick(input, Qt::Key_Return);
        QVERIFY(QTest::qWaitFor([&] { return channel->isOpen(); }, 5000));
        channel->send("token", R"({"text":")" + QByteArray(200000, 'x') + R"("})");
        channel->close();
        QTRY_VERIFY(find<workbench::MessageBody>("analystAnswer"));
        QTRY_COMPARE(find<workbench::MessageBody>("analystAnswer")->text(),
                     QString(60000, QLatin1Char('x')) + QStringLiteral("\n\n…（内容过长已截断）"));
    }

    // A question of a consultation from the server, longer than the shown limit, is cut as the
    // chat timeline cuts a text.
    void anOverlongQuestionIsCut() {
        m_server->on("GET", "/vantrel/api/intel/consultations/8",
                     FakeReply::json(R"({"messages":[{"role":"user","content":")" + QByteArray(200000, 'x') +
                                     R"("},{"role":"assistant","content":"好的"}]})"));
        openPanel();
        find<QPushButton>("analystButton")->click();
        m_panel->state()->openConsultation(8);
        QTRY_VERIFY(find<workbench::BodyView>("analystQuestion"));
        QCOMPARE(question(), QString(60000, QLatin1Char('x')) + QStringLiteral("\n\n…（内容过长已截断）"));
    }
};

QTEST_MAIN(TestIntelligencePanelView)
#include "tst_intelligence_panel_view.moc"
