#include "app/open_file.h"

#include "core/api/json.h"
#include "platform/app_paths.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <unistd.h>

namespace vantrel::app {

using api::Json;

namespace {
constexpr qsizetype kMaxCall = 64 * 1024;  // one call is a path: anything longer is dropped

QByteArray encodeCall(const QString& method, const QString& argument) {
    Json call = Json::object();
    call["channel"] = api::sstr(OpenFileChannel::kChannel);
    call["method"] = api::sstr(method);
    call["argument"] = api::sstr(argument);
    return api::dumpJson(call) + '\n';
}
} // namespace

OpenFileChannel::OpenFileChannel(QObject* parent) : QObject(parent) {}
OpenFileChannel::~OpenFileChannel() = default;

QString OpenFileChannel::defaultName() {
    const QByteArray profile = QCryptographicHash::hash(
        QDir(platform::appSupportDir()).absolutePath().toUtf8(), QCryptographicHash::Sha256).toHex().left(16);
    const QString file = QStringLiteral("vantrel-desktop-%1.sock").arg(QString::fromLatin1(profile));
    // Qt makes sure the runtime folder belongs to this user alone (mode 0700).
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (!runtime.isEmpty() && QDir(runtime).exists()) return QDir(runtime).filePath(file);
    return QStringLiteral("vantrel-desktop-%1-%2").arg(::getuid()).arg(QString::fromLatin1(profile));
}

bool OpenFileChannel::sendToRunning(const QString& name, const QString& method, const QString& argument,
                                    int timeoutMs) {
    QLocalSocket socket;
    socket.connectToServer(name);
    if (!socket.waitForConnected(timeoutMs)) return false;
    socket.write(encodeCall(method, argument));
    if (!socket.waitForBytesWritten(timeoutMs)) return false;
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState) socket.waitForDisconnected(timeoutMs);
    return true;
}

bool OpenFileChannel::listen(const QString& name) {
    if (m_server) return true;
    // An instance that answers holds the channel. (Listening would silently replace its socket.)
    {
        QLocalSocket probe;
        probe.connectToServer(name);
        if (probe.waitForConnected(500)) return false;
    }
    // A socket left behind by an instance that crashed answers nobody: take its place.
    QLocalServer::removeServer(name);
    auto* server = new QLocalServer(this);
    server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server->listen(name)) {
        delete server;
        return false;
    }
    m_server = server;
    connect(server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = m_server->nextPendingConnection()) {
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readCalls(socket); });
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            readCalls(socket);
        }
    });
    return true;
}

void OpenFileChannel::readCalls(QLocalSocket* socket) {
    while (socket->canReadLine()) {
        const QByteArray line = socket->readLine(kMaxCall).trimmed();
        const std::optional<Json> call = api::parseJson(line);
        if (!call || !call->is_object()) continue;
        const Json& method = (*call)["method"];
        const Json& argument = (*call)["argument"];
        if (!method.is_string()) continue;
        emit methodCall(api::qstr(method.get<std::string>()),
                        argument.is_string() ? api::qstr(argument.get<std::string>()) : QString());
    }
    if (socket->bytesAvailable() > kMaxCall) socket->abort();
}

} // namespace vantrel::app
