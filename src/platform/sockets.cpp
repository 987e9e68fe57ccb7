/*
 * Thin POSIX wrappers for the sockets the HTTP engine hands to libcurl: opening a socket with
 * close-on-exec set, reading both ends of a connected socket, turning on TCP keep-alive, and
 * converting between a QHostAddress with a port and raw sockaddr_in or sockaddr_in6 structures.
 * socketEnds relies on endOf, which relies on socketAddressPort, so all three accept only AF_INET
 * and AF_INET6.
 */
#include "platform/sockets.h"

#include <arpa/inet.h>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>

namespace vantrel::platform {

qintptr openSocket(int family, int type, int protocol) {
    // Atomically close-on-exec: a process started between socket() and fcntl() would inherit it.
    return ::socket(family, type | SOCK_CLOEXEC, protocol);
}

void closeSocket(qintptr socket) {
    ::close(static_cast<int>(socket));
}

namespace {

// The address and port of a socket address, as getsockname and getpeername give it.
std::optional<std::pair<QHostAddress, quint16>> endOf(const sockaddr_storage& sa) {
    // Checked first so that QHostAddress and socketAddressPort are only handed IPv4 or IPv6
    // storage; a Unix-domain socket gives none.
    if (sa.ss_family != AF_INET && sa.ss_family != AF_INET6)
        return std::nullopt;
    QHostAddress address(reinterpret_cast<const sockaddr*>(&sa));
    const std::optional<quint16> port = socketAddressPort(&sa, sa.ss_family);
    return std::make_pair(address, port.value_or(0));
}

} // namespace

std::optional<SocketEnds> socketEnds(qintptr socket) {
    const int fd = static_cast<int>(socket);
    sockaddr_storage local{}, peer{};
    socklen_t localLength = sizeof local, peerLength = sizeof peer;
    // Both calls must succeed, so an unconnected socket fails getpeername and gives none.
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localLength) != 0 ||
        ::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerLength) != 0)
        return std::nullopt;
    const auto l = endOf(local);
    const auto p = endOf(peer);
    if (!l || !p)
        return std::nullopt;
    return SocketEnds{l->first, l->second, p->first, p->second};
}

bool setTcpKeepAlive(qintptr socket, int idleSeconds, int intervalSeconds, int probes) {
    const int fd = static_cast<int>(socket);
    const int on = 1;
    // Each call is made even after an earlier one failed, because the setsockopt comes before "&&
    // ok"; the result is false if any one of the four failed.
    bool ok = ::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on) == 0;
    ok = ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idleSeconds, sizeof idleSeconds) == 0 && ok;
    ok = ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &intervalSeconds, sizeof intervalSeconds) == 0 && ok;
    ok = ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &probes, sizeof probes) == 0 && ok;
    return ok;
}

std::optional<quint16> socketAddressPort(const void* address, int family) {
    if (family == AF_INET) {
        sockaddr_in sa;
        // Copied out rather than cast, so `address` need not be aligned for sockaddr_in; it must
        // still hold at least sizeof(sockaddr_in) bytes, and sizeof(sockaddr_in6) below.
        std::memcpy(&sa, address, sizeof sa);
        return ntohs(sa.sin_port);
    }
    if (family == AF_INET6) {
        sockaddr_in6 sa;
        std::memcpy(&sa, address, sizeof sa);
        return ntohs(sa.sin6_port);
    }
    return std::nullopt;
}

std::optional<SocketAddressSize> writeSocketAddress(const QHostAddress& host, quint16 port, void* storage,
                                                    std::size_t capacity) {
    if (host.protocol() == QAbstractSocket::IPv4Protocol) {
        if (capacity < sizeof(sockaddr_in))
            return std::nullopt;
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_port = htons(port);
        sa.sin_addr.s_addr = htonl(host.toIPv4Address());
        std::memcpy(storage, &sa, sizeof sa);
        return SocketAddressSize{AF_INET, static_cast<unsigned>(sizeof sa)};
    }
    if (host.protocol() == QAbstractSocket::IPv6Protocol) {
        if (capacity < sizeof(sockaddr_in6))
            return std::nullopt;
        sockaddr_in6 sa{};
        sa.sin6_family = AF_INET6;
        sa.sin6_port = htons(port);
        const Q_IPV6ADDR raw = host.toIPv6Address();
        // The 16 bytes of a Q_IPV6ADDR are already in network order and are copied as they are.
        std::memcpy(&sa.sin6_addr, raw.c, sizeof raw.c);
        std::memcpy(storage, &sa, sizeof sa);
        return SocketAddressSize{AF_INET6, static_cast<unsigned>(sizeof sa)};
    }
    return std::nullopt;
}

} // namespace vantrel::platform
