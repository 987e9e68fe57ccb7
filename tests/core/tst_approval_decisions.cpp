// A session's approval decisions against the fake tenant server: one decision on its way per
// approval, others alongside it, and what the screens are told while it goes and once it is back.

#include "core/approval_decisions.h"
#include "core/session.h"
#include "support/fake_tenant_server.h"
#include "support/run_task.h"

#include <QSignalSpy>
#include <QtTest>

using namespace vantrel;
using api::Decision;
using core::ApprovalDecisions;
using test::FakeReply;
using test::FakeTenantServer;

namespace {
QString resolvePath(qint64 id) {
    return QStringLiteral("/vantrel/api/approvals/%1/resolve").arg(id);
}
} // namespace

class TstApprovalDecisions : public QObject {
    Q_OBJECT
    std::unique_ptr<FakeTenantServer> server;
    std::shared_ptr<core::Session> session;

    ApprovalDecisions& decisions() const { return session->decisions(); }

private slots:
    void init() {
        server = std::make_unique<FakeTenantServer>();
        core::Session::Timings timings;
        timings.api.retryDelays = {std::chrono::milliseconds{2}, std::chrono::milliseconds{2}};
        session = core::Session::create(server->baseUrl() + QStringLiteral("/vantrel"),
                                        QStringLiteral("tok-1"), std::nullopt, std::nullopt, timings);
    }
    void cleanup() {
        session.reset();
        QTest::qWait(1);
        server.reset();
    }

    // While a decision on 5 is on its way a second one on 5 sends nothing and says so at once; a
    // decision on 6 goes alongside. Each reports its end after it is no longer in flight.
    void oneDecisionPerApprovalAtATime() {
        server->hold("POST", resolvePath(5), FakeReply::json("{}"));
        server->hold("POST", resolvePath(6), FakeReply::json("{}"));
        QList<std::pair<qint64, bool>> resolvedWhileInFlight;
        connect(&decisions(), &ApprovalDecisions::resolved, this, [&](qint64 id, Decision) {
            resolvedWhileInFlight << std::pair{id, decisions().inFlight(id)};
        });
        QSignalSpy inFlight(&decisions(), &ApprovalDecisions::inFlightChanged);

        auto first = decisions().decide(5, Decision::Approved);
        QVERIFY(decisions().inFlight(5));
        const auto second =
            test::runTask(decisions().decide(5, Decision::Rejected, QStringLiteral("不同意")));
        QVERIFY(second.ok());
        QCOMPARE(*second.value, false);
        auto other = decisions().decide(6, Decision::Rejected);
        QTRY_COMPARE(server->heldCount("POST", resolvePath(5)), 1);
        QTRY_COMPARE(server->heldCount("POST", resolvePath(6)), 1);
        QCOMPARE(inFlight.count(), 2);

        server->release("POST", resolvePath(5));
        const auto done = test::runTask(std::move(first));
        QVERIFY(done.ok());
        QCOMPARE(*done.value, true);
        QVERIFY(!decisions().inFlight(5));
        QVERIFY(decisions().inFlight(6));
        server->release("POST", resolvePath(6));
        QVERIFY(test::runTask(std::move(other)).ok());

        QCOMPARE(server->count(resolvePath(5)), 1);
        QCOMPARE(api::parseJson(server->last(resolvePath(5))->body).value(),
                 api::parseJson(QByteArray(R"({"decision":"approved"})")).value());
        QCOMPARE(api::parseJson(server->last(resolvePath(6))->body).value(),
                 api::parseJson(QByteArray(R"({"decision":"rejected"})")).value());
        QCOMPARE(resolvedWhileInFlight, (QList<std::pair<qint64, bool>>{{5, false}, {6, false}}));
        QCOMPARE(inFlight.count(), 4);
    }

    // A refusal reaches the caller as the call's failure; the approval can be decided again and
    // nothing is reported as resolved.
    void aRefusalIsThrownAndFreesTheApproval_data() {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("failure");
        QTest::newRow("error key") << QByteArray(R"({"error":"no_permission"})") << 200 << "no_permission";
        QTest::newRow("status") << QByteArray("gone") << 409 << "HTTP 409";
    }
    void aRefusalIsThrownAndFreesTheApproval() {
        QFETCH(QByteArray, reply);
        QFETCH(int, status);
        QFETCH(QString, failure);
        server->on("POST", resolvePath(7), FakeReply::json(reply, status));
        QSignalSpy resolved(&decisions(), &ApprovalDecisions::resolved);
        const auto outcome = test::runTask(decisions().decide(7, Decision::Approved));
        QVERIFY(outcome.done && outcome.error);
        QCOMPARE(outcome.errorText(), failure);
        QVERIFY(!decisions().inFlight(7));
        QCOMPARE(resolved.count(), 0);
        server->on("POST", resolvePath(7), FakeReply::json("{}"));
        QCOMPARE(*test::runTask(decisions().decide(7, Decision::Approved)).value, true);
        QCOMPARE(server->count(resolvePath(7)), 2);
        QCOMPARE(resolved.count(), 1);
    }
};

QTEST_GUILESS_MAIN(TstApprovalDecisions)
#include "tst_approval_decisions.moc"
