#pragma once

#include <QtGlobal>
#include <optional>

namespace vantrel::platform {

// The current user's id (the effective user id on POSIX). None on Windows, where local sockets
// are named pipes whose access list already admits only their creator.
std::optional<qint64> currentUserId();

// The user id of the process at the other end of a connected local socket (the descriptor of a
// QLocalSocket). None when the system does not tell.
std::optional<qint64> localPeerUserId(qintptr socketDescriptor);

// Whether the other end of a connected local socket runs as `expectedUser` (the current user when
// none is given). Windows: true, the pipe's access list is the check.
bool localPeerIsUser(qintptr socketDescriptor, std::optional<qint64> expectedUser = std::nullopt);

} // namespace vantrel::platform
