/*
 * Installs the office-suite engine on demand. It fetches a manifest from the distribution server,
 * downloads the platform's package into a private temporary file with progress and cancellation,
 * checks its sha256, unpacks it beside the install root and swaps it into place, then writes
 * installed.json. `ensure` shares one running InstallJob, held by `runningJob()`, among every
 * concurrent caller. Each caller connects to the job's stage and progress signals and waits for
 * its finished signal. Hashing and unpacking run on a worker thread through `onWorker`, while the
 * download waits on the stream's signals through a queued Wakeup. Cancelling goes through the
 * process-wide CancelFlag.
 */
#include "preview/lo_installer.h"

#include "api/json.h"
#include "net/http_engine.h"
#include "platform/app_paths.h"
#include "platform/dist_server.h"
#include "platform/private_files.h"
#include "preview/lo_unavailable.h"
#include "preview/package_files.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QtConcurrent/QtConcurrentRun>
#include <nlohmann/json.hpp>
#include <qcoro/qcorofuture.h>
#include <qcoro/qcorosignal.h>

#include <memory>

namespace vantrel::preview {

using Json = nlohmann::ordered_json;

namespace {

// The member's text form: "" when missing or null.
QString textOf(const Json& entry, const char* key) {
    // Non-string values give their JSON text: a version written as the number 7 becomes "7", while
    // the string "7.6" becomes 7.6 without quotes.
    auto it = entry.find(key);
    if (it == entry.end() || it->is_null())
        return {};
    if (it->is_string())
        return QString::fromStdString(it->get<std::string>());
    return QString::fromStdString(it->dump());
}

// Reads a reply body as text in the character set it declares.
std::optional<QString> decodeBody(const QByteArray& body, const QByteArray& contentType) {
    QByteArray charset;
    QByteArray mime;
    // For `application/json; charset="utf-8"`, the mime is "application/json" and the charset is
    // utf-8 once its surrounding quotes are stripped.
    const QList<QByteArray> parts = contentType.split(';');
    if (!parts.isEmpty())
        mime = parts.first().trimmed().toLower();
    for (int i = 1; i < parts.size(); ++i) {
        const QByteArray p = parts[i].trimmed();
        // The parameter name matches in any case, and mid(8) skips the eight characters of
        // "charset=". When several charset parameters appear, the last one wins.
        if (p.toLower().startsWith("charset=")) {
            charset = p.mid(8).trimmed();
            if (charset.size() >= 2 && charset.startsWith('"') && charset.endsWith('"'))
                charset = charset.mid(1, charset.size() - 2);
        }
    }
    // Without a declared charset, JSON is read as UTF-8 and anything else as Latin-1, which
    // accepts every byte.
    if (charset.isEmpty()) {
        if (mime == "application/json")
            return QString::fromUtf8(body);
        return QString::fromLatin1(body);
    }
    QStringDecoder decoder(charset.constData());
    // An unknown charset name or bytes that do not decode give none, which `fetchManifest` treats
    // as having no manifest.
    if (!decoder.isValid())
        return std::nullopt;
    QString text = decoder(body);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

// Wakes the waiting download from the event loop, after the stream's signal has returned.
class Wakeup : public QObject {
    Q_OBJECT
public:
    // The queued call delivers woken only after control returns to the event loop. So `end()` may
    // fire before `download` reaches its co_await, as on a cancel before start, and the wait still
    // sees the signal.
    void fire() { QMetaObject::invokeMethod(this, &Wakeup::woken, Qt::QueuedConnection); }
signals:
    void woken();
};

// One running installation that every caller of `ensure` waits for.
class InstallJob : public QObject {
    Q_OBJECT
public:
    // `runJob` sets these before emitting finished. A caller that joins after the end reads them
    // without waiting.
    bool done = false;
    std::optional<QString> result;
    std::exception_ptr failure;

signals:
    void stage(const QString& stage);
    void progress(qint64 received, qint64 total);
    void finished();
};

std::shared_ptr<InstallJob>& runningJob() {
    // Empty while no installation runs. `runJob` resets it at the end, so the next `ensure` starts
    // a fresh job.
    static std::shared_ptr<InstallJob> job;
    return job;
}

void removeDir(const QString& path) {
    if (QFileInfo::exists(path))
        QDir(path).removeRecursively();
}

// Runs `fn` on the thread pool. A PackageError's message, or a std::exception's what(), travels
// back as text and is thrown again as PackageError on the awaiting side. A null error string marks
// success.
template <typename Fn> QCoro::Task<QString> onWorker(Fn fn) {
    struct Outcome {
        QString value;
        QString error;
    };
    QFuture<Outcome> running = QtConcurrent::run([fn]() -> Outcome {
        try {
            return {fn(), {}};
        } catch (const PackageError& e) {
            return {{}, e.message()};
        } catch (const std::exception& e) {
            return {{}, QString::fromUtf8(e.what())};
        }
    });
    const Outcome outcome = co_await std::move(running);
    if (!outcome.error.isNull())
        throw PackageError(outcome.error);
    co_return outcome.value;
}

QCoro::Task<> runJob(std::shared_ptr<InstallJob> job) {
    try {
        auto fetching = LoInstaller::fetchManifest();
        const std::optional<LoManifest> manifest = co_await std::move(fetching);
        // Without a manifest the result stays none, and every waiter gets none rather than an
        // error.
        if (manifest) {
            try {
                ProgressCallback progress = [job](qint64 received, qint64 total) {
                    emit job->progress(received, total);
                };
                StageCallback stage = [job](const QString& s) { emit job->stage(s); };
                auto installing = LoInstaller::install(*manifest, std::move(progress), std::move(stage));
                co_await std::move(installing);
            } catch (const LoUnavailable& refusal) {
                qWarning().noquote() << "[office] installation refused:" << refusal.message();
            }
            job->result = LoInstaller::installedPath();
        } else {
            qWarning().noquote() << "[office] no usable office-suite manifest at"
                                 << net::redactedUrl(LoInstaller::manifestUrl());
        }
    } catch (...) {
        // Any other error is kept and thrown again in every caller of `ensure`.
        job->failure = std::current_exception();
    }
    job->done = true;
    // Resets only if the slot still holds this job.
    if (runningJob() == job)
        runningJob().reset();
    emit job->finished();
}

} // namespace

std::optional<LoManifest> LoManifest::fromJsonText(const QByteArray& utf8) {
    const Json doc = api::parseJson(utf8).value_or(Json());
    if (!doc.is_object())
        return std::nullopt;
    const std::string key = LoInstaller::platformKey().toStdString();
    // Uses the entry under the platform key when it is an object, else the whole document as a
    // flat entry. So {"linux":{...}} and a top-level {"version","url","sha256"} both work.
    // Unparseable text yields a null Json and gives none.
    const Json& entry = (doc.contains(key) && doc[key].is_object()) ? doc[key] : doc;
    LoManifest m{textOf(entry, "version"), textOf(entry, "url"), textOf(entry, "sha256")};
    if (!m.usable())
        return std::nullopt;
    return m;
}

LoInstaller::Timings& LoInstaller::timings() {
    static Timings t;
    return t;
}

CancelFlag& LoInstaller::cancelRequested() {
    static auto* flag = new CancelFlag; // lives as long as the process
    return *flag;
}

QString LoInstaller::manifestUrl() {
    return platform::distServerBase() + QStringLiteral("/vantrel/public/lo/manifest.json");
}

QString LoInstaller::root(QString* error) {
    return platform::appSupportSubdir(QStringLiteral("libreoffice"), error);
}

QString LoInstaller::programFileName() {
#ifdef Q_OS_WIN
    return QStringLiteral("soffice.exe");
#else
    return QStringLiteral("soffice");
#endif
}

QString LoInstaller::platformKey() {
#if defined(Q_OS_WIN)
    return QStringLiteral("windows");
#elif defined(Q_OS_MACOS)
    return QStringLiteral("macos");
#else
    return QStringLiteral("linux");
#endif
}

QString LoInstaller::exeIn(const QString& folder) {
    // For example, folder/program/soffice, or soffice.exe on Windows.
    return platform::joinPath(platform::joinPath(folder, QStringLiteral("program")), programFileName());
}

QString LoInstaller::downloadFile() {
    const QString dir = platform::privateTempDir();
    // An empty result makes `download` throw before anything is fetched.
    if (dir.isEmpty())
        return {};
    return platform::joinPath(dir, QStringLiteral("libreoffice-payload.zip.part"));
}

std::optional<QString> LoInstaller::installedPath() {
    const QString folder = root();
    if (folder.isEmpty())
        return std::nullopt;
    const QString exe = exeIn(folder);
    // An installation counts as present when the executable file exists; installed.json is not
    // consulted.
    if (QFileInfo(exe).isFile())
        return exe;
    return std::nullopt;
}

QCoro::Task<std::optional<LoManifest>> LoInstaller::fetchManifest() {
    try {
        net::HttpRequest request;
        request.url = QUrl(manifestUrl());
        request.timeout = timings().manifestTimeout;
        auto fetching = net::HttpEngine::instance().fetch(std::move(request));
        const net::HttpResponse response = co_await std::move(fetching);
        // Any status but 200, a body that does not decode, or JSON without a usable entry gives
        // none. Network errors are logged below and also give none.
        if (response.head.status != 200)
            co_return std::nullopt;
        const std::optional<QString> text = decodeBody(response.body, response.head.header("content-type"));
        if (!text)
            co_return std::nullopt;
        co_return LoManifest::fromJsonText(text->toUtf8());
    } catch (const std::exception& e) {
        qWarning().noquote() << "[office] manifest not read:" << e.what();
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<QString>> LoInstaller::ensure(ProgressCallback onProgress, StageCallback onStage) {
    std::shared_ptr<InstallJob> job = runningJob();
    // The cancel flag is cleared only when no job is running. Otherwise a cancel aimed at the
    // running job would be lost when another caller joins it.
    if (!job)
        cancelRequested().clear();
    // "checking" is reported even when the engine turns out to be installed already.
    if (onStage)
        onStage(QStringLiteral("checking"));
    if (auto exe = installedPath())
        co_return exe;

    const bool starting = !job;
    if (starting) {
        job = std::make_shared<InstallJob>();
        runningJob() = job;
    }
    // This caller hears the running installation's stages and progress until it ends.
    QObject listener;
    if (onStage)
        QObject::connect(job.get(), &InstallJob::stage, &listener, onStage);
    if (onProgress)
        QObject::connect(job.get(), &InstallJob::progress, &listener, onProgress);
    // Only the caller that created the job starts it; joiners just wait.
    if (starting)
        runJob(job);
    // The job may already be done, and waiting on finished then would never resume.
    if (!job->done)
        co_await qCoro(job.get(), &InstallJob::finished);
    if (job->failure)
        std::rethrow_exception(job->failure);
    std::optional<QString> result = job->result; // a copy: every waiting caller gets it
    co_return result;
}

QCoro::Task<> LoInstaller::install(LoManifest manifest, ProgressCallback onProgress, StageCallback onStage) {
    auto stage = [&](const char* s) {
        if (onStage)
            onStage(QString::fromLatin1(s));
    };
    QString why;
    // The temporary folder is checked first to get its reason text. `downloadFile()` alone would
    // only return empty.
    if (platform::privateTempDir(&why).isEmpty())
        throw std::runtime_error(QStringLiteral("无法准备下载文件夹：%1").arg(why).toStdString());
    const QString target = root(&why);
    if (target.isEmpty())
        throw std::runtime_error(QStringLiteral("无法准备安装文件夹：%1").arg(why).toStdString());
    const QString file = downloadFile();
    stage("downloading");
    auto downloading = download(manifest.url, file, onProgress);
    const std::shared_ptr<QFile> package = co_await std::move(downloading);
    // The file goes when the installation ends, however it ends.
    const std::unique_ptr<QFile, void (*)(QFile*)> discard(package.get(), [](QFile* f) {
        f->close();
        f->remove();
    });
    // The stages run in order: downloading, verifying, extracting, done. On a cancel none of the
    // later ones is reported.
    if (cancelRequested().isSet()) {
        // Cancelled after the last chunk arrived.
        cancelRequested().clear();
        co_return;
    }
    stage("verifying");
    auto verifying = verifySha256(package, manifest.sha256);
    co_await std::move(verifying);
    stage("extracting");
    auto unpacking = unzip(package, target);
    co_await std::move(unpacking);

    // The update time is written in ISO form with the local UTC offset.
    const QDateTime now = QDateTime::currentDateTime();
    const Json record = {
        {"version", manifest.version.toStdString()},
        {"sha256", manifest.sha256.toStdString()},
        {"updated", now.toOffsetFromUtc(now.offsetFromUtc()).toString(Qt::ISODate).toStdString()}};
    QFile recordFile(platform::joinPath(target, QStringLiteral("installed.json")));
    const QByteArray text = QByteArray::fromStdString(record.dump(2));
    // A write failure is only logged. The installation still counts, because `installedPath` looks
    // only for the executable.
    if (!recordFile.open(QIODevice::WriteOnly | QIODevice::Truncate) || recordFile.write(text) != text.size())
        qWarning().noquote() << "[office] installed.json not written:" << recordFile.errorString();
    stage("done");
}

QCoro::Task<std::shared_ptr<QFile>> LoInstaller::download(QString url, QString file,
                                                          ProgressCallback onProgress) {
    // A file of this download alone, made afresh: whatever had its name (a leftover of an
    // earlier attempt in the private folder) is removed, and the new one is never a link.
    if (file.isEmpty())
        throw std::runtime_error(std::string("无法写入下载文件：没有私有临时文件夹"));
    QFile::remove(file);
    auto package = std::make_shared<QFile>();
    QFile& out = *package;
    // `createNewFile` fails if something reappeared under the name, so the download never writes
    // through an existing file or link.
    if (!platform::createNewFile(out, file, QIODevice::ReadWrite))
        throw std::runtime_error(
            QStringLiteral("无法写入下载文件 %1：%2").arg(file, out.errorString()).toStdString());

    net::HttpRequest request;
    request.url = QUrl(url);
    request.headTimeout = timings().headTimeout;
    request.stallTimeout = timings().stallTimeout;
    // The stream goes with deleteLater: it may still be inside one of its own signals.
    std::unique_ptr<net::HttpStream, void (*)(net::HttpStream*)> stream(
        net::HttpEngine::instance().open(request), [](net::HttpStream* s) {
            s->cancel();
            s->deleteLater();
        });

    qint64 received = 0;
    // Stays 0 when the reply announces no length, and then the completeness check below is
    // skipped.
    qint64 total = 0;
    bool ended = false;
    std::exception_ptr failure;
    Wakeup wakeup;
    // Only the first end counts, and later signals are ignored. On an error the stream is
    // cancelled so no more chunks arrive.
    auto end = [&](std::exception_ptr error) {
        if (ended)
            return;
        ended = true;
        failure = error;
        if (error)
            stream->cancel();
        wakeup.fire();
    };
    // Consumes the flag, so the next installation does not start cancelled.
    auto cancelled = [] {
        LoInstaller::cancelRequested().clear();
        return std::make_exception_ptr(LoUnavailable(QStringLiteral("已取消下载")));
    };

    QObject::connect(&cancelRequested(), &CancelFlag::raised, &wakeup, [&] { end(cancelled()); });
    QObject::connect(stream.get(), &net::HttpStream::headReceived, &wakeup, [&](const net::HttpHead& head) {
        if (head.status != 200) {
            end(std::make_exception_ptr(
                LoUnavailable(QStringLiteral("引擎下载失败 HTTP %1").arg(head.status))));
            return;
        }
        total = head.contentLength.value_or(0);
    });
    QObject::connect(stream.get(), &net::HttpStream::dataReceived, &wakeup, [&](const QByteArray& chunk) {
        if (ended)
            return;
        // The flag is also checked per chunk, in case it was set without `raised` reaching this
        // connection.
        if (cancelRequested().isSet()) {
            end(cancelled());
            return;
        }
        // A short write, such as on a full disk, ends the download with the file's error text.
        if (out.write(chunk) != chunk.size()) {
            end(std::make_exception_ptr(std::runtime_error(
                QStringLiteral("无法写入下载文件 %1：%2").arg(file, out.errorString()).toStdString())));
            return;
        }
        received += chunk.size();
        if (onProgress)
            onProgress(received, total);
    });
    QObject::connect(stream.get(), &net::HttpStream::finished, &wakeup, [&] { end(nullptr); });
    QObject::connect(stream.get(), &net::HttpStream::failed, &wakeup, [&](const net::NetworkError& error) {
        // A body that broke off before its announced length counts as an incomplete download.
        if (error.kind() == net::NetworkError::Kind::Protocol && total > 0 && received < total) {
            end(nullptr);
            return;
        }
        end(std::make_exception_ptr(error));
    });

    // A cancel raised before this point never opens the connection.
    if (cancelRequested().isSet())
        end(cancelled());
    else
        stream->start();
    co_await qCoro(&wakeup, &Wakeup::woken);

    // A 200 reply whose body was shorter than its Content-Length is refused even if the stream
    // reported finished.
    if (!failure && total >= 1 && received < total)
        failure = std::make_exception_ptr(
            LoUnavailable(QStringLiteral("引擎下载不完整（%1/%2 字节）").arg(received).arg(total)));
    if (!failure && !out.flush())
        failure = std::make_exception_ptr(std::runtime_error(
            QStringLiteral("无法写入下载文件 %1：%2").arg(file, out.errorString()).toStdString()));
    // The partial file is deleted before the error propagates. The stream's deleter runs as the
    // coroutine unwinds.
    if (failure) {
        out.close();
        out.remove();
        std::rethrow_exception(failure);
    }
    co_return package;
}

QCoro::Task<> LoInstaller::verifySha256(std::shared_ptr<QFile> package, QString expected) {
    // The open file is read on a worker thread and touched by nothing else meanwhile.
    auto hashing = onWorker([package] { return sha256OfFile(*package); });
    const QString actual = co_await std::move(hashing);
    // Comparison is case-insensitive, and the manifest's value is trimmed, so an uppercase digest
    // with a trailing space still matches.
    if (actual.toLower() != expected.trimmed().toLower()) {
        package->close();
        package->remove();
        throw LoUnavailable(QStringLiteral("引擎校验失败（sha256 不一致），已丢弃下载文件"));
    }
}

QCoro::Task<> LoInstaller::unzip(std::shared_ptr<QFile> package, QString folder) {
    // Unpack beside the folder and move the result into place only when it is complete, so a
    // half-finished unpack never counts as installed.
    const QString target = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    // For a root of /x/libreoffice, the unpack goes to /x/libreoffice.unpacking and the old
    // installation moves to /x/libreoffice.previous.
    const QString staging = target + QStringLiteral(".unpacking");
    const QString previous = target + QStringLiteral(".previous");
    // Leftovers of an earlier interrupted unpack are removed first, so extraction starts from an
    // empty folder.
    removeDir(staging);
    try {
        auto extracting = onWorker([package, staging] {
            extractZip(*package, staging);
            return QString();
        });
        co_await std::move(extracting);
    } catch (const PackageError& e) {
        removeDir(staging);
        throw LoUnavailable(QStringLiteral("引擎解压失败：") + e.message());
    }
    removeDir(previous);
    // The old installation moves aside first, so the rename of staging into the root has a free
    // name.
    if (QFileInfo::exists(target) && !QDir().rename(target, previous)) {
        removeDir(staging);
        throw std::runtime_error(QStringLiteral("无法替换文件夹 %1").arg(target).toStdString());
    }
    if (!QDir().rename(staging, target)) {
        // Moves the old installation back, so a failed swap leaves the earlier version in place.
        QDir().rename(previous, target);
        removeDir(staging);
        throw std::runtime_error(QStringLiteral("无法移动文件夹 %1").arg(staging).toStdString());
    }
    // The old installation is deleted only after the new one is in place.
    removeDir(previous);
}

} // namespace vantrel::preview

#include "lo_installer.moc"
