// The server-sent events reader over a streamed digital-employee reply: many small token events
// with Chinese text, cut into chunks of odd sizes the way the network hands them over.
//
// Two figures: cutting frames and checking UTF-8 alone (BM_SplitAndCheck, bytes per second), and
// whole token events with their JSON decoded (BM_TokenStream, events per second).

#include "api/sse.h"

#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QList>
#include <QStringList>

using vantrel::api::SSEEvent;
using vantrel::api::SseParser;

namespace {

// A reply of `frames` token events (a few Chinese characters each, now and then with an escaped
// quote or an emoji), a keep-alive every 200 events and a done event carrying the whole text.
QByteArray tokenStream(int frames) {
    const QStringList pieces{"您好",   "，我是",   "岚序的", "数字员工",    "。根据", "您提供的",
                             "资料",   "，本季度", "销售额", "同比增长",    "12.5%",  "，其中",
                             "华东区", "贡献最大", "😀",      "\\\"重点\\\""};
    QByteArray body = ": connected\n\n";
    QByteArray whole;
    for (int i = 0; i < frames; ++i) {
        const QByteArray text = pieces.at(i % pieces.size()).toUtf8();
        whole += text;
        body += "event: token\ndata: {\"text\":\"" + text + "\"}\n\n";
        if (i % 200 == 199)
            body += ": keep-alive\n\n";
    }
    body += "event: done\ndata: {\"reply\":\"" + whole + "\",\"attachments\":[],\"exercises\":[]}\n\n";
    return body;
}

// One large event (a 1 MB done payload) of Chinese report text.
QByteArray largeFrame() {
    QByteArray text;
    while (text.size() < 1024 * 1024)
        text += "这是一段很长的报告内容，包含表格与数字 2024-06-30。";
    return "event: done\ndata: {\"reply\":\"" + text + "\"}\n\n";
}

QList<QByteArray> split(const QByteArray& body, qsizetype size) {
    QList<QByteArray> chunks;
    for (qsizetype off = 0; off < body.size(); off += size)
        chunks.append(body.mid(off, size));
    return chunks;
}

void parseChunks(benchmark::State& state, const QByteArray& body, const QList<QByteArray>& chunks) {
    qint64 events = 0;
    for (auto _ : state) {
        SseParser parser;
        for (const QByteArray& chunk : chunks)
            parser.feed(chunk, [&](SSEEvent&& ev) {
                benchmark::DoNotOptimize(ev);
                ++events;
            });
    }
    state.SetBytesProcessed(state.iterations() * body.size());
    state.counters["events/s"] = benchmark::Counter(static_cast<double>(events), benchmark::Counter::kIsRate);
}

void splitChunks(benchmark::State& state, const QByteArray& body, const QList<QByteArray>& chunks) {
    qint64 frames = 0;
    for (auto _ : state) {
        SseParser parser;
        for (const QByteArray& chunk : chunks)
            parser.feedFrames(chunk, [&](QByteArrayView frame) {
                benchmark::DoNotOptimize(frame.data());
                ++frames;
            });
    }
    state.SetBytesProcessed(state.iterations() * body.size());
    state.counters["frames/s"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
}

// Whole token events, JSON decoded; the argument is the chunk size.
void BM_TokenStream(benchmark::State& state) {
    static const QByteArray body = tokenStream(20000);
    parseChunks(state, body, split(body, state.range(0)));
}
BENCHMARK(BM_TokenStream)->Arg(7)->Arg(61)->Arg(509)->Arg(4093)->Arg(16381)->Unit(benchmark::kMillisecond);

// Cutting frames and checking UTF-8 only, on the same reply.
void BM_SplitAndCheck(benchmark::State& state) {
    static const QByteArray body = tokenStream(20000);
    splitChunks(state, body, split(body, state.range(0)));
}
BENCHMARK(BM_SplitAndCheck)->Arg(509)->Arg(4093)->Arg(16381)->Unit(benchmark::kMillisecond);

// One large event arriving in small chunks: the separator search must not rescan what has
// already been searched.
void BM_OneLargeFrame(benchmark::State& state) {
    static const QByteArray body = largeFrame();
    parseChunks(state, body, split(body, state.range(0)));
}
BENCHMARK(BM_OneLargeFrame)->Arg(509)->Arg(4093)->Unit(benchmark::kMillisecond);

// The same large event, cut and checked only (mostly three-byte characters).
void BM_SplitAndCheckLargeFrame(benchmark::State& state) {
    static const QByteArray body = largeFrame();
    splitChunks(state, body, split(body, state.range(0)));
}
BENCHMARK(BM_SplitAndCheckLargeFrame)->Arg(4093)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
