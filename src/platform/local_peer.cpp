/*
 * Reports which user is at the other end of a local socket and compares that user with the current
 * or an expected one. Linux reads the kernel's peer credentials, other Unix systems use
 * getpeereid, and elsewhere no id is known and the check passes.
 */
#include "platform/local_peer.h"

#ifdef Q_OS_UNIX
#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>
#endif

namespace vantrel::platform {

std::optional<qint64> currentUserId() {
#ifdef Q_OS_UNIX
    return qint64(::geteuid());
#else
    return std::nullopt;
#endif
}

std::optional<qint64> localPeerUserId(qintptr socketDescriptor) {
#if defined(Q_OS_LINUX)
    struct ucred cred {};
    socklen_t size = sizeof cred;
    // A negative descriptor, a failed call or a reply of the wrong size all count as unknown.
    if (socketDescriptor < 0 ||
        ::getsockopt(int(socketDescriptor), SOL_SOCKET, SO_PEERCRED, &cred, &size) != 0 ||
        size != sizeof cred)
        return std::nullopt;
    return qint64(cred.uid);
#elif defined(Q_OS_UNIX)
    uid_t uid = 0;
    gid_t gid = 0;
    if (socketDescriptor < 0 || ::getpeereid(int(socketDescriptor), &uid, &gid) != 0)
        return std::nullopt;
    return qint64(uid);
#else
    Q_UNUSED(socketDescriptor);
    return std::nullopt;
#endif
}

bool localPeerIsUser(qintptr socketDescriptor, std::optional<qint64> expectedUser) {
#ifdef Q_OS_UNIX
    const std::optional<qint64> expected = expectedUser ? expectedUser : currentUserId();
    const std::optional<qint64> peer = localPeerUserId(socketDescriptor);
    // Without an expected id or a peer id, the peer is not taken to be the user.
    return expected && peer && *peer == *expected;
#else
    Q_UNUSED(socketDescriptor);
    Q_UNUSED(expectedUser);
    return true;
#endif
}

} // namespace vantrel::platform
