#pragma once

// Shared by the workbench state's tests: a fake tenant server, a signed-in session of a real
// client pointed at it (short time constants), the state opened for that session, and what the
// state asked its views to do (notices, sheets, dialogs) recorded in order.

#include "core/app_state.h"
#include "core/session.h"
#include "platform/preferences.h"
#include "support/fake_tenant_server.h"
#include "support/run_task.h"
#include "workbench/state/workbench_screen_state.h"

#include <QTemporaryDir>
#include <QtTest>
#include <memory>

namespace vantrel::workbench {
// Readable values in failed comparisons.
inline char* toString(const ConvKind& kind) {
    return qstrdup(kindText(kind).toUtf8().constData());
}
inline char* toString(const PaneMode& pane) {
    return qstrdup(paneText(pane).toUtf8().constData());
}
} // namespace vantrel::workbench

namespace vantrel::test {

// A timeline that the tests scroll by hand: 1,000 px of content, no view.
class FakeScroll : public workbench::ScrollPort {
public:
    bool positioned = true;
    double position = 0;
    double extent = 1000;
    QList<double> jumps;
    bool hasPosition() const override { return positioned; }
    double offset() const override { return position; }
    double maxExtent() const override { return extent; }
    void jumpTo(double to) override {
        position = to;
        jumps << to;
    }
    void animateTo(double to, int) override { jumpTo(to); }
};

class StateFixture {
protected:
    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<FakeTenantServer> server;
    std::unique_ptr<core::AppState> app;
    std::shared_ptr<core::Session> session;
    std::unique_ptr<workbench::WorkbenchScreenState> state;
    FakeScroll scroll;
    QStringList notices; // every notice the state showed, in order
    int changes = 0;     // change signals of any kind

    static QString apiPath(const QString& path) { return QStringLiteral("/vantrel/api") + path; }

    static core::Session::Timings quickSessions() {
        using std::chrono::milliseconds;
        core::Session::Timings t;
        t.api.retryDelays = {milliseconds{2}, milliseconds{2}, milliseconds{2}};
        t.device.reconnectDelay = milliseconds{60000};
        return t;
    }

    // A user "me" (id 1) of a standard or an education tenant.
    void setUpSession(const QString& edition = QStringLiteral("standard"), api::Json user = {}) {
        dir = std::make_unique<QTemporaryDir>();
        qputenv("VANTREL_APP_SUPPORT_DIR", dir->path().toUtf8());
        platform::Preferences::useFile(dir->filePath("prefs.ini"));
        server = std::make_unique<FakeTenantServer>();
        app = std::make_unique<core::AppState>(quickSessions());
        if (user.is_null())
            user = api::Json{{"id", 1}, {"username", "me"}, {"display_name", "我自己"}, {"role", "member"}};
        session =
            core::Session::create(server->baseUrl() + QStringLiteral("/vantrel"), QStringLiteral("tok-1"),
                                  api::User::fromJson(user), edition, quickSessions());
    }

    // The state for the session, its signals recorded; `services` as the test needs them.
    void openState(workbench::WorkbenchScreenState::Services services = {}) {
        state = std::make_unique<workbench::WorkbenchScreenState>(*app, session, std::move(services));
        state->conversation().setChatScroll(&scroll);
        QObject::connect(state.get(), &workbench::WorkbenchScreenState::notice,
                         [this](const QString& text, int) { notices << text; });
        QObject::connect(&state->conversation(), &workbench::OpenConversation::conversationChanged,
                         [this] { ++changes; });
        QObject::connect(&state->conversation(), &workbench::OpenConversation::entryChanged,
                         [this] { ++changes; });
        QObject::connect(&state->lists(), &workbench::WorkbenchLists::listsChanged, [this] { ++changes; });
        QObject::connect(&state->lists(), &workbench::WorkbenchLists::busyMarkChanged, [this] { ++changes; });
        QObject::connect(&state->frame(), &workbench::WorkbenchFrame::frameChanged, [this] { ++changes; });
        QObject::connect(&state->composer(), &workbench::WorkbenchComposer::composerChanged,
                         [this] { ++changes; });
    }

    // The composer's waiting attachments, each uploaded through the server as a pasted picture
    // whose reply describes it.
    void attachUploaded(const QList<api::Attachment>& attachments) {
        for (const api::Attachment& a : attachments) {
            server->on("POST", apiPath(QStringLiteral("/uploads")),
                       FakeReply::json(api::dumpJson(a.toJson())));
            await(state->composer().uploadPasted("PNG"));
        }
        QCOMPARE(
            state->composer().attachments().mid(state->composer().attachments().size() - attachments.size()),
            attachments);
    }

    // ---- conversation helpers -------------------------------------------------------------
    // The local time the state reads; tests move it on by hand.
    QDateTime fakeNow = QDateTime(QDate(2026, 3, 2), QTime(9, 0));

    // Services with the fake clock and timers short enough for tests (the watchdog stays long
    // unless a test shortens it).
    workbench::WorkbenchScreenState::Services quickServices() {
        using std::chrono::milliseconds;
        workbench::WorkbenchScreenState::Services services;
        services.clock = [this] { return fakeNow; };
        services.timings.scrollTick = milliseconds{5};
        services.timings.scrollTickLimit = 200;
        services.timings.anchorReapply = {milliseconds{5}, milliseconds{10}, milliseconds{20}};
        services.timings.quietRefreshGap = milliseconds{20};
        return services;
    }

    static api::DigitalEmployee employee(qint64 id, const QString& name) {
        api::DigitalEmployee e;
        e.id = id;
        e.name = name;
        return e;
    }

    // The sessions list: pairs of (session id, DE id).
    void serveSessions(const QList<QPair<qint64, qint64>>& sessions) {
        api::Json list = api::Json::array();
        for (const auto& [id, de] : sessions)
            list.push_back({{"id", id}, {"digital_employee_id", de}});
        server->on("GET", apiPath(QStringLiteral("/chat/sessions")), FakeReply::json(api::dumpJson(list)));
    }

    // A history page (newest first) at "/chat/<family>/<id>/messages".
    void serveHistory(const QString& family, qint64 id, const api::Json& messages, bool hasMore = false) {
        const api::Json page{{"messages", messages}, {"hasMore", hasMore}};
        server->on("GET", historyPath(family, id), FakeReply::json(api::dumpJson(page)));
    }
    static QString historyPath(const QString& family, qint64 id) {
        return apiPath(QStringLiteral("/chat/%1/%2/messages").arg(family).arg(id));
    }

    // The last body posted to a path, as JSON.
    api::Json lastBody(const QString& path) const {
        const auto request = server->last(path);
        return request ? api::parseJson(request->body).value_or(api::Json()) : api::Json();
    }

    // The timeline's message texts, oldest first (approval cards as "[approval]").
    QStringList timelineTexts() const {
        QStringList out;
        for (const workbench::ChatEntryRef& e : std::as_const(state->conversation().entries()))
            out << (e->message ? e->message->content : QStringLiteral("[approval]"));
        return out;
    }

    void tearDownState() {
        state.reset();
        session.reset();
        app.reset();
        QTest::qWait(1);
        server.reset();
        dir.reset();
    }
};

} // namespace vantrel::test
