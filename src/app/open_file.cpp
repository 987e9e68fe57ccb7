#include "app/open_file.h"

#include "api/json.h"
#include "platform/app_paths.h"
#include "platform/local_listener.h"
#include "platform/local_peer.h"
#include "platform/private_files.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QLocalSocket>
#include <QStandardPaths>
#include <memory>

namespace vantrel::app {

using api::Json;

namespace {

QByteArray encodeCall(const QString& method, const QString& argument) {
    Json call = Json::object();
    call["channel"] = api::sstr(OpenFileChannel::kChannel);
    call["method"] = api::sstr(method);
    call["argument"] = api::sstr(argument);
    return api::dumpJson(call) + '\n';
}

// What has arrived of a connection's current line; a line that grows past the limit is dropped
// up to its end.
struct LineBuffer {
    QByteArray pending;
    bool discarding = false;
};

// Hands each complete line that has arrived to `onLine`, without its line break.
template <typename OnLine> void readLines(QLocalSocket* socket, LineBuffer& buffer, OnLine onLine) {
    for (;;) {
        const QByteArray chunk = socket->read(OpenFileChannel::kMaxCall);
        if (chunk.isEmpty())
            return;
        qsizetype from = 0;
        while (from < chunk.size()) {
            const qsizetype end = chunk.indexOf('\n', from);
            if (!buffer.discarding)
                buffer.pending += chunk.mid(from, end < 0 ? -1 : end - from);
            from = end < 0 ? chunk.size() : end + 1;
            if (buffer.pending.size() > OpenFileChannel::kMaxCall) {
                // Too long for a path: the rest of this line goes too, never read as a call.
                buffer.pending.clear();
                buffer.discarding = true;
            }
            if (end < 0)
                break;
            const QByteArray line = std::exchange(buffer.pending, QByteArray());
            if (!std::exchange(buffer.discarding, false))
                onLine(line);
        }
    }
}

} // namespace

OpenFileChannel::OpenFileChannel(QObject* parent) : QObject(parent) {}
OpenFileChannel::~OpenFileChannel() = default;

QString OpenFileChannel::nameFor(const QString& runtimeDir) {
    const QByteArray profile =
        QCryptographicHash::hash(QDir(platform::appSupportDir()).absolutePath().toUtf8(),
                                 QCryptographicHash::Sha256)
            .toHex()
            .left(16);
    const QString file = QStringLiteral("vantrel-desktop-%1.sock").arg(QString::fromLatin1(profile));
    // Qt makes sure the runtime folder belongs to this user alone (mode 0700).
    if (!runtimeDir.isEmpty() && QDir(runtimeDir).exists())
        return QDir(runtimeDir).filePath(file);
    // Without one: this user's private temporary folder, checked to be the user's own.
    const QString privateDir = platform::privateTempDir();
    if (privateDir.isEmpty())
        return {};
    return QDir(privateDir).filePath(file);
}

QString OpenFileChannel::defaultName() {
    return nameFor(QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation));
}

bool OpenFileChannel::sendToRunning(const QString& name, const QString& method, const QString& argument,
                                    int timeoutMs) {
    if (name.isEmpty())
        return false;
    QLocalSocket socket;
    socket.connectToServer(name);
    if (!socket.waitForConnected(timeoutMs))
        return false;
    // The paths go only to an instance of this same user.
    if (!platform::localPeerIsUser(socket.socketDescriptor())) {
        socket.abort();
        return false;
    }
    socket.write(encodeCall(method, argument));
    if (!socket.waitForBytesWritten(timeoutMs))
        return false;
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState)
        socket.waitForDisconnected(timeoutMs);
    return true;
}

bool OpenFileChannel::listen(const QString& name) {
    if (m_listener)
        return true;
    if (name.isEmpty())
        return false;
    // An instance that answers holds the channel. (Listening would silently replace its socket.)
    {
        QLocalSocket probe;
        probe.connectToServer(name);
        if (probe.waitForConnected(500))
            return false;
    }
    auto* listener = new platform::LocalListener(this);
    if (!listener->listen(name)) {
        qWarning().noquote() << "[openFile] cannot listen:" << listener->errorString();
        delete listener;
        return false;
    }
    m_listener = listener;
    connect(listener, &platform::LocalListener::newConnection, this, &OpenFileChannel::accept);
    return true;
}

void OpenFileChannel::accept(QLocalSocket* socket) {
    socket->setParent(this);
    if (!platform::localPeerIsUser(socket->socketDescriptor(), m_trustedUser)) {
        qWarning("[openFile] a call from another user was refused");
        socket->abort();
        socket->deleteLater();
        return;
    }
    auto buffer = std::make_shared<LineBuffer>();
    const auto read = [this, socket, buffer] {
        readLines(socket, *buffer, [this](const QByteArray& line) { handleLine(line); });
    };
    connect(socket, &QLocalSocket::readyRead, this, read);
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    read();
}

void OpenFileChannel::handleLine(const QByteArray& line) {
    const std::optional<Json> call = api::parseJson(line.trimmed());
    if (!call || !call->is_object())
        return;
    const Json& method = (*call)["method"];
    const Json& argument = (*call)["argument"];
    if (!method.is_string())
        return;
    emit methodCall(api::qstr(method.get<std::string>()),
                    argument.is_string() ? api::qstr(argument.get<std::string>()) : QString());
}

} // namespace vantrel::app
