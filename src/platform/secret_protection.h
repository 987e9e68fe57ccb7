#pragma once

#include <QString>
#include <optional>

namespace vantrel::platform {

// Protects a secret so that only the current user can read it back. On Windows the platform's
// per-user data protection; elsewhere libsodium authenticated encryption under a random per-user
// key kept in a file only the user can read.
QString protectSecret(const QString& secret);
// The secret behind a stored value. A value in the clear (as earlier versions stored it) is given
// back unchanged; a protected value that cannot be opened gives none. Every value that begins
// "enc:" counts as protected, also a form this version does not know: it is never taken for a
// secret in the clear.
std::optional<QString> unprotectSecret(const QString& stored);
bool isProtectedSecret(const QString& stored);

} // namespace vantrel::platform
