#pragma once

#include <QObject>
#include <QString>
#include <optional>

class QLocalSocket;

namespace vantrel::platform {
class LocalListener;
}

namespace vantrel::core {

class Navigator;

// The "vantrel/openFile" method channel. With no native host, its calls come from the program's
// own path argument and from later launches: a second launch with a path hands it over on a
// per-user local socket to the running instance and ends.
class OpenFileChannel : public QObject {
    Q_OBJECT
public:
    static inline const QString kChannel = QStringLiteral("vantrel/openFile");

    explicit OpenFileChannel(QObject* parent = nullptr);
    ~OpenFileChannel() override;

    // One call is a path: a longer line is dropped whole.
    static constexpr qsizetype kMaxCall = 64 * 1024;

    // The socket of this user's running instance (per application-support folder), in the
    // user's private runtime folder where one exists, else in the user's private temporary
    // folder. "" when there is neither.
    static QString defaultName();
    static QString nameFor(const QString& runtimeDir);
    // Hands one "openFile" call to the running instance; false when none took it, or when the
    // instance listening there is another user's.
    static bool sendToRunning(const QString& name, const QString& method, const QString& argument,
                              int timeoutMs = 2000);

    // Listens for calls from later launches. False when another instance already listens.
    bool listen(const QString& name);
    // Calls are taken only from processes of this user (the current user unless set).
    void setTrustedUser(std::optional<qint64> userId) { m_trustedUser = userId; }
    platform::LocalListener* listener() const { return m_listener; }

signals:
    void methodCall(const QString& method, const QString& argument);

private:
    void accept(QLocalSocket* socket);
    void handleLine(const QByteArray& line);

    platform::LocalListener* m_listener = nullptr;
    std::optional<qint64> m_trustedUser;
};

// Answers the channel's calls. "openFile" with the path of an existing file opens it in the file
// previewer on top of the current screen; a path that arrives before the first screen is shown
// is opened once it is. Everything else is answered with nothing.
class OpenFileHandler : public QObject {
    Q_OBJECT
public:
    static OpenFileHandler& instance();
    void handle(const QString& method, const QString& argument);

signals:
    void opened(const QString& path);  // handed to the previewer

private:
    void openNow(const QString& path);
    QString m_pending;
    bool m_waiting = false;
};

// Starts listening on the channel and routes its calls to the handler.
void registerOpenFileHandler();

// Shows the file previewer for `path` on top of the navigator's current screen, titled with the
// path's base name.
void openFileInPreviewer(const QString& path, Navigator& navigator);

} // namespace vantrel::core
