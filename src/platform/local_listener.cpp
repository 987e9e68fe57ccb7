#include "platform/local_listener.h"

#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QSocketNotifier>
#include <QTimer>

#ifndef Q_OS_WIN
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#endif

namespace vantrel::platform {

LocalListener::LocalListener(QObject* parent) : QObject(parent) {}

LocalListener::~LocalListener() {
    close();
}

#ifdef Q_OS_WIN

// Named pipes: QLocalServer with an access list for this user alone. (Windows reports a failed
// connection on the pipe itself; the server keeps its listening pipe.)
bool LocalListener::listen(const QString& name) {
    close();
    auto* server = new QLocalServer(this);
    server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server->listen(name)) {
        m_error = server->errorString();
        delete server;
        return false;
    }
    m_server = server;
    m_name = name;
    connect(server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = m_server->nextPendingConnection())
            emit newConnection(socket);
    });
    return true;
}

bool LocalListener::isListening() const {
    return m_server && m_server->isListening();
}

void LocalListener::close() {
    delete m_server;
    m_server = nullptr;
}

void LocalListener::acceptPending() {}
void LocalListener::retryAccept() {}

#else

bool LocalListener::listen(const QString& name) {
    close();
    const QByteArray path = QFile::encodeName(name);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.isEmpty() || size_t(path.size()) >= sizeof address.sun_path) {
        m_error = QStringLiteral("套接字路径过长或为空：%1").arg(name);
        return false;
    }
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));

    // Only a file of this user's may be replaced (a socket left behind by a crash); not a folder,
    // a link or another user's file.
    struct stat st {};
    if (::lstat(path.constData(), &st) == 0) {
        if (!(S_ISSOCK(st.st_mode) || S_ISREG(st.st_mode)) || st.st_uid != ::geteuid()) {
            m_error = QStringLiteral("%1 已被占用").arg(name);
            return false;
        }
        ::unlink(path.constData());
    }

    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        m_error = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    // The socket lives in a folder of this user's own; its file is also closed to others, and
    // whoever connects is checked by the receiver.
    const int bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    if (bound != 0 || ::chmod(path.constData(), 0600) != 0 || ::listen(fd, 16) != 0) {
        m_error = QString::fromLocal8Bit(std::strerror(errno));
        ::close(fd);
        if (bound == 0)
            ::unlink(path.constData());
        return false;
    }
    m_fd = fd;
    m_name = name;
    if (::lstat(path.constData(), &st) == 0) {
        m_device = quint64(st.st_dev);
        m_inode = quint64(st.st_ino);
    }
    m_notifier = new QSocketNotifier(qintptr(fd), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &LocalListener::acceptPending);
    return true;
}

bool LocalListener::isListening() const {
    return m_fd >= 0;
}

void LocalListener::close() {
    if (m_fd < 0)
        return;
    delete m_notifier;
    m_notifier = nullptr;
    ::close(m_fd);
    m_fd = -1;
    // The name goes only when it is still the socket this listener made.
    const QByteArray path = QFile::encodeName(m_name);
    struct stat st {};
    if (::lstat(path.constData(), &st) == 0 && quint64(st.st_dev) == m_device &&
        quint64(st.st_ino) == m_inode)
        ::unlink(path.constData());
}

// Runs when the process may have no descriptor left; the sanitizer's check of dynamic types
// needs one of its own and would report every call here as wrong.
#if defined(__GNUC__) || defined(__clang__)
#define VANTREL_NO_VPTR_CHECK __attribute__((no_sanitize("vptr")))
#else
#define VANTREL_NO_VPTR_CHECK
#endif

VANTREL_NO_VPTR_CHECK void LocalListener::retryAccept() {
    if (!m_notifier)
        return;
    m_notifier->setEnabled(true);
    acceptPending();
}

VANTREL_NO_VPTR_CHECK void LocalListener::acceptPending() {
    for (;;) {
        const int client = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (client < 0) {
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == ECONNABORTED)
                return;
            // Out of descriptors or memory for the moment: the connection waits in the queue and
            // is taken once the pause is over.
            m_notifier->setEnabled(false);
            QTimer::singleShot(m_retryDelay, this, &LocalListener::retryAccept);
            return;
        }
        auto* socket = new QLocalSocket(this);
        if (!socket->setSocketDescriptor(qintptr(client), QLocalSocket::ConnectedState,
                                         QIODevice::ReadWrite)) {
            ::close(client);
            delete socket;
            continue;
        }
        emit newConnection(socket);
    }
}

#endif

} // namespace vantrel::platform
