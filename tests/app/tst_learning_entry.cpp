// The education edition's top bar opens the real learning panel through the app's factories.

#include "app/navigator.h"
#include "app/workbench_wiring.h"
#include "education/learning_panel.h"
#include "ui/overlay.h"
#include "workbench/frame_fixture.h"

#include <QAbstractButton>
#include <QStackedWidget>

using namespace vantrel;
using namespace vantrel::test;

// Opens the education edition's workbench with the app's real panel factories and checks that the
// top bar's overview button brings up the learning panel.
class TestLearningEntry : public QObject, public FrameFixture {
    Q_OBJECT
private slots:
    // Only tearDown runs per test; this test calls setUpServer itself, so it can stub routes
    // before the screen opens.
    void cleanup() { tearDown(); }

    void overviewButtonOpensThePanel() {
        setUpServer();
        // Both learning routes are stubbed before the screen opens, since the panel may request
        // them as soon as it appears.
        server->on("GET", apiPath(QStringLiteral("/learning/progress")),
                   FakeReply::json(R"({"progress":{"overview":{"attempts":12}}})"));
        server->on("GET", apiPath(QStringLiteral("/learning/recommend")),
                   FakeReply::json(R"({"suggestions":[]})"));
        QStackedWidget host;
        app::Navigator navigator(&host);
        // The education edition with a member user; the panels come from app::workbenchPanels
        // through a navigator on the local stack.
        openScreen(QStringLiteral("education"), api::Json{{"id", 1}, {"username", "s"}, {"role", "member"}},
                   app::workbenchPanels(navigator));
        QTRY_VERIFY(shown("learningOverviewButton"));
        find<QAbstractButton>("learningOverviewButton")->click();
        // The panel opens as an overlay on the window, and exactly one overlay is expected.
        QTRY_COMPARE(ui::Overlay::openIn(window.get()).size(), 1);
        auto* panel =
            qobject_cast<education::LearningPanelDialog*>(ui::Overlay::openIn(window.get()).first()->panel());
        QVERIFY(panel);
        // Recommendations are fetched exactly once when the panel opens.
        QTRY_COMPARE(server->count(apiPath(QStringLiteral("/learning/recommend"))), 1);
        QTRY_VERIFY(panel->findChild<QWidget*>(QStringLiteral("overviewCard")));
        // For this member user, no flag-review button is expected in the panel.
        QVERIFY(!panel->findChild<QWidget*>(QStringLiteral("flagReviewButton")));
    }
};

QTEST_MAIN(TestLearningEntry)
#include "tst_learning_entry.moc"
