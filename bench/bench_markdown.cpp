// Message bodies of the timeline: building and laying out a typical reply (headings, a code
// block, a table, a list and an inline image), painting it, opening a conversation of 1,000
// such messages, re-laying one changed entry in a timeline of 100 or 10,000 entries, and
// showing hostile replies (a 1 MB line without blanks, a 50,000-row table, 4,000 code spans in
// one paragraph) and the largest ones still shown as markdown.

#include "workbench/rendered_body.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <fstream>

using vantrel::workbench::ImageCache;
using vantrel::workbench::RenderedBody;
using vantrel::workbench::RenderedBodyCache;
using Kind = RenderedBody::Kind;

namespace {

constexpr qreal kColumn = 560;

// Resident memory of the process in MB (Linux), to show what the documents of a timeline cost.
double residentMb() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * 4096.0 / (1024 * 1024);
} // 76 % of the timeline at the window's default size, less the margins

QString pngBlock() {
    QImage image(240, 160, QImage::Format_ARGB32);
    image.fill(QColor(0x2F, 0x6D, 0xF6));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return QStringLiteral("<file name=\"chart.png\" type=\"image/png\">") +
           QString::fromLatin1(bytes.toBase64()) + QStringLiteral("</file>");
}

QString typicalMessage(int n) {
    static const QString image = pngBlock();
    return QStringLiteral(
               "## 第 %1 期销售分析\n\n本季度销售额 **1,280 万元**，同比增长 *12.5%*，其中 `华东区` "
               "贡献最大。"
               "以下是各区域的明细与计算方法，供参考。\n\n"
               "| 区域 | 销售额（万元） | 同比 |\n|---|---:|:---:|\n| 华东 | 520 | +22% |\n| 华南 | 410 | "
               "+15% |\n"
               "| 华北 | 350 | +12% |\n\n"
               "```python\ndef growth(now, before):\n    return (now - before) / before * 100\n```\n\n"
               "- 完成渠道梳理\n- 推进重点客户 %1\n\n")
               .arg(n) +
           image + QStringLiteral("\n\n> 数据来自财务系统，截至 3 月 31 日。");
}

void BM_BuildTypicalMessage(benchmark::State& state) {
    const QString text = typicalMessage(1);
    for (auto _ : state) {
        auto body = RenderedBody::create(Kind::Message, text);
        benchmark::DoNotOptimize(body.get());
    }
}
BENCHMARK(BM_BuildTypicalMessage)->Unit(benchmark::kMicrosecond);

void BM_BuildAndLayOutTypicalMessage(benchmark::State& state) {
    const QString text = typicalMessage(1);
    for (auto _ : state) {
        auto body = RenderedBody::create(Kind::Message, text);
        benchmark::DoNotOptimize(body->sizeFor(kColumn));
    }
}
BENCHMARK(BM_BuildAndLayOutTypicalMessage)->Unit(benchmark::kMicrosecond);

void BM_BuildAndLayOutShortReply(benchmark::State& state) {
    const QString text = QStringLiteral("好的，已为您提交报销申请，预计 **3 个工作日**内到账。");
    for (auto _ : state) {
        auto body = RenderedBody::create(Kind::Message, text);
        benchmark::DoNotOptimize(body->sizeFor(kColumn));
    }
}
BENCHMARK(BM_BuildAndLayOutShortReply)->Unit(benchmark::kMicrosecond);

void BM_PaintTypicalMessage(benchmark::State& state) {
    auto body = RenderedBody::create(Kind::Message, typicalMessage(1));
    const QSizeF size = body->sizeFor(kColumn);
    QImage target(QSize(int(kColumn), int(size.height()) + 1), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        QPainter painter(&target);
        body->paint(&painter, QPointF(0, 0), kColumn);
    }
}
BENCHMARK(BM_PaintTypicalMessage)->Unit(benchmark::kMicrosecond);

// Opening a conversation of 1,000 typical messages when every one is built and measured.
void BM_BuildAndLayOut1000Messages(benchmark::State& state) {
    QStringList texts;
    for (int i = 0; i < 1000; ++i)
        texts << typicalMessage(i);
    double grown = 0;
    for (auto _ : state) {
        const double before = residentMb();
        RenderedBodyCache cache(1000);
        qreal height = 0;
        for (int i = 0; i < texts.size(); ++i)
            height += cache.sizeFor(QString::number(i), 1, Kind::Message, texts[i], kColumn).height();
        benchmark::DoNotOptimize(height);
        grown = residentMb() - before;
    }
    state.counters["resident_MB_per_1000_documents"] = grown;
}
BENCHMARK(BM_BuildAndLayOut1000Messages)->Unit(benchmark::kMillisecond);

// Opening it when only the rows on screen are measured: the guesses for 1,000 rows, then the
// ten rows of one screen built and laid out.
void BM_Open1000MessagesMeasuringOneScreen(benchmark::State& state) {
    QStringList texts;
    for (int i = 0; i < 1000; ++i)
        texts << typicalMessage(i);
    for (auto _ : state) {
        RenderedBodyCache cache;
        qreal height = 0;
        for (int i = 0; i < 990; ++i)
            height += RenderedBodyCache::estimateHeight(texts[i], kColumn);
        for (int i = 990; i < 1000; ++i)
            height += cache.sizeFor(QString::number(i), 1, Kind::Message, texts[i], kColumn).height();
        benchmark::DoNotOptimize(height);
    }
}
BENCHMARK(BM_Open1000MessagesMeasuringOneScreen)->Unit(benchmark::kMillisecond);

// Asking the sizes of 1,000 entries already measured (a relayout of the list, a scroll).
void BM_Remeasure1000Messages(benchmark::State& state) {
    RenderedBodyCache cache(200);
    QStringList texts;
    for (int i = 0; i < 1000; ++i) {
        texts << typicalMessage(i);
        cache.sizeFor(QString::number(i), 1, Kind::Message, texts[i], kColumn);
    }
    for (auto _ : state) {
        qreal height = 0;
        for (int i = 0; i < texts.size(); ++i)
            height += cache.sizeFor(QString::number(i), 1, Kind::Message, texts[i], kColumn).height();
        benchmark::DoNotOptimize(height);
    }
}
BENCHMARK(BM_Remeasure1000Messages)->Unit(benchmark::kMicrosecond);

// One entry changes (a streamed token, an appended message) in a timeline of N measured entries:
// only that entry is built and laid out again.
void BM_ChangeOneEntry(benchmark::State& state) {
    const int entries = int(state.range(0));
    RenderedBodyCache cache(300);
    for (int i = 0; i < entries; ++i)
        cache.sizeFor(QString::number(i), 1, Kind::Message, QStringLiteral("第 %1 条消息").arg(i), kColumn);
    const QString streaming = typicalMessage(0);
    quint64 revision = 1;
    for (auto _ : state) {
        ++revision;
        benchmark::DoNotOptimize(
            cache.sizeFor(QString::number(entries / 2), revision, Kind::Message, streaming, kColumn));
    }
}
BENCHMARK(BM_ChangeOneEntry)->Arg(100)->Arg(10000)->Unit(benchmark::kMicrosecond);

// Hostile replies and the largest ones still shown as markdown, each built, laid out at the
// column's width and painted once (the frame it appears in).
QList<QPair<QString, QString>> largeReplies() {
    QList<QPair<QString, QString>> replies;
    replies.append({QStringLiteral("line_of_1MB_without_blank"), QString(1 << 20, QLatin1Char('x'))});
    QString rows = QStringLiteral("| 区域 | 销售额 |\n|---|---|\n");
    for (int i = 0; i < 50000; ++i)
        rows += QStringLiteral("| 华东 %1 | 520 |\n").arg(i);
    replies.append({QStringLiteral("table_of_50000_rows"), rows});
    replies.append({QStringLiteral("4000_code_spans_in_a_paragraph"), QStringLiteral("` ").repeated(8000)});
    QString words;
    while (words.size() < 70000)
        words += QStringLiteral("销售额 grew by 12 percent ");
    replies.append({QStringLiteral("60000_characters_of_words"), words});
    QString table = QStringLiteral("| 区域 | 销售额 |\n|---|---|\n");
    for (int i = 0; i < 74; ++i) // 150 cells with the heading
        table += QStringLiteral("| 华东 %1 | 520 |\n").arg(i);
    replies.append({QStringLiteral("largest_table_shown_as_table"), table});
    QString report;
    while (report.size() < 15000)
        report += QStringLiteral(
                      "## 小结\n\n本季度销售额 **1,280 万元**，同比增长 *12.5%*，其中 `华东区` 贡献最大，"
                      "详见 [报表](https://example.cn/r)。") +
                  QStringLiteral("各区域的明细与计算方法如下，供参考。").repeated(20) +
                  QStringLiteral("\n\n");
    replies.append({QStringLiteral("15000_characters_of_markdown"), report});
    return replies;
}

void BM_ShowLargeReply(benchmark::State& state, const QString& text) {
    QImage target(QSize(int(kColumn), 900), QImage::Format_ARGB32_Premultiplied);
    bool plain = false;
    for (auto _ : state) {
        auto body = RenderedBody::create(Kind::Message, text);
        const QSizeF size = body->sizeFor(kColumn);
        QPainter painter(&target);
        body->paint(&painter, QPointF(0, 0), size.width(), {}, QRectF(0, 0, kColumn, 900));
        plain = body->isPlainForSize();
    }
    state.counters["shown_as_plain_text"] = plain;
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    for (const auto& [name, text] : largeReplies())
        benchmark::RegisterBenchmark(("BM_ShowLargeReply/" + name.toStdString()).c_str(), BM_ShowLargeReply,
                                     text)
            ->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    ImageCache::instance().clear();
    return 0;
}
