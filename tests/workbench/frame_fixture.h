#pragma once

// Shared by the frame's view tests: a fake tenant server, a signed-in session of a real client,
// the screen opened for it with the panels a test gives, and helpers to find what it shows.

#include "core/account_store.h"
#include "core/app_state.h"
#include "core/session.h"
#include "platform/preferences.h"
#include "support/fake_tenant_server.h"
#include "support/run_task.h"
#include "workbench/workbench_screen.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QtTest>
#include <memory>

namespace vantrel::test {

class FrameFixture {
protected:
    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<FakeTenantServer> server;
    std::unique_ptr<core::AppState> app;
    std::shared_ptr<core::Session> session;
    std::unique_ptr<QWidget> window; // the screen's window
    workbench::WorkbenchScreen* screen = nullptr;
    workbench::WorkbenchTimings timings; // the screen's, the program's unless a test changes them

    static QString apiPath(const QString& path) { return QStringLiteral("/vantrel/api") + path; }

    static core::Session::Timings quickSessions() {
        using std::chrono::milliseconds;
        core::Session::Timings t;
        t.api.retryDelays = {milliseconds{2}, milliseconds{2}, milliseconds{2}};
        t.device.reconnectDelay = milliseconds{60000};
        return t;
    }

    void setUpServer() {
        dir = std::make_unique<QTemporaryDir>();
        qputenv("VANTREL_APP_SUPPORT_DIR", dir->path().toUtf8());
        platform::Preferences::useFile(dir->filePath("prefs.ini"));
        core::AccountStore::init();
        server = std::make_unique<FakeTenantServer>();
        app = std::make_unique<core::AppState>(quickSessions());
    }

    // A user "me" of a standard or education tenant; `user` replaces the profile.
    void openScreen(const QString& edition = QStringLiteral("standard"), api::Json user = {},
                    workbench::WorkbenchPanels panels = {}) {
        if (!server)
            setUpServer();
        if (user.is_null())
            user = api::Json{{"id", 1}, {"username", "me"}, {"display_name", "我自己"}, {"role", "member"}};
        session =
            core::Session::create(server->baseUrl() + QStringLiteral("/vantrel"), QStringLiteral("tok-1"),
                                  api::User::fromJson(user), edition, quickSessions());
        openScreenFor(session, std::move(panels));
    }

    void openScreenFor(std::shared_ptr<core::Session> s, workbench::WorkbenchPanels panels = {}) {
        window = std::make_unique<QWidget>();
        window->resize(1200, 800);
        auto* layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        screen = new workbench::WorkbenchScreen(std::move(s), *app, std::move(panels), timings, window.get());
        layout->addWidget(screen);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    }

    void tearDown() {
        window.reset();
        screen = nullptr;
        session.reset();
        app.reset();
        QTest::qWait(1);
        server.reset();
        dir.reset();
    }

    workbench::WorkbenchScreenState& state() const { return screen->state(); }
    template <typename T = QWidget> T* find(const QString& name) const { return window->findChild<T*>(name); }
    template <typename T = QWidget> bool shown(const QString& name) const {
        T* w = find<T>(name);
        return w && w->isVisibleTo(window.get()) && w->isVisible();
    }
    // An entry of the "更多" menu.
    void menu(const char* entry) {
        QAction* action = screen->findChild<QAction*>(QLatin1String(entry));
        QVERIFY2(action, entry);
        action->trigger();
    }
    // The dialogs of a kind that show now, oldest first.
    template <typename T> QList<T*> dialogs() const {
        QList<T*> out;
        for (T* d : screen->findChildren<T*>()) {
            if (d->isVisible())
                out << d;
        }
        return out;
    }
    // A state change reaches the views at the next turn of the event loop.
    static void settle() {
        QCoreApplication::processEvents();
        QTest::qWait(5);
        QCoreApplication::processEvents();
    }
};

} // namespace vantrel::test
