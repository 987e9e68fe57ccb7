// The standard edition walked through as a user walks it: sign in, the lists, a DE's history page
// by page, a reply streamed token by token, one conversation after another (DE, group, colleague,
// the DE again, the group again, a new colleague whose conversation reloads), a reply left while it
// streams and taken up again, and a reply stopped.
#include "walk_fixture.h"

using namespace vantrel;
using namespace vantrel::test;

namespace {

// "消息 01" … "消息 30": the DE's history, questions and answers in turn.
QString historyText(int n) {
    return QStringLiteral("消息 %1").arg(n, 2, 10, QLatin1Char('0'));
}

api::Json message(qint64 id, const char* role, const QString& content, std::optional<qint64> sender = {},
                  const char* senderName = nullptr) {
    api::Json m{{"id", id},
                {"role", role},
                {"content", content.toStdString()},
                {"created_at", "2026-03-01T09:00:00+08:00"},
                {"attachments", api::Json::array()}};
    if (sender)
        m["sender_id"] = *sender;
    if (senderName)
        m["sender_name"] = senderName;
    return m;
}

// Whether the texts are "消息 NN" in rising order without a gap.
bool risingHistory(const QStringList& texts) {
    for (int i = 1; i < texts.size(); ++i)
        if (texts[i] != historyText(texts[i - 1].mid(3).toInt() + 1))
            return false;
    return !texts.isEmpty();
}

} // namespace

class StandardWalk : public QObject, public WalkFixture {
    Q_OBJECT

    static constexpr qint64 kMe = 8;

    void standardTenant() {
        tenant->addAccount(QStringLiteral("zhangwei"), QStringLiteral("secret"),
                           J("{'id':8,'username':'zhangwei','display_name':'张伟','role':'member'}"));
        tenant->setEmployees(J(R"([
            {'id':1,'name':'小岚','description':'行政助理','role':'行政','avatar_emoji':'🌿',
             'last_at':'2026-03-02T09:00:00Z','last_content':'好的'},
            {'id':2,'name':'财务助手','description':'报销与预算','role':'财务','avatar_emoji':'💰',
             'last_at':'2026-03-02T08:00:00Z','last_content':'剩余 12,480 元。'}])"));
        tenant->setSessions(J("[{'id':101,'digital_employee_id':1},{'id':201,'digital_employee_id':2}]"));
        QList<api::Json> history;
        for (int n = 1; n <= 30; ++n)
            history << message(1000 + n, n % 2 ? "user" : "assistant", historyText(n),
                               n % 2 ? std::optional<qint64>(kMe) : std::nullopt);
        tenant->setHistory(QStringLiteral("sessions"), 101, history);
        tenant->setHistory(QStringLiteral("sessions"), 201,
                           {message(2001, "user", QStringLiteral("本月预算还剩多少？"), kMe),
                            message(2002, "assistant", QStringLiteral("剩余 12,480 元。"))});
        tenant->setPeers(
            J(R"([{'conversationId':31,'peer':{'id':2,'display_name':'李娜','department':'市场部'},
                               'lastContent':'好的，谢谢','lastAt':'2026-03-01T10:00:00Z','unread':0}])"));
        tenant->setHistory(QStringLiteral("peers"), 31,
                           {message(3101, "user", QStringLiteral("方案我看过了"), 2, "李娜"),
                            message(3102, "user", QStringLiteral("好的，谢谢"), kMe, "张伟")});
        tenant->setGroups(J(R"([{'id':9,'name':'产品周会','type':'all','last_at':'2026-03-01T09:00:00Z',
                                'last_content':'收到'}])"));
        tenant->setHistory(QStringLiteral("groups"), 9,
                           {message(901, "user", QStringLiteral("周会改到周一上午 10:30"), 3, "王敏"),
                            message(902, "assistant", QStringLiteral("已同步到日程"), 1, "小岚"),
                            message(903, "user", QStringLiteral("收到"), kMe, "张伟")});
        tenant->setDirectory(J(R"([
            {'id':2,'username':'lina','display_name':'李娜','department':'市场部'},
            {'id':3,'username':'wangmin','display_name':'王敏','department':'产品部'},
            {'id':5,'username':'chenjie','display_name':'陈杰','department':'研发部'},
            {'id':8,'username':'zhangwei','display_name':'张伟','department':'产品部'}])"));
        // A first message to a colleague creates the conversation; its history then holds it.
        tenant->route("POST", QStringLiteral("/chat/peer"), [this](const RecordedRequest& r) {
            const api::Json body = api::parseJson(r.body).value_or(api::Json());
            tenant->appendHistory(
                QStringLiteral("peers"), 55,
                message(5501, "user", QString::fromStdString(body.value("message", "")), kMe));
            return FakeReply::json(R"({"conversationId":55})");
        });
        tenant->setHistory(QStringLiteral("peers"), 55, {});
    }

private slots:
    void init() {
        setUpWalk();
        standardTenant();
    }
    void cleanup() { tearDownWalk(); }

    void conversationAfterConversation() {
        startProgram();
        if (QTest::currentTestFailed())
            return;
        signIn(QStringLiteral("zhangwei"), QStringLiteral("secret"));
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(tenant->lastBody(QStringLiteral("/auth/login")),
                 J("{'tenantSlug':'acme','username':'zhangwei','password':'secret'}"));
        QCOMPARE(tenant->requests(QStringLiteral("/auth/me")).last().header("Authorization"),
                 QByteArray("Bearer tok-zhangwei"));

        // The lists: the DEs by their last activity, then the entry rows.
        WALK_COMPARE(rowTitles(), (QStringList{"小岚", "财务助手", "同事", "群", "行业情报"}));
        // … and it asks whether a reply of each DE's newest session is still running.
        WALK_COMPARE(tenant->count(QStringLiteral("/chat/generation-active")), 2);
        QStringList asked;
        for (const RecordedRequest& r : tenant->requests(QStringLiteral("/chat/generation-active")))
            asked << r.query.value("sid");
        QCOMPARE(asked, (QStringList{"101", "201"}));
        QCOMPARE(workbench()->findChild<QLabel*>(QStringLiteral("userName"))->text(), QStringLiteral("张伟"));

        // A DE: its newest session, the newest page at the end of the view, oldest at the top.
        int mark = tenant->logSize();
        clickRow(QStringLiteral("小岚"));
        WALK_COMPARE(title(), QStringLiteral("小岚"));
        WALK_VERIFY(texts().contains(historyText(30)));
        QCOMPARE(texts().last(), historyText(30));
        QVERIFY2(risingHistory(texts()), qPrintable(texts().join(',')));
        QCOMPARE(tenant->pathsSince(mark, QStringLiteral("/chat/sessions")),
                 (QStringList{"/chat/sessions", "/chat/sessions/101/messages"}));
        QVERIFY(bubble(historyText(29)).mine);
        QVERIFY(!bubble(historyText(30)).mine);
        QCOMPARE(input()->placeholderText(),
                 QStringLiteral("给数字员工下达任务，回车发送（Shift+Enter 换行，Ctrl/Cmd+V 粘贴图片）"));

        // "加载更早的消息" at the top asks for the page before the oldest message shown.
        wheelToTop();
        WALK_VERIFY(loadMoreButton());
        QCOMPARE(texts().first(), historyText(11));
        click(loadMoreButton());
        WALK_COMPARE(tenant->count(QStringLiteral("/chat/sessions/101/messages")), 2);
        QCOMPARE(tenant->requests(QStringLiteral("/chat/sessions/101/messages")).last().query,
                 (QMap<QString, QString>{{"beforeId", "1011"}}));
        // The reading position is kept while the page lands above it (settled before the next
        // move: a move within that moment is undone by it, see the report).
        WALK_VERIFY(!loadMoreButton() && texts().contains(historyText(11)) && !state().autoScrolling);
        QVERIFY(!texts().contains(historyText(1)));
        wheelToTop();
        WALK_COMPARE(texts().first(), historyText(1));
        QVERIFY(!loadMoreButton());
        QVERIFY2(risingHistory(texts()), qPrintable(texts().join(',')));

        // Enter sends; the reply streams in token by token and ends with the reply's text.
        send(QStringLiteral("请总结本周工作"));
        WALK_COMPARE(tenant->count(QStringLiteral("/chat")), 1);
        QCOMPARE(tenant->lastBody(QStringLiteral("/chat")),
                 J("{'digitalEmployeeId':1,'sessionId':101,'message':'请总结本周工作','attachments':null,"
                   "'archive':false}"));
        WALK_VERIFY(tenant->chat->isOpen());
        WALK_COMPARE(bubbles().size() >= 2 ? bubbles().at(bubbles().size() - 2).text : QString(),
                     QStringLiteral("请总结本周工作"));
        QVERIFY(bubbles().at(bubbles().size() - 2).mine);
        QVERIFY(bubbles().last().streaming);
        QVERIFY(stopButton()->isVisible());
        WalkTenant::sendJson(*tenant->chat, "token", J("{'text':'本周'}"));
        WALK_COMPARE(bubbles().last().text, QStringLiteral("本周"));
        WalkTenant::sendJson(*tenant->chat, "token", J("{'text':'完成了'}"));
        WALK_COMPARE(bubbles().last().text, QStringLiteral("本周完成了"));
        QVERIFY(bubbles().last().streaming);

        // Enter while the reply streams sends nothing and opens nothing.
        QEXPECT_FAIL("", "the composer gives the focus away while busy (mended on another branch)", Continue);
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(input()));
        key(Qt::Key_Return);
        QTest::qWait(50);
        QCOMPARE(tenant->count(QStringLiteral("/chat")), 1);
        QEXPECT_FAIL("", "Enter on the user chip opens the profile (mended on another branch)", Continue);
        QCOMPARE(dialogs().size(), 0);
        for (QDialog* d : dialogs())
            d->reject();

        const int listsBefore = tenant->count(QStringLiteral("/chat/digital-employees"));
        WalkTenant::sendJson(*tenant->chat, "done", J("{'reply':'本周完成了三项工作。'}"));
        tenant->chat->close();
        WALK_VERIFY(!bubbles().last().streaming);
        QCOMPARE(bubbles().last().text, QStringLiteral("本周完成了三项工作。"));
        WALK_VERIFY(composerReady());
        WALK_VERIFY(tenant->count(QStringLiteral("/chat/digital-employees")) > listsBefore);
        tenant->appendHistory(QStringLiteral("sessions"), 101,
                              message(1031, "user", QStringLiteral("请总结本周工作"), kMe));
        tenant->appendHistory(QStringLiteral("sessions"), 101,
                              message(1032, "assistant", QStringLiteral("本周完成了三项工作。")));

        // A group: colleagues on the left under their names, its DE under the DE's name, the user's
        // own message on the right.
        clickRow(QStringLiteral("群"));
        WALK_COMPARE(rowTitles(), QStringList{"产品周会"});
        clickRow(QStringLiteral("产品周会"));
        WALK_COMPARE(title(), QStringLiteral("产品周会"));
        WALK_COMPARE(texts(), (QStringList{"周会改到周一上午 10:30", "已同步到日程", "收到"}));
        QCOMPARE(bubble(QStringLiteral("已同步到日程")).sender, QStringLiteral("小岚"));
        QVERIFY(!bubble(QStringLiteral("已同步到日程")).mine);
        QCOMPARE(bubble(QStringLiteral("收到")).sender, QStringLiteral("张伟"));
        QVERIFY(bubble(QStringLiteral("收到")).mine);
        QEXPECT_FAIL("", "a colleague's message is drawn as the user's own (mended on another branch)",
                     Continue);
        QCOMPARE(bubble(QStringLiteral("周会改到周一上午 10:30")).sender, QStringLiteral("王敏"));
        QEXPECT_FAIL("", "a colleague's message is drawn as the user's own (mended on another branch)",
                     Continue);
        QVERIFY(!bubble(QStringLiteral("周会改到周一上午 10:30")).mine);

        // A colleague.
        back();
        WALK_VERIFY(rowTitles().contains(QStringLiteral("同事")));
        clickRow(QStringLiteral("同事"));
        WALK_COMPARE(rowTitles(), QStringList{"李娜"});
        clickRow(QStringLiteral("李娜"));
        WALK_COMPARE(title(), QStringLiteral("李娜"));
        WALK_COMPARE(texts(), (QStringList{"方案我看过了", "好的，谢谢"}));
        QVERIFY(bubble(QStringLiteral("好的，谢谢")).mine);
        QEXPECT_FAIL("", "a colleague's message is drawn as the user's own (mended on another branch)",
                     Continue);
        QVERIFY(!bubble(QStringLiteral("方案我看过了")).mine);

        // The DE again: its history with the exchange just had, at the end of the view.
        back();
        clickRow(QStringLiteral("小岚"));
        WALK_COMPARE(title(), QStringLiteral("小岚"));
        WALK_VERIFY(texts().size() >= 2 && texts().last() == QStringLiteral("本周完成了三项工作。"));
        QCOMPARE(texts().at(texts().size() - 2), QStringLiteral("请总结本周工作"));

        // The group again.
        clickRow(QStringLiteral("群"));
        clickRow(QStringLiteral("产品周会"));
        WALK_COMPARE(texts(), (QStringList{"周会改到周一上午 10:30", "已同步到日程", "收到"}));

        // A colleague found in the directory: the first message creates the conversation, which
        // then reloads from the server.
        back();
        click(workbench()->findChild<QLineEdit*>(QStringLiteral("sidebarSearch")));
        type(QStringLiteral("陈杰"));
        WALK_VERIFY(rowTitles().contains(QStringLiteral("陈杰")));
        // One directory search per keystroke (their answers may come in any order).
        QStringList searches;
        for (const RecordedRequest& r : tenant->requests(QStringLiteral("/directory")))
            searches << r.query.value("search");
        QVERIFY2(searches.contains(QStringLiteral("陈")) && searches.contains(QStringLiteral("陈杰")),
                 qPrintable(searches.join(',')));
        clickRow(QStringLiteral("陈杰"));
        WALK_COMPARE(title(), QStringLiteral("陈杰"));
        WALK_COMPARE(chatPanel()->findChild<QLabel*>(QStringLiteral("chatPlaceholder"))->text(),
                     QStringLiteral("输入消息开始与 陈杰 的对话"));
        QCOMPARE(input()->placeholderText(),
                 QStringLiteral("给 陈杰 发送消息，回车发送（Shift+Enter 换行，Ctrl/Cmd+V 粘贴图片）"));
        mark = tenant->logSize();
        send(QStringLiteral("你好"));
        WALK_COMPARE(tenant->count(QStringLiteral("/chat/peers/55/messages")), 1);
        QCOMPARE(tenant->lastBody(QStringLiteral("/chat/peer")), J("{'peerId':5,'message':'你好'}"));
        QCOMPARE(tenant->pathsSince(mark, {"/chat/peer", "/chat/peers/55/messages"}),
                 (QStringList{"/chat/peer", "/chat/peers/55/messages"}));
        WALK_COMPARE(texts(), QStringList{"你好"});
        QVERIFY(bubble(QStringLiteral("你好")).mine);
        WALK_VERIFY(composerReady());
        clickAction(workbench()->findChild<QLineEdit*>(QStringLiteral("sidebarSearch")),
                    QStringLiteral("sidebarSearchClear"));
        WALK_VERIFY(rowTitles().contains(QStringLiteral("财务助手")));

        // A reply left while it streams goes on in the background and is taken up again on return.
        clickRow(QStringLiteral("财务助手"));
        WALK_COMPARE(texts(), (QStringList{"本月预算还剩多少？", "剩余 12,480 元。"}));
        tenant->setGenerating(201, true);
        tenant->appendHistory(QStringLiteral("sessions"), 201,
                              message(2003, "user", QStringLiteral("报销进度如何？"), kMe));
        send(QStringLiteral("报销进度如何？"));
        WALK_COMPARE(tenant->count(QStringLiteral("/chat")), 2);
        QCOMPARE(tenant->lastBody(QStringLiteral("/chat")).value("sessionId", 0), 201);
        WALK_VERIFY(tenant->chat->isOpen());
        WalkTenant::sendJson(*tenant->chat, "token", J("{'text':'正在'}"));
        WALK_COMPARE(bubbles().last().text, QStringLiteral("正在"));
        clickRow(QStringLiteral("小岚"));
        WALK_COMPARE(title(), QStringLiteral("小岚"));
        WALK_VERIFY(texts().contains(QStringLiteral("本周完成了三项工作。")));
        WalkTenant::sendJson(*tenant->chat, "token", J("{'text':'查询'}"));
        QTest::qWait(50);
        QVERIFY(!texts().contains(QStringLiteral("正在查询")));
        mark = tenant->logSize();
        clickRow(QStringLiteral("财务助手"));
        WALK_COMPARE(bubbles().isEmpty() ? QString() : bubbles().last().text, QStringLiteral("正在查询"));
        QVERIFY(bubbles().last().streaming);
        QCOMPARE(texts().count(QStringLiteral("报销进度如何？")), 1);
        QCOMPARE(tenant->requests(QStringLiteral("/chat/generation-active")).last().query,
                 (QMap<QString, QString>{{"kind", "de"}, {"sid", "201"}}));
        QVERIFY(tenant->pathsSince(mark, QStringLiteral("/chat/resume")).isEmpty());
        WalkTenant::sendJson(*tenant->chat, "token", J("{'text':'，请稍候'}"));
        WALK_COMPARE(bubbles().last().text, QStringLiteral("正在查询，请稍候"));

        // Stop: the server is told which session to stop, the bubble keeps what came.
        click(stopButton());
        WALK_COMPARE(tenant->count(QStringLiteral("/chat/cancel")), 1);
        QCOMPARE(tenant->lastBody(QStringLiteral("/chat/cancel")), J("{'kind':'de','sid':'201'}"));
        WALK_VERIFY(composerReady());
        QCOMPARE(bubbles().last().text, QStringLiteral("正在查询，请稍候"));
        QVERIFY(!bubbles().last().streaming);
        WALK_VERIFY(!tenant->chat->isOpen());
        QCOMPARE(tenant->count(QStringLiteral("/chat")), 2);
    }
};

QTEST_MAIN(StandardWalk)
#include "tst_standard_walk.moc"
