// One streamed token on the whole main screen: 2,000 digital employees in the sidebar and a
// conversation of 1,000 entries open whose last entry is the reply being streamed. The figure is
// the main thread's CPU time from the token's arrival until the next frame has been painted
// (state, sidebar, timeline, top bar and the paint itself); the wait for the frame is not counted.
// "sidebarRebuilds" counts the sidebar model's row resets and row changes per token and
// "topBarPaints" the top bar's repaints per token: a token should cause neither.

#include "api/text_helpers.h"
#include "bench_main.h"
#include "core/app_state.h"
#include "core/session.h"
#include "support/fake_tenant_server.h"
#include "ui/theme.h"
#include "workbench/part_slot.h"
#include "workbench/sidebar_rows.h"
#include "workbench/sidebar_view.h"
#include "workbench/workbench_screen.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>
#include <ctime>

using namespace vantrel;

namespace {

constexpr int kEmployees = 2000;
constexpr int kEntries = 1000;

// Counts the events of one type that an object receives.
class EventCounter : public QObject {
public:
    EventCounter(QObject* watched, QEvent::Type type) : m_type(type) { watched->installEventFilter(this); }
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == m_type)
            ++count;
        return false;
    }
    int count = 0;

private:
    QEvent::Type m_type;
};

double threadSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// Lets the event loop run for `ms` milliseconds; waiting costs no CPU time.
void runFor(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// The lists are loaded from the fake tenant server (2,000 digital employees, no colleagues and no
// groups); every other request of the screen fails quietly.
struct Screen {
    test::FakeTenantServer server;
    core::AppState app;
    std::shared_ptr<core::Session> session;
    QWidget window;
    workbench::WorkbenchScreen* screen = nullptr;
    workbench::ChatEntryRef reply;

    Screen() {
        const QString base = server.baseUrl();
        serveLists();
        qputenv("VANTREL_DIST_SERVER", base.toUtf8());
        api::User user;
        user.id = 1;
        user.username = QStringLiteral("bench");
        user.displayName = QStringLiteral("性能测试");
        session = core::Session::create(base + QStringLiteral("/vantrel"), QStringLiteral("tok"), user,
                                        QStringLiteral("standard"));
        window.resize(1400, 900);
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        screen = new workbench::WorkbenchScreen(session, app, {}, &window);
        layout->addWidget(screen);
        window.show();
        while (screen->state().lists().listsLoading())
            runFor(10);
        fill(screen->state());
        runFor(300); // every view shows the filled state
    }

    void serveLists() {
        const QStringList roles{QStringLiteral("财务"), QStringLiteral("法务"), QStringLiteral("市场"),
                                QStringLiteral("人事"), QStringLiteral("销售"), QStringLiteral("客服")};
        api::Json employees = api::Json::array();
        for (int i = 0; i < kEmployees; ++i) {
            const QString role = roles.at(i % roles.size());
            employees.push_back(
                {{"id", i + 1},
                 {"name", (role + QStringLiteral("助手%1").arg(i + 1)).toStdString()},
                 {"description", QStringLiteral("负责%1相关的日常事务与数据整理").arg(role).toStdString()},
                 {"last_content",
                  QStringLiteral("第 %1 条消息：本周的报表已经整理完毕，请查收附件").arg(i).toStdString()},
                 {"last_at", QDateTime(QDate(2026, 3, 1), QTime(8, 0))
                                 .addSecs(i * 37)
                                 .toString(Qt::ISODate)
                                 .toStdString()}});
        }
        const auto path = [](const char* p) {
            return QStringLiteral("/vantrel/api") + QString::fromLatin1(p);
        };
        server.on("GET", path("/chat/digital-employees"),
                  test::FakeReply::json(QByteArray::fromStdString(employees.dump())));
        server.on("GET", path("/chat/peers"), test::FakeReply::json("[]"));
        server.on("GET", path("/chat/groups"), test::FakeReply::json("[]"));
        server.on("GET", path("/notifications/unread-count"), test::FakeReply::json(R"({"count":0})"));
    }

    void fill(workbench::WorkbenchScreenState& s) {
        s.conversation().open({workbench::ConvKind::De, s.lists().employees().first(), std::nullopt,
                               std::nullopt, 7, QStringLiteral("7")},
                              false);
        for (int i = 0; i < kEntries - 1; ++i) {
            const bool mine = i % 2 == 0;
            s.conversation().appendEntry(workbench::messageEntry(
                api::Message(qint64(i + 1), mine ? QStringLiteral("user") : QStringLiteral("assistant"),
                             mine ? QStringLiteral("第 %1 个问题：本月的报销单据汇总好了吗？").arg(i)
                                  : QStringLiteral("第 %1 条回复：已经汇总完毕，**共 42 张**，合计 "
                                                   "12,345.67 元，其中差旅费占 60%。")
                                        .arg(i),
                             QStringLiteral("2026-03-01T08:00:00"))));
        }
        reply = workbench::messageEntry(api::Message(std::nullopt, QStringLiteral("assistant"), QString()));
        reply->rawText = QStringLiteral("好的，我来分析一下本季度的销售数据。");
        reply->message->content = api::stripBase64(reply->rawText);
        s.conversation().startStreamingEntry(reply);
        s.replies().begin(s.conversation().currentDe()->id, QDateTime::currentDateTime());
        s.composer().markBusy();
        s.notify();
    }

    workbench::SidebarView* sidebar() const {
        return qobject_cast<workbench::SidebarView*>(screen->sidebarSlot()->content());
    }
};

Screen& screen() {
    static Screen* s = new Screen; // left for the process's end: it must not outlive the application
    return *s;
}

void BM_StreamedToken(benchmark::State& bench) {
    Screen& s = screen();
    workbench::WorkbenchScreenState& state = s.screen->state();
    int sidebarChanges = 0;
    workbench::SidebarModel* model = s.sidebar()->model();
    QObject::connect(model, &QAbstractItemModel::modelReset, model, [&] { ++sidebarChanges; });
    QObject::connect(model, &QAbstractItemModel::dataChanged, model, [&] { ++sidebarChanges; });
    EventCounter topBarPaints(s.screen->topBarSlot()->content(), QEvent::Paint);
    api::SSEEvent token;
    token.event = QStringLiteral("token");
    token.data = api::Json{{"text", "，同比"}};
    const qint64 deId = state.conversation().currentDe()->id;
    for (auto _ : bench) {
        const double start = threadSeconds();
        state.onDeSSE(deId, token);
        runFor(80); // longer than one frame: the coalesced renders and the paint have run
        bench.SetIterationTime(threadSeconds() - start);
        s.reply->rawText.chop(3); // every token lands on a reply of the same length
    }
    bench.counters["sidebarRebuilds"] = double(sidebarChanges) / double(bench.iterations());
    bench.counters["topBarPaints"] = double(topBarPaints.count) / double(bench.iterations());
}
BENCHMARK(BM_StreamedToken)->UseManualTime()->Iterations(40)->Unit(benchmark::kMillisecond);

// For comparison: the same wait without a token (the typing dots and the other timers of a
// screen with a running reply).
void BM_FrameWithoutToken(benchmark::State& bench) {
    screen();
    for (auto _ : bench) {
        const double start = threadSeconds();
        runFor(80);
        bench.SetIterationTime(threadSeconds() - start);
    }
}
BENCHMARK(BM_FrameWithoutToken)->UseManualTime()->Iterations(40)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    const vantrel::bench::Profile profile;
    QApplication app(argc, argv);
    vantrel::ui::theme::apply(app);
    return vantrel::bench::runBenchmarks(argc, argv);
}
