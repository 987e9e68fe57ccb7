// The standard edition walked through as a user walks it: sign in, the lists, a DE's history page
// by page, a reply streamed token by token, one conversation after another (DE, group, colleague,
// the DE again, the group again, a new colleague whose conversation reloads), a reply left while it
// streams and taken up again, and a reply stopped.
#include "walk_fixture.h"

#include <QScrollArea>
#include <atomic>

using namespace vantrel;
using namespace vantrel::test;

namespace {

// The composer's hint in any conversation that has its id.
const char* const kConversationHint = "给数字员工下达任务，回车发送（Shift+Enter 换行，Ctrl/Cmd+V 粘贴图片）";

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
        tenant->reply("POST", QStringLiteral("/approvals/88/resolve"), J("{'ok':true}"));
    }

    // What the top bar's dialogs and the full-window panels read and write: one pending approval
    // (gone once decided), one task, one event about the approval, one intelligence card and its
    // analyst, one waiting visitor, and the support assistant's guest session.
    std::shared_ptr<SseChannel> feedbackStream;
    void workflowTenant() {
        tenant->setUnread(1);
        tenant->reply("POST", QStringLiteral("/auth/change-password"), J("{'ok':true}"));
        auto decided = std::make_shared<std::atomic<bool>>(false);
        tenant->route("GET", QStringLiteral("/approvals"), [decided](const RecordedRequest&) {
            return FakeReply::json(*decided
                                       ? "[]"
                                       : api::dumpJson(J("[{'id':77,'title':'采购单：显示器 2 台',"
                                                         "'description':'合计 3,600 元','status':'pending',"
                                                         "'canApprove':true,'de_name':'财务助手'}]")));
        });
        tenant->route("POST", QStringLiteral("/approvals/77/resolve"), [decided](const RecordedRequest&) {
            *decided = true;
            return FakeReply::json(R"({"ok":true})");
        });
        tenant->reply("GET", QStringLiteral("/approvals/77"),
                      J("{'id':77,'title':'采购单：显示器 2 台','status':'approved','comments':[],"
                        "'attachments':[{'name':'采购单.pdf','size':2048,"
                        "'url':'https://files.example/a/77.pdf?sig=s3cret'}]}"));
        tenant->reply("GET", QStringLiteral("/tasks"),
                      J("{'cards':[{'id':5,'title':'整理本周周报','digital_employee_id':1,'status':'running',"
                        "'priority':'high','created_at':'2026-03-02T08:00:00Z'}]}"));
        tenant->reply(
            "GET", QStringLiteral("/notifications"),
            J("[{'id':5,'title':'待审批：采购单','body':'财务助手提交了采购单','link':'approval:77',"
              "'created_at':'2026-03-02T08:10:00Z'}]"));
        tenant->reply("POST", QStringLiteral("/notifications/5/read"), J("{'ok':true}"));
        tenant->reply(
            "GET", QStringLiteral("/intel/cards"),
            J("{'items':[{'id':11,'category':'competitor','title':'竞品 A 发布新品',"
              "'summary':'首发价下调 15%','source':'行业快讯','publishedAt':'2026-03-02T07:00:00Z'}]}"));
        tenant->reply("GET", QStringLiteral("/intel/consultations"), J("{'items':[]}"));
        tenant->reply("POST", QStringLiteral("/intel/consultations"), J("{'id':3}"));
        tenant->route("POST", QStringLiteral("/intel/consultations/3/ask"), [](const RecordedRequest&) {
            return FakeReply::sse(sseFrame("token", R"({"text":"以价换量，"})") +
                                  sseFrame("token", R"({"text":"首发降价 15%。"})") + sseFrame("done", "{}"));
        });
        tenant->reply(
            "GET", QStringLiteral("/reception/queue"),
            J("{'isReceptionist':true,'items':[{'id':'v1','session_id':'v1','visitor_name':'访客 A',"
              "'company':'星河科技','last_content':'你们支持私有化部署吗？',"
              "'updated_at':'2026-03-02T08:30:00Z','needs_human':true,'status':'new'}]}"));
        tenant->reply("GET", QStringLiteral("/reception/session/v1/messages"),
                      J("{'messages':[{'role':'visitor','content':'你们支持私有化部署吗？',"
                        "'created_at':'2026-03-02T08:30:00Z'}]}"));
        tenant->reply("POST", QStringLiteral("/reception/session/v1/reply"), J("{'ok':true}"));
        tenant->reply("POST", QStringLiteral("/feedback/session"), J("{'sessionId':9,'token':'g-9'}"));
        tenant->acceptToken(QStringLiteral("g-9"));
        tenant->reply("GET", QStringLiteral("/feedback/messages"), J("{'messages':[]}"));
        feedbackStream = server->sse("GET", WalkTenant::api(QStringLiteral("/guest/session/9/stream")));
        tenant->reply("POST", QStringLiteral("/guest/session/9/message"), J("{'ok':true}"));
    }

    // The row the sidebar highlights, as its delegate draws it: the cursor's row, else the
    // conversation that is open.
    QString highlightedRow() const {
        workbench::SidebarList* list = sidebarList();
        if (!list || !list->isVisible())
            return {};
        const QList<workbench::ListRow>& rows = static_cast<workbench::SidebarModel*>(list->model())->rows();
        const int cursor = state().lists().rowCursor();
        for (int i = 0; i < rows.size(); ++i)
            if (cursor == -1 ? rows[i].selected : i == cursor)
                return rows[i].title;
        return {};
    }

    // The reception panel opened from the sidebar, and its one waiting visitor's session in it.
    void openWaitingVisitor() {
        clickRow(QStringLiteral("官网接待"));
        QAbstractItemView* queue = nullptr;
        WALK_VERIFY((queue = visible<QAbstractItemView>(QStringLiteral("receptionQueue"))) &&
                    queue->model()->rowCount() == 1);
        clickListRow(queue, 0);
    }

private slots:
    void init() {
        setUpWalk();
        standardTenant();
    }
    void cleanup() { tearDownWalk(); }

    void conversationAfterConversation() {
        if (!startSignedIn(QStringLiteral("zhangwei"), QStringLiteral("secret")))
            return;
        QCOMPARE(tenant->lastBody(QStringLiteral("/auth/login")),
                 J("{'tenantSlug':'acme','username':'zhangwei','password':'secret'}"));
        QCOMPARE(tenant->requests(QStringLiteral("/auth/me")).last().header("Authorization"),
                 "Bearer " + tenant->tokenOf(QStringLiteral("zhangwei")).toUtf8());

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
        QCOMPARE(input()->placeholderText(), QString::fromUtf8(kConversationHint));

        // "加载更早的消息" at the top asks for the page before the oldest message shown.
        wheelToTop();
        WALK_VERIFY(loadMoreButton());
        QCOMPARE(texts().first(), historyText(11));
        click(loadMoreButton());
        WALK_COMPARE(tenant->count(QStringLiteral("/chat/sessions/101/messages")), 2);
        QCOMPARE(tenant->requests(QStringLiteral("/chat/sessions/101/messages")).last().query,
                 (QMap<QString, QString>{{"beforeId", "1011"}}));
        // The reading position is kept while the page lands above it; the user's own move right
        // after is not undone by the position being put back while the page's rows are measured.
        WALK_VERIFY(!loadMoreButton() && texts().contains(historyText(11)) &&
                    state().conversation().entries().size() == 30);
        QVERIFY(!texts().contains(historyText(1)));
        wheelToTop();
        WALK_COMPARE(texts().first(), historyText(1));
        WALK_VERIFY(!state().conversation().autoScrolling());
        QTest::qWait(700); // longer than the putting back lasts
        QCOMPARE(texts().first(), historyText(1));
        QVERIFY(!loadMoreButton());
        QVERIFY2(risingHistory(texts()), qPrintable(texts().join(',')));

        // Enter sends; the reply streams in token by token and ends with the reply's text.
        send(QStringLiteral("请总结本周工作"));
        expectPost(QStringLiteral("/chat"), 1,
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
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(input()));
        key(Qt::Key_Return);
        QTest::qWait(50);
        QCOMPARE(tenant->count(QStringLiteral("/chat")), 1);
        QCOMPARE(dialogs().size(), 0);

        // An approval asked for on the way: its card decides once, however fast it is clicked,
        // and stays usable once the decision is taken.
        WalkTenant::sendJson(
            *tenant->chat, "approval",
            J("{'id':88,'title':'报销审批','description':'差旅 1,200 元','status':'pending'}"));
        const auto approve = [this]() -> QAbstractButton* {
            QWidget* card = shownIn(timeline(), QStringLiteral("approvalCard"));
            return card ? card->findChild<QAbstractButton*>(QStringLiteral("approveButton")) : nullptr;
        };
        WALK_VERIFY(approve());
        QCOMPARE(shownText(shownIn(timeline(), QStringLiteral("approvalTitle"))), QStringLiteral("报销审批"));
        click(approve());
        QTest::mouseClick(approve(), Qt::LeftButton, {}, approve()->rect().center());
        WALK_COMPARE(notice(), QStringLiteral("已批准"));
        QCOMPARE(tenant->count(QStringLiteral("/approvals/88/resolve")), 1);
        QCOMPARE(tenant->lastBody(QStringLiteral("/approvals/88/resolve")), J("{'decision':'approved'}"));
        WALK_VERIFY(approve() && approve()->isEnabled());
        QVERIFY(bubbles().last().streaming);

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
        WALK_COMPARE(input()->placeholderText(), QString::fromUtf8(kConversationHint));
        WALK_COMPARE(texts(), (QStringList{"周会改到周一上午 10:30", "已同步到日程", "收到"}));
        QCOMPARE(bubble(QStringLiteral("已同步到日程")).sender, QStringLiteral("小岚"));
        QVERIFY(!bubble(QStringLiteral("已同步到日程")).mine);
        QCOMPARE(bubble(QStringLiteral("收到")).sender, QStringLiteral("张伟"));
        QVERIFY(bubble(QStringLiteral("收到")).mine);
        QCOMPARE(bubble(QStringLiteral("周会改到周一上午 10:30")).sender, QStringLiteral("王敏"));
        QVERIFY(!bubble(QStringLiteral("周会改到周一上午 10:30")).mine);

        // A colleague.
        back();
        WALK_VERIFY(rowTitles().contains(QStringLiteral("同事")));
        clickRow(QStringLiteral("同事"));
        WALK_COMPARE(rowTitles(), QStringList{"李娜"});
        clickRow(QStringLiteral("李娜"));
        WALK_COMPARE(title(), QStringLiteral("李娜"));
        WALK_COMPARE(input()->placeholderText(),
                     QStringLiteral("给 李娜 发送消息，回车发送（Shift+Enter 换行，Ctrl/Cmd+V 粘贴图片）"));
        WALK_COMPARE(texts(), (QStringList{"方案我看过了", "好的，谢谢"}));
        QVERIFY(bubble(QStringLiteral("好的，谢谢")).mine);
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

        // A message that names no digital employee: its reply row waits with the typing dots, and
        // once the group's stream ends without an answer no empty row stays under the message.
        auto groupReply = server->sse("POST", WalkTenant::api(QStringLiteral("/chat/group/9/message")));
        send(QStringLiteral("大家周一见"));
        WALK_VERIFY(groupReply->isOpen());
        WALK_VERIFY(!bubbles().isEmpty() && bubbles().last().streaming);
        QCOMPARE(bubbles().last().sender, QStringLiteral("数字员工"));
        WalkTenant::sendJson(*groupReply, "done", J("{'reply':''}"));
        groupReply->close();
        WALK_VERIFY(composerReady());
        WALK_COMPARE(texts(), (QStringList{"周会改到周一上午 10:30", "已同步到日程", "收到", "大家周一见"}));
        QCOMPARE(bubbles().last().sender, QStringLiteral("张伟"));
        QVERIFY(bubbles().last().mine);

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
        expectPost(QStringLiteral("/chat/cancel"), 1, J("{'kind':'de','sid':'201'}"));
        WALK_VERIFY(composerReady());
        WALK_VERIFY(!bubbles().last().streaming);
        QCOMPARE(bubbles().last().text, QStringLiteral("正在查询，请稍候"));
        WALK_VERIFY(!tenant->chat->isOpen());
        QCOMPARE(tenant->count(QStringLiteral("/chat")), 2);

        // Stopped before its first word, a reply leaves no empty bubble under the question; what
        // the server kept of it, told as a live event, shows in a bubble of its own with its text.
        send(QStringLiteral("再查一次"));
        WALK_COMPARE(tenant->count(QStringLiteral("/chat")), 3);
        WALK_VERIFY(tenant->chat->isOpen());
        click(stopButton());
        WALK_VERIFY(composerReady());
        WALK_COMPARE(bubbles().last().text, QStringLiteral("再查一次"));
        WalkTenant::sendJson(*tenant->events, "message",
                             J("{'type':'chat_sync','scope':'dm','sessionId':'201','messageId':2090,"
                               "'senderType':'agent','content':'正在'}"));
        WALK_COMPARE(bubbles().last().text, QStringLiteral("正在"));
    }

    // A DE asks to run commands on this computer (one let run, one refused), asks a question that
    // is answered in the sheet, and a message is forwarded to a colleague.
    void commandsQuestionAndForward() {
        const QString played = dir->filePath(QStringLiteral("powershell-args.json"));
        qputenv("VANTREL_FAKE_POWERSHELL_ARGS", played.toUtf8());
        qputenv("VANTREL_FAKE_POWERSHELL_PLAY", "out 2026-03-02 09:00\\n\nerr 提示\\n\nexit 0");
        if (!startSignedIn(QStringLiteral("zhangwei"), QStringLiteral("secret")))
            return;
        WALK_VERIFY(tenant->device->isOpen() && tenant->events->isOpen());

        // Let run: the confirmation shows what will run; the output shows as it comes and goes to
        // the server piece by piece before the result.
        WalkTenant::sendJson(*tenant->device, "local_tool_invoke",
                             J("{'toolCallId':'run-1','command':'Get-Date','display':'查看系统时间',"
                               "'rationale':'生成日报需要当前时间'}"));
        QDialog* confirm = nullptr;
        WALK_VERIFY((confirm = visible<QDialog>(QStringLiteral("localToolConfirmDialog"))));
        QCOMPARE(shownText(confirm->findChild<QWidget*>(QStringLiteral("localToolHeading"))),
                 QStringLiteral("查看系统时间"));
        QCOMPARE(shownText(confirm->findChild<QWidget*>(QStringLiteral("localToolRationale"))),
                 QStringLiteral("生成日报需要当前时间"));
        QCOMPARE(shownText(confirm->findChild<QWidget*>(QStringLiteral("localToolCommand"))),
                 QStringLiteral("Get-Date"));
        auto* run = confirm->findChild<QAbstractButton*>(QStringLiteral("runButton"));
        WALK_VERIFY(run->isEnabled());
        click(run);
        QDialog* progress = nullptr;
        WALK_VERIFY((progress = visible<QDialog>(QStringLiteral("localToolProgressDialog"))));
        WALK_COMPARE(progress->findChild<QLabel*>(QStringLiteral("localToolTitle"))->text(),
                     QStringLiteral("本机执行完成（退出码 0）"));
        // Standard output and standard error, each as it came (the two pipes keep no order between
        // them).
        const QString output =
            progress->findChild<QPlainTextEdit*>(QStringLiteral("localToolOutput"))->toPlainText();
        QVERIFY2(output == QStringLiteral("2026-03-02 09:00\n提示\n") ||
                     output == QStringLiteral("提示\n2026-03-02 09:00\n"),
                 qPrintable(output));
        expectPost(QStringLiteral("/agent/client/tool-result"), 1,
                   J("{'toolCallId':'run-1','code':0,'stdout':'2026-03-02 09:00\\n','stderr':'提示\\n'}"));
        QList<api::Json> pieces;
        for (const RecordedRequest& r : tenant->requests(QStringLiteral("/agent/client/tool-stream")))
            pieces << api::parseJson(r.body).value_or(api::Json());
        QCOMPARE(pieces.size(), 2);
        QVERIFY(pieces.contains(J("{'toolCallId':'run-1','chunk':'2026-03-02 09:00\\n','stream':'stdout'}")));
        QVERIFY(pieces.contains(J("{'toolCallId':'run-1','chunk':'提示\\n','stream':'stderr'}")));
        QFile args(played);
        QVERIFY(args.open(QIODevice::ReadOnly));
        QCOMPARE(api::parseJson(args.readAll()).value_or(api::Json()), J("['-Command','Get-Date']"));
        args.close();
        QFile::remove(played);
        click(progress->findChild<QAbstractButton*>(QStringLiteral("closeButton")));
        WALK_VERIFY(!visible<QDialog>(QStringLiteral("localToolProgressDialog")));

        // Refused: the server hears so, and nothing runs.
        WalkTenant::sendJson(*tenant->device, "local_tool_invoke",
                             J("{'toolCallId':'run-2','command':'Remove-Item C:/data -Recurse'}"));
        WALK_VERIFY((confirm = visible<QDialog>(QStringLiteral("localToolConfirmDialog"))));
        QCOMPARE(shownText(confirm->findChild<QWidget*>(QStringLiteral("localToolHeading"))),
                 QStringLiteral("执行命令：Remove-Item C:/data -Recurse"));
        click(confirm->findChild<QAbstractButton*>(QStringLiteral("rejectButton")));
        expectPost(QStringLiteral("/agent/client/tool-result"), 2,
                   J("{'toolCallId':'run-2','code':1,'stdout':'','stderr':'用户已拒绝在本机执行该操作'}"));
        QCOMPARE(tenant->count(QStringLiteral("/agent/client/tool-stream")), 2);
        QVERIFY(!QFile::exists(played));
        QVERIFY(dialogs().isEmpty());

        // A question of the open DE conversation: the sheet offers its options, a tap answers it.
        clickRow(QStringLiteral("小岚"));
        WALK_VERIFY(texts().contains(historyText(30)));
        WALK_COMPARE(tenant->count(QStringLiteral("/chat/pending-questions")), 1);
        QCOMPARE(
            tenant->requests(QStringLiteral("/chat/pending-questions")).last().query.value("conversationId"),
            QStringLiteral("101"));
        WalkTenant::sendJson(
            *tenant->events, "message",
            J("{'type':'agent_question','toolCallId':'tool-q1','conversationId':'101','deId':'1',"
              "'request':{'question':'报告用什么格式？','header':'格式',"
              "'options':[{'label':'PDF','value':'pdf'},{'label':'Word','value':'docx'}]}}"));
        QWidget* sheet = nullptr;
        WALK_VERIFY((sheet = visible<QWidget>(QStringLiteral("questionSheet"))));
        auto* options = sheet->findChild<QAbstractItemView*>(QStringLiteral("questionOptions"));
        QCOMPARE(listRows(options), (QStringList{QStringLiteral("报告用什么格式？"), QStringLiteral("PDF"),
                                                 QStringLiteral("Word")}));
        clickListRow(options, 2);
        expectPost(QStringLiteral("/chat/answer-question"), 1,
                   J("{'toolCallId':'tool-q1','answers':{'格式':'docx'},'conversationId':'101'}"));
        WALK_VERIFY(!visible<QWidget>(QStringLiteral("questionSheet")));

        // Forwarding a message: the context menu of its bubble, the sheet of targets, a tap.
        workbench::MessageRow* row = rowOf(historyText(30));
        QVERIFY(row);
        rightClick(row, row->bodyView()->geometry().center());
        chooseInMenu(QStringLiteral("forwardAction"));
        QWidget* forward = nullptr;
        WALK_VERIFY((forward = visible<QWidget>(QStringLiteral("forwardSheet"))));
        QStringList targets;
        QAbstractButton* lina = nullptr;
        for (QAbstractButton* b : forward->findChildren<QAbstractButton*>(QStringLiteral("forwardTarget"))) {
            const QString mark = shownText(b->findChild<QLabel*>(QStringLiteral("forwardTargetMark")));
            targets << (mark.isEmpty() ? b->text() : mark + QLatin1Char(' ') + b->text());
            if (b->text().contains(QStringLiteral("李娜")))
                lina = b;
        }
        QCOMPARE(targets, (QStringList{"🌿 小岚", "💰 财务助手", "李娜", "产品周会"}));
        WALK_VERIFY(lina->isVisible());
        click(lina);
        expectPost(QStringLiteral("/chat/peer"), 1, J("{'peerId':2,'message':'消息 30'}"));
        WALK_COMPARE(notice(), QStringLiteral("已转发到 李娜"));
        QCOMPARE(title(), QStringLiteral("小岚"));
        QCOMPARE(texts().last(), historyText(30));
        QVERIFY(!visible<QWidget>(QStringLiteral("forwardSheet")));
    }

    // After a send the conversation moves to the top of the sidebar, and the highlight moves with
    // it; the arrow keys go on from there. A message written elsewhere moves the open conversation
    // again, and the highlight stays on it.
    void sidebarHighlightFollowsTheConversation() {
        if (!startSignedIn(QStringLiteral("zhangwei"), QStringLiteral("secret")))
            return;
        WALK_COMPARE(rowTitles(), (QStringList{"小岚", "财务助手", "同事", "群", "行业情报"}));
        clickRow(QStringLiteral("小岚"));
        WALK_COMPARE(title(), QStringLiteral("小岚"));
        clickRow(QStringLiteral("财务助手"));
        WALK_COMPARE(title(), QStringLiteral("财务助手"));
        WALK_COMPARE(texts(), (QStringList{"本月预算还剩多少？", "剩余 12,480 元。"}));
        QCOMPARE(highlightedRow(), QStringLiteral("财务助手"));

        send(QStringLiteral("报销进度如何？"));
        WALK_VERIFY(tenant->chat->isOpen());
        // The server now lists 财务助手 as the newest conversation.
        tenant->setEmployees(J(R"([
            {'id':1,'name':'小岚','last_at':'2026-03-02T09:00:00Z','last_content':'好的'},
            {'id':2,'name':'财务助手','last_at':'2026-03-02T10:00:00Z','last_content':'已提交财务审核。'}])"));
        WalkTenant::sendJson(*tenant->chat, "done", J("{'reply':'已提交财务审核。'}"));
        tenant->chat->close();
        WALK_VERIFY(composerReady());
        WALK_COMPARE(rowTitles(), (QStringList{"财务助手", "小岚", "同事", "群", "行业情报"}));
        QCOMPARE(highlightedRow(), QStringLiteral("财务助手"));
        QCOMPARE(title(), QStringLiteral("财务助手"));

        // Down from the open conversation: the next row, 小岚, opens and is highlighted.
        sidebarList()->setFocus();
        WALK_VERIFY(sidebarList()->hasFocus());
        key(Qt::Key_Down);
        WALK_COMPARE(title(), QStringLiteral("小岚"));
        QCOMPARE(highlightedRow(), QStringLiteral("小岚"));

        // A message to 小岚 written on another device moves it to the top: the highlight goes along.
        tenant->setEmployees(J(R"([
            {'id':1,'name':'小岚','last_at':'2026-03-02T11:00:00Z','last_content':'另一台电脑上的消息'},
            {'id':2,'name':'财务助手','last_at':'2026-03-02T10:00:00Z','last_content':'已提交财务审核。'}])"));
        WalkTenant::sendJson(*tenant->events, "notification", J("{'type':'notification'}"));
        WALK_COMPARE(rowTitles(), (QStringList{"小岚", "财务助手", "同事", "群", "行业情报"}));
        QCOMPARE(highlightedRow(), QStringLiteral("小岚"));
        QCOMPARE(title(), QStringLiteral("小岚"));
    }

    // A conversation opened from elsewhere (a task, the inbox) takes the highlight to its row,
    // and the arrow keys go on from there; one that the pane shown does not list leaves no row
    // highlighted there, and its own row is highlighted in its pane.
    void everyOpeningPutsTheHighlightOnItsRow() {
        workflowTenant();
        tenant->reply("GET", QStringLiteral("/notifications"),
                      J("[{'id':6,'title':'李娜提到了你','link':'dm:31','read_at':null}]"));
        tenant->reply("POST", QStringLiteral("/notifications/6/read"), J("{'ok':true}"));
        tenant->reply("GET", QStringLiteral("/reception/queue"), J("{'isReceptionist':false,'items':[]}"));
        if (!startSignedIn(QStringLiteral("zhangwei"), QStringLiteral("secret")))
            return;
        WALK_COMPARE(rowTitles(), (QStringList{"小岚", "财务助手", "同事", "群", "行业情报"}));
        clickRow(QStringLiteral("财务助手"));
        WALK_COMPARE(title(), QStringLiteral("财务助手"));
        QCOMPARE(highlightedRow(), QStringLiteral("财务助手"));

        // Task 5 belongs to 小岚.
        clickNamed(QStringLiteral("taskBoardButton"));
        QDialog* board = nullptr;
        WALK_VERIFY((board = visible<QDialog>(QStringLiteral("taskBoardDialog"))));
        QWidget* task = nullptr;
        WALK_VERIFY((task = board->findChild<QWidget*>(QStringLiteral("taskCard"))) && task->isVisible());
        click(task);
        QDialog* detail = nullptr;
        WALK_VERIFY((detail = visible<QDialog>(QStringLiteral("taskDetailDialog"))));
        click(detail->findChild<QAbstractButton*>(QStringLiteral("openSessionButton")));
        WALK_VERIFY(dialogs().isEmpty());
        WALK_COMPARE(title(), QStringLiteral("小岚"));
        WALK_COMPARE(highlightedRow(), QStringLiteral("小岚"));
        activate(root.get());
        sidebarList()->setFocus();
        WALK_VERIFY(sidebarList()->hasFocus());
        key(Qt::Key_Down);
        WALK_COMPARE(title(), QStringLiteral("财务助手"));
        QCOMPARE(highlightedRow(), QStringLiteral("财务助手"));

        // The inbox opens the conversation with 李娜, which the main pane does not list.
        clickNamed(QStringLiteral("inboxButton"));
        QDialog* inbox = nullptr;
        WALK_VERIFY((inbox = visible<QDialog>(QStringLiteral("inboxDialog"))));
        QWidget* event = nullptr;
        WALK_VERIFY((event = inbox->findChild<QWidget*>(QStringLiteral("eventCard"))) && event->isVisible());
        click(event);
        WALK_VERIFY(dialogs().isEmpty());
        WALK_COMPARE(title(), QStringLiteral("李娜"));
        WALK_COMPARE(highlightedRow(), QString());
        clickRow(QStringLiteral("同事"));
        WALK_COMPARE(rowTitles(), QStringList{"李娜"});
        QCOMPARE(highlightedRow(), QStringLiteral("李娜"));
    }

    // The reception panel in the smallest window: a reply sent with Ctrl+Enter shows whole at
    // the end of the transcript once it has been read back.
    void receptionReplyInTheSmallestWindow() {
        workflowTenant();
        auto replied = std::make_shared<std::atomic<bool>>(false);
        tenant->route("GET", QStringLiteral("/reception/session/v1/messages"), [replied](const RecordedRequest&) {
            api::Json messages = api::Json::array();
            for (int i = 1; i <= 10; ++i)
                messages.push_back({{"role", "user"},
                                    {"content", QStringLiteral("第 %1 个问题：你们支持私有化部署吗？").arg(i).toStdString()},
                                    {"created_at", "2026-03-02T08:30:00Z"}});
            if (*replied)
                messages.push_back({{"role", "assistant"},
                                    {"sender_user_id", 8},
                                    {"content", "支持，稍后发您方案。部署文档和报价单会在今天下班前发到您的邮箱。"},
                                    {"created_at", "2026-03-02T08:40:00Z"}});
            return FakeReply::json(api::dumpJson(api::Json{{"messages", messages}}));
        });
        tenant->route("POST", QStringLiteral("/reception/session/v1/reply"), [replied](const RecordedRequest&) {
            *replied = true;
            return FakeReply::json(R"({"ok":true})");
        });
        if (!startSignedIn(QStringLiteral("zhangwei"), QStringLiteral("secret")))
            return;
        root->resize(900, 600);
        WALK_COMPARE(root->size(), QSize(900, 600));
        clickRow(QStringLiteral("小岚"));
        WALK_COMPARE(title(), QStringLiteral("小岚"));
        openWaitingVisitor();
        if (QTest::currentTestFailed())
            return;
        QScrollArea* transcript = nullptr;
        WALK_VERIFY((transcript = visible<QScrollArea>(QStringLiteral("receptionTranscript"))) &&
                    transcript->findChildren<QFrame*>(QStringLiteral("transcriptBubble")).size() == 10);
        WALK_VERIFY(transcript->verticalScrollBar()->maximum() > 0);
        QCOMPARE(transcript->verticalScrollBar()->value(), 0); // read from its beginning

        writeInto(QStringLiteral("receptionReply"), QStringLiteral("支持，稍后发您方案。"));
        key(Qt::Key_Return, Qt::ControlModifier);
        expectPost(QStringLiteral("/reception/session/v1/reply"), 1, J("{'message':'支持，稍后发您方案。'}"));
        const auto sentBubbleWhole = [transcript] {
            const QList<QFrame*> bubbles = transcript->findChildren<QFrame*>(QStringLiteral("transcriptBubble"));
            if (bubbles.size() != 11)
                return false;
            QWidget* port = transcript->viewport();
            return port->rect().contains(QRect(bubbles.last()->mapTo(port, QPoint(0, 0)), bubbles.last()->size()));
        };
        WALK_VERIFY(sentBubbleWhole());
        QTest::qWait(100);
        QVERIFY(sentBubbleWhole());
        clickNamed(QStringLiteral("receptionBack"));
        WALK_VERIFY(!visible<QWidget>(QStringLiteral("receptionPanel")));
        WALK_COMPARE(title(), QStringLiteral("小岚"));
    }

    // Every dialog of the top bar and every full-window panel opened and closed in turn, then the
    // accounts: one added, switched to and from, and both signed out.
    void dialogsPanelsAndAccounts() {
        workflowTenant();
        if (!startSignedIn(QStringLiteral("zhangwei"), QStringLiteral("secret")))
            return;
        WALK_VERIFY(rowTitles().contains(QStringLiteral("官网接待")));
        QCOMPARE(workbench()->findChild<QLabel*>(QStringLiteral("inboxBadge"))->text(), QStringLiteral("1"));

        // The profile, from the user chip.
        clickNamed(QStringLiteral("userChip"));
        QDialog* profile = nullptr;
        WALK_VERIFY((profile = visible<QDialog>(QStringLiteral("profileDialog"))));
        QCOMPARE(shownText(profile->findChild<QLabel*>(QStringLiteral("profileValue_姓名"))),
                 QStringLiteral("张伟"));
        QCOMPARE(shownText(profile->findChild<QLabel*>(QStringLiteral("profileValue_角色"))),
                 QStringLiteral("成员"));
        key(Qt::Key_Escape);
        WALK_VERIFY(dialogs().isEmpty());

        // The "更多" menu's dialogs: the password changed, the about box, the update check.
        moreMenu(QStringLiteral("pwd"));
        QDialog* password = nullptr;
        WALK_VERIFY((password = visible<QDialog>(QStringLiteral("changePasswordDialog"))));
        writeInto(QStringLiteral("currentPasswordField"), QStringLiteral("secret"));
        writeInto(QStringLiteral("newPasswordField"), QStringLiteral("s3cret-2026"));
        writeInto(QStringLiteral("confirmPasswordField"), QStringLiteral("s3cret-2026"));
        click(password->findChild<QAbstractButton*>(QStringLiteral("saveButton")));
        QDialog* changed = nullptr;
        WALK_VERIFY((changed = visible<QDialog>(QStringLiteral("passwordChangedDialog"))));
        QCOMPARE(tenant->lastBody(QStringLiteral("/auth/change-password")),
                 J("{'currentPassword':'secret','newPassword':'s3cret-2026'}"));
        click(changed->findChild<QAbstractButton*>(QStringLiteral("okButton")));
        WALK_VERIFY(dialogs().isEmpty());
        moreMenu(QStringLiteral("about"));
        QDialog* about = nullptr;
        WALK_VERIFY((about = visible<QDialog>(QStringLiteral("aboutDialog"))));
        QVERIFY(shownText(about->findChild<QLabel*>(QStringLiteral("aboutText")))
                    .startsWith(QStringLiteral("岚序 · 企业数字员工")));
        click(about->findChild<QAbstractButton*>(QStringLiteral("closeButton")));
        WALK_VERIFY(dialogs().isEmpty());
        moreMenu(QStringLiteral("check_update"));
        WALK_COMPARE(notice(), QStringLiteral("已是最新版本"));

        // Approvals: a decision on the card, the list reloads without it; closing refreshes the lists.
        clickNamed(QStringLiteral("approvalsButton"));
        QDialog* approvals = nullptr;
        WALK_VERIFY((approvals = visible<QDialog>(QStringLiteral("approvalsDialog"))));
        WALK_VERIFY(shownText(approvals->findChild<QWidget*>(QStringLiteral("cardTitle"))) ==
                    QStringLiteral("#77  采购单：显示器 2 台"));
        QCOMPARE(tenant->requests(QStringLiteral("/approvals")).last().query.value("status"),
                 QStringLiteral("pending"));
        click(approvals->findChild<QAbstractButton*>(QStringLiteral("approveButton")));
        expectPost(QStringLiteral("/approvals/77/resolve"), 1, J("{'decision':'approved'}"));
        WALK_COMPARE(tenant->count(QStringLiteral("/approvals")), 2);
        WALK_VERIFY(!shownIn(approvals, QStringLiteral("approvalCard")));
        int lists = tenant->count(QStringLiteral("/chat/digital-employees"));
        key(Qt::Key_Escape);
        WALK_VERIFY(dialogs().isEmpty());
        WALK_VERIFY(tenant->count(QStringLiteral("/chat/digital-employees")) > lists);

        // The task board: a task's detail leads to its DE's conversation.
        clickNamed(QStringLiteral("taskBoardButton"));
        QDialog* board = nullptr;
        WALK_VERIFY((board = visible<QDialog>(QStringLiteral("taskBoardDialog"))));
        QWidget* task = nullptr;
        WALK_VERIFY((task = board->findChild<QWidget*>(QStringLiteral("taskCard"))) && task->isVisible());
        QCOMPARE(shownText(task->findChild<QWidget*>(QStringLiteral("cardTitle"))),
                 QStringLiteral("#5  整理本周周报"));
        click(task);
        QDialog* detail = nullptr;
        WALK_VERIFY((detail = visible<QDialog>(QStringLiteral("taskDetailDialog"))));
        click(detail->findChild<QAbstractButton*>(QStringLiteral("openSessionButton")));
        WALK_VERIFY(dialogs().isEmpty());
        WALK_COMPARE(title(), QStringLiteral("小岚"));
        WALK_VERIFY(!texts().isEmpty() && texts().last() == historyText(30));

        // The inbox: an event about an approval opens that approval's thread.
        QDialog* thread = nullptr;
        openThreadFromInbox(thread);
        if (QTest::currentTestFailed())
            return;
        WALK_VERIFY(!visible<QDialog>(QStringLiteral("inboxDialog")));
        WALK_COMPARE(tenant->count(QStringLiteral("/approvals/77")), 1);
        WALK_COMPARE(tenant->count(QStringLiteral("/notifications/5/read")), 1);
        // Its file's download icon on a machine where nothing opens it: the thread says so.
        QWidget* download = nullptr;
        WALK_VERIFY((download = shownIn(thread, QStringLiteral("attachmentDownload"))));
        click(download);
        WALK_COMPARE(launched,
                     QList<QUrl>{QUrl(QStringLiteral("https://files.example/a/77.pdf?sig=s3cret"))});
        WALK_COMPARE(ui::Notice::current(thread), QStringLiteral("无法打开：采购单.pdf"));
        key(Qt::Key_Escape);
        WALK_VERIFY(dialogs().isEmpty());

        // The intelligence panel fills the window; the analyst answers a question in its chat.
        clickRow(QStringLiteral("行业情报"));
        QWidget* intel = nullptr;
        WALK_VERIFY((intel = visible<QWidget>(QStringLiteral("intelligencePanel"))));
        QVERIFY(!workbench()->findChild<QWidget*>(QStringLiteral("topBar"))->isVisible());
        WALK_VERIFY(shownText(visible<QWidget>(QStringLiteral("intelCardTitle"))) ==
                    QStringLiteral("竞品 A 发布新品"));
        clickNamed(QStringLiteral("analystButton"));
        writeInto(QStringLiteral("analystInput"), QStringLiteral("竞品 A 的价格策略？"));
        key(Qt::Key_Return);
        WALK_COMPARE(tenant->count(QStringLiteral("/intel/consultations/3/ask")), 1);
        QCOMPARE(tenant->lastBody(QStringLiteral("/intel/consultations")),
                 J("{'question':'竞品 A 的价格策略？'}"));
        QCOMPARE(tenant->lastBody(QStringLiteral("/intel/consultations/3/ask")),
                 J("{'question':'竞品 A 的价格策略？'}"));
        WALK_COMPARE(shownText(visible<QWidget>(QStringLiteral("analystAnswer"))),
                     QStringLiteral("以价换量，首发降价 15%。"));
        clickNamed(QStringLiteral("analystClose"));
        const int intelChecks = tenant->count(QStringLiteral("/intel/unread"));
        clickNamed(QStringLiteral("intelBack"));
        WALK_VERIFY(!visible<QWidget>(QStringLiteral("intelligencePanel")));
        WALK_VERIFY(tenant->count(QStringLiteral("/intel/unread")) > intelChecks);
        WALK_COMPARE(title(), QStringLiteral("小岚"));

        // The reception panel: a waiting visitor answered by hand.
        openWaitingVisitor();
        if (QTest::currentTestFailed())
            return;
        WALK_COMPARE(tenant->count(QStringLiteral("/reception/session/v1/messages")), 1);
        writeInto(QStringLiteral("receptionReply"), QStringLiteral("支持，稍后发您方案"));
        clickNamed(QStringLiteral("receptionSend"));
        expectPost(QStringLiteral("/reception/session/v1/reply"), 1, J("{'message':'支持，稍后发您方案'}"));
        clickNamed(QStringLiteral("receptionBack"));
        WALK_VERIFY(!visible<QWidget>(QStringLiteral("receptionPanel")));
        WALK_COMPARE(title(), QStringLiteral("小岚"));

        // Help and feedback: a new guest session, a message to the support assistant, closed.
        moreMenu(QStringLiteral("feedback"));
        QWidget* feedback = nullptr;
        WALK_VERIFY((feedback = visible<QWidget>(QStringLiteral("feedbackChatScreen"))));
        QCOMPARE(tenant->count(QStringLiteral("/feedback/session")), 1);
        writeInto(QStringLiteral("feedbackInput"), QStringLiteral("打印机连不上"));
        clickNamed(QStringLiteral("feedbackSend"));
        expectPost(QStringLiteral("/guest/session/9/message"), 1, J("{'message':'打印机连不上'}"));
        QCOMPARE(tenant->requests(QStringLiteral("/guest/session/9/message")).last().header("Authorization"),
                 QByteArray("Bearer g-9"));
        clickNamed(QStringLiteral("feedbackClose"));
        WALK_VERIFY(!visible<QWidget>(QStringLiteral("feedbackChatScreen")));
        WALK_COMPARE(title(), QStringLiteral("小岚"));

        // Another account: added through the login screen, switched away from and back to.
        tenant->addAccount(QStringLiteral("lina"), QStringLiteral("pw-lina"),
                           J("{'id':2,'username':'lina','display_name':'李娜','role':'admin'}"));
        moreMenu(QStringLiteral("switchAccount"));
        clickNamed(QStringLiteral("addAccountRow"));
        WALK_VERIFY(loginScreen());
        signIn(QStringLiteral("lina"), QStringLiteral("pw-lina"));
        if (QTest::currentTestFailed())
            return;
        WALK_COMPARE(shownText(workbench()->findChild<QLabel*>(QStringLiteral("userName"))),
                     QStringLiteral("李娜"));
        QCOMPARE(core::AccountStore::getAccounts().size(), 2);
        const QString zhangId = core::AccountStore::getAccounts().first().id;
        moreMenu(QStringLiteral("switchAccount"));
        clickNamed(QStringLiteral("account_") + zhangId);
        WALK_VERIFY(workbench() && workbench()->session()->user()->username == QStringLiteral("zhangwei"));
        WALK_COMPARE(shownText(workbench()->findChild<QLabel*>(QStringLiteral("userName"))),
                     QStringLiteral("张伟"));
        WALK_COMPARE(root->findChildren<workbench::WorkbenchScreen*>().size(), 1);
        WALK_VERIFY(tenant->requests(QStringLiteral("/device-events")).last().query.value("token") ==
                    tenant->tokenOf(QStringLiteral("zhangwei")));

        // Signing out: the other account takes over, then the login screen.
        moreMenu(QStringLiteral("logout"));
        WALK_VERIFY(workbench() && workbench()->session()->user()->username == QStringLiteral("lina"));
        QCOMPARE(core::AccountStore::getAccounts().size(), 1);
        moreMenu(QStringLiteral("logout"));
        WALK_VERIFY(loginScreen());
        QVERIFY(core::AccountStore::getAccounts().isEmpty());
        QVERIFY(!platform::Preferences::get(QStringLiteral("token")));
        WALK_COMPARE(root->findChildren<workbench::WorkbenchScreen*>().size(), 0);
    }
};

QTEST_MAIN(StandardWalk)
#include "tst_standard_walk.moc"
