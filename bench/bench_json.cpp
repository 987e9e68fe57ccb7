// The JSON envelope of the tenant-server transport (ApiClient::json) over large replies: a page of
// chat history with Chinese text, the list replies the workbench polls, and the slower paths (a
// reply that is not JSON, an error status whose body becomes the message).

#include "api/api_client.h"

#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QStringDecoder>
#include <QStringList>

using vantrel::api::ApiClient;
using vantrel::api::ApiError;
using vantrel::api::Json;
using vantrel::net::HttpResponse;

namespace {

// A history page of `count` messages, as the server sends it: ids, roles, times, a few hundred
// characters of mixed Chinese text with escapes, now and then attachments and a nested report.
QByteArray historyPage(int count) {
    const QStringList lines{"您好，这是本周的销售汇总。", "华东区同比增长 12.5%，华南区持平。",
                            "请在周五前确认 \\\"重点客户\\\" 名单。", "附件是会议纪要，请查收 😀。",
                            "数据来源：CRM 系统导出（截至 18:00）。\\n下一步：跟进报价。"};
    QByteArray body = R"({"messages":[)";
    for (int i = 0; i < count; ++i) {
        if (i)
            body += ',';
        QByteArray text;
        for (int k = 0; k < 6; ++k)
            text += lines.at((i + k) % lines.size()).toUtf8();
        body += R"({"id":)" + QByteArray::number(100000 + i) + R"(,"role":")" +
                (i % 2 ? "assistant" : "user") + R"(","content":")" + text +
                R"(","createdAt":"2026-12-15T08:)" + QByteArray::number(10 + i % 50) +
                R"(:00Z","sessionId":"s-)" + QByteArray::number(i / 40) + '"';
        if (i % 7 == 0)
            body += R"(,"attachments":[{"name":"报告-)" + QByteArray::number(i) +
                    R"(.pdf","url":"https://files.example/k/)" + QByteArray::number(i) + R"(","key":"k/)" +
                    QByteArray::number(i) + R"(","size":)" + QByteArray::number(1000 + i) +
                    R"(,"mimeType":"application/pdf"}])";
        if (i % 11 == 0)
            body += R"(,"report":{"title":"周报","score":87.5,"items":[1,2,3,{"k":"v","ok":true,"n":null}]})";
        body += '}';
    }
    body += R"(],"hasMore":true,"nextBefore":100000})";
    return body;
}

HttpResponse reply(int status, QByteArray body) {
    HttpResponse r;
    r.head.status = status;
    r.body = std::move(body);
    return r;
}

// A 200 reply decoded to its JSON value; the argument is the number of messages.
void BM_HistoryPage(benchmark::State& state) {
    const HttpResponse r = reply(200, historyPage(static_cast<int>(state.range(0))));
    for (auto _ : state) {
        Json value = ApiClient::json(r);
        benchmark::DoNotOptimize(value);
    }
    state.SetBytesProcessed(state.iterations() * r.body.size());
    state.counters["reply_KB"] = static_cast<double>(r.body.size()) / 1024.0;
}
BENCHMARK(BM_HistoryPage)->Arg(50)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// The parser alone on the same bytes: what the envelope costs on top of it.
void BM_ParserAlone(benchmark::State& state) {
    const QByteArray body = historyPage(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        std::optional<Json> value = vantrel::api::parseJson(body);
        benchmark::DoNotOptimize(value);
    }
    state.SetBytesProcessed(state.iterations() * body.size());
}
BENCHMARK(BM_ParserAlone)->Arg(1000)->Unit(benchmark::kMillisecond);

// Decoding the body to text first and parsing the text again, which the envelope skips for JSON
// replies (the parser itself accepts only well-formed UTF-8).
void BM_DecodeThenParse(benchmark::State& state) {
    const QByteArray body = historyPage(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString text = decoder.decode(body);
        const QByteArray utf8 = text.toUtf8();
        std::optional<Json> value = vantrel::api::parseJson(utf8);
        benchmark::DoNotOptimize(value);
    }
    state.SetBytesProcessed(state.iterations() * body.size());
}
BENCHMARK(BM_DecodeThenParse)->Arg(1000)->Unit(benchmark::kMillisecond);

// A large reply that is not JSON (an HTML page from a wrong address): decoded, tried, given as text.
void BM_NotJson(benchmark::State& state) {
    QByteArray page = "<!doctype html><html><head><title>网关</title></head><body>";
    while (page.size() < 512 * 1024)
        page += "<p>这不是接口数据，请检查服务器地址。</p>\n";
    page += "</body></html>";
    const HttpResponse r = reply(200, page);
    for (auto _ : state) {
        Json value = ApiClient::json(r);
        benchmark::DoNotOptimize(value);
    }
    state.SetBytesProcessed(state.iterations() * r.body.size());
}
BENCHMARK(BM_NotJson)->Unit(benchmark::kMillisecond);

// An error status with a large JSON body: decoded into the message of the ApiError.
void BM_ErrorStatus(benchmark::State& state) {
    const HttpResponse r = reply(500, historyPage(1000));
    for (auto _ : state) {
        try {
            ApiClient::json(r);
        } catch (const ApiError& e) {
            benchmark::DoNotOptimize(e.message().size());
        }
    }
    state.SetBytesProcessed(state.iterations() * r.body.size());
}
BENCHMARK(BM_ErrorStatus)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
