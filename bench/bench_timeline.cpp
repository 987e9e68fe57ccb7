// The chat timeline of a long conversation: opening 2,000 entries (mixed markdown, code blocks,
// tables, report runs, the user's own messages) to the first painted view; one scroll step of a
// page (layout of what comes into view and the paint of the view), measured from the end to the
// start; and one streamed token at a reply of 1,000 to 16,000 characters, from the state's change
// to the re-laid row alone and to the painted view. "rows built" counts the rows that have widgets after the
// step.

#include "bench_main.h"
#include "core/app_state.h"
#include "core/session.h"
#include "ui/theme.h"
#include "workbench/chat_panel.h"
#include "workbench/state/workbench_screen_state.h"
#include "workbench/timeline_view.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <memory>

using namespace vantrel;
using namespace vantrel::workbench;

namespace {

const QStringList kTexts{
    QStringLiteral(
        "好的，本周**华东区**销售汇总如下：\n\n| 产品线 | 本周 | 环比 |\n|---|---|---|\n| 智能门锁 | 1,284 | "
        "+18.2% |\n| 扫地机器人 | 962 | -6.4% |\n\n1. 智能门锁增长最快\n2. 扫地机器人回落"),
    QStringLiteral("帮我看一下这段代码哪里有问题，运行时偶尔会卡住。"),
    QStringLiteral(
        "原因在于锁的顺序不一致：\n\n```cpp\nstd::lock_guard a(m1);\nstd::lock_guard b(m2);\n```\n\n"
        "> 建议统一加锁顺序，或者使用 `std::scoped_lock`。"),
    QStringLiteral("收到，我会在今天下班前整理好会议纪要并发到群里。"),
};

struct Fixture {
    Fixture() {
        api::User user;
        user.id = 1;
        user.username = QStringLiteral("bench");
        user.displayName = QStringLiteral("性能测试");
        session = core::Session::create(QStringLiteral("http://127.0.0.1:9/vantrel"), QStringLiteral("tok"),
                                        user, QStringLiteral("standard"));
        state = std::make_unique<WorkbenchScreenState>(app, session);
        window.resize(1400, 900);
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        panel = new ChatPanel(state->conversation(), *state, {}, {}, &window);
        layout->addWidget(panel);
        window.show();
        de.id = 7;
        de.name = QStringLiteral("小析");
        openConversation(70);
    }
    // A new conversation of the DE (a new list), its timeline empty.
    void openConversation(qint64 id) {
        state->conversation().open({.kind = ConvKind::De, .de = de, .convId = id}, false);
    }
    static QList<ChatEntryRef> history(int n) {
        QList<ChatEntryRef> out;
        out.reserve(n);
        for (int i = 0; i < n; ++i) {
            api::Message m(i + 1, i % 2 ? QStringLiteral("user") : QStringLiteral("assistant"),
                           kTexts[i % kTexts.size()] + QStringLiteral("（第 %1 条）").arg(i),
                           QStringLiteral("2026-03-01T09:00:00"));
            if (i % 50 == 10 || i % 50 == 11) {
                m.role = QStringLiteral("assistant");
                m.msgType = QStringLiteral("report");
            }
            out << messageEntry(m);
        }
        return out;
    }
    QPixmap paint() { return panel->timeline()->viewport()->grab(); }

    core::AppState app;
    api::DigitalEmployee de;
    std::shared_ptr<core::Session> session;
    std::unique_ptr<WorkbenchScreenState> state;
    QWidget window;
    ChatPanel* panel = nullptr;
};

Fixture* fixture() {
    static Fixture* f = new Fixture;
    return f;
}

void openTimeline(benchmark::State& bm) {
    Fixture& f = *fixture();
    const QList<ChatEntryRef> entries = Fixture::history(int(bm.range(0)));
    for (auto _ : bm) {
        bm.PauseTiming();
        f.openConversation(f.state->conversation().convId().value_or(0) + 1);
        f.panel->render();
        f.state->conversation().putPageInFront(Fixture::history(int(bm.range(0))), false, std::nullopt);
        bm.ResumeTiming();
        f.panel->render();
        f.panel->timeline()->sync();
        benchmark::DoNotOptimize(f.paint());
    }
    bm.counters["rows built"] = f.panel->timeline()->builtRows();
}

void scrollStep(benchmark::State& bm) {
    Fixture& f = *fixture();
    f.openConversation(5000);
    f.panel->render();
    f.state->conversation().putPageInFront(Fixture::history(2000), false, std::nullopt);
    f.panel->render();
    f.panel->timeline()->sync();
    QScrollBar* bar = f.panel->timeline()->verticalScrollBar();
    bar->setValue(bar->maximum());
    double worst = 0;
    for (auto _ : bm) {
        // A page up, from the end to the start, then again from the end.
        if (bar->value() == 0) {
            bm.PauseTiming();
            bar->setValue(bar->maximum());
            bm.ResumeTiming();
        }
        QElapsedTimer t;
        t.start();
        const int step = bm.range(0) > 0 ? int(bm.range(0)) : bar->pageStep();
        bar->setValue(std::max(0, bar->value() - step));
        benchmark::DoNotOptimize(f.paint());
        worst = std::max(worst, t.nsecsElapsed() / 1e6);
    }
    bm.counters["worst ms"] = worst;
    bm.counters["rows built"] = f.panel->timeline()->builtRows();
}

void streamedToken(benchmark::State& bm) {
    Fixture& f = *fixture();
    f.openConversation(9000 + bm.range(0));
    f.panel->render();
    QList<ChatEntryRef> entries = Fixture::history(2000);
    const ChatEntryRef reply =
        messageEntry(api::Message(std::nullopt, QStringLiteral("assistant"), QString()));
    QString text;
    while (text.size() < bm.range(0))
        text += kTexts[text.size() % kTexts.size()] + QStringLiteral("\n\n");
    text.truncate(bm.range(0));
    reply->message->content = text;
    f.state->conversation().putPageInFront(entries, false, std::nullopt);
    f.state->conversation().startStreamingEntry(reply);
    f.panel->render();
    f.panel->timeline()->sync();
    int token = 0;
    for (auto _ : bm) {
        // One token of a few characters, then the state's change reaches the painted view.
        reply->message->content += (++token % 7 == 0) ? QStringLiteral("\n\n") : QStringLiteral("继续生成");
        reply->touch();
        f.panel->timeline()->sync();
        if (bm.range(1))
            benchmark::DoNotOptimize(f.paint());
        bm.PauseTiming();
        reply->message->content = text; // the reply keeps its length
        reply->touch();
        bm.ResumeTiming();
    }
    bm.counters["rows built"] = f.panel->timeline()->builtRows();
}

} // namespace

BENCHMARK(openTimeline)->Arg(100)->Arg(2000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();
// The step: 90 px (an arrow key), or 0 for a page.
BENCHMARK(scrollStep)->Arg(90)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(400);
// The reply's length; then 0: the re-lay alone, 1: with the paint of the whole view.
BENCHMARK(streamedToken)
    ->ArgsProduct({{1000, 4000, 16000}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

int main(int argc, char** argv) {
    const vantrel::bench::Profile profile;
    QApplication app(argc, argv);
    vantrel::ui::theme::apply(app);
    return vantrel::bench::runBenchmarks(argc, argv);
}
