#pragma once

#include <QObject>
#include <QString>

class QLocalServer;
class QLocalSocket;

namespace vantrel::app {

// The "vantrel/openFile" method channel. With no native host, its calls come from the program's
// own path argument and from later launches: a second launch with a path hands it over on a
// per-user local socket to the running instance and ends.
class OpenFileChannel : public QObject {
    Q_OBJECT
public:
    static inline const QString kChannel = QStringLiteral("vantrel/openFile");

    explicit OpenFileChannel(QObject* parent = nullptr);
    ~OpenFileChannel() override;

    // The socket of this user's running instance (per application-support folder), in the
    // user's private runtime folder where one exists.
    static QString defaultName();
    // Hands one "openFile" call to the running instance; false when none took it.
    static bool sendToRunning(const QString& name, const QString& method, const QString& argument,
                              int timeoutMs = 2000);

    // Listens for calls from later launches. False when another instance already listens.
    bool listen(const QString& name);

signals:
    void methodCall(const QString& method, const QString& argument);

private:
    void readCalls(QLocalSocket* socket);

    QLocalServer* m_server = nullptr;
};

} // namespace vantrel::app
