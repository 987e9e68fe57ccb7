/*
 * Tests ApiClient's attachment calls against a FakeTenantServer. They cover reading and writing
 * the Attachment record as JSON, multipart uploads from file paths or in-memory bytes, how reply
 * statuses and bodies turn into attachments or errors, signed attachment addresses and voice
 * transcripts. init builds a fresh server and a client on its "/vantrel" base, with token "tok-1"
 * and 5 ms retry delays, and counts sessionExpired emissions in hookCalls. cleanup destroys the
 * client before the server. Calls are coroutine tasks that await drives to completion, and
 * failures surface as exceptions that the tests catch and turn into text.
 */
#include "api/api_client.h"
#include "api/attachment.h"
#include "support/fake_tenant_server.h"
#include "support/run_task.h"

#include <QTemporaryDir>
#include <QtTest>
#include <qcoro/qcorotask.h>

using namespace vantrel::api;
using vantrel::test::FakeReply;
using vantrel::test::FakeTenantServer;
using vantrel::test::RecordedRequest;

namespace {
using vantrel::test::await;
// A null pointer maps to nullopt and any other text is read as UTF-8, matching the optional fields
// of Attachment in comparisons.
std::optional<QString> opt(const char* text) {
    return text ? std::optional<QString>(QString::fromUtf8(text)) : std::nullopt;
}

// The error text of a failed call, or a null text when it succeeded.
template <typename T> QString failureOf(QCoro::Task<T>&& task) {
    // ApiError gives its message as is, FormatError gets a "format: " prefix so a badly formed
    // body stays apart from a server error, and any other std::exception gives its what() text.
    try {
        await(std::move(task));
    } catch (const ApiError& e) {
        return e.message();
    } catch (const FormatError& e) {
        return QStringLiteral("format: ") + e.message();
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    }
    // Success returns a null QString rather than an empty one, so callers can tell it apart with
    // isNull.
    return QString();
}
} // namespace

class TestUploads : public QObject {
    Q_OBJECT

    std::unique_ptr<FakeTenantServer> server;
    // Declared after server, and also reset before it in cleanup, so the client never outlives the
    // server it talks to.
    std::unique_ptr<ApiClient> client;
    // Counts sessionExpired emissions in the current test; init sets it back to zero.
    int hookCalls = 0;

private slots:
    void init() {
        ApiClient::Timings quick;
        quick.retryDelays = {std::chrono::milliseconds{5}, std::chrono::milliseconds{5},
                             std::chrono::milliseconds{5}};
        server = std::make_unique<FakeTenantServer>();
        client = std::make_unique<ApiClient>(server->baseUrl() + QStringLiteral("/vantrel"), quick);
        client->setToken(QStringLiteral("tok-1"));
        hookCalls = 0;
        connect(client.get(), &ApiClient::sessionExpired, this, [this] { ++hookCalls; });
    }
    void cleanup() {
        client.reset();
        server.reset();
    }

    // ---- the record ------------------------------------------------------------------------

    void attachmentFromJson_data() {
        // Each row gives the JSON read, the compact JSON written back from that record, and
        // whether the record counts as voice.
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QByteArray>("written"); // toJson of what was read
        QTest::addColumn<bool>("voice");
        // Snake-case keys are read as name and mimeType, and an audio MIME type makes isVoice
        // true.
        QTest::newRow("snake-case keys, audio type")
            << QByteArray(R"({"file_name":"语音.ogg","mime_type":"audio/ogg"})")
            << QByteArray(R"({"name":"语音.ogg","mimeType":"audio/ogg"})") << true;
        // When both spellings are present, the camel-case value is kept and the snake-case one is
        // dropped.
        QTest::newRow("camel case wins over snake case")
            << QByteArray(R"({"mime_type":"a/b","mimeType":"image/png","file_name":"x","name":"y"})")
            << QByteArray(R"({"name":"y","mimeType":"image/png"})") << false;
        // Output keys follow a fixed order (name, url, key, size, kind, transcript) whatever order
        // the input used, and kind VOICE alone makes the record voice.
        QTest::newRow("every field, written in order")
            << QByteArray(
                   R"({"transcript":"你好","kind":"VOICE","size":2048,"key":"k/1","url":"f1","name":"a"})")
            << QByteArray(
                   R"({"name":"a","url":"f1","key":"k/1","size":2048,"kind":"VOICE","transcript":"你好"})")
            << true;
        // A size given as text is trimmed and parsed, so " 512 " becomes the integer 512.
        QTest::newRow("size as text")
            << QByteArray(R"({"size":" 512 "})") << QByteArray(R"({"size":512})") << false;
        // A size that fails to parse as an integer is dropped instead of failing the read.
        QTest::newRow("size not an integer") << QByteArray(R"({"size":"12kb"})") << QByteArray("{}") << false;
        // Numbers and booleans are kept as their text, while null leaves the field unset.
        QTest::newRow("texts of other values") << QByteArray(R"({"name":7,"key":true,"url":null})")
                                               << QByteArray(R"({"name":"7","key":"true"})") << false;
        // Input that is not an object gives an empty record, written back as {}.
        QTest::newRow("not an object") << QByteArray(R"(["a"])") << QByteArray("{}") << false;
        QTest::newRow("null") << QByteArray("null") << QByteArray("{}") << false;
    }
    void attachmentFromJson() {
        QFETCH(QByteArray, json);
        QFETCH(QByteArray, written);
        QFETCH(bool, voice);
        const Attachment a = Attachment::fromJson(*parseJson(json));
        QCOMPARE(dumpJson(a.toJson()), written);
        QCOMPARE(a.isVoice(), voice);
        // Reading back what was written gives an equal record, so toJson loses nothing fromJson
        // keeps.
        QCOMPARE(Attachment::fromJson(a.toJson()), a);
    }

    // ---- uploads ---------------------------------------------------------------------------

    void uploadsEachPathAsMultipart() {
        QTemporaryDir dir;
        // Separators of either kind: only the last component goes to the server.
        const QString windowsStyle = dir.filePath(QStringLiteral("C:\\Users\\张三\\报告 1.pdf"));
        const QString plain = dir.filePath(QStringLiteral("photo.png"));
        // The length 10 is passed explicitly because the PDF bytes contain a NUL that would
        // otherwise end the literal.
        for (const auto& [path, bytes] : {std::pair{windowsStyle, QByteArray("%PDF-1.4\x00\x01", 10)},
                                          std::pair{plain, QByteArray("\x89PNG")}}) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(bytes);
        }
        // The handler echoes the received part's file name and byte count, so the returned
        // attachments show what actually arrived.
        server->on("POST", "/vantrel/api/uploads", [](const RecordedRequest& r) {
            const auto& part = r.parts.value(0);
            return FakeReply::json(QStringLiteral(R"({"name":"%1","key":"k-%2","size":%2})")
                                       .arg(part.fileName)
                                       .arg(part.content.size())
                                       .toUtf8());
        });

        // Each path is sent as its own request, in the order given, and the replies come back as
        // one list.
        const QList<Attachment> got = await(client->upload(QStringList{windowsStyle, plain}));

        QCOMPARE(got.size(), 2);
        QCOMPARE(got[0].name, opt("报告 1.pdf"));
        // 10 comes from the server echoing the content size, which shows that all bytes, including
        // the NUL, were sent.
        QCOMPARE(got[0].size, std::optional<qint64>(10));
        QCOMPARE(got[1].name, opt("photo.png"));
        const auto requests = server->requests(QStringLiteral("/vantrel/api/uploads"));
        QCOMPARE(requests.size(), 2);
        const RecordedRequest& first = requests[0];
        QCOMPARE(first.parts.size(), 1);
        QCOMPARE(first.parts[0].name, QStringLiteral("file"));
        QCOMPARE(first.parts[0].fileName, QStringLiteral("报告 1.pdf"));
        // The part is sent as application/octet-stream, whatever the file's extension.
        QCOMPARE(first.parts[0].contentType, QStringLiteral("application/octet-stream"));
        QCOMPARE(first.parts[0].content, QByteArray("%PDF-1.4\x00\x01", 10));
        // The token set in init travels as a Bearer authorization header on upload requests too.
        QCOMPARE(first.header("authorization"), QByteArray("Bearer tok-1"));
        QVERIFY(first.header("content-type").startsWith("multipart/form-data"));
        QCOMPARE(requests[1].parts.value(0).fileName, QStringLiteral("photo.png"));
    }

    // The second path is never created, so reading it fails after the first file has already been
    // uploaded.
    void unreadableFileFailsTheCall() {
        QTemporaryDir dir;
        const QString good = dir.filePath(QStringLiteral("a.txt"));
        QFile f(good);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("a");
        f.close();
        server->on("POST", "/vantrel/api/uploads", FakeReply::json(R"({"key":"k"})"));
        const QString error =
            failureOf(client->upload(QStringList{good, dir.filePath(QStringLiteral("gone.txt"))}));
        // The error text names the unreadable file.
        QVERIFY2(error.contains(QStringLiteral("gone.txt")), qPrintable(error));
        // The first file went to the server; the missing one was never sent.
        QCOMPARE(server->count(QStringLiteral("/vantrel/api/uploads")), 1);
    }

    // An error status fails the upload as a JSON call fails (a 401 signs the user out), whatever
    // the body; only a reply below 400 is read as the stored file.
    void uploadReplies_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("firstKey"); // null: no attachment
        QTest::addColumn<QString>("error");    // null: no failure
        QTest::addColumn<int>("hooks");        // sessionExpired() emitted
        // Columns: reply status, reply body, the key of the first attachment returned, the error
        // text, and how many times sessionExpired fired.
        QTest::newRow("object") << 200 << QByteArray(R"({"key":"k1"})") << u"k1"_qs << QString() << 0;
        QTest::newRow("list of two gives the first")
            << 200 << QByteArray(R"([{"key":"k1"},{"key":"k2"}])") << u"k1"_qs << QString() << 0;
        // An empty list or a bare number yields no attachment and no error.
        QTest::newRow("empty list") << 200 << QByteArray("[]") << QString() << QString() << 0;
        QTest::newRow("a number") << 200 << QByteArray("42") << QString() << QString() << 0;
        // A non-null "error" key fails the call even with status 200, using its text as the
        // message.
        QTest::newRow("error key with 200 raises its text")
            << 200 << QByteArray(R"({"error":"文件过大"})") << QString() << u"文件过大"_qs << 0;
        QTest::newRow("null error is no error")
            << 200 << QByteArray(R"({"error":null,"key":"k1"})") << u"k1"_qs << QString() << 0;
        // A 200 reply that is not JSON fails with an exception other than ApiError, which the test
        // records as "format".
        QTest::newRow("200 not JSON") << 200 << QByteArray("<html>ok</html>") << QString() << u"format"_qs
                                      << 0;
        // A 401 emits sessionExpired once and fails with the sign-in message, ignoring the body's
        // key.
        QTest::newRow("401 signs out")
            << 401 << QByteArray(R"({"key":"k1"})") << QString() << u"登录已失效，请重新登录"_qs << 1;
        // An error status puts "HTTP <status>: " before the body's error text, or before its
        // message text when there is no error key.
        QTest::newRow("error status with an error key")
            << 500 << QByteArray(R"({"error":"文件过大"})") << QString()
            << u"HTTP 500: 文件过大"_qs << 0;
        QTest::newRow("error status with an object of another kind")
            << 507 << QByteArray(R"({"message":"存储已满"})") << QString()
            << u"HTTP 507: 存储已满"_qs << 0;
        // An error body that is not JSON leaves only the "HTTP <status>" part.
        QTest::newRow("error page that is not JSON")
            << 404 << QByteArray("<html>not found</html>") << QString() << u"HTTP 404"_qs
            << 0;
    }
    void uploadReplies() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, firstKey);
        QFETCH(QString, error);
        QFETCH(int, hooks);
        server->on("POST", "/vantrel/api/uploads", FakeReply::text(body, status, "application/json"));
        QList<Attachment> got;
        QString failure;
        try {
            // uploadBytes sends in-memory bytes under the given file name, without touching the
            // file system.
            got = await(client->uploadBytes(QStringLiteral("粘贴.png"), QByteArray("\x89PNG-bytes")));
        } catch (const ApiError& e) {
            failure = e.message();
        } catch (const std::exception& e) {
            // Any exception that is not an ApiError is recorded as "format", matching the non-JSON
            // row.
            failure = QStringLiteral("format");
        }
        QCOMPARE(hookCalls, hooks);
        QCOMPARE(failure, error);
        QCOMPARE(got.size(), firstKey.isNull() ? 0 : 1);
        if (!firstKey.isNull())
            QCOMPARE(got[0].key, std::optional<QString>(firstKey));
        // The request is recorded even when the call fails, so the sent part can be checked in
        // every row.
        const auto part = server->last(QStringLiteral("/vantrel/api/uploads"))->parts.value(0);
        QCOMPARE(part.fileName, QStringLiteral("粘贴.png"));
        QCOMPARE(part.content, QByteArray("\x89PNG-bytes"));
    }

    // Several files: a refused one fails the call, and the files after it are not sent.
    void aRefusedFileEndsTheUpload() {
        QTemporaryDir dir;
        QStringList paths;
        for (const char* name : {"a.txt", "b.txt", "c.txt"}) {
            paths << dir.filePath(QString::fromLatin1(name));
            QFile f(paths.last());
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(name);
        }
        server->on("POST", "/vantrel/api/uploads", [](const RecordedRequest& r) {
            // b.txt is refused with 413 and a body with no error key, so the error text is the
            // bare status; a.txt is accepted, and c.txt must never be sent.
            return r.parts.value(0).fileName == QLatin1String("b.txt")
                       ? FakeReply::json(R"({"name":"b.txt"})", 413)
                       : FakeReply::json(R"({"key":"k"})");
        });
        QCOMPARE(failureOf(client->upload(paths)), u"HTTP 413"_qs);
        // Two requests: a.txt and the refused b.txt.
        QCOMPARE(server->count(QStringLiteral("/vantrel/api/uploads")), 2);
    }

    // ---- addresses and transcripts ---------------------------------------------------------

    void attachmentUrl_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        // A null url column means the call is expected to return nullopt.
        QTest::addColumn<QString>("url"); // null: none
        // The escaped slashes in the JSON string are read back as plain slashes.
        QTest::newRow("url") << 200 << QByteArray(R"({"url":"https:\/\/files.example\/a?sig=1"})")
                             << u"https://files.example/a?sig=1"_qs;
        QTest::newRow("no url") << 200 << QByteArray(R"({"expires":60})") << QString();
        QTest::newRow("not an object") << 200 << QByteArray(R"(["https:\/\/x"])") << QString();
        // A server error also gives nullopt rather than an exception.
        QTest::newRow("server error") << 500 << QByteArray(R"({"url":"https:\/\/x"})") << QString();
    }
    void attachmentUrl() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, url);
        server->on("GET", "/vantrel/api/chat/attachment-url", FakeReply::json(body, status));
        // The key holds a space, "&" and "=", which must be percent-encoded so the server's query
        // parser gets the whole key back as one value.
        const QString key = QStringLiteral("u/1/报告 a&b=c.pdf");
        const auto got = await(client->attachmentUrl(key));
        QCOMPARE(got, url.isNull() ? std::nullopt : std::optional<QString>(url));
        const auto request = server->last(QStringLiteral("/vantrel/api/chat/attachment-url"));
        QVERIFY(request);
        QCOMPARE(request->query.value(QStringLiteral("key")), key);
        QVERIFY(!request->rawTarget.contains(' ') && !request->rawTarget.contains("&b="));
    }

    // A closed port makes the server unreachable; the call returns nullopt instead of throwing,
    // and the client reuses the fixture's quick timings.
    void attachmentUrlOfUnreachableServerIsNone() {
        ApiClient offline(QStringLiteral("http://127.0.0.1:%1/vantrel").arg(vantrel::test::closedPort()),
                          client->timings());
        QCOMPARE(await(offline.attachmentUrl(QStringLiteral("k"))), std::nullopt);
    }

    void transcribeVoice_data() {
        QTest::addColumn<QString>("mimeType");
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QByteArray>("sentBody");
        QTest::addColumn<QByteArray>("reply");
        // The result column holds either the transcript or the expected error text; null means no
        // transcript.
        QTest::addColumn<QString>("result"); // or the error text
        // Without a name or MIME type, the request body carries only the key.
        QTest::newRow("key only") << QString() << QString() << QByteArray(R"({"key":"v1"})")
                                  << QByteArray(R"({"transcript":"你好"})") << u"你好"_qs;
        // Given both, the body holds key, then name, then mimeType, compared byte for byte.
        QTest::newRow("name then mime type")
            << u"audio/ogg"_qs << u"语音.ogg"_qs
            << QByteArray(R"({"key":"v1","name":"语音.ogg","mimeType":"audio/ogg"})")
            << QByteArray(R"({"transcript":"好的"})") << u"好的"_qs;
        // A reply without a transcript gives a null string, not an error.
        QTest::newRow("no transcript") << QString() << QString() << QByteArray(R"({"key":"v1"})")
                                       << QByteArray(R"({"ok":true})") << QString();
        // An error key with status 200 fails the call with its text as the message.
        QTest::newRow("error with status 200")
            << QString() << QString() << QByteArray(R"({"key":"v1"})")
            << QByteArray(R"({"error":"无法识别语音"})") << u"无法识别语音"_qs;
    }
    void transcribeVoice() {
        QFETCH(QString, mimeType);
        QFETCH(QString, fileName);
        QFETCH(QByteArray, sentBody);
        QFETCH(QByteArray, reply);
        QFETCH(QString, result);
        server->on("POST", "/vantrel/api/chat/voice-transcript", FakeReply::json(reply));
        QString got;
        try {
            got = await(client->transcribeVoice(
                QStringLiteral("v1"), mimeType.isNull() ? std::nullopt : std::optional<QString>(mimeType),
                fileName.isNull() ? std::nullopt : std::optional<QString>(fileName)));
        } catch (const ApiError& e) {
            got = e.message();
        }
        QCOMPARE(got, result.isNull() ? QString() : result);
        // The sent body is compared exactly, so both the key order and the leaving out of unset
        // fields are checked.
        QCOMPARE(server->last(QStringLiteral("/vantrel/api/chat/voice-transcript"))->body, sentBody);
    }
};

QTEST_GUILESS_MAIN(TestUploads)
#include "tst_uploads.moc"
