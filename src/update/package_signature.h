#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

namespace vantrel::update {

// Update packages are signed with Ed25519: a detached 64-byte signature, published at the
// package's address with ".sig" appended. What is signed binds the package to the version that
// the version document announces, so that an older signed package cannot pass for a newer
// release. The signed message, byte by byte:
//
//   "vantrel-update-v1"  (17 bytes of ASCII)
//   0x00
//   SHA-256 of the whole package (32 bytes)
//   the announced version text, exactly as published, in UTF-8 (the rest of the message)
//
// The distribution server's signer (tools/demo_tenant for the demo) builds the same bytes.

// A signature is 64 bytes; a reply longer than this is refused as it arrives.
constexpr qsizetype kMaxSignatureBytes = 1024;

// The public key that signs update packages (32 bytes): the build setting
// VANTREL_UPDATE_PUBLIC_KEY (hex). A build without a key is a development build; only such a
// build takes the key from the environment variable of the same name. None when no valid key
// is configured: updates are then refused.
std::optional<QByteArray> updatePublicKey();

// Reads a key given as 64 hexadecimal digits; none for anything else.
std::optional<QByteArray> parsePublicKeyHex(const QString& hex);

// The message that is signed for `package` announced as `version` (see above).
QByteArray signedUpdateMessage(const QByteArray& package, const QString& version);

// True when `signature` is a valid detached Ed25519 signature of `data` under `publicKey`.
bool verifyDetached(const QByteArray& data, const QByteArray& signature, const QByteArray& publicKey);
// True when `signature` signs `package` as the release `version` under `publicKey`.
bool verifyUpdatePackage(const QByteArray& package, const QString& version, const QByteArray& signature,
                         const QByteArray& publicKey);

} // namespace vantrel::update
