// The local-command confirmation for commands as long as the device channel admits (8 MB of the
// event's UTF-8): from the request to the first frame of the dialog over a 900 × 600 window
// (built, opened, laid out and painted). The request has no heading of its own, so the heading
// ("执行命令：" and the command) is as long as the command. Kinds: one word, many lines, a run of
// one hidden character, hidden characters that alternate (a mark each), and a command that fits
// for comparison. "lines" counts the command box's display lines.

#include "bench_main.h"
#include "core/device/local_tool_invoke.h"
#include "ui/theme.h"
#include "workbench/local_tool_dialogs.h"
#include "workbench/shown_text_view.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QPixmap>

using namespace vantrel;

namespace {

constexpr qsizetype kChannelBytes = 8 * 1024 * 1024;

enum Kind { Fitting, OneWord, ManyLines, HiddenRun, HiddenMixed };

QString command(Kind kind) {
    switch (kind) {
    case Fitting:
        return QStringLiteral("Get-ChildItem $env:USERPROFILE | Select-Object -First 5");
    case OneWord:
        return QString(kChannelBytes, QLatin1Char('x'));
    case ManyLines: {
        QString lines;
        for (int i = 0; lines.size() < kChannelBytes; ++i)
            lines += QStringLiteral("Write-Output 'line %1 of a long and harmless looking script'\n").arg(i);
        return lines;
    }
    case HiddenRun: // three bytes each in UTF-8
        return QString(kChannelBytes / 3, QChar(0xFEFF));
    case HiddenMixed:
        return QStringLiteral("\u200B\u200C").repeated(kChannelBytes / 6);
    }
    return {};
}

void showConfirmation(benchmark::State& st) {
    device::LocalToolInvoke invoke;
    invoke.toolCallId = QStringLiteral("bench");
    invoke.command = command(Kind(st.range(0)));
    QWidget window;
    window.resize(900, 600);
    window.show();
    QCoreApplication::processEvents();
    qsizetype lines = 0;
    for (auto _ : st) {
        auto* dialog = new workbench::LocalToolConfirmDialog(invoke, &window);
        dialog->open();
        QCoreApplication::processEvents(); // the layouts' delayed work
        QPixmap frame = dialog->grab();
        benchmark::DoNotOptimize(frame);
        st.PauseTiming();
        lines = dialog->findChild<workbench::ShownTextView*>(QStringLiteral("localToolCommand"))->lines().count();
        delete dialog;
        QCoreApplication::processEvents();
        st.ResumeTiming();
    }
    st.counters["chars"] = double(invoke.command->size());
    st.counters["lines"] = double(lines);
}

} // namespace

BENCHMARK(showConfirmation)
    ->ArgName("kind")
    ->Arg(Fitting)
    ->Arg(OneWord)
    ->Arg(ManyLines)
    ->Arg(HiddenRun)
    ->Arg(HiddenMixed)
    ->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    const vantrel::bench::Profile profile;
    QApplication app(argc, argv);
    vantrel::ui::theme::apply(app);
    return vantrel::bench::runBenchmarks(argc, argv);
}
