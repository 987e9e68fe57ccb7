/*
 * Downloads, verifies, unpacks and installs an application update in two stages. prepare() retries
 * downloadAndExtract() up to kAttempts times; each attempt fetches the package, has
 * verifyPackage() check a detached ".sig" file against the public key and version, unpacks into a
 * private staging folder, finds the new program and, on Windows, compares code signers. Only
 * success sets m_preparedProgram and the Extracted state. applyAndRestart() requires that state;
 * it writes a helper script, starts it detached and ends the process. Every stage reports through
 * set(), and after each await a QPointer check turns a destroyed updater into a "cancelled"
 * failure.
 */
#include "update/in_app_updater.h"

#include "net/http_engine.h"
#include "platform/app_info.h"
#include "platform/app_paths.h"
#include "platform/async.h"
#include "platform/private_files.h"
#include "platform/process_runner.h"
#include "platform/update_code_signature.h"
#include "update/package_archive.h"
#include "update/package_download.h"
#include "update/package_signature.h"
#include "update/update_failure.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFuture>
#include <QPromise>
#include <QTemporaryDir>
#include <QThreadPool>
#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotimer.h>

namespace vantrel::update {

namespace {

#if defined(Q_OS_WIN)
// These are plain constants rather than #if blocks, so both sides of every platform branch below
// are compiled on every platform.
constexpr bool kWindows = true;
#else
constexpr bool kWindows = false;
#endif
#if defined(Q_OS_MACOS)
constexpr bool kMacOs = true;
#else
constexpr bool kMacOs = false;
#endif

// This text is thrown whenever the updater was destroyed while a step was suspended.
const QString kCancelled = QStringLiteral("已取消");

// Runs plain CPU and file work on a worker thread; the result comes back to the caller's thread.
QCoro::Task<QString> onWorker(std::function<QString()> work) {
    // The promise is shared so that it outlives this frame; the pool thread fills it while the
    // coroutine waits on its future.
    auto promise = std::make_shared<QPromise<QString>>();
    QFuture<QString> future = promise->future();
    promise->start();
    QThreadPool::globalInstance()->start([promise, work = std::move(work)] {
        promise->addResult(work());
        promise->finish();
    });
    co_return co_await future;
}

QString megabytes(qint64 bytes) {
    // Divides by 1048576 (1024²), so 5242880 bytes give "5.0".
    return QString::number(double(bytes) / 1048576.0, 'f', 1);
}

QUrl signatureUrl(const QUrl& package) {
    QUrl sig = package;
    // Only the path changes and any query stays: ".../app.zip?t=1" becomes ".../app.zip.sig?t=1".
    sig.setPath(package.path() + QStringLiteral(".sig"));
    return sig;
}

} // namespace

UpdaterEnvironment UpdaterEnvironment::current() {
    UpdaterEnvironment env;
    env.executablePath = platform::executablePath();
    env.processId = platform::processId();
    env.tempDir = platform::tempDir();
    // Exit is held as a callable, and applyWindows() calls it once the script has started.
    env.exit = [](int code) { platform::exitProcess(code); };
    // This may be empty; prepare() then refuses to download anything.
    env.publicKey = updatePublicKey();
    return env;
}

InAppUpdater::InAppUpdater(QObject* parent) : QObject(parent), m_env(UpdaterEnvironment::current()) {}

InAppUpdater::~InAppUpdater() = default;

// Every state change passes through here and emits changed(); a progress of -1 means the total
// size is unknown.
void InAppUpdater::set(UpdaterState state, std::optional<QString> message, double progress) {
    m_state = state;
    m_message = std::move(message);
    m_progress = progress;
    emit changed();
}

QString InAppUpdater::currentExeName() const {
    QString name = QFileInfo(m_env.executablePath).fileName();
    // Only on Windows is a case-insensitive ".exe" stripped, so "Vantrel.EXE" becomes "Vantrel";
    // locateExtracted() adds the extension back.
    if (kWindows && name.endsWith(QLatin1String(".exe"), Qt::CaseInsensitive))
        name.chop(4);
    return name;
}

QCoro::Task<> InAppUpdater::prepare(api::AppVersionInfo info) {
    QPointer<InAppUpdater> self(this);
    const QString url = info.url.value_or(QString()).trimmed();
    if (url.isEmpty()) {
        const QString text = QStringLiteral("无当前平台下载地址");
        set(UpdaterState::Error, text, 0);
        throw UpdateFailure(text);
    }
    if (!m_env.publicKey) {
        // Nothing can be verified, so nothing is downloaded.
        const QString text = QStringLiteral("更新准备失败：未配置更新签名公钥，无法验证更新包");
        set(UpdaterState::Error, text, 0);
        throw UpdateFailure(text);
    }

    // The first attempt starts at once; each retry waits retryDelay first and reports "attempt n
    // of kAttempts".
    for (int attempt = 1; attempt <= kAttempts; ++attempt) {
        if (attempt == 1) {
            set(UpdaterState::Downloading, QStringLiteral("开始下载更新包…"), 0);
        } else {
            set(UpdaterState::Downloading,
                QStringLiteral("下载失败，第 %1/%2 次重试…").arg(attempt).arg(kAttempts), 0);
            co_await QCoro::sleepFor(m_timings.retryDelay);
            if (!self)
                throw UpdateFailure(kCancelled);
        }
        // The failure is kept instead of handled in the catch block so that the destroyed-updater
        // check below runs first and a cancellation wins over the download's own error.
        std::exception_ptr failure;
        try {
            co_await downloadAndExtract(url, info.version);
        } catch (...) {
            failure = std::current_exception();
        }
        if (!self)
            throw UpdateFailure(kCancelled);
        if (!failure)
            co_return;
        // Earlier failures are dropped and retried; only the last one's text reaches the state,
        // and that exception is rethrown to the caller.
        if (attempt == kAttempts) {
            set(UpdaterState::Error, QStringLiteral("更新准备失败：") + errorText(failure), 0);
            std::rethrow_exception(failure);
        }
    }
}

QCoro::Task<> InAppUpdater::downloadAndExtract(QString url, QString version) {
    QPointer<InAppUpdater> self(this);
    const QUrl packageUrl(url);
    net::HttpRequest request;
    request.url = packageUrl;
    request.headTimeout = m_timings.headTimeout;
    request.stallTimeout = m_timings.stallTimeout;

    // For example, 3 MB received of 10 MB announced shows "30%" with progress 0.3; min() caps
    // progress at 1 if more arrives than announced.
    std::function<void(qint64, std::optional<qint64>)> onChunk = [this](qint64 received,
                                                                        std::optional<qint64> size) {
        if (size && *size > 0) {
            set(UpdaterState::Downloading, QStringLiteral("下载中 %1%").arg(received * 100 / *size),
                std::min(1.0, double(received) / double(*size)));
        } else {
            set(UpdaterState::Downloading, QStringLiteral("下载中 %1 MB").arg(megabytes(received)), -1);
        }
    };
    DownloadResult got = co_await download(request, this, std::move(onChunk));
    if (!self)
        throw UpdateFailure(kCancelled);

    const std::optional<qint64> size = got.head ? got.head->contentLength : std::nullopt;
    // This dereferences size, so it is only built where size is known to be positive.
    const auto incomplete = [&] {
        return UpdateFailure(
            QStringLiteral("下载不完整（实收 %1 / 应得 %2 字节）").arg(got.received).arg(*size));
    };
    // A non-200 status is reported before any transport error.
    if (got.head && got.head->status != 200)
        throw UpdateFailure(QStringLiteral("下载失败 HTTP %1").arg(got.head->status));
    if (got.error) {
        // A body that broke off before its announced end is reported as what it is.
        if (got.head && size && *size > 0 && got.received < *size &&
            got.error->kind() != net::NetworkError::Kind::Cancelled)
            throw incomplete();
        throw *got.error;
    }
    if (!got.head)
        throw UpdateFailure(QStringLiteral("下载失败：服务器没有响应"));
    // The byte count must match exactly, so a body longer than announced is refused too.
    if (size && *size > 0 && got.received != *size)
        throw incomplete();

    QByteArray package = std::move(got.body);
    // On every platform: the detached signature over the package and the announced version.
    co_await verifyPackage(packageUrl, package, version);
    if (!self)
        throw UpdateFailure(kCancelled);

    set(UpdaterState::Downloading, QStringLiteral("解压中…"), 1);
    QString why;
    const QString privateDir = platform::privateDirIn(m_env.tempDir, &why);
    if (privateDir.isEmpty())
        throw UpdateFailure(QStringLiteral("无法创建临时目录：") + why);
    // QTemporaryDir replaces the XXXXXX with a unique suffix inside the private folder.
    QTemporaryDir staging(QDir(privateDir).filePath(QStringLiteral("vantrel_update_XXXXXX")));
    if (!staging.isValid())
        throw UpdateFailure(QStringLiteral("无法创建临时目录：") + staging.errorString());
    // The folder must outlive this coroutine, because applyWindows() hands the prepared program's
    // folder to the script as its stage.
    staging.setAutoRemove(false);
    const QString folder = staging.path();
    m_stagingFolder = folder;
    emit changed();
    // A refused package leaves nothing staged.
    const auto refuse = [&](const QString& text) {
        QDir(folder).removeRecursively();
        if (self) {
            m_stagingFolder.reset();
            emit changed();
        }
        return UpdateFailure(text);
    };

    // The package and folder are captured by value because the lambda runs on a pool thread.
    std::function<QString()> unpack = [package, folder] { return unpackArchive(package, folder); };
    QString unpackError = co_await onWorker(std::move(unpack));
    if (!self) {
        QDir(folder).removeRecursively();
        throw UpdateFailure(kCancelled);
    }
    if (!unpackError.isEmpty())
        throw refuse(unpackError);

    // Without a program matching the running executable's name, the staged files are discarded.
    std::optional<QString> program = locateExtracted(folder);
    if (!program)
        throw refuse(QStringLiteral("更新包结构异常：未找到可执行程序"));
    // The release records its files, so that a later update removes only what came from it.
    const QString listError = writeInstalledFiles(QFileInfo(*program).absolutePath());
    if (!listError.isEmpty())
        throw refuse(listError);

    if (kWindows) {
        // In addition, the new program must be signed by the publisher of the running one.
        bool trusted = co_await platform::sameSignerCodeSignature(*program, m_env.executablePath, privateDir);
        if (!self) {
            QDir(folder).removeRecursively();
            throw UpdateFailure(kCancelled);
        }
        if (!trusted)
            throw refuse(QStringLiteral("更新包签名校验失败：新程序没有本软件发布者的有效签名"));
    }

    // This is set last, only after every check has passed, so applyAndRestart() refuses anything
    // less.
    m_preparedProgram = program;
    set(UpdaterState::Extracted, QStringLiteral("更新已就绪，即将自动重启生效"), 1);
}

QCoro::Task<> InAppUpdater::verifyPackage(QUrl packageUrl, QByteArray package, QString version) {
    QPointer<InAppUpdater> self(this);
    net::HttpRequest request;
    request.url = signatureUrl(packageUrl);
    request.headTimeout = m_timings.headTimeout;
    request.stallTimeout = m_timings.stallTimeout;
    std::function<void(qint64, std::optional<qint64>)> noProgress;
    // kMaxSignatureBytes caps the download, and an oversized body is reported through tooLarge.
    DownloadResult sig = co_await download(request, this, std::move(noProgress), kMaxSignatureBytes);
    if (!self)
        throw UpdateFailure(kCancelled);
    if (sig.head && sig.head->status != 200)
        throw UpdateFailure(QStringLiteral("下载更新包签名失败 HTTP %1").arg(sig.head->status));
    if (sig.tooLarge)
        throw UpdateFailure(
            QStringLiteral("更新包签名校验失败：签名文件超过 %1 字节").arg(kMaxSignatureBytes));
    if (sig.error)
        throw *sig.error;
    // Hashing a large package is plain CPU work: off the UI thread.
    std::function<QString()> check = [package, version, signature = sig.body,
                                      key = m_env.publicKey.value_or(QByteArray())] {
        // A non-empty string stands for a failed check, since onWorker() returns only a QString;
        // the text itself is never shown.
        return verifyUpdatePackage(package, version, signature, key) ? QString() : QStringLiteral("invalid");
    };
    QString verdict = co_await onWorker(std::move(check));
    if (!self)
        throw UpdateFailure(kCancelled);
    if (!verdict.isEmpty())
        throw UpdateFailure(QStringLiteral("更新包签名校验失败"));
}

std::optional<QString> InAppUpdater::locateExtracted(const QString& stagingFolder) const {
    // On Windows the name is matched case-insensitively with ".exe"; elsewhere it is matched
    // exactly, and the macOS flag is passed on.
    if (kWindows)
        return locateProgram(stagingFolder, currentExeName() + QStringLiteral(".exe"), Qt::CaseInsensitive);
    return locateProgram(stagingFolder, currentExeName(), Qt::CaseSensitive, kMacOs);
}

QCoro::Task<> InAppUpdater::applyAndRestart() {
    // prepare() must have succeeded first.
    if (!m_preparedProgram)
        throw UpdateFailure(QStringLiteral("未准备好更新"));
    QPointer<InAppUpdater> self(this);
    set(UpdaterState::Applying, QStringLiteral("正在安装更新…"), 1);
    std::exception_ptr failure;
    try {
        // applyWindows() serves every platform and chooses PowerShell or a shell script by
        // kWindows.
        co_await applyWindows();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure)
        co_return;
    // The state is updated only while the updater still exists; the failure is rethrown either
    // way.
    if (self)
        set(UpdaterState::Error,
            QStringLiteral("更新失败：") + errorText(failure) + QStringLiteral("（已自动回滚）"), 0);
    std::rethrow_exception(failure);
}

QCoro::Task<> InAppUpdater::applyWindows() {
    UpdateScriptParams params;
    // The install directory is the running executable's folder, and the stage is the prepared
    // program's folder, both in native separators.
    params.install = QDir::toNativeSeparators(QFileInfo(m_env.executablePath).absolutePath());
    params.stage = QDir::toNativeSeparators(QFileInfo(*m_preparedProgram).absolutePath());
    params.exeName = currentExeName();
    params.parentPid = m_env.processId;

    // The script and its log lie in this user's private folder, the script in a file made for it.
    QString why;
    const QString privateDir = platform::privateDirIn(m_env.tempDir, &why);
    if (privateDir.isEmpty())
        throw UpdateFailure(QStringLiteral("无法写入更新脚本：") + why);
    // The millisecond timestamp names the script; the extension follows the platform.
    const QString scriptPath =
        QDir(privateDir)
            .filePath(QStringLiteral("vantrel_updater_%1%2")
                          .arg(QDateTime::currentMSecsSinceEpoch())
                          .arg(kWindows ? QStringLiteral(".ps1") : QStringLiteral(".sh")));
    {
        QFile file;
        if (!platform::createNewFile(file, scriptPath))
            throw UpdateFailure(QStringLiteral("无法写入更新脚本：") + file.errorString());
        // Windows PowerShell reads a script without a byte-order mark in the legacy code page.
        if (kWindows)
            file.write("\xEF\xBB\xBF");
        const QByteArray text =
            (kWindows ? powershellScript(m_timings.script) : shellScript(m_timings.script)).toUtf8();
        // A short write or a failed flush both abort, so the script is never started half written.
        if (file.write(text) != text.size() || !file.flush())
            throw UpdateFailure(QStringLiteral("无法写入更新脚本：") + file.errorString());
    }

    const ScriptLaunch launch = kWindows ? powershellLaunch(QDir::toNativeSeparators(scriptPath), params)
                                         : shellLaunch(scriptPath, params);
    // The script runs detached, with the private folder as its working directory.
    if (!platform::startDetached(launch.program, launch.arguments, privateDir))
        throw UpdateFailure(QStringLiteral("无法启动更新脚本"));

    // The script waits for this process; end it even if the updater goes away meanwhile.
    const auto exit = m_env.exit;
    // There is no self check after this wait: the copied exit runs either way, and an empty
    // callable leaves the process running.
    co_await QCoro::sleepFor(m_timings.exitDelay);
    if (exit)
        exit(0);
}

} // namespace vantrel::update
