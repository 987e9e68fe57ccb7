#pragma once

#include "api/app_version_info.h"
#include "update/update_script.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <chrono>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

namespace vantrel::net {
class HttpStream;
struct HttpRequest;
} // namespace vantrel::net

namespace vantrel::update {

enum class UpdaterState { Idle, Downloading, Extracted, Applying, Error };

struct InAppUpdaterTimings {
    std::chrono::milliseconds headTimeout{600000}; // until the package's response head
    std::chrono::milliseconds stallTimeout{60000}; // no body bytes for this long fails the attempt
    std::chrono::milliseconds retryDelay{1000};    // before attempts 2 and 3
    std::chrono::milliseconds exitDelay{600};      // between starting the script and ending the program
    UpdateScriptTimings script;
};

// What the updater needs of the running program. Tests point it at folders of their own.
struct UpdaterEnvironment {
    QString executablePath;
    qint64 processId = 0;
    QString tempDir; // the user's private folder inside it holds staging folders and the script
    std::function<void(int code)> exit;  // ends the program
    std::optional<QByteArray> publicKey; // verifies package signatures (on every platform)

    static UpdaterEnvironment current();
};

// Downloads a release's package, verifies and unpacks it into a staging folder, and hands the
// installation over to the update script, which replaces it once this program has ended.
// Notifies `changed` on every change of its fields.
class InAppUpdater : public QObject {
    Q_OBJECT
public:
    static constexpr int kAttempts = 3;

    explicit InAppUpdater(QObject* parent = nullptr);
    ~InAppUpdater() override;

    UpdaterState state() const { return m_state; }
    // 0 to 1 while the size is known, -1 while it is not, 1 from unpacking on.
    double progress() const { return m_progress; }
    std::optional<QString> message() const { return m_message; }
    std::optional<QString> preparedProgram() const { return m_preparedProgram; }
    std::optional<QString> stagingFolder() const { return m_stagingFolder; }

    void setTimings(const InAppUpdaterTimings& timings) { m_timings = timings; }
    const InAppUpdaterTimings& timings() const { return m_timings; }
    void setEnvironment(UpdaterEnvironment environment) { m_env = std::move(environment); }
    const UpdaterEnvironment& environment() const { return m_env; }

    // Downloads and unpacks info.url, up to three attempts. Completes in the extracted state;
    // otherwise throws (the state is then error).
    QCoro::Task<> prepare(api::AppVersionInfo info);
    // Starts the update script and ends the program. Throws "未准备好更新" when nothing has been
    // prepared (the state does not change), and the launch failure otherwise (state error).
    QCoro::Task<> applyAndRestart();

    // The running program's file name without folder and extension.
    QString currentExeName() const;

signals:
    void changed();

private:
    QCoro::Task<> downloadAndExtract(QString url, QString version);
    QCoro::Task<> verifyPackage(QUrl packageUrl, QByteArray package, QString version);
    std::optional<QString> locateExtracted(const QString& stagingFolder) const;
    QCoro::Task<> applyWindows();
    void set(UpdaterState state, std::optional<QString> message, double progress);

    UpdaterState m_state = UpdaterState::Idle;
    double m_progress = 0;
    std::optional<QString> m_message;
    std::optional<QString> m_preparedProgram;
    std::optional<QString> m_stagingFolder;
    InAppUpdaterTimings m_timings;
    UpdaterEnvironment m_env;
};

} // namespace vantrel::update
