// Attachments in the demo tenant: the composer's uploads (a file, a pasted image) reach the real
// demo server, are served back at the address its reply names with a fitting content type, and
// travel with the message they were sent with into its history. The server stores a file under a
// name of its own choosing, and takes files up to 20 MB.

#include "demo_tenant/demo_client.h"

#include "net/http_engine.h"

#include <QBuffer>
#include <QImage>

using namespace vantrel;
using test::DemoClient;

class TstDemoUploads : public QObject {
    Q_OBJECT
    test::DemoTenant m_demo;
    std::unique_ptr<QTemporaryDir> m_profile;

    // What the address serves, fetched by the client's own transport.
    static net::HttpResponse fetched(const QString& address) {
        net::HttpRequest request;
        request.url = QUrl(address);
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
};

QTEST_GUILESS_MAIN(TstDemoUploads)
#include "tst_demo_uploads.moc"
