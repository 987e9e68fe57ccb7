#pragma once

#include "preview/async_gate.h"

#include <QFile>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace vantrel::preview {

// Received bytes and expected bytes (0 when the server gives no size).
using ProgressCallback = std::function<void(qint64 received, qint64 total)>;
// "checking", "downloading", "verifying", "extracting", "done" (and "ready" from the converter).
using StageCallback = std::function<void(const QString& stage)>;

// The office-suite entry of the distribution server's manifest.
struct LoManifest {
    QString version;
    QString url;
    QString sha256;

    bool usable() const { return !url.isEmpty() && !sha256.isEmpty(); }
    // Reads the manifest object: the platform's member when it is an object, else the object
    // itself. Gives none for anything that is not a usable manifest.
    static std::optional<LoManifest> fromJsonText(const QByteArray& utf8);
};

// Installs a private copy of the office suite for the current user: manifest, streamed download,
// SHA-256 check, unpacking, a record of what was installed. One installation runs at a time;
// callers that ask meanwhile wait for it and get its result.
class LoInstaller {
public:
    struct Timings {
        std::chrono::milliseconds manifestTimeout{15000}; // the whole manifest request
        std::chrono::milliseconds headTimeout{30000};     // until the package's response head
        std::chrono::milliseconds stallTimeout{60000};    // package body: no bytes for this long
    };
    static Timings& timings();

    // The installed program, installing the suite first when needed; none when it cannot be
    // installed. Failures other than the installer's own refusals are passed on.
    static QCoro::Task<std::optional<QString>> ensure(ProgressCallback onProgress = {},
                                                      StageCallback onStage = {});
    static std::optional<QString> installedPath();
    static QCoro::Task<std::optional<LoManifest>> fetchManifest();

    // The process-wide cancel request for the running download (the previewer's "取消下载").
    static CancelFlag& cancelRequested();

    static QString manifestUrl();
    // The installer folder ("libreoffice" in the application-support folder), created on lookup,
    // a private folder (0700) like the profile. "" (with `error`) when it cannot be had as a folder
    // of this user's own: nothing is installed there or run from there.
    static QString root(QString* error = nullptr);
    // folder + program + the suite's program file.
    static QString exeIn(const QString& folder);
    // The suite's program file name on this platform.
    static QString programFileName();
    // The manifest member that describes this platform's package.
    static QString platformKey();
    // "libreoffice-payload.zip.part" in this user's private temporary folder; "" when there is no
    // private folder.
    static QString downloadFile();

    // Single steps; `ensure` runs them in order. The package is downloaded into a file created
    // for it alone (open for reading and writing), and hashed and unpacked from that same open
    // file, never opened again by its name.
    static QCoro::Task<> install(LoManifest manifest, ProgressCallback onProgress, StageCallback onStage);
    static QCoro::Task<std::shared_ptr<QFile>> download(QString url, QString file,
                                                        ProgressCallback onProgress);
    static QCoro::Task<> verifySha256(std::shared_ptr<QFile> package, QString expected);
    static QCoro::Task<> unzip(std::shared_ptr<QFile> package, QString folder);
};

} // namespace vantrel::preview
