#pragma once

// The operating system's side of the sockets that the HTTP engine opens for libcurl: the socket
// itself (never inherited by a child process) and the socket address structures.

#include <QHostAddress>
#include <QtGlobal>
#include <cstddef>
#include <optional>

namespace vantrel::platform {

// A stream socket of this address family, type and protocol that child processes do not inherit
// (the updater and the office converter start programs). A negative value when it cannot be made.
qintptr openSocket(int family, int type, int protocol);
// Closes a socket made by openSocket.
void closeSocket(qintptr socket);

// The two ends of a connected IPv4 or IPv6 socket; none for any other socket.
struct SocketEnds {
    QHostAddress local;
    quint16 localPort = 0;
    QHostAddress peer;
    quint16 peerPort = 0;
};
std::optional<SocketEnds> socketEnds(qintptr socket);

// Turns TCP keep-alive on: the first probe after `idleSeconds` without any packet, then one every
// `intervalSeconds`, and after `probes` unanswered in a row the connection fails. False when the
// system refuses any of it.
bool setTcpKeepAlive(qintptr socket, int idleSeconds, int intervalSeconds, int probes);

// The port of an IPv4 or IPv6 socket address; none for any other family.
std::optional<quint16> socketAddressPort(const void* address, int family);

// Writes `host`:`port` as a socket address into `storage` (at most `capacity` bytes). Gives its
// family and length; none when the address is not IPv4 or IPv6 or does not fit.
struct SocketAddressSize {
    int family = 0;
    unsigned length = 0;
};
std::optional<SocketAddressSize> writeSocketAddress(const QHostAddress& host, quint16 port, void* storage,
                                                    std::size_t capacity);

} // namespace vantrel::platform
