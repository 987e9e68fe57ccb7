#include "platform/sockets.h"

#include <arpa/inet.h>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>

namespace vantrel::platform {

qintptr openSocket(int family, int type, int protocol) {
    // Atomically close-on-exec: a process started between socket() and fcntl() would inherit it.
    return ::socket(family, type | SOCK_CLOEXEC, protocol);
}

std::optional<quint16> socketAddressPort(const void* address, int family) {
    if (family == AF_INET) {
        sockaddr_in sa;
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
        std::memcpy(&sa.sin6_addr, raw.c, sizeof raw.c);
        std::memcpy(storage, &sa, sizeof sa);
        return SocketAddressSize{AF_INET6, static_cast<unsigned>(sizeof sa)};
    }
    return std::nullopt;
}

} // namespace vantrel::platform
