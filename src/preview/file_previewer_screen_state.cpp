/*
 * Decides what the preview screen shows and carries out its actions. init finds the file (the
 * local path, or a copy downloaded from the url into the user's private folder), opens it as a PDF
 * directly or after an office-to-PDF conversion, and records any failure; retryEngine runs the
 * conversion again. Members such as m_loading, m_stage, m_error, m_engineNeeded, m_path and
 * m_document form the shared state; every change is announced by changed, and body() derives the
 * whole Body from them on each call. Opening with another program goes through a table of risky
 * extensions that asks for confirmation first.
 */
#include "preview/file_previewer_screen_state.h"

#include "net/http_engine.h"
#include "platform/app_paths.h"
#include "platform/async.h"
#include "platform/launcher.h"
#include "platform/private_files.h"
#include "preview/lo_installer.h"
#include "preview/lo_unavailable.h"
#include "preview/office_converter.h"
#include "preview/pdf_document.h"
#include "ui/image_decoding.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QStringDecoder>

#include <chrono>

namespace vantrel::preview {

namespace {

const QStringList& imageExts() {
    static const QStringList exts = {QStringLiteral("png"), QStringLiteral("jpg"),  QStringLiteral("jpeg"),
                                     QStringLiteral("gif"), QStringLiteral("webp"), QStringLiteral("bmp")};
    return exts;
}

const QStringList& textExts() {
    static const QStringList exts = {QStringLiteral("md"),   QStringLiteral("json"), QStringLiteral("log"),
                                     QStringLiteral("html"), QStringLiteral("xml"),  QStringLiteral("yaml"),
                                     QStringLiteral("yml")};
    return exts;
}

QString pdfErrorText(PdfDocument::Error error) {
    switch (error) {
    case PdfDocument::Error::FileNotFound:
        return QStringLiteral("文件不存在");
    case PdfDocument::Error::InvalidFileFormat:
        return QStringLiteral("不是有效的 PDF 文件");
    case PdfDocument::Error::IncorrectPassword:
    case PdfDocument::Error::UnsupportedSecurityScheme:
        return QStringLiteral("文档受密码保护");
    default:
        return QStringLiteral("未知错误");
    }
}

struct TextRead {
    QString text;
    QString error; // not empty when the file could not be read
};

// Reads the whole file and decodes it strictly as UTF-8: any invalid sequence turns the whole read
// into an error rather than replacement characters.
TextRead readText(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {{}, file.errorString()};
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return {{}, file.errorString()};
    QStringDecoder decoder(QStringDecoder::Utf8);
    QString text = decoder(bytes);
    if (decoder.hasError())
        return {{}, QStringLiteral("文件不是有效的 UTF-8 文本")};
    return {text, {}};
}

// Cuts a long name from the front so that its extension stays.
constexpr int maxNameLength = 180;

} // namespace

// The first matching test wins, pdf before the office check and images before text; the suffix is
// the part after the last dot, lowercased, so report.PDF is a Pdf.
PreviewKind previewKindOf(const QString& path) {
    const QString ext = QFileInfo(path).suffix().toLower();
    if (ext == QLatin1String("pdf"))
        return PreviewKind::Pdf;
    if (OfficeConverter::isOffice(path))
        return PreviewKind::Office;
    if (imageExts().contains(ext))
        return PreviewKind::Image;
    if (textExts().contains(ext))
        return PreviewKind::Text;
    return PreviewKind::Other;
}

FilePreviewerScreenState::FilePreviewerScreenState(QString title, QString localPath, QString url,
                                                   QString downloadUrl, QObject* parent)
    : QObject(parent), m_title(std::move(title)), m_localPath(std::move(localPath)), m_url(std::move(url)),
      m_downloadUrl(std::move(downloadUrl)) {}

FilePreviewerScreenState::~FilePreviewerScreenState() = default;

// The percentage is rounded and is 0 when the total is unknown; e.g. 5242880 of 10485760 bytes
// gives "50%  5.0 / 10.0 MB".
QString FilePreviewerScreenState::progressLine(qint64 received, qint64 total) {
    const qint64 percent = total > 0 ? qRound64(double(received) * 100.0 / double(total)) : 0;
    const double mb = 1048576.0;
    return QStringLiteral("%1%  %2 / %3 MB")
        .arg(percent)
        .arg(double(received) / mb, 0, 'f', 1)
        .arg(double(total) / mb, 0, 'f', 1);
}

QString FilePreviewerScreenState::downloadName(const QString& title, qint64 microsecondsSinceEpoch) {
    QString safe;
    // Works per code point, so a character outside the BMP becomes one underscore, not two; e.g.
    // the title "报告 v2.pdf" at time 42 gives "42____v2.pdf".
    for (const char32_t c : title.toUcs4()) {
        const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                          c == '_' || c == '.' || c == '-';
        safe += keep ? QChar(char16_t(c)) : QChar(u'_');
    }
    if (safe.size() > maxNameLength)
        safe = safe.right(maxNameLength);
    return QString::number(microsecondsSinceEpoch) + QLatin1Char('_') + safe;
}

QCoro::Task<QString> FilePreviewerScreenState::download(QString url) {
    const qint64 now = std::chrono::duration_cast<std::chrono::microseconds>(
                           std::chrono::system_clock::now().time_since_epoch())
                           .count();
    // Copies go into this user's private folder, each in a file created for it alone.
    QString why;
    const QString dir = platform::privateTempDir(&why);
    if (dir.isEmpty())
        throw std::runtime_error(QStringLiteral("无法保存下载的文件：%1").arg(why).toStdString());
    const QString file = platform::joinPath(dir, downloadName(m_title, now));
    net::HttpRequest request;
    request.url = QUrl(url);
    request.timeout = m_timings.downloadTimeout;
    request.maxBodyBytes = 512LL * 1024 * 1024; // a previewed file is held in memory before it is saved
    // The guard notices if the state is deleted while the fetch is pending, as happens when the
    // screen closes.
    const QPointer<FilePreviewerScreenState> guard(this);
    auto fetching = net::HttpEngine::instance().fetch(std::move(request));
    const net::HttpResponse response = co_await std::move(fetching);
    // The screen was closed meanwhile: nothing is kept of a file nobody will see.
    if (!guard)
        co_return QString();
    // Only status 200 is accepted; any other code becomes the preview's error text.
    if (response.head.status != 200)
        throw std::runtime_error(QStringLiteral("下载失败 HTTP %1").arg(response.head.status).toStdString());
    QFile out;
    if (!platform::createNewFile(out, file)) {
        throw std::runtime_error(
            QStringLiteral("无法保存下载的文件：%1").arg(out.errorString()).toStdString());
    }
    // A short write or a failed flush removes the partial file, so no truncated copy is left to
    // open.
    if (out.write(response.body) != response.body.size() || !out.flush()) {
        const QString reason = out.errorString();
        out.remove();
        throw std::runtime_error(QStringLiteral("无法保存下载的文件：%1").arg(reason).toStdString());
    }
    out.close();
    // The copy is marked as coming from the url before anything can open it, and m_downloaded
    // records that the path is a downloaded copy.
    platform::markDownloadedFromInternet(file, url);
    m_downloaded = true;
    co_return file;
}

QCoro::Task<> FilePreviewerScreenState::init() {
    // Runs once; a second call returns at once.
    if (m_started)
        co_return;
    m_started = true;
    QPointer<FilePreviewerScreenState> guard(this);
    std::exception_ptr failure;
    try {
        std::optional<QString> path;
        // A local path is preferred over the url; with neither, m_path stays empty and the body
        // says 无可用文件.
        if (!m_localPath.isEmpty()) {
            path = m_localPath;
        } else if (!m_url.isEmpty()) {
            auto downloading = download(m_url);
            QString copy = co_await std::move(downloading);
            if (!guard)
                co_return;
            path = copy;
        }
        m_path = path;
        if (path) {
            switch (previewKindOf(*path)) {
            case PreviewKind::Pdf:
                openDocument(*path);
                break;
            case PreviewKind::Office:
                // Other kinds need no work here: images and text are read when body() is asked
                // for.
                co_await convert();
                break;
            default:
                break;
            }
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!guard)
        co_return;
    if (failure)
        fail(failure);
    finish();
}

QCoro::Task<> FilePreviewerScreenState::convert() {
    QPointer<FilePreviewerScreenState> guard(this);
    // Both callbacks hold a QPointer, so progress arriving after the state is gone is dropped.
    ProgressCallback progress = [guard](qint64 received, qint64 total) {
        if (guard)
            guard->onProgress(received, total);
    };
    StageCallback stage = [guard](const QString& s) {
        if (guard)
            guard->onStage(s);
    };
    auto converting = OfficeConverter::convertToPdf(*m_path, std::move(progress), std::move(stage));
    const QString pdf = co_await std::move(converting);
    if (!guard)
        co_return;
    openDocument(pdf);
}

QCoro::Task<> FilePreviewerScreenState::retryEngine() {
    // Ignored without a file to convert, or while a run started by init or an earlier retry is
    // still loading.
    if (!m_path || (m_loading && m_started))
        co_return;
    QPointer<FilePreviewerScreenState> guard(this);
    m_started = true;
    m_loading = true;
    m_engineNeeded = false;
    m_error.reset();
    // "checking" is a stage other than downloading, so the body shows the preparing text with the
    // engine hint until the converter reports more.
    m_stage = QStringLiteral("checking");
    m_received = m_total = 0;
    // Emitted before the conversion so the loading body replaces the engine card straight away.
    emit changed();
    std::exception_ptr failure;
    try {
        co_await convert();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!guard)
        co_return;
    if (failure)
        fail(failure);
    finish();
}

void FilePreviewerScreenState::openDocument(const QString& pdfPath) {
    QString unavailable;
    PdfModule* module = pdfModule(&unavailable);
    if (!module)
        throw std::runtime_error(QStringLiteral("无法打开 PDF 文档：%1").arg(unavailable).toStdString());
    // A load failure deletes the new document and throws, leaving any earlier m_document in place;
    // the old one is deleted only once the new one has loaded.
    PdfDocument* doc = module->createDocument(this);
    const PdfDocument::Error error = doc->load(pdfPath);
    if (error != PdfDocument::Error::None) {
        delete doc;
        throw std::runtime_error(
            QStringLiteral("无法打开 PDF 文档：%1").arg(pdfErrorText(error)).toStdString());
    }
    delete m_document;
    m_document = doc;
}

void FilePreviewerScreenState::fail(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const LoUnavailable& e) {
        m_engineNeeded = true;
        m_error = e.message();
    } catch (...) {
        m_error = errorText(std::current_exception());
    }
    qWarning().noquote() << "[preview] preview failed:" << *m_error;
}

void FilePreviewerScreenState::finish() {
    m_loading = false;
    m_stage.reset();
    emit changed();
}

void FilePreviewerScreenState::onProgress(qint64 received, qint64 total) {
    m_received = received;
    m_total = total;
    emit changed();
}

void FilePreviewerScreenState::onStage(const QString& stage) {
    m_stage = stage;
    emit changed();
}

void FilePreviewerScreenState::cancelDownload() {
    // Raises the installer's shared cancel flag; m_loading stays set until the conversion returns,
    // and clearing the stage meanwhile drops the progress line from the body.
    LoInstaller::cancelRequested().set();
    m_stage.reset();
    emit changed();
}

std::optional<QString> FilePreviewerScreenState::riskyTypeOf(const QString& path) {
    // Built once, on the first call, from the lowercase extensions below mapped to the type name
    // shown in the dialog.
    static const QHash<QString, QString> types = [] {
        QHash<QString, QString> t;
        const auto add = [&t](const QString& type, std::initializer_list<const char*> exts) {
            for (const char* e : exts)
                t.insert(QString::fromLatin1(e), type);
        };
        add(QStringLiteral("可执行程序"),
            {"exe", "com", "scr", "pif", "cpl", "msi", "msp", "mst", "appx", "msix", "appxbundle",
             "msixbundle", "application", "gadget", "appimage", "run"});
        add(QStringLiteral("脚本"), {"bat", "cmd", "ps1", "psm1", "psd1", "vbs", "vbe", "js", "jse", "wsf",
                                     "wsh", "ws", "hta", "sct", "jar", "sh", "py", "pyw"});
        add(QStringLiteral("快捷方式"),
            {"lnk", "url", "scf", "appref-ms", "desktop", "website", "library-ms", "settingcontent-ms"});
        add(QStringLiteral("系统设置文件"), {"reg", "msc", "inf"});
        add(QStringLiteral("帮助文件"), {"chm", "hlp"});
        // The browser that opens them runs their scripts, with this machine's files at hand.
        add(QStringLiteral("网页文件"), {"html", "htm", "xhtml", "mht", "mhtml"});
        add(QStringLiteral("矢量图形"), {"svg"});
        return t;
    }();
    // Only the last suffix counts: "setup.EXE" gives exe and the type 可执行程序, while "notes.txt"
    // gives none.
    const QString ext = QFileInfo(path).suffix().toLower();
    const auto it = types.constFind(ext);
    if (it == types.constEnd())
        return std::nullopt;
    return *it;
}

bool FilePreviewerScreenState::openExternal() {
    if (!m_path)
        return false;
    // Whatever its origin: a file the user handed over may have come from anywhere too.
    if (const std::optional<QString> type = riskyTypeOf(*m_path)) {
        // The title names the file as the user knows it; a downloaded copy's name carries a time.
        const QString name = m_title.isEmpty() ? QFileInfo(*m_path).fileName() : m_title;
        // The suffix keeps its original case in the text, e.g. 可执行程序（.EXE）; returning false means
        // nothing was opened yet, and confirmOpen follows if the user agrees.
        emit confirmOpenRequested(name, *type + QStringLiteral("（.") + QFileInfo(*m_path).suffix() +
                                            QStringLiteral("）"));
        return false;
    }
    return openLocal();
}

// Reached from the dialog's open button; it skips the risky-type check.
bool FilePreviewerScreenState::confirmOpen() {
    if (!m_path)
        return false;
    return openLocal();
}

bool FilePreviewerScreenState::openLocal() {
    return opened(platform::Launcher::openLocalFileOrNotice(*m_path, m_title));
}

// `refused` holds the Launcher's message when it would not open; none means success.
bool FilePreviewerScreenState::opened(const std::optional<QString>& refused) {
    if (!refused)
        return true;
    emit notice(*refused);
    return false;
}

bool FilePreviewerScreenState::downloadOriginal() {
    if (m_downloadUrl.isEmpty())
        return false;
    return opened(platform::Launcher::openUrlOrNotice(QUrl(m_downloadUrl), m_title));
}

// Without a file, as after a failed download, the download link is the only thing left to open.
bool FilePreviewerScreenState::openFromFallback() {
    if (m_path)
        return openExternal();
    return downloadOriginal();
}

QString FilePreviewerScreenState::actionToolTip() const {
    return m_engineNeeded ? QStringLiteral("重试下载引擎") : QStringLiteral("用其他应用打开");
}

bool FilePreviewerScreenState::actionEnabled() const {
    return m_engineNeeded || m_path.has_value();
}

void FilePreviewerScreenState::triggerAction() {
    // The task returned by retryEngine is not awaited; it runs on its own and reports through
    // changed.
    if (m_engineNeeded)
        retryEngine();
    else
        openExternal();
}

FilePreviewerScreenState::Body FilePreviewerScreenState::body() const {
    Body b;
    // Checked in priority order: loading, missing engine, error, no file, open PDF, then the
    // file's kind.
    if (m_loading) {
        b.kind = Body::Kind::Loading;
        // The percentage line needs a known total; with a total of 0 the generic text shows, and
        // any stage at all adds the engine hint.
        if (m_stage == QLatin1String("downloading") && m_total > 0) {
            b.text = progressLine(m_received, m_total);
            b.hint = QStringLiteral("首次使用需下载文档引擎（约 300MB，只下一次）");
            b.progress = true;
        } else {
            b.text = QStringLiteral("正在准备预览…");
            if (m_stage)
                b.hint = QStringLiteral("（正在准备文档引擎）");
        }
        return b;
    }
    if (m_engineNeeded) {
        b.kind = Body::Kind::EngineCard;
        // The engine card offers opening elsewhere when there is a local file or a link.
        b.openButton = !m_downloadUrl.isEmpty() || m_path.has_value();
        return b;
    }
    b.kind = Body::Kind::Fallback;
    // A fallback's open button depends on a download link, though openFromFallback uses the local
    // file when there is one.
    b.openButton = !m_downloadUrl.isEmpty();
    if (m_error) {
        b.text = QStringLiteral("预览失败：") + *m_error;
        return b;
    }
    if (!m_path) {
        b.text = QStringLiteral("无可用文件");
        return b;
    }
    if (m_document) {
        b.kind = Body::Kind::Pdf;
        b.openButton = false;
        return b;
    }
    switch (previewKindOf(*m_path)) {
    case PreviewKind::Image: {
        QFile file(*m_path);
        QString error;
        if (!file.open(QIODevice::ReadOnly))
            error = file.errorString();
        else
            ui::canReadRaster(&file, &error);
        if (!error.isEmpty()) {
            b.text = QStringLiteral("无法读取图片：") + error;
            return b;
        }
        b.kind = Body::Kind::Image;
        b.text = *m_path;
        b.openButton = false;
        return b;
    }
    case PreviewKind::Text: {
        // The whole text is read on every body() call, and since it sits in the Body it also takes
        // part in the screen's equality test.
        const TextRead read = readText(*m_path);
        if (!read.error.isEmpty()) {
            b.text = QStringLiteral("无法读取文本：") + read.error;
            return b;
        }
        b.kind = Body::Kind::Text;
        b.text = read.text;
        b.openButton = false;
        return b;
    }
    default:
        b.text = QStringLiteral("该文件类型暂不支持应用内预览");
        return b;
    }
}

} // namespace vantrel::preview
