// Failures on the road, walked through the real program: the token refused in the middle of a
// walk, the server falling silent while a reply is awaited, a list refresh that fails, a file the
// server refuses, a reply whose connection fails, the server's streams cut off under an open
// conversation or fallen silent, a history that cannot be loaded, and a start while the server
// drops every connection.
#include "walk_fixture.h"

#include "workbench/safe_markdown.h"

#include <QDialogButtonBox>
#include <QFileDialog>

using namespace vantrel;
using namespace vantrel::test;

class FailureWalks : public QObject, public WalkFixture {
    Q_OBJECT

    void tenantOfTwo() {
        tenantOfTwoEmployees();
        tenant->setHistory(QStringLiteral("sessions"), 201, {});
        tenant->setPeers(J(R"([{'conversationId':31,'peer':{'id':2,'display_name':'李娜'},
                               'lastContent':'好的','lastAt':'2026-03-01T10:00:00Z'}])"));
        tenant->setHistory(QStringLiteral("peers"), 31,
                           {J("{'id':3101,'role':'user','content':'好的','sender_id':2}")});
        tenant->setGroups(J("[{'id':12,'name':'研发中心','type':'all','last_content':'收到'}]"));
        tenant->setHistory(
            QStringLiteral("groups"), 12,
            {J("{'id':1201,'role':'user','content':'收到','sender_id':2,'sender_name':'李娜'}")});
    }

    // The sidebar's row with this title as it shows now (an empty row when none).
    workbench::ListRow sidebarRow(const QString& title) const {
        if (workbench::SidebarList* list = sidebarList())
            for (const workbench::ListRow& r : static_cast<workbench::SidebarModel*>(list->model())->rows())
                if (r.title == title)
                    return r;
        return {};
    }
    // The text of the failure mark under the bubble with this text ("" without one).
    QString sendFailureOf(const QString& text) const {
        workbench::MessageRow* row = rowOf(text);
        auto* mark = row ? row->findChild<QLabel*>(QStringLiteral("sendFailure")) : nullptr;
        return mark && mark->isVisible() ? mark->text() : QString();
    }

    // The composer's file picker, opened with its 📎 button.
    QFileDialog* openPicker() {
        clickNamed(QStringLiteral("attachButton"));
        return waitForVisible<QFileDialog>(QString());
    }
    // A file of the user's, in a folder of the walk's own; gives the folder.
    QString userFile(const QString& folderName, const QString& name, const QByteArray& bytes) {
        const QString folder = dir->filePath(folderName);
        QDir().mkpath(folder);
        QFile file(folder + QLatin1Char('/') + name);
        if (file.open(QIODevice::WriteOnly))
            file.write(bytes);
        return folder;
    }
    // The user goes to the folder in the picker and picks the file by its name.
    void pickIn(QFileDialog* picker, const QString& folder, const QString& name) {
        picker->setDirectory(folder);
        click(picker->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")));
        type(name);
        click(picker->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Open));
    }

private slots:
    void init() {
        setUpWalk();
        tenantOfTwo();
    }
    void cleanup() { tearDownWalk(); }

    // The token is refused while the user works: one sign-out, back to the login screen with no
    // token kept anywhere, the server address kept, and signing in again goes on where it was.
    void refusedTokenMidWalk() {
        if (!startSignedIn(QStringLiteral("zhangwei"), QStringLiteral("secret")))
            return;
        clickRow(QStringLiteral("小岚"));
        WALK_COMPARE(texts(), (QStringList{"帮我订会议室", "已订好 3 号会议室"}));
        WALK_VERIFY(tenant->device->isOpen());

        tenant->revoke(QStringLiteral("zhangwei"));
        clickRow(QStringLiteral("财务助手"));
        WALK_VERIFY(loginScreen());
        QCOMPARE(root->navigator()->depth(), 1);
        WALK_COMPARE(root->findChildren<workbench::WorkbenchScreen*>().size(), 0);
        QVERIFY(core::AccountStore::getAccounts().isEmpty());
        QVERIFY(!platform::Preferences::get(QStringLiteral("token")));
        QVERIFY(!root->state().token());
        QCOMPARE(root->state().server(), serverUrl());
        WALK_VERIFY(!tenant->device->isOpen());
        const QByteArray refused = "Bearer " + tenant->tokenOf(QStringLiteral("zhangwei")).toUtf8();
        const int mark = tenant->logSize();

        // Signing in again needs no server address: the screen kept it.
        click(loginScreen()->findChild<QLineEdit*>(QStringLiteral("tenantField")));
        type(QStringLiteral("acme"));
        click(loginScreen()->findChild<QLineEdit*>(QStringLiteral("accountField")));
        type(QStringLiteral("zhangwei"));
        click(loginScreen()->findChild<QLineEdit*>(QStringLiteral("passwordField")));
        type(QStringLiteral("secret"));
        key(Qt::Key_Return);
        WALK_VERIFY(workbench());
        WALK_VERIFY(rowTitles().contains(QStringLiteral("小岚")));
        clickRow(QStringLiteral("小岚"));
        WALK_COMPARE(texts(), (QStringList{"帮我订会议室", "已订好 3 号会议室"}));
        // Nothing more went out in the refused token's name.
        QCOMPARE(tenant->count(QStringLiteral("/auth/login")), 2);
        for (const RecordedRequest& r : server->requests().mid(mark))
            QVERIFY2(r.header("Authorization") != refused, qPrintable(r.path));
    }

    // The approvals, the task board and the inbox, opened while the server drops their loads:
    // each says "加载失败：" and why, shows no count, and "重试" shows what the server has once
    // it answers again (a list, or an empty one with its own text).
    void workflowDialogsThatCannotLoad() {
        for (const char* path : {"/approvals", "/tasks", "/notifications"})
            tenant->route("GET", QString::fromLatin1(path), [](const RecordedRequest&) { return FakeReply::drop(); });
        if (!startSignedIn(QStringLiteral("zhangwei"), QStringLiteral("secret")))
            return;
        clickRow(QStringLiteral("小岚"));
        WALK_COMPARE(title(), QStringLiteral("小岚"));
        clickRow(QStringLiteral("财务助手"));
        WALK_COMPARE(title(), QStringLiteral("财务助手"));

        struct Dialog {
            const char* button;
            const char* name;
            QString path;
            api::Json answer;
            QString shown; // the card's title, or the text of what the server answered
        };
        const QList<Dialog> dialogsToOpen = {
            {"approvalsButton", "approvalsDialog", QStringLiteral("/approvals"),
             J("[{'id':77,'title':'采购单：显示器 2 台','status':'pending'}]"), QStringLiteral("#77  采购单：显示器 2 台")},
            {"taskBoardButton", "taskBoardDialog", QStringLiteral("/tasks"), J("{'cards':[]}"), QStringLiteral("暂无")},
            {"inboxButton", "inboxDialog", QStringLiteral("/notifications"), J("[]"),
             QStringLiteral("暂无事件动态 🎉")},
        };
        for (const Dialog& d : dialogsToOpen) {
            const int asked = tenant->count(d.path);
            clickNamed(QString::fromLatin1(d.button));
            QDialog* dialog = nullptr;
            WALK_VERIFY((dialog = visible<QDialog>(QString::fromLatin1(d.name))));
            WALK_VERIFY(shownText(shownIn(dialog, QStringLiteral("stackFailure"))).startsWith(QStringLiteral("加载失败：")));
            QVERIFY2(tenant->count(d.path) > asked, d.name);
            QVERIFY2(!shownIn(dialog, QStringLiteral("stackMessage")), d.name); // no "nothing to do"
            QVERIFY2(!shownIn(dialog, QStringLiteral("columnEmpty")), d.name);
            QVERIFY2(!shownIn(dialog, QStringLiteral("countPill")), d.name);

            tenant->reply("GET", d.path, d.answer);
            click(shownIn<QAbstractButton>(dialog, QStringLiteral("retryButton")));
            WALK_VERIFY(!shownIn(dialog, QStringLiteral("stackFailure")));
            if (d.path == u"/approvals") {
                WALK_COMPARE(shownText(shownIn(dialog, QStringLiteral("cardTitle"))), d.shown);
                QCOMPARE(shownText(shownIn(dialog, QStringLiteral("countPill"))), QStringLiteral("1 条"));
            } else if (d.path == u"/tasks") {
                WALK_COMPARE(dialog->findChildren<QLabel*>(QStringLiteral("columnEmpty")).size(), 4);
                for (QLabel* empty : dialog->findChildren<QLabel*>(QStringLiteral("columnEmpty")))
                    WALK_VERIFY(empty->isVisible() && empty->text() == d.shown);
                QCOMPARE(shownText(shownIn(dialog, QStringLiteral("countPill"))), QStringLiteral("0 条"));
            } else {
                WALK_COMPARE(shownText(shownIn(dialog, QStringLiteral("stackMessage"))), d.shown);
            }
            key(Qt::Key_Escape);
            WALK_VERIFY(dialogs().isEmpty());
        }
        WALK_COMPARE(title(), QStringLiteral("财务助手"));
    }

    // The reception queue and the intelligence summary cannot be read for a poll: their sidebar
    // rows stay where they were (a failed read says nothing about the user), and the next poll
    // that reads them shows what changed meanwhile.
    void receptionAndIntelligenceThroughAnOutage() {
        tenant->reply("GET", QStringLiteral("/reception/queue"),
                      J("{'isReceptionist':true,'items':[{'id':'v1','session_id':'v1','needs_human':true,"
                        "'updated_at':'2026-03-02T08:30:00Z'}]}"));
        tenant->reply("GET", QStringLiteral("/intel/unread"), J("{'count':1,'latestAt':'2026-03-02T08:45:00Z'}"));
        if (!startSignedIn(QStringLiteral("zhangwei"), QStringLiteral("secret")))
            return;
        const QStringList before{"小岚", "行业情报", "官网接待", "财务助手", "同事", "群"};
        WALK_COMPARE(rowTitles(), before);
        const auto subtitleOf = [this](const QString& title) {
            if (workbench::SidebarList* list = sidebarList(); list && list->isVisible())
                for (const workbench::ListRow& r : static_cast<workbench::SidebarModel*>(list->model())->rows())
                    if (r.title == title)
                        return r.subtitle;
            return QString();
        };
        WALK_COMPARE(subtitleOf(QStringLiteral("官网接待")), QStringLiteral("1 个访客待接待"));
        clickRow(QStringLiteral("小岚"));
        WALK_COMPARE(title(), QStringLiteral("小岚"));

        // Neither the queue nor the summary can be read for a poll (the lists' own failures are
        // walked above).
        const auto drop = [](const RecordedRequest&) { return FakeReply::drop(); };
        tenant->route("GET", QStringLiteral("/reception/queue"), drop);
        tenant->route("GET", QStringLiteral("/intel/unread"), drop);
        const int queueReads = tenant->count(QStringLiteral("/reception/queue"));
        const int intelReads = tenant->count(QStringLiteral("/intel/unread"));
        WALK_VERIFY(tenant->count(QStringLiteral("/reception/queue")) > queueReads &&
                    tenant->count(QStringLiteral("/intel/unread")) > intelReads);
        QTest::qWait(500); // the retries spent (nothing on screen tells)
        QCOMPARE(rowTitles(), before);
        QCOMPARE(subtitleOf(QStringLiteral("官网接待")), QStringLiteral("1 个访客待接待"));
        QCOMPARE(notice(), QString());
        QCOMPARE(title(), QStringLiteral("小岚"));

        // Up again, with a second visitor waiting and newer intelligence.
        tenant->reply("GET", QStringLiteral("/reception/queue"),
                      J("{'isReceptionist':true,'items':[{'id':'v1','session_id':'v1','needs_human':true,"
                        "'updated_at':'2026-03-02T08:30:00Z'},{'id':'v2','session_id':'v2','needs_human':true,"
                        "'updated_at':'2026-03-02T09:30:00Z'}]}"));
        tenant->reply("GET", QStringLiteral("/intel/unread"), J("{'count':2,'latestAt':'2026-03-02T09:40:00Z'}"));
        WALK_COMPARE(subtitleOf(QStringLiteral("官网接待")), QStringLiteral("2 个访客待接待"));
        WALK_COMPARE(rowTitles(), (QStringList{"行业情报", "官网接待", "小岚", "财务助手", "同事", "群"}));
        QCOMPARE(title(), QStringLiteral("小岚"));
    }

    // The server is down when the workbench opens: the sidebar says that its lists could not be
    // loaded, with "重试", rather than showing a team without digital employees; once the
    // server is back, "重试" brings the rows.
    void sidebarOfAServerThatIsDown() {
        const QStringList lists{"/chat/digital-employees", "/chat/peers", "/chat/groups",
                                "/notifications/unread-count"};
        for (const QString& path : lists)
            tenant->route("GET", path, [](const RecordedRequest&) { return FakeReply::drop(); });
        if (!startSignedIn(QStringLiteral("zhangwei"), QStringLiteral("secret")))
            return;
        QWidget* failure = nullptr;
        WALK_VERIFY((failure = visible<QWidget>(QStringLiteral("sidebarFailure"))));
        const QString told = shownText(shownIn(failure, QStringLiteral("stackFailure")));
        QVERIFY2(told.startsWith(QStringLiteral("加载失败：")), qPrintable(told));
        QCOMPARE(rowTitles(), QStringList()); // no 同事, 群 and 行业情报 as if that were the team
        QCOMPARE(title(), QString());

        // Back again: "重试" shows the spinner, then the rows.
        tenant->reply("GET", lists[0], J(R"([
            {'id':1,'name':'小岚','description':'行政助理','last_at':'2026-03-02T09:00:00Z','last_content':'好的'},
            {'id':2,'name':'财务助手','description':'报销与预算','last_at':'2026-03-02T08:00:00Z'}])"));
        tenant->reply("GET", lists[1], J("[]"));
        tenant->reply("GET", lists[2], J("[]"));
        tenant->reply("GET", lists[3], J("{'count':0}"));
        click(shownIn<QAbstractButton>(failure, QStringLiteral("retryButton")));
        WALK_COMPARE(rowTitles(), (QStringList{"小岚", "财务助手", "同事", "群", "行业情报"}));
        QVERIFY(!visible<QWidget>(QStringLiteral("sidebarFailure")));
        clickRow(QStringLiteral("小岚"));
        WALK_COMPARE(texts(), (QStringList{"帮我订会议室", "已订好 3 号会议室"}));
    }

    // The server goes down with the workbench open, and a conversation is opened: its timeline
    // says that its history could not be loaded, with "重试", instead of greeting the user as if
    // there were no messages; once the server is back, "重试" shows the history, and so does the
    // catch-up when the live events come back.
    void historyOfAServerThatIsDown() {
        tenant->setHistory(QStringLiteral("sessions"), 201,
                           {J("{'id':2001,'role':'user','content':'差旅报销到哪一步了','sender_id':8}"),
                            J("{'id':2002,'role':'assistant','content':'已提交财务审核'}")});
        if (!startSignedIn(QStringLiteral("zhangwei"), QStringLiteral("secret")))
            return;
        clickRow(QStringLiteral("小岚"));
        WALK_COMPARE(texts(), (QStringList{"帮我订会议室", "已订好 3 号会议室"}));

        server->setDroppingAll(true);
        clickRow(QStringLiteral("财务助手"));
        QWidget* failure = nullptr;
        WALK_VERIFY((failure = shownIn(chatPanel(), QStringLiteral("timelineFailure"))));
        const QString told = shownText(shownIn(failure, QStringLiteral("stackFailure")));
        QVERIFY2(told.startsWith(QStringLiteral("加载失败：")) && told.size() > 5, qPrintable(told));
        QVERIFY(!shownIn(chatPanel(), QStringLiteral("chatPlaceholder")));
        QCOMPARE(title(), QStringLiteral("财务助手"));

        server->setDroppingAll(false);
        click(shownIn<QAbstractButton>(failure, QStringLiteral("retryButton")));
        WALK_COMPARE(texts(), (QStringList{"差旅报销到哪一步了", "已提交财务审核"}));
        QVERIFY(!shownIn(chatPanel(), QStringLiteral("timelineFailure")));

        // Down again, the live events with it, and a group opened: once the server is back, the
        // catch-up after the events' return loads its history without a click.
        server->setDroppingAll(true);
        tenant->events->breakConnection();
        clickRow(QStringLiteral("群"));
        clickRow(QStringLiteral("研发中心"));
        WALK_VERIFY(shownIn(chatPanel(), QStringLiteral("timelineFailure")));
        QVERIFY(!shownIn(chatPanel(), QStringLiteral("chatPlaceholder")));
        server->setDroppingAll(false);
        WALK_VERIFY(tenant->events->isOpen());
        WALK_COMPARE(texts(), QStringList{"收到"});
        QVERIFY(!shownIn(chatPanel(), QStringLiteral("timelineFailure")));
    }

    // The server goes down while the user pages up: what the timeline shows stays, and where the
    // older page would come it says that it could not be loaded, with "重试", which puts the page
    // there once the server is back.
    void olderPageOfAServerThatIsDown() {
        QList<api::Json> history;
        for (int n = 1; n <= 25; ++n)
            history << api::Json{{"id", 2000 + n},
                                 {"role", n % 2 ? "user" : "assistant"},
                                 {"content", QStringLiteral("第 %1 条").arg(n).toStdString()},
                                 {"sender_id", 8}};
        tenant->setHistory(QStringLiteral("sessions"), 201, history);
        if (!startSignedIn(QStringLiteral("zhangwei"), QStringLiteral("secret")))
            return;
        clickRow(QStringLiteral("财务助手"));
        WALK_COMPARE(texts().value(texts().size() - 1), QStringLiteral("第 25 条"));
        wheelToTop();
        WALK_VERIFY(loadMoreButton());
        QCOMPARE(texts().first(), QStringLiteral("第 6 条"));

        server->setDroppingAll(true);
        click(loadMoreButton());
        QWidget* failure = nullptr;
        WALK_VERIFY((failure = shownIn(timeline(), QStringLiteral("olderPageFailure"))));
        const QString told = shownText(shownIn(failure, QStringLiteral("stackFailure")));
        QVERIFY2(told.startsWith(QStringLiteral("加载失败：")) && told.size() > 5, qPrintable(told));
        QCOMPARE(texts().first(), QStringLiteral("第 6 条"));
        QCOMPARE(state().conversation().entries().size(), 20);
        QVERIFY(!loadMoreButton());
        // Above the first message, in the view, and not over it.
        QVERIFY(timeline()->viewport()->rect().contains(failure->geometry()));
        QVERIFY(failure->geometry().bottom() < rowOf(QStringLiteral("第 6 条"))->geometry().top());

        server->setDroppingAll(false);
        click(shownIn<QAbstractButton>(failure, QStringLiteral("retryButton")));
        WALK_VERIFY(state().conversation().entries().size() == 25);
        QVERIFY(!shownIn(timeline(), QStringLiteral("olderPageFailure")));
        wheelToTop();
        WALK_COMPARE(texts().first(), QStringLiteral("第 1 条"));
    }

    // The directory cannot be searched: the sidebar says so over the local matches, and in place
    // of "没有匹配…" when there are none.
    void searchThatFails() {
        tenant->route("GET", QStringLiteral("/directory"), [](const RecordedRequest&) { return FakeReply::drop(); });
        if (!startSignedIn(QStringLiteral("zhangwei"), QStringLiteral("secret")))
            return;
        WALK_VERIFY(rowTitles().contains(QStringLiteral("小岚")));
        clickNamed(QStringLiteral("sidebarSearch"));
        type(QStringLiteral("小"));
        QWidget* line = nullptr;
        WALK_VERIFY((line = visible<QWidget>(QStringLiteral("sidebarSearchFailure"))));
        QVERIFY2(shownText(line).startsWith(QStringLiteral("搜索失败：")), qPrintable(shownText(line)));
        QCOMPARE(rowTitles(), QStringList{"小岚"});

        type(QStringLiteral("z"));
        QLabel* empty = nullptr;
        WALK_VERIFY((empty = visible<QLabel>(QStringLiteral("sidebarEmpty"))) &&
                    empty->text().startsWith(QStringLiteral("搜索失败：")));
        QVERIFY(!visible<QWidget>(QStringLiteral("sidebarSearchFailure")));
    }

    // The leads cannot be read: "客户线索" says so, with "重试", instead of "共 0 · 暂无官网访客线索".
    void leadsThatCannotLoad() {
        tenant->reply("GET", QStringLiteral("/reception/queue"), J("{'isReceptionist':true,'items':[]}"));
        tenant->route("GET", QStringLiteral("/reception/leads"), [](const RecordedRequest&) { return FakeReply::drop(); });
        if (!startSignedIn(QStringLiteral("zhangwei"), QStringLiteral("secret")))
            return;
        clickRow(QStringLiteral("官网接待"));
        WALK_VERIFY(visible<QWidget>(QStringLiteral("receptionListBody")));
        QWidget* panel = workbench();
        click(shownIn<QAbstractButton>(panel, QStringLiteral("scope_leads")));
        WALK_VERIFY(shownText(shownIn(panel, QStringLiteral("stackFailure"))).startsWith(QStringLiteral("加载失败：")));
        QVERIFY(!shownIn(panel, QStringLiteral("receptionTotal")));
        QVERIFY(!shownIn(panel, QStringLiteral("stackMessage")));

        tenant->reply("GET", QStringLiteral("/reception/leads"),
                      J("{'items':[{'id':11,'visitor_name':'陈先生','company':'远航物流','status':'hot'}]}"));
        click(shownIn<QAbstractButton>(panel, QStringLiteral("retryButton")));
        WALK_COMPARE(shownText(shownIn(panel, QStringLiteral("receptionTotal"))), QStringLiteral("共 1"));
        QVERIFY(!shownIn(panel, QStringLiteral("stackFailure")));
    }

    // "全部已读" that cannot reach the server says so, and the events stay unread.
    void markAllReadThatFails() {
        tenant->reply("GET", QStringLiteral("/notifications"),
                      J("[{'id':5,'title':'待审批：采购单','link':'approval:77','read_at':null}]"));
        tenant->route("POST", QStringLiteral("/notifications/read-all"),
                      [](const RecordedRequest&) { return FakeReply::drop(); });
        if (!startSignedIn(QStringLiteral("zhangwei"), QStringLiteral("secret")))
            return;
        clickNamed(QStringLiteral("inboxButton"));
        QDialog* inbox = nullptr;
        WALK_VERIFY((inbox = visible<QDialog>(QStringLiteral("inboxDialog"))));
        WALK_VERIFY(shownIn(inbox, QStringLiteral("eventCard")));
        click(shownIn<QAbstractButton>(inbox, QStringLiteral("markAllReadButton")));
        WALK_VERIFY(ui::Notice::current(inbox).startsWith(QStringLiteral("操作失败：")));
        QVERIFY(shownIn(inbox, QStringLiteral("unreadDot")));
        key(Qt::Key_Escape);
        WALK_VERIFY(dialogs().isEmpty());
    }

    // An approval card whose approval was decided elsewhere meanwhile: the server's refusal is
    // told, and the card shows the approval as decided instead of offering the decision again.
    void staleApprovalCard() {
        tenant->reply("POST", QStringLiteral("/approvals/88/resolve"), J("{'error':'no_permission'}"));
        tenant->reply("GET", QStringLiteral("/approvals/88"),
                      J("{'id':88,'title':'报销审批','status':'approved','canApprove':false}"));
        if (!startSignedIn(QStringLiteral("zhangwei"), QStringLiteral("secret")))
            return;
        clickRow(QStringLiteral("小岚"));
        WALK_COMPARE(texts(), (QStringList{"帮我订会议室", "已订好 3 号会议室"}));
        send(QStringLiteral("帮我报销差旅"));
        WALK_VERIFY(tenant->chat->isOpen());
        WalkTenant::sendJson(*tenant->chat, "approval",
                             J("{'id':88,'title':'报销审批','description':'差旅 1,200 元','status':'pending'}"));
        QWidget* card = nullptr;
        WALK_VERIFY((card = shownIn(timeline(), QStringLiteral("approvalCard"))));
        click(shownIn<QAbstractButton>(card, QStringLiteral("approveButton")));
        WALK_VERIFY(notice().startsWith(QStringLiteral("操作失败：")));
        WALK_COMPARE(shownText(shownIn(timeline(), QStringLiteral("approvalStatus"))), QStringLiteral("已通过"));
        card = shownIn(timeline(), QStringLiteral("approvalCard"));
        QVERIFY(!shownIn(card, QStringLiteral("approveButton")));
        QVERIFY(!shownIn(card, QStringLiteral("rejectButton")));
        QCOMPARE(tenant->count(QStringLiteral("/approvals/88/resolve")), 1);
    }

    // Each conversation keeps its own unsent text: a group message put back after a failed send
    // stays with the group, and a draft typed for a DE with that DE; the others open empty.
    void draftsStayWithTheirConversations() {
        if (!startSignedIn(QStringLiteral("zhangwei"), QStringLiteral("secret")))
            return;
        const QString path = QStringLiteral("/chat/group/12/message");
        server->on("POST", WalkTenant::api(path), FakeReply::drop());
        clickRow(QStringLiteral("群"));
        clickRow(QStringLiteral("研发中心"));
        WALK_COMPARE(texts(), QStringList{"收到"});
        send(QStringLiteral("@小岚 周报发一下"));
        WALK_VERIFY(composerReady());
        WALK_COMPARE(input()->toPlainText(), QStringLiteral("@小岚 周报发一下"));

        back();
        clickRow(QStringLiteral("财务助手"));
        WALK_COMPARE(title(), QStringLiteral("财务助手"));
        QCOMPARE(input()->toPlainText(), QString());
        clickRow(QStringLiteral("小岚"));
        WALK_COMPARE(texts(), (QStringList{"帮我订会议室", "已订好 3 号会议室"}));
        QCOMPARE(input()->toPlainText(), QString());
        click(input());
        type(QStringLiteral("还没写完"));

        clickRow(QStringLiteral("群"));
        clickRow(QStringLiteral("研发中心"));
        WALK_COMPARE(title(), QStringLiteral("研发中心"));
        QCOMPARE(input()->toPlainText(), QStringLiteral("@小岚 周报发一下"));
        back();
        clickRow(QStringLiteral("小岚"));
        WALK_COMPARE(title(), QStringLiteral("小岚"));
        QCOMPARE(input()->toPlainText(), QStringLiteral("还没写完"));
        clickRow(QStringLiteral("财务助手"));
        WALK_COMPARE(title(), QStringLiteral("财务助手"));
        QCOMPARE(input()->toPlainText(), QString());
        QCOMPARE(tenant->count(QStringLiteral("/chat")), 0); // nothing went to a DE
    }

    // A message to a colleague whose answer never comes: after the silence limit the message
    // shows as failed and the composer takes the next one.
    void silentServerDuringReply() {
        core::Session::Timings timings = quickSessions();
        timings.api.silenceLimit = std::chrono::milliseconds(1500);
        server->hold("POST", WalkTenant::api(QStringLiteral("/chat/peer")), FakeReply::json("{}"));
        if (!startSignedIn(QStringLiteral("zhangwei"), QStringLiteral("secret"), timings))
            return;
        clickRow(QStringLiteral("同事"));
        clickRow(QStringLiteral("李娜"));
        WALK_COMPARE(texts(), QStringList{"好的"});
        send(QStringLiteral("明天的会几点？"));
        WALK_COMPARE(texts(), (QStringList{"好的", "明天的会几点？", "⏳ 发送中…"}));
        QVERIFY(!composerReady());
        WALK_COMPARE(server->heldCount("POST", WalkTenant::api(QStringLiteral("/chat/peer"))), 1);
        WALK_VERIFY(composerReady());
        WALK_VERIFY(texts().last().startsWith(QStringLiteral("⚠️ 发送失败：")));
        QCOMPARE(texts().size(), 3);
        QCOMPARE(tenant->count(QStringLiteral("/chat/peer")), 1); // not sent again by itself
        // The next message goes out.
        send(QStringLiteral("收到请回复"));
        expectPost(QStringLiteral("/chat/peer"), 2, J("{'peerId':2,'message':'收到请回复'}"));
    }

    // The connection breaks while a reply streams: the text shown stays with the failure line
    // after it in the same bubble, the composer stays as it was for the open conversation, the
    // sidebar takes what the server has by now, and the next conversations open as usual.
    void replyCutMidStream() {
        if (!startSignedIn(QStringLiteral("zhangwei"), QStringLiteral("secret")))
            return;
        state().lists().stopPoll(); // what the sidebar shows comes from the reply's end alone
        clickRow(QStringLiteral("小岚"));
        WALK_COMPARE(texts(), (QStringList{"帮我订会议室", "已订好 3 号会议室"}));
        const QString hint = input()->placeholderText();
        send(QStringLiteral("下周的会也订上"));
        WALK_VERIFY(tenant->chat->isOpen());
        WalkTenant::sendJson(*tenant->chat, "token", J("{'text':'好的，正在查'}"));
        WALK_COMPARE(bubbles().last().text, QStringLiteral("好的，正在查"));
        tenant->setEmployees(J(R"([
            {'id':1,'name':'小岚','last_at':'2026-03-02T09:30:00Z','last_content':'好的，正在查'},
            {'id':2,'name':'财务助手','last_at':'2026-03-02T08:00:00Z'}])"));
        tenant->chat->breakConnection();

        WALK_VERIFY(composerReady());
        const QString shown = bubbles().last().text;
        QVERIFY2(shown.startsWith(QStringLiteral("好的，正在查")) &&
                     shown.contains(QStringLiteral("⚠️ 出错了：")),
                 qPrintable(shown));
        QVERIFY(!bubbles().last().streaming);
        QCOMPARE(input()->placeholderText(), hint);
        QCOMPARE(title(), QStringLiteral("小岚"));
        WALK_COMPARE(sidebarRow(QStringLiteral("小岚")).subtitle, QStringLiteral("好的，正在查"));

        clickRow(QStringLiteral("财务助手"));
        WALK_COMPARE(title(), QStringLiteral("财务助手"));
        clickRow(QStringLiteral("小岚"));
        WALK_COMPARE(texts(), (QStringList{"帮我订会议室", "已订好 3 号会议室"}));
        QCOMPARE(input()->placeholderText(), hint);
    }

    // A group message the server never took: the failure shows on the user's own message, no
    // digital employee's row is drawn, and Enter sends the text again from the composer.
    void groupSendRefused() {
        if (!startSignedIn(QStringLiteral("zhangwei"), QStringLiteral("secret")))
            return;
        const QString path = QStringLiteral("/chat/group/12/message");
        server->on("POST", WalkTenant::api(path), FakeReply::drop());
        clickRow(QStringLiteral("群"));
        clickRow(QStringLiteral("研发中心"));
        WALK_COMPARE(texts(), QStringList{"收到"});
        send(QStringLiteral("@小岚 周报发一下"));
        WALK_VERIFY(composerReady());

        WALK_COMPARE(texts(), (QStringList{"收到", "@小岚 周报发一下"}));
        QVERIFY(bubble(QStringLiteral("@小岚 周报发一下")).mine);
        for (const Bubble& b : bubbles())
            QVERIFY2(b.sender != QStringLiteral("小岚") && b.sender != QStringLiteral("数字员工"),
                     qPrintable(b.sender));
        const QString mark = sendFailureOf(QStringLiteral("@小岚 周报发一下"));
        QVERIFY2(mark.startsWith(QStringLiteral("⚠️ 发送失败：")), qPrintable(mark));
        QCOMPARE(input()->toPlainText(), QStringLiteral("@小岚 周报发一下"));
        const int tries = tenant->count(path);

        // The server takes it now: Enter sends the text put back.
        const std::shared_ptr<SseChannel> reply = server->sse("POST", WalkTenant::api(path));
        click(input());
        key(Qt::Key_Return);
        WALK_VERIFY(reply->isOpen());
        QCOMPARE(tenant->count(path), tries + 1);
        QCOMPARE(tenant->lastBody(path)["message"], api::Json("@小岚 周报发一下"));
        WalkTenant::sendJson(*reply, "done", J("{'reply':'本周周报已发群里'}"));
        WALK_VERIFY(composerReady());
        WALK_COMPARE(texts(),
                     (QStringList{"收到", "@小岚 周报发一下", "@小岚 周报发一下", "本周周报已发群里"}));
        QCOMPARE(bubbles().last().sender, QStringLiteral("小岚"));
        QCOMPARE(input()->toPlainText(), QString());

        // "添加账号" while the next reply streams stops it, and loads no list on its way out
        // (once the refresh that the last reply's end asked for has had its turn).
        state().lists().stopPoll();
        send(QStringLiteral("@小岚 再发一份月报"));
        WALK_VERIFY(reply->isOpen() && stopButton()->isVisible());
        WALK_VERIFY(!state().lists().quietRefreshPending());
        const int since = tenant->logSize();
        moreMenu(QStringLiteral("switchAccount"));
        clickNamed(QStringLiteral("addAccountRow"));
        WALK_VERIFY(loginScreen());
        WALK_COMPARE(tenant->count(QStringLiteral("/chat/cancel")), 1);
        QTest::qWait(300);
        QCOMPARE(
            tenant->pathsSince(since, QStringList{"/chat/groups", "/chat/digital-employees", "/chat/peers"}),
            QStringList());
    }

    // A stop that does not reach the server says so, and the reply, which the server goes on
    // generating, shows as still running in the sidebar (its gear) rather than stopped, whether
    // the lists' check of the running replies comes before the stop's failure or after it.
    void stopThatDidNotTake() {
        if (!startSignedIn(QStringLiteral("zhangwei"), QStringLiteral("secret")))
            return;
        server->on("POST", WalkTenant::api(QStringLiteral("/chat/cancel")), FakeReply::drop());
        tenant->setGenerating(101, true);
        clickRow(QStringLiteral("小岚"));
        WALK_COMPARE(texts(), (QStringList{"帮我订会议室", "已订好 3 号会议室"}));
        send(QStringLiteral("写一份会议纪要"));
        WALK_VERIFY(tenant->chat->isOpen());
        WalkTenant::sendJson(*tenant->chat, "token", J("{'text':'会议纪要：'}"));
        WALK_COMPARE(bubbles().last().text, QStringLiteral("会议纪要："));
        WALK_VERIFY(sidebarRow(QStringLiteral("小岚")).busy);
        click(stopButton());
        WALK_VERIFY(composerReady());
        QCOMPARE(bubbles().last().text, QStringLiteral("会议纪要："));
        WALK_VERIFY(notice().startsWith(QStringLiteral("停止失败：")));
        // The sidebar draws its rows again on its next frame.
        WALK_VERIFY(sidebarRow(QStringLiteral("小岚")).busy);
        clickRow(QStringLiteral("财务助手"));
        WALK_COMPARE(title(), QStringLiteral("财务助手"));
        QVERIFY(sidebarRow(QStringLiteral("小岚")).busy);
    }

    // A refresh that fails keeps every list as it was and says nothing; the next one that works
    // shows what changed.
    void failedListRefreshKeepsLists() {
        if (!startSignedIn(QStringLiteral("zhangwei"), QStringLiteral("secret")))
            return;
        const QStringList before{"小岚", "财务助手", "同事", "群", "行业情报"};
        WALK_COMPARE(rowTitles(), before);
        clickRow(QStringLiteral("小岚"));
        WALK_COMPARE(title(), QStringLiteral("小岚"));

        // The DEs changed on the server, but the groups fail: nothing changes on the screen.
        tenant->setEmployees(J("[{'id':1,'name':'小岚','last_at':'2026-03-02T09:00:00Z'},"
                               "{'id':3,'name':'法务顾问','last_at':'2026-03-02T10:00:00Z'}]"));
        tenant->reply("GET", QStringLiteral("/chat/groups"), J("{'error':'db down'}"), 500);
        const int groups = tenant->count(QStringLiteral("/chat/groups"));
        WalkTenant::sendJson(*tenant->events, "notification", J("{'type':'notification'}"));
        WALK_VERIFY(tenant->count(QStringLiteral("/chat/groups")) > groups);
        QTest::qWait(200); // the four answers read (nothing on screen tells)
        QCOMPARE(rowTitles(), before);
        QCOMPARE(notice(), QString());
        QCOMPARE(title(), QStringLiteral("小岚"));
        QCOMPARE(texts(), (QStringList{"帮我订会议室", "已订好 3 号会议室"}));

        // The groups answer again: the next refresh shows the new list.
        tenant->reply("GET", QStringLiteral("/chat/groups"), J("[]"));
        WalkTenant::sendJson(*tenant->events, "notification", J("{'type':'notification'}"));
        WALK_COMPARE(rowTitles(), (QStringList{"法务顾问", "小岚", "同事", "群", "行业情报"}));
        QCOMPARE(title(), QStringLiteral("小岚"));
    }

    // The server refuses a file: the picker hands it over, the failure shows with the server's
    // status and its words, nothing waits in the composer, and the next message goes out without an
    // attachment.
    void refusedUploadSendsNothing() {
        if (!startSignedIn(QStringLiteral("zhangwei"), QStringLiteral("secret")))
            return;
        clickRow(QStringLiteral("小岚"));
        WALK_COMPARE(texts(), (QStringList{"帮我订会议室", "已订好 3 号会议室"}));
        const QString folder = userFile(QStringLiteral("文件"), QStringLiteral("报价单.pdf"), "%PDF-1.4");
        tenant->reply("POST", QStringLiteral("/uploads"), J("{'message':'存储已满'}"), 507);

        const QPointer<QFileDialog> picker = openPicker();
        QVERIFY(picker);
        pickIn(picker, folder, QStringLiteral("报价单.pdf"));
        WALK_VERIFY(!picker || !picker->isVisible());
        WALK_COMPARE(tenant->count(QStringLiteral("/uploads")), 1);
        WALK_COMPARE(notice(), QStringLiteral("附件上传失败：HTTP 507: 存储已满"));
        QVERIFY(!visible<QWidget>(QStringLiteral("composerAttachments")));

        send(QStringLiteral("报价单稍后发你"));
        expectPost(QStringLiteral("/chat"), 1,
                   J("{'digitalEmployeeId':1,'sessionId':101,'message':'报价单稍后发你','attachments':null,"
                     "'archive':false}"));
    }

    // A load the server refuses says why in one short line: the status and the server's own
    // words, never the reply as it came. An override does not turn the words round, line feeds do
    // not push them out of the dialog, and a megabyte of words is not shown at all.
    void failedLoadShowsOneShortLine() {
        if (!startSignedIn(QStringLiteral("zhangwei"), QStringLiteral("secret")))
            return;
        const auto errorBody = [](const QString& words) {
            return QByteArray(R"({"error":)") + api::dumpJson(api::Json(words.toStdString())) + '}';
        };
        QByteArray words;
        while (words.size() < (1 << 20))
            words += "审批 款项 已支付 ";
        const QList<std::pair<QByteArray, QString>> replies = {
            {errorBody(QStringLiteral("\u202E已通过审批，款项已支付") + QString(3000, QLatin1Char('\n')) +
                       QStringLiteral("详情见日志")),
             QStringLiteral("加载失败：HTTP 500: <U+202E>已通过审批，款项已支付…")},
            {words, QStringLiteral("加载失败：HTTP 500")},
            {QByteArray("{") + QByteArray(3000, '\n') + errorBody(QStringLiteral("审批服务繁忙")).mid(1),
             QStringLiteral("加载失败：HTTP 500: 审批服务繁忙")},
            {QByteArray(3000, '\n') + "服务器内部错误", QStringLiteral("加载失败：HTTP 500")},
        };
        QDialog* dialog = nullptr;
        for (const auto& [body, shown] : replies) {
            const int asked = tenant->count(QStringLiteral("/approvals"));
            tenant->route("GET", QStringLiteral("/approvals"),
                          [body](const RecordedRequest&) { return FakeReply::text(body, 500); });
            if (!dialog) {
                clickNamed(QStringLiteral("approvalsButton"));
                WALK_VERIFY((dialog = visible<QDialog>(QStringLiteral("approvalsDialog"))));
            } else {
                click(shownIn<QAbstractButton>(dialog, QStringLiteral("retryButton")));
            }
            WALK_VERIFY(tenant->count(QStringLiteral("/approvals")) > asked);
            QLabel* failure = nullptr;
            WALK_VERIFY((failure = shownIn<QLabel>(dialog, QStringLiteral("stackFailure"))));
            WALK_COMPARE(shownText(failure), shown);
            // The whole text in sight, above the "重试" button.
            const QRect inDialog(failure->mapTo(dialog, QPoint(0, 0)), failure->size());
            QVERIFY2(dialog->rect().contains(inDialog), qPrintable(shown));
            QVERIFY2(failure->heightForWidth(failure->width()) <= failure->height(), qPrintable(shown));
        }
    }

    // A wrong current password: the dialog says what the server said, and the fields keep what
    // was typed.
    void wrongCurrentPassword() {
        tenant->reply("POST", QStringLiteral("/auth/change-password"), J("{'error':'当前密码不正确'}"), 400);
        if (!startSignedIn(QStringLiteral("zhangwei"), QStringLiteral("secret")))
            return;
        moreMenu(QStringLiteral("pwd"));
        QDialog* password = nullptr;
        WALK_VERIFY((password = visible<QDialog>(QStringLiteral("changePasswordDialog"))));
        writeInto(QStringLiteral("currentPasswordField"), QStringLiteral("secret-old"));
        writeInto(QStringLiteral("newPasswordField"), QStringLiteral("s3cret-2026"));
        writeInto(QStringLiteral("confirmPasswordField"), QStringLiteral("s3cret-2026"));
        click(password->findChild<QAbstractButton*>(QStringLiteral("saveButton")));
        WALK_COMPARE(shownText(shownIn<QLabel>(password, QStringLiteral("passwordError"))),
                     QStringLiteral("修改失败：当前密码不正确"));
        QCOMPARE(password->findChild<QLineEdit*>(QStringLiteral("currentPasswordField"))->text(),
                 QStringLiteral("secret-old"));
        QVERIFY(root->state().token());
    }

    // The help-and-feedback chat's attachment refused: the server's own words after the prefix,
    // whatever the status, the status alone when it gives none, and a refusal never signs the
    // user out.
    void refusedFeedbackAttachment() {
        tenant->reply("POST", QStringLiteral("/feedback/session"), J("{'sessionId':9,'token':'g-9'}"));
        tenant->acceptToken(QStringLiteral("g-9"));
        tenant->reply("GET", QStringLiteral("/feedback/messages"), J("{'messages':[]}"));
        const auto stream = server->sse("GET", WalkTenant::api(QStringLiteral("/guest/session/9/stream")));
        if (!startSignedIn(QStringLiteral("zhangwei"), QStringLiteral("secret")))
            return;
        const QString folder = userFile(QStringLiteral("反馈"), QStringLiteral("日志.txt"), "log");
        moreMenu(QStringLiteral("feedback"));
        WALK_VERIFY(visible<QWidget>(QStringLiteral("feedbackChatScreen")));

        const QList<std::tuple<api::Json, int, QString>> refusals = {
            {J("{'error':'文件过大'}"), 413, QStringLiteral("附件上传失败：文件过大")},
            {J("{'error':'附件服务未登录'}"), 401, QStringLiteral("附件上传失败：附件服务未登录")},
            {J("{'detail':'x'}"), 401, QStringLiteral("附件上传失败：HTTP 401")},
            {J("{'key':'fb/1','name':'日志.txt'}"), 503, QStringLiteral("附件上传失败：HTTP 503")},
        };
        for (const auto& [reply, status, shown] : refusals) {
            const int sent = tenant->count(QStringLiteral("/feedback/attachment"));
            tenant->reply("POST", QStringLiteral("/feedback/attachment"), reply, status);
            clickNamed(QStringLiteral("feedbackAttach"));
            const QPointer<QFileDialog> picker = waitForVisible<QFileDialog>(QString());
            QVERIFY(picker);
            pickIn(picker, folder, QStringLiteral("日志.txt"));
            WALK_COMPARE(tenant->count(QStringLiteral("/feedback/attachment")), sent + 1);
            WALK_COMPARE(notice(), shown);
            QVERIFY2(visible<QWidget>(QStringLiteral("feedbackChatScreen")), qPrintable(shown));
            QVERIFY2(!visible<QWidget>(QStringLiteral("feedbackChips")), qPrintable(shown));
        }
        QVERIFY(!loginScreen());
        QVERIFY(root->state().token());
        QCOMPARE(core::AccountStore::getAccounts().size(), 1);
    }

    // Qt's own dialogs and menus read Chinese like the rest of the window: the file picker and
    // the context menu of its file name field.
    void standardDialogsReadChinese() {
        if (!startSignedIn(QStringLiteral("zhangwei"), QStringLiteral("secret")))
            return;
        clickRow(QStringLiteral("小岚"));
        const QPointer<QFileDialog> picker = openPicker();
        QVERIFY(picker);
        auto* buttons = picker->findChild<QDialogButtonBox*>();
        QVERIFY(buttons);
        QCOMPARE(buttons->button(QDialogButtonBox::Open)->text(), QStringLiteral("打开(&O)"));
        QCOMPARE(buttons->button(QDialogButtonBox::Cancel)->text(), QStringLiteral("取消"));
        auto* lookIn = picker->findChild<QLabel*>(QStringLiteral("lookInLabel"));
        QVERIFY(lookIn);
        QCOMPARE(lookIn->text(), QStringLiteral("查找范围："));

        auto* name = picker->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        QVERIFY(name);
        rightClick(name, name->rect().center());
        QMenu* menu = nullptr;
        WALK_VERIFY((menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())));
        QStringList entries;
        for (QAction* action : menu->actions())
            if (!action->isSeparator())
                entries << action->text().section(QLatin1Char('\t'), 0, 0);
        QCOMPARE(entries, (QStringList{"撤消(&U)", "重做(&R)", "剪切(&T)", "复制(&C)", "粘贴(&P)", "删除",
                                       "全选"}));
        QTest::keyClick(menu, Qt::Key_Escape);
        WALK_VERIFY(!QApplication::activePopupWidget());

        click(buttons->button(QDialogButtonBox::Cancel));
        WALK_VERIFY(!picker || !picker->isVisible());
        QCOMPARE(tenant->count(QStringLiteral("/uploads")), 0);
        WALK_VERIFY(composerReady());
    }

    // A reply whose connection fails says so in Chinese: what failed and which server, without
    // the path or the transport's English.
    void failedReplyReadsInChinese() {
        if (!startSignedIn(QStringLiteral("zhangwei"), QStringLiteral("secret")))
            return;
        clickRow(QStringLiteral("小岚"));
        WALK_COMPARE(texts(), (QStringList{"帮我订会议室", "已订好 3 号会议室"}));
        server->on("POST", WalkTenant::api(QStringLiteral("/chat")), FakeReply::drop());
        send(QStringLiteral("在吗"));
        const QString failure = QStringLiteral("网络传输出错（127.0.0.1:%1）").arg(server->port());
        WALK_VERIFY(texts().size() == 4 && texts().last().contains(failure));
        const QString shown = texts().last();
        QVERIFY2(shown.startsWith(QStringLiteral("⚠️")), qPrintable(shown));
        QVERIFY2(!shown.contains(QRegularExpression(QStringLiteral("[A-Za-z]"))), qPrintable(shown));
        WALK_VERIFY(composerReady());
    }

    // The server's long-lived streams break off under an open conversation: both come back by
    // themselves, the conversation shows what was written meanwhile, once, with the draft still in
    // the composer, and what the server pushes afterwards appears as it comes.
    void streamsComeBackAfterTheyBreakOff() {
        core::Session::Timings timings = quickSessions();
        timings.device.reconnectDelay = std::chrono::milliseconds(500);
        if (!startSignedIn(QStringLiteral("zhangwei"), QStringLiteral("secret"), timings))
            return;
        clickRow(QStringLiteral("财务助手"));
        clickRow(QStringLiteral("小岚"));
        WALK_COMPARE(texts(), (QStringList{"帮我订会议室", "已订好 3 号会议室"}));
        WALK_VERIFY(tenant->events->isOpen());
        WALK_VERIFY(tenant->device->isOpen());
        click(input());
        type(QStringLiteral("还没写完的"));

        // The connections go; meanwhile the user wrote on another device and got an answer.
        tenant->events->breakConnection();
        tenant->device->breakConnection();
        tenant->appendHistory(QStringLiteral("sessions"), 101,
                              J("{'id':1003,'role':'user','content':'改到下午三点','sender_id':8}"));
        tenant->appendHistory(QStringLiteral("sessions"), 101,
                              J("{'id':1004,'role':'assistant','content':'已改到下午三点'}"));
        WALK_COMPARE(tenant->device->connections(), 2);
        WALK_COMPARE(tenant->events->connections(), 2);
        WALK_COMPARE(texts(),
                     (QStringList{"帮我订会议室", "已订好 3 号会议室", "改到下午三点", "已改到下午三点"}));
        QCOMPARE(input()->toPlainText(), QStringLiteral("还没写完的"));

        // A report the DE pushes now reaches the open conversation.
        WalkTenant::sendJson(*tenant->events, "message",
                             J("{'type':'de_dm','deId':1,'sessionId':101,'content':'今日会议室已全部确认',"
                               "'msgType':'report'}"));
        WALK_VERIFY(reportShown(QStringLiteral("今日会议室已全部确认")));
        QTest::qWait(300);
        QCOMPARE(texts(), (QStringList{"帮我订会议室", "已订好 3 号会议室", "改到下午三点", "已改到下午三点"}));
    }

    // The device channel's connection stays up but brings nothing at all: the program closes it
    // and opens another, on which a digital employee's request to run a command reaches the
    // confirmation as ever.
    void aSilentDeviceChannelIsOpenedAgain() {
        core::Session::Timings timings = quickSessions();
        timings.device.reconnectDelay = std::chrono::milliseconds(300);
        timings.device.idleLimit = std::chrono::milliseconds(1500);
        if (!startSignedIn(QStringLiteral("zhangwei"), QStringLiteral("secret"), timings))
            return;
        WALK_VERIFY(tenant->device->isOpen());
        QCOMPARE(tenant->device->connections(), 1);
        WALK_COMPARE(tenant->device->connections(), 2);
        WALK_VERIFY(tenant->device->isOpen());
        commandReachesTheConfirmation(QStringLiteral("after-silence"));
    }

    // The program starts with the saved account while the server drops every connection without
    // an answer (the connections of the last run still pooled): the workbench opens with the stored
    // user, and each long-lived stream tries again and again, one request on a new connection per
    // attempt, each a reconnect delay after the last. Once the server is back both streams open,
    // and a digital employee's request to run a command reaches the confirmation.
    void aProgramStartedWhileTheServerDropsEverything() {
        core::Session::Timings timings = quickSessions();
        const auto delay = std::chrono::milliseconds(700);
        timings.device.reconnectDelay = delay;
        if (!startSignedIn(QStringLiteral("zhangwei"), QStringLiteral("secret"), timings))
            return;
        WALK_VERIFY(tenant->device->isOpen() && tenant->events->isOpen());
        root.reset();
        WALK_VERIFY(!tenant->device->isOpen() && !tenant->events->isOpen());
        QSet<int> earlier;
        for (const RecordedRequest& r : server->requests())
            earlier.insert(r.connectionId);

        server->setDroppingAll(true);
        server->clearLog();
        startProgram(timings);
        WALK_VERIFY(workbench() && workbench()->session()->user() &&
                    workbench()->session()->user()->username == QStringLiteral("zhangwei"));
        const QString devicePath = WalkTenant::api(QStringLiteral("/device-events"));
        const QString eventsPath = WalkTenant::api(QStringLiteral("/events"));
        // The live events come back every 5 s.
        WALK_VERIFY(server->count(eventsPath) >= 2 && server->count(devicePath) >= 4);
        QSet<int> connections;
        int attempts = 0;
        for (const QString& path : {devicePath, eventsPath}) {
            const QList<RecordedRequest> sent = server->requests(path);
            for (const RecordedRequest& r : sent) {
                QVERIFY2(!earlier.contains(r.connectionId), qPrintable(path));
                connections.insert(r.connectionId);
                ++attempts;
            }
            const auto least = path == devicePath ? delay : std::chrono::milliseconds(5000);
            for (const auto gap : gapsBetween(sent))
                QVERIFY2(gap >= least * 9 / 10,
                         qPrintable(QStringLiteral("%1: an attempt after %2 ms").arg(path).arg(gap.count())));
        }
        QCOMPARE(connections.size(), attempts);

        server->setDroppingAll(false);
        WALK_VERIFY(tenant->device->isOpen() && tenant->events->isOpen());
        commandReachesTheConfirmation(QStringLiteral("after-outage"));
    }

private:
    // A digital employee asks on the device channel to run a command: the confirmation shows, and
    // the user's refusal reaches the server.
    void commandReachesTheConfirmation(const QString& toolCallId) {
        const api::Json asked{{"toolCallId", toolCallId.toStdString()}, {"command", "Get-Date"}};
        WalkTenant::sendJson(*tenant->device, "local_tool_invoke", asked);
        QDialog* confirm = nullptr;
        WALK_VERIFY((confirm = visible<QDialog>(QStringLiteral("localToolConfirmDialog"))));
        click(confirm->findChild<QAbstractButton*>(QStringLiteral("rejectButton")));
        WALK_VERIFY(dialogs().isEmpty());
        expectPost(QStringLiteral("/agent/client/tool-result"), 1,
                   api::Json{{"toolCallId", toolCallId.toStdString()},
                             {"code", 1},
                             {"stdout", ""},
                             {"stderr", "用户已拒绝在本机执行该操作"}});
    }

    // A report card in the timeline shows this text.
    bool reportShown(const QString& text) const {
        for (QWidget* card : timeline()->findChildren<QWidget*>(QStringLiteral("reportCard")))
            for (auto* body : card->findChildren<workbench::SafeMarkdown*>())
                if (card->isVisible() && body->text() == text)
                    return true;
        return false;
    }
};

QTEST_MAIN(FailureWalks)
#include "tst_failure_walks.moc"
