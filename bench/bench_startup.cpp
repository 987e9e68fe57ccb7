// Start-up to the first painted window, the program's own against a bare Qt Widgets window: each
// iteration starts a fresh process (this program in child mode) that shows its window, waits for
// the window's first paint and exits. Both run on the offscreen platform with an empty profile
// (the program shows its login screen).
//
//   bench_startup                 the comparison (wall time per start)
//   bench_startup --child=bare    one start of the bare window
//   bench_startup --child=app     one start of the program's root window

#include "app/vantrel_desktop_app.h"
#include "ui/theme.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <cstring>

namespace {

// Ends the process once `window` has painted.
class FirstPaint : public QObject {
public:
    explicit FirstPaint(QWidget* window) { window->installEventFilter(this); }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint && !m_done) {
            m_done = true;
            QTimer::singleShot(0, [] { QCoreApplication::exit(0); });
        }
        return false;
    }

private:
    bool m_done = false;
};

int child(const char* kind, int argc, char** argv) {
    QApplication app(argc, argv);
    if (std::strcmp(kind, "bare") == 0) {
        QWidget window;
        window.resize(1200, 800);
        FirstPaint paint(&window);
        window.show();
        return app.exec();
    }
    QApplication::setApplicationName(QStringLiteral("VantrelDesktop"));
    vantrel::ui::theme::apply(app);
    vantrel::app::VantrelDesktopApp root;
    FirstPaint paint(&root);
    root.show();
    return app.exec();
}

QString self;

void startUp(benchmark::State& state, const char* kind) {
    QTemporaryDir profile;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("VANTREL_APP_SUPPORT_DIR"), profile.path());
    for (auto _ : state) {
        QProcess process;
        process.setProcessEnvironment(env);
        process.start(self, {QStringLiteral("--child=") + QLatin1String(kind)});
        if (!process.waitForFinished(30000) || process.exitCode() != 0) {
            state.SkipWithError("the child did not show its window");
            break;
        }
    }
}

} // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--child=", 8) == 0)
            return child(argv[i] + 8, argc, argv);
    }
    QCoreApplication app(argc, argv);
    self = QCoreApplication::applicationFilePath();
    benchmark::RegisterBenchmark("StartUp/bare_qt_window", startUp, "bare")
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(30);
    benchmark::RegisterBenchmark("StartUp/vantrel_first_window", startUp, "app")
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(30);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
