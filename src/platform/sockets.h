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
