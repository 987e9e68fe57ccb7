// How soon the client's two long-lived streams, the device channel and the live events, are open
// again once the network is back, against the demo tenant, with the client's own time constants:
//
//   Recovery/server_restart  the tenant's process is stopped and, --down_seconds later (default 3),
//                            started again with the same command line; the network is back when
//                            the new process answers on its port.
//   Recovery/silent_loss     every packet of the tenant's port is dropped, the tenant is stopped
//                            and started again behind the drop, and --outage_seconds later
//                            (default 10) the network is back for new connections, while the two
//                            old connections stay dropped for good: their peer has gone without a
//                            word, as after a laptop's sleep or a change of network. Only TCP
//                            keep-alive can tell the client.
//
// "recovery_s" is the seconds from the network's return to both streams open on the client (the
// goals: 10 s after a restart, 75 s after a silent loss; --give_up_seconds, default 150, ends the
// wait). The silent loss needs its own network namespace and an nftables rule: the program moves
// into a new namespace of its own at start when it runs as root and `nft` is installed (the
// restart then runs there too), and skips the silent loss otherwise.

#include "bench_main.h"
#include "core/app_state.h"
#include "core/session.h"
#include "platform/preferences.h"
#include "workbench/state/workbench_screen_state.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>

#include <arpa/inet.h>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <functional>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace vantrel;

namespace {

int downSeconds = 3;
int outageSeconds = 10;
int giveUpSeconds = 150;
bool isolated = false; // in a network namespace of our own, where nftables rules may be set

const char* kTable = "vantrel_recovery";

// A network namespace of this process's own with its loopback up: its rules touch nobody else.
bool isolate() {
    if (geteuid() != 0 || std::system("nft --version >/dev/null 2>&1") != 0)
        return false;
    if (unshare(CLONE_NEWNET) != 0)
        return false;
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    ifreq request{};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    bool up = ::ioctl(fd, SIOCGIFFLAGS, &request) == 0;
    if (up) {
        request.ifr_flags |= IFF_UP;
        up = ::ioctl(fd, SIOCSIFFLAGS, &request) == 0;
    }
    ::close(fd);
    return up;
}

bool nft(const QString& commands) {
    QProcess p;
    p.start(QStringLiteral("nft"), {QStringLiteral("-f"), QStringLiteral("-")});
    p.write(commands.toUtf8());
    p.closeWriteChannel();
    return p.waitForFinished() && p.exitCode() == 0;
}

// Drops, in both directions, every packet of TCP port `ports` on the loopback.
bool dropPorts(const QString& ports) {
    return nft(QStringLiteral("add table inet %1\n"
                              "flush table inet %1\n"
                              "add chain inet %1 in { type filter hook input priority 0; }\n"
                              "add rule inet %1 in tcp dport %2 drop\n"
                              "add rule inet %1 in tcp sport %2 drop\n")
                   .arg(QLatin1String(kTable), ports));
}

// The local ports of this process's TCP connections to `port`.
QStringList connectionsTo(quint16 port) {
    QStringList out;
    DIR* dir = opendir("/proc/self/fd");
    if (!dir)
        return out;
    while (dirent* entry = readdir(dir)) {
        const int fd = std::atoi(entry->d_name);
        sockaddr_in local{}, peer{};
        socklen_t length = sizeof local;
        if (fd <= 2 || ::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) != 0 ||
            peer.sin_family != AF_INET || ntohs(peer.sin_port) != port)
            continue;
        length = sizeof local;
        if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) == 0)
            out << QString::number(ntohs(local.sin_port));
    }
    closedir(dir);
    return out;
}

quint16 freePort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    return probe.serverPort();
}

// The demo account's token for every start of the tenant: a restarted tenant takes the client's
// sign-in of before, as a real server does.
const QString& demoToken() {
    static const QString token = QStringLiteral("%1%2")
                                     .arg(QRandomGenerator::system()->generate64(), 16, 16, QLatin1Char('0'))
                                     .arg(QRandomGenerator::system()->generate64(), 16, 16, QLatin1Char('0'));
    return token;
}

// The demo tenant on `port`, started and stopped with the same command line: its token file
// holds the demo account's token.
class Tenant {
public:
    explicit Tenant(quint16 port) : m_port(port) {
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.setStandardOutputFile(QProcess::nullDevice());
        QFile tokens(m_tokenFile);
        if (tokens.open(QIODevice::WriteOnly) &&
            tokens.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner))
            tokens.write((QStringLiteral("demo ") + demoToken() + QLatin1Char('\n')).toUtf8());
    }
    ~Tenant() { stop(); }
    bool start() {
        m_process.start(QStringLiteral(VANTREL_DEMO_TENANT), {QStringLiteral("--port"), QString::number(m_port),
                                                              QStringLiteral("--token-file"), m_tokenFile});
        return m_process.waitForStarted();
    }
    void stop() {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.terminate();
        if (!m_process.waitForFinished(5000)) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }
    bool answers() const {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, m_port);
        return socket.waitForConnected(100);
    }

private:
    quint16 m_port;
    QTemporaryDir m_dir;
    QString m_tokenFile = m_dir.filePath(QStringLiteral("tokens"));
    QProcess m_process;
};

// Runs the event loop until `done` holds or `limit` has passed; whether it holds.
bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > limit.count())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return true;
}

// A signed-in client of the demo tenant: its session with the device channel, and the workbench's
// state with its live events.
struct Client {
    core::AppState app;
    std::shared_ptr<core::Session> session;
    std::unique_ptr<workbench::WorkbenchScreenState> state;

    explicit Client(quint16 port) {
        api::User user;
        user.id = 1;
        user.username = QStringLiteral("demo");
        session = core::Session::create(QStringLiteral("http://127.0.0.1:%1/vantrel").arg(port), demoToken(),
                                        user, QStringLiteral("standard"));
        state = std::make_unique<workbench::WorkbenchScreenState>(app, session);
        session->connectDevice();
        state->initState();
    }
    ~Client() {
        state.reset();
        session.reset();
    }
    bool bothOpen() const { return session->device().isDeviceConnected() && state->eventsOpen(); }
    bool bothClosed() const { return !session->device().isDeviceConnected() && !state->eventsOpen(); }
};

// The demo tenant on a free port with a client of it whose two streams are open.
struct Scene {
    quint16 port = freePort();
    Tenant tenant{port};
    std::unique_ptr<Client> client;

    // Whether it came up; the benchmark is skipped with the reason otherwise.
    bool start(benchmark::State& bench) {
        if (!tenant.start() || !runUntil([&] { return tenant.answers(); }, std::chrono::seconds(10))) {
            bench.SkipWithError("the demo tenant did not start");
            return false;
        }
        client = std::make_unique<Client>(port);
        if (!runUntil([&] { return client->bothOpen(); }, std::chrono::seconds(30))) {
            bench.SkipWithError("the streams did not open");
            return false;
        }
        return true;
    }
};

// Waits, from now (the network's return), until `recovered` holds, and reports the seconds.
void measureRecovery(benchmark::State& bench, const std::function<bool()>& recovered) {
    QElapsedTimer back;
    back.start();
    const bool open = runUntil(recovered, std::chrono::seconds(giveUpSeconds));
    const double seconds = back.elapsed() / 1000.0;
    bench.SetIterationTime(seconds);
    bench.counters["recovery_s"] = open ? seconds : -1;
    if (!open)
        bench.SkipWithError("the streams did not come back");
}

void serverRestart(benchmark::State& bench) {
    for (auto _ : bench) {
        Scene scene;
        if (!scene.start(bench))
            return;
        scene.tenant.stop();
        runUntil([&] { return scene.client->bothClosed(); }, std::chrono::seconds(10));
        runUntil([] { return false; }, std::chrono::seconds(downSeconds));
        scene.tenant.start();
        runUntil([&] { return scene.tenant.answers(); }, std::chrono::seconds(10));
        measureRecovery(bench, [&] { return scene.client->bothOpen(); });
    }
}

void silentLoss(benchmark::State& bench) {
    for (auto _ : bench) {
        if (!isolated) {
            bench.SkipWithError("needs root and nftables (a network namespace of its own): skipped");
            return;
        }
        Scene scene;
        if (!scene.start(bench))
            return;
        // The streams' connections (and any pooled one) are the ones that vanish for good.
        runUntil([] { return false; }, std::chrono::seconds(1));
        const QStringList old = connectionsTo(scene.port);
        dropPorts(QString::number(scene.port));
        scene.tenant.stop();
        scene.tenant.start();
        runUntil([] { return false; }, std::chrono::seconds(outageSeconds));
        dropPorts(QStringLiteral("{ %1 }").arg(old.join(QStringLiteral(", "))));
        bench.counters["outage_s"] = outageSeconds;
        // Open again means on a new connection: each stream must first have noticed that its old
        // one is gone (it counts as open until then).
        bool deviceFailed = false, eventsFailed = false;
        const Client& client = *scene.client;
        measureRecovery(bench, [&] {
            deviceFailed = deviceFailed || !client.session->device().isDeviceConnected();
            eventsFailed = eventsFailed || !client.state->eventsOpen();
            return deviceFailed && eventsFailed && client.bothOpen();
        });
        nft(QStringLiteral("delete table inet %1\n").arg(QLatin1String(kTable)));
    }
}

} // namespace

int main(int argc, char** argv) {
    // Before any thread: a namespace is entered by the whole process only while it has one thread.
    isolated = isolate();
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--down_seconds=", 15) == 0)
            downSeconds = std::max(0, std::atoi(argv[i] + 15));
        else if (std::strncmp(argv[i], "--outage_seconds=", 17) == 0)
            outageSeconds = std::max(0, std::atoi(argv[i] + 17));
        else if (std::strncmp(argv[i], "--give_up_seconds=", 18) == 0)
            giveUpSeconds = std::max(1, std::atoi(argv[i] + 18));
        else
            argv[kept++] = argv[i];
    }
    argc = kept;
    const vantrel::bench::Profile profile;
    vantrel::platform::Preferences::useFile(profile.filePath(QStringLiteral("prefs.ini")));
    QCoreApplication application(argc, argv);
    if (!isolated)
        std::fprintf(stderr, "bench_recovery: not root, or no nft: the silent loss is skipped\n");
    benchmark::RegisterBenchmark("Recovery/server_restart", serverRestart)
        ->Iterations(1)
        ->UseManualTime()
        ->Unit(benchmark::kSecond);
    benchmark::RegisterBenchmark("Recovery/silent_loss", silentLoss)
        ->Iterations(1)
        ->UseManualTime()
        ->Unit(benchmark::kSecond);
    return vantrel::bench::runBenchmarks(argc, argv);
}
