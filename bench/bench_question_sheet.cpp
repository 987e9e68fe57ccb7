// The question sheet of a question with 10, 1,000 or 10,000 options: from the question to the
// first frame of the sheet over a 900 × 600 window (built, laid out in its overlay and painted).
// "widgets" counts the sheet's widgets, which do not grow with the options.

#include "bench_main.h"
#include "ui/overlay.h"
#include "ui/theme.h"
#include "workbench/question_sheet.h"
#include "workbench/state/workbench_screen_state.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QPixmap>
#include <QTemporaryDir>

using namespace vantrel;

namespace {

api::Json question(int options) {
    api::Json list = api::Json::array();
    for (int i = 1; i <= options; ++i)
        list.push_back({{"label", QStringLiteral("方案 %1：按区域拆分预算并逐月复核").arg(i).toStdString()},
                        {"value", "v" + std::to_string(i)}});
    return api::Json{{"question", "请选择本季度的预算方案"}, {"options", list}};
}

void showSheet(benchmark::State& st) {
    const QList<api::Json> questions =
        workbench::AgentQuestions::normalizeQuestions(question(int(st.range(0))));
    QWidget window;
    window.resize(900, 600);
    window.show();
    QCoreApplication::processEvents();
    qsizetype widgets = 0;
    for (auto _ : st) {
        auto* sheet = new workbench::QuestionSheet(
            questions, [](api::Json) {}, [](QString) {}, [] {});
        ui::Overlay::Options options;
        options.placement = ui::Overlay::Placement::Bottom;
        ui::Overlay* overlay = ui::Overlay::open(&window, sheet, options);
        QCoreApplication::processEvents(); // the layouts' delayed work
        QPixmap frame = window.grab();
        benchmark::DoNotOptimize(frame);
        widgets = sheet->findChildren<QWidget*>().size();
        st.PauseTiming();
        delete overlay;
        QCoreApplication::processEvents();
        st.ResumeTiming();
    }
    st.counters["options"] = double(st.range(0));
    st.counters["widgets"] = double(widgets);
}

} // namespace

BENCHMARK(showSheet)->Arg(10)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    const vantrel::bench::Profile profile;
    QApplication app(argc, argv);
    vantrel::ui::theme::apply(app);
    return vantrel::bench::runBenchmarks(argc, argv);
}
