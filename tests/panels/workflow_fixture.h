#pragma once

// Shared by the approval, task and inbox dialog tests: a fake tenant server and a signed-in
// session whose client talks to it (short retry delays), the launcher captured, local time fixed.

#include "core/session.h"
#include "panels/loading_stack.h"
#include "panels/workflow_chips.h"
#include "platform/launcher.h"
#include "support/fake_tenant_server.h"
#include "support/run_task.h"
#include "ui/notice.h"

#include <QAbstractButton>
#include <QList>
#include <QPushButton>
#include <QTest>
#include <QUrl>
#include <QWidget>
#include <ctime>
#include <memory>

namespace vantrel::test {

// JSON written with single quotes (easier to read in tests): every ' becomes ".
inline QByteArray J(const char* text) {
    QByteArray out(text);
    out.replace('\'', '"');
    return out;
}

class WorkflowFixture {
protected:
    std::unique_ptr<FakeTenantServer> server;
    std::shared_ptr<core::Session> session;
    QList<QUrl> opened; // what the launcher was asked to open

    static QString apiPath(const QString& path) { return QStringLiteral("/vantrel/api") + path; }

    void setUpServer() {
        // Times are shown in local time: a fixed +8 hours, no history.
        qputenv("TZ", "CST-8");
        tzset();
        server = std::make_unique<FakeTenantServer>();
        core::Session::Timings timings;
        timings.api.retryDelays = {std::chrono::milliseconds{5}, std::chrono::milliseconds{5},
                                   std::chrono::milliseconds{5}};
        api::User user;
        user.id = 1;
        user.username = QStringLiteral("demo");
        user.displayName = QStringLiteral("演示用户");
        session = core::Session::create(server->baseUrl() + QStringLiteral("/vantrel"),
                                        QStringLiteral("tok-1"), user, std::nullopt, timings);
        opened.clear();
        platform::Launcher::setHandler([this](const QUrl& url) {
            opened << url;
            return true;
        });
    }
    void tearDownServer() {
        platform::Launcher::setHandler({});
        session.reset();
        server.reset();
    }

    // The ways a load fails, as the rows of a test's table: an error status, a connection dropped
    // without a reply, and a server that is not there (the session is then pointed at a closed
    // port: goOffline). `error` is what the failure says after "加载失败：", "" where the
    // transport words it.
    static void loadFailureRows() {
        QTest::addColumn<FakeReply>("reply");
        QTest::addColumn<bool>("offline");
        QTest::addColumn<QString>("error");
        QTest::newRow("status") << FakeReply::text("down", 503) << false << QStringLiteral("HTTP 503");
        QTest::newRow("dropped connection") << FakeReply::drop() << false << QString();
        QTest::newRow("closed port") << FakeReply::drop() << true << QString();
    }
    void goOffline() {
        core::Session::Timings timings;
        timings.api = session->api()->timings();
        session = core::Session::create(QStringLiteral("http://127.0.0.1:%1/vantrel").arg(closedPort()),
                                        session->token(), session->user(), std::nullopt, timings);
    }

    // A dialog whose load failed: its stack says "加载失败：" and why (`error` in full when given),
    // its title shows no count, and no notice is shown.
    static void verifyLoadFailed(QWidget* dialog, const panels::LoadingStack* stack, const QString& error) {
        QCOMPARE(stack->page(), panels::LoadingStack::Page::Failure);
        QVERIFY2(stack->message().startsWith(QStringLiteral("加载失败：")), qPrintable(stack->message()));
        if (!error.isEmpty())
            QCOMPARE(stack->message(), QStringLiteral("加载失败：") + error);
        QVERIFY(!dialog->findChild<panels::CountPill*>()->isVisibleTo(dialog));
        QCOMPARE(ui::Notice::current(dialog), QString());
    }
    // "重试" clicked: the dialog loads again, and that load ends.
    template <typename Dialog> static void retryLoad(Dialog* dialog) {
        QTest::mouseClick(visibleOne<QPushButton>(dialog, QStringLiteral("retryButton")), Qt::LeftButton);
        QVERIFY(dialog->state()->loading());
        QTRY_VERIFY(!dialog->state()->loading());
    }

    void onJson(const QByteArray& method, const QString& path, const QByteArray& json, int status = 200) {
        server->on(method, apiPath(path), FakeReply::json(json, status));
    }
    int count(const QString& path) const { return server->count(apiPath(path)); }
    std::optional<RecordedRequest> last(const QString& path) const { return server->last(apiPath(path)); }

    // The visible widgets of type T named `name` under `root`.
    template <typename T = QWidget> static QList<T*> visibleNamed(QWidget* root, const QString& name) {
        QList<T*> out;
        for (T* w : root->findChildren<T*>(name))
            if (w->isVisibleTo(root))
                out << w;
        return out;
    }
    template <typename T = QWidget> static T* visibleOne(QWidget* root, const QString& name) {
        const QList<T*> all = visibleNamed<T>(root, name);
        return all.size() == 1 ? all.first() : nullptr;
    }
};

} // namespace vantrel::test
