#include "platform/secret_protection.h"

#include "platform/app_paths.h"

#include <QByteArray>
#include <QFile>
#include <QHash>
#include <sodium.h>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Secrets are sealed with libsodium's secretbox (XSalsa20-Poly1305) under a random key of this
// user, kept in "secret.key" in the application-support directory with mode 0600. The stored form
// is "enc:v1:" + base64(nonce || sealed bytes).

namespace vantrel::platform {

namespace {

const QString kPrefix = QStringLiteral("enc:v1:");
constexpr auto kKeySize = crypto_secretbox_KEYBYTES;

bool sodiumReady() {
    static const bool ready = sodium_init() >= 0;
    return ready;
}

QString keyPath() { return joinPath(appSupportDir(), QStringLiteral("secret.key")); }

std::optional<QByteArray> readKeyFile(const QString& path) {
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return std::nullopt;
    struct stat st {};
    QByteArray key(kKeySize + 1, '\0');
    ssize_t got = -1;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid()) {
        // A key file that others can read is tightened rather than trusted as is.
        if ((st.st_mode & 077) != 0) ::fchmod(fd, 0600);
        got = ::read(fd, key.data(), key.size());
    }
    ::close(fd);
    if (got != static_cast<ssize_t>(kKeySize)) return std::nullopt;
    key.truncate(kKeySize);
    return key;
}

// Creates the key file atomically: written in full to a private temporary file, then linked to its
// name, which fails when another process got there first (its key then wins).
std::optional<QByteArray> createKeyFile(const QString& path, bool replaceDamaged) {
    QByteArray key(kKeySize, '\0');
    randombytes_buf(key.data(), key.size());
    const QByteArray native = QFile::encodeName(path);
    const QByteArray temp = native + ".tmp." + QByteArray::number(qint64(::getpid()));
    ::unlink(temp.constData());
    const int fd = ::open(temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return std::nullopt;
    const bool written = ::write(fd, key.constData(), key.size()) == static_cast<ssize_t>(key.size()) &&
                         ::fsync(fd) == 0;
    ::close(fd);
    if (!written) {
        ::unlink(temp.constData());
        return std::nullopt;
    }
    int linked = ::link(temp.constData(), native.constData());
    if (linked != 0 && errno == EEXIST && replaceDamaged)
        linked = ::rename(temp.constData(), native.constData());
    ::unlink(temp.constData());
    if (linked != 0) return readKeyFile(path);
    return key;
}

// The user's key, made on first use. Cached per key file, so a changed application-support
// directory (tests, portable runs) gets its own key.
std::optional<QByteArray> userKey(bool create) {
    if (!sodiumReady()) return std::nullopt;
    static QHash<QString, QByteArray> cache;
    const QString path = keyPath();
    if (auto it = cache.constFind(path); it != cache.constEnd()) {
        if (QFile::exists(path)) return *it;
        cache.remove(path);
    }
    std::optional<QByteArray> key = readKeyFile(path);
    if (!key && create) key = createKeyFile(path, QFile::exists(path));
    if (key) cache.insert(path, *key);
    return key;
}

} // namespace

bool isProtectedSecret(const QString& stored) { return stored.startsWith(kPrefix); }

QString protectSecret(const QString& secret) {
    const std::optional<QByteArray> key = userKey(true);
    if (!key) {
        std::fprintf(stderr, "[secret] cannot create the per-user key; the secret is not stored\n");
        return {};
    }
    const QByteArray plain = secret.toUtf8();
    QByteArray out(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + plain.size(), '\0');
    auto* nonce = reinterpret_cast<unsigned char*>(out.data());
    randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES,
                          reinterpret_cast<const unsigned char*>(plain.constData()),
                          static_cast<unsigned long long>(plain.size()), nonce,
                          reinterpret_cast<const unsigned char*>(key->constData()));
    return kPrefix + QString::fromLatin1(out.toBase64());
}

std::optional<QString> unprotectSecret(const QString& stored) {
    if (!isProtectedSecret(stored)) return stored;  // written in the clear by an earlier version
    const QByteArray sealed = QByteArray::fromBase64(stored.mid(kPrefix.size()).toLatin1(),
                                                     QByteArray::AbortOnBase64DecodingErrors);
    if (sealed.size() < qsizetype(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES))
        return std::nullopt;
    const std::optional<QByteArray> key = userKey(false);
    if (!key) return std::nullopt;
    const auto* nonce = reinterpret_cast<const unsigned char*>(sealed.constData());
    const auto* box = nonce + crypto_secretbox_NONCEBYTES;
    const auto boxSize = static_cast<unsigned long long>(sealed.size() - crypto_secretbox_NONCEBYTES);
    QByteArray plain(boxSize - crypto_secretbox_MACBYTES, '\0');
    if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(plain.data()), box, boxSize, nonce,
                                   reinterpret_cast<const unsigned char*>(key->constData())) != 0)
        return std::nullopt;
    return QString::fromUtf8(plain);
}

} // namespace vantrel::platform
