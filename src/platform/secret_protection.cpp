#include "platform/secret_protection.h"

#include <QByteArray>
#include <QFile>
#include <QHash>
#include <cstdio>

#ifdef Q_OS_WIN
#include <dpapi.h>
#include <windows.h>
#pragma comment(lib, "crypt32")
#else
#include "platform/app_paths.h"
#include "platform/private_files.h"
#include "platform/sodium_api.h"
#endif

// Every protected form begins "enc:"; the rest names the form. A value that begins "enc:" but
// cannot be opened (damaged, another user's key, or a form this version does not know) is never
// taken for a secret in the clear.
//
// POSIX: libsodium's secretbox (XSalsa20-Poly1305) under a random key of this user, kept in
// "secret.key" in the application-support directory with mode 0600; the stored form is
// "enc:v1:" + base64(nonce || sealed bytes).
// Windows: the system's per-user data protection; "enc:dp1:" + base64(the protected blob).

namespace vantrel::platform {

namespace {

const QString kMarker = QStringLiteral("enc:");

#ifdef Q_OS_WIN

const QString kPrefix = QStringLiteral("enc:dp1:");

std::optional<QByteArray> dpapi(const QByteArray& in, bool protect) {
    DATA_BLOB input{DWORD(in.size()), reinterpret_cast<BYTE*>(const_cast<char*>(in.constData()))};
    DATA_BLOB output{};
    const BOOL ok = protect ? ::CryptProtectData(&input, nullptr, nullptr, nullptr, nullptr,
                                                 CRYPTPROTECT_UI_FORBIDDEN, &output)
                            : ::CryptUnprotectData(&input, nullptr, nullptr, nullptr, nullptr,
                                                   CRYPTPROTECT_UI_FORBIDDEN, &output);
    if (!ok)
        return std::nullopt;
    QByteArray out(reinterpret_cast<const char*>(output.pbData), qsizetype(output.cbData));
    ::LocalFree(output.pbData);
    return out;
}

#else

const QString kPrefix = QStringLiteral("enc:v1:");
constexpr auto kKeySize = crypto_secretbox_KEYBYTES;

bool sodiumReady() {
    QString why;
    if (loadSodium(&why))
        return true;
    std::fprintf(stderr, "[secret] %s\n", qPrintable(why));
    return false;
}

QString keyPath() {
    return joinPath(appSupportDir(), QStringLiteral("secret.key"));
}

std::optional<QByteArray> readKeyFile(const QString& path) {
    std::optional<QByteArray> key = readPrivateFile(path, kKeySize);
    if (!key || key->size() != qsizetype(kKeySize))
        return std::nullopt;
    return key;
}

// Creates the key file atomically; when another process got there first, its key wins.
std::optional<QByteArray> createKeyFile(const QString& path, bool replaceDamaged) {
    QByteArray key(kKeySize, '\0');
    sodium().randombytes_buf(key.data(), key.size());
    if (publishPrivateFile(path, key, replaceDamaged))
        return key;
    return readKeyFile(path);
}

// The user's key, made on first use. Cached per key file, so a changed application-support
// directory (tests, portable runs) gets its own key.
std::optional<QByteArray> userKey(bool create) {
    if (!sodiumReady())
        return std::nullopt;
    static QHash<QString, QByteArray> cache;
    const QString path = keyPath();
    if (auto it = cache.constFind(path); it != cache.constEnd()) {
        if (QFile::exists(path))
            return *it;
        cache.remove(path);
    }
    std::optional<QByteArray> key = readKeyFile(path);
    if (!key && create)
        key = createKeyFile(path, QFile::exists(path));
    if (key)
        cache.insert(path, *key);
    return key;
}

#endif

} // namespace

bool isProtectedSecret(const QString& stored) {
    return stored.startsWith(kMarker);
}

#ifdef Q_OS_WIN

QString protectSecret(const QString& secret) {
    const std::optional<QByteArray> blob = dpapi(secret.toUtf8(), true);
    if (!blob) {
        std::fprintf(stderr, "[secret] the system cannot protect the secret; it is not stored\n");
        return {};
    }
    return kPrefix + QString::fromLatin1(blob->toBase64());
}

std::optional<QString> unprotectSecret(const QString& stored) {
    if (!isProtectedSecret(stored))
        return stored; // written in the clear by an earlier version
    if (!stored.startsWith(kPrefix))
        return std::nullopt;
    const QByteArray blob = QByteArray::fromBase64(stored.mid(kPrefix.size()).toLatin1(),
                                                   QByteArray::AbortOnBase64DecodingErrors);
    if (blob.isEmpty())
        return std::nullopt;
    const std::optional<QByteArray> plain = dpapi(blob, false);
    if (!plain)
        return std::nullopt;
    return QString::fromUtf8(*plain);
}

#else

QString protectSecret(const QString& secret) {
    const std::optional<QByteArray> key = userKey(true);
    if (!key) {
        std::fprintf(stderr, "[secret] cannot create the per-user key; the secret is not stored\n");
        return {};
    }
    const QByteArray plain = secret.toUtf8();
    QByteArray out(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + plain.size(), '\0');
    auto* nonce = reinterpret_cast<unsigned char*>(out.data());
    sodium().randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
    sodium().crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES,
                                   reinterpret_cast<const unsigned char*>(plain.constData()),
                                   static_cast<unsigned long long>(plain.size()), nonce,
                                   reinterpret_cast<const unsigned char*>(key->constData()));
    return kPrefix + QString::fromLatin1(out.toBase64());
}

std::optional<QString> unprotectSecret(const QString& stored) {
    if (!isProtectedSecret(stored))
        return stored; // written in the clear by an earlier version
    if (!stored.startsWith(kPrefix))
        return std::nullopt; // a form this version cannot open
    const QByteArray sealed = QByteArray::fromBase64(stored.mid(kPrefix.size()).toLatin1(),
                                                     QByteArray::AbortOnBase64DecodingErrors);
    if (sealed.size() < qsizetype(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES))
        return std::nullopt;
    const std::optional<QByteArray> key = userKey(false);
    if (!key)
        return std::nullopt;
    const auto* nonce = reinterpret_cast<const unsigned char*>(sealed.constData());
    const auto* box = nonce + crypto_secretbox_NONCEBYTES;
    const auto boxSize = static_cast<unsigned long long>(sealed.size() - crypto_secretbox_NONCEBYTES);
    QByteArray plain(boxSize - crypto_secretbox_MACBYTES, '\0');
    if (sodium().crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(plain.data()), box, boxSize,
                                            nonce,
                                            reinterpret_cast<const unsigned char*>(key->constData())) != 0)
        return std::nullopt;
    return QString::fromUtf8(plain);
}

#endif

} // namespace vantrel::platform
