// The sidebar view over a real state: the rows it lists, the search field, the keyboard walk,
// clicks, and the scroll to the cursor's row.
#include "workbench/sidebar_rows.h"
#include "workbench/sidebar_view.h"
#include "workbench_state/state_fixture.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QStackedWidget>

using namespace vantrel;
using namespace vantrel::test;
using workbench::PaneMode;
using workbench::SidebarDelegate;
using workbench::SidebarView;

// StateFixture provides the fake server, the state and the helpers used below.
class TstSidebarView : public QObject, protected StateFixture {
    Q_OBJECT

    std::unique_ptr<SidebarView> view;

    // Serves empty lists so the first load completes, then shows a 300×600 view over the loaded
    // lists. The notices from the load are cleared.
    void open(const QString& edition = QStringLiteral("standard")) {
        setUpSession(edition);
        openState(quickServices());
        serveSessions({});
        serveEmptyLists();
        // The first load ends (the lists are filled by the tests).
        QVERIFY(runTask(state->lists().loadLists()).ok());
        QVERIFY(!state->lists().listsLoading());
        notices.clear();
        view = std::make_unique<SidebarView>(state->lists());
        view->resize(300, 600);
        view->show();
        QVERIFY(QTest::qWaitForWindowExposed(view.get()));
    }
    void serveEmptyLists() {
        for (const char* path : {"/chat/digital-employees", "/chat/peers", "/chat/groups"})
            server->on("GET", apiPath(QString::fromLatin1(path)), FakeReply::json("[]"));
        server->on("GET", apiPath(u"/notifications/unread-count"_qs), FakeReply::json(R"({"count":0})"));
    }
    // Processes events on both sides of a short wait, so work posted during the first pass also
    // runs.
    static void settle() {
        QCoreApplication::processEvents();
        QTest::qWait(5);
        QCoreApplication::processEvents();
    }
    QStringList shownTitles() const {
        QStringList out;
        for (int i = 0; i < view->model()->rowCount(); ++i)
            out << view->model()->row(i).title;
        return out;
    }
    // The current page of the view's stack: the loading spinner, the list, or the empty text.
    QWidget* page() const { return view->findChild<QStackedWidget*>()->currentWidget(); }
    // Appends to the existing employees. The seconds field is 9999 − i, padded to four digits, so
    // 员工1 gets "9999", 员工2 gets "9998", and so on down.
    void addEmployees(int count) {
        QList<api::DigitalEmployee> list = state->lists().employees();
        for (int i = 0; i < count; ++i) {
            api::DigitalEmployee e = employee(i + 1, QStringLiteral("员工%1").arg(i + 1));
            e.lastAt = QStringLiteral("2026-03-01 08:00:%1").arg(9999 - i, 4, 10, QLatin1Char('0'));
            list << e;
        }
        state->lists().setEmployees(list);
    }
    static void key(QWidget* w, Qt::Key k, bool autoRepeat = false) {
        // The event is built by hand so that autoRepeat can be set. Only a press is sent.
        QKeyEvent press(QEvent::KeyPress, k, Qt::NoModifier, QString(), autoRepeat);
        QApplication::sendEvent(w, &press);
    }

private slots:
    void cleanup() {
        // The view is destroyed before the state it observes. The wait lets pending events run
        // first.
        view.reset();
        QTest::qWait(50);
        tearDownState();
    }

    // The spinner while the lists load, then the rows, or the pane's text without rows.
    void pages() {
        open();
        const QString employees = apiPath(u"/chat/digital-employees"_qs);
        // Holding the employees reply keeps the load in progress, so the spinner page shows.
        server->hold("GET", employees, FakeReply::json(R"([{"id":1,"name":"财务助手"}])"));
        server->on("GET", apiPath(u"/chat/peers"_qs), FakeReply::json("[]"));
        server->on("GET", apiPath(u"/chat/groups"_qs), FakeReply::json("[]"));
        server->on("GET", apiPath(u"/notifications/unread-count"_qs), FakeReply::json(R"({"count":0})"));
        auto load = state->lists().loadLists();
        QVERIFY(state->lists().listsLoading());
        view->render();
        QCOMPARE(page()->objectName(), u"sidebarLoading"_qs);
        // Waits until the request has actually reached the server before releasing it.
        QTRY_COMPARE(server->heldCount("GET", employees), 1);
        server->release("GET", employees);
        QVERIFY(runTask(std::move(load)).ok());
        QVERIFY(!state->lists().listsLoading());
        settle();
        QCOMPARE(page(), view->list());
        QCOMPARE(shownTitles().first(), u"财务助手"_qs);
        // The groups pane has no groups, so the empty page with its text is shown.
        state->lists().showPane(PaneMode::Groups);
        state->notify();
        settle();
        QCOMPARE(page()->objectName(), u"sidebarEmpty"_qs);
        QCOMPARE(view->findChild<QLabel*>(u"sidebarEmpty"_qs)->text(), u"暂无群"_qs);
    }

    void searchHint_data() {
        QTest::addColumn<QString>("edition");
        QTest::addColumn<PaneMode>("pane");
        QTest::addColumn<QString>("hint");
        QTest::newRow("standard") << u"standard"_qs << PaneMode::Main << u"搜索数字员工 / 同事 / 群"_qs;
        // In the standard edition, the colleagues pane uses the same hint as the main pane.
        QTest::newRow("colleagues") << u"standard"_qs << PaneMode::Colleagues
                                    << u"搜索数字员工 / 同事 / 群"_qs;
        QTest::newRow("education") << u"education"_qs << PaneMode::Main << u"搜索老师 / 知识点 / 资料"_qs;
        QTest::newRow("groups") << u"education"_qs << PaneMode::Groups << u"搜索群"_qs;
    }
    void searchHint() {
        QFETCH(QString, edition);
        QFETCH(PaneMode, pane);
        QFETCH(QString, hint);
        open(edition);
        state->lists().showPane(pane);
        view->render();
        QCOMPARE(view->searchField()->placeholderText(), hint);
    }

    // Each change of the text searches at once; the clear button shows only with text, and
    // empties the field and the search.
    void searchField() {
        open();
        server->on("GET", apiPath(u"/directory"_qs),
                   FakeReply::json(
                       api::dumpJson(api::Json::array({api::Json{{"id", 5}, {"display_name", "王敏"}}}))));
        state->lists().setEmployees({employee(1, u"财务助手"_qs), employee(2, u"法务顾问"_qs)});
        state->notify();
        settle();
        auto* clear = view->findChild<QAction*>(u"sidebarSearchClear"_qs);
        QVERIFY(clear && !clear->isVisible());
        QCOMPARE(clear->toolTip(), u"清空"_qs);

        // A key press that carries the text "王" types the character into the field.
        QKeyEvent typed(QEvent::KeyPress, 0, Qt::NoModifier, u"王"_qs);
        QApplication::sendEvent(view->searchField(), &typed);
        // The state's search text follows the field on the same key press, without waiting.
        QCOMPARE(state->lists().searchText(), u"王"_qs);
        QCOMPARE(state->lists().searchInput()->text(), u"王"_qs);
        QVERIFY(clear->isVisible());
        QTRY_COMPARE(shownTitles(), QStringList{u"王敏"_qs});
        // The search was sent to the directory with the typed text.
        QCOMPARE(server->last(apiPath(u"/directory"_qs))->query.value(u"search"_qs), u"王"_qs);

        // Clearing empties the field and the search. The employee rows come back.
        clear->trigger();
        settle();
        QCOMPARE(view->searchField()->text(), QString());
        QVERIFY(state->lists().searchText().isEmpty());
        QVERIFY(!clear->isVisible());
        QVERIFY(shownTitles().contains(u"法务顾问"_qs));
    }

    // Down opens the rows one by one, an entry row is only highlighted, a held key's repeats do
    // nothing, Enter opens the row under the cursor, and the list keeps the keyboard.
    void keyboardWalk() {
        open();
        api::DigitalEmployee first = employee(1, u"甲"_qs);
        first.lastAt = u"2026-03-02 08:00:00"_qs;
        api::DigitalEmployee second = employee(2, u"乙"_qs);
        second.lastAt = u"2026-03-01 08:00:00"_qs;
        state->lists().setEmployees({first, second});
        state->notify();
        settle();
        view->list()->setFocus();
        // The first Down moves the cursor to row 0 and opens it.
        key(view->list(), Qt::Key_Down);
        QCOMPARE(state->conversation().currentDe()->id, 1);
        // An auto-repeated Down leaves the cursor on row 0.
        key(view->list(), Qt::Key_Down, true);
        QCOMPARE(state->lists().rowCursor(), 0);
        key(view->list(), Qt::Key_Down);
        QCOMPARE(state->conversation().currentDe()->id, 2);
        // Row 2 is the "同事" entry row. Walking onto it only moves the cursor, and the pane stays
        // Main.
        key(view->list(), Qt::Key_Down);
        settle();
        QCOMPARE(state->lists().rowCursor(), 2);
        QCOMPARE(view->model()->row(2).title, u"同事"_qs);
        QCOMPARE(state->lists().pane(), PaneMode::Main);
        // Enter opens the colleagues pane, and the cursor resets to −1.
        key(view->list(), Qt::Key_Return);
        QCOMPARE(state->lists().pane(), PaneMode::Colleagues);
        QCOMPARE(state->lists().rowCursor(), -1);
        QTRY_VERIFY(view->list()->hasFocus());
    }

    // A click opens the row and puts the cursor on it.
    void clickOpensRow() {
        open();
        state->lists().setEmployees({employee(1, u"甲"_qs), employee(2, u"乙"_qs)});
        state->notify();
        settle();
        // Clicks the centre of the second row in the viewport.
        const QRect second = view->list()->visualRect(view->model()->index(1));
        QTest::mouseClick(view->list()->viewport(), Qt::LeftButton, {}, second.center());
        QCOMPARE(state->conversation().currentDe()->id, 2);
        QCOMPARE(state->lists().rowCursor(), 1);
    }

    // Walking far down a long list brings the cursor's row to the middle of the view.
    void walkScrollsRowToCentre() {
        open();
        addEmployees(200);
        state->notify();
        settle();
        // tapRow puts the cursor on row 99. The next Down moves it to row 100.
        state->lists().tapRow(99);
        QCOMPARE(state->lists().rowCursor(), 99);
        key(view->list(), Qt::Key_Down);
        QCOMPARE(state->lists().rowCursor(), 100);
        auto* list = view->list();
        // The scroll may happen after the key event, so each check retries for up to 2 s. Row
        // 100's centre must end within 2 px of the viewport's middle.
        QTRY_VERIFY_WITH_TIMEOUT(list->verticalScrollBar()->value() > 0, 2000);
        QTRY_VERIFY_WITH_TIMEOUT(std::abs(list->visualRect(view->model()->index(100)).center().y() -
                                          list->viewport()->height() / 2) <= 2,
                                 2000);
    }

    void badgeText_data() {
        QTest::addColumn<qint64>("unread");
        QTest::addColumn<QString>("text");
        QTest::newRow("one") << qint64(1) << u"1"_qs;
        QTest::newRow("99") << qint64(99) << u"99"_qs;
        // Counts up to 99 are shown as numbers. Anything from 100 up is shown as "99+".
        QTest::newRow("100") << qint64(100) << u"99+"_qs;
        QTest::newRow("large") << qint64(12345) << u"99+"_qs;
    }
    void badgeText() {
        QFETCH(qint64, unread);
        QFETCH(QString, text);
        QCOMPARE(SidebarDelegate::badgeText(unread), text);
    }
};

QTEST_MAIN(TstSidebarView)
#include "tst_sidebar_view.moc"
