// Attachments in the demo tenant: the composer's uploads (a file, a pasted image) reach the real
// demo server, are served back at the address its reply names with a fitting content type, and
// travel with the message they were sent with into its history. The server stores a file under a
// name of its own choosing, and takes files up to 20 MB; each account keeps a bounded amount. A
// file (a feedback attachment too) is served as a download, only at a signed address of the
// tenant's own or to its owner's team.

#include "demo_tenant/demo_client.h"

#include "api/feedback_records.h"
#include "net/http_engine.h"

#include <nlohmann/json.hpp>

#include <QBuffer>
#include <QDateTime>
#include <QImage>
#include <QUrlQuery>

using namespace vantrel;
using test::DemoClient;

class TstDemoUploads : public QObject {
    Q_OBJECT
    test::DemoTenant m_demo;
    std::unique_ptr<QTemporaryDir> m_profile;

    // What the address serves, fetched by the client's own transport (with `headers`).
    static net::HttpResponse fetched(const QString& address, const net::Headers& headers = {}) {
        net::HttpRequest request;
        request.url = QUrl(address);
        request.headers = headers;
        const auto outcome = test::runTask(net::HttpEngine::instance().fetch(std::move(request)));
        if (!outcome.ok())
            qFatal("fetching %s failed: %s", qPrintable(address), qPrintable(outcome.errorText()));
        return *outcome.value;
    }

    static QByteArray png() {
        QImage image(24, 16, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        QByteArray bytes;
        QBuffer out(&bytes);
        out.open(QIODevice::WriteOnly);
        image.save(&out, "PNG");
        return bytes;
    }

    // Waits for the composer's upload to end.
    static bool uploaded(DemoClient& client) {
        return QTest::qWaitFor([&] { return !client.state().composer().uploading(); }, 30000);
    }

private slots:
    void initTestCase() {
        if (qEnvironmentVariableIsEmpty("VANTREL_DEMO_TENANT"))
            QSKIP("VANTREL_DEMO_TENANT names no demo tenant program");
        m_profile = test::privateProfile();
        QVERIFY(m_demo.start());
    }

    // 📎 or a pasted image in a DE conversation: the file is served back as it was sent, and the
    // message keeps it in its history.
    void anAttachmentGoesWithItsMessage_data() {
        QTest::addColumn<QString>("team");
        QTest::addColumn<QString>("account");
        QTest::addColumn<QString>("de");
        QTest::addColumn<bool>("pasted");
        QTest::addColumn<QString>("mimeType");
        QTest::newRow("a PDF to 小岚") << "demo"
                                       << "demo"
                                       << "小岚" << false << "application/pdf";
        QTest::newRow("a pasted image to the math tutor") << "school"
                                                          << "student"
                                                          << "王老师 · 数学" << true << "image/png";
    }
    void anAttachmentGoesWithItsMessage() {
        QFETCH(QString, team);
        QFETCH(QString, account);
        QFETCH(QString, de);
        QFETCH(bool, pasted);
        QFETCH(QString, mimeType);
        DemoClient client(m_demo);
        QVERIFY(client.signIn(team, account));
        const std::optional<api::DigitalEmployee> target = client.de(de);
        QVERIFY(target);
        QVERIFY(client.open(*target));

        QByteArray bytes;
        QSignalSpy notices(&client.state(), &workbench::WorkbenchScreenState::notice);
        if (pasted) {
            bytes = png();
            client.state().composer().uploadPasted(bytes);
        } else {
            bytes = QByteArray("%PDF-1.4\n% 演示\n") + QByteArray(4096, 'x');
            QFile file(m_profile->filePath(QStringLiteral("季度报告.pdf")));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(bytes);
            file.close();
            client.state().composer().uploadFiles({file.fileName()});
        }
        QVERIFY(uploaded(client));
        QVERIFY2(notices.isEmpty(), notices.isEmpty() ? "" : qPrintable(notices.first().first().toString()));
        QCOMPARE(client.state().composer().attachments().size(), 1);
        const api::Attachment attachment = client.state().composer().attachments().first();
        QVERIFY(attachment.url && attachment.key && attachment.name);
        QCOMPARE(attachment.size.value_or(-1), bytes.size());
        QCOMPARE(attachment.mimeType.value_or(QString()), mimeType);
        if (!pasted)
            QCOMPARE(*attachment.name, QStringLiteral("季度报告.pdf"));

        const net::HttpResponse served = fetched(*attachment.url);
        QCOMPARE(served.head.status, 200);
        QCOMPARE(served.body, bytes);
        QCOMPARE(QString::fromLatin1(served.head.header("content-type")), mimeType);

        const QString text = QStringLiteral("请看附件");
        QVERIFY(client.sendAndWait(text));
        QVERIFY(client.open(*target)); // read again from the server
        const QList<api::Message> history = client.timeline();
        const auto sent = std::find_if(history.begin(), history.end(), [&](const api::Message& m) {
            return m.role == u"user" && m.content == text;
        });
        QVERIFY(sent != history.end());
        QCOMPARE(sent->attachments.size(), 1);
        const api::Attachment kept = sent->attachments.first();
        QCOMPARE(kept.key, attachment.key);
        QCOMPARE(kept.name, attachment.name);
        // Its address is signed afresh for the reader, and serves the file.
        QCOMPARE(QUrl(kept.url.value_or(QString())).path(), QUrl(*attachment.url).path());
        QCOMPARE(fetched(*kept.url).body, bytes);
        // The reply says it has the file.
        QVERIFY(sent + 1 != history.end());
        QVERIFY2((sent + 1)->content.startsWith(QStringLiteral("已收到附件「") + *attachment.name),
                 qPrintable((sent + 1)->content));
    }

    // The name the client gives is shown; the server stores the file under a random bare name,
    // keeping only a plain extension, and serves it by that name alone.
    void aFileIsStoredUnderTheServersOwnName_data() {
        QTest::addColumn<QString>("given");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("extension");
        QTest::addColumn<QString>("mimeType");
        QTest::newRow("a path upwards") << "../../etc/passwd"
                                        << "passwd"
                                        << ""
                                        << "application/octet-stream";
        QTest::newRow("a Windows path") << "..\\..\\Windows\\win.ini"
                                        << "win.ini"
                                        << ".ini"
                                        << "application/octet-stream";
        QTest::newRow("capitals and blanks") << "报告 (终稿).PDF"
                                             << "报告 (终稿).PDF"
                                             << ".pdf"
                                             << "application/pdf";
        QTest::newRow("an extension that is no plain one") << "notes.t%2Fx"
                                                           << "notes.t%2Fx"
                                                           << ""
                                                           << "application/octet-stream";
        QTest::newRow("a text") << "说明.txt"
                                << "说明.txt"
                                << ".txt"
                                << "text/plain";
    }
    void aFileIsStoredUnderTheServersOwnName() {
        QFETCH(QString, given);
        QFETCH(QString, shown);
        QFETCH(QString, extension);
        QFETCH(QString, mimeType);
        DemoClient client(m_demo);
        QVERIFY(client.signIn(QStringLiteral("demo"), QStringLiteral("demo")));
        const QByteArray bytes("演示文件内容\n");
        const auto outcome = test::runTask(client.api().uploadBytes(given, bytes));
        QVERIFY2(outcome.ok(), qPrintable(outcome.errorText()));
        QCOMPARE(outcome.value->size(), 1);
        const api::Attachment a = outcome.value->first();
        QCOMPARE(a.name.value_or(QString()), shown);
        QCOMPARE(a.mimeType.value_or(QString()), mimeType);
        const QUrl url(a.url.value_or(QString()));
        const QString stored = url.path().section(QLatin1Char('/'), -1);
        QVERIFY2(
            QRegularExpression(QStringLiteral("^[0-9a-f]{32}") + QRegularExpression::escape(extension) + u'$')
                .match(stored)
                .hasMatch(),
            qPrintable(url.toString()));
        QCOMPARE(url.path(), QStringLiteral("/vantrel/demo/uploads/") + stored);
        QCOMPARE(a.key.value_or(QString()), QStringLiteral("uploads/") + stored);
        const net::HttpResponse served = fetched(url.toString());
        QCOMPARE(served.body, bytes);
        QVERIFY(served.head.header("content-type").startsWith(mimeType.toLatin1()));
    }

    // A file of 20 MB is taken; one byte more is refused (413, with the server's reason), which
    // the composer shows.
    void filesUpToTwentyMegabytes_data() {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<bool>("taken");
        QTest::newRow("20 MB") << qint64(20 * 1024 * 1024) << true;
        QTest::newRow("20 MB and a byte") << qint64(20 * 1024 * 1024 + 1) << false;
    }
    void filesUpToTwentyMegabytes() {
        QFETCH(qint64, size);
        QFETCH(bool, taken);
        DemoClient client(m_demo);
        QVERIFY(client.signIn(QStringLiteral("demo"), QStringLiteral("demo")));
        const std::optional<api::DigitalEmployee> target = client.de(QStringLiteral("小岚"));
        QVERIFY(target);
        QVERIFY(client.open(*target));
        QFile file(m_profile->filePath(QStringLiteral("large.bin")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(file.resize(size));
        file.close();
        QSignalSpy notices(&client.state(), &workbench::WorkbenchScreenState::notice);
        client.state().composer().uploadFiles({file.fileName()});
        QVERIFY(uploaded(client));
        file.remove();
        if (taken) {
            QVERIFY(notices.isEmpty());
            QCOMPARE(client.state().composer().attachments().size(), 1);
            QCOMPARE(client.state().composer().attachments().first().size.value_or(0), size);
        } else {
            QCOMPARE(notices.size(), 1);
            const QString shown = notices.first().first().toString();
            QVERIFY2(shown.startsWith(QStringLiteral("附件上传失败：HTTP 413")) && shown.contains(u"20 MB"),
                     qPrintable(shown));
            QVERIFY(client.state().composer().attachments().isEmpty());
        }
    }

    // An account keeps its files up to the run's quota: a new file drops the account's oldest
    // (feedback attachments count with the uploads) and leaves another account's alone; a file
    // larger than the quota is refused, with the server's reason.
    void anAccountKeepsItsFilesWithinItsQuota() {
        test::DemoTenant small;
        QVERIFY(small.start({QStringLiteral("--upload-quota"), QString::number(3 << 20)}));
        DemoClient company(small);
        DemoClient student(small);
        QVERIFY(company.signIn(QStringLiteral("demo"), QStringLiteral("demo")));
        QVERIFY(student.signIn(QStringLiteral("school"), QStringLiteral("student")));
        const auto upload = [](DemoClient& client, const QString& name, qsizetype size) {
            return test::runTask(client.api().uploadBytes(name, QByteArray(size, 'x')));
        };
        const auto served = [](const api::Attachment& a) { return fetched(*a.url).head.status; };
        const auto theirs = upload(student, QStringLiteral("作业.pdf"), 1 << 20);
        QVERIFY(theirs.ok());
        QList<api::Attachment> mine;
        for (int i = 0; i < 3; ++i) {
            const auto kept = upload(company, QStringLiteral("报告%1.pdf").arg(i), 1 << 20);
            QVERIFY2(kept.ok(), qPrintable(kept.errorText()));
            mine << kept.value->first();
        }
        QString feedbackFile = m_profile->filePath(QStringLiteral("截图.png"));
        {
            QFile f(feedbackFile);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(QByteArray(1 << 20, 'y'));
        }
        QVERIFY(test::runTask(company.api().feedbackUpload(feedbackFile)).ok()); // the fourth MB
        QCOMPARE(served(mine.first()), 404);
        QCOMPARE(served(mine.at(1)), 200);
        QCOMPARE(served(mine.at(2)), 200);
        QCOMPARE(served(theirs.value->first()), 200);

        const auto tooLarge = upload(company, QStringLiteral("录像.mp4"), (3 << 20) + 1);
        QVERIFY(!tooLarge.ok());
        QVERIFY2(tooLarge.errorText().contains(QStringLiteral("空间不足")), qPrintable(tooLarge.errorText()));
        QCOMPARE(served(mine.at(2)), 200); // a refused file drops nothing
    }

    // Many uploads from two accounts leave the tenant's memory within what the accounts may keep
    // and the bodies it reads at once: the files dropped, and the bodies read, are given back.
    void manyUploadsLeaveItsMemoryBounded() {
        constexpr qint64 quota = 8 << 20;
        constexpr qint64 budget = 16 << 20;
        test::DemoTenant small;
        // A block freed under AddressSanitizer waits in its quarantine (of 256 MB) before it is
        // used again or given back; without the quarantine what the tenant holds shows.
        const QByteArray sanitizer = qgetenv("ASAN_OPTIONS");
        qputenv("ASAN_OPTIONS", sanitizer + (sanitizer.isEmpty() ? "" : ":") +
                                    "quarantine_size_mb=0:thread_local_quarantine_size_kb=0");
        const bool started = small.start({QStringLiteral("--upload-quota"), QString::number(quota),
                                          QStringLiteral("--body-budget"), QString::number(budget)});
        if (sanitizer.isEmpty())
            qunsetenv("ASAN_OPTIONS");
        else
            qputenv("ASAN_OPTIONS", sanitizer);
        QVERIFY(started);
        QFile status(QStringLiteral("/proc/%1/status").arg(small.processId()));
        if (!status.exists())
            QSKIP("the system shows no process's memory in /proc");
        const auto resident = [&status] { // kB
            if (!status.open(QIODevice::ReadOnly))
                return qint64(-1);
            const QByteArray text = status.readAll();
            status.close();
            static const QRegularExpression line(QStringLiteral(R"(VmRSS:\s+(\d+) kB)"));
            const QRegularExpressionMatch m = line.match(QString::fromLatin1(text));
            return m.hasMatch() ? m.captured(1).toLongLong() : qint64(-1);
        };
        DemoClient company(small);
        DemoClient student(small);
        QVERIFY(company.signIn(QStringLiteral("demo"), QStringLiteral("demo")));
        QVERIFY(student.signIn(QStringLiteral("school"), QStringLiteral("student")));
        const qint64 before = resident();
        QVERIFY(before > 0);
        const QByteArray file(4 << 20, 'm');
        for (int i = 0; i < 30; ++i) {
            DemoClient& sender = i % 2 ? student : company;
            const auto kept =
                test::runTask(sender.api().uploadBytes(QStringLiteral("录像%1.mp4").arg(i), file));
            QVERIFY2(kept.ok(), qPrintable(kept.errorText()));
        }
        // What the two accounts keep, the bodies read at once, and room for the rest of a run.
        const qint64 bound = before + (2 * quota + budget) / 1024 + 32 * 1024;
        const qint64 after = resident();
        QVERIFY2(
            after <= bound,
            qPrintable(
                QStringLiteral("%1 kB resident after the uploads, %2 kB before").arg(after).arg(before)));
    }

    // A file is a download (an SVG with a script too, never a page of the tenant's), served at its
    // signed address or to a request signed by its owner's team, and to nobody else.
    void aFileIsServedOnlyAsADownloadToItsReaders_data() {
        QTest::addColumn<bool>("feedback"); // a feedback attachment, else an upload
        QTest::addColumn<QString>("asked"); // how it is asked for
        QTest::addColumn<int>("status");
        for (bool feedback : {false, true}) {
            const char* kind = feedback ? "a feedback attachment" : "an upload";
            QTest::addRow("%s at its signed address", kind) << feedback << "signed" << 200;
            QTest::addRow("%s without its signature", kind) << feedback << "bare" << 403;
            QTest::addRow("%s with another signature", kind) << feedback << "tampered" << 403;
            QTest::addRow("%s with its owner's token", kind) << feedback << "owner" << 200;
            QTest::addRow("%s with another team's token", kind) << feedback << "stranger" << 403;
        }
    }
    void aFileIsServedOnlyAsADownloadToItsReaders() {
        QFETCH(bool, feedback);
        QFETCH(QString, asked);
        QFETCH(int, status);
        DemoClient owner(m_demo);
        DemoClient stranger(m_demo);
        QVERIFY(owner.signIn(QStringLiteral("demo"), QStringLiteral("demo")));
        QVERIFY(stranger.signIn(QStringLiteral("school"), QStringLiteral("student")));
        const QByteArray svg(
            "<svg xmlns=\"http://www.w3.org/2000/svg\"><script>alert(document.cookie)</script></svg>");
        QString address;
        if (feedback) {
            const QString path = m_profile->filePath(QStringLiteral("页面.svg"));
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(svg);
            f.close();
            const api::Attachment kept = test::fetch(owner.api().feedbackUpload(path));
            const api::FeedbackSession session = test::fetch(owner.api().feedbackSession());
            address =
                test::fetch(owner.api().feedbackAttachmentUrl(*kept.key, session.token)).value_or(QString());
        } else {
            address = test::fetch(owner.api().uploadBytes(QStringLiteral("页面.svg"), svg))
                          .first()
                          .url.value_or(QString());
        }
        QUrl url(address);
        QVERIFY2(url.isValid() && url.hasQuery(), qPrintable(address));
        net::Headers headers;
        if (asked == u"bare" || asked == u"owner" || asked == u"stranger")
            url.setQuery(QString());
        if (asked == u"tampered") {
            QUrlQuery query(url);
            QString signature = query.queryItemValue(QStringLiteral("signature"));
            QVERIFY2(!signature.isEmpty(), qPrintable(address));
            signature[0] = signature[0] == u'0' ? u'1' : u'0';
            query.removeQueryItem(QStringLiteral("signature"));
            query.addQueryItem(QStringLiteral("signature"), signature);
            url.setQuery(query);
        }
        if (asked == u"owner" || asked == u"stranger") {
            const httplib::Headers bearer = (asked == u"owner" ? owner : stranger).bearer();
            headers.append({"Authorization", QByteArray::fromStdString(bearer.begin()->second)});
        }
        const net::HttpResponse served = fetched(url.toString(), headers);
        QCOMPARE(served.head.status, status);
        if (status != 200)
            return;
        QCOMPARE(served.body, svg);
        QCOMPARE(served.head.header("x-content-type-options"), QByteArray("nosniff"));
        QVERIFY2(served.head.header("content-disposition").startsWith("attachment;"),
                 served.head.header("content-disposition").constData());
        // The address is short-lived: it expires within hours.
        const qint64 expires =
            QUrlQuery(QUrl(address)).queryItemValue(QStringLiteral("expires")).toLongLong();
        const qint64 now = QDateTime::currentSecsSinceEpoch();
        QVERIFY2(expires > now && expires <= now + 6 * 3600, qPrintable(address));
    }

    // The addresses the tenant gives are made of its own address, whatever host a request names.
    void itsAddressesAreItsOwn_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("pointer"); // where the address stands in the reply
        QTest::newRow("an upload") << "/vantrel/api/uploads"
                                   << "/url";
        QTest::newRow("a stored file") << "/vantrel/api/chat/attachment-url?key=demo/travel.xlsx"
                                       << "/url";
        QTest::newRow("an approval's attachment") << "/vantrel/api/approvals/3001"
                                                  << "/attachments/1/url";
        QTest::newRow("the update document") << "/vantrel/public/app_version.json"
                                             << "/downloadPage";
    }
    void itsAddressesAreItsOwn() {
        QFETCH(QString, path);
        QFETCH(QString, pointer);
        DemoClient client(m_demo);
        QVERIFY(client.signIn(QStringLiteral("demo"), QStringLiteral("demo")));
        httplib::Client plain = m_demo.plain();
        httplib::Headers headers = client.bearer();
        headers.emplace("Host", "evil.example:80");
        const std::string target = path.toStdString();
        const httplib::Result res =
            path.endsWith(u"/uploads")
                ? plain.Post(target, headers,
                             httplib::MultipartFormDataItems{{"file", "内容", "说明.txt", "text/plain"}})
                : plain.Get(target, headers);
        QVERIFY(res);
        QCOMPARE(res->status, 200);
        const nlohmann::json reply = nlohmann::json::parse(res->body, nullptr, false);
        const QString address = QString::fromStdString(
            reply.value(nlohmann::json::json_pointer(pointer.toStdString()), std::string()));
        const QString own = QUrl(m_demo.server()).adjusted(QUrl::RemovePath).toString() + QStringLiteral("/");
        QVERIFY2(address.startsWith(own), qPrintable(address));
    }
};

QTEST_GUILESS_MAIN(TstDemoUploads)
#include "tst_demo_uploads.moc"
