#pragma once

#include <QObject>
#include <QString>
#include <chrono>

class QLocalServer;
class QLocalSocket;
class QSocketNotifier;

namespace vantrel::platform {

// Listens on a local socket (a socket file on POSIX, a named pipe on Windows) that only the
// current user may connect to, and hands over each accepted connection as a QLocalSocket. A
// connection that cannot be accepted for the moment (no file descriptors left) is tried again
// after a short pause: the listener never closes by itself.
class LocalListener : public QObject {
    Q_OBJECT
public:
    explicit LocalListener(QObject* parent = nullptr);
    ~LocalListener() override;

    // Starts listening at `name` (a path on POSIX). A file of this user's left there (the socket
    // of a program that ended without removing it) is replaced; a folder, a link or another
    // user's file at that name makes it fail.
    bool listen(const QString& name);
    bool isListening() const;
    void close();
    QString errorString() const { return m_error; }

    // The pause before a failed accept is tried again.
    void setRetryDelay(std::chrono::milliseconds delay) { m_retryDelay = delay; }

signals:
    // A new connection, owned by the listener until the receiver takes it over.
    void newConnection(QLocalSocket* socket);

private:
    void acceptPending();
    void retryAccept();

    QString m_name;
    QString m_error;
    std::chrono::milliseconds m_retryDelay{250};
#ifdef Q_OS_WIN
    QLocalServer* m_server = nullptr;
#else
    int m_fd = -1;
    quint64 m_device = 0; // the socket file this listener made
    quint64 m_inode = 0;
    QSocketNotifier* m_notifier = nullptr;
#endif
};

} // namespace vantrel::platform
