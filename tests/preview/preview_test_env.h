#pragma once

// A private application-support and temporary folder for one test, with helpers to put the
// stand-in office program where the converter looks for it.

#include "preview/lo_installer.h"
#include "preview/office_converter.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <exception>
#include <optional>
#include <qcoro/qcorotask.h>

namespace vantrel::test {

// What a task ended with: its value or its failure.
template <typename T> struct Awaited {
    std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> value;
    std::exception_ptr error;
    QString errorText() const {
        try {
            if (error)
                std::rethrow_exception(error);
        } catch (const std::exception& e) {
            return QString::fromUtf8(e.what());
        }
        return {};
    }
};

// Runs the event loop until the task ends (QCoro::waitFor does not report failures).
template <typename T> Awaited<T> awaitTask(QCoro::Task<T> task, int timeoutMs = 30000) {
    Awaited<T> out;
    bool done = false;
    QEventLoop loop;
    auto run = [](QCoro::Task<T> t, Awaited<T>& o, bool& d, QEventLoop& l) -> QCoro::Task<> {
        try {
            if constexpr (std::is_void_v<T>) {
                co_await std::move(t);
                o.value = true;
            } else {
                o.value.emplace(co_await std::move(t));
            }
        } catch (...) {
            o.error = std::current_exception();
        }
        d = true;
        l.quit();
    };
    run(std::move(task), out, done, loop);
    if (!done) {
        QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
        loop.exec();
    }
    if (!done)
        qFatal("a task did not end within %d ms", timeoutMs);
    return out;
}

class PreviewTestEnv {
public:
    PreviewTestEnv() {
        // A blank in the path checks that paths reach the program and the profile URL intact.
        appSupport = dir.filePath(QStringLiteral("app support"));
        temp = dir.filePath(QStringLiteral("tmp"));
        QDir().mkpath(appSupport);
        QDir().mkpath(temp);
        qputenv("VANTREL_APP_SUPPORT_DIR", appSupport.toUtf8());
        qputenv("VANTREL_TEMP_DIR", temp.toUtf8());
        recordFile = dir.filePath(QStringLiteral("runs.jsonl"));
        auto& s = preview::OfficeConverter::settings();
        s = {};
        s.suiteParents = {}; // never the machine's own suite
        s.programDir = dir.filePath(QStringLiteral("bin"));
        preview::LoInstaller::timings() = {};
        preview::LoInstaller::cancelRequested().clear();
    }
    ~PreviewTestEnv() {
        qunsetenv("VANTREL_APP_SUPPORT_DIR");
        qunsetenv("VANTREL_TEMP_DIR");
    }

    static QString testProgram(const QString& name) {
        return QDir(qEnvironmentVariable("VANTREL_TEST_PROGRAMS")).filePath(QStringLiteral("fake-") + name);
    }

    // Copies the stand-in office program into folder + program + soffice; it records its runs to
    // recordFile and plays `config` (FAKE_SOFFICE_* without the prefix).
    QString installFakeSuite(const QString& folder, const QMap<QString, QString>& config = {}) {
        const QString exe = preview::LoInstaller::exeIn(folder);
        QDir().mkpath(QFileInfo(exe).absolutePath());
        QFile::remove(exe);
        if (!QFile::copy(testProgram(QStringLiteral("soffice")), exe))
            qWarning() << "cannot copy the stand-in suite";
        configureFakeSuite(folder, config);
        return exe;
    }
    void configureFakeSuite(const QString& folder, const QMap<QString, QString>& config) {
        QFile env(QFileInfo(preview::LoInstaller::exeIn(folder)).absolutePath() +
                  QStringLiteral("/fake-soffice.env"));
        if (!env.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return;
        env.write("FAKE_SOFFICE_RECORD=" + recordFile.toUtf8() + "\n");
        for (auto it = config.cbegin(); it != config.cend(); ++it)
            env.write("FAKE_SOFFICE_" + it.key().toUtf8() + "=" + it.value().toUtf8() + "\n");
    }
    QString installerFolder() const { return QDir(appSupport).filePath(QStringLiteral("libreoffice")); }

    QList<QJsonObject> runs() const {
        QList<QJsonObject> out;
        QFile f(recordFile);
        if (!f.open(QIODevice::ReadOnly))
            return out;
        for (const QByteArray& line : f.readAll().split('\n'))
            if (!line.trimmed().isEmpty())
                out << QJsonDocument::fromJson(line).object();
        return out;
    }

    QString writeFile(const QString& name, const QByteArray& content) {
        const QString path = QDir(dir.path()).filePath(name);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(content);
        return path;
    }

    QTemporaryDir dir;
    QString appSupport;
    QString temp;
    QString recordFile;
};

} // namespace vantrel::test
