/*
 * Drives HttpEngine's whole-response fetch and its HttpStream API against three kinds of local
 * server: LocalServer with cpp-httplib handlers running on its own thread, RawServer with scripted
 * raw bytes, and FakeTenantServer with its request log and held routes. Each test builds an
 * HttpRequest, runs the engine's task to completion with runTask on the test's event loop, and
 * checks either the response or the NetworkError kind and text. HttpEngine::instance() is one
 * engine shared by every test, so tests that change its settings or the proxy environment
 * variables put them back before they return.
 */
#include "local_server.h"
#include "net/http_engine.h"
#include "net/proxy_env.h"
#include "support/fake_tenant_server.h"
#include "support/run_task.h"

#include <QDir>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace vantrel::net;
using namespace std::chrono_literals;
using vantrel::test::FakeReply;
using vantrel::test::FakeTenantServer;
using vantrel::test::LocalServer;
using vantrel::test::Pipe;
using vantrel::test::RawServer;
using vantrel::test::runTask;

namespace {

// Only the URL is set; each test then sets method, body, headers, hooks or timeouts on its own
// copy.
HttpRequest get(const QString& url) {
    HttpRequest r;
    r.url = QUrl(url);
    return r;
}

// Runs a fetch to the end and gives the NetworkError it failed with, for tests that expect a
// failure.
std::optional<NetworkError> fetchError(HttpRequest r) {
    return runTask(HttpEngine::instance().fetch(std::move(r))).errorAs<NetworkError>();
}

// The sockets of this process connected to `port`, each with whether it is closed on exec.
QList<bool> closeOnExecOfSocketsTo(quint16 port) {
    QList<bool> out;
    // Each entry of /proc/self/fd is one open descriptor of this process; QDir::System is included
    // so that entries pointing at sockets, not regular files, are listed too.
    const QStringList fds = QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System);
    for (const QString& name : fds) {
        const int fd = name.toInt();
        sockaddr_storage peer{};
        socklen_t len = sizeof peer;
        // getpeername fails on descriptors that are not connected sockets, so those are skipped,
        // and only IPv4 peers are looked at.
        if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &len) != 0 || peer.ss_family != AF_INET)
            continue;
        // sin_port is in network byte order; a server-side socket's peer is the client's ephemeral
        // port, so only client ends of connections to `port` match.
        if (ntohs(reinterpret_cast<sockaddr_in*>(&peer)->sin_port) != port)
            continue;
        // FD_CLOEXEC is a descriptor flag, so it is read with F_GETFD, not with F_GETFL.
        out << ((fcntl(fd, F_GETFD) & FD_CLOEXEC) != 0);
    }
    return out;
}

} // namespace

// Every slot starts its own servers, but all of them share the one engine instance and its pool of
// connections.
class TestHttpEngine : public QObject {
    Q_OBJECT
private slots:
    void wholeResponseWithHeaders() {
        LocalServer s;
        std::string seenHeader;
        // The handler runs on the server thread; `seenHeader` is read only after runTask has
        // returned the response.
        s.svr.Get("/hello", [&](const httplib::Request& req, httplib::Response& res) {
            seenHeader = req.get_header_value("X-Custom");
            res.set_header("X-Reply", "yes");
            res.set_content("hello world", "text/plain");
        });
        s.start();
        HttpRequest r = get(s.url("/hello"));
        r.headers = {{"X-Custom", "value 1"}};
        auto out = runTask(HttpEngine::instance().fetch(r));
        QVERIFY2(out.ok(), qPrintable(out.errorText()));
        QCOMPARE(out.value->head.status, 200);
        QCOMPARE(out.value->body, QByteArray("hello world"));
        QCOMPARE(out.value->head.header("X-Reply"), QByteArray("yes"));
        // 11 is the length of "hello world", taken from the Content-Length that set_content sends.
        QCOMPARE(out.value->head.contentLength, std::optional<qint64>(11));
        // LocalServer turns keep-alive on, so the response leaves the connection open for reuse.
        QVERIFY(out.value->head.persistentConnection);
        QCOMPARE(seenHeader, std::string("value 1"));
    }

    // A 404 is still a successful fetch: status and body come back and no NetworkError is raised.
    void errorStatusIsStillAResponse() {
        LocalServer s;
        s.svr.Get("/missing", [](const httplib::Request&, httplib::Response& res) {
            res.status = 404;
            res.set_content("nope", "text/plain");
        });
        s.start();
        auto out = runTask(HttpEngine::instance().fetch(get(s.url("/missing"))));
        QVERIFY(out.ok());
        QCOMPARE(out.value->head.status, 404);
        QCOMPARE(out.value->body, QByteArray("nope"));
    }

    void postSendsBodyWithLengthAndNoExpect() {
        LocalServer s;
        httplib::Request seen;
        s.svr.Post("/echo", [&](const httplib::Request& req, httplib::Response& res) {
            seen = req;
            res.set_content("ok", "text/plain");
        });
        s.start();
        HttpRequest r = get(s.url("/echo"));
        r.method = "POST";
        // 2 MB is sent, and the server must see it with a plain Content-Length, no Expect header
        // and no chunked framing.
        r.body = QByteArray(2 * 1024 * 1024, 'x'); // large enough that curl would ask "Expect"
        r.headers = {{"Content-Type", "application/json"}};
        auto out = runTask(HttpEngine::instance().fetch(r));
        QVERIFY2(out.ok(), qPrintable(out.errorText()));
        QCOMPARE(seen.body.size(), size_t(2 * 1024 * 1024));
        QCOMPARE(seen.get_header_value("Content-Length"), std::to_string(2 * 1024 * 1024));
        QCOMPARE(seen.get_header_value("Content-Type"), std::string("application/json"));
        QVERIFY(!seen.has_header("Expect"));
        QVERIFY(!seen.has_header("Transfer-Encoding"));
    }

    // A stream is built unstarted, starts on start(), and reports the head, each chunk as it
    // arrives, and the end through separate signals.
    void streamedChunksArriveAsSent() {
        LocalServer s;
        auto pipe = std::make_shared<Pipe>();
        s.svr.Get("/stream", [pipe](const httplib::Request&, httplib::Response& res) {
            // The Pipe provider waits up to 10 ms per call for items, so each push reaches the
            // client as its own chunk.
            res.set_chunked_content_provider("text/event-stream", Pipe::provider(pipe));
        });
        s.start();
        std::unique_ptr<HttpStream> stream(HttpEngine::instance().open(get(s.url("/stream"))));
        QSignalSpy heads(stream.get(), &HttpStream::headReceived);
        QSignalSpy chunks(stream.get(), &HttpStream::dataReceived);
        QSignalSpy done(stream.get(), &HttpStream::finished);
        QVERIFY(!stream->isStarted());
        stream->start();
        QTRY_COMPARE(heads.size(), 1);
        QCOMPARE(stream->head().status, 200);
        // The body is chunked, so the head announces no length.
        QVERIFY(!stream->head().contentLength);
        QCOMPARE(chunks.size(), 0);

        pipe->push("first");
        QTRY_COMPARE(chunks.size(), 1);
        QCOMPARE(chunks.at(0).at(0).toByteArray(), QByteArray("first"));
        pipe->push("second");
        QTRY_COMPARE(chunks.size(), 2);
        QCOMPARE(chunks.at(1).at(0).toByteArray(), QByteArray("second"));
        QCOMPARE(done.size(), 0);
        pipe->close();
        QTRY_COMPARE(done.size(), 1);
        // 11 bytes are the 5 of "first" plus the 6 of "second".
        QCOMPARE(stream->bytesReceived(), qint64(11));
        QVERIFY(stream->isDone());
    }

    void waitHeadThenReadAll() {
        LocalServer s;
        auto pipe = std::make_shared<Pipe>();
        s.svr.Get("/stream", [pipe](const httplib::Request&, httplib::Response& res) {
            res.set_chunked_content_provider("text/plain", Pipe::provider(pipe));
        });
        s.start();
        std::unique_ptr<HttpStream> stream(HttpEngine::instance().open(get(s.url("/stream"))));
        // waitHead resolves once the head is in; the body is then collected by readAll, including
        // chunks pushed before readAll is called.
        auto head = runTask(stream->waitHead());
        QVERIFY2(head.ok(), qPrintable(head.errorText()));
        QCOMPARE(head.value->status, 200);
        pipe->push("a");
        pipe->push("b");
        // runTask keeps the event loop running while readAll waits, so this timer fires during the
        // wait and ends the body with "c".
        QTimer::singleShot(50, [pipe] {
            pipe->push("c");
            pipe->close();
        });
        auto body = runTask(stream->readAll());
        QVERIFY2(body.ok(), qPrintable(body.errorText()));
        QCOMPARE(*body.value, QByteArray("abc"));
    }

    void readAllWithLimitGivesWhatArrivedAndCancels() {
        LocalServer s;
        auto pipe = std::make_shared<Pipe>();
        s.svr.Get("/stream", [pipe](const httplib::Request&, httplib::Response& res) {
            res.set_chunked_content_provider("text/plain", Pipe::provider(pipe));
        });
        s.start();
        std::unique_ptr<HttpStream> stream(HttpEngine::instance().open(get(s.url("/stream"))));
        QVERIFY(runTask(stream->waitHead()).ok());
        pipe->push("partial");
        QElapsedTimer clock;
        clock.start();
        // With a limit, readAll returns what has arrived by the deadline instead of failing, and
        // cancels the rest of the stream.
        auto body = runTask(stream->readAll(300ms));
        QVERIFY(body.ok());
        QCOMPARE(*body.value, QByteArray("partial"));
        // 250 rather than 300 leaves room for timer granularity.
        QVERIFY(clock.elapsed() >= 250);
        QVERIFY(stream->isDone());
        // With probe set, the provider keeps writing, so the server finds out that the client has
        // closed the connection and sets `disconnected`.
        pipe->probe = true;
        QTRY_VERIFY(pipe->disconnected);
    }

    void multipart_data() {
        QTest::addColumn<bool>("fromFile");
        QTest::newRow("bytes") << false;
        QTest::newRow("file") << true;
    }
    // The same binary part is sent once from memory and once from a file on disk, and the server
    // must see identical content, name, file name and type in both rows.
    void multipart() {
        QFETCH(bool, fromFile);
        LocalServer s;
        httplib::MultipartFormData part;
        size_t partCount = 0;
        std::string contentType;
        s.svr.Post("/upload", [&](const httplib::Request& req, httplib::Response& res) {
            partCount = req.files.size();
            if (req.has_file("photo"))
                part = req.get_file_value("photo");
            contentType = req.get_header_value("Content-Type");
            res.set_content("{}", "application/json");
        });
        s.start();
        // The explicit length keeps the bytes that follow the literal's zero byte.
        const QByteArray content("\x89PNG\r\n\x00\x01 binary", 14);
        MultipartFile file;
        file.fieldName = "photo";
        // A file name with non-ASCII text and a space, which must reach the server unchanged.
        file.fileName = QStringLiteral("截图 1.png");
        file.contentType = "application/octet-stream";
        QTemporaryDir dir;
        if (fromFile) {
            QFile f(dir.filePath("on-disk.bin"));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(content);
            f.close();
            // QTemporaryDir removes the file when the test ends, which is after the upload has
            // finished.
            file.path = f.fileName();
        } else {
            file.data = content;
        }
        HttpRequest r = get(s.url("/upload"));
        r.method = "POST";
        r.multipart = file;
        auto out = runTask(HttpEngine::instance().fetch(r));
        QVERIFY2(out.ok(), qPrintable(out.errorText()));
        QVERIFY(contentType.starts_with("multipart/form-data; boundary="));
        QCOMPARE(partCount, size_t(1));
        QCOMPARE(part.name, std::string("photo"));
        QCOMPARE(QString::fromStdString(part.filename), QStringLiteral("截图 1.png"));
        QCOMPARE(part.content_type, std::string("application/octet-stream"));
        QCOMPARE(QByteArray::fromStdString(part.content), content);
    }

    void timeouts_data() {
        QTest::addColumn<QString>("which");
        QTest::newRow("head") << "head";
        QTest::newRow("whole") << "whole";
        QTest::newRow("stall") << "stall";
    }
    // Three separate limits: headTimeout against a handler that delays its head, timeout against a
    // body that keeps trickling and never ends, and stallTimeout against a body that stays silent.
    // Each must end in a Timeout kind between 150 ms and 2.5 s.
    void timeouts() {
        QFETCH(QString, which);
        LocalServer s;
        auto pipe = std::make_shared<Pipe>();
        std::atomic<bool> release{false};
        s.svr.Get("/slow-head", [&](const httplib::Request&, httplib::Response& res) {
            // Holds for up to 3 s (300 × 10 ms), but stops early once `release` is set, so the
            // server can stop without waiting out the full time.
            for (int i = 0; i < 300 && !release; ++i)
                std::this_thread::sleep_for(10ms);
            res.set_content("late", "text/plain");
        });
        s.svr.Get("/trickle", [pipe](const httplib::Request&, httplib::Response& res) {
            pipe->probe = true; // a byte every 10 ms, never done
            res.set_chunked_content_provider("text/plain", Pipe::provider(pipe));
        });
        s.svr.Get("/silent", [](const httplib::Request&, httplib::Response& res) {
            // Writes nothing and returns true, so the head is sent and the chunked body stays open
            // with no bytes, polled every 20 ms.
            res.set_chunked_content_provider("text/plain", [](size_t, httplib::DataSink& sink) {
                std::this_thread::sleep_for(20ms);
                return true;
            });
        });
        s.start();
        HttpRequest r;
        if (which == "head") {
            r = get(s.url("/slow-head"));
            r.headTimeout = 200ms;
        } else if (which == "whole") {
            r = get(s.url("/trickle"));
            r.timeout = 300ms;
        } else {
            r = get(s.url("/silent"));
            r.stallTimeout = 200ms;
        }
        QElapsedTimer clock;
        clock.start();
        auto err = fetchError(r);
        // The handlers are released before the checks, so an early return from a failing QVERIFY
        // does not leave the server's stop waiting on them.
        release = true;
        pipe->close();
        QVERIFY(err);
        QCOMPARE(err->kind(), NetworkError::Kind::Timeout);
        QVERIFY(clock.elapsed() >= 150);
        QVERIFY(clock.elapsed() < 2500);
    }

    // cancel() marks the stream done at once and closes its connection; after that no further
    // chunks and no finished or failed signal may be emitted.
    void cancelClosesTheConnectionAndEmitsNothing() {
        LocalServer s;
        auto pipe = std::make_shared<Pipe>();
        s.svr.Get("/stream", [pipe](const httplib::Request&, httplib::Response& res) {
            res.set_chunked_content_provider("text/plain", Pipe::provider(pipe));
        });
        s.start();
        std::unique_ptr<HttpStream> stream(HttpEngine::instance().open(get(s.url("/stream"))));
        QSignalSpy chunks(stream.get(), &HttpStream::dataReceived);
        QSignalSpy done(stream.get(), &HttpStream::finished);
        QSignalSpy failed(stream.get(), &HttpStream::failed);
        stream->start();
        QTRY_VERIFY(stream->hasHead());
        pipe->push("x");
        QTRY_COMPARE(chunks.size(), 1);
        stream->cancel();
        QVERIFY(stream->isDone());
        pipe->probe = true;
        QTRY_VERIFY(pipe->disconnected);
        // Gives any late signal time to arrive before the spies are counted.
        QTest::qWait(50);
        QCOMPARE(chunks.size(), 1);
        QCOMPARE(done.size(), 0);
        QCOMPARE(failed.size(), 0);
        // Waiting on a cancelled stream fails at once with "cancelled".
        auto body = runTask(stream->readAll());
        QCOMPARE(body.errorAs<NetworkError>()->kind(), NetworkError::Kind::Cancelled);
    }

    void destroyingAStreamWakesItsWaiterWithCancelled() {
        LocalServer s;
        std::atomic<bool> release{false};
        // The handler holds the head back for up to 3 s, so the stream is still waiting when it is
        // deleted.
        s.svr.Get("/held", [&](const httplib::Request&, httplib::Response& res) {
            for (int i = 0; i < 300 && !release; ++i)
                std::this_thread::sleep_for(10ms);
            res.set_content("late", "text/plain");
        });
        s.start();
        auto* stream = HttpEngine::instance().open(get(s.url("/held")));
        // Deletes the stream from a timer while waitHead is still pending on it.
        QTimer::singleShot(100, [stream] { delete stream; });
        // head.done shows that the waiter was woken by the deletion and not left waiting until
        // runTask's 3 s limit.
        auto head = runTask(stream->waitHead(), 3s);
        release = true;
        QVERIFY(head.done);
        QCOMPARE(head.errorAs<NetworkError>()->kind(), NetworkError::Kind::Cancelled);
    }

    // Each row gives the Location of /start on server a and whether the landing request must still
    // carry the Authorization and Cookie headers.
    void redirectsKeepCredentialsOnlyOnTheSameOrigin_data() {
        QTest::addColumn<QString>("target"); // %1: the other server's port, %2: this server's
        QTest::addColumn<bool>("keeps");
        // Naming both ports in the same row makes the first hop's origin fixed and the target
        // differ by only one part.
        QTest::newRow("same origin") << "http://127.0.0.1:%2/landing" << true;
        QTest::newRow("relative") << "/landing" << true;
        QTest::newRow("other port") << "http://127.0.0.1:%1/landing" << false;
        QTest::newRow("other host") << "http://localhost:%2/landing" << false;
        // Once it has left the first origin the request carries no credentials, even back there.
        QTest::newRow("back to the first origin") << "http://127.0.0.1:%1/bounce" << false;
    }
    void redirectsKeepCredentialsOnlyOnTheSameOrigin() {
        QFETCH(QString, target);
        QFETCH(bool, keeps);
        LocalServer a, b;
        // The "unset" start values make a comparison fail if /landing is never reached;
        // get_header_value returns an empty string for a header that was not sent.
        std::string auth = "unset", cookie = "unset";
        auto landing = [&](const httplib::Request& req, httplib::Response& res) {
            auth = req.get_header_value("Authorization");
            cookie = req.get_header_value("Cookie");
            res.set_content("landed", "text/plain");
        };
        std::string location;
        b.svr.Get("/landing", landing);
        a.svr.Get("/landing", landing);
        b.svr.Get("/bounce", [&](const httplib::Request&, httplib::Response& res) {
            res.status = 302;
            res.set_header("Location", a.url("/landing").toStdString());
        });
        a.svr.Get("/start", [&](const httplib::Request&, httplib::Response& res) {
            res.status = 302;
            res.set_header("Location", location);
        });
        b.start();
        a.start("0.0.0.0");
        // Puts the real ports in place of the placeholders, since they are known only after both
        // servers have started.
        location = QString(target)
                       .replace(QLatin1String("%1"), QString::number(b.port()))
                       .replace(QLatin1String("%2"), QString::number(a.port()))
                       .toStdString();
        HttpRequest r = get(a.url("/start?token=secret"));
        r.headers = {{"Authorization", "Bearer secret"}, {"Cookie", "sid=1"}};
        auto out = runTask(HttpEngine::instance().fetch(r));
        QVERIFY2(out.ok(), qPrintable(out.errorText()));
        QCOMPARE(out.value->head.status, 200);
        QCOMPARE(out.value->body, QByteArray("landed"));
        QCOMPARE(auth, keeps ? std::string("Bearer secret") : std::string());
        QCOMPARE(cookie, keeps ? std::string("sid=1") : std::string());
        // head.url is the final URL after the redirects, not the requested one.
        QVERIFY(out.value->head.url.path() == QLatin1String("/landing"));
    }

    // A 303 turns any method but HEAD into a body-less GET (libcurl's own following would keep a
    // custom method such as DELETE); 301 and 302 do so for a POST; 307 and 308 keep method and body.
    void redirectMethods_data() {
        QTest::addColumn<QByteArray>("from");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("POST 303") << QByteArray("POST") << 303 << QByteArray("GET") << QByteArray();
        QTest::newRow("POST 302") << QByteArray("POST") << 302 << QByteArray("GET") << QByteArray();
        QTest::newRow("POST 307") << QByteArray("POST") << 307 << QByteArray("POST")
                                  << QByteArray(R"({"a":1})");
        QTest::newRow("POST 308") << QByteArray("POST") << 308 << QByteArray("POST")
                                  << QByteArray(R"({"a":1})");
        QTest::newRow("DELETE 303") << QByteArray("DELETE") << 303 << QByteArray("GET") << QByteArray();
        QTest::newRow("PUT 303") << QByteArray("PUT") << 303 << QByteArray("GET") << QByteArray();
    }
    void redirectMethods() {
        QFETCH(QByteArray, from);
        QFETCH(int, status);
        QFETCH(QByteArray, method);
        QFETCH(QByteArray, body);
        FakeTenantServer server;
        // The method is copied from the row so that the route matches the method actually sent,
        // and /to is registered for both GET and POST so either one lands and is logged.
        server.on(from, "/from", FakeReply::text("", status).withHeader("Location", "/to"));
        server.on("GET", "/to", FakeReply::text("ok"));
        server.on("POST", "/to", FakeReply::text("ok"));
        HttpRequest r = get(server.baseUrl() + "/from");
        r.method = from;
        r.body = R"({"a":1})";
        r.headers = {{"Content-Type", "application/json"}};
        auto out = runTask(HttpEngine::instance().fetch(r));
        QVERIFY2(out.ok(), qPrintable(out.errorText()));
        QCOMPARE(out.value->body, QByteArray("ok"));
        const auto landed = server.last("/to");
        QVERIFY(landed);
        QCOMPARE(landed->method, method);
        QCOMPARE(landed->body, body);
        // Content-Type must be sent only when a body is sent.
        QCOMPARE(landed->hasHeader("Content-Type"), !body.isEmpty());
    }

    // Each hop asks the hooks for its own host: a redirect to another name goes to the address the
    // hooks know for it, never to a look-up of its own (libcurl's resolve entries are set once per
    // transfer and would not cover it).
    void redirectToAnotherHostUsesTheHooksForThatHost() {
        FakeTenantServer server;
        const QString second = QStringLiteral("http://second.vantrel.test:%1/landing").arg(server.port());
        server.on("GET", "/start", FakeReply::text("", 302).withHeader("Location", second.toUtf8()));
        server.on("GET", "/landing", FakeReply::text("landed"));
        auto hooks = std::make_shared<ConnectionHooks>();
        QStringList askedHosts;
        hooks->knownAddresses = [&](const QString& host) {
            askedHosts << host;
            return QList<QHostAddress>{QHostAddress(QStringLiteral("127.0.0.1"))};
        };
        HttpRequest r = get(QStringLiteral("http://first.vantrel.test:%1/start").arg(server.port()));
        r.hooks = hooks;
        auto out = runTask(HttpEngine::instance().fetch(r));
        QVERIFY2(out.ok(), qPrintable(out.errorText()));
        QCOMPARE(out.value->body, QByteArray("landed"));
        QCOMPARE(askedHosts, (QStringList{"first.vantrel.test", "second.vantrel.test"}));
        QCOMPARE(out.value->head.url.host(), QStringLiteral("second.vantrel.test"));
    }

    // Counts hits to show exactly how many redirects are followed before the engine gives up.
    void atMostFiveRedirects() {
        LocalServer s;
        std::atomic<int> hits{0};
        s.svr.Get(R"(/r/(\d+))", [&](const httplib::Request& req, httplib::Response& res) {
            ++hits;
            // req.matches[1] is the number captured by the (\d+) group of the route.
            const int n = std::stoi(req.matches[1]);
            if (n == 5) {
                res.set_content("end", "text/plain");
                return;
            }
            res.status = 302;
            res.set_header("Location", "/r/" + std::to_string(n + 1));
        });
        s.svr.Get("/loop", [&](const httplib::Request&, httplib::Response& res) {
            ++hits;
            res.status = 302;
            res.set_header("Location", "/loop");
        });
        s.start();
        // /r/0 to /r/5 is five redirects, which is still allowed.
        auto five = runTask(HttpEngine::instance().fetch(get(s.url("/r/0"))));
        QVERIFY2(five.ok(), qPrintable(five.errorText()));
        QCOMPARE(five.value->body, QByteArray("end"));
        hits = 0;
        auto err = fetchError(get(s.url("/loop")));
        QVERIFY(err);
        QCOMPARE(err->kind(), NetworkError::Kind::Protocol);
        // Six hits: the first request plus five followed redirects, after which the next one is
        // refused with a Protocol error.
        QCOMPARE(hits.load(), 6);
        // Without following, the redirect itself is the response.
        HttpRequest r = get(s.url("/loop"));
        r.followRedirects = false;
        auto out = runTask(HttpEngine::instance().fetch(r));
        QVERIFY(out.ok());
        QCOMPARE(out.value->head.status, 302);
        // isRedirect is set on the returned head when redirects are not followed.
        QVERIFY(out.value->head.isRedirect);
    }

    // A Location with a scheme other than HTTP or HTTPS ends the fetch with a Protocol error; the
    // target is never fetched.
    void redirectToAnotherSchemeIsRefused() {
        LocalServer s;
        s.svr.Get("/ftp", [](const httplib::Request&, httplib::Response& res) {
            res.status = 301;
            res.set_header("Location", "file:///etc/passwd");
        });
        s.start();
        auto err = fetchError(get(s.url("/ftp")));
        QVERIFY(err);
        QCOMPARE(err->kind(), NetworkError::Kind::Protocol);
    }

    void onlyHttpAndHttps() {
        // Refused with a Protocol error, before any connection is made, for a scheme other than
        // HTTP or HTTPS.
        auto err = fetchError(get(QStringLiteral("ftp://127.0.0.1/x")));
        QVERIFY(err);
        QCOMPARE(err->kind(), NetworkError::Kind::Protocol);
    }

    // An encoded address is sent exactly as given, so it must be a valid, fully encoded one.
    void encodedUrlMustBeValid() {
        HttpRequest r;
        // The raw space makes the encoded URL invalid, and the fetch must fail with a Protocol
        // error rather than send it.
        r.setEncodedUrl("http://127.0.0.1:9/a b");
        QVERIFY(!r.url.isValid());
        auto err = fetchError(r);
        QVERIFY(err);
        QCOMPARE(err->kind(), NetworkError::Kind::Protocol);
    }

    // What the user reads is Chinese: the failure's kind and where the request went (host and
    // port, never the path or the query). libcurl's own words go to the "[net]" log line only.
    void failuresHaveAKindAndNoQuery_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("text");
        // Listening on a free port and closing it at once gives a port where a connection is very
        // likely refused.
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost);
        const quint16 closed = probe.serverPort();
        probe.close();
        QTest::newRow("refused") << QStringLiteral("http://127.0.0.1:%1/x?token=secret").arg(closed)
                                 << int(NetworkError::Kind::Connect)
                                 << QStringLiteral("无法连接服务器（127.0.0.1:%1）").arg(closed);
        // The .invalid top-level domain is reserved and never resolves; the message shows the
        // scheme's default port, 80 here and 443 for https.
        QTest::newRow("unknown host") << QStringLiteral("http://no-such-host.invalid/x?token=secret")
                                      << int(NetworkError::Kind::HostLookup)
                                      << QStringLiteral("无法解析服务器地址（no-such-host.invalid:80）");
        QTest::newRow("https without a port")
            << QStringLiteral("https://no-such-host.invalid/x?token=secret") << int(NetworkError::Kind::HostLookup)
            << QStringLiteral("无法解析服务器地址（no-such-host.invalid:443）");
    }
    void failuresHaveAKindAndNoQuery() {
        QFETCH(QString, url);
        QFETCH(int, kind);
        QFETCH(QString, text);
        // ignoreMessage makes the test fail unless this log line is emitted: "[net] GET ", the
        // redacted URL, then the failure text starting with a Latin letter.
        QTest::ignoreMessage(QtInfoMsg, QRegularExpression(QStringLiteral("^\\[net\\] GET ") +
                                                           QRegularExpression::escape(redactedUrl(url)) +
                                                           QStringLiteral(" 失败：[A-Za-z].*")));
        auto err = fetchError(get(url));
        QVERIFY(err);
        QCOMPARE(int(err->kind()), kind);
        QCOMPARE(err->text(), text);
        // what() carries the same text, encoded as UTF-8.
        QCOMPARE(QString::fromUtf8(err->what()), text);
    }

    void interimResponsesAreSkipped() {
        RawServer raw;
        // The interim 100 head and the final head come in one write, and only the final head may
        // be reported.
        raw.reply = "HTTP/1.1 100 Continue\r\n\r\n"
                    "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nX-Final: 1\r\n\r\nhello";
        auto out = runTask(HttpEngine::instance().fetch(get(raw.url())));
        QVERIFY2(out.ok(), qPrintable(out.errorText()));
        QCOMPARE(out.value->head.status, 200);
        QCOMPARE(out.value->head.header("x-final"), QByteArray("1"));
        QCOMPARE(out.value->body, QByteArray("hello"));
    }

    void repeatedHeadersAreJoined() {
        RawServer raw;
        // Two lines with the same name in different case; the engine joins them as "a,b", with no
        // space after the comma.
        raw.reply = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\nX-Multi: a\r\nx-multi: b\r\n\r\n";
        auto out = runTask(HttpEngine::instance().fetch(get(raw.url())));
        QVERIFY(out.ok());
        QCOMPARE(out.value->head.header("X-Multi"), QByteArray("a,b"));
        QCOMPARE(out.value->head.reasonPhrase, QByteArray("OK"));
    }

    void bodyCutAfterTheHeadFailsTheStream() {
        RawServer raw;
        // RawServer closes after its reply by default, so the 100-byte body stops after the 7
        // bytes of "partial".
        raw.reply = "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\npartial";
        std::unique_ptr<HttpStream> stream(HttpEngine::instance().open(get(raw.url())));
        QSignalSpy failed(stream.get(), &HttpStream::failed);
        QSignalSpy done(stream.get(), &HttpStream::finished);
        auto head = runTask(stream->waitHead());
        QVERIFY(head.ok());
        QCOMPARE(head.value->contentLength, std::optional<qint64>(100));
        auto body = runTask(stream->readAll());
        // The head succeeded, but the short body fails readAll with a Protocol error, emits failed
        // once and never finished.
        QCOMPARE(body.errorAs<NetworkError>()->kind(), NetworkError::Kind::Protocol);
        QCOMPARE(failed.size(), 1);
        QCOMPARE(done.size(), 0);
    }

    // knownAddresses is asked on every fetch, while chooseAddress is asked only when a new
    // connection is opened, and its answer is the address the connection goes to.
    void hooksChooseTheAddressOfEachNewConnection() {
        LocalServer s;
        QStringList localAddresses;
        // The handler runs on server threads, so the list it fills is guarded by this mutex.
        std::mutex m;
        s.svr.Get("/where", [&](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard lk(m);
            localAddresses << QString::fromStdString(req.local_addr);
            res.set_content("here", "text/plain");
        });
        s.start("0.0.0.0");
        auto hooks = std::make_shared<ConnectionHooks>();
        QStringList askedHosts;
        QList<ConnectTarget> targets;
        hooks->knownAddresses = [&](const QString& host) {
            askedHosts << host;
            return QList<QHostAddress>{QHostAddress(QStringLiteral("127.0.0.1"))};
        };
        hooks->chooseAddress = [&](const ConnectTarget& t) -> std::optional<QHostAddress> {
            targets << t;
            return QHostAddress(QStringLiteral("127.0.0.2"));
        };
        for (int i = 0; i < 3; ++i) {
            HttpRequest r = get(QStringLiteral("http://hooked.vantrel.test:%1/where").arg(s.port()));
            r.hooks = hooks;
            auto out = runTask(HttpEngine::instance().fetch(r));
            QVERIFY2(out.ok(), qPrintable(out.errorText()));
        }
        QCOMPARE(askedHosts, QStringList(3, QStringLiteral("hooked.vantrel.test")));
        // One connection, kept alive: asked once.
        QCOMPARE(targets.size(), 1);
        QCOMPARE(targets[0].host, QStringLiteral("hooked.vantrel.test"));
        QCOMPARE(targets[0].port, quint16(s.port()));
        QVERIFY(!targets[0].secure);
        std::lock_guard lk(m);
        // req.local_addr is the server-side address, which is the address chooseAddress picked for
        // the connection.
        QCOMPARE(localAddresses, QStringList(3, QStringLiteral("127.0.0.2")));
    }

    // Twenty streams to one host: the server must see exactly 16 held at once, and the other four
    // are sent only after those finish.
    void atMostSixteenConnectionsPerHost() {
        vantrel::test::FakeTenantServer server;
        server.hold("GET", "/held", vantrel::test::FakeReply::text("done"));
        std::vector<std::unique_ptr<HttpStream>> streams;
        for (int i = 0; i < 20; ++i) {
            streams.emplace_back(HttpEngine::instance().open(get(server.baseUrl() + "/held")));
            streams.back()->start();
        }
        QTRY_COMPARE(server.heldCount("GET", "/held"), 16);
        // Waits so that a 17th request, if one were sent, would have time to arrive and be
        // counted.
        QTest::qWait(200);
        QCOMPARE(server.heldCount("GET", "/held"), 16);
        QCOMPARE(server.openConnections(), 16);
        server.release("GET", "/held");
        QTRY_VERIFY(std::all_of(streams.begin(), streams.end(), [](const auto& s) { return s->isDone(); }));
        // All 20 are served in the end, because the held route now answers at once.
        QCOMPARE(server.count("/held"), 20);
        for (const auto& s : streams)
            QCOMPARE(s->head().status, 200);
    }

    void idleConnectionsAreNotReusedAfterTheIdleTimeOut() {
        // The engine is shared, so its settings are saved here and put back after the third fetch.
        const EngineSettings saved = HttpEngine::instance().settings();
        EngineSettings shortIdle = saved;
        shortIdle.idleTimeout = std::chrono::seconds(1);
        HttpEngine::instance().setSettings(shortIdle);
        vantrel::test::FakeTenantServer server;
        server.on("GET", "/c", vantrel::test::FakeReply::text("c"));
        auto fetchOnce = [&] {
            return runTask(HttpEngine::instance().fetch(get(server.baseUrl() + "/c"))).ok();
        };
        QVERIFY(fetchOnce());
        QVERIFY(fetchOnce());
        QTest::qWait(2200); // libcurl counts the idle time in whole seconds: more than 1 s means 2
        QVERIFY(fetchOnce());
        HttpEngine::instance().setSettings(saved);
        const auto requests = server.requests("/c");
        QCOMPARE(requests.size(), 3);
        // The first two fetches come right after one another and share a connection; after the 2.2
        // s pause, the third gets a new one.
        QCOMPARE(requests[1].connectionId, requests[0].connectionId);
        QVERIFY(requests[2].connectionId != requests[0].connectionId);
    }

    // A request on a connection of its own neither takes one from the pool nor leaves its own
    // there; when the pooled connections have gone dead behind the server's back (it now drops
    // every request without an answer), it is sent once, on a new connection, where a pooled
    // request is resent on one dead connection after another.
    void aFreshConnectionIsNeverPooled() {
        FakeTenantServer server;
        server.on("GET", "/c", FakeReply::text("c"));
        auto fetchOn = [&](bool fresh) {
            HttpRequest r = get(server.baseUrl() + "/c");
            r.freshConnection = fresh;
            return runTask(HttpEngine::instance().fetch(r)).ok();
        };
        // Pooled, fresh, pooled, fresh: the second pooled request reuses the first connection, and
        // each fresh one opens its own, giving three distinct ids.
        QVERIFY(fetchOn(false));
        QVERIFY(fetchOn(true));
        QVERIFY(fetchOn(false));
        QVERIFY(fetchOn(true));
        const auto requests = server.requests("/c");
        QCOMPARE(requests.size(), 4);
        QCOMPARE(requests[2].connectionId, requests[0].connectionId);
        QSet<int> ids;
        for (const auto& r : requests)
            ids.insert(r.connectionId);
        QCOMPARE(ids.size(), 3);

        // Four connections in the pool, each of which the server cuts at its next request.
        server.hold("GET", "/pooled", FakeReply::text("p"));
        std::vector<std::unique_ptr<HttpStream>> streams;
        for (int i = 0; i < 4; ++i) {
            streams.emplace_back(HttpEngine::instance().open(get(server.baseUrl() + "/pooled")));
            streams.back()->start();
        }
        QTRY_COMPARE(server.heldCount("GET", "/pooled"), 4);
        server.release("GET", "/pooled");
        QTRY_VERIFY(std::all_of(streams.begin(), streams.end(), [](const auto& s) { return s->isDone(); }));
        streams.clear();
        // From now on /c drops every request, and the log is cleared so only the attempts that
        // follow are counted.
        server.on("GET", "/c", FakeReply::drop());
        server.clearLog();
        QVERIFY(!fetchOn(true));
        // Gives any resend time to arrive before counting; exactly one attempt means the fresh
        // request was not retried.
        QTest::qWait(100);
        QCOMPARE(server.count("/c"), 1);
    }

    // Exactly the request's headers reach the server, with Host and the body's framing, and none
    // of libcurl's defaults ("Accept: */*", "Expect: 100-continue", a form content type).
    void sendsOnlyTheRequestsHeaders_data() {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<int>("bodySize");
        QTest::addColumn<Headers>("headers");
        QTest::addColumn<QStringList>("expected"); // lower-case names, sorted
        QTest::newRow("GET, none") << QByteArray("GET") << 0 << Headers{} << QStringList{"host"};
        QTest::newRow("POST, none") << QByteArray("POST") << 10 << Headers{}
                                    << QStringList{"content-length", "host"};
        QTest::newRow("large POST, none")
            << QByteArray("POST") << 2 * 1024 * 1024 << Headers{} << QStringList{"content-length", "host"};
        // A POST with an empty body still sends Content-Length, with a value of 0.
        QTest::newRow("empty POST, none")
            << QByteArray("POST") << 0 << Headers{} << QStringList{"content-length", "host"};
        QTest::newRow("given ones") << QByteArray("GET") << 0
                                    << Headers{{"Accept", "text/event-stream"}, {"X-Trace", "1"}}
                                    << QStringList{"accept", "host", "x-trace"};
        QTest::newRow("POST with a type")
            << QByteArray("POST") << 10 << Headers{{"Content-Type", "application/json"}}
            << QStringList{"content-length", "content-type", "host"};
    }
    void sendsOnlyTheRequestsHeaders() {
        QFETCH(QByteArray, method);
        QFETCH(int, bodySize);
        QFETCH(Headers, headers);
        QFETCH(QStringList, expected);
        FakeTenantServer server;
        server.on(method, "/h", FakeReply::text("ok"));
        HttpRequest r = get(server.baseUrl() + "/h");
        r.method = method;
        r.body = QByteArray(bodySize, 'x');
        r.headers = headers;
        auto out = runTask(HttpEngine::instance().fetch(r));
        QVERIFY2(out.ok(), qPrintable(out.errorText()));
        const auto seen = server.last("/h");
        QVERIFY(seen);
        QStringList names;
        // The recorded names are lower case, which is why the expected lists are written in lower
        // case.
        for (const QByteArray& name : seen->headers.keys()) {
            // The test server records the connection's addresses as headers of its own.
            if (!name.startsWith("remote_") && !name.startsWith("local_"))
                names << QString::fromLatin1(name);
        }
        names.sort();
        QCOMPARE(names, expected);
        QCOMPARE(seen->body.size(), qsizetype(bodySize));
    }

    // The path reaches the server as given: encoded dots stay encoded, real dot segments are not
    // folded away, and the rest is sent fully encoded.
    void pathsReachTheServerAsGiven_data() {
        QTest::addColumn<QByteArray>("encoded"); // set with setEncodedUrl; empty: `url` below
        QTest::addColumn<QString>("url");
        QTest::addColumn<QByteArray>("target");
        QTest::newRow("encoded dot-dot")
            << QByteArray("/reception/%2E%2E/reply") << QString() << QByteArray("/reception/%2E%2E/reply");
        QTest::newRow("encoded dot, lower case")
            << QByteArray("/x/%2e/y?q=%2E") << QString() << QByteArray("/x/%2e/y?q=%2E");
        QTest::newRow("dot-dot segment")
            << QByteArray() << QStringLiteral("/a/b/../c") << QByteArray("/a/b/../c");
        QTest::newRow("dot segment") << QByteArray() << QStringLiteral("/a/./c") << QByteArray("/a/./c");
        // Non-ASCII text and the space are percent-encoded in the target that is sent.
        QTest::newRow("text fully encoded")
            << QByteArray() << QStringLiteral("/文件/a b") << QByteArray("/%E6%96%87%E4%BB%B6/a%20b");
    }
    void pathsReachTheServerAsGiven() {
        QFETCH(QByteArray, encoded);
        QFETCH(QString, url);
        QFETCH(QByteArray, target);
        FakeTenantServer server;
        HttpRequest r;
        // An empty `encoded` column means the row uses `url` through QUrl instead of
        // setEncodedUrl.
        if (!encoded.isEmpty())
            r.setEncodedUrl(server.baseUrl().toUtf8() + encoded);
        else
            r.url = QUrl(server.baseUrl() + url);
        auto out = runTask(HttpEngine::instance().fetch(r));
        QVERIFY2(out.ok(), qPrintable(out.errorText()));
        const auto requests = server.requests();
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests[0].rawTarget, target);
    }

    // A whole-response read keeps at most the request's maxBodyBytes, whether the body announces
    // its length or not; a streamed read is not limited.
    void wholeReadsStopAtTheirLimit_data() {
        QTest::addColumn<bool>("announced"); // Content-Length, else chunked
        QTest::addColumn<int>("size");
        QTest::addColumn<bool>("fits");
        // 1 MiB; a body of exactly this size fits, so the limit includes its own value.
        constexpr int limit = 1024 * 1024;
        QTest::newRow("announced, too long") << true << 3 * limit << false;
        QTest::newRow("chunked, too long") << false << 3 * limit << false;
        QTest::newRow("announced, exactly the limit") << true << limit << true;
        QTest::newRow("chunked, exactly the limit") << false << limit << true;
    }
    void wholeReadsStopAtTheirLimit() {
        QFETCH(bool, announced);
        QFETCH(int, size);
        QFETCH(bool, fits);
        LocalServer s;
        const std::string body(static_cast<size_t>(size), 'x');
        s.svr.Get("/big", [&](const httplib::Request&, httplib::Response& res) {
            // Announced bodies are sent with Content-Length by set_content; the others go through
            // a chunked provider.
            if (announced) {
                res.set_content(body, "application/json");
                return;
            }
            res.set_chunked_content_provider("application/json", [&](size_t offset, httplib::DataSink& sink) {
                // `offset` is the number of bytes sent so far; pieces are 64 KiB, and once nothing
                // is left, n is 0 and the body ends.
                const size_t n = std::min<size_t>(64 * 1024, body.size() - offset);
                if (n == 0 || !sink.write(body.data() + offset, n))
                    sink.done();
                return true;
            });
        });
        s.start();
        HttpRequest r = get(s.url("/big"));
        r.maxBodyBytes = 1024 * 1024;
        auto out = runTask(HttpEngine::instance().fetch(r));
        if (fits) {
            QVERIFY2(out.ok(), qPrintable(out.errorText()));
            QCOMPARE(out.value->body.size(), qsizetype(size));
            return;
        }
        const auto err = out.errorAs<NetworkError>();
        QVERIFY(err);
        QCOMPARE(err->kind(), NetworkError::Kind::Protocol);
        // The error text names the 1 MB limit that was passed.
        QVERIFY2(err->text().contains(QStringLiteral("超过 1 MB 的上限")), qPrintable(err->text()));

        // The same body read as a stream arrives whole.
        std::unique_ptr<HttpStream> stream(HttpEngine::instance().open(r));
        qint64 streamed = 0;
        connect(stream.get(), &HttpStream::dataReceived, this,
                [&](const QByteArray& c) { streamed += c.size(); });
        QSignalSpy done(stream.get(), &HttpStream::finished);
        stream->start();
        QTRY_COMPARE(done.size(), 1);
        QCOMPARE(streamed, qint64(size));
    }

    // Every socket the engine opens is closed on exec, so programs the client starts (the office
    // suite, the update script) do not inherit its connections.
    void socketsAreNotInherited_data() {
        QTest::addColumn<bool>("hooked");
        QTest::newRow("plain") << false;
        QTest::newRow("with connection hooks") << true;
    }
    // The held request keeps the client's socket open while its flags are read from /proc; the
    // hooked row covers connections made to the address chooseAddress returns.
    void socketsAreNotInherited() {
        QFETCH(bool, hooked);
        FakeTenantServer server;
        server.hold("GET", "/held", FakeReply::text("done"));
        HttpRequest r = get(server.baseUrl() + "/held");
        if (hooked) {
            auto hooks = std::make_shared<ConnectionHooks>();
            hooks->chooseAddress = [](const ConnectTarget&) {
                return QHostAddress(QStringLiteral("127.0.0.1"));
            };
            r.hooks = hooks;
        }
        std::unique_ptr<HttpStream> stream(HttpEngine::instance().open(r));
        stream->start();
        QTRY_COMPARE(server.heldCount("GET", "/held"), 1);
        const QList<bool> flags = closeOnExecOfSocketsTo(server.port());
        // A non-empty list shows that the client's socket was found, so the all-true check below
        // actually tests something.
        QVERIFY(!flags.isEmpty());
        QCOMPARE(flags, QList<bool>(flags.size(), true));
        server.release("GET", "/held");
        QTRY_VERIFY(stream->isDone());
    }

    void proxyFromTheEnvironment() {
        // RawServer plays the proxy: it logs the request line and answers with fixed bytes.
        RawServer proxy;
        proxy.reply = "HTTP/1.1 200 OK\r\nContent-Length: 7\r\n\r\nproxied";
        qputenv("http_proxy", QStringLiteral("http://127.0.0.1:%1").arg(proxy.port()).toUtf8());
        qunsetenv("no_proxy");
        qunsetenv("NO_PROXY");
        auto hooks = std::make_shared<ConnectionHooks>();
        QList<ConnectTarget> targets;
        // Returning nullopt leaves the address to the engine; the hook is used here only to record
        // which target it is asked about.
        hooks->chooseAddress = [&](const ConnectTarget& t) -> std::optional<QHostAddress> {
            targets << t;
            return std::nullopt;
        };
        HttpRequest r = get(QStringLiteral("http://upstream.vantrel.test:81/x"));
        r.hooks = hooks;
        auto out = runTask(HttpEngine::instance().fetch(r));
        // Unset before the checks, so a failing check cannot leave the proxy set for later tests.
        qunsetenv("http_proxy");
        QVERIFY2(out.ok(), qPrintable(out.errorText()));
        QCOMPARE(out.value->body, QByteArray("proxied"));
        QCOMPARE(proxy.requests.size(), 1);
        // Through the proxy the request line carries the absolute URL, and upstream.vantrel.test
        // is never looked up by the client.
        QVERIFY(proxy.requests[0].startsWith("GET http://upstream.vantrel.test:81/x HTTP/1.1"));
        QVERIFY2(!proxy.requests[0].contains("Accept:"), proxy.requests[0].constData());
        QCOMPARE(targets.size(), 1);
        // The connection target is the proxy, not the upstream host.
        QCOMPARE(targets[0].host, QStringLiteral("127.0.0.1"));
        QCOMPARE(targets[0].port, proxy.port());
    }

    // Each row gives the proxy variables and the expected "host:port" choice, or empty for a
    // direct connection.
    void proxyChoice_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("httpProxy");
        QTest::addColumn<QString>("httpsProxy");
        QTest::addColumn<QString>("noProxy");
        QTest::addColumn<QString>("expected"); // "host:port" or empty
        QTest::newRow("none") << "http://a.example/"
                              << ""
                              << ""
                              << ""
                              << "";
        QTest::newRow("http") << "http://a.example/"
                              << "p.corp:3128"
                              << ""
                              << ""
                              << "p.corp:3128";
        // An https URL ignores http_proxy and takes only its own variable.
        QTest::newRow("https uses its own") << "https://a.example/"
                                            << "p.corp:3128"
                                            << ""
                                            << ""
                                            << "";
        QTest::newRow("https") << "https://a.example/"
                               << ""
                               << "http://s.corp:8080"
                               << ""
                               << "s.corp:8080";
        // A proxy given with no port gets port 1080.
        QTest::newRow("default port") << "http://a.example/"
                                      << "p.corp"
                                      << ""
                                      << ""
                                      << "p.corp:1080";
        QTest::newRow("no_proxy domain") << "http://x.a.example/"
                                         << "p.corp:1"
                                         << ""
                                         << ".a.example"
                                         << "";
        QTest::newRow("no_proxy exact") << "http://a.example/"
                                        << "p.corp:1"
                                        << ""
                                        << "b.example, a.example"
                                        << "";
        // "a.example" must not match "ba.example": the match has to fall on a whole label.
        QTest::newRow("no_proxy other") << "http://ba.example/"
                                        << "p.corp:1"
                                        << ""
                                        << "a.example"
                                        << "p.corp:1";
        QTest::newRow("no_proxy star") << "http://a.example/"
                                       << "p.corp:1"
                                       << ""
                                       << "*"
                                       << "";
        QTest::newRow("no_proxy range") << "http://10.1.2.3/"
                                        << "p.corp:1"
                                        << ""
                                        << "10.0.0.0/8"
                                        << "";
    }
    void proxyChoice() {
        QFETCH(QString, url);
        QFETCH(QString, httpProxy);
        QFETCH(QString, httpsProxy);
        QFETCH(QString, noProxy);
        QFETCH(QString, expected);
        // Clears every variable the engine might read, in both cases, so that the machine's own
        // environment cannot change the choice.
        for (const char* n :
             {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY", "no_proxy", "NO_PROXY"})
            qunsetenv(n);
        if (!httpProxy.isEmpty())
            qputenv("http_proxy", httpProxy.toUtf8());
        if (!httpsProxy.isEmpty())
            qputenv("HTTPS_PROXY", httpsProxy.toUtf8());
        if (!noProxy.isEmpty())
            qputenv("no_proxy", noProxy.toUtf8());
        // proxyFor only reads the URL and the environment; no connection is made.
        const auto choice = proxyFor(QUrl(url));
        for (const char* n : {"http_proxy", "HTTPS_PROXY", "no_proxy"})
            qunsetenv(n);
        // An empty optional, meaning a direct connection, compares as an empty string.
        QCOMPARE(choice ? choice->host + QLatin1Char(':') + QString::number(choice->port) : QString(),
                 expected);
    }
};

// Runs the slots on a QCoreApplication event loop, which runTask and the QTRY macros need.
QTEST_GUILESS_MAIN(TestHttpEngine)
#include "tst_http_engine.moc"
