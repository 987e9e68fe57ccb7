// The demo tenant stays up for everyone while clients hold long-lived streams (the live events,
// the device channel), send requests that never end or many bodies at once: the real server
// program, started here on 127.0.0.1 with its bounds and waits shrunk, read through plain sockets
// as such clients would.

#include "demo_tenant/demo_process.h"

#include <nlohmann/json.hpp>

#include <QElapsedTimer>
#include <QTcpSocket>
#include <QtTest>
#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

namespace {

using Json = nlohmann::json;
using vantrel::test::DemoRun;

std::string signIn(DemoRun& run, const std::string& team, const std::string& account) {
    httplib::Client client = run.client();
    const auto res =
        client.Post("/vantrel/api/auth/login",
                    Json{{"tenantSlug", team}, {"username", account}, {"password", "demo123"}}.dump(),
                    "application/json");
    return res && res->status == 200 ? Json::parse(res->body, nullptr, false).value("token", "") : "";
}

// A connection of its own to the tenant, written to and read as bytes.
class Raw {
public:
    explicit Raw(int port) {
        m_socket.connectToHost(QHostAddress::LocalHost, quint16(port));
        m_socket.waitForConnected(5000);
    }
    void send(const QByteArray& bytes) {
        m_socket.write(bytes);
        m_socket.waitForBytesWritten(5000);
    }
    // Opens the event stream at `target` and waits for its head; true when it answered 200.
    bool openStream(const QString& target) {
        send("GET " + target.toUtf8() + " HTTP/1.1\r\nHost: 127.0.0.1\r\nAccept: text/event-stream\r\n\r\n");
        return waitFor("\r\n\r\n", 10000) && m_read.startsWith("HTTP/1.1 200");
    }
    // Reads until what was read holds `text` (true) or `ms` have passed.
    bool waitFor(const QByteArray& text, int ms) {
        QElapsedTimer clock;
        clock.start();
        while (!m_read.contains(text) && clock.elapsed() < ms) {
            if (!m_socket.waitForReadyRead(int(std::max<qint64>(1, ms - clock.elapsed()))))
                break;
            m_read += m_socket.readAll();
        }
        return m_read.contains(text);
    }
    // Whether the tenant closed the connection within `ms`.
    bool closedWithin(int ms) {
        QElapsedTimer clock;
        clock.start();
        while (m_socket.state() == QAbstractSocket::ConnectedState && clock.elapsed() < ms) {
            m_socket.waitForReadyRead(int(std::max<qint64>(1, ms - clock.elapsed())));
            m_read += m_socket.readAll();
        }
        return m_socket.state() != QAbstractSocket::ConnectedState;
    }
    // What was read so far, taken.
    QByteArray take() {
        m_read += m_socket.readAll();
        return std::exchange(m_read, QByteArray());
    }

private:
    QTcpSocket m_socket;
    QByteArray m_read;
};

// A multipart form of one part "file" holding `bytes`: its body, and the head of a POST of it to
// `route` signed with `token`.
struct Form {
    QByteArray head;
    QByteArray body;
};
Form fileForm(const QString& route, const std::string& token, const QByteArray& bytes) {
    const QByteArray boundary = "----demo-test-form";
    Form form;
    form.body = "--" + boundary +
                "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"a.bin\"\r\n"
                "Content-Type: application/octet-stream\r\n\r\n" +
                bytes + "\r\n--" + boundary + "--\r\n";
    form.head = "POST " + route.toUtf8() + " HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " +
                QByteArray::fromStdString(token) +
                "\r\nContent-Type: multipart/form-data; boundary=" + boundary +
                "\r\nContent-Length: " + QByteArray::number(form.body.size()) + "\r\n\r\n";
    return form;
}

QString eventsOf(const std::string& token) {
    return QStringLiteral("/vantrel/api/events?token=") + QString::fromStdString(token);
}

QString deviceOf(const std::string& token, int n) {
    return QStringLiteral("/vantrel/api/device-events?deviceId=win-test-%1&platform=win&token=%2")
        .arg(n)
        .arg(QString::fromStdString(token));
}

} // namespace

class TstDemoStreams : public QObject {
    Q_OBJECT

    // The longest that each of a few ordinary requests took (ms); -1 when one failed.
    static qint64 ordinaryRequests(DemoRun& run, const std::string& token) {
        qint64 longest = 0;
        for (int i = 0; i < 3; ++i) {
            httplib::Client client = run.client();
            client.set_read_timeout(10, 0);
            QElapsedTimer clock;
            clock.start();
            const auto me = client.Get("/vantrel/api/auth/me", {{"Authorization", "Bearer " + token}});
            if (!me || me->status != 200)
                return -1;
            longest = std::max(longest, clock.elapsed());
        }
        return longest;
    }

private slots:
    void initTestCase() {
        if (qEnvironmentVariableIsEmpty("VANTREL_DEMO_TENANT"))
            QSKIP("VANTREL_DEMO_TENANT names no demo tenant program");
    }

    // An account holds a few streams of each kind: a new one past the bound closes the account's
    // oldest, and leaves its others and another account's alone.
    void aStreamPastTheBoundClosesTheOldest_data() {
        QTest::addColumn<bool>("device");
        QTest::newRow("live events") << false;
        QTest::newRow("device channel") << true;
    }
    void aStreamPastTheBoundClosesTheOldest() {
        QFETCH(bool, device);
        DemoRun run({QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--streams-per-account"),
                     QStringLiteral("3")});
        QVERIFY(run.ready());
        const std::string demo = signIn(run, "demo", "demo");
        const std::string student = signIn(run, "school", "student");
        const auto target = [device](const std::string& token, int n) {
            return device ? deviceOf(token, n) : eventsOf(token);
        };
        std::vector<std::unique_ptr<Raw>> mine;
        std::vector<std::unique_ptr<Raw>> theirs;
        for (int n = 0; n < 3; ++n) {
            mine.push_back(std::make_unique<Raw>(run.port()));
            QVERIFY(mine.back()->openStream(target(demo, n)));
            theirs.push_back(std::make_unique<Raw>(run.port()));
            QVERIFY(theirs.back()->openStream(target(student, n)));
        }
        Raw newest(run.port());
        QVERIFY(newest.openStream(target(demo, 3)));
        QVERIFY2(mine.front()->closedWithin(3000), "the account's oldest stream stays open past the bound");
        for (size_t n = 1; n < mine.size(); ++n)
            QVERIFY2(!mine[n]->closedWithin(300), "a newer stream of the account was closed");
        for (const auto& other : theirs)
            QVERIFY2(!other->closedWithin(100), "another account's stream was closed");
    }

    // Whatever the clients hold open (200 long-lived streams, requests whose head or body never
    // ends), an ordinary request is answered at once; a request that stalls is ended once its
    // read time-out has passed.
    void anOrdinaryRequestIsAnsweredBesideThem_data() {
        QTest::addColumn<QString>("held");
        QTest::newRow("200 long-lived streams") << "streams";
        QTest::newRow("40 request heads that never end") << "heads";
        QTest::newRow("40 request bodies that never end") << "bodies";
    }
    void anOrdinaryRequestIsAnsweredBesideThem() {
        QFETCH(QString, held);
        DemoRun run({QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--streams-per-account"),
                     QStringLiteral("100"), QStringLiteral("--read-timeout"), QStringLiteral("1000")});
        QVERIFY(run.ready());
        const std::string token = signIn(run, "demo", "demo");
        std::vector<std::unique_ptr<Raw>> clients;
        if (held == u"streams") {
            for (int n = 0; n < 100; ++n)
                for (bool device : {false, true}) {
                    clients.push_back(std::make_unique<Raw>(run.port()));
                    QVERIFY2(clients.back()->openStream(device ? deviceOf(token, n) : eventsOf(token)),
                             qPrintable(QStringLiteral("stream %1 was not opened").arg(clients.size())));
                }
        } else {
            const QByteArray start =
                held == u"heads"
                    ? QByteArray("GET /vantrel/api/auth/me HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthoriz")
                    : QByteArray(
                          "POST /vantrel/api/chat HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                          "Content-Type: application/json\r\nContent-Length: 4096\r\n\r\n{\"message\":");
            for (int n = 0; n < 40; ++n) {
                clients.push_back(std::make_unique<Raw>(run.port()));
                clients.back()->send(start);
            }
            QTest::qWait(200); // they have reached the tenant
        }
        const qint64 took = ordinaryRequests(run, token);
        QVERIFY2(took >= 0 && took < 100,
                 qPrintable(QStringLiteral("an ordinary request took %1 ms").arg(took)));
        if (held == u"streams")
            return;
        for (const auto& stalled : clients)
            QVERIFY2(stalled->closedWithin(5000), "a stalled request holds its connection past the time-out");
    }

    // The bodies being read at once share the tenant's budget: while one held open has most of
    // it, another that would go past it is read to its end and answered 503, and ordinary
    // requests are answered as ever; once the first has ended, the same body is taken.
    void aBodyPastTheBudgetIsRefusedForNow_data() {
        QTest::addColumn<QString>("route");
        QTest::newRow("an upload") << "/vantrel/api/uploads";
        QTest::newRow("a feedback attachment") << "/vantrel/api/feedback/attachment";
    }
    void aBodyPastTheBudgetIsRefusedForNow() {
        QFETCH(QString, route);
        DemoRun run({QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--body-budget"),
                     QString::number(4 << 20)});
        QVERIFY(run.ready());
        const std::string token = signIn(run, "demo", "demo");
        // A body of three of its four MB, sent but for its end.
        const Form held = fileForm(route, token, QByteArray(3 << 20, 'h'));
        Raw holder(run.port());
        holder.send(held.head + held.body.left(held.body.size() - 64));
        const Form other = fileForm(route, token, QByteArray(2 << 20, 'o'));
        const auto sendOther = [&] {
            Raw sender(run.port());
            sender.send(other.head + other.body);
            sender.waitFor("\r\n\r\n", 10000);
            return sender.take();
        };
        // The held body reaches the tenant soon; until it has, the other is still taken.
        QTest::qWait(200);
        QByteArray answer;
        QElapsedTimer clock;
        clock.start();
        while (!answer.startsWith("HTTP/1.1 503") && clock.elapsed() < 5000)
            answer = sendOther();
        QVERIFY2(answer.startsWith("HTTP/1.1 503"), answer.left(200).constData());
        QVERIFY2(answer.contains("Retry-After: 1"), answer.left(400).constData());
        const qint64 took = ordinaryRequests(run, token);
        QVERIFY2(took >= 0 && took < 100,
                 qPrintable(QStringLiteral("an ordinary request took %1 ms").arg(took)));
        holder.send(held.body.right(64));
        QVERIFY(holder.waitFor("\r\n\r\n", 10000));
        const QByteArray heldAnswer = holder.take();
        QVERIFY2(heldAnswer.startsWith("HTTP/1.1 200"), heldAnswer.left(200).constData());
        answer = sendOther();
        QVERIFY2(answer.startsWith("HTTP/1.1 200"), answer.left(200).constData());
    }

    // A stream with nothing to say sends a comment line whenever it has been quiet for the
    // keep-alive interval, so that a client can tell it from a dead connection; the live events
    // first send their greeting refresh.
    void aQuietStreamSendsCommentLines_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("live events") << "events";
        QTest::newRow("device channel") << "device";
        QTest::newRow("help conversation") << "guest";
    }
    void aQuietStreamSendsCommentLines() {
        QFETCH(QString, kind);
        DemoRun run({QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--keep-alive"),
                     QStringLiteral("300")});
        QVERIFY(run.ready());
        const std::string token = signIn(run, "demo", "demo");
        QString target = kind == u"events" ? eventsOf(token) : deviceOf(token, 1);
        if (kind == u"guest") {
            httplib::Client client = run.client();
            const auto opened = client.Post("/vantrel/api/feedback/session",
                                            {{"Authorization", "Bearer " + token}}, "{}", "application/json");
            QVERIFY(opened && opened->status == 200);
            const Json session = Json::parse(opened->body, nullptr, false);
            target = QStringLiteral("/vantrel/api/guest/session/%1/stream?token=%2")
                         .arg(session.value("sessionId", 0LL))
                         .arg(QString::fromStdString(session.value("token", "")));
        }
        Raw stream(run.port());
        QVERIFY(stream.openStream(target));
        if (kind != u"device") // the greeting refresh, or the assistant's greeting
            QVERIFY(stream.waitFor("\n\n", 2000));
        stream.take();
        for (int comment = 0; comment < 2; ++comment) {
            QElapsedTimer clock;
            clock.start();
            QVERIFY2(stream.waitFor("\n\n", 1500), "no comment line came");
            QVERIFY2(clock.elapsed() >= 150, "a comment line came before the stream was quiet");
            const QByteArray chunk = stream.take();
            // One chunk of the chunked body: its size line, then the comment itself.
            QVERIFY2(chunk.contains("\r\n: keep-alive\n\n"), chunk.constData());
        }
    }
};

QTEST_GUILESS_MAIN(TstDemoStreams)
#include "tst_demo_streams.moc"
