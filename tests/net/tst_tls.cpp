#include "net/http_engine.h"
#include "support/fake_tenant_server.h"
#include "support/run_task.h"

#include <QtTest>

using namespace vantrel::net;
using vantrel::test::FakeReply;
using vantrel::test::FakeTenantServer;
using vantrel::test::runTask;

class TestTls : public QObject {
    Q_OBJECT
private slots:
    // HttpEngine::instance() is one object shared by every test, so the CA file a test sets is
    // cleared here; otherwise the "unknown CA" row could run with a CA left over from an earlier
    // test.
    void cleanup() { HttpEngine::instance().setCaFile(QString()); }

    void theTestCaIsTrusted() {
        FakeTenantServer server(FakeTenantServer::Mode::Https);
        server.on("GET", "/vantrel/api/ping", FakeReply::json(R"({"ok":true})"));
        HttpEngine::instance().setCaFile(server.caFile());
        HttpRequest r;
        r.url = QUrl(server.baseUrl() + "/vantrel/api/ping");
        // The base URL must name localhost, the same host the "unknown CA" row of refusals uses.
        QVERIFY(r.url.host() == QLatin1String("localhost"));
        auto out = runTask(HttpEngine::instance().fetch(r));
        QVERIFY2(out.ok(), qPrintable(out.errorText()));
        QCOMPARE(out.value->head.status, 200);
        QCOMPARE(out.value->body, QByteArray(R"({"ok":true})"));
    }

    void refusals_data() {
        QTest::addColumn<QString>("host");
        QTest::addColumn<bool>("withCa");
        QTest::newRow("unknown CA") << "localhost" << false;
        QTest::newRow("wrong host name") << "127.0.0.2" << true;
    }
    void refusals() {
        QFETCH(QString, host);
        QFETCH(bool, withCa);
        FakeTenantServer server(FakeTenantServer::Mode::Https);
        // localhost is never skipped; any other host runs only where the fake server reports
        // listening on that address.
        if (!server.addresses().contains(host) && host != QLatin1String("localhost"))
            QSKIP("the fake server does not listen on that address here");
        server.on("GET", "/x", FakeReply::text("secret reply"));
        if (withCa)
            HttpEngine::instance().setCaFile(server.caFile());
        HttpRequest r;
        r.url = QUrl(server.urlFor(host) + "/x?token=abc");
        auto out = runTask(HttpEngine::instance().fetch(r));
        const auto err = out.errorAs<NetworkError>();
        QVERIFY2(err, qPrintable(out.errorText()));
        QCOMPARE(err->kind(), NetworkError::Kind::Tls);
        // The error text must not carry the token given in the request's query.
        QVERIFY(!err->text().contains(QLatin1String("abc")));
        // Zero hits on /x: the request is refused before it reaches the server's route.
        QCOMPARE(server.count("/x"), 0);
    }

    void plainHttpStillWorksWithACaFileSet() {
        FakeTenantServer https(FakeTenantServer::Mode::Https);
        FakeTenantServer http;
        http.on("GET", "/y", FakeReply::text("plain"));
        HttpEngine::instance().setCaFile(https.caFile());
        HttpRequest r;
        r.url = QUrl(http.baseUrl() + "/y");
        auto out = runTask(HttpEngine::instance().fetch(r));
        QVERIFY(out.ok());
        QCOMPARE(out.value->body, QByteArray("plain"));
    }
};

QTEST_GUILESS_MAIN(TestTls)
#include "tst_tls.moc"
