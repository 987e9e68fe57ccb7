// The workbench state's cost of one streamed token of a reply that is on screen: the raw text
// grows by the token, the placeholder's shown text is cleaned again from it (stripBase64) and the
// entry is changed in place; at replies of 1,000, 4,000 and 16,000 characters, of prose with
// markdown and code, and of the same with an inline image block.

#include "api/text_helpers.h"
#include "bench_main.h"
#include "core/app_state.h"
#include "core/session.h"
#include "platform/preferences.h"
#include "workbench/state/workbench_screen_state.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QTemporaryDir>
#include <memory>

namespace {

using namespace vantrel;

// A realistic reply of about `size` characters: headings, paragraphs of Chinese prose, lists, a
// table and code blocks; with `image`, an inline image file block of a quarter of the size.
QString replyText(int size, bool image) {
    const QStringList pieces{
        QStringLiteral("## 本季度销售分析\n\n"),
        QStringLiteral("根据您提供的资料，本季度销售额同比增长 12.5%，其中华东区贡献最大，华南区次之。"),
        QStringLiteral("主要原因包括新产品上市、渠道扩张以及老客户复购率的提升。\n\n"),
        QStringLiteral("- 华东区：3,200 万元\n- 华南区：2,150 万元\n- 华北区：1,800 万元\n\n"),
        QStringLiteral(
            "| 区域 | 销售额 | 同比 |\n|---|---|---|\n| 华东 | 3200 | +15% |\n| 华南 | 2150 | +9% |\n\n"),
        QStringLiteral("```python\nimport pandas as pd\ndf = "
                       "pd.read_csv('sales.csv')\nprint(df.groupby('region').sum())\n```\n\n"),
        QStringLiteral("**建议**：下季度加大华北区的投入，并关注 <b>库存周转</b> 与回款周期。\n\n"),
    };
    QString text;
    if (image) {
        const int payload = size / 4;
        text += QStringLiteral("图表如下：\n<file name=\"chart.png\" type=\"image/png\">") +
                QString(payload, QLatin1Char('A')) + QStringLiteral("</file>\n\n");
    }
    for (int i = 0; text.size() < size; ++i)
        text += pieces.at(i % pieces.size());
    text.truncate(size);
    return text;
}

struct StreamingScreen {
    QTemporaryDir dir;
    std::unique_ptr<core::AppState> app;
    std::shared_ptr<core::Session> session;
    std::unique_ptr<workbench::WorkbenchScreenState> state;

    explicit StreamingScreen(const QString& raw) {
        qputenv("VANTREL_APP_SUPPORT_DIR", dir.path().toUtf8());
        platform::Preferences::useFile(dir.filePath(QStringLiteral("prefs.ini")));
        app = std::make_unique<core::AppState>();
        session = core::Session::create(QStringLiteral("http://127.0.0.1:9/vantrel"), QStringLiteral("tok"),
                                        api::User::fromJson(api::Json{{"id", 1}, {"username", "me"}}));
        state = std::make_unique<workbench::WorkbenchScreenState>(*app, session);
        api::DigitalEmployee de;
        de.id = 1;
        state->conversation().open({.kind = workbench::ConvKind::De, .de = de}, false);
        state->conversation().appendEntry(workbench::messageEntry(
            api::Message(std::nullopt, QStringLiteral("user"), QStringLiteral("分析一下"))));
        const workbench::ChatEntryRef reply =
            workbench::messageEntry(api::Message(std::nullopt, QStringLiteral("assistant"), QString()));
        reply->rawText = raw;
        reply->message->content = api::stripBase64(raw);
        state->conversation().startStreamingEntry(reply);
        state->replies().begin(1, QDateTime::currentDateTime());
        state->composer().markBusy();
    }
    ~StreamingScreen() {
        state.reset();
        session.reset();
        app.reset();
    }
};

// One token event into the shown reply. The raw text is put back to its length after each token
// so that every iteration measures a reply of the same size.
void tokenAt(benchmark::State& bench, bool image) {
    const int size = int(bench.range(0));
    StreamingScreen screen(replyText(size, image));
    api::SSEEvent token;
    token.event = QStringLiteral("token");
    token.data = api::Json{{"text", "，同比"}};
    const workbench::ChatEntryRef bubble = screen.state->conversation().streamingEntry();
    for (auto _ : bench) {
        screen.state->onDeSSE(1, token);
        benchmark::DoNotOptimize(bubble->message->content.constData());
        bubble->rawText.chop(3);
    }
    bench.counters["chars"] = double(bubble->rawText.size());
}

void BM_TokenProse(benchmark::State& bench) {
    tokenAt(bench, false);
}
BENCHMARK(BM_TokenProse)->Arg(1000)->Arg(4000)->Arg(16000)->Unit(benchmark::kMicrosecond);

void BM_TokenWithImage(benchmark::State& bench) {
    tokenAt(bench, true);
}
BENCHMARK(BM_TokenWithImage)->Arg(1000)->Arg(4000)->Arg(16000)->Unit(benchmark::kMicrosecond);

// For comparison: the cleaning alone.
void BM_StripBase64(benchmark::State& bench) {
    const QString text = replyText(int(bench.range(0)), false);
    for (auto _ : bench)
        benchmark::DoNotOptimize(api::stripBase64(text));
}
BENCHMARK(BM_StripBase64)->Arg(1000)->Arg(4000)->Arg(16000)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    return vantrel::bench::runBenchmarks(argc, argv);
}
