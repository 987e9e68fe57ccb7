/*
 * Tests how the API client's connections choose addresses from the process-wide DnsCache: a host
 * name known only through a seeded cache entry, IPv4 addresses tried before IPv6 ones, and one
 * pick cursor shared by every client. Each test gets a fresh FakeTenantServer, and init forgets
 * and re-stores the host's entry (cleanup forgets it again), so no cursor carries over between
 * tests. The "/where" route closes every connection, which forces a new pick for each request. The
 * "/keep" route keeps its connection open, which shows that reused connections pick nothing.
 * Lookup on an empty cache and failure for an unknown name are covered too.
 */
#include "api/api_client.h"
#include "api/call_shapes.h"
#include "net/dns_cache.h"
#include "net/network_error.h"
#include "support/fake_tenant_server.h"
#include "support/run_task.h"

#include <QtTest>

using namespace vantrel::api;
using namespace std::chrono_literals;
using vantrel::net::DnsCache;
using vantrel::net::NetworkError;
using vantrel::test::FakeReply;
using vantrel::test::FakeTenantServer;
using vantrel::test::runTask;

namespace {

// One cache serves every ApiClient in the process, which is why the host's entry must be forgotten
// around each test.
DnsCache& cache() {
    return DnsCache::instance();
}

// Three 10 ms retry delays keep calls that fail and retry, such as the unknown-name lookup, short.
ApiClient::Timings quick() {
    ApiClient::Timings t;
    t.retryDelays = {10ms, 10ms, 10ms};
    return t;
}

QHostAddress addr(const char* text) {
    return QHostAddress(QString::fromLatin1(text));
}

// The address each request to `path` arrived at, in order.
QStringList arrivals(const FakeTenantServer& server, const QString& path) {
    QStringList out;
    for (const auto& r : server.requests(path))
        out << r.localAddress;
    return out;
}

} // namespace

// The fixture seeds three addresses for a host no resolver knows, so where each request lands is
// decided by the cache alone.
class TestTransportDns : public QObject {
    Q_OBJECT

    std::unique_ptr<FakeTenantServer> server;
    // A name that no resolver knows: only the seeded cache says where it is.
    const QString host = QStringLiteral("rr.vantrel.test");

private slots:
    // The single 500 ms timing is shorter than the 600 ms wait in the first test, so a background
    // refresh has run by then; cleanupTestCase restores the default timings.
    void initTestCase() { cache().setTimings({500ms}); }
    void cleanupTestCase() { cache().setTimings({}); }
    void init() {
        server = std::make_unique<FakeTenantServer>();
        const QStringList listening = server->addresses();
        // All three seeded addresses must be reachable on this server, or the expected arrival
        // orders cannot hold.
        if (!listening.contains("127.0.0.2") || !listening.contains("::1"))
            QSKIP("this machine offers no 127.0.0.2 or ::1 to listen on");
        // A stored order with IPv6 first: connections still take the IPv4 addresses first.
        cache().forget(host);
        cache().store(host, {addr("::1"), addr("127.0.0.1"), addr("127.0.0.2")});
        // Every reply closes its connection, so each request opens a new one.
        server->on("GET", "/vantrel/api/where", FakeReply::json("{}").withHeader("Connection", "close"));
        // No Connection: close here, so the client may keep this connection and send later
        // requests over it.
        server->on("GET", "/vantrel/api/keep", FakeReply::json("{}"));
    }
    void cleanup() {
        server.reset();
        cache().forget(host);
    }

    // The URL names the host rather than an address, so every connection must resolve it through
    // the cache; the port is the server's.
    QString url() const { return QStringLiteral("http://%1:%2").arg(host).arg(server->port()); }

    // Seven requests over three addresses: the IPv4 ones in stored order, then ::1, then back to
    // the start. The cursor counts picks from 0 without wrapping, so seven picks leave it at 6
    // even though the seventh address is the first one again.
    void newConnectionsWalkTheCachedAddresses() {
        ApiClient client(url(), quick());
        for (int i = 0; i < 7; ++i) {
            auto out = runTask(jsonCall(client, Request::get("/where")));
            QVERIFY2(out.ok(), qPrintable(out.errorText()));
        }
        QCOMPARE(
            arrivals(*server, "/vantrel/api/where"),
            (QStringList{"127.0.0.1", "127.0.0.2", "::1", "127.0.0.1", "127.0.0.2", "::1", "127.0.0.1"}));
        QCOMPARE(cache().cursor(host), 6);
        // The background refresh of a name nobody knows leaves the cache as it was.
        QTest::qWait(600);
        // All three stored addresses remain after the refresh.
        QCOMPARE(cache().addresses(host).size(), 3);
    }

    // Calls from clients a, b, b and a still get consecutive addresses, so the cursor lives in the
    // cache, not in a client.
    void theCursorIsSharedByEveryClient() {
        ApiClient a(url(), quick());
        ApiClient b(url(), quick());
        for (ApiClient* c : {&a, &b, &b, &a})
            QVERIFY(runTask(jsonCall(*c, Request::get("/where"))).ok());
        QCOMPARE(arrivals(*server, "/vantrel/api/where"),
                 (QStringList{"127.0.0.1", "127.0.0.2", "::1", "127.0.0.1"}));
    }

    void aKeptAliveConnectionIsNotPickedAgain() {
        ApiClient client(url(), quick());
        for (int i = 0; i < 3; ++i)
            QVERIFY(runTask(jsonCall(client, Request::get("/keep"))).ok());
        const auto requests = server->requests("/vantrel/api/keep");
        QCOMPARE(requests.size(), 3);
        for (const auto& r : requests) {
            QCOMPARE(r.connectionId, requests[0].connectionId);
            QCOMPARE(r.localAddress, QStringLiteral("127.0.0.1"));
        }
        QCOMPARE(cache().cursor(host), 0); // one new connection
        // The kept connection carries the next request (and closes after it); only then does a
        // new connection pick, and it takes the next address.
        QVERIFY(runTask(jsonCall(client, Request::get("/where"))).ok());
        QVERIFY(runTask(jsonCall(client, Request::get("/where"))).ok());
        const auto where = server->requests("/vantrel/api/where");
        QCOMPARE(where.size(), 2);
        QCOMPARE(where[0].connectionId, requests[0].connectionId);
        QCOMPARE(where[0].localAddress, QStringLiteral("127.0.0.1"));
        QVERIFY(where[1].connectionId != requests[0].connectionId);
        QCOMPARE(where[1].localAddress, QStringLiteral("127.0.0.2"));
        QCOMPARE(cache().cursor(host), 1);
    }

    // localhost is forgotten first, so the call must resolve it, store the result and then pick
    // from it.
    void anEmptyCacheIsFilledByALookupFirst() {
        const QString local = QStringLiteral("localhost");
        cache().forget(local);
        ApiClient client(QStringLiteral("http://localhost:%1").arg(server->port()), quick());
        auto out = runTask(jsonCall(client, Request::get("/where")));
        QVERIFY2(out.ok(), qPrintable(out.errorText()));
        const QList<QHostAddress> cached = cache().addresses(local);
        QVERIFY(!cached.isEmpty());
        // The machine may resolve localhost to IPv4, IPv6 or both, so either loopback address is
        // accepted.
        QVERIFY(cached.contains(addr("127.0.0.1")) || cached.contains(addr("::1")));
        QCOMPARE(cache().cursor(local), 0);
        QVERIFY(cached.contains(QHostAddress(arrivals(*server, "/vantrel/api/where").first())));
    }

    // With no cache entry and a name that cannot resolve, the call fails with a HostLookup
    // NetworkError and nothing is stored.
    void withNothingKnownTheNameIsLookedUpByTheEngine() {
        const QString unknown = QStringLiteral("nobody.vantrel.invalid");
        cache().forget(unknown);
        // Each ignoreMessage call expects one matching info message, so three are expected; QtTest
        // fails the test if any of them is missing.
        for (int n = 0; n < 3; ++n)
            QTest::ignoreMessage(QtInfoMsg, QRegularExpression("网络瞬断"));
        ApiClient client(QStringLiteral("http://%1:%2").arg(unknown).arg(server->port()), quick());
        auto out = runTask(jsonCall(client, Request::get("/where")));
        const auto err = out.errorAs<NetworkError>();
        QVERIFY2(err, qPrintable(out.errorText()));
        QCOMPARE(err->kind(), NetworkError::Kind::HostLookup);
        QVERIFY(cache().addresses(unknown).isEmpty());
    }

    void nextOrdersIpv4First() {
        const QString h = QStringLiteral("order.vantrel.test");
        cache().store(h, {addr("2001:db8::1"), addr("10.0.0.1"), addr("2001:db8::2"), addr("10.0.0.2")});
        QCOMPARE(cache().cursor(h), std::nullopt);
        QList<QHostAddress> picked;
        for (int i = 0; i < 5; ++i)
            picked << *cache().next(h);
        QCOMPARE(picked, (QList<QHostAddress>{addr("10.0.0.1"), addr("10.0.0.2"), addr("2001:db8::1"),
                                              addr("2001:db8::2"), addr("10.0.0.1")}));
        // An empty look-up keeps what is stored.
        cache().store(h, {});
        QCOMPARE(cache().addresses(h).size(), 4);
        // forget drops both the addresses and the cursor, so next() then yields an empty optional.
        cache().forget(h);
        QVERIFY(!cache().next(h));
        QCOMPARE(cache().cursor(h), std::nullopt);
    }
};

// QTEST_GUILESS_MAIN runs the tests under a QCoreApplication without a GUI.
QTEST_GUILESS_MAIN(TestTransportDns)
#include "tst_transport_dns.moc"
