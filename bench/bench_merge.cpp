// The merge of the server's messages into the timeline: a timeline of 20,000 messages of the
// server (and, at its end, the user's echo and the reply being streamed) takes the newest messages
// of a catch-up, which hold each shown message with a new one after it (20,000 new, each joining
// the middle of the timeline), and the user's echo. "merge": every new message merged into its
// place; "catch-up": the same with the catch-up's limit, past which the messages read replace the
// timeline. One live sync at the end of the long timeline for comparison.

#include "bench_main.h"
#include "workbench/state/timeline_merge.h"

#include <QCoreApplication>
#include <limits>

using namespace vantrel;
using namespace vantrel::workbench;

namespace {

ChatEntryRef message(std::optional<qint64> id, bool user, const QString& text) {
    return messageEntry(api::Message(id, user ? QStringLiteral("user") : QStringLiteral("assistant"), text,
                                     QStringLiteral("2026-03-01T09:00:00")));
}

struct Timeline {
    explicit Timeline(qint64 shown) {
        for (qint64 id = 1; id <= shown; ++id)
            merge.append(message(id, id % 2, QStringLiteral("第 %1 条消息").arg(id)));
        merge.append(message(std::nullopt, true, QStringLiteral("刚发出的问题")));
        owner.streaming = message(std::nullopt, false, QStringLiteral("正在生成"));
        owner.replying = true;
        owner.me = 1;
        merge.append(owner.streaming);
        // Oldest first: each shown message, then one written elsewhere after it.
        for (qint64 id = 1; id <= shown; ++id) {
            newest.append({message(id, id % 2, QStringLiteral("第 %1 条消息").arg(id)), id});
            const qint64 other = shown + id;
            newest.append({message(other, other % 2, QStringLiteral("另一台设备上的第 %1 条").arg(id)), other});
        }
        newest.append({message(3 * shown, true, QStringLiteral("刚发出的问题")), 3 * shown});
    }
    TimelineMerge merge;
    TimelineMerge::Owner owner;
    QList<ServerMessage> newest;
};

void mergeNewest(benchmark::State& bm, qsizetype replacePast) {
    const Timeline timeline(bm.range(0));
    qsizetype shown = 0;
    for (auto _ : bm) {
        bm.PauseTiming();
        // A timeline of its own (a copy would share its list until the merge writes to it).
        TimelineMerge merge;
        merge.append(timeline.merge.entries());
        bm.ResumeTiming();
        const TimelineMerge::Result result = merge.mergeNewest(timeline.newest, timeline.owner, replacePast);
        benchmark::DoNotOptimize(result.changed);
        benchmark::DoNotOptimize(merge.placeOf(1)); // and its places known again
        shown = merge.entries().size();
        bm.PauseTiming();
        merge = TimelineMerge(); // its entries go outside the timing
        bm.ResumeTiming();
    }
    bm.counters["entries after"] = double(shown);
}

void merge(benchmark::State& bm) {
    mergeNewest(bm, std::numeric_limits<qsizetype>::max());
}

void catchUp(benchmark::State& bm) {
    mergeNewest(bm, TimelineMerge::kReloadPast);
}

void liveSync(benchmark::State& bm) {
    Timeline timeline(bm.range(0));
    qint64 id = 10 * bm.range(0);
    for (auto _ : bm) {
        const TimelineMerge::Result result = timeline.merge.mergeLive(
            {message(++id, false, QStringLiteral("另一台设备上的回答")), id}, timeline.owner);
        benchmark::DoNotOptimize(result.changed);
    }
}

} // namespace

BENCHMARK(merge)->Arg(20000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(catchUp)->Arg(20000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(liveSync)->Arg(20000)->Unit(benchmark::kMicrosecond)->UseRealTime();

int main(int argc, char** argv) {
    const vantrel::bench::Profile profile;
    QCoreApplication app(argc, argv);
    return vantrel::bench::runBenchmarks(argc, argv);
}
