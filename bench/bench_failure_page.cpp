// How soon a failed load shows its failure page when the server's error reply is large (64 MB,
// the transport's body limit; --body_mb=N for another size):
//
//   FailurePage/arrived/<body>  the reply already in memory, read as a JSON call reads it, and its
//                               failure shown on a LoadingStack in a window, laid out and painted:
//                               "page_ms" is that time, from the reply's arrival to the page.
//   FailurePage/served          the approvals dialog against the fake tenant server, which answers
//                               its load with 500 and the words body: "request_to_page_ms" from
//                               the dialog's opening to its failure page (the 64 MB crossing the
//                               loopback included), "longest_stall_ms" the longest time the
//                               window's thread did not get to a timer due every millisecond.
//
// The bodies: "words" (words and spaces, the word-wrapped label's worst case), "line_feeds",
// "error_first" (a JSON object whose "error" comes before a huge "trace").

#include "bench_main.h"
#include "api/api_client.h"
#include "api/api_error.h"
#include "core/session.h"
#include "panels/approval_list_dialog.h"
#include "panels/loading_stack.h"
#include "support/fake_tenant_server.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <cstring>

using namespace vantrel;

namespace {

qsizetype bodyBytes = qsizetype(64) << 20;

QByteArray body(const QString& kind) {
    QByteArray out;
    out.reserve(bodyBytes);
    if (kind == u"line_feeds")
        return QByteArray(bodyBytes, '\n');
    if (kind == u"error_first")
        out = QByteArray(R"({"error":"数据库超时，请稍后再试","trace":")");
    const QByteArray words = QStringLiteral("审批 款项 已支付 reviewed paid ").toUtf8();
    while (out.size() + words.size() < bodyBytes - 2)
        out += words;
    if (kind == u"error_first")
        out += "\"}";
    return out;
}

// The failure as the approvals list, the task board, the inbox and the panels show it.
QString failureOf(const net::HttpResponse& response) {
    try {
        api::ApiClient::json(response);
    } catch (const api::ApiError& e) {
        return e.message();
    }
    return {};
}

void arrived(benchmark::State& st, const QString& kind) {
    net::HttpResponse response;
    response.head.status = 500;
    response.body = body(kind);
    QWidget window;
    window.resize(900, 600);
    auto* stack = new panels::LoadingStack(&window);
    stack->resize(window.size());
    window.show();
    QString shown;
    for (auto _ : st) {
        stack->showSpinner();
        QApplication::processEvents();
        QElapsedTimer clock;
        clock.start();
        const QString failure = failureOf(response);
        st.counters["text_ms"] = clock.nsecsElapsed() / 1e6;
        stack->showFailure(failure);
        QApplication::processEvents();
        benchmark::DoNotOptimize(stack->grab()); // laid out and painted
        st.SetIterationTime(clock.nsecsElapsed() / 1e9);
        st.counters["page_ms"] = clock.nsecsElapsed() / 1e6;
        shown = stack->message();
    }
    st.counters["body_MB"] = double(response.body.size()) / (1 << 20);
    st.counters["shown_chars"] = double(shown.size());
    st.SetLabel(shown.left(60).toStdString());
}

void served(benchmark::State& st) {
    test::FakeTenantServer server;
    server.on("GET", QStringLiteral("/vantrel/api/approvals"), test::FakeReply::text(body(QStringLiteral("words")), 500));
    api::User user;
    user.id = 1;
    user.username = QStringLiteral("bench");
    auto session = core::Session::create(server.baseUrl() + QStringLiteral("/vantrel"), QStringLiteral("tok"),
                                         user, QStringLiteral("standard"));
    QWidget window;
    window.resize(1400, 900);
    window.show();
    for (auto _ : st) {
        qint64 longest = 0;
        qint64 longestEnded = 0;
        QElapsedTimer clock;
        QElapsedTimer sinceTick;
        sinceTick.start();
        QTimer ticks;
        ticks.setTimerType(Qt::PreciseTimer);
        QObject::connect(&ticks, &QTimer::timeout, [&] {
            if (sinceTick.nsecsElapsed() > longest) {
                longest = sinceTick.nsecsElapsed();
                longestEnded = clock.nsecsElapsed();
            }
            sinceTick.restart();
        });
        ticks.start(1);
        clock.start();
        auto* dialog = new panels::ApprovalsDialog(session, &window);
        dialog->open();
        auto* stack = dialog->findChild<panels::LoadingStack*>(QStringLiteral("listStack"));
        while (stack->page() != panels::LoadingStack::Page::Failure && clock.elapsed() < 120000)
            QApplication::processEvents(QEventLoop::AllEvents, 5);
        benchmark::DoNotOptimize(dialog->grab());
        const double total = clock.nsecsElapsed() / 1e6;
        ticks.stop();
        st.SetIterationTime(total / 1e3);
        st.counters["request_to_page_ms"] = total;
        st.counters["longest_stall_ms"] = (longest - 1000000) / 1e6; // beyond the timer's own millisecond
        st.counters["stall_ended_at_ms"] = longestEnded / 1e6;
        st.SetLabel(stack->message().left(60).toStdString());
        dialog->close();
        delete dialog;
        QApplication::processEvents();
    }
}

} // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--body_mb=", 10) == 0) {
            bodyBytes = qsizetype(std::atof(argv[i] + 10) * (1 << 20));
            std::copy(argv + i + 1, argv + argc, argv + i);
            --argc;
            --i;
        }
    }
    bench::Profile profile;
    QApplication app(argc, argv);
    for (const char* kind : {"words", "line_feeds", "error_first"}) {
        benchmark::RegisterBenchmark((std::string("FailurePage/arrived/") + kind).c_str(),
                                     [kind](benchmark::State& st) { arrived(st, QString::fromLatin1(kind)); })
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond)
            ->Iterations(5);
    }
    benchmark::RegisterBenchmark("FailurePage/served", served)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(3);
    return bench::runBenchmarks(argc, argv);
}
