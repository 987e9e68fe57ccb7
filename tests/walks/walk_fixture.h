#pragma once

// Shared by the walks: the program's real root window with the real wiring of src/app, pointed at
// the walks' tenant on the fake tenant server over HTTP and signed in through its login screen,
// and the hands and eyes of its user: clicks, typed text and keys where the keyboard focus is, the
// wheel, the context menu, and what the sidebar, the timeline, the composer, the notices and the
// open dialogs show.

#include "walk_tenant.h"

#include "panels/panel_session.h"

#include "app/navigator.h"
#include "app/vantrel_desktop_app.h"
#include "core/account_store.h"
#include "core/app_state.h"
#include "core/screens/login_screen.h"
#include "net/http_engine.h"
#include "panels/workflow_widgets.h"
#include "platform/launcher.h"
#include "platform/preferences.h"
#include "ui/notice.h"
#include "ui/overlay.h"
#include "workbench/body_view.h"
#include "workbench/chat_panel.h"
#include "workbench/composer.h"
#include "workbench/shown_text_view.h"
#include "workbench/sidebar_rows.h"
#include "workbench/sidebar_view.h"
#include "workbench/timeline_rows.h"
#include "workbench/timeline_view.h"
#include "workbench/workbench_screen.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QToolButton>
#include <QWheelEvent>
#include <QtTest>
#include <memory>

// Waits for a condition as long as a loaded machine under the sanitizers may need.
#define WALK_VERIFY(expr) QTRY_VERIFY_WITH_TIMEOUT(expr, vantrel::test::WalkFixture::kWait)
#define WALK_COMPARE(expr, expected)                                                                         \
    QTRY_COMPARE_WITH_TIMEOUT(expr, expected, vantrel::test::WalkFixture::kWait)

namespace vantrel::test {

// One message bubble as the timeline shows it.
struct Bubble {
    QString text;           // the body's text as shown ("" without a body)
    QString sender;         // the sender label of a group conversation, without its "："
    bool mine = false;      // drawn on the right
    bool streaming = false; // with the typing dots
};

class WalkFixture {
public:
    static constexpr int kWait = 30000;

protected:
    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<FakeTenantServer> server;
    std::unique_ptr<WalkTenant> tenant;
    std::unique_ptr<app::VantrelDesktopApp> root;
    QList<QUrl> launched; // what the program handed to the desktop, which opened none of it

    QString serverUrl() const { return server->baseUrl() + QStringLiteral("/vantrel"); }

    // Quick retries, and no device reconnect within a walk.
    static core::Session::Timings quickSessions() { return quickPanelTimings(); }

    // A clean machine: no saved account, the fake server up with the tenant's fixed routes, and a
    // stand-in PowerShell found on PATH as the program would find the real one.
    void setUpWalk() {
        dir = std::make_unique<QTemporaryDir>();
        qputenv("VANTREL_APP_SUPPORT_DIR", dir->filePath(QStringLiteral("support")).toUtf8());
        platform::Preferences::useFile(dir->filePath(QStringLiteral("prefs.ini")));
        core::AccountStore::init();
        const QString bin = dir->filePath(QStringLiteral("bin"));
        QDir().mkpath(bin);
        QFile::link(qEnvironmentVariable("VANTREL_TEST_PROGRAMS") + QStringLiteral("/fake-powershell"),
                    bin + QStringLiteral("/powershell"));
        qputenv("PATH", (bin + QLatin1Char(':') + qEnvironmentVariable("PATH")).toUtf8());
        server = std::make_unique<FakeTenantServer>();
        tenant = std::make_unique<WalkTenant>(*server);
        // The desktop of a machine without a browser: it is asked, and it opens nothing.
        launched.clear();
        platform::Launcher::setHandler([this](const QUrl& url) {
            launched << url;
            return false;
        });
    }

    // 张伟 ("zhangwei", password "secret") with two DEs: 小岚 (session 101, a question and its
    // answer) and 财务助手 (session 201, whose history each walk gives).
    void tenantOfTwoEmployees() {
        tenant->addAccount(QStringLiteral("zhangwei"), QStringLiteral("secret"),
                           J("{'id':8,'username':'zhangwei','display_name':'张伟','role':'member'}"));
        tenant->setEmployees(J(R"([
            {'id':1,'name':'小岚','description':'行政助理','last_at':'2026-03-02T09:00:00Z','last_content':'好的'},
            {'id':2,'name':'财务助手','description':'报销与预算','last_at':'2026-03-02T08:00:00Z'}])"));
        tenant->setSessions(J("[{'id':101,'digital_employee_id':1},{'id':201,'digital_employee_id':2}]"));
        tenant->setHistory(QStringLiteral("sessions"), 101,
                           {J("{'id':1001,'role':'user','content':'帮我订会议室','sender_id':8}"),
                            J("{'id':1002,'role':'assistant','content':'已订好 3 号会议室'}")});
    }

    // The program closed, then the server stopped once the calls that the program still had on
    // their way have ended (against a stopped server they would only retry), so that what is
    // left when the process ends is leaked, not in flight.
    void tearDownWalk() {
        root.reset();
        QTRY_COMPARE_WITH_TIMEOUT(net::HttpEngine::instance().streamCount(), 0, kWait);
        QCoreApplication::sendPostedEvents(); // the callers that the last streams woke
        server.reset();                       // its threads run the tenant's handlers: they end first
        tenant.reset();
        dir.reset();
        platform::Launcher::setHandler({});
    }

    // The program as main starts it, with the window shown and active.
    void startProgram(const core::Session::Timings& timings = quickSessions()) {
        root = std::make_unique<app::VantrelDesktopApp>(timings);
        root->show();
        QVERIFY(QTest::qWaitForWindowExposed(root.get()));
        root->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(root.get()));
        WALK_VERIFY(root->navigator() && root->navigator()->current());
    }

    // The program started and signed in; false (the failure reported) when that did not work.
    bool startSignedIn(const QString& account, const QString& password,
                       const core::Session::Timings& timings = quickSessions()) {
        startProgram(timings);
        if (!QTest::currentTestFailed())
            signIn(account, password);
        return !QTest::currentTestFailed();
    }

    // Signs in on the login screen as a user would: the server address in the settings behind the
    // gear, then the three fields, Enter in the password field. Waits for the workbench.
    void signIn(const QString& account, const QString& password,
                const QString& team = QStringLiteral("acme")) {
        WALK_VERIFY(loginScreen());
        core::LoginScreen* login = loginScreen();
        click(login->findChild<QAbstractButton*>(QStringLiteral("serverSettingsButton")));
        QDialog* settings = nullptr;
        WALK_VERIFY((settings = visible<QDialog>(QStringLiteral("serverSettingsDialog"))));
        auto* field = settings->findChild<QLineEdit*>(QStringLiteral("serverField"));
        click(field);
        QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
        type(serverUrl());
        click(settings->findChild<QAbstractButton*>(QStringLiteral("saveButton")));
        WALK_VERIFY(!visible<QDialog>(QStringLiteral("serverSettingsDialog")));
        click(login->findChild<QLineEdit*>(QStringLiteral("tenantField")));
        type(team);
        click(login->findChild<QLineEdit*>(QStringLiteral("accountField")));
        type(account);
        click(login->findChild<QLineEdit*>(QStringLiteral("passwordField")));
        type(password);
        key(Qt::Key_Return);
        WALK_VERIFY(workbench() && workbench()->session()->user() &&
                    workbench()->session()->user()->username == account);
    }

    // ---- the screens -------------------------------------------------------------------------
    QWidget* top() const { return root && root->navigator() ? root->navigator()->current() : nullptr; }
    workbench::WorkbenchScreen* workbench() const { return qobject_cast<workbench::WorkbenchScreen*>(top()); }
    core::LoginScreen* loginScreen() const { return qobject_cast<core::LoginScreen*>(top()); }
    workbench::WorkbenchScreenState& state() const { return workbench()->state(); }
    workbench::ChatPanel* chatPanel() const {
        return workbench()->findChild<workbench::ChatPanel*>(QStringLiteral("chatPanelView"));
    }
    workbench::TimelineView* timeline() const { return chatPanel()->timeline(); }
    workbench::ComposerInput* input() const { return chatPanel()->composer()->input(); }
    workbench::SidebarList* sidebarList() const {
        return workbench()->findChild<workbench::SidebarList*>(QStringLiteral("sidebarList"));
    }

    // The widget of a type and name that shows now (in the window or on top of it), or null.
    template <typename T = QWidget> T* visible(const QString& name = QString()) const {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (auto* t = qobject_cast<T*>(w);
                t && t->isVisible() && (name.isEmpty() || t->objectName() == name))
                return t;
            for (T* t : w->findChildren<T*>(name.isEmpty() ? QString() : name)) {
                if (t->isVisible())
                    return t;
            }
        }
        return nullptr;
    }
    // The same, waited for (null when it does not show in time).
    template <typename T = QWidget> T* waitForVisible(const QString& name) const {
        T* found = nullptr;
        static_cast<void>(QTest::qWaitFor([&] { return (found = visible<T>(name)) != nullptr; }, kWait));
        return found;
    }
    // The widget of a type and name under `parent` that shows now, or null.
    template <typename T = QWidget> static T* shownIn(QWidget* parent, const QString& name) {
        for (T* t : parent->findChildren<T*>(name))
            if (t->isVisible())
                return t;
        return nullptr;
    }
    // What a widget shows as text: a label's, a field's, or a rendered message's.
    static QString shownText(QWidget* w) {
        if (!w)
            return {};
        if (auto* label = qobject_cast<QLabel*>(w))
            return label->text();
        if (auto* edit = qobject_cast<QLineEdit*>(w))
            return edit->text();
        if (auto* plain = qobject_cast<QPlainTextEdit*>(w))
            return plain->toPlainText();
        if (auto* button = qobject_cast<QAbstractButton*>(w))
            return button->text();
        if (auto* block = dynamic_cast<panels::TextBlock*>(w))
            return block->text();
        if (auto* shown = qobject_cast<workbench::ShownTextView*>(w))
            return shown->shownText();
        QString out;
        QList<workbench::BodyView*> bodies = w->findChildren<workbench::BodyView*>();
        if (auto* self = qobject_cast<workbench::BodyView*>(w))
            bodies.prepend(self);
        for (workbench::BodyView* body : bodies)
            out += body->body()->selectedText({0, body->body()->length()});
        return out;
    }
    // The text of the notice showing at the bottom of the window ("" when none).
    QString notice() const { return ui::Notice::current(root.get()); }
    // The modal dialogs showing now.
    static QList<QDialog*> dialogs() {
        QList<QDialog*> out;
        for (QWidget* w : QApplication::topLevelWidgets())
            for (QDialog* d : w->findChildren<QDialog*>())
                if (d->isVisible())
                    out << d;
        return out;
    }

    // ---- hands -------------------------------------------------------------------------------
    // Makes a window the active one, as the window system does when it is clicked or opens.
    static void activate(QWidget* window) {
        if (window == QApplication::activeWindow())
            return;
        window->activateWindow();
        QTRY_VERIFY_WITH_TIMEOUT(QApplication::activeWindow() == window, kWait);
    }
    // Where the keyboard focus is: in the modal dialog that opened last, once the window system
    // has activated it.
    // Without a focus widget keys go to the active window itself.
    static QWidget* focus() {
        if (QWidget* modal = QApplication::activeModalWidget())
            activate(modal);
        return QApplication::focusWidget() ? QApplication::focusWidget() : QApplication::activeWindow();
    }
    // The rows of a list view, by their display text, and a click on one of them.
    static QStringList listRows(QAbstractItemView* list) {
        QStringList out;
        for (int i = 0; list && i < list->model()->rowCount(); ++i)
            out << list->model()->index(i, 0).data().toString();
        return out;
    }
    static void clickListRow(QAbstractItemView* list, int row) {
        QVERIFY(list && row >= 0 && row < list->model()->rowCount());
        const QModelIndex index = list->model()->index(row, 0);
        list->scrollTo(index);
        activate(list->window());
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(index).center());
    }
    // A left click in the middle of a widget that the user can see and use.
    static void click(QWidget* w) {
        QVERIFY2(w, "nothing to click");
        QVERIFY2(w->isVisible() && w->isEnabled(),
                 qPrintable(w->objectName() + QStringLiteral(" is not usable")));
        // Something just built is clicked once it has been laid out and takes room on screen.
        const QPointer<QWidget> target = w;
        QTRY_VERIFY_WITH_TIMEOUT(!target || !target->rect().isEmpty(), kWait);
        QVERIFY2(target, "the widget went before it could be clicked");
        // A click in a window that is not active activates it first, as the window system does.
        activate(w->window());
        QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
    }
    void clickNamed(const QString& name) {
        QWidget* w = nullptr;
        WALK_VERIFY((w = visible<QWidget>(name)) && w->isEnabled());
        click(w);
    }
    // The button of a widget's action (a line edit's clear button, say), clicked.
    static void clickAction(QWidget* owner, const QString& actionName) {
        auto* action = owner->findChild<QAction*>(actionName);
        QVERIFY2(action, qPrintable(actionName));
        for (auto* button : owner->findChildren<QToolButton*>())
            if (button->defaultAction() == action)
                return click(button);
        QFAIL(qPrintable(actionName + QStringLiteral(" has no button")));
    }
    // Text typed where the keyboard focus is, one key at a time (CJK as an input method commits it).
    static void type(const QString& text) {
        for (const QChar c : text) {
            QWidget* at = focus();
            QVERIFY2(at, "no keyboard focus");
            if (c.unicode() < 0x80)
                QTest::keyClick(at, char(c.unicode()));
            else
                QTest::sendKeyEvent(QTest::Click, at, Qt::Key_unknown, QString(c), Qt::NoModifier);
        }
    }
    // A key pressed where the keyboard focus is.
    static void key(Qt::Key k, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QWidget* at = focus();
        QVERIFY2(at, "no keyboard focus");
        QTest::keyClick(at, k, modifiers);
    }
    // The wheel turned over a widget: positive steps scroll up, towards older messages.
    static void wheel(QWidget* over, int steps) {
        const QPoint at = over->rect().center();
        QWheelEvent event(at, over->mapToGlobal(at), QPoint(), QPoint(0, 120 * steps), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(over, &event);
    }
    // The context menu a right click opens at a point of a widget.
    static void rightClick(QWidget* w, QPoint at) {
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, w->mapToGlobal(at));
        QApplication::sendEvent(w, &event);
    }
    // The entry of an open popup menu with this object name, clicked.
    void chooseInMenu(const QString& entry) {
        QMenu* menu = nullptr;
        WALK_VERIFY((menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())));
        QAction* action = menu->findChild<QAction*>(entry);
        QVERIFY2(action, qPrintable(entry));
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
    }
    // An entry of the top bar's "更多" menu.
    void moreMenu(const QString& entry) {
        clickNamed(QStringLiteral("moreButton"));
        chooseInMenu(entry);
    }

    // Clicks into the field of this name once it can be used and types the text.
    void writeInto(const QString& name, const QString& text) {
        QWidget* field = nullptr;
        WALK_VERIFY((field = visible<QWidget>(name)) && field->isEnabled());
        click(field);
        type(text);
    }

    // What the server received: the `count`th post to a path, with this body.
    void expectPost(const QString& path, int count, const api::Json& body) {
        WALK_COMPARE(tenant->count(path), count);
        QCOMPARE(tenant->lastBody(path), body);
    }

    // The inbox opened from the top bar and its first event card clicked: the approval thread
    // that it opens, in `thread`.
    void openThreadFromInbox(QDialog*& thread) {
        clickNamed(QStringLiteral("inboxButton"));
        QDialog* inbox = nullptr;
        WALK_VERIFY((inbox = visible<QDialog>(QStringLiteral("inboxDialog"))));
        QWidget* event = nullptr;
        WALK_VERIFY((event = inbox->findChild<QWidget*>(QStringLiteral("eventCard"))) && event->isVisible());
        click(event);
        WALK_VERIFY((thread = visible<QDialog>(QStringLiteral("approvalThreadDialog"))));
    }

    // ---- the sidebar ---------------------------------------------------------------------------
    QStringList rowTitles() const {
        QStringList out;
        if (workbench::SidebarList* list = sidebarList(); list && list->isVisible())
            for (const workbench::ListRow& r : static_cast<workbench::SidebarModel*>(list->model())->rows())
                out << r.title;
        return out;
    }
    // Clicks the sidebar's row with this title.
    void clickRow(const QString& title) {
        WALK_VERIFY(rowTitles().contains(title));
        workbench::SidebarList* list = sidebarList();
        const QModelIndex index = list->model()->index(int(rowTitles().indexOf(title)), 0);
        list->scrollTo(index);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(index).center());
    }
    void back() { clickNamed(QStringLiteral("backButton")); }
    QString title() const {
        auto* label = workbench()->findChild<QLabel*>(QStringLiteral("chatTitle"));
        return label && label->isVisible() ? label->text() : QString();
    }

    // ---- the timeline --------------------------------------------------------------------------
    // The message bubbles that show in the timeline's view, top to bottom.
    QList<Bubble> bubbles() const {
        QList<Bubble> out;
        workbench::TimelineView* view = timeline();
        if (!view->isVisible())
            return out;
        const QRect port = view->viewport()->rect();
        for (int i = 0; i < view->rowCount(); ++i) {
            auto* row = qobject_cast<workbench::MessageRow*>(view->rowWidget(i));
            if (!row || !row->isVisible() || !port.intersects(row->geometry()))
                continue;
            Bubble b;
            QWidget* side = row->findChild<QLabel*>(QStringLiteral("messageTime"));
            for (workbench::BodyView* body : row->bodyViews()) {
                b.text += body->body()->selectedText({0, body->body()->length()});
                side = body;
            }
            if (auto* sender = row->findChild<QLabel*>(QStringLiteral("senderLabel"));
                sender && sender->isVisible())
                b.sender = sender->text().chopped(sender->text().endsWith(QStringLiteral("：")) ? 1 : 0);
            b.mine = side && side->geometry().center().x() > row->width() / 2;
            auto* dots = row->findChild<QWidget*>(QStringLiteral("typingDots"));
            b.streaming = dots && dots->isVisible();
            out << b;
        }
        return out;
    }
    QStringList texts() const {
        QStringList out;
        for (const Bubble& b : bubbles())
            out << b.text;
        return out;
    }
    // The bubble with this text, or an empty one.
    Bubble bubble(const QString& text) const {
        for (const Bubble& b : bubbles())
            if (b.text == text)
                return b;
        return {};
    }
    // The row widget of the bubble with this text (for its context menu), or null.
    workbench::MessageRow* rowOf(const QString& text) const {
        workbench::TimelineView* view = timeline();
        for (int i = 0; i < view->rowCount(); ++i) {
            auto* row = qobject_cast<workbench::MessageRow*>(view->rowWidget(i));
            if (row && row->bodyView() && row->bodyView()->body()->text() == text)
                return row;
        }
        return nullptr;
    }
    // The "加载更早的消息" button while it shows in the view.
    QAbstractButton* loadMoreButton() const {
        auto* button = timeline()->findChild<QAbstractButton*>(QStringLiteral("loadMoreButton"));
        return button && button->isVisible() &&
                       timeline()->viewport()->rect().intersects(button->parentWidget()->geometry())
                   ? button
                   : nullptr;
    }
    // Wheels the timeline up until its top shows.
    void wheelToTop() {
        QScrollBar* bar = timeline()->verticalScrollBar();
        WALK_VERIFY(timeline()->isVisible());
        for (int i = 0; i < 200 && bar->value() > bar->minimum(); ++i) {
            wheel(timeline()->viewport(), 3);
            QTest::qWait(5);
        }
        WALK_COMPARE(bar->value(), bar->minimum());
    }

    // ---- the composer --------------------------------------------------------------------------
    // Clicks into the composer, types the text and presses Enter.
    void send(const QString& text) {
        WALK_VERIFY(input()->isEnabled());
        click(input());
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(input()));
        type(text);
        key(Qt::Key_Return);
    }
    QAbstractButton* sendButton() const {
        return chatPanel()->composer()->findChild<QAbstractButton*>(QStringLiteral("sendButton"));
    }
    QAbstractButton* stopButton() const {
        return chatPanel()->composer()->findChild<QAbstractButton*>(QStringLiteral("stopButton"));
    }
    // The composer takes a new message: its input and the "发送" button are usable.
    bool composerReady() const {
        return input()->isEnabled() && sendButton()->isVisible() && sendButton()->isEnabled() &&
               !stopButton()->isVisible();
    }
};

} // namespace vantrel::test
