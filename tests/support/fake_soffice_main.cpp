// A stand-in for the office suite's program: records how it was run and plays what the test asks.
//
// Behaviour comes from environment variables, overridden by KEY=VALUE lines in a file
// "fake-soffice.env" beside the program (so two copies can behave differently):
//   FAKE_SOFFICE_RECORD        append one JSON line per run: {"program", "args", "env", "cwd"}
//   FAKE_SOFFICE_EXIT          exit code (default 0)
//   FAKE_SOFFICE_STDERR        text written to standard error
//   FAKE_SOFFICE_NO_PDF        "1": write no PDF
//   FAKE_SOFFICE_PDF_NAME      write the PDF under this name instead of <document stem>.pdf
//   FAKE_SOFFICE_DELAY_MS      wait this long before writing and exiting
//   FAKE_SOFFICE_CHILD_PIDFILE start a child that sleeps for a minute and write its pid here
//   FAKE_SOFFICE_BUSY_FILE     fail with exit code 3 when this file exists (another run is
//                              going on); create it for the run and remove it at the end
// The PDF is written into the folder after "--outdir"; the document is the last argument.

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QProcessEnvironment>
#include <QThread>

#include <cstdio>
#include <unistd.h>

namespace {

QByteArray minimalPdf(const QString& label) {
    QByteArray text = label.toLatin1();
    text.replace('\\', "").replace('(', "").replace(')', "");
    const QByteArray stream = "BT /F1 18 Tf 40 100 Td (" + text + ") Tj ET";
    QList<QByteArray> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] /Contents 4 0 R "
        "/Resources << /Font << /F1 5 0 R >> >> >>",
        "<< /Length " + QByteArray::number(stream.size()) + " >>\nstream\n" + stream + "\nendstream",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
    };
    QByteArray pdf = "%PDF-1.4\n";
    QList<qsizetype> offsets;
    for (int i = 0; i < objects.size(); ++i) {
        offsets << pdf.size();
        pdf += QByteArray::number(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const qsizetype xref = pdf.size();
    pdf += "xref\n0 " + QByteArray::number(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (qsizetype o : offsets)
        pdf += QByteArray::number(o).rightJustified(10, '0') + " 00000 n \n";
    pdf += "trailer\n<< /Size " + QByteArray::number(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
           QByteArray::number(xref) + "\n%%EOF\n";
    return pdf;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    const QProcessEnvironment env = QProcessEnvironment::systemEnvironment();

    QMap<QString, QString> config;
    for (const QString& key : env.keys())
        if (key.startsWith(QLatin1String("FAKE_SOFFICE_")))
            config[key] = env.value(key);
    QFile overrides(QDir(app.applicationDirPath()).filePath(QStringLiteral("fake-soffice.env")));
    if (overrides.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : overrides.readAll().split('\n')) {
            const int eq = line.indexOf('=');
            if (eq > 0)
                config[QString::fromUtf8(line.left(eq).trimmed())] =
                    QString::fromUtf8(line.mid(eq + 1).trimmed());
        }
    }

    if (const QString record = config.value(QStringLiteral("FAKE_SOFFICE_RECORD")); !record.isEmpty()) {
        QJsonObject envObject;
        for (const QString& key : env.keys())
            envObject[key] = env.value(key);
        const QJsonObject line{{"program", app.applicationFilePath()},
                               {"args", QJsonArray::fromStringList(args)},
                               {"env", envObject},
                               {"cwd", QDir::currentPath()}};
        QFile f(record);
        if (f.open(QIODevice::WriteOnly | QIODevice::Append))
            f.write(QJsonDocument(line).toJson(QJsonDocument::Compact) + "\n");
    }

    const QString busyFile = config.value(QStringLiteral("FAKE_SOFFICE_BUSY_FILE"));
    if (!busyFile.isEmpty()) {
        QFile busy(busyFile);
        if (busy.exists() || !busy.open(QIODevice::NewOnly)) {
            std::fputs("another instance is running\n", stderr);
            return 3;
        }
    }

    if (const QString pidFile = config.value(QStringLiteral("FAKE_SOFFICE_CHILD_PIDFILE"));
        !pidFile.isEmpty()) {
        const pid_t child = fork();
        if (child == 0) {
            ::sleep(60);
            _exit(0);
        }
        QFile f(pidFile);
        if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            f.write(QByteArray::number(child));
    }

    if (const int delay = config.value(QStringLiteral("FAKE_SOFFICE_DELAY_MS")).toInt(); delay > 0)
        QThread::msleep(delay);

    if (const QString err = config.value(QStringLiteral("FAKE_SOFFICE_STDERR")); !err.isEmpty()) {
        std::fputs(err.toUtf8().constData(), stderr);
        std::fflush(stderr);
    }

    const int outIndex = args.indexOf(QStringLiteral("--outdir"));
    if (config.value(QStringLiteral("FAKE_SOFFICE_NO_PDF")) != QLatin1String("1") && outIndex >= 0 &&
        outIndex + 1 < args.size() && !args.isEmpty()) {
        const QString document = args.last();
        QString name = config.value(QStringLiteral("FAKE_SOFFICE_PDF_NAME"));
        if (name.isEmpty())
            name = QFileInfo(document).completeBaseName() + QStringLiteral(".pdf");
        const QDir outDir(args.at(outIndex + 1));
        QFile pdf(outDir.filePath(name));
        if (pdf.open(QIODevice::WriteOnly | QIODevice::Truncate))
            pdf.write(minimalPdf(QStringLiteral("converted ") + QFileInfo(document).fileName()));
    }
    if (!busyFile.isEmpty())
        QFile::remove(busyFile);
    return config.value(QStringLiteral("FAKE_SOFFICE_EXIT"), QStringLiteral("0")).toInt();
}
