#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <chrono>
#include <optional>
#include <qcoro/qcorotask.h>

namespace vantrel::preview {

class PdfDocument;

// How a file is shown, by the lower-case extension of its path, tested in this order.
enum class PreviewKind { Pdf, Office, Image, Text, Other };
PreviewKind previewKindOf(const QString& path);

// The state of the file previewer: which file, how far its preparation has got, and what the
// body shows. Runs everything on the UI thread; results that arrive after it is gone are dropped.
class FilePreviewerScreenState : public QObject {
    Q_OBJECT
public:
    struct Timings {
        std::chrono::milliseconds downloadTimeout{120000}; // the whole download of a url
    };

    FilePreviewerScreenState(QString title, QString localPath, QString url, QString downloadUrl,
                             QObject* parent = nullptr);
    ~FilePreviewerScreenState() override;

    const Timings& timings() const { return m_timings; }
    void setTimings(const Timings& timings) { m_timings = timings; }

    const QString& title() const { return m_title; }
    const QString& localPath() const { return m_localPath; }
    const QString& url() const { return m_url; }
    const QString& downloadUrl() const { return m_downloadUrl; }

    // The fields the view renders.
    const std::optional<QString>& path() const { return m_path; }
    bool loading() const { return m_loading; }
    const std::optional<QString>& error() const { return m_error; }
    PdfDocument* document() const { return m_document; }
    bool engineNeeded() const { return m_engineNeeded; }
    const std::optional<QString>& stage() const { return m_stage; }
    qint64 received() const { return m_received; }
    qint64 total() const { return m_total; }

    // Runs once when the screen is created.
    QCoro::Task<> init();
    // Downloads the url into the temporary folder; gives the copy's path.
    QCoro::Task<QString> download(QString url);
    QCoro::Task<> retryEngine();
    void onProgress(qint64 received, qint64 total);
    void onStage(const QString& stage);
    // The app bar's "取消下载".
    void cancelDownload();
    // Opens the file with the system's default program. A file that runs code when opened (a
    // program, a script, a shortcut, a web page: riskyTypeOf), downloaded or handed over, is not
    // opened at once: confirmOpenRequested asks the user first, and confirmOpen() opens it. True
    // when the file was handed to the launcher and opened; when the desktop refuses, notice() says
    // so.
    bool openExternal();
    bool confirmOpen();
    // Opens `downloadUrl` in the browser; notice() when the desktop refuses.
    bool downloadOriginal();
    // The fallback's "用系统默认程序打开": the local copy, else the original address.
    bool openFromFallback();

    // What the body shows, first match wins.
    struct Body {
        enum class Kind { Loading, EngineCard, Fallback, Image, Text, Pdf };
        Kind kind = Kind::Loading;
        QString text;          // loading: the first line; fallback: the message; text: the file's text
        QString hint;          // loading: the grey line below, if any
        bool progress = false; // loading: `text` is the download's progress line
        bool openButton = false; // fallback: "用系统默认程序打开"; engine card: "用其他应用打开"
        bool operator==(const Body&) const = default;
    };
    Body body() const;

    // The app bar.
    bool showsDownloadOriginal() const { return !m_downloadUrl.isEmpty(); }
    bool showsCancelDownload() const { return m_stage == QLatin1String("downloading"); }
    QString actionToolTip() const;
    bool actionEnabled() const;
    // The app bar's open-in-new button: retry the engine while it is needed, else open externally.
    void triggerAction();

    // "50%  150.0 / 300.0 MB".
    static QString progressLine(qint64 received, qint64 total);
    // The downloaded copy's bare file name: the time in microseconds, "_" and the title with
    // everything but ASCII letters, digits, "_", "." and "-" replaced by "_".
    static QString downloadName(const QString& title, qint64 microsecondsSinceEpoch);
    // What a file that runs code when opened is, for the user ("可执行程序", "脚本", "快捷方式",
    // "网页文件", ...), by its extension; none for every other file.
    static std::optional<QString> riskyTypeOf(const QString& path);
    // Whether the file shown is a copy downloaded from `url` (not a file the user handed over).
    bool isDownloadedCopy() const { return m_downloaded; }

signals:
    void changed();
    // Opening the file needs the user's consent: its file name and what it is.
    void confirmOpenRequested(const QString& fileName, const QString& typeText);
    // A transient notice for the screen (an address the desktop did not open).
    void notice(const QString& text);

private:
    // Hands the file shown to the launcher; the notice when the desktop refuses it.
    bool openLocal();
    // True when the launcher opened it (`refused` none); else the refusal is the screen's notice.
    bool opened(const std::optional<QString>& refused);
    QCoro::Task<> prepare(bool viaDownload);
    QCoro::Task<> convert();
    void openDocument(const QString& pdfPath);
    void fail(const std::exception_ptr& error);
    void finish();

    Timings m_timings;
    QString m_title;
    QString m_localPath;
    QString m_url;
    QString m_downloadUrl;

    std::optional<QString> m_path;
    bool m_loading = true;
    std::optional<QString> m_error;
    PdfDocument* m_document = nullptr;
    bool m_engineNeeded = false;
    std::optional<QString> m_stage;
    qint64 m_received = 0;
    qint64 m_total = 0;
    bool m_started = false;
    bool m_downloaded = false;
};

} // namespace vantrel::preview
