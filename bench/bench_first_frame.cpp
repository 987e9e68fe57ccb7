// Sign-in to the first painted frame of the main screen: the workbench is opened for a signed-in
// session whose server accepts every connection and never answers, and is painted. The frame does
// not wait for any reply: the lists fill in when they come. "connections" counts the requests
// that went out meanwhile (none of them is ever answered).

#include "bench_main.h"
#include "core/app_state.h"
#include "core/session.h"
#include "ui/theme.h"
#include "workbench/workbench_screen.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QVBoxLayout>

using namespace vantrel;

namespace {

// Takes every connection and says nothing.
class SilentServer : public QTcpServer {
public:
    SilentServer() {
        listen(QHostAddress::LocalHost);
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* s = nextPendingConnection()) {
                ++accepted;
                connect(s, &QTcpSocket::readyRead, s, [s] { s->readAll(); });
            }
        });
    }
    int accepted = 0;
};

void firstFrame(benchmark::State& state) {
    SilentServer server;
    const QString base = QStringLiteral("http://127.0.0.1:%1").arg(server.serverPort());
    qputenv("VANTREL_DIST_SERVER", base.toUtf8());
    core::AppState app;
    api::User user;
    user.id = 1;
    user.username = QStringLiteral("bench");
    user.displayName = QStringLiteral("性能测试");
    int frames = 0;
    for (auto _ : state) {
        auto session = core::Session::create(base + QStringLiteral("/vantrel"), QStringLiteral("tok"), user,
                                             QStringLiteral("standard"));
        QWidget window;
        window.resize(1200, 800);
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(new workbench::WorkbenchScreen(session, app, {}, &window));
        window.show();
        const QPixmap frame = window.grab(); // paints the whole normal layout
        benchmark::DoNotOptimize(frame);
        frames += !frame.isNull();
        state.PauseTiming();
        QCoreApplication::processEvents(); // the requests go out, and get no answer
        state.ResumeTiming();
    }
    state.counters["frames"] = frames;
    state.counters["connections"] = server.accepted;
}

} // namespace

BENCHMARK(firstFrame)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(40);

int main(int argc, char** argv) {
    const vantrel::bench::Profile profile;
    QApplication app(argc, argv);
    vantrel::ui::theme::apply(app);
    return vantrel::bench::runBenchmarks(argc, argv);
}
