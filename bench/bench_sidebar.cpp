// The sidebar with 2,000 digital employees and 400 groups: building the rows, filtering them on a
// keystroke and repainting the list, and scrolling it by a page. "painted" counts the rows the
// delegate painted per iteration: only the rows on screen are painted, however long the list.

#include "bench_main.h"
#include "core/app_state.h"
#include "core/session.h"
#include "ui/theme.h"
#include "workbench/sidebar_rows.h"
#include "workbench/sidebar_view.h"
#include "workbench/state/workbench_screen_state.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QPainter>
#include <QPixmap>
#include <QScrollBar>
#include <QTemporaryDir>

using namespace vantrel;

namespace {

constexpr int kEmployees = 2000;
constexpr int kGroups = 400;

// Counts the rows it paints.
class CountingDelegate : public workbench::SidebarDelegate {
public:
    using SidebarDelegate::SidebarDelegate;
    void paint(QPainter* p, const QStyleOptionViewItem& o, const QModelIndex& i) const override {
        ++painted;
        SidebarDelegate::paint(p, o, i);
    }
    mutable int painted = 0;
};

struct Sidebar {
    core::AppState app;
    std::shared_ptr<core::Session> session;
    std::unique_ptr<workbench::WorkbenchScreenState> state;
    std::unique_ptr<workbench::SidebarView> view;
    CountingDelegate* delegate = nullptr;

    Sidebar() {
        api::User user;
        user.id = 1;
        user.username = QStringLiteral("bench");
        // Nothing answers at the server's address: the first load of the lists fails at once,
        // the lists are filled here and the search text is set directly.
        session = core::Session::create(QStringLiteral("http://127.0.0.1:9/vantrel"), QStringLiteral("tok"),
                                        user, QStringLiteral("standard"));
        state = std::make_unique<workbench::WorkbenchScreenState>(app, session);
        QCoro::waitFor(state->lists().loadLists());
        QList<api::DigitalEmployee> employees;
        QList<api::Group> groups;
        const QStringList roles{QStringLiteral("财务"), QStringLiteral("法务"), QStringLiteral("市场"),
                                QStringLiteral("人事"), QStringLiteral("销售"), QStringLiteral("客服")};
        for (int i = 0; i < kEmployees; ++i) {
            api::DigitalEmployee e;
            e.id = i + 1;
            e.name = roles.at(i % roles.size()) + QStringLiteral("助手%1").arg(i + 1);
            e.description = QStringLiteral("负责%1相关的日常事务与数据整理").arg(roles.at(i % roles.size()));
            e.ownerUsername = QStringLiteral("user%1").arg(i % 50);
            e.lastContent = QStringLiteral("第 %1 条消息：本周的报表已经整理完毕，请查收附件").arg(i);
            e.lastAt = QDateTime(QDate(2026, 3, 1), QTime(8, 0)).addSecs(i * 37).toString(Qt::ISODate);
            employees << e;
        }
        for (int i = 0; i < kGroups; ++i) {
            api::Group g;
            g.id = i + 1;
            g.name = QStringLiteral("项目组%1").arg(i + 1);
            g.lastContent = QStringLiteral("会议纪要已上传");
            g.lastAt = QDateTime(QDate(2026, 2, 1), QTime(8, 0)).addSecs(i * 53).toString(Qt::ISODate);
            groups << g;
        }
        state->lists().setEmployees(std::move(employees));
        state->lists().setGroups(std::move(groups));
        state->replies().begin(3, QDateTime::currentDateTime());
        view = std::make_unique<workbench::SidebarView>(state->lists());
        delegate = new CountingDelegate(state->lists(), view->list());
        view->list()->setItemDelegate(delegate);
        view->resize(ui::theme::size::sidebarWidth, 820);
        view->show();
        view->render();
        paint();
    }
    // Lays out and paints the list's viewport as the next frame would.
    void paint() {
        QCoreApplication::processEvents(); // the list's delayed layout
        QWidget* viewport = view->list()->viewport();
        QPixmap frame(viewport->size());
        viewport->render(&frame);
        benchmark::DoNotOptimize(frame);
    }
};

// Made once and left for the process's end (it must not outlive the application object).
Sidebar& sidebar() {
    static Sidebar* s = new Sidebar;
    return *s;
}

void buildRows(benchmark::State& st) {
    Sidebar& s = sidebar();
    s.state->lists().setSearchText(QString());
    for (auto _ : st)
        benchmark::DoNotOptimize(s.state->lists().buildRows());
    st.counters["rows"] = double(s.state->lists().rows().size());
}

// One keystroke: the search text changes, the rows are filtered and the list repainted.
void filterKeystroke(benchmark::State& st) {
    Sidebar& s = sidebar();
    const QStringList texts{QStringLiteral("助手1"), QStringLiteral("助手12"), QStringLiteral("项目"),
                            QStringLiteral("财务")};
    int k = 0;
    qsizetype rows = 0;
    for (auto _ : st) {
        s.state->lists().setSearchText(texts.at(k++ % texts.size()));
        s.view->render();
        s.paint();
        rows += s.state->lists().rows().size();
    }
    st.counters["rows"] = double(rows) / double(st.iterations());
    s.state->lists().setSearchText(QString());
    s.view->render();
}

// The list shown from scratch (the row count changes, so the list resets): all 2,000 rows and
// the entry rows, or the 2,000 that one search matches; then painted.
void buildAndPaint(benchmark::State& st) {
    Sidebar& s = sidebar();
    int painted = 0;
    for (auto _ : st) {
        st.PauseTiming();
        s.state->lists().setSearchText(s.state->lists().searchText().isEmpty() ? QStringLiteral("助手")
                                                                               : QString());
        st.ResumeTiming();
        s.view->render();
        s.delegate->painted = 0;
        s.paint();
        painted += s.delegate->painted;
    }
    st.counters["rows"] = double(s.view->model()->rowCount());
    st.counters["painted"] = double(painted) / double(st.iterations());
}

// Scrolling by a page and painting the frame.
void scrollPage(benchmark::State& st) {
    Sidebar& s = sidebar();
    s.state->lists().setSearchText(QString());
    s.view->render();
    QScrollBar* bar = s.view->list()->verticalScrollBar();
    int painted = 0;
    for (auto _ : st) {
        const int next = bar->value() + s.view->list()->viewport()->height();
        bar->setValue(next > bar->maximum() ? 0 : next);
        s.delegate->painted = 0;
        s.paint();
        painted += s.delegate->painted;
    }
    st.counters["rows"] = double(s.state->lists().rows().size());
    st.counters["painted"] = double(painted) / double(st.iterations());
}

} // namespace

BENCHMARK(buildRows)->Unit(benchmark::kMillisecond);
BENCHMARK(filterKeystroke)->Unit(benchmark::kMillisecond);
BENCHMARK(buildAndPaint)->Unit(benchmark::kMillisecond);
BENCHMARK(scrollPage)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    const vantrel::bench::Profile profile;
    QApplication app(argc, argv);
    vantrel::ui::theme::apply(app);
    return vantrel::bench::runBenchmarks(argc, argv);
}
