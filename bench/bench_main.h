#pragma once
// What every benchmark program's main() shares: an offscreen platform with a throw-away profile
// folder, and the Google Benchmark run over the arguments left.

#include <QByteArray>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace vantrel::bench {

// Offscreen, with the program's files in a folder of its own that goes with the benchmark. Made
// before the application.
class Profile {
public:
    Profile() {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        qputenv("VANTREL_APP_SUPPORT_DIR", m_dir.path().toUtf8());
    }
    QString filePath(const QString& name) const { return m_dir.filePath(name); }

private:
    QTemporaryDir m_dir;
};

// Runs the registered benchmarks; an argument they do not know is refused.
inline int runBenchmarks(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

} // namespace vantrel::bench
