// The app's factories open the real intelligence panel in the workbench's intelligence mode, with
// the screen's session, and its back arrow returns to the workbench.

#include "app/navigator.h"
#include "app/workbench_wiring.h"
#include "panels/intelligence_panel.h"
#include "workbench/frame_fixture.h"

#include <QStackedWidget>
#include <QToolButton>

using namespace vantrel;
using vantrel::test::FakeReply;

class TestIntelligenceWiring : public QObject, protected test::FrameFixture {
    Q_OBJECT
private slots:
    void init() { setUpServer(); }
    void cleanup() { tearDown(); }

    void intelligenceModeShowsThePanel() {
        server->on("GET", apiPath("/intel/cards"),
                   FakeReply::json(R"({"items":[{"id":1,"category":"industry","title":"行业动态"}]})"));
        QStackedWidget host;
        app::Navigator navigator(&host);
        openScreen(QStringLiteral("standard"), {}, app::workbenchPanels(navigator));
        state().frame().openIntel();
        QTRY_VERIFY(shown<panels::IntelligencePanel>("intelligencePanel"));
        auto* panel = find<panels::IntelligencePanel>("intelligencePanel");
        QTRY_COMPARE(panel->state()->cards().size(), 1);
        QCOMPARE(server->last(apiPath("/intel/cards"))->header("authorization"), QByteArray("Bearer tok-1"));

        QPointer<QWidget> shownPanel = panel;
        panel->findChild<QToolButton*>("intelBack")->click();
        QTRY_VERIFY(!state().frame().intelOpen());
        QTRY_VERIFY(shown("topBar"));
        QTRY_VERIFY(!shownPanel); // the panel goes with its mode, its timer with it
    }
};

QTEST_MAIN(TestIntelligenceWiring)
#include "tst_intelligence_wiring.moc"
