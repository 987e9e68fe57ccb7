/*
 * Converts office documents to PDF by running the suite headless as a child process, one
 * conversion at a time. convertToPdf first finds a suite program: the installer's copy, then one
 * beside the program or under the configured parent folders, or else an installation through
 * LoInstaller. It then takes the process-wide lock, looks for a cached PDF named by cacheKey, and
 * otherwise runs the suite into a fresh temporary folder under the cache. A failed run is retried
 * once with another suite program when sofficePath now names one. The PDF is made owner-only
 * before it is renamed into the cache.
 */
#include "preview/office_converter.h"

#include "platform/app_paths.h"
#include "platform/private_files.h"
#include "platform/process_runner.h"
#include "preview/lo_unavailable.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QUrl>

namespace vantrel::preview {

namespace {

// Conversions share one profile folder, which the suite does not allow to be used twice at once.
AsyncLock& conversionLock() {
    static auto* lock = new AsyncLock; // lives as long as the process
    return *lock;
}

// On Windows only a folder named exactly "libreoffice", in any letter case, counts; elsewhere any
// name that starts with it does, so "LibreOffice" and "libreoffice24" both match.
bool isSuiteFolderName(const QString& name) {
#ifdef Q_OS_WIN
    return name.compare(QLatin1String("libreoffice"), Qt::CaseInsensitive) == 0;
#else
    // Also the versioned folders of the upstream packages, such as /opt/libreoffice7.6.
    return name.startsWith(QLatin1String("libreoffice"), Qt::CaseInsensitive);
#endif
}

// Gives the path only when it names a regular file; a folder or a missing path gives none.
std::optional<QString> existing(const QString& path) {
    if (QFileInfo(path).isFile())
        return path;
    return std::nullopt;
}

struct RunOutcome {
    platform::RunResult result;
    std::optional<QString> pdf; // what the run wrote into its fresh output folder
};

// Looks first for the document's complete base name with ".pdf": "report.v2.docx" gives
// "report.v2.pdf". Failing that, the first PDF in name order in the folder is taken; the result is
// empty when there is none.
QString pdfIn(const QDir& folder, const QString& document) {
    const QString expected = folder.filePath(QFileInfo(document).completeBaseName() + QStringLiteral(".pdf"));
    if (QFileInfo(expected).isFile())
        return expected;
    // The suite may name its output differently; the folder holds only this run's files.
    for (const QFileInfo& entry : folder.entryInfoList(QDir::Files, QDir::Name)) {
        if (entry.fileName().endsWith(QLatin1String(".pdf"), Qt::CaseInsensitive))
            return entry.filePath();
    }
    return {};
}

// Runs one conversion of `document` into `out` and waits for it. The profile is "lo_profile" in
// the cache folder, passed as a file URL, which is why callers hold the conversion lock. Failure
// to start and a timeout throw. Any other exit is returned, with `pdf` set only after exit code 0
// and only when a PDF was found, so the caller can decide whether to retry.
QCoro::Task<RunOutcome> runSuite(QString engine, QString document, QString cache, QTemporaryDir& out) {
    const QString profile = QDir(cache).filePath(QStringLiteral("lo_profile"));
    const QStringList arguments = {
        QStringLiteral("--headless"),
        QStringLiteral("--convert-to"),
        QStringLiteral("pdf"),
        QStringLiteral("--outdir"),
        QDir::toNativeSeparators(out.path()),
        QStringLiteral("-env:UserInstallation=") + QUrl::fromLocalFile(profile).toString(QUrl::FullyEncoded),
        document,
    };
    platform::RunOptions options;
    options.extraEnvironment.insert(QStringLiteral("SAL_USE_VCLPLUGIN"), QStringLiteral("svp"));
    options.timeout = OfficeConverter::settings().runTimeout;
    RunOutcome outcome;
    auto running = platform::runToCompletion(engine, arguments, options);
    outcome.result = co_await std::move(running);
    if (!outcome.result.started)
        throw std::runtime_error(
            QStringLiteral("无法启动 LibreOffice：%1").arg(outcome.result.error).toStdString());
    // The limit is reported in whole seconds: the default 90000 ms reads as 90.
    if (outcome.result.timedOut)
        throw std::runtime_error(
            QStringLiteral("LibreOffice 转 PDF 超时（超过 %1 秒）")
                .arg(std::chrono::duration_cast<std::chrono::seconds>(options.timeout).count())
                .toStdString());
    if (outcome.result.exitCode == 0) {
        const QString pdf = pdfIn(QDir(out.path()), document);
        if (!pdf.isEmpty())
            outcome.pdf = pdf;
    }
    co_return outcome;
}

} // namespace

// One process-wide instance; changes made through the returned reference apply to every later
// lookup and run.
OfficeConverter::Settings& OfficeConverter::settings() {
    static Settings s;
    return s;
}

QStringList OfficeConverter::defaultSuiteParents() {
#ifdef Q_OS_WIN
    return {QStringLiteral("C:\\Program Files"), QStringLiteral("C:\\Program Files (x86)")};
#elif defined(Q_OS_MACOS)
    return {QStringLiteral("/Applications")};
#else
    return {QStringLiteral("/usr/lib"), QStringLiteral("/usr/local/lib"), QStringLiteral("/opt")};
#endif
}

const QStringList& OfficeConverter::officeExts() {
    static const QStringList exts = {
        QStringLiteral("doc"), QStringLiteral("docx"), QStringLiteral("xls"), QStringLiteral("xlsx"),
        QStringLiteral("ppt"), QStringLiteral("pptx"), QStringLiteral("odt"), QStringLiteral("ods"),
        QStringLiteral("odp"), QStringLiteral("rtf"),  QStringLiteral("csv"), QStringLiteral("txt"),
    };
    return exts;
}

bool OfficeConverter::isOffice(const QString& path) {
    return officeExts().contains(QFileInfo(path).suffix().toLower());
}

QString OfficeConverter::cacheDir(QString* error) {
    return platform::appSupportSubdir(QStringLiteral("office_preview_cache"), error);
}

// Does nothing when the folder is missing or cannot be made private. Only the folder's own entries
// are visited, not subfolders, and hidden and system files are included.
void OfficeConverter::tightenCache() {
    const QString dir = platform::joinPath(platform::appSupportDir(), QStringLiteral("office_preview_cache"));
    if (!QFileInfo(dir).isDir() || !platform::ensurePrivateDir(dir))
        return;
    for (const QFileInfo& entry : QDir(dir).entryInfoList(QDir::Files | QDir::Hidden | QDir::System))
        platform::restrictToOwner(entry.filePath()); // a link is left alone
}

// A 2048-byte "a.docx" last changed at 5000 ms gives "a.docx-2048-5000". A new size or time gives
// a new key, so an edited document is converted again, while documents with the same name, size
// and time share one copy.
QString OfficeConverter::cacheKey(const QString& path) {
    const QFileInfo info(path);
    const bool exists = info.exists();
    const qint64 size = exists ? info.size() : 0;
    const qint64 time = exists ? info.lastModified().toMSecsSinceEpoch() : 0;
    return QStringLiteral("%1-%2-%3").arg(info.fileName()).arg(size).arg(time);
}

// Search order: programDir/data/libreoffice, then each suiteParents folder in turn, looking at its
// suite-named subfolders in unsorted directory order. The first folder holding the program file
// wins; missing parents are skipped.
std::optional<QString> OfficeConverter::systemSoffice() {
    QString programDir = settings().programDir;
    if (programDir.isEmpty())
        programDir = QCoreApplication::applicationDirPath();
    const QString besideProgram = platform::joinPath(platform::joinPath(programDir, QStringLiteral("data")),
                                                     QStringLiteral("libreoffice"));
    if (auto exe = existing(LoInstaller::exeIn(besideProgram)))
        return exe;

    for (const QString& parent : settings().suiteParents) {
        const QDir dir(parent);
        if (!dir.exists())
            continue;
        for (const QFileInfo& entry : dir.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Unsorted)) {
            if (!isSuiteFolderName(entry.fileName()))
                continue;
            if (auto exe = existing(LoInstaller::exeIn(entry.filePath())))
                return exe;
        }
    }
    return std::nullopt;
}

// The installer's copy is preferred over any suite found on the system.
std::optional<QString> OfficeConverter::sofficePath() {
    if (auto exe = LoInstaller::installedPath())
        return exe;
    return systemSoffice();
}

// When a suite is found, "ready" is the only stage reported and nothing is installed; otherwise
// the callbacks go to LoInstaller::ensure, whose result or exception is passed on.
QCoro::Task<std::optional<QString>> OfficeConverter::ensureEngine(ProgressCallback onProgress,
                                                                  StageCallback onStage) {
    if (auto exe = sofficePath()) {
        if (onStage)
            onStage(QStringLiteral("ready"));
        co_return exe;
    }
    auto installing = LoInstaller::ensure(std::move(onProgress), std::move(onStage));
    co_return co_await std::move(installing);
}

QCoro::Task<QString> OfficeConverter::convertToPdf(QString path, ProgressCallback onProgress,
                                                   StageCallback onStage) {
    // The engine is found, and possibly installed, before the conversion lock is taken, so a long
    // download does not hold the lock.
    auto finding = ensureEngine(std::move(onProgress), std::move(onStage));
    const std::optional<QString> engine = co_await std::move(finding);
    if (!engine)
        throw LoUnavailable(
            QStringLiteral("未找到文档引擎（LibreOffice），且无法下载。可改用其他应用打开。"));

    auto locking = conversionLock().acquire();
    co_await std::move(locking);
    // The lock, already acquired, is held by `holder` for the rest of the conversion, so only one
    // run at a time uses the shared profile and the cache.
    AsyncLock::Holder holder(&conversionLock());

    QString why;
    const QString cache = cacheDir(&why);
    if (cache.isEmpty())
        throw std::runtime_error(QStringLiteral("无法使用预览缓存文件夹：%1").arg(why).toStdString());
    const QString target = QDir(cache).filePath(cacheKey(path) + QStringLiteral(".pdf"));
    // A cached copy is returned without running the suite.
    if (QFileInfo(target).isFile())
        co_return target;

    // An absolute path can never be taken for one of the suite's options.
    const QString document = QFileInfo(path).absoluteFilePath();
    // Each run writes into a folder of its own, so its PDF is never another document's.
    QTemporaryDir firstOut(QDir(cache).filePath(QStringLiteral("convert-XXXXXX")));
    if (!firstOut.isValid())
        throw std::runtime_error(
            QStringLiteral("无法创建转换文件夹：%1").arg(firstOut.errorString()).toStdString());
    auto firstRun = runSuite(*engine, document, cache, firstOut);
    const RunOutcome first = co_await std::move(firstRun);

    std::optional<QString> pdf = first.pdf;
    QTemporaryDir secondOut(QDir(cache).filePath(QStringLiteral("convert-XXXXXX")));
    // A non-zero exit is retried once, and only when sofficePath now names a different program and
    // the second folder could be created. An exception from that run is logged and counts as a
    // failure. Without a successful second run, the error carries the first run's exit code and
    // standard error.
    if (first.result.exitCode != 0) {
        qWarning().noquote() << "[office] conversion failed with exit code" << first.result.exitCode;
        const std::optional<QString> other = sofficePath();
        std::optional<RunOutcome> second;
        if (other && *other != *engine && secondOut.isValid()) {
            try {
                auto secondRun = runSuite(*other, document, cache, secondOut);
                second = co_await std::move(secondRun);
            } catch (const std::exception& e) {
                qWarning().noquote() << "[office] second suite failed:" << e.what();
            }
        }
        if (!second || second->result.exitCode != 0)
            throw std::runtime_error(QStringLiteral("LibreOffice 转 PDF 失败（退出码 %1）：%2")
                                         .arg(first.result.exitCode)
                                         .arg(QString::fromUtf8(first.result.standardError).trimmed())
                                         .toStdString());
        pdf = second->pdf;
    }
    // A run can exit with 0 and still leave no PDF; then no cached copy is made.
    if (!pdf)
        throw std::runtime_error("LibreOffice 未生成 PDF（按需下载的引擎可能不完整）");

    // The copy is the user's alone before it takes its name in the cache.
    QFile::remove(target);
    // QFile::rename does not replace an existing file, which is why any old copy is removed just
    // before.
    if (!platform::restrictToOwner(*pdf) || !QFile::rename(*pdf, target))
        throw std::runtime_error(QStringLiteral("无法写入预览缓存 %1").arg(target).toStdString());
    // Both temporary folders are removed, with whatever is left in them, when the coroutine ends;
    // the renamed PDF has already left its folder.
    co_return target;
}

} // namespace vantrel::preview
