#pragma once

// The real demo tenant (started on a free port of 127.0.0.1) and real clients signed in to it
// through the login call, each with the workbench state of its session: the demo as the program
// meets it, from the client's side.

#include "core/app_state.h"
#include "core/session.h"
#include "demo_tenant/demo_process.h"
#include "panels/panel_session.h"
#include "platform/preferences.h"
#include "support/run_task.h"
#include "workbench/state/workbench_screen_state.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>
#include <type_traits>

namespace vantrel::test {

// The demo tenant program named by VANTREL_DEMO_TENANT, and the sign-in it prints.
class DemoTenant {
public:
    ~DemoTenant() { stop(); }

    // Starts it (with `options` besides its port) and waits until it listens; false (with a
    // warning) when it does not.
    bool start(const QStringList& options = {}) {
        const QString program = qEnvironmentVariable("VANTREL_DEMO_TENANT");
        if (program.isEmpty())
            return false;
        startDemoTenant(m_process, QStringList{QStringLiteral("--port"), QStringLiteral("0")} + options);
        if (!m_process.waitForStarted())
            return false;
        // "demo tenant on http://127.0.0.1:<port>/vantrel", then the demo company's sign-in;
        // the school's sign-in comes before them.
        const QRegularExpression listening(
            QStringLiteral(R"(^demo tenant on (http://127\.0\.0\.1:\d+/vantrel)$)"));
        const QRegularExpression password(
            QStringLiteral("^(demo|education) sign-in: .*password \"([^\"]+)\""));
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < 60000 && (m_server.isEmpty() || m_passwords.size() < 2)) {
            if (!m_process.canReadLine() && !m_process.waitForReadyRead(1000))
                continue;
            while (m_process.canReadLine()) {
                const QString line = QString::fromUtf8(m_process.readLine()).trimmed();
                if (const QRegularExpressionMatch m = listening.match(line); m.hasMatch())
                    m_server = m.captured(1);
                if (const QRegularExpressionMatch m = password.match(line); m.hasMatch())
                    m_passwords[m.captured(1) == u"demo" ? QStringLiteral("demo")
                                                         : QStringLiteral("school")] = m.captured(2);
            }
        }
        return !m_server.isEmpty() && m_passwords.size() == 2;
    }
    void stop() {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.kill();
        m_process.waitForFinished();
    }

    const QString& server() const { return m_server; }
    // A plain HTTP client of it, for what the client program never asks (the hand-played pushes).
    httplib::Client plain() const {
        httplib::Client c("127.0.0.1", QUrl(m_server).port());
        c.set_read_timeout(20, 0);
        return c;
    }
    // The password printed for the team's accounts.
    QString password(const QString& team) const { return m_passwords.value(team); }
    qint64 processId() const { return m_process.processId(); }

private:
    QProcess m_process;
    QString m_server;
    QHash<QString, QString> m_passwords;
};

// The workbench's waits for a test: no poll comes by itself (a test refreshes the lists when it
// means to, so that what reaches a client otherwise is the server's own doing), every refresh
// reconciles the replies, and the events reopen soon.
inline workbench::WorkbenchTimings testWorkbench() {
    using std::chrono::milliseconds;
    workbench::WorkbenchTimings t;
    t.poll = std::chrono::hours{1};
    t.quietRefreshGap = milliseconds{50};
    t.reconcileEvery = milliseconds{0};
    t.eventsReopen = milliseconds{200};
    return t;
}

// One client of the demo: its session state, signed in through the login call, and the
// workbench state of that session.
class DemoClient {
public:
    explicit DemoClient(const DemoTenant& demo) : m_demo(demo), m_app(quickPanelTimings()) {}
    ~DemoClient() { closeWorkbench(); }

    // Signs in (signing out first when signed in) and opens the workbench; `live`: with its event
    // stream, poll and loads running, as the program's workbench.
    bool signIn(const QString& team, const QString& username, bool live = false) {
        closeWorkbench();
        if (m_app.signedIn() && !runTask(m_app.logout()).ok())
            return false;
        m_app.setServer(m_demo.server());
        const auto signedIn = runTask(m_app.login(team, username, m_demo.password(team)));
        if (!signedIn.ok()) {
            qWarning("sign-in of %s/%s failed: %s", qPrintable(team), qPrintable(username),
                     qPrintable(signedIn.errorText()));
            return false;
        }
        workbench::WorkbenchServices services;
        services.timings = testWorkbench();
        m_state = std::make_unique<workbench::WorkbenchScreenState>(m_app, m_app.session(), services);
        if (live)
            m_state->initState();
        return true;
    }
    void closeWorkbench() {
        if (!m_state)
            return;
        m_state->dispose();
        m_state.reset();
        QTest::qWait(1);
    }

    workbench::WorkbenchScreenState& state() { return *m_state; }
    core::Session& session() { return *m_app.session(); }
    // The bearer header of the account's sign-in.
    httplib::Headers bearer() {
        return {{"Authorization", "Bearer " + session().token().value_or(QString()).toStdString()}};
    }
    api::ApiClient& api() { return *m_app.api(); }
    api::User user() const { return *m_app.user(); }

    // The digital employee of that name in the account's list.
    std::optional<api::DigitalEmployee> de(const QString& name) {
        const auto listed = runTask(api().digitalEmployees());
        if (!listed.ok())
            return std::nullopt;
        for (const api::DigitalEmployee& e : *listed.value)
            if (e.name == name)
                return e;
        return std::nullopt;
    }
    // Opens the DE's conversation and waits for its history.
    bool open(const api::DigitalEmployee& de) {
        m_state->selectDE(de);
        return QTest::qWaitFor([this] { return !m_state->conversation().historyLoading(); }, 20000);
    }
    // Sends `text` to the open conversation and waits for the reply's end.
    bool sendAndWait(const QString& text) {
        m_state->composer().setText(text);
        m_state->send();
        return QTest::qWaitFor([this] { return m_state->composer().busy(); }, 5000) &&
               QTest::qWaitFor([this] { return !m_state->composer().busy(); }, 30000);
    }

    // The messages of the open timeline, oldest first.
    QList<api::Message> timeline() const {
        QList<api::Message> out;
        for (const workbench::ChatEntryRef& e : std::as_const(m_state->conversation().entries()))
            if (e->message)
                out << *e->message;
        return out;
    }

private:
    const DemoTenant& m_demo;
    core::AppState m_app;
    std::unique_ptr<workbench::WorkbenchScreenState> m_state;
};

// The result of a call to the demo tenant that must succeed; a failure ends the test run.
template <typename T> T fetch(QCoro::Task<T> task) {
    auto outcome = runTask(std::move(task));
    if (!outcome.ok())
        qFatal("demo call failed: %s", qPrintable(outcome.errorText()));
    if constexpr (!std::is_void_v<T>)
        return *outcome.value;
}

// Keeps the clients' preferences and secrets in a folder of the test's own.
inline std::unique_ptr<QTemporaryDir> privateProfile() {
    auto dir = std::make_unique<QTemporaryDir>();
    qputenv("VANTREL_APP_SUPPORT_DIR", dir->path().toUtf8());
    platform::Preferences::useFile(dir->filePath(QStringLiteral("prefs.ini")));
    return dir;
}

} // namespace vantrel::test
