// The demo tenant as scripts/demo runs it: the real server program, started here on 127.0.0.1.
// It serves its port only when it took it (and publishes its signing key only then), its tokens
// are its own run's, its update package holds the files it was made from, and a malformed or
// oversized request is refused while the server goes on.

#include "demo_tenant/demo_process.h"
#include "update/package_signature.h"

#include <httplib.h>
#include <nlohmann/json.hpp>
#include <zip.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>
#include <map>
#include <memory>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using Json = nlohmann::json;

using vantrel::test::DemoRun;

httplib::Headers bearer(const std::string& token) {
    return {{"Authorization", "Bearer " + token}};
}

// The token that signing in as `account` of `team` gives.
std::string signIn(httplib::Client& client, const std::string& team, const std::string& account) {
    const auto res =
        client.Post("/vantrel/api/auth/login",
                    Json{{"tenantSlug", team}, {"username", account}, {"password", "demo123"}}.dump(),
                    "application/json");
    if (!res || res->status != 200)
        return {};
    return Json::parse(res->body, nullptr, false).value("token", "");
}

QByteArray bytesOf(int size, quint32 seed) {
    QByteArray out(size, Qt::Uninitialized);
    QRandomGenerator(seed).fillRange(reinterpret_cast<quint32*>(out.data()), size / 4);
    return out;
}

// The files of a ZIP archive held in memory, by name (folders with empty contents).
std::map<QString, QByteArray> unpacked(const std::string& archive) {
    std::map<QString, QByteArray> files;
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_buffer_create(archive.data(), archive.size(), 0, &error);
    zip_t* zip = source ? zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error) : nullptr;
    if (!zip) {
        zip_source_free(source);
        zip_error_fini(&error);
        return files;
    }
    for (zip_int64_t i = 0; i < zip_get_num_entries(zip, 0); ++i) {
        zip_stat_t st;
        if (zip_stat_index(zip, static_cast<zip_uint64_t>(i), 0, &st) != 0)
            continue;
        QByteArray content(static_cast<qsizetype>(st.size), '\0');
        if (zip_file_t* f = zip_fopen_index(zip, static_cast<zip_uint64_t>(i), 0)) {
            if (zip_fread(f, content.data(), st.size) != static_cast<zip_int64_t>(st.size))
                content = "(unreadable)";
            zip_fclose(f);
        }
        files[QString::fromUtf8(st.name)] = content;
    }
    zip_close(zip);
    zip_error_fini(&error);
    return files;
}

} // namespace

class TstDemoProcess : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        if (qEnvironmentVariableIsEmpty("VANTREL_DEMO_TENANT"))
            QSKIP("VANTREL_DEMO_TENANT names no demo tenant program");
    }

    // On a port that another program or another demo tenant (of the same user) listens on, the
    // tenant ends without saying it serves the port, and writes no signing key that a client of
    // the other server would trust. Once the port is free it starts there and publishes the key
    // it signs with.
    void itServesOnlyAPortItTook_data() {
        QTest::addColumn<bool>("byATenant");
        QTest::newRow("another program") << false;
        QTest::newRow("another demo tenant") << true;
    }
    void itServesOnlyAPortItTook() {
        QFETCH(bool, byATenant);
        QTemporaryDir dir;
        const QString keyFile = dir.filePath(QStringLiteral("update-key.pub"));
        QTcpServer program;
        std::unique_ptr<DemoRun> tenant;
        if (byATenant) {
            tenant = std::make_unique<DemoRun>(QStringList{QStringLiteral("--port"), QStringLiteral("0")});
            QVERIFY(tenant->ready());
        } else {
            QVERIFY(program.listen(QHostAddress::LocalHost));
        }
        const QString port = QString::number(byATenant ? tenant->port() : program.serverPort());
        {
            DemoRun run({QStringLiteral("--port"), port, QStringLiteral("--update-key-file"), keyFile});
            QVERIFY2(!run.ready(), "a second server took the port");
            QCOMPARE(run.process().state(), QProcess::NotRunning);
            QCOMPARE(run.process().exitStatus(), QProcess::NormalExit);
            QVERIFY(run.process().exitCode() != 0);
            QVERIFY2(!QFile::exists(keyFile), "the key file was written by a tenant that serves nothing");
        }
        tenant.reset();
        program.close();
        DemoRun run({QStringLiteral("--port"), port, QStringLiteral("--update-key-file"), keyFile});
        QVERIFY2(run.ready(), qPrintable(run.lines().join('\n')));
        QCOMPARE(QString::number(run.port()), port);
        QFile key(keyFile);
        QVERIFY(key.open(QIODevice::ReadOnly));
        const QString publicKey = QString::fromLatin1(key.readAll()).trimmed();
        QCOMPARE(publicKey.size(), 64);
        QCOMPARE(publicKey, run.printed(QStringLiteral("demo update signing key (public)")));
    }

    // Each run makes its own tokens: the demo account's, which it prints and which signs the
    // hand-played pushes, and the school's. No token of an earlier build's or run's is taken.
    void itsTokensAreItsRunsOwn() {
        DemoRun first({QStringLiteral("--port"), QStringLiteral("0")});
        DemoRun second({QStringLiteral("--port"), QStringLiteral("0")});
        QVERIFY(first.ready());
        QVERIFY(second.ready());
        const QRegularExpression hex(QStringLiteral("^[0-9a-f]{32}$"));
        std::map<std::string, std::string> studentOf;
        for (DemoRun* run : {&first, &second}) {
            const std::string printed = run->printed(QStringLiteral("demo token")).toStdString();
            QVERIFY2(hex.match(QString::fromStdString(printed)).hasMatch(), printed.c_str());
            httplib::Client client = run->client();
            QCOMPARE(signIn(client, "demo", "demo"), printed);
            const auto push =
                client.Post("/vantrel/demo/push-local-tool", bearer(printed), "{}", "application/json");
            QVERIFY(push);
            QCOMPARE(push->status, 200);
            const std::string student = signIn(client, "school", "student");
            QVERIFY(hex.match(QString::fromStdString(student)).hasMatch());
            QVERIFY(student != signIn(client, "school", "teacher"));
            studentOf[printed] = student;
            for (const char* old : {"demo-token-7f3a", "school-student-token-2c9e"}) {
                const auto refused =
                    client.Post("/vantrel/demo/push-local-tool", bearer(old), "{}", "application/json");
                QVERIFY(refused);
                QCOMPARE(refused->status, 401);
            }
        }
        QCOMPARE(studentOf.size(), size_t(2));
        QVERIFY(studentOf.begin()->second != std::next(studentOf.begin())->second);
        // One run's token is not another's.
        httplib::Client client = second.client();
        const auto other = client.Get("/vantrel/api/auth/me",
                                      bearer(first.printed(QStringLiteral("demo token")).toStdString()));
        QVERIFY(other);
        QCOMPARE(other->status, 401);
    }

    // With a token file, a tenant started again keeps the sign-ins of before (as a real server
    // does, so the client comes back by itself): the file is the user's own, 0600, and a file that
    // others may read is refused rather than trusted.
    void aTokenFileKeepsItsSignInsAcrossStarts() {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("tokens"));
        const QStringList arguments{QStringLiteral("--port"), QStringLiteral("0"),
                                    QStringLiteral("--token-file"), file};
        std::string demo;
        std::string student;
        {
            DemoRun first(arguments);
            QVERIFY(first.ready());
            httplib::Client client = first.client();
            demo = signIn(client, "demo", "demo");
            student = signIn(client, "school", "student");
            QCOMPARE(demo, first.printed(QStringLiteral("demo token")).toStdString());
        }
        struct stat st {};
        QCOMPARE(::stat(QFile::encodeName(file).constData(), &st), 0);
        QCOMPARE(st.st_mode & 0777, 0600u);
        {
            DemoRun again(arguments);
            QVERIFY(again.ready());
            httplib::Client client = again.client();
            for (const std::string& token : {demo, student}) {
                const auto me = client.Get("/vantrel/api/auth/me", bearer(token));
                QVERIFY(me);
                QCOMPARE(me->status, 200);
            }
            QCOMPARE(signIn(client, "demo", "demo"), demo);
        }
        QCOMPARE(::chmod(QFile::encodeName(file).constData(), 0604), 0);
        DemoRun refused(arguments);
        QVERIFY(!refused.ready());
        QVERIFY(refused.process().exitCode() != 0);
    }

    // A token file that is no regular file is refused at once, with a word and a failing exit,
    // never waited on (a FIFO's open would wait for a writer).
    void aTokenFileThatIsNoFileIsRefused_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("a FIFO") << "fifo";
        QTest::newRow("a link to a file of the user's") << "link";
        QTest::newRow("a folder") << "folder";
    }
    void aTokenFileThatIsNoFileIsRefused() {
        QFETCH(QString, kind);
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("tokens"));
        const QByteArray path = QFile::encodeName(file);
        if (kind == u"fifo") {
            QCOMPARE(::mkfifo(path.constData(), 0600), 0);
        } else if (kind == u"link") {
            const QString target = dir.filePath(QStringLiteral("real-tokens"));
            QFile real(target);
            QVERIFY(real.open(QIODevice::WriteOnly));
            real.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
            real.close();
            QCOMPARE(::symlink(QFile::encodeName(target).constData(), path.constData()), 0);
        } else {
            QVERIFY(
                QDir().mkdir(file, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
        }
        DemoRun run({QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--token-file"), file});
        QVERIFY2(!run.ready(10000), "the tenant served with that token file");
        QVERIFY2(run.process().state() == QProcess::NotRunning, "the tenant waits on its token file");
        QVERIFY(run.process().exitCode() != 0);
    }

    // Started again with the command line scripts/demo prints (the same token file), the tenant
    // signs its update package with the key of before, which the client started against the first
    // one holds, and the ids it gives (tool calls, messages, questions) are none it gave before.
    void aRestartKeepsTheRunsKeyAndItsIdsGoOn() {
        QTemporaryDir dir;
        const QString program = dir.filePath(QStringLiteral("vantrel-desktop"));
        {
            QFile f(program);
            QVERIFY(f.open(QIODevice::WriteOnly));
            QCOMPARE(f.write(bytesOf(1 << 20, 4)), qint64(1 << 20));
        }
        const QString keyFile = dir.filePath(QStringLiteral("demo-update-key.pub"));
        const QStringList arguments{QStringLiteral("--port"),
                                    QStringLiteral("0"),
                                    QStringLiteral("--token-file"),
                                    dir.filePath(QStringLiteral("tokens")),
                                    QStringLiteral("--update-program"),
                                    program,
                                    QStringLiteral("--update-key-file"),
                                    keyFile};
        QByteArray clientsKey; // what scripts/demo gives the client, from the first start
        std::set<std::string> given;
        for (int start = 0; start < 2; ++start) {
            DemoRun run(arguments);
            QVERIFY(run.ready());
            QFile key(keyFile);
            QVERIFY(key.open(QIODevice::ReadOnly));
            const std::optional<QByteArray> published =
                vantrel::update::parsePublicKeyHex(QString::fromLatin1(key.readAll()).trimmed());
            QVERIFY(published);
            if (start == 0)
                clientsKey = *published;
            QCOMPARE(*published, clientsKey);

            httplib::Client client = run.client();
            const auto doc = client.Get("/vantrel/public/app_version.json");
            QVERIFY(doc && doc->status == 200);
            const Json version = Json::parse(doc->body, nullptr, false);
            const std::string url = version["windows"].value("url", "");
            const std::string path = url.substr(url.find("/vantrel/"));
            const auto package = client.Get(path);
            const auto signature = client.Get(path + ".sig");
            QVERIFY(package && package->status == 200 && signature && signature->status == 200);
            QVERIFY2(
                vantrel::update::verifyUpdatePackage(QByteArray::fromStdString(package->body),
                                                     QString::fromStdString(version.value("version", "")),
                                                     QByteArray::fromStdString(signature->body), clientsKey),
                "the package does not verify with the key the client holds");

            const std::string token = signIn(client, "demo", "demo");
            std::vector<std::string> ids;
            const auto push =
                client.Post("/vantrel/demo/push-local-tool", bearer(token), "{}", "application/json");
            QVERIFY(push && push->status == 200);
            ids.push_back(Json::parse(push->body, nullptr, false).value("toolCallId", ""));
            for (const char* preset : {"chat_sync", "de_dm", "agent_question"}) {
                const auto event = client.Post("/vantrel/demo/push-event", bearer(token),
                                               Json{{"preset", preset}}.dump(), "application/json");
                QVERIFY(event && event->status == 200);
                const Json pushed = Json::parse(event->body, nullptr, false);
                ids.push_back(pushed.contains("messageId") ? pushed["messageId"].dump()
                                                           : pushed.value("toolCallId", ""));
            }
            for (const std::string& id : ids) {
                QVERIFY2(!id.empty() && id != "null", qPrintable(QString::fromStdString(id)));
                QVERIFY2(given.insert(id).second,
                         qPrintable(QStringLiteral("%1 given twice").arg(id.c_str())));
            }
        }
    }

    // The update package holds the program and the PDF module beside it, and its notes, each
    // byte for byte as the file it was made from.
    void itsPackageHoldsTheFilesItWasMadeFrom() {
        QTemporaryDir dir;
        const QByteArray program = bytesOf(3 << 20, 1);
        const QByteArray module = bytesOf(1 << 20, 2);
        for (const auto& [name, bytes] :
             {std::pair{"vantrel-desktop", program}, std::pair{"libvantrel_pdf.so", module}}) {
            QFile f(dir.filePath(QString::fromLatin1(name)));
            QVERIFY(f.open(QIODevice::WriteOnly));
            QCOMPARE(f.write(bytes), bytes.size());
        }
        DemoRun run({QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--update-program"),
                     dir.filePath(QStringLiteral("vantrel-desktop"))});
        QVERIFY(run.ready());
        httplib::Client client = run.client();
        const auto doc = client.Get("/vantrel/public/app_version.json");
        QVERIFY(doc);
        QCOMPARE(doc->status, 200);
        const std::string url = Json::parse(doc->body, nullptr, false)["windows"].value("url", "");
        const std::string path = url.substr(url.find("/vantrel/"));
        const auto package = client.Get(path);
        QVERIFY2(package, "the tenant did not answer for its package");
        QCOMPARE(package->status, 200);
        const std::map<QString, QByteArray> files = unpacked(package->body);
        QStringList names;
        for (const auto& [name, content] : files)
            names << name;
        QCOMPARE(names, (QStringList{"Vantrel/", "Vantrel/RELEASE.txt", "Vantrel/libvantrel_pdf.so",
                                     "Vantrel/vantrel-desktop"}));
        QVERIFY2(files.at("Vantrel/vantrel-desktop") == program, "the program differs from its file");
        QVERIFY2(files.at("Vantrel/libvantrel_pdf.so") == module, "the PDF module differs from its file");
        QCOMPARE(QString::fromUtf8(files.at("Vantrel/RELEASE.txt")), QStringLiteral("岚序演示版本 1.1.0\n"));
    }

    // A malformed body is answered 400, a JSON body over 256 KB 413 (also one that comes in
    // chunks, or one too large to read in), while a form of 20 MB (an upload) is taken; after
    // each the tenant answers the next request.
    void itRefusesWhatItCannotTake_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("kind"); // "json", "chunked" (no length given), "form"
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        const QString chat = QStringLiteral("/vantrel/api/chat");
        const auto json = [](const Json& value) { return QByteArray::fromStdString(value.dump()); };
        QTest::newRow("a DE's id as text")
            << chat << "json" << json({{"digitalEmployeeId", "1"}, {"message", "你好"}}) << 400;
        QTest::newRow("a message as a number")
            << chat << "json" << json({{"digitalEmployeeId", 1}, {"message", 5}}) << 400;
        QTest::newRow("not JSON") << "/vantrel/api/agent/client/tool-stream"
                                  << "json" << QByteArray("你好") << 400;
        QTest::newRow("cut off") << chat << "json"
                                 << json({{"digitalEmployeeId", 1}, {"message", "你好"}}).chopped(4) << 400;
        QTest::newRow("a command as a number") << "/vantrel/demo/push-local-tool"
                                               << "json" << json({{"command", 5}}) << 400;
        QTest::newRow("a push as a list") << "/vantrel/demo/push-local-tool"
                                          << "json" << json(Json::array()) << 400;
        QTest::newRow("a result code as text")
            << "/vantrel/api/agent/client/tool-result"
            << "json" << json({{"toolCallId", "c1"}, {"code", "0"}}) << 400;
        const auto question = [&](size_t size) {
            return json({{"digitalEmployeeId", 1}, {"message", std::string(size, 'a')}});
        };
        QTest::newRow("a question of 300 KB") << chat << "json" << question(300 << 10) << 413;
        QTest::newRow("a question of 40 MB") << chat << "json" << question(40 << 20) << 413;
        QTest::newRow("a question of 1 MB in chunks") << chat << "chunked" << question(1 << 20) << 413;
        QTest::newRow("a form of 20 MB") << "/vantrel/api/feedback/attachment"
                                         << "form" << bytesOf(20 << 20, 3) << 200;
    }
    void itRefusesWhatItCannotTake() {
        QFETCH(QString, path);
        QFETCH(QString, kind);
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        if (!m_run) {
            m_run = std::make_unique<DemoRun>(QStringList{QStringLiteral("--port"), QStringLiteral("0")});
            QVERIFY(m_run->ready());
        }
        httplib::Client client = m_run->client();
        const std::string token = signIn(client, "demo", "demo");
        QVERIFY(!token.empty());
        const std::string data = body.toStdString();
        const httplib::Result res = [&] {
            if (kind == u"form")
                return client.Post(path.toStdString().c_str(), bearer(token),
                                   httplib::MultipartFormDataItems{
                                       {"file", data, "report.bin", "application/octet-stream"}});
            if (kind == u"chunked")
                return client.Post(
                    path.toStdString().c_str(), bearer(token),
                    [&data](size_t offset, httplib::DataSink& sink) {
                        if (offset < data.size())
                            sink.write(data.data() + offset,
                                       std::min<size_t>(64 << 10, data.size() - offset));
                        else
                            sink.done();
                        return true;
                    },
                    "application/json");
            return client.Post(path.toStdString().c_str(), bearer(token), data, "application/json");
        }();
        QVERIFY2(res,
                 qPrintable(QStringLiteral("no answer: %1").arg(httplib::to_string(res.error()).c_str())));
        QCOMPARE(res->status, status);
        if (status == 200)
            QCOMPARE(Json::parse(res->body, nullptr, false).value("size", 0), body.size());
        else
            QVERIFY2(!Json::parse(res->body, nullptr, false).value("error", "").empty(), res->body.c_str());
        // The same connection (its body was read to its end) and a new one are answered.
        httplib::Client fresh = m_run->client();
        for (httplib::Client* c : {&client, &fresh}) {
            const auto me = c->Get("/vantrel/api/auth/me", bearer(token));
            QVERIFY(me);
            QCOMPARE(me->status, 200);
        }
        QCOMPARE(m_run->process().state(), QProcess::Running);
    }

    void cleanupTestCase() { m_run.reset(); }

private:
    std::unique_ptr<DemoRun> m_run; // the tenant of the table of requests
};

QTEST_GUILESS_MAIN(TstDemoProcess)
#include "tst_demo_process.moc"
