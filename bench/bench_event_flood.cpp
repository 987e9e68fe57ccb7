// A flood of live events against the workbench: the fake tenant server pushes 1,000
// list-refreshing events a second ("device_presence", "de_dm", "notification", "event" in turn;
// --events_per_second=N for another rate) for 30 seconds (--flood_seconds=N for another length)
// while the workbench's state, with its sidebar on screen, refreshes its lists from the same
// server (60 digital employees, 40 colleagues, 20 groups). A probe thread asks the window's
// thread for an answer every 20 ms: "answer_*_ms" is how late those answers came
// ("probes_unanswered": still owed 30 s after the flood), "rss_*_MB" the process's resident
// memory at the start, at the end and at its highest, "list_loads" how many list loads the server
// served, "list_loads_per_s" and "requests_per_s" the list loads and all requests a second of
// the flood (what one client costs its server).
// The server runs in the same process, so its own threads and memory are counted too.

#include "bench_main.h"
#include "core/app_state.h"
#include "core/session.h"
#include "platform/preferences.h"
#include "support/fake_tenant_server.h"
#include "ui/theme.h"
#include "workbench/sidebar_view.h"
#include "workbench/state/workbench_screen_state.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <thread>
#include <vector>

using namespace vantrel;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

int floodSeconds = 30;
int eventsPerSecond = 1000;
constexpr auto kProbeEvery = 20ms;
constexpr auto kDrainLimit = 30s; // after the flood, how long unanswered probes are waited for

double residentMb() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * 4096.0 / (1024 * 1024);
}

QString apiPath(const char* path) {
    return QStringLiteral("/vantrel/api") + QLatin1String(path);
}

void serveLists(test::FakeTenantServer& server) {
    api::Json employees = api::Json::array(), peers = api::Json::array(), groups = api::Json::array();
    for (int i = 1; i <= 60; ++i)
        employees.push_back({{"id", i},
                             {"name", QStringLiteral("助手%1").arg(i).toStdString()},
                             {"description", "负责日常事务"},
                             {"last_content", "本周的报表已经整理完毕"},
                             {"last_at", "2026-03-01T08:00:00Z"}});
    for (int i = 1; i <= 40; ++i)
        peers.push_back(
            {{"conversationId", 100 + i},
             {"peer", {{"id", 1000 + i}, {"display_name", QStringLiteral("同事%1").arg(i).toStdString()}}},
             {"lastContent", "好的"}});
    for (int i = 1; i <= 20; ++i)
        groups.push_back({{"id", i}, {"name", QStringLiteral("项目组%1").arg(i).toStdString()}});
    using test::FakeReply;
    server.on("GET", apiPath("/chat/digital-employees"),
              FakeReply::json(QByteArray::fromStdString(employees.dump())));
    server.on("GET", apiPath("/chat/peers"), FakeReply::json(QByteArray::fromStdString(peers.dump())));
    server.on("GET", apiPath("/chat/groups"), FakeReply::json(QByteArray::fromStdString(groups.dump())));
    server.on("GET", apiPath("/notifications/unread-count"), FakeReply::json(R"({"count":3})"));
    server.on("GET", apiPath("/directory"), FakeReply::json("[]"));
    server.on("GET", apiPath("/intel/unread"), FakeReply::json(R"({"count":0,"latestAt":""})"));
    server.on("GET", apiPath("/chat/sessions"), FakeReply::json("[]"));
}

void flood(benchmark::State& st) {
    for (auto _ : st) {
        test::FakeTenantServer server;
        serveLists(server);
        auto events = server.sse("GET", apiPath("/events"));
        core::AppState app;
        api::User user;
        user.id = 1;
        user.username = QStringLiteral("bench");
        auto session = core::Session::create(server.baseUrl() + QStringLiteral("/vantrel"),
                                             QStringLiteral("tok"), user, QStringLiteral("standard"));
        auto state = std::make_unique<workbench::WorkbenchScreenState>(app, session);
        auto sidebar = std::make_unique<workbench::SidebarView>(state->lists());
        sidebar->resize(ui::theme::size::sidebarWidth, 820);
        sidebar->show();
        // The first load ends before the flood; its requests are not counted.
        QCoro::waitFor(state->lists().loadLists());
        server.clearLog();
        state->startEvents();
        state->lists().startPoll();
        {
            QElapsedTimer wait;
            wait.start();
            while (!events->isOpen() && wait.elapsed() < 10000)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }

        const double rssStart = residentMb();
        double rssMax = rssStart;
        std::vector<double> answers; // ms, touched on this thread only
        std::atomic<int> probesSent{0};
        std::atomic<int> sent{0};
        qint64 listLoads = 0;
        qint64 requests = 0;
        // The threads keep their own time: a window that does not answer cannot hold them.
        const auto floodEnd = Clock::now() + std::chrono::seconds(floodSeconds);

        // The server pushes an event every 1/eventsPerSecond of a second.
        std::thread pusher([&] {
            const char* types[] = {"device_presence", "de_dm", "notification", "event"};
            const auto every =
                std::chrono::duration_cast<Clock::duration>(std::chrono::seconds(1)) / eventsPerSecond;
            auto next = Clock::now();
            for (int i = 0; next < floodEnd; ++i) {
                events->send("message", QByteArray(R"({"type":")") + types[i % 4] + R"("})");
                ++sent;
                next += every;
                std::this_thread::sleep_until(next);
            }
        });
        // The probe asks the window's thread to answer, every 20 ms.
        std::thread probe([&] {
            for (auto next = Clock::now(); next < floodEnd; next += kProbeEvery) {
                std::this_thread::sleep_until(next);
                const auto asked = Clock::now();
                ++probesSent;
                QMetaObject::invokeMethod(
                    qApp,
                    [&answers, asked] {
                        answers.push_back(
                            std::chrono::duration<double, std::milli>(Clock::now() - asked).count());
                    },
                    Qt::QueuedConnection);
            }
        });

        // The window's thread: memory twice a second, the server's log counted and emptied.
        const auto countLog = [&] {
            listLoads += server.count(apiPath("/chat/digital-employees"));
            requests += server.requests().size();
            server.clearLog();
        };
        QTimer sample;
        QObject::connect(&sample, &QTimer::timeout, [&] {
            rssMax = std::max(rssMax, residentMb());
            countLog();
        });
        sample.start(500);
        // Until the flood ends, and then until every probe is answered (at most kDrainLimit more).
        while (Clock::now() < floodEnd)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        countLog();
        const double loadsPerSecond = double(listLoads) / floodSeconds;
        const double requestsPerSecond = double(requests) / floodSeconds;
        pusher.join();
        probe.join();
        while (int(answers.size()) < probesSent && Clock::now() < floodEnd + kDrainLimit)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        sample.stop();
        rssMax = std::max(rssMax, residentMb());
        const double rssEnd = residentMb();
        listLoads += server.count(apiPath("/chat/digital-employees"));

        std::vector<double> sorted = answers;
        std::sort(sorted.begin(), sorted.end());
        auto at = [&](double q) {
            return sorted.empty() ? 0.0
                                  : sorted[std::min(sorted.size() - 1, size_t(q * double(sorted.size())))];
        };
        st.counters["events"] = double(sent);
        st.counters["list_loads"] = double(listLoads);
        st.counters["list_loads_per_s"] = loadsPerSecond;
        st.counters["requests_per_s"] = requestsPerSecond;
        st.counters["answer_median_ms"] = at(0.5);
        st.counters["answer_p99_ms"] = at(0.99);
        st.counters["answer_max_ms"] = sorted.empty() ? 0.0 : sorted.back();
        st.counters["probes_unanswered"] = double(probesSent - int(answers.size()));
        st.counters["rss_start_MB"] = rssStart;
        st.counters["rss_end_MB"] = rssEnd;
        st.counters["rss_max_MB"] = rssMax;

        sidebar.reset();
        state.reset();
        session.reset();
    }
}

} // namespace

BENCHMARK(flood)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

int main(int argc, char** argv) {
    // --flood_seconds=N: the flood's length; --events_per_second=N: its rate.
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--flood_seconds=", 16) == 0)
            floodSeconds = std::max(1, std::atoi(argv[i] + 16));
        else if (std::strncmp(argv[i], "--events_per_second=", 20) == 0)
            eventsPerSecond = std::clamp(std::atoi(argv[i] + 20), 1, 100000);
        else
            argv[kept++] = argv[i];
    }
    argc = kept;
    const vantrel::bench::Profile profile;
    vantrel::platform::Preferences::useFile(profile.filePath(QStringLiteral("prefs.ini")));
    QApplication application(argc, argv);
    vantrel::ui::theme::apply(application);
    return vantrel::bench::runBenchmarks(argc, argv);
}
