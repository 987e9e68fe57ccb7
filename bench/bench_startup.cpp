// Start-up of the shipped program against a floor: a bare Qt Widgets window that shows the same
// title text in a label of the window's size (startup_floor). Both are started the same way, one
// after the other in every iteration, pinned to the same cores, on the offscreen platform with an
// empty profile (the program shows its login screen), with the start-up probe preloaded
// (startup_probe.cpp), which tells when the first frame has been painted.
//
//   StartUp/first_paint   wall time from start to exit after the first paint, and the time to
//                         the first paint, of both, with the program's ratios to the floor
//   Idle/rss              resident memory after 5 s of idling at the first screen, and the
//                         number of shared libraries mapped then
//   SignedIn/rss          the program signed in to the demo tenant with one conversation open,
//                         after 5 s of idling (the demo tenant is started on a free port)
//
// --cpus=2,3 chooses the cores (default: the first two this process may run on); --libs prints
// the libraries the program has mapped and the floor has not; --program=PATH measures another
// build of the program (an older one, to compare).

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <cstring>
#include <ctime>
#include <sched.h>
#include <vector>

namespace {

struct Run {
    double wallMs = 0;
    double firstPaintMs = 0;
    double rssMb = 0;
    QStringList libs;
    bool ok = false;
};

std::vector<int> cpus;
bool printLibs = false;

qint64 monotonicNs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

double median(std::vector<double> v) {
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// One start of `program`; the probe idles `idleMs` after the first paint (0: ends at once).
Run startOnce(const QString& program, int idleMs, const QProcessEnvironment& extra = {}) {
    QTemporaryDir profile;
    const QString out = profile.filePath(QStringLiteral("probe.txt"));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("VANTREL_APP_SUPPORT_DIR"), profile.path());
    env.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(VANTREL_STARTUP_PROBE));
    env.insert(QStringLiteral("VANTREL_PROBE_OUT"), out);
    env.insert(QStringLiteral("VANTREL_PROBE_IDLE_MS"), QString::number(idleMs));
    for (const QString& key : extra.keys())
        env.insert(key, extra.value(key));
    QProcess process;
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.setChildProcessModifier([] {
        cpu_set_t set;
        CPU_ZERO(&set);
        for (int c : cpus)
            CPU_SET(c, &set);
        sched_setaffinity(0, sizeof set, &set);
    });
    Run run;
    const qint64 started = monotonicNs();
    process.start(program, {});
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0)
        return run;
    run.wallMs = double(monotonicNs() - started) / 1e6;
    QFile file(out);
    if (!file.open(QIODevice::ReadOnly))
        return run;
    for (const QByteArray& line : file.readAll().split('\n')) {
        if (line.startsWith("first_paint_ns "))
            run.firstPaintMs = double(line.mid(15).toLongLong() - started) / 1e6;
        else if (line.startsWith("rss_kb "))
            run.rssMb = line.mid(7).toDouble() / 1024;
        else if (line.startsWith("lib "))
            run.libs << QString::fromLocal8Bit(line.mid(4));
    }
    run.ok = run.firstPaintMs > 0;
    return run;
}

const QString floorProgram = QStringLiteral(VANTREL_STARTUP_FLOOR);
QString clientProgram = QStringLiteral(VANTREL_DESKTOP_PROGRAM);

void showLibs(const Run& client, const Run& floor) {
    if (!printLibs)
        return;
    std::fprintf(stderr, "mapped by the program, not by the floor:\n");
    for (const QString& lib : client.libs)
        if (!floor.libs.contains(lib))
            std::fprintf(stderr, "  %s\n", qPrintable(lib));
}

void firstPaint(benchmark::State& state) {
    std::vector<double> floorWall, clientWall, floorPaint, clientPaint;
    for (auto _ : state) {
        const Run floor = startOnce(floorProgram, 0);
        const Run client = startOnce(clientProgram, 0);
        if (!floor.ok || !client.ok) {
            state.SkipWithError("a program did not paint its window");
            return;
        }
        floorWall.push_back(floor.wallMs);
        clientWall.push_back(client.wallMs);
        floorPaint.push_back(floor.firstPaintMs);
        clientPaint.push_back(client.firstPaintMs);
        state.SetIterationTime(client.wallMs / 1000);
    }
    state.counters["floor_wall_ms"] = median(floorWall);
    state.counters["wall_ms"] = median(clientWall);
    state.counters["wall_ratio"] = median(clientWall) / median(floorWall);
    state.counters["floor_paint_ms"] = median(floorPaint);
    state.counters["paint_ms"] = median(clientPaint);
    state.counters["paint_ratio"] = median(clientPaint) / median(floorPaint);
}

void idleRss(benchmark::State& state) {
    std::vector<double> floorRss, clientRss, floorLibs, clientLibs;
    Run lastFloor, lastClient;
    for (auto _ : state) {
        lastFloor = startOnce(floorProgram, 5000);
        lastClient = startOnce(clientProgram, 5000);
        if (!lastFloor.ok || !lastClient.ok || lastClient.rssMb <= 0) {
            state.SkipWithError("a program did not idle at its window");
            return;
        }
        floorRss.push_back(lastFloor.rssMb);
        clientRss.push_back(lastClient.rssMb);
        floorLibs.push_back(lastFloor.libs.size());
        clientLibs.push_back(lastClient.libs.size());
        state.SetIterationTime(5);
    }
    showLibs(lastClient, lastFloor);
    state.counters["floor_rss_mb"] = median(floorRss);
    state.counters["rss_mb"] = median(clientRss);
    state.counters["rss_ratio"] = median(clientRss) / median(floorRss);
    state.counters["floor_libs"] = median(floorLibs);
    state.counters["libs"] = median(clientLibs);
}

quint16 freePort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    return probe.serverPort();
}

void signedInRss(benchmark::State& state) {
    const quint16 port = freePort();
    QProcess demo;
    demo.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    demo.setStandardOutputFile(QProcess::nullDevice());
    demo.start(QStringLiteral(VANTREL_DEMO_TENANT), {QStringLiteral("--port"), QString::number(port)});
    if (!demo.waitForStarted()) {
        state.SkipWithError("the demo tenant did not start");
        return;
    }
    // Until the demo tenant answers.
    for (int i = 0; i < 100; ++i) {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, port);
        if (socket.waitForConnected(100))
            break;
        QThread::msleep(100);
    }
    const QString base = QStringLiteral("http://127.0.0.1:%1").arg(port);
    QProcessEnvironment extra;
    extra.insert(QStringLiteral("VANTREL_DEFAULT_SERVER"), base + QStringLiteral("/vantrel"));
    extra.insert(QStringLiteral("VANTREL_DIST_SERVER"), base);
    extra.insert(QStringLiteral("VANTREL_PROBE_SIGNIN"), QStringLiteral("demo/demo/demo123"));
    std::vector<double> rss;
    for (auto _ : state) {
        const Run client = startOnce(clientProgram, 5000, extra);
        if (!client.ok || client.rssMb <= 0) {
            state.SkipWithError("the program did not sign in and open a conversation");
            break;
        }
        rss.push_back(client.rssMb);
        state.SetIterationTime(5);
    }
    demo.kill();
    demo.waitForFinished();
    state.counters["rss_mb"] = median(rss);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--cpus=", 7) == 0) {
            for (const QString& c : QString::fromLocal8Bit(argv[i] + 7).split(QLatin1Char(',')))
                cpus.push_back(c.toInt());
        } else if (std::strcmp(argv[i], "--libs") == 0) {
            printLibs = true;
        } else if (std::strncmp(argv[i], "--program=", 10) == 0) {
            clientProgram = QString::fromLocal8Bit(argv[i] + 10);
        }
    }
    if (cpus.empty()) {
        cpu_set_t mine;
        sched_getaffinity(0, sizeof mine, &mine);
        for (int c = 0; c < CPU_SETSIZE && cpus.size() < 2; ++c)
            if (CPU_ISSET(c, &mine))
                cpus.push_back(c);
    }
    benchmark::RegisterBenchmark("StartUp/first_paint", firstPaint)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(30);
    benchmark::RegisterBenchmark("Idle/rss", idleRss)
        ->UseManualTime()
        ->Unit(benchmark::kSecond)
        ->Iterations(3);
    benchmark::RegisterBenchmark("SignedIn/rss", signedInRss)
        ->UseManualTime()
        ->Unit(benchmark::kSecond)
        ->Iterations(3);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
