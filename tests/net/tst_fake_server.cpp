// The fake tenant server itself, driven by clients that are not our own code (Qt's network access
// manager and cpp-httplib's client), so that the other tests can rely on what it promises.

#include "support/fake_tenant_server.h"

#include <httplib.h>

#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTcpSocket>
#include <QtTest>

#include <memory>

using vantrel::test::FakeReply;
using vantrel::test::FakeTenantServer;
using vantrel::test::sseFrame;

namespace {

// A reply whose bytes are collected as they arrive.
struct Fetch {
    QNetworkReply* reply = nullptr;
    QByteArray bytes;
    bool done = false;
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
};

// Sends the request and returns a shared Fetch that fills in as the reply progresses. Both lambdas
// hold the shared_ptr, so the Fetch outlives the caller's copy for as long as the connections
// exist, and they use the reply as context so they go away with it. `done` is set only by
// `finished`, which Qt also emits after an abort, so tests poll it with QTRY rather than waiting
// on a signal.
std::shared_ptr<Fetch> fetch(QNetworkAccessManager& nam, QNetworkRequest request,
                             const QByteArray& method = "GET", const QByteArray& body = {}) {
    auto f = std::make_shared<Fetch>();
    f->reply = nam.sendCustomRequest(request, method, body);
    // Appends whatever has arrived so far, which lets tests compare `bytes` against a partial
    // stream while the reply is still open.
    QObject::connect(f->reply, &QIODevice::readyRead, f->reply, [f] { f->bytes += f->reply->readAll(); });
    QObject::connect(f->reply, &QNetworkReply::finished, f->reply, [f] {
        // Drains the last bytes at the end; the isOpen check avoids reading from a device that has
        // already been closed, as after abort().
        if (f->reply->isOpen())
            f->bytes += f->reply->readAll();
        f->error = f->reply->error();
        f->done = true;
    });
    return f;
}

// Turns HTTP/2 off so that Qt speaks HTTP/1.1 to the fake server on every request built here,
// including HTTPS ones where HTTP/2 could otherwise be negotiated.
QNetworkRequest plain(const QString& url) {
    QNetworkRequest r{QUrl(url)};
    r.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    return r;
}

} // namespace

// Each slot builds its own FakeTenantServer, so no routes, holds or logs carry over from one test
// to the next.
class TestFakeServer : public QObject {
    Q_OBJECT
private slots:
    // One kept-alive cpp-httplib client walks a fixed route, a handler route, an unknown path and
    // a reply sequence, and then the request log is checked against what was sent.
    void routesAndRequestLog() {
        FakeTenantServer server;
        // The route is registered with a literal space; the client sends it as %20, so matching
        // happens on the decoded path.
        server.on("GET", "/api/a b", FakeReply::json(R"({"ok":true})").withHeader("X-Extra", "1"));
        server.on("POST", "/api/echo", [](const vantrel::test::RecordedRequest& r) {
            return FakeReply::text("got " + r.body, 201);
        });
        // The sequence has two replies and is asked three times below: the expected 500, 200, 200
        // shows that the last reply keeps being given once the list is used up.
        server.onSequence("GET", "/api/seq", {FakeReply::text("one", 500), FakeReply::text("two")});

        httplib::Client cli("127.0.0.1", server.port());
        cli.set_keep_alive(true);
        // X-Trace is sent twice, and the log is expected to join both values with ", "; the
        // lookups below also show that header names are matched without regard to case.
        auto res =
            cli.Get("/api/a%20b?q=%E4%B8%AD%E6%96%87&token=t%2B1",
                    httplib::Headers{{"Authorization", "Bearer abc"}, {"X-Trace", "1"}, {"X-Trace", "2"}});
        QVERIFY(res);
        QCOMPARE(res->status, 200);
        QCOMPARE(QByteArray::fromStdString(res->body), QByteArray(R"({"ok":true})"));
        QCOMPARE(QByteArray::fromStdString(res->get_header_value("X-Extra")), QByteArray("1"));
        QCOMPARE(QByteArray::fromStdString(res->get_header_value("Content-Type")),
                 QByteArray("application/json"));

        res = cli.Post("/api/echo", "hello", "text/plain");
        QVERIFY(res);
        QCOMPARE(res->status, 201);
        QCOMPARE(res->body, std::string("got hello"));

        res = cli.Get("/nowhere");
        QVERIFY(res);
        QCOMPARE(res->status, 404);
        QCOMPARE(res->body, std::string("not found"));

        QStringList seq;
        // The dereference assumes every Get succeeds; a failed request would make `->status`
        // undefined rather than fail the comparison.
        for (int i = 0; i < 3; ++i)
            seq << QString::number(cli.Get("/api/seq")->status);
        QCOMPARE(seq, QStringList({"500", "200", "200"}));

        const auto get = server.last("/api/a b");
        QVERIFY(get);
        QCOMPARE(get->method, QByteArray("GET"));
        // rawTarget is the request line's target byte for byte, while `query` holds decoded
        // values: "t%2B1" becomes "t+1", so a plus sign is not read as a space.
        QCOMPARE(get->rawTarget, QByteArray("/api/a%20b?q=%E4%B8%AD%E6%96%87&token=t%2B1"));
        QCOMPARE(get->query.value("q"), QStringLiteral("中文"));
        QCOMPARE(get->query.value("token"), QStringLiteral("t+1"));
        QCOMPARE(get->header("authorization"), QByteArray("Bearer abc"));
        QCOMPARE(get->header("X-TRACE"), QByteArray("1, 2"));
        QVERIFY(get->headers.contains("authorization"));
        QCOMPARE(get->localAddress, QStringLiteral("127.0.0.1"));
        QCOMPARE(get->remoteAddress, QStringLiteral("127.0.0.1"));
        QCOMPARE(get->localPort, server.port());
        QCOMPARE(server.last("/api/echo")->body, QByteArray("hello"));
        QCOMPARE(server.count("/api/seq"), 3);
        // Six entries: /api/a b, /api/echo, /nowhere and three /api/seq, so the unrouted 404
        // request is logged too.
        QCOMPARE(server.requests().size(), 6);
        // One client, one kept-alive connection.
        QCOMPARE(server.last("/api/seq")->connectionId, get->connectionId);
        server.clearLog();
        QCOMPARE(server.requests().size(), 0);
    }

    // cpp-httplib's client posts a two-part form, and each part's name, file name, type and
    // content must come back out of the recorded request.
    void multipartParts() {
        FakeTenantServer server;
        server.on("POST", "/api/files/upload", FakeReply::json("{}"));
        httplib::Client cli("127.0.0.1", server.port());
        // The explicit length 6 keeps the binary literal whole past its zero byte; the second item
        // has no file name or type, so it is a plain form field.
        httplib::MultipartFormDataItems items{{"file", std::string("\x89PNG\0x", 6), "图.png", "image/png"},
                                              {"kind", "avatar", "", ""}};
        QVERIFY(cli.Post("/api/files/upload", items));
        const auto req = server.last("/api/files/upload");
        QVERIFY(req);
        QVERIFY(req->header("content-type").startsWith("multipart/form-data"));
        QCOMPARE(req->parts.size(), 2);
        const auto file =
            std::find_if(req->parts.cbegin(), req->parts.cend(), [](auto& p) { return p.name == "file"; });
        QVERIFY(file != req->parts.cend());
        QCOMPARE(file->fileName, QStringLiteral("图.png"));
        QCOMPARE(file->contentType, QStringLiteral("image/png"));
        QCOMPARE(file->content, QByteArray("\x89PNG\0x", 6));
    }

    // One server answers on several loopback addresses, and each request is logged with the local
    // address the client actually dialled.
    void servesEveryLoopbackAddress() {
        FakeTenantServer server;
        server.on("GET", "/ping", FakeReply::text("pong"));
        const QStringList addresses = server.addresses();
        QVERIFY(addresses.contains("127.0.0.1"));
        QVERIFY(addresses.contains("127.0.0.2"));
        for (const QString& a : addresses) {
            httplib::Client cli(a.toStdString(), server.port());
            auto res = cli.Get("/ping");
            QVERIFY2(res, qPrintable(a));
            QCOMPARE(res->body, std::string("pong"));
            QCOMPARE(server.last("/ping")->localAddress, a);
        }
        const auto log = server.requests("/ping");
        QCOMPARE(log.size(), addresses.size());
        // A new httplib::Client per address means a new connection per address, so the connection
        // count equals the address count and the first and last ids differ.
        QCOMPARE(server.connectionCount(), addresses.size());
        QVERIFY(log.first().connectionId != log.last().connectionId);
        // An IPv6 literal is put in brackets in the URL, as URL syntax requires.
        QCOMPARE(server.urlFor("::1"), QStringLiteral("http://[::1]:%1").arg(server.port()));
    }

    // A held route parks each request until it is released: releaseOne answers one waiting
    // request, and release answers all of them and every later one.
    void heldReplies() {
        FakeTenantServer server;
        server.hold("GET", "/slow", FakeReply::text("late"));
        QNetworkAccessManager nam;
        auto a = fetch(nam, plain(server.baseUrl() + "/slow"));
        auto b = fetch(nam, plain(server.baseUrl() + "/slow"));
        // Requests arrive asynchronously, hence QTRY; the 50 ms wait then shows that held replies
        // are not sent on their own.
        QTRY_COMPARE(server.heldCount("GET", "/slow"), 2);
        QTest::qWait(50);
        QVERIFY(!a->done && !b->done);

        server.releaseOne("GET", "/slow");
        // Which of the two held requests is answered first is not fixed, so the test goes on with
        // whichever one is still waiting.
        QTRY_VERIFY(a->done || b->done);
        QCOMPARE(server.heldCount("GET", "/slow"), 1);
        // A client that gives up is no longer held.
        auto waiting = a->done ? b : a;
        waiting->reply->abort();
        QTRY_COMPARE(server.heldCount("GET", "/slow"), 0);

        // After release, a new request on the route is answered at once, without another release
        // call.
        server.release("GET", "/slow");
        auto c = fetch(nam, plain(server.baseUrl() + "/slow"));
        QTRY_VERIFY(c->done);
        QCOMPARE(c->bytes, QByteArray("late"));
    }

    // sse() turns a route into an event stream that the test writes to. An event sent before any
    // client connects is kept and delivered when one arrives.
    void eventChannel() {
        FakeTenantServer server;
        auto channel = server.sse("POST", "/api/chat");
        channel->send("token", R"({"text":"早"})"); // before the client: waits for it
        QNetworkAccessManager nam;
        auto f = fetch(nam, plain(server.baseUrl() + "/api/chat"), "POST", R"({"q":1})");
        QTRY_VERIFY(channel->isOpen());
        // sseFrame builds the expected bytes of one event, so the test does not spell out the
        // framing itself.
        QTRY_COMPARE(f->bytes, sseFrame("token", R"({"text":"早"})"));
        QCOMPARE(f->reply->header(QNetworkRequest::ContentTypeHeader).toString(),
                 QStringLiteral("text/event-stream"));
        channel->sendRaw("data: a\n");
        // An empty event name gives no event line, and each line of multi-line data gets its own
        // "data:" prefix, as the expected bytes show.
        channel->send({}, "two\nlines");
        QTRY_COMPARE(f->bytes, sseFrame("token", R"({"text":"早"})") + "data: a\ndata: two\ndata: lines\n\n");
        QVERIFY(!f->done);
        // close() ends the chunked body normally, so the reply finishes with NoError.
        channel->close();
        QTRY_VERIFY(f->done);
        QCOMPARE(f->error, QNetworkReply::NoError);
        QVERIFY(!channel->isOpen());

        // A second connection, read raw: breaking it ends the socket without the last chunk.
        QTcpSocket raw;
        QByteArray rawBytes;
        bool disconnected = false;
        connect(&raw, &QTcpSocket::readyRead, &raw, [&] { rawBytes += raw.readAll(); });
        connect(&raw, &QTcpSocket::disconnected, &raw, [&] { disconnected = true; });
        raw.connectToHost(QHostAddress::LocalHost, server.port());
        QVERIFY(raw.waitForConnected(5000));
        // Content-Length 0 lets the server start the stream without waiting for a body; the Host
        // header is needed for an HTTP/1.1 request.
        raw.write("POST /api/chat HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\n\r\n");
        QTRY_COMPARE(channel->connections(), 2);
        channel->send("x", "1");
        QTRY_VERIFY(rawBytes.contains("data: 1\n\n"));
        QVERIFY(rawBytes.contains("Transfer-Encoding: chunked"));
        channel->breakConnection();
        QTRY_VERIFY(disconnected);
        // A chunked body ends normally with the zero-length chunk "0\r\n\r\n"; its absence shows
        // that breakConnection cuts the connection instead of finishing the body.
        QVERIFY(!rawBytes.endsWith("0\r\n\r\n"));

        // The client going away is seen by the channel.
        auto h = fetch(nam, plain(server.baseUrl() + "/api/chat"), "POST");
        QTRY_VERIFY(channel->isOpen());
        h->reply->abort();
        QTRY_VERIFY(!channel->isOpen());
        // Once the aborted client is gone, the server is expected to have no connections left open
        // at all.
        QTRY_COMPARE(server.openConnections(), 0);
    }

    void brokenReplies_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("truncated") << "truncated";
        QTest::newRow("dropped") << "drop";
        QTest::newRow("garbage") << "garbage";
    }
    // Each row makes the server break its reply in a different way, and Qt is expected to report
    // an error in every case.
    void brokenReplies() {
        QFETCH(QString, kind);
        FakeTenantServer server;
        if (kind == "truncated")
            server.onTruncated("GET", "/x", 200, QByteArray(100, 'a'), 40);
        else if (kind == "drop")
            server.on("GET", "/x", FakeReply::drop());
        else
            server.on("GET", "/x", FakeReply::garbage());
        QNetworkAccessManager nam;
        auto f = fetch(nam, plain(server.baseUrl() + "/x"));
        QTRY_VERIFY(f->done);
        QVERIFY(f->error != QNetworkReply::NoError);
        if (kind == "truncated") {
            QCOMPARE(f->reply->header(QNetworkRequest::ContentLengthHeader).toInt(), 100);
            QCOMPARE(f->bytes, QByteArray(40, 'a'));
        } else {
            // A dropped connection and a garbage reply both give no body bytes at all.
            QVERIFY(f->bytes.isEmpty());
        }
        QVERIFY(server.count("/x") >= 1); // Qt retries an idempotent request once
    }

    void tlsWithThrowawayCa() {
        // In HTTPS mode the server uses a certificate from a throwaway CA whose file caFile()
        // returns, and baseUrl() names localhost.
        FakeTenantServer server(FakeTenantServer::Mode::Https);
        server.on("GET", "/api/me", FakeReply::json(R"({"id":1})"));
        QVERIFY(server.baseUrl().startsWith("https://localhost:"));
        QVERIFY(QFile::exists(server.caFile()));

        QNetworkAccessManager nam;
        QNetworkRequest trusted = plain(server.baseUrl() + "/api/me");
        QSslConfiguration conf = QSslConfiguration::defaultConfiguration();
        // A copy of the default configuration with its CA list replaced, so that this request
        // trusts only the throwaway CA.
        conf.setCaCertificates(QSslCertificate::fromPath(server.caFile()));
        trusted.setSslConfiguration(conf);
        auto ok = fetch(nam, trusted);
        QTRY_VERIFY(ok->done);
        QCOMPARE(ok->error, QNetworkReply::NoError);
        QCOMPARE(ok->bytes, QByteArray(R"({"id":1})"));

        // Without the CA the certificate is not trusted.
        auto untrusted = fetch(nam, plain(server.urlFor("127.0.0.1") + "/api/me"));
        QTRY_VERIFY(untrusted->done);
        QCOMPARE(untrusted->error, QNetworkReply::SslHandshakeFailedError);

        // With the CA, a name the certificate does not cover is refused.
        httplib::SSLClient wrong("127.0.0.2", server.port());
        // The c_str() pointer comes from a temporary std::string, which lives until the end of the
        // full expression and so for the whole call.
        wrong.set_ca_cert_path(server.caFile().toStdString().c_str());
        wrong.enable_server_certificate_verification(true);
        QVERIFY(!wrong.Get("/api/me"));
        httplib::SSLClient right("127.0.0.1", server.port());
        right.set_ca_cert_path(server.caFile().toStdString().c_str());
        right.enable_server_certificate_verification(true);
        auto res = right.Get("/api/me");
        QVERIFY(res);
        QCOMPARE(res->status, 200);
    }

    void stopsWithOpenConnections_data() {
        QTest::addColumn<bool>("https");
        QTest::newRow("http") << false;
        QTest::newRow("https") << true;
    }
    // The server is destroyed at the end of the inner scope while an idle kept-alive connection, a
    // held request and an open event stream are still live.
    void stopsWithOpenConnections() {
        QFETCH(bool, https);
        QNetworkAccessManager nam;
        QList<std::shared_ptr<Fetch>> fetches;
        QSslConfiguration conf = QSslConfiguration::defaultConfiguration();
        {
            FakeTenantServer server(https ? FakeTenantServer::Mode::Https : FakeTenantServer::Mode::Http);
            // `conf` lives outside the scope because the request lambda captures it by reference;
            // it is applied only to the HTTPS rows.
            conf.setCaCertificates(QSslCertificate::fromPath(server.caFile()));
            auto request = [&](const QString& path, const QByteArray& method) {
                QNetworkRequest r = plain(server.baseUrl() + path);
                if (https)
                    r.setSslConfiguration(conf);
                fetches << fetch(nam, r, method);
            };
            server.on("GET", "/idle", FakeReply::text("ok"));
            server.hold("GET", "/held", FakeReply::text("never"));
            auto channel = server.sse("GET", "/events");
            request("/idle", "GET"); // leaves a kept-alive idle connection
            request("/held", "GET");
            request("/events", "GET");
            QTRY_VERIFY(fetches.first()->done);
            QTRY_COMPARE(server.heldCount("GET", "/held"), 1);
            QTRY_VERIFY(channel->isOpen());
            // Three open connections: the idle kept-alive one, the held request and the event
            // stream.
            QCOMPARE(server.openConnections(), 3);
        }
        // Every client sees its connection end.
        for (const auto& f : fetches)
            QTRY_VERIFY(f->done);
    }
};

// Runs the slots on a QCoreApplication event loop, with no GUI; the moc include is needed because
// the Q_OBJECT class is defined in this .cpp file.
QTEST_GUILESS_MAIN(TestFakeServer)
#include "tst_fake_server.moc"
