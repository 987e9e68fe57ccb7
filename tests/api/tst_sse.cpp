// The server-sent events reader: one frame at a time, and a body fed in chunks.

#include "api/api_error.h"
#include "api/sse.h"
#include "net/http_engine.h"
#include "support/fake_tenant_server.h"

#include <QPointer>
#include <QStringDecoder>
#include <QtTest>

using vantrel::api::dumpJson;
using vantrel::api::FormatError;
using vantrel::api::parseFrame;
using vantrel::api::SSEEvent;
using vantrel::api::SseParser;
using vantrel::api::SseStream;
using vantrel::api::Utf8Checker;
using vantrel::net::HttpEngine;
using vantrel::net::HttpStream;
using vantrel::net::NetworkError;
using vantrel::test::FakeReply;
using vantrel::test::FakeTenantServer;

namespace {

// "name=<compact JSON of data>" per event, so that a text "12" and a number 12 differ.
QString describe(const SSEEvent& ev) {
    // Because dumpJson quotes strings, a parsed number 12 shows as =12 and the text "12" shows as
    // ="12".
    return ev.event + '=' + QString::fromUtf8(dumpJson(ev.data));
}

// One parser takes every chunk in turn, so partial lines and partial characters carry across chunk
// boundaries. Events are collected in the order the callback receives them.
QStringList feedAll(const QList<QByteArray>& chunks) {
    SseParser parser;
    QStringList out;
    for (const QByteArray& c : chunks)
        parser.feed(c, [&](SSEEvent&& ev) { out << describe(ev); });
    return out;
}

// A realistic reply: token events with Chinese text, a keep-alive, a multi-line data frame, done.
QByteArray sampleBody() {
    // The opening comment frame yields no event. The 40 token frames cycle through 7 words, so
    // index 5 is the emoji (5 % 7 = 5). The joined data frame is index 40 and done is index 41, 42
    // events in all.
    QByteArray body = ": connected\n\n";
    const QStringList words{"你好", "，", "我是", "岚序", "的数字员工", "😀", "。"};
    for (int i = 0; i < 40; ++i)
        body += "event: token\ndata: {\"text\":\"" + words.at(i % words.size()).toUtf8() + "\"}\n\n";
    // The two data lines, "{\"a\":" and "1}", are joined without a separator into the JSON
    // {"a":1}.
    body += "data: {\"a\":\ndata: 1}\n\n";
    body += "event: done\ndata: {\"reply\":\"完成\",\"attachments\":[]}\n\n";
    return body;
}

// What a stream emitted, in order: "name=data" per event, then "finished" or "failed".
struct Recorder {
    QStringList seen;
    // True once the last entry recorded is a terminal signal.
    bool ended() const { return !seen.isEmpty() && (seen.last() == "finished" || seen.last() == "failed"); }

    // Each connection uses the stream as its context object. Deleting the stream therefore
    // disconnects these lambdas, which capture the recorder.
    void attach(SseStream* stream) {
        QObject::connect(stream, &SseStream::event, stream,
                         [this](const SSEEvent& ev) { seen << describe(ev); });
        QObject::connect(stream, &SseStream::finished, stream, [this] { seen << "finished"; });
        QObject::connect(stream, &SseStream::failed, stream, [this](const QString&) { seen << "failed"; });
    }
};

// A GET of `url` through the engine, handed over once its head has arrived.
SseStream* openStream(const QString& url, QObject* parent = nullptr) {
    // The stream is given a factory coroutine rather than a connection. The HTTP stream opens with
    // the owner as its parent and is handed back only after its head has arrived. The next test
    // shows that no request goes out before start().
    return new SseStream(
        [url](QObject* owner) -> QCoro::Task<HttpStream*> {
            vantrel::net::HttpRequest request;
            request.url = QUrl(url);
            HttpStream* http = HttpEngine::instance().open(request, owner);
            co_await http->waitHead();
            co_return http;
        },
        parent);
}

} // namespace

class TestSse : public QObject {
    Q_OBJECT
private slots:
    // An empty expected value means parseFrame returned no event.
    void frames_data() {
        QTest::addColumn<QString>("frame");
        QTest::addColumn<QString>("expected"); // empty: no event

        QTest::newRow("token object") << "event: token\ndata: {\"text\":\"你好\"}"
                                      << "token={\"text\":\"你好\"}";
        QTest::newRow("plain words") << "data: hello world"
                                     << "message=\"hello world\"";
        // The data lines "1" and "2" become "12", which parses as the number 12. Compare the
        // quoted text in the "quoted text is JSON" row.
        QTest::newRow("data lines joined without separator") << "data: 1\ndata: 2"
                                                             << "message=12";
        QTest::newRow("data:null") << "data:null"
                                   << "message=null";
        QTest::newRow("bare values") << "data: [true,false,\"x\"]"
                                     << "message=[true,false,\"x\"]";
        QTest::newRow("quoted text is JSON") << "data: \"12\""
                                             << "message=\"12\"";
        // Text that is not valid JSON stays a string, so the dump shows its quotes escaped.
        QTest::newRow("broken JSON stays text") << "data: {\"a\":1"
                                                << "message=\"{\\\"a\\\":1\"";
        QTest::newRow("last event name wins, trimmed") << "event: a\nevent:  b \t\ndata: x"
                                                       << "b=\"x\"";
        // An explicit empty event line gives an empty name, not the default "message".
        QTest::newRow("empty event name") << "event:\ndata: 1"
                                          << "=1";
        // Within a single frame, trailing carriage returns are trimmed. Compare the chunked CRLF
        // row, where frames are never separated.
        QTest::newRow("carriage returns trimmed") << "event: token\r\ndata: {\"a\":1}\r"
                                                  << "token={\"a\":1}";
        QTest::newRow("id, retry and comments ignored") << "id: 7\n: note\nretry: 10\ndata: x"
                                                        << "message=\"x\"";
        // A field is recognised only at the start of the line and only in lowercase. With no data
        // line there is no event.
        QTest::newRow("field must start the line") << " data: x\nDATA: y"
                                                   << "";
        QTest::newRow("comment only") << ": keep-alive"
                                      << "";
        QTest::newRow("event without data") << "event: ping"
                                            << "";
        // Data lines holding only whitespace count as no data.
        QTest::newRow("blank data lines") << "event: token\ndata:   \ndata:"
                                          << "";
        QTest::newRow("empty frame") << ""
                                     << "";
        // Unicode spaces are trimmed at both ends of the name and the data, while the space inside
        // the data is kept.
        QTest::newRow("Unicode spaces trimmed") << "event:\u3000ping\u00a0\ndata: \u2003你 好\u3000"
                                                << "ping=\"你 好\"";
        QTest::newRow("only Unicode spaces") << "data: \u3000\u2028"
                                             << "";
    }
    void frames() {
        QFETCH(QString, frame);
        QFETCH(QString, expected);
        const auto ev = parseFrame(frame);
        QCOMPARE(ev ? describe(*ev) : QString(), expected);
    }

    // Each row feeds its chunks in order to one parser and lists the events in the order they
    // come.
    void chunks_data() {
        QTest::addColumn<QList<QByteArray>>("chunks");
        QTest::addColumn<QStringList>("expected");

        QTest::newRow("two frames in one chunk")
            << QList<QByteArray>{"event: token\ndata: {\"text\":\"a\"}\n\ndata: b\n\n"}
            << QStringList{"token={\"text\":\"a\"}", "message=\"b\""};
        QTest::newRow("one frame over three chunks")
            << QList<QByteArray>{"event: to", "ken\ndata: {\"te", "xt\":\"a\"}\n\n"}
            << QStringList{"token={\"text\":\"a\"}"};
        // The blank line that ends a frame is found even when its two newlines arrive in different
        // chunks.
        QTest::newRow("split inside the separator")
            << QList<QByteArray>{"data: 1\n", "\ndata: 2\n", "\n"} << QStringList{"message=1", "message=2"};
        QTest::newRow("three-byte character split")
            << QList<QByteArray>{"data: \xe4\xb8", "\xad\n\n"} << QStringList{"message=\"中\""};
        QTest::newRow("four-byte character over three chunks")
            << QList<QByteArray>{"data: \xf0\x9f", "\x98", "\x80\n\n"} << QStringList{"message=\"😀\""};
        // feedAll never signals the end of the body, so a frame without its blank line is never
        // emitted.
        QTest::newRow("unterminated last frame dropped")
            << QList<QByteArray>{"data: 1\n\ndata: 2\n"} << QStringList{"message=1"};
        // Likewise, an incomplete character at the end raises no error when nothing follows it.
        // Compare the malformed row where an "x" follows.
        QTest::newRow("incomplete character at the end dropped")
            << QList<QByteArray>{"data: 1\n\ndata: \xe4\xb8"} << QStringList{"message=1"};
        // Feeding uses "\n\n" as the frame boundary, and "\r\n\r\n" contains no such pair.
        QTest::newRow("CRLF frames yield nothing")
            << QList<QByteArray>{"data: 1\r\n\r\nevent: x\r\ndata: 2\r\n\r\n"} << QStringList{};
        // The extra newline forms an empty frame, which yields nothing.
        QTest::newRow("extra blank line")
            << QList<QByteArray>{"data: 1\n\n\ndata: 2\n\n"} << QStringList{"message=1", "message=2"};
        // A byte-order mark at the very start of the body is skipped, even when its three bytes
        // come in separate chunks, as the next row shows.
        QTest::newRow("byte-order mark at the start skipped") << QList<QByteArray>{"\xef\xbb\xbf"
                                                                                   "data: 1\n\n"}
                                                              << QStringList{"message=1"};
        QTest::newRow("byte-order mark split") << QList<QByteArray>{"\xef", "\xbb",
                                                                    "\xbf"
                                                                    "data: 1\n\n"}
                                               << QStringList{"message=1"};
        // The 5000-byte frame is complete only once the second chunk supplies the final newline.
        QTest::newRow("separator split after a long frame")
            << QList<QByteArray>{"data: " + QByteArray(5000, 'x') + "\n", "\ndata: 2\n\n"}
            << QStringList{"message=\"" + QString(5000, 'x') + "\"", "message=2"};
        // Empty chunks are accepted, and keep-alive comments produce no events.
        QTest::newRow("keep-alives and empty chunks")
            << QList<QByteArray>{": ping\n\n", "", "data: x\n\n", ": ping\n\n"}
            << QStringList{"message=\"x\""};
    }
    void chunks() {
        QFETCH(QList<QByteArray>, chunks);
        QFETCH(QStringList, expected);
        QCOMPARE(feedAll(chunks), expected);
    }

    // However the body is cut, the same events come out, each as soon as its blank line arrives.
    void anySplitGivesTheSameEvents() {
        // The reference result comes from feeding the whole body at once. The checks on count and
        // positions tie it to sampleBody.
        const QByteArray body = sampleBody();
        const QStringList whole = feedAll({body});
        QCOMPARE(whole.size(), 42);
        QCOMPARE(whole.at(5), QStringLiteral("token={\"text\":\"😀\"}"));
        QCOMPARE(whole.at(40), QStringLiteral("message={\"a\":1}"));
        // The sizes run from one byte, where every boundary is split, up to 64, and the uneven
        // ones shift where the cuts fall.
        for (int size : {1, 2, 3, 5, 7, 13, 64}) {
            SseParser parser;
            QStringList got;
            int complete = 0; // frames whose separator has been fed so far
            for (qsizetype off = 0; off < body.size(); off += size) {
                // fed is everything given to the parser so far, including this chunk. left() stops
                // at the body's end.
                const QByteArray fed = body.left(off + size);
                parser.feed(body.mid(off, size), [&](SSEEvent&& ev) { got << describe(ev); });
                // Each "\n\n" fed so far ends a frame, minus the leading comment frame. For
                // example, after the first separator the count is 1, so 0 events are expected.
                // This checks that every event arrives exactly when its blank line does, neither
                // earlier nor later.
                complete = std::max(0, int(fed.count("\n\n")) - 1); // the first frame is a comment
                QCOMPARE(got.size(), complete);
            }
            QCOMPARE(got, whole);
        }
    }

    // "delivered" is how many events reach the callback before the single failure.
    void malformedUtf8Fails_data() {
        QTest::addColumn<QList<QByteArray>>("chunks");
        QTest::addColumn<int>("delivered"); // events before the failure

        QTest::newRow("invalid byte") << QList<QByteArray>{"data: 1\n\n", "data: \xff\n\n"} << 1;
        QTest::newRow("overlong encoding") << QList<QByteArray>{"data: \xc0\xaf\n\n"} << 0;
        QTest::newRow("lone continuation byte") << QList<QByteArray>{"data: \x80\n\n"} << 0;
        QTest::newRow("encoded surrogate") << QList<QByteArray>{"data: \xed\xa0\x80\n\n"} << 0;
        // The pending first two bytes of a three-byte character are followed by "x", so the
        // character is malformed and no event is delivered.
        QTest::newRow("sequence broken across chunks") << QList<QByteArray>{"data: \xe4\xb8", "x\n\n"} << 0;
        QTest::newRow("above U+10FFFF") << QList<QByteArray>{"data: \xf4\x90\x80\x80\n\n"} << 0;
        // The first chunk is valid up to a pending lead byte, so its event is delivered. The
        // continuation bytes in the second chunk then make the character overlong.
        QTest::newRow("overlong form across chunks")
            << QList<QByteArray>{"data: 1\n\ndata: \xe0", "\x80\x80\n\n"} << 1;
        // Although two frames are complete, the bad trailing byte in the same chunk fails the feed
        // before either event is delivered.
        QTest::newRow("bad byte after whole frames of the same chunk")
            << QList<QByteArray>{"data: 1\n\ndata: 2\n\n\xc0"} << 0;
    }
    // Every row must fail exactly once. Afterwards the parser refuses any further input, even
    // input that is valid.
    void malformedUtf8Fails() {
        QFETCH(QList<QByteArray>, chunks);
        QFETCH(int, delivered);
        SseParser parser;
        int events = 0;
        int failures = 0;
        for (const QByteArray& c : chunks) {
            try {
                parser.feed(c, [&](SSEEvent&&) { ++events; });
            } catch (const FormatError&) {
                ++failures;
            }
        }
        QCOMPARE(failures, 1);
        QCOMPARE(events, delivered);
        // A failed body stays failed.
        QVERIFY_THROWS_EXCEPTION(FormatError, parser.feed("data: 2\n\n", [](SSEEvent&&) {}));
    }

    // The incremental check agrees with a UTF-8 decoder on every short sequence of the bytes where
    // the rules change, however the bytes are cut.
    void utf8CheckAgreesWithTheDecoder() {
        // The length is given explicitly because the literal begins with a zero byte, which a
        // constructor without a length would take as the end of the string.
        const QByteArray interesting("\x00\x41\x7f\x80\x8f\x90\x9f\xa0\xbf\xc0\xc1\xc2\xdf\xe0\xe1\xec\xed"
                                     "\xee\xef\xf0\xf1\xf3\xf4\xf5\xff",
                                     25);
        int checked = 0;
        // Every sequence of one to four bytes drawn from the 25 is tried, with index acting as a
        // counter in base 25.
        for (int length = 1; length <= 4; ++length) {
            QList<int> index(length, 0);
            for (;;) {
                QByteArray bytes;
                for (int i : index)
                    bytes += interesting.at(i);
                bytes += 'x'; // complete: an unfinished character is malformed here
                // QStringDecoder serves as the reference. hasError() after decode() tells whether
                // the bytes were valid UTF-8.
                QStringDecoder decoder(QStringConverter::Utf8);
                const QString decoded = decoder.decode(bytes);
                const bool valid = !decoder.hasError();
                Utf8Checker whole;
                if (whole.check(bytes) != valid)
                    QFAIL(qPrintable("disagrees on " + bytes.toHex(' ')));
                // Every cut point is tried with a fresh checker fed both halves, and the result
                // must match the checker that saw the whole sequence.
                for (int cut = 1; cut < bytes.size(); ++cut) {
                    Utf8Checker pieces;
                    const bool ok = pieces.check(bytes.left(cut)) && pieces.check(bytes.mid(cut));
                    if (ok != valid)
                        QFAIL(qPrintable("cut at " + QByteArray::number(cut) + ": " + bytes.toHex(' ')));
                }
                ++checked;
                // This advances the counter: the last digit is increased, wraps to 0 and carries
                // left. For example, [0,24] becomes [1,0]. When k drops below 0, every digit has
                // wrapped and this length is done.
                int k = length - 1;
                while (k >= 0 && ++index[k] == interesting.size())
                    index[k--] = 0;
                if (k < 0)
                    break;
            }
        }
        // 25 + 625 + 15625 + 390625 = 406900 sequences.
        QCOMPARE(checked, 25 + 25 * 25 + 25 * 25 * 25 + 25 * 25 * 25 * 25);
    }

    // A frame that grows beyond the limit without its blank line fails the body, and so does a
    // complete frame beyond it; frames within it pass.
    void frameLimit_data() {
        QTest::addColumn<QList<QByteArray>>("chunks");
        QTest::addColumn<int>("delivered");
        QTest::addColumn<bool>("fails");
        // Each frame in "within" is 6 + 600 + 2 = 608 bytes, under the 1024 limit. Two parts
        // already exceed it.
        const QByteArray part(600, 'x');
        QTest::newRow("within") << QList<QByteArray>{"data: " + part + "\n\n", "data: " + part + "\n\n"} << 2
                                << false;
        // After its first event, the pending frame grows from 606 to 1206 bytes with the second
        // part and fails there.
        QTest::newRow("growing beyond")
            << QList<QByteArray>{"data: 1\n\ndata: " + part, part, part} << 1 << true;
        QList<QByteArray> trickle{"data: 1\n\n"};
        for (int i = 0; i < 1100; ++i)
            trickle << "x";
        QTest::newRow("trickling beyond byte by byte") << trickle << 1 << true;
        // A frame that arrives complete but over the limit fails before it is delivered.
        QTest::newRow("whole frame beyond")
            << QList<QByteArray>{"data: " + part + part + "\n\n"} << 0 << true;
        // Unlike a bad byte, an oversized tail still lets the complete frame before it through.
        QTest::newRow("unterminated tail beyond")
            << QList<QByteArray>{"data: 1\n\n" + part + part} << 1 << true;
    }
    void frameLimit() {
        QFETCH(QList<QByteArray>, chunks);
        QFETCH(int, delivered);
        QFETCH(bool, fails);
        // The limit is in bytes, and the failure message must quote it, as checked below.
        SseParser parser(1024);
        int events = 0;
        std::optional<QString> failure;
        for (const QByteArray& c : chunks) {
            try {
                parser.feed(c, [&](SSEEvent&&) { ++events; });
            } catch (const FormatError& e) {
                failure = e.message();
                // Feeding stops at the first failure, so events count only what came before it.
                break;
            }
        }
        QCOMPARE(events, delivered);
        QCOMPARE(failure.has_value(), fails);
        if (!fails)
            return;
        QVERIFY2(failure->contains(QStringLiteral("1024 字节")), qPrintable(*failure));
        QVERIFY_THROWS_EXCEPTION(FormatError, parser.feed("data: 2\n\n", [](SSEEvent&&) {}));
    }

    // ---- the stream over a real response ------------------------------------------------------

    // A body that never sends its blank line fails once it passes the frame limit (8 MB), instead
    // of being kept in memory.
    void streamWithoutBlankLineFails() {
        // Each piece is 1 MiB plus 6 bytes and no piece has a blank line. The nine of them pass 8
        // MB while only the first token has been delivered. The long timeout allows for that
        // volume.
        FakeTenantServer server;
        auto channel = server.sse("GET", "/api/events");
        Recorder rec;
        std::unique_ptr<SseStream> stream(openStream(server.baseUrl() + "/api/events"));
        rec.attach(stream.get());
        stream->start();
        QTRY_VERIFY(channel->isOpen());
        channel->send("token", "1");
        const QByteArray piece = "data: " + QByteArray(1024 * 1024, 'x');
        for (int i = 0; i < 9; ++i)
            channel->sendRaw(piece);
        QTRY_VERIFY_WITH_TIMEOUT(rec.ended(), 20000);
        QCOMPARE(rec.seen, (QStringList{"token=1", "failed"}));
        bool formatError = false;
        try {
            // The stored error is rethrown so that its type and message can be inspected. Any
            // other type leaves formatError false.
            std::rethrow_exception(stream->error());
        } catch (const FormatError& e) {
            formatError = e.message().contains(QStringLiteral("8 MB"));
        } catch (...) {
        }
        QVERIFY(formatError);
        QTRY_VERIFY(!channel->isOpen());
    }

    void streamDeliversEventsAsTheyArrive() {
        FakeTenantServer server;
        auto channel = server.sse("GET", "/api/events");
        Recorder rec;
        std::unique_ptr<SseStream> stream(openStream(server.baseUrl() + "/api/events"));
        rec.attach(stream.get());
        QTest::qWait(20);
        // Building the stream sends nothing; the request goes out only after start().
        QCOMPARE(server.count("/api/events"), 0); // nothing is sent before start()

        stream->start();
        // The stream counts as active from start(), before the connection opens.
        QVERIFY(stream->isActive());
        QTRY_VERIFY(channel->isOpen());
        channel->send("token", R"({"text":"你"})");
        QTRY_COMPARE(rec.seen, QStringList{"token={\"text\":\"你\"}"});
        // A character whose bytes come in two writes.
        channel->sendRaw("data: \xe5\xa5");
        QTest::qWait(30);
        channel->sendRaw("\xbd\n\n");
        QTRY_COMPARE(rec.seen.size(), 2);
        QCOMPARE(rec.seen.last(), QStringLiteral("message=\"好\""));
        // The close ends the stream normally: the unterminated frame is dropped, the end signal is
        // "finished", and no error is stored.
        channel->sendRaw("event: token\ndata: 1"); // never terminated: dropped
        channel->close();
        QTRY_VERIFY(rec.ended());
        QCOMPARE(rec.seen.mid(2), QStringList{"finished"});
        QVERIFY(!stream->isActive());
        QVERIFY(!stream->error());
    }

    void streamFailures_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("connection broken") << "break";
        QTest::newRow("malformed bytes") << "malformed";
        QTest::newRow("cannot connect") << "refused";
    }
    void streamFailures() {
        QFETCH(QString, how);
        FakeTenantServer server;
        auto channel = server.sse("GET", "/api/events");
        // The refused case points at a closed local port, so the failure comes from connecting and
        // not from the body.
        const QString url =
            how == "refused"
                ? QStringLiteral("http://127.0.0.1:%1/api/events").arg(vantrel::test::closedPort())
                : server.baseUrl() + "/api/events";
        Recorder rec;
        std::unique_ptr<SseStream> stream(openStream(url));
        rec.attach(stream.get());
        stream->start();
        // In the other two cases one event is delivered first, so the failure happens in the
        // middle of the stream.
        if (how != "refused") {
            QTRY_VERIFY(channel->isOpen());
            channel->send("token", "1");
            QTRY_COMPARE(rec.seen.size(), 1);
            if (how == "break")
                channel->breakConnection();
            else
                channel->sendRaw("data: \xff\xfe\n\n");
        }
        QTRY_VERIFY(rec.ended());
        QCOMPARE(rec.seen.last(), QStringLiteral("failed"));
        // Exactly one terminal signal is emitted.
        QCOMPARE(rec.seen.count("failed") + rec.seen.count("finished"), 1);
        QVERIFY(stream->error());
        QVERIFY(!stream->isActive());
        bool formatError = false;
        try {
            std::rethrow_exception(stream->error());
        } catch (const FormatError&) {
            formatError = true;
        } catch (const NetworkError&) {
        }
        // Only malformed bytes give a FormatError. The two network cases give NetworkError, which
        // is caught so that it leaves formatError false.
        QCOMPARE(formatError, how == "malformed");
        // The response is released: the server sees its connection close.
        QTRY_VERIFY(!channel->isOpen());
    }

    void cancelOrDeleteStopsReading_data() {
        QTest::addColumn<bool>("destroy");
        QTest::newRow("cancel") << false;
        QTest::newRow("destroy") << true;
    }
    void cancelOrDeleteStopsReading() {
        QFETCH(bool, destroy);
        FakeTenantServer server;
        auto channel = server.sse("GET", "/api/events");
        Recorder rec;
        // QPointer lets the test see whether the stream object still exists after a delete.
        QPointer<SseStream> stream = openStream(server.baseUrl() + "/api/events");
        rec.attach(stream);
        stream->start();
        QTRY_VERIFY(channel->isOpen());
        channel->send("token", "1");
        QTRY_COMPARE(rec.seen.size(), 1);
        if (destroy)
            delete stream.data();
        else
            stream->cancel();
        QTRY_VERIFY(!channel->isOpen()); // the connection was closed
        // After cancel or delete, a later event and the server's close must record nothing, not
        // even "finished".
        channel->send("token", "2");
        channel->close();
        QTest::qWait(50);
        QCOMPARE(rec.seen, QStringList{"token=1"});
        // A cancelled stream stays alive but inactive. It has no parent, so the test deletes it.
        if (!destroy) {
            QVERIFY(!stream->isActive());
            delete stream.data();
        }
    }

    // A listener may end the stream from inside an event; the rest of that chunk is not delivered.
    void listenerDeletesStreamInsideEvent() {
        FakeTenantServer server;
        // All three frames are in one response body, so they are likely to reach the parser
        // together.
        server.on("GET", "/api/events", FakeReply::sse("data: 1\n\ndata: 2\n\ndata: 3\n\n"));
        QStringList seen;
        QPointer<SseStream> stream = openStream(server.baseUrl() + "/api/events");
        // The connection's context is the test object, not the stream, so the lambda itself
        // decides to delete the stream on the first event.
        connect(stream, &SseStream::event, this, [&](const SSEEvent& ev) {
            seen << describe(ev);
            delete stream.data();
        });
        stream->start();
        // The QPointer becomes null once the stream is gone. The later wait shows that no further
        // event arrives.
        QTRY_VERIFY(!stream);
        QTest::qWait(30);
        QCOMPARE(seen, QStringList{"message=1"});
    }

    // parseSSE over a response whose head the caller has just awaited.
    void parseSseOverAnOpenResponse() {
        FakeTenantServer server;
        // The ": ping" comment frame yields no event, so two events are expected before
        // "finished".
        server.on("GET", "/api/events",
                  FakeReply::sse("event: a\ndata: {\"x\":[1]}\n\n: ping\n\ndata: b\n\n"));
        vantrel::net::HttpRequest request;
        request.url = QUrl(server.baseUrl() + "/api/events");
        Recorder rec;
        std::unique_ptr<SseStream> stream;
        // The coroutine starts at once and suspends at waitHead. QTRY_VERIFY drives the event loop
        // that resumes it, and rec and stream outlive it because the test waits for the end
        // signal.
        [](HttpStream* http, Recorder& rec, std::unique_ptr<SseStream>& stream) -> QCoro::Task<> {
            co_await http->waitHead();
            stream.reset(vantrel::api::parseSSE(http));
            // The response is opened without a parent. parseSSE must take ownership by becoming
            // its parent; otherwise "not owned" spoils the expected list.
            if (http->parent() != stream.get())
                rec.seen << "not owned";
            rec.attach(stream.get());
            stream->start();
        }(HttpEngine::instance().open(request), rec, stream);
        QTRY_VERIFY(rec.ended());
        QCOMPARE(rec.seen, (QStringList{"a={\"x\":[1]}", "message=\"b\"", "finished"}));
    }
};

QTEST_GUILESS_MAIN(TestSse)
#include "tst_sse.moc"
