// What a failed reply tells the user: its status and at most one short line of the server's own
// words, every character of them visible, whatever the body holds and however large it is.
#include "api/api_error.h"
#include "api/json.h"

#include <QtTest>

using namespace vantrel::api;

namespace {

// Turns a test text into the UTF-8 bytes a server would send.
QByteArray utf8(const QString& text) {
    return text.toUtf8();
}

// {"error": text} with the text escaped as JSON.
QByteArray errorBody(const QString& text) {
    // dump() writes the text as a quoted JSON string, so line breaks, tabs and other control
    // characters reach the body escaped, and the parser turns them back into characters.
    return QByteArray(R"({"error":)") + QByteArray::fromStdString(Json(text.toStdString()).dump()) + '}';
}

} // namespace

class TestFailureText : public QObject {
    Q_OBJECT
private slots:
    // The words follow the status only when the body is a top-level JSON object with a usable
    // error or message. error wins over message unless it is blank, null or an object; a number is
    // shown as text; a repeated key takes its last value; and a byte-order mark is skipped.
    // Invalid UTF-8 or broken JSON leaves the status alone.
    void failureText_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("shown");

        QTest::newRow("words that are not JSON") << 500 << QByteArray("boom") << "HTTP 500";
        QTest::newRow("empty") << 502 << QByteArray() << "HTTP 502";
        QTest::newRow("a JSON text") << 500 << QByteArray(R"("boom")") << "HTTP 500";
        QTest::newRow("an HTML page") << 404 << QByteArray("<html><body>Not Found</body></html>") << "HTTP 404";
        QTest::newRow("error") << 400 << utf8(uR"({"error":"当前密码不正确"})"_qs) << "HTTP 400: 当前密码不正确";
        QTest::newRow("message, without an error") << 507 << utf8(uR"({"message":"存储已满"})"_qs)
                                                    << "HTTP 507: 存储已满";
        QTest::newRow("error before message")
            << 500 << QByteArray(R"({"message":"m","error":"e"})") << "HTTP 500: e";
        QTest::newRow("a blank error gives way to the message")
            << 500 << QByteArray(R"({"error":"  ","message":"m"})") << "HTTP 500: m";
        QTest::newRow("a null error gives way to the message")
            << 500 << QByteArray(R"({"error":null,"message":"m"})") << "HTTP 500: m";
        QTest::newRow("a number") << 409 << QByteArray(R"({"error":42})") << "HTTP 409: 42";
        QTest::newRow("an object is no text")
            << 500 << QByteArray(R"({"error":{"code":"x"},"message":"m"})") << "HTTP 500: m";
        QTest::newRow("only the top level") << 500 << QByteArray(R"({"data":{"error":"x"}})") << "HTTP 500";
        QTest::newRow("a list") << 500 << QByteArray(R"([{"error":"x"}])") << "HTTP 500";
        QTest::newRow("the last of a repeated key")
            << 500 << QByteArray(R"({"error":"a","error":"b"})") << "HTTP 500: b";
        QTest::newRow("malformed bytes") << 500 << QByteArray("a\xed\xa0\x80") << "HTTP 500";
        QTest::newRow("malformed bytes in the error") << 500 << QByteArray("{\"error\":\"\xff\"}") << "HTTP 500";
        QTest::newRow("an object that breaks off") << 500 << QByteArray(R"({"error":"x",)") << "HTTP 500";
        QTest::newRow("a byte-order mark") << 500 << QByteArray("\xEF\xBB\xBF{\"error\":\"x\"}") << "HTTP 500: x";

        // One line, every character visible.
        QTest::newRow("the first line") << 500 << errorBody(u"第一行\r\n第二行"_qs) << "HTTP 500: 第一行…";
        QTest::newRow("3,000 line feeds before the words")
            << 500 << errorBody(QString(3000, u'\n') + u"超时"_qs) << "HTTP 500: 超时";
        QTest::newRow("3,000 line feeds alone") << 500 << errorBody(QString(3000, u'\n')) << "HTTP 500";
        // Invisible and control characters become <U+XXXX> marks, and right-to-left text is
        // wrapped between U+2068 and U+2069.
        QTest::newRow("a right-to-left override as its mark")
            << 500 << errorBody(u"\u202E已通过审批，款项已支付"_qs) << "HTTP 500: <U+202E>已通过审批，款项已支付";
        QTest::newRow("zero-width characters, tabs and line separators")
            << 500 << errorBody(u"a\u200Bb\tc\u2028d\re"_qs) << "HTTP 500: a<U+200B>b<U+0009>c<U+2028>d<U+000D>e";
        QTest::newRow("right-to-left text isolated")
            << 500 << errorBody(u"\u05E9\u05DC\u05D5\u05DD"_qs) << "HTTP 500: \u2068\u05E9\u05DC\u05D5\u05DD\u2069";
        // The cut counts UTF-16 units. 500 characters give 199 plus the ellipsis, 200 in all. 300
        // emoji give 99 pairs, 198 units, because a 100th pair would pass the limit. After 195
        // a's, the 8-character mark would reach 203, so it is dropped whole.
        QTest::newRow("long words cut to about 200 characters")
            << 500 << errorBody(QString(500, u'字')) << "HTTP 500: " + QString(199, u'字') + u'…';
        const QString emoji = u"\U0001F600"_qs;
        QTest::newRow("the cut keeps surrogate pairs whole")
            << 500 << errorBody(emoji.repeated(300)) << "HTTP 500: " + emoji.repeated(99) + u'…';
        const QString accented = u"e\u0301"_qs;
        QTest::newRow("the cut keeps combining sequences whole")
            << 500 << errorBody(accented.repeated(300)) << "HTTP 500: " + accented.repeated(99) + u'…';
        QTest::newRow("a mark is never cut")
            << 500 << errorBody(QString(195, u'a') + u"\u202E"_qs + QString(10, u'b'))
            << "HTTP 500: " + QString(195, u'a') + u'…';

        // A large body: only its start is read.
        const QByteArray mega(1 << 20, 'x');
        // Only the first kErrorScanBytes are parsed. An error that ends within them is shown,
        // while one cut off by the limit, lying past it, or following a syntax error inside it
        // gives the status alone.
        QTest::newRow("a megabyte of words") << 500 << mega << "HTTP 500";
        QTest::newRow("the error ahead of a megabyte")
            << 500 << utf8(uR"({"error":"数据库超时","trace":")"_qs) + mega + "\"}" << "HTTP 500: 数据库超时";
        QTest::newRow("the error cut off in the part read")
            << 500 << QByteArray(R"({"error":")") + mega + "\"}" << "HTTP 500";
        QTest::newRow("the error past the part read")
            << 500 << QByteArray(R"({"trace":")") + mega + "\",\"error\":\"x\"}" << "HTTP 500";
        QTest::newRow("broken in the part read")
            << 500 << QByteArray(R"({"error":"x",])") + mega << "HTTP 500";
        // As the row's name says, the scan limit falls inside a multi-byte character of the
        // trailing text, and the error read before it is still shown.
        QTest::newRow("cut inside a character")
            << 500 << QByteArray(R"({"error":"x","t":")") + utf8(QString(kErrorScanBytes, u'字')) + "\"}"
            << "HTTP 500: x";
    }
    void failureText() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, shown);
        QCOMPARE(vantrel::api::failureText(status, body), shown);
    }

    // The log takes the start of any body, on one line.
    void loggedBody_data() {
        // The log keeps any body. A run of one control character becomes a single mark with a
        // count, the text is cut to 299 characters plus an ellipsis, and invalid bytes become
        // U+FFFD instead of discarding everything.
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("logged");
        QTest::newRow("short") << QByteArray(R"({"error":"x"})") << R"({"error":"x"})";
        QTest::newRow("lines and overrides as marks")
            << utf8(u"a\n\n\u202Eb"_qs) << "a<U+000A×2><U+202E>b";
        QTest::newRow("long") << QByteArray(1 << 20, 'x') << QString(299, u'x') + u'…';
        QTest::newRow("malformed bytes replaced") << QByteArray("a\xff") << u"a\uFFFD"_qs;
    }
    void loggedBody() {
        QFETCH(QByteArray, body);
        QFETCH(QString, logged);
        QCOMPARE(vantrel::api::loggedBody(body), logged);
    }
};

QTEST_GUILESS_MAIN(TestFailureText)
#include "tst_failure_text.moc"
