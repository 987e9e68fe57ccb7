#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

namespace vantrel::update {

// Update packages are signed with Ed25519: a detached 64-byte signature of the whole package,
// published at the package's address with ".sig" appended.

// The public key that signs update packages (32 bytes): the build setting
// VANTREL_UPDATE_PUBLIC_KEY (hex). A build without a key is a development build; only such a
// build takes the key from the environment variable of the same name. None when no valid key
// is configured: updates are then refused.
std::optional<QByteArray> updatePublicKey();

// Reads a key given as 64 hexadecimal digits; none for anything else.
std::optional<QByteArray> parsePublicKeyHex(const QString& hex);

// True when `signature` is a valid detached Ed25519 signature of `data` under `publicKey`.
bool verifyDetached(const QByteArray& data, const QByteArray& signature, const QByteArray& publicKey);

} // namespace vantrel::update
