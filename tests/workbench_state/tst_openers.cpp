// The account dialogs' operations: password change, help and feedback, the about and profile
// texts, and sign-out.
#include "state_fixture.h"

#include "api/api_error.h"
#include "core/account_store.h"

using namespace vantrel;
using namespace vantrel::test;
using workbench::WorkbenchScreenState;
using Mode = workbench::WorkbenchFrame::WindowMode;
using vantrel::api::Json;

// Registering api::Json as a metatype lets QTest carry it in a data column; profileRows_data
// relies on this to hold whole user objects.
Q_DECLARE_METATYPE(api::Json)

class TstOpeners : public QObject, protected StateFixture {
    Q_OBJECT
private slots:
    // QTest calls this before every test function and every data row, so the notices and change
    // count that later checks compare against start empty, and each row gets a fresh session.
    void init() {
        notices.clear();
        changes = 0;
        setUpSession();
    }
    // Drops the state after each test or row, so nothing opened or held by one case reaches the
    // next init.
    void cleanup() { tearDownState(); }

    // The rows show how passwordError ranks its checks. A current password of only blanks counts
    // as missing. A new password that is too short fails before the two new passwords are
    // compared. A missing field wins over both.
    void passwordRules_data() {
        QTest::addColumn<QString>("current");
        QTest::addColumn<QString>("next");
        QTest::addColumn<QString>("confirm");
        QTest::addColumn<QString>("error"); // "" when it may be sent
        QTest::newRow("all empty") << ""
                                   << ""
                                   << ""
                                   << "原密码与新密码均为必填";
        QTest::newRow("blank current") << "   "
                                       << "abcdef"
                                       << "abcdef"
                                       << "原密码与新密码均为必填";
        QTest::newRow("empty new") << "old"
                                   << ""
                                   << ""
                                   << "原密码与新密码均为必填";
        QTest::newRow("five characters") << "old"
                                         << "abcde"
                                         << "abcde"
                                         << "新密码至少 6 位";
        QTest::newRow("six characters") << "old"
                                        << "abcdef"
                                        << "abcdef"
                                        << "";
        QTest::newRow("six Chinese characters") << "old"
                                                << "密码六个字符"
                                                << "密码六个字符"
                                                << "";
        // Characters, not UTF-16 units: an emoji outside the basic plane is one character.
        QTest::newRow("three emoji are three characters") << "old"
                                                          << "😀😀😀"
                                                          << "😀😀😀"
                                                          << "新密码至少 6 位";
        // "ab😀c😀" is seven UTF-16 units but five code points. Counting QString::size() would
        // accept it, so this row pins the count to code points.
        QTest::newRow("five characters, two of them emoji") << "old"
                                                            << "ab😀c😀"
                                                            << "ab😀c😀"
                                                            << "新密码至少 6 位";
        // Six emoji take twelve UTF-16 units but are six characters, exactly the minimum, so no
        // error is returned.
        QTest::newRow("six emoji") << "old"
                                   << "😀😀😀😀😀😀"
                                   << "😀😀😀😀😀😀"
                                   << "";
        // Only the current and new passwords are required. An empty confirmation beside a valid
        // new password therefore reports a mismatch, not a missing field.
        QTest::newRow("empty confirmation") << "old"
                                            << "abcdef"
                                            << ""
                                            << "两次输入的新密码不一致";
        QTest::newRow("confirmation differs") << "old"
                                              << "abcdef"
                                              << "abcdeg"
                                              << "两次输入的新密码不一致";
        // " abcd " passes only because its two blanks count toward the six, which shows the new
        // password is measured untrimmed.
        QTest::newRow("blanks in the new password count") << "old"
                                                          << " abcd "
                                                          << " abcd "
                                                          << "";
    }
    void passwordRules() {
        QFETCH(QString, current);
        QFETCH(QString, next);
        QFETCH(QString, confirm);
        QFETCH(QString, error);
        // value_or(QString()) maps "no error" (nullopt) to the empty string the rows use for a
        // password that may be sent.
        QCOMPARE(WorkbenchScreenState::passwordError(current, next, confirm).value_or(QString()), error);
    }

    // Both passwords go as typed (the current one is trimmed only to test that it is there); a
    // refusal in a 200 reply's "error" fails the change with the server's text.
    void passwordChangeSendsAsTyped() {
        const QString path = apiPath("/auth/change-password");
        // The first POST is answered with success and the second with a 200 whose body carries
        // "error". The two changePassword calls below therefore get these replies in order.
        server->onSequence(
            "POST", path,
            {FakeReply::json(R"({"ok":true})"), FakeReply::json(R"({"error":"当前密码不正确"})")});
        openState();
        QVERIFY(
            runTask(state->changePassword(QStringLiteral("  old pw "), QStringLiteral(" new-pass "))).ok());
        // The last request's body is parsed so both fields can be compared with their leading and
        // trailing blanks intact.
        const api::Json body = *api::parseJson(server->last(path)->body);
        QCOMPARE(QString::fromStdString(body.value("currentPassword", "")), QStringLiteral("  old pw "));
        QCOMPARE(QString::fromStdString(body.value("newPassword", "")), QStringLiteral(" new-pass "));
        // The change is sent with the signed-in session's token as a bearer header.
        QCOMPARE(server->last(path)->header("Authorization"), QByteArray("Bearer tok-1"));

        // The second reply has status 200, yet the task still fails with an ApiError whose text is
        // the server's "error" string.
        const auto refused = runTask(state->changePassword(QStringLiteral("x"), QStringLiteral("abcdef")));
        QVERIFY(refused.errorAs<api::ApiError>());
        QCOMPARE(refused.errorText(), QStringLiteral("当前密码不正确"));
    }

    // Opening: the spinner mode, then the chat with the new session; opening again while the chat
    // is open asks nothing; after closing, the next opening creates a new session.
    void feedbackOpensWithANewSessionEachTime() {
        const QString path = apiPath("/feedback/session");
        server->onSequence("POST", path,
                           {FakeReply::json(R"({"sessionId":11,"token":"g1"})"),
                            FakeReply::json(R"({"sessionId":12,"token":"g2"})")});
        openState();
        // The task is kept and not yet run, so the mode can be read while the session request is
        // still pending.
        auto task = state->frame().openFeedback();
        QCOMPARE(state->frame().windowMode(), Mode::FeedbackLoading);
        QVERIFY(runTask(std::move(task)).ok());
        QCOMPARE(state->frame().windowMode(), Mode::Feedback);
        QCOMPARE(state->frame().feedbackSession()->sessionId, 11);
        // A second open while the chat is shown reuses the session: the request count below stays
        // at one.
        runTask(state->frame().openFeedback());
        QCOMPARE(server->count(path), 1);
        // Closing forgets the session. The next open therefore posts again and takes the second
        // queued reply, session 12 with token g2.
        state->frame().closeFeedback();
        runTask(state->frame().openFeedback());
        QCOMPARE(server->count(path), 2);
        QCOMPARE(state->frame().feedbackSession()->sessionId, 12);
        QCOMPARE(state->frame().feedbackSession()->token, QStringLiteral("g2"));
        // A successful open raises no notice.
        QCOMPARE(notices, QStringList());
    }

    void feedbackFailureReturnsToTheNormalLayout() {
        server->on("POST", apiPath("/feedback/session"), FakeReply::json(R"({"message":"维护中"})", 503));
        openState();
        runTask(state->frame().openFeedback());
        // After the 503 the frame leaves FeedbackLoading and goes back to Normal, with neither the
        // open nor the loading flag set.
        QCOMPARE(state->frame().windowMode(), Mode::Normal);
        QVERIFY(!state->frame().feedbackOpen() && !state->frame().feedbackLoading());
        QCOMPARE(notices.size(), 1);
        // The notice starts with a fixed prefix followed by the HTTP status. QVERIFY2 prints the
        // full notice if the prefix does not match.
        QVERIFY2(notices.first().startsWith(QStringLiteral("打开帮助和反馈失败：HTTP 503")),
                 qPrintable(notices.first()));
    }

    // A reply for a closed screen changes nothing and shows nothing.
    void aLateFeedbackReplyChangesNothing() {
        const QString path = apiPath("/feedback/session");
        // hold keeps the reply back until release, so the state can be disposed while the request
        // is in flight.
        server->hold("POST", path, FakeReply::json(R"({"sessionId":11,"token":"g1"})"));
        openState();
        state->frame().openFeedback();
        // This waits until the request has actually reached the server before disposing, so the
        // reply really arrives late.
        QTRY_COMPARE(server->heldCount("POST", path), 1);
        state->dispose();
        const int before = changes;
        server->release("POST", path);
        // The 150 ms wait gives the released reply time to be delivered and handled before the
        // checks.
        QTest::qWait(150);
        QVERIFY(!state->frame().feedbackOpen());
        QVERIFY(!state->frame().feedbackSession());
        // An unchanged count means the late reply emitted no change notification.
        QCOMPARE(changes, before);
        QCOMPARE(notices, QStringList());
    }

    void aboutText_data() {
        QTest::addColumn<QString>("edition");
        QTest::addColumn<QString>("firstLine");
        QTest::newRow("standard") << "standard"
                                  << "岚序 · 企业数字员工";
        QTest::newRow("education") << "education"
                                   << "岚序 · AI 学习辅导";
    }
    void aboutText() {
        QFETCH(QString, edition);
        QFETCH(QString, firstLine);
        // This sets up the session again with the row's edition, replacing the default one that
        // init created.
        setUpSession(edition);
        openState();
        // The about text has six lines: the edition's title, the platform line, and on the fourth
        // line the version string after "版本 v".
        const QStringList lines = state->aboutText(QStringLiteral("1.0.0 (37)")).split(QLatin1Char('\n'));
        QCOMPARE(lines.size(), 6);
        QCOMPARE(lines.at(0), firstLine);
        QCOMPARE(lines.at(1), QStringLiteral("PC 桌面客户端"));
        QCOMPARE(lines.at(3), QStringLiteral("版本 v1.0.0 (37)"));
        // With an empty version the fourth line is just "版本 v", so the "v" prefix is added
        // whatever the string holds.
        QCOMPARE(state->aboutText(QString()).split(QLatin1Char('\n')).at(3), QStringLiteral("版本 v"));
    }

    void profileRows_data() {
        QTest::addColumn<api::Json>("user");
        QTest::addColumn<QStringList>("rows"); // "label=value"
        // A "finance" role is shown as it came, while "member" below is shown translated, so only
        // some roles are mapped. No department row appears when the field is absent.
        QTest::newRow("finance, no department")
            << api::Json{{"id", 1}, {"username", "cfo"}, {"display_name", "钱会计"}, {"role", "finance"}}
            << QStringList{"姓名=钱会计", "账号=cfo", "角色=finance"};
        QTest::newRow("member with department")
            << api::Json{{"id", 1},
                         {"username", "li"},
                         {"display_name", "李雷"},
                         {"role", "member"},
                         {"department", "研发部"}}
            << QStringList{"姓名=李雷", "账号=li", "角色=成员", "部门=研发部"};
        // Without display_name the name falls back to the username. An empty department adds no
        // row, but a missing role still gives a row with an empty value.
        QTest::newRow("empty department, empty role")
            << api::Json{{"id", 1}, {"username", "li"}, {"department", ""}}
            << QStringList{"姓名=li", "账号=li", "角色="};
    }
    void profileRows() {
        QFETCH(api::Json, user);
        QFETCH(QStringList, rows);
        // The row's user object becomes the signed-in user that profileRows reads from.
        setUpSession(QStringLiteral("standard"), user);
        openState();
        QStringList got;
        for (const auto& row : state->profileRows())
            got << row.label + QLatin1Char('=') + row.value;
        QCOMPARE(got, rows);
    }

    // A direct conversation opened by its id: a known one under its colleague, an unknown one under
    // "同事". Sending there never goes to peer id 0: the peers are read again for its colleague,
    // and without one the send fails with a reason.
    void directConversationById_data() {
        QTest::addColumn<bool>("listed");       // in `peers` when opened
        QTest::addColumn<QByteArray>("reread"); // the peers read before sending
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("sentTo"); // 0: nothing posted
        // A peers list that holds conversation 35 with peer 8, returned by the reread in the
        // "found on reread" row.
        const QByteArray found = R"([{"conversationId":35,"peer":{"id":8,"display_name":"李雷"}}])";
        QTest::newRow("listed") << true << QByteArray("[]") << QStringLiteral("李雷") << 8;
        // The reread supplies the peer id 8 for sending, but the title stays "同事" because the name
        // was chosen when the conversation opened.
        QTest::newRow("found on reread") << false << found << QStringLiteral("同事") << 8;
        QTest::newRow("nowhere") << false << QByteArray("[]") << QStringLiteral("同事") << 0;
    }
    void directConversationById() {
        QFETCH(bool, listed);
        QFETCH(QByteArray, reread);
        QFETCH(QString, name);
        QFETCH(int, sentTo);
        openState(quickServices());
        // Conversation 35 opens with an empty history.
        serveHistory("peers", 35, Json::array());
        server->on("GET", apiPath("/chat/peers"), FakeReply::json(reread));
        server->on("POST", apiPath("/chat/peer"), FakeReply::json(R"({"conversationId":35})"));
        // Only the "listed" row knows the peer before opening, which is what lets its send skip
        // the extra peers read.
        if (listed) {
            api::Peer p;
            p.conversationId = 35;
            p.peerId = 8;
            p.name = QStringLiteral("李雷");
            state->lists().setPeers({p});
        }
        // The colleagues pane is shown first; the check after opening shows that opening by id
        // leaves that pane in place.
        state->lists().showPane(workbench::PaneMode::Colleagues);
        await(state->openDMByConv(35));
        QCOMPARE(state->conversation().currentPeer()->name, name);
        QCOMPARE(state->lists().pane(), workbench::PaneMode::Colleagues);
        state->composer().setText(QStringLiteral("收到"));
        await(state->send());
        // The peers are read again before sending only when the opened one was not listed;
        // the quiet refresh after every send reads them once more.
        QTRY_COMPARE(server->count(apiPath("/chat/peers")), listed ? 1 : 2);
        QCOMPARE(server->count(apiPath("/chat/peer")), sentTo ? 1 : 0);
        // When a peer was found, the post names it; otherwise no post was made and the timeline
        // ends with the failure reason.
        if (sentTo)
            QCOMPARE(lastBody(apiPath("/chat/peer"))["peerId"], Json(sentTo));
        else
            QVERIFY(timelineTexts().last().startsWith(
                QStringLiteral("⚠️ 发送失败：找不到这个会话的同事")));
    }

    // Sign-out goes through the session state: with one more account saved, it becomes current.
    void logoutSignsTheCurrentAccountOut() {
        // Two accounts are saved against the same server: li with tok-b first, then me with tok-1.
        core::AccountStore::init();
        core::Account a;
        a.server = server->baseUrl() + QStringLiteral("/vantrel");
        a.token = QStringLiteral("tok-b");
        a.userJson = api::Json{{"id", 2}, {"username", "li"}};
        core::AccountStore::upsert(a);
        a.token = QStringLiteral("tok-1");
        a.userJson = api::Json{{"id", 1}, {"username", "me"}};
        // upsert returns the stored account, whose id switchTo needs below.
        const core::Account me = core::AccountStore::upsert(a);
        // /auth/me answers by token, so the user read back shows which account's token is in use.
        server->on("GET", apiPath("/auth/me"), [](const RecordedRequest& r) {
            return r.header("Authorization") == "Bearer tok-1"
                       ? FakeReply::json(R"({"user":{"id":1,"username":"me"}})")
                       : FakeReply::json(R"({"user":{"id":2,"username":"li"}})");
        });
        // The app is switched to "me" and its session is handed to the fixture before the state
        // opens on it.
        runTask(app->switchTo(me.id));
        session = app->session();
        openState();
        int replaced = 0;
        connect(app.get(), &core::AppState::sessionReplaced, this, [&] { ++replaced; });
        QVERIFY(runTask(state->logout()).ok());
        QCOMPARE(replaced, 1);
        // After sign-out the other saved account, li, becomes current, its user read with tok-b.
        QCOMPARE(app->user()->username, QStringLiteral("li"));
        // The signed-out account is removed from the store, leaving one.
        QCOMPARE(core::AccountStore::getAccounts().size(), 1);
    }
};

// QTEST_GUILESS_MAIN runs the tests under a QCoreApplication, without a GUI application.
QTEST_GUILESS_MAIN(TstOpeners)
#include "tst_openers.moc"
