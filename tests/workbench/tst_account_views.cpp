// The account sheet and the account dialogs on screen: the sheet's rows and what they do, the
// change of password with its checks and outcomes, the about and profile dialogs.
#include "frame_fixture.h"

#include "platform/app_info.h"
#include "ui/overlay.h"
#include "workbench/account_dialogs.h"
#include "workbench/account_sheet.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>

using namespace vantrel;
using namespace vantrel::test;
using core::Account;
using core::AccountStore;
using workbench::ChangePasswordDialog;

// Each slot runs against a fresh fake server and screen from the frame fixture. The private
// helpers below save accounts and find the sheet and dialogs that the menu actions open.
class TstAccountViews : public QObject, protected FrameFixture {
    Q_OBJECT

    Account saved(const char* username, const char* token, api::Json extra = api::Json::object()) {
        // Saves an account whose server is the fake server's "/vantrel" base. Keys in extra are
        // merged over the id and username, so {"display_name", "李雷"} adds a title and leaves the
        // username "li". The stored account is returned, and its id names its row in the sheet as
        // "account_" + id.
        Account a;
        a.server = server->baseUrl() + QStringLiteral("/vantrel");
        a.token = QString::fromUtf8(token);
        api::Json user{{"id", 1}, {"username", username}};
        user.update(extra);
        a.userJson = user;
        return AccountStore::upsert(a);
    }
    // The topmost overlay in the window counts as the sheet. It is null when no overlay is open,
    // which lets QTRY_VERIFY wait for the sheet to appear or to go.
    ui::Overlay* sheet() const {
        const auto open = ui::Overlay::openIn(window.get());
        return open.isEmpty() ? nullptr : open.last();
    }
    // Returns the most recent change-password dialog, or null, so a test can wait for the dialog
    // that the "pwd" menu item opens.
    ChangePasswordDialog* passwordDialog() const {
        const auto all = dialogs<ChangePasswordDialog>();
        return all.isEmpty() ? nullptr : all.last();
    }
    // Every call submits. The three fields are found by object name and overwritten, then save is
    // clicked, so the test sees the check or request that exactly these values cause.
    void fill(ChangePasswordDialog* d, const QString& current, const QString& next, const QString& confirm) {
        d->findChild<QLineEdit*>("currentPasswordField")->setText(current);
        d->findChild<QLineEdit*>("newPasswordField")->setText(next);
        d->findChild<QLineEdit*>("confirmPasswordField")->setText(confirm);
        d->findChild<QPushButton*>("saveButton")->click();
    }

private slots:
    // A new fake server before each slot, and teardown after it, keep saved accounts, held replies
    // and request counts from passing between tests.
    void init() { setUpServer(); }
    void cleanup() { tearDown(); }

    // One row per saved account in the store's order, the active one checked; "暂无其它账号" only
    // when nothing is saved.
    void sheetRows() {
        // The accounts are saved in this order, so li's row must sit above me's. "me" is saved
        // last and is the row marked active below.
        const Account li = saved("li", "t-li", {{"display_name", "李雷"}});
        const Account me = saved("me", "tok-1", {{"display_name", "我自己"}});
        openScreen();
        menu("switchAccount");
        QTRY_VERIFY(sheet());
        QWidget* panel = sheet()->panel();
        QCOMPARE(panel->findChild<QLabel*>("accountSheetTitle")->text(), QStringLiteral("切换账号"));
        QVERIFY(!panel->findChild<QLabel*>("noAccounts"));
        auto* liRow = panel->findChild<QAbstractButton*>("account_" + li.id);
        auto* meRow = panel->findChild<QAbstractButton*>("account_" + me.id);
        QVERIFY(liRow && meRow);
        QVERIFY(liRow->y() < meRow->y());
        QCOMPARE(liRow->findChild<QLabel*>("accountTitle")->text(), QStringLiteral("李雷"));
        QCOMPARE(liRow->findChild<QLabel*>("accountSubtitle")->text(), QStringLiteral("li"));
        QVERIFY(meRow->findChild<QLabel*>("activeMark"));
        QVERIFY(!liRow->findChild<QLabel*>("activeMark"));
        QVERIFY(panel->findChild<QAbstractButton*>("addAccountRow"));

        // The active row does nothing; another account switches after the sheet has closed.
        int replaced = 0;
        // Counts session replacements, so that clicking the active row can be shown to cause none.
        connect(app.get(), &core::AppState::sessionReplaced, this, [&] { ++replaced; });
        // Switching to li asks the server who the user is, and this reply lets the switch finish.
        server->on("GET", apiPath("/auth/me"), FakeReply::json(R"({"user":{"id":1,"username":"li"}})"));
        meRow->click();
        // The short wait gives any queued close or switch the time to happen before the checks
        // that none did.
        QTest::qWait(30);
        QVERIFY(sheet());
        QCOMPARE(replaced, 0);
        // Clicking another account closes the sheet first. It then replaces the session once and
        // records li as the active account.
        liRow->click();
        QTRY_VERIFY(!sheet());
        QTRY_COMPARE(replaced, 1);
        QCOMPARE(AccountStore::activeId(), li.id);
    }

    void emptySheetAndAddingAnAccount() {
        openScreen();
        menu("switchAccount");
        QTRY_VERIFY(sheet());
        // With nothing saved, the sheet shows the empty label in place of rows.
        QVERIFY(sheet()->panel()->findChild<QLabel*>("noAccounts"));
        QCOMPARE(sheet()->panel()->findChild<QLabel*>("noAccounts")->text(), QStringLiteral("暂无其它账号"));
        int addWanted = 0;
        connect(app.get(), &core::AppState::addAccountRequested, this, [&] { ++addWanted; });
        // The add row adds nothing itself. It closes the sheet and raises addAccountRequested
        // once, for whatever handles that signal.
        sheet()->panel()->findChild<QAbstractButton*>("addAccountRow")->click();
        QTRY_VERIFY(!sheet());
        QCOMPARE(addWanted, 1);
    }

    // The sheet of a screen that closes goes with it.
    void theSheetGoesWithItsScreen() {
        openScreen();
        menu("switchAccount");
        QTRY_VERIFY(sheet());
        // A QPointer goes null when its overlay is destroyed. Checking it straight after the
        // delete, with no wait, shows the sheet is destroyed together with its screen.
        QPointer<ui::Overlay> open = sheet();
        delete screen;
        // Clears the fixture's pointer so nothing later reaches the deleted screen.
        screen = nullptr;
        QVERIFY(!open);
    }

    void passwordChecks_data() {
        QTest::addColumn<QString>("current");
        QTest::addColumn<QString>("next");
        QTest::addColumn<QString>("confirm");
        QTest::addColumn<QString>("error");
        // A whitespace-only current password counts as blank here. Yet a non-blank current
        // password is sent untrimmed, as the submit test shows.
        QTest::newRow("blank current") << "   "
                                       << "abcdef"
                                       << "abcdef"
                                       << "原密码与新密码均为必填";
        // Five characters is one short of the six-character minimum.
        QTest::newRow("five characters") << "old"
                                         << "abcde"
                                         << "abcde"
                                         << "新密码至少 6 位";
        // An empty confirmation is caught as a mismatch, not as a missing field.
        QTest::newRow("empty confirmation") << "old"
                                            << "abcdef"
                                            << ""
                                            << "两次输入的新密码不一致";
    }
    // A check that fails sends nothing and shows its text; each check replaces the one before.
    void passwordChecks() {
        QFETCH(QString, current);
        QFETCH(QString, next);
        QFETCH(QString, confirm);
        QFETCH(QString, error);
        openScreen();
        menu("pwd");
        QTRY_VERIFY(passwordDialog());
        // An all-empty submit first sets the "required" error, so the second submit proves that
        // its own error replaces it.
        fill(passwordDialog(), QString(), QString(), QString());
        QCOMPARE(passwordDialog()->errorText(), QStringLiteral("原密码与新密码均为必填"));
        fill(passwordDialog(), current, next, confirm);
        QCOMPARE(passwordDialog()->errorText(), error);
        QTest::qWait(30);
        // Zero requests to the change-password endpoint confirms that the client-side check stops
        // the submit before anything is sent.
        QCOMPARE(server->count(apiPath("/auth/change-password")), 0);
        QVERIFY(passwordDialog()->isVisible());
    }

    // While submitting both buttons are off and the filled one reads "提交中…"; a refusal shows
    // "修改失败：" with the server's text and keeps the fields; a success closes the dialog and
    // shows "修改成功". The current password goes as typed.
    void passwordSubmitRefusalAndSuccess() {
        const QString path = apiPath("/auth/change-password");
        // hold keeps the request unanswered until release, so the busy state can be inspected
        // while the request is pending.
        server->hold("POST", path, FakeReply::json(R"({"error":"当前密码不正确"})"));
        openScreen();
        menu("pwd");
        QTRY_VERIFY(passwordDialog());
        ChangePasswordDialog* d = passwordDialog();
        auto* save = d->findChild<QPushButton*>("saveButton");
        auto* cancel = d->findChild<QPushButton*>("cancelButton");
        QCOMPARE(d->findChild<QLineEdit*>("newPasswordField")->echoMode(), QLineEdit::Password);
        auto* next = d->findChild<QLineEdit*>("newPasswordField");
        // 0x2022 is the bullet character that the style is expected to use for masked input.
        QCOMPARE(next->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, nullptr, next), 0x2022);
        fill(d, QStringLiteral(" old "), QStringLiteral("abcdef"), QStringLiteral("abcdef"));
        // What the field shows: one "•" per character.
        QCOMPARE(next->displayText(), QString(6, QChar(0x2022)));
        QCOMPARE(save->text(), QStringLiteral("提交中…"));
        QVERIFY(!save->isEnabled() && !cancel->isEnabled());
        // Waits until the request has reached the server and is being held there.
        QTRY_COMPARE(server->heldCount("POST", path), 1);
        server->release("POST", path);
        QTRY_COMPARE(d->errorText(), QStringLiteral("修改失败：当前密码不正确"));
        QVERIFY(save->isEnabled() && cancel->isEnabled());
        QCOMPARE(save->text(), QStringLiteral("保存"));
        // After a refusal the typed values stay as they were, including the spaces around " old ".
        QCOMPARE(d->findChild<QLineEdit*>("currentPasswordField")->text(), QStringLiteral(" old "));
        // The request body's currentPassword still carries its surrounding spaces, so the current
        // password is not trimmed before sending.
        QCOMPARE(
            QString::fromStdString(api::parseJson(server->last(path)->body)->value("currentPassword", "")),
            QStringLiteral(" old "));

        server->on("POST", path, FakeReply::json(R"({"ok":true})"));
        // The dialog may be deleted on success. A guarded pointer lets the check accept it either
        // deleted or hidden.
        QPointer<ChangePasswordDialog> guard = d;
        save->click();
        QTRY_VERIFY(!guard || !guard->isVisible());
        QTRY_COMPARE(dialogs<workbench::PasswordChangedDialog>().size(), 1);
        auto* done = dialogs<workbench::PasswordChangedDialog>().first();
        QCOMPARE(done->windowTitle(), QStringLiteral("修改成功"));
        QVERIFY(done->findChild<QAbstractButton*>("okButton"));
    }

    // A change that answers after the dialog was cancelled shows nothing more.
    void aLateAnswerToAClosedDialogShowsNothing() {
        const QString path = apiPath("/auth/change-password");
        server->hold("POST", path, FakeReply::json(R"({"ok":true})"));
        openScreen();
        menu("pwd");
        QTRY_VERIFY(passwordDialog());
        ChangePasswordDialog* d = passwordDialog();
        fill(d, QStringLiteral("old"), QStringLiteral("abcdef"), QStringLiteral("abcdef"));
        QTRY_COMPARE(server->heldCount("POST", path), 1);
        // Hiding the dialog while its request is held stands for cancelling it. The reply is
        // released only afterwards.
        d->hide();
        server->release("POST", path);
        // The 150 ms wait lets the late reply be processed. No success dialog may follow for a
        // dialog that is already closed.
        QTest::qWait(150);
        QVERIFY(dialogs<workbench::PasswordChangedDialog>().isEmpty());
    }

    void aboutAndProfile() {
        // Opens with edition "standard" and a user whose role is "finance" and who has no
        // department.
        openScreen(
            QStringLiteral("standard"),
            api::Json{{"id", 1}, {"username", "cfo"}, {"display_name", "钱会计"}, {"role", "finance"}});
        menu("about");
        QTRY_COMPARE(dialogs<workbench::AboutDialog>().size(), 1);
        const QString about =
            dialogs<workbench::AboutDialog>().first()->findChild<QLabel*>("aboutText")->text();
        // Checks only the start of the about text: the fixed product lines, then the version and
        // build number from the platform helpers.
        QVERIFY(about.startsWith(QStringLiteral("岚序 · 企业数字员工\nPC 桌面客户端\n\n版本 v") +
                                 platform::appVersion() + QStringLiteral(" (") + platform::appBuildNumber() +
                                 QStringLiteral(")")));
        dialogs<workbench::AboutDialog>().first()->accept();
        // The top bar shows the role translated, so "finance" becomes "财务", while the profile
        // dialog below shows the raw value.
        QCOMPARE(find<QLabel>("userRole")->text(), QStringLiteral("财务"));
        menu("profile");
        QTRY_COMPARE(dialogs<workbench::ProfileDialog>().size(), 1);
        auto* profile = dialogs<workbench::ProfileDialog>().first();
        QCOMPARE(profile->findChild<QLabel*>(QStringLiteral("profileValue_角色"))->text(),
                 QStringLiteral("finance"));
        // A field that the user lacks gets no value label at all.
        QVERIFY(!profile->findChild<QLabel*>(QStringLiteral("profileValue_部门")));
    }
};

QTEST_MAIN(TstAccountViews)
#include "tst_account_views.moc"
