#pragma once

#include <QObject>
#include <QString>
#include <optional>

class QLocalSocket;

namespace vantrel::platform {
class LocalListener;
}

namespace vantrel::app {

// The "vantrel/openFile" method channel. With no native host, its calls come from the program's
// own path argument and from later launches: a second launch of the same profile hands its path
// over on a per-user local socket to the running instance ("openFile"), or, without a path, asks
// it to show its window ("show"), and ends.
class OpenFileChannel : public QObject {
    Q_OBJECT
public:
    static inline const QString kChannel = QStringLiteral("vantrel/openFile");
    static inline const QString kOpenFile = QStringLiteral("openFile");
    static inline const QString kShow = QStringLiteral("show");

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

    // Listens for calls from later launches. False when another instance already listens (or
    // the socket cannot be made).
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

} // namespace vantrel::app
