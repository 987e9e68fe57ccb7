/*
 * Builds and checks the Ed25519 signatures of update packages through the sodium library that
 * platform::loadSodium provides. updatePublicKey picks the key and signedUpdateMessage builds the
 * signed bytes. verifyUpdatePackage joins both with verifyDetached. Every failure, a missing
 * library included, becomes an empty value or false, so the package is refused.
 */
#include "update/package_signature.h"

#include "build_config.h"
#include "platform/sodium_api.h"

#include <QRegularExpression>

namespace vantrel::update {

std::optional<QByteArray> parsePublicKeyHex(const QString& hex) {
    // After trimming, the text must be exactly 64 hex digits. Surrounding whitespace passes, while
    // 63 digits or an "0x" prefix fail. 64 digits decode to 32 bytes.
    static const QRegularExpression form(QStringLiteral("^[0-9A-Fa-f]{64}$"));
    const QString trimmed = hex.trimmed();
    if (!form.match(trimmed).hasMatch())
        return std::nullopt;
    const QByteArray key = QByteArray::fromHex(trimmed.toLatin1());
    if (key.size() != crypto_sign_PUBLICKEYBYTES)
        return std::nullopt;
    return key;
}

std::optional<QByteArray> updatePublicKey() {
    const QString built = QStringLiteral(VANTREL_UPDATE_PUBLIC_KEY);
    // A non-empty built-in key is final. If it does not parse, the result is none and the
    // environment variable is never read.
    if (!built.trimmed().isEmpty())
        return parsePublicKeyHex(built);
    return parsePublicKeyHex(qEnvironmentVariable("VANTREL_UPDATE_PUBLIC_KEY"));
}

QByteArray signedUpdateMessage(const QByteArray& package, const QString& version) {
    // Building a QByteArray from a literal stops at its terminator, so the 0x00 separator is
    // appended separately.
    QByteArray message("vantrel-update-v1");
    message.append('\0');
    QByteArray digest(crypto_hash_sha256_BYTES, '\0');
    const platform::SodiumApi* sodium = platform::loadSodium();
    if (!sodium)
        return {};
    sodium->crypto_hash_sha256(reinterpret_cast<unsigned char*>(digest.data()),
                               reinterpret_cast<const unsigned char*>(package.constData()),
                               static_cast<unsigned long long>(package.size()));
    message.append(digest);
    message.append(version.toUtf8());
    return message;
}

bool verifyUpdatePackage(const QByteArray& package, const QString& version, const QByteArray& signature,
                         const QByteArray& publicKey) {
    const QByteArray message = signedUpdateMessage(package, version);
    return !message.isEmpty() && verifyDetached(message, signature, publicKey);
}

bool verifyDetached(const QByteArray& data, const QByteArray& signature, const QByteArray& publicKey) {
    const platform::SodiumApi* sodium = platform::loadSodium();
    if (!sodium)
        return false;
    // Wrong lengths are refused before sodium reads fixed-size buffers through these pointers.
    if (signature.size() != crypto_sign_BYTES || publicKey.size() != crypto_sign_PUBLICKEYBYTES)
        return false;
    return sodium->crypto_sign_verify_detached(
               reinterpret_cast<const unsigned char*>(signature.constData()),
               reinterpret_cast<const unsigned char*>(data.constData()),
               static_cast<unsigned long long>(data.size()),
               reinterpret_cast<const unsigned char*>(publicKey.constData())) == 0;
}

} // namespace vantrel::update
