// The workbench state's records and its closing.
#include "state_fixture.h"

using namespace vantrel;
using namespace vantrel::test;
using workbench::ConvKind;
using workbench::PaneMode;

// Each test gets a fresh session from init, and cleanup tears the state down afterwards.
class TstStateLifecycle : public QObject, protected StateFixture {
    Q_OBJECT
private slots:
    void init() { setUpSession(); }
    void cleanup() { tearDownState(); }

    // Pins the text forms of the enums and the call kind of a direct-message conversation.
    void enumTexts() {
        QCOMPARE(workbench::kindText(ConvKind::De), QStringLiteral("ConvKind.de"));
        QCOMPARE(workbench::kindText(ConvKind::Group), QStringLiteral("ConvKind.group"));
        QCOMPARE(workbench::paneText(PaneMode::Colleagues), QStringLiteral("PaneMode.colleagues"));
        QCOMPARE(workbench::callKind(ConvKind::Dm), QStringLiteral("peer"));
    }

    // Two entries built from the same message are different objects and compare unequal, so a
    // timeline tells entries apart by identity, not by content.
    void entriesAreComparedByIdentity() {
        api::Message m(std::nullopt, QStringLiteral("user"), QStringLiteral("你好"));
        const auto a = workbench::messageEntry(m);
        const auto b = workbench::messageEntry(m);
        QVERIFY(a != b);
        QVERIFY(a->isMessage() && !a->isApproval());
        // A default approval still produces an entry that is an approval and nothing else.
        const auto card = workbench::approvalEntry(api::Approval{});
        QVERIFY(card->isApproval() && !card->isMessage() && !card->isReport());
    }

    // A newly opened state starts with the lists loading and mounted, and uses -1 for "no mention
    // picked" and "no row under the cursor".
    void initialValues() {
        openState();
        QCOMPARE(state->frame().grade(), QStringLiteral("高二"));
        QCOMPARE(state->frame().track(), QStringLiteral("理科"));
        QVERIFY(state->lists().listsLoading());
        QCOMPARE(state->lists().pane(), PaneMode::Main);
        QCOMPARE(state->conversation().kind(), ConvKind::De);
        QCOMPARE(state->composer().mentionIndex(), -1);
        QCOMPARE(state->lists().rowCursor(), -1);
        QVERIFY(state->mounted());
    }

    // Closing ends the device channel of the session the screen was opened with, and nothing
    // reaches the views afterwards.
    void disposeClosesItsOwnSessionsChannel() {
        // Registers the device-events stream so that connectDevice can succeed before the close.
        server->sse("GET", apiPath("/device-events"));
        openState();
        session->connectDevice();
        QTRY_VERIFY(session->device().isDeviceConnected());
        state->dispose();
        QVERIFY(!session->device().isDeviceConnected());
        QVERIFY(!state->mounted());
        // After dispose, neither a notice nor a notify reaches the fixture's counters.
        state->showNotice(QStringLiteral("晚到的失败"));
        state->notify();
        QCOMPARE(notices, QStringList());
        QCOMPARE(changes, 0);
    }
};

QTEST_GUILESS_MAIN(TstStateLifecycle)
#include "tst_state_lifecycle.moc"
