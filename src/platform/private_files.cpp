/*
 * Keeps files and folders private to the current user. On POSIX each path is opened with
 * O_NOFOLLOW, and the mode and owner are then checked and tightened through the open descriptor
 * (fstat, fchmod), so the object that is checked is the object that is changed. privateDirIn
 * builds on ensurePrivateDir and, when the usual name fails, falls back to a unique folder
 * remembered per parent. ensureOwnerOnlyFile and restrictToOwner share the ownerOnly check.
 * publishPrivateFile writes through createNewFile and then links the result into place. The
 * archive helpers decode Unix modes recorded in ZIP entries, and markDownloadedFromInternet tags
 * downloads on Windows.
 */
#include "platform/private_files.h"

#include "platform/app_paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QTemporaryDir>
#include <QUrl>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

// Only the Linux build is made and tested; the Windows branches are written for the port.

namespace vantrel::platform {

namespace {

// A null error pointer is allowed, so callers that only need the boolean result pass none and the
// text is dropped.
void setError(QString* error, const QString& text) {
    if (error)
        *error = text;
}

QString privateDirName() {
#ifdef Q_OS_WIN
    return QStringLiteral("vantrel"); // the temporary folder is the user's own already
#else
    // The effective user id keeps users of a shared temporary folder apart; uid 1000, for example,
    // gives vantrel-1000.
    return QStringLiteral("vantrel-") + QString::number(::geteuid());
#endif
}

#ifndef Q_OS_WIN
QString systemError() {
    // This reads errno as the last failing call left it, so it must be called before any other
    // call can change errno.
    return QString::fromLocal8Bit(std::strerror(errno));
}

// A descriptor that closes itself.
struct Fd {
    // -1 marks a failed open, and the destructor then closes nothing. Copying is deleted so that a
    // descriptor is closed exactly once.
    int fd = -1;
    explicit Fd(int f) : fd(f) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() {
        if (fd >= 0)
            ::close(fd);
    }
};
#endif

} // namespace

bool ensurePrivateDir(const QString& path, QString* error) {
    if (path.isEmpty()) {
        setError(error, QStringLiteral("没有可用的临时文件夹"));
        return false;
    }
#ifdef Q_OS_WIN
    if (QDir().mkpath(path))
        return true;
    setError(error, QStringLiteral("无法创建文件夹 %1").arg(path));
    return false;
#else
    const QByteArray native = QFile::encodeName(path);
    // EEXIST is accepted because an existing entry is verified below. mkdir never replaces it, and
    // umask can only lower the 0700 it asks for; the mode check below restores that.
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST) {
        setError(error, QStringLiteral("无法创建文件夹 %1：%2").arg(path, systemError()));
        return false;
    }
    // Opened without following a link, so what is checked is what is used.
    const Fd dir(::open(native.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    // O_NOFOLLOW makes the open fail on a link in the last component, and O_DIRECTORY makes it
    // fail on anything that is not a folder, so either case ends here.
    if (dir.fd < 0) {
        setError(error, QStringLiteral("%1 不是可用的文件夹：%2").arg(path, systemError()));
        return false;
    }
    struct stat st {};
    // The checks use the open descriptor, not the path, so a rename between open and fstat cannot
    // swap what is judged.
    if (::fstat(dir.fd, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) {
        setError(error, QStringLiteral("文件夹 %1 不属于当前用户").arg(path));
        return false;
    }
    // 07777 includes the setuid, setgid and sticky bits, so a folder of 0755 or 01700 is set to
    // exactly 0700. A folder already at 0700 is left alone.
    if ((st.st_mode & 07777) != 0700 && ::fchmod(dir.fd, 0700) != 0) {
        setError(error, QStringLiteral("无法设置文件夹 %1 的权限：%2").arg(path, systemError()));
        return false;
    }
    return true;
#endif
}

QString privateDirIn(const QString& parent, QString* error) {
    // mkpath also succeeds when the parent already exists; only a failure to create it gives the
    // error.
    if (parent.isEmpty() || !QDir().mkpath(parent)) {
        setError(error, QStringLiteral("没有可用的临时文件夹"));
        return {};
    }
    const QString usual = joinPath(parent, privateDirName());
    QString why;
    // why holds the reason the usual folder failed. It is still the reason reported when the
    // QTemporaryDir itself cannot be made.
    if (ensurePrivateDir(usual, &why))
        return usual;

    // The usual name is taken (another user planted it): a folder of a unique name, made
    // atomically with mode 0700, serves this process.
    static QMutex mutex;
    // The fallback is remembered per parent for the life of the process, so repeated calls return
    // the same folder instead of making a new one each time. The mutex guards this map across
    // threads.
    static QHash<QString, QString> fallbacks;
    const QMutexLocker lock(&mutex);
    const QString known = fallbacks.value(parent);
    // A remembered folder is checked again before reuse, because it may have been removed or
    // changed since it was made.
    if (!known.isEmpty() && ensurePrivateDir(known))
        return known;
    // QTemporaryDir replaces the XXXXXX with a unique suffix, and the new folder then goes through
    // the same ensurePrivateDir check as any other.
    QTemporaryDir fresh(joinPath(parent, privateDirName() + QStringLiteral("-XXXXXX")));
    if (!fresh.isValid() || !ensurePrivateDir(fresh.path(), &why)) {
        setError(error, why);
        return {};
    }
    // Without this, the folder would be deleted when fresh goes out of scope at the return.
    fresh.setAutoRemove(false);
    const QString path = QDir::toNativeSeparators(fresh.path());
    fallbacks.insert(parent, path);
    return path;
}

QString privateTempDir(QString* error) {
    return privateDirIn(tempDir(), error);
}

bool createNewFile(QFile& file, const QString& path, QIODevice::OpenMode mode) {
    // Closing first lets the same QFile be reused for another name.
    if (file.isOpen())
        file.close();
    file.setFileName(path);
    // NewOnly is an exclusive create: it fails on any existing name, a link included.
    return file.open(mode | QIODevice::NewOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

#ifndef Q_OS_WIN
namespace {
// The open file is a regular file of this user's, and no one else may read or change it: the
// group's and others' bits are dropped, the owner's kept.
bool ownerOnly(const Fd& fd) {
    // A failed open arrives here as -1, so callers can pass the result of open straight in.
    if (fd.fd < 0)
        return false;
    struct stat st {};
    if (::fstat(fd.fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid())
        return false;
    // st_mode & 0700 keeps only the owner's bits and also drops setuid, setgid and sticky. A file
    // that already has no group or other bits keeps its mode unchanged.
    if ((st.st_mode & 077) != 0)
        return ::fchmod(fd.fd, st.st_mode & 0700) == 0;
    return true;
}
} // namespace
#endif

bool ensureOwnerOnlyFile(const QString& path) {
#ifdef Q_OS_WIN
    if (QFileInfo::exists(path))
        return true;
    QFile file;
    // A failed exclusive create still counts as success when the file now exists, for instance
    // because another process made it in between.
    return createNewFile(file, path) || QFileInfo::exists(path);
#else
    const QByteArray native = QFile::encodeName(path);
    // O_CREAT with 0600 makes a missing file owner-only from the start. O_NOFOLLOW makes a link at
    // path fail the open, and the call then gives false.
    return ownerOnly(Fd(::open(native.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600)));
#endif
}

bool restrictToOwner(const QString& path) {
#ifdef Q_OS_WIN
    const QFileInfo info(path);
    return info.isFile() && !info.isSymLink(); // it has the ACL of the user's profile folders
#else
    // Never blocks on a FIFO, never follows a link.
    const QByteArray native = QFile::encodeName(path);
    // A FIFO or device opens at once here and is then refused by ownerOnly as not a regular file.
    return ownerOnly(Fd(::open(native.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC)));
#endif
}

int fileModeBits(const QString& path) {
#ifdef Q_OS_WIN
    Q_UNUSED(path);
    return -1;
#else
    struct stat st {};
    // lstat reports a link's own mode, not its target's. The result keeps the setuid, setgid and
    // sticky bits, e.g. 04755 for a setuid program.
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return -1;
    return int(st.st_mode & 07777);
#endif
}

std::optional<QByteArray> readPrivateFile(const QString& path, qint64 maxBytes) {
#ifdef Q_OS_WIN
    QFile file(path);
    if (QFileInfo(path).isSymLink() || !file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // Reading one byte more than allowed tells an over-long file apart from one of exactly
    // maxBytes.
    QByteArray bytes = file.read(maxBytes + 1);
    if (bytes.size() > maxBytes)
        return std::nullopt;
    return bytes;
#else
    const QByteArray native = QFile::encodeName(path);
    const Fd fd(::open(native.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (fd.fd < 0)
        return std::nullopt;
    struct stat st {};
    if (::fstat(fd.fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid())
        return std::nullopt;
    // A file that others can read is tightened rather than trusted as is.
    if ((st.st_mode & 077) != 0)
        ::fchmod(fd.fd, 0600);
    // The buffer holds maxBytes + 1 bytes. With maxBytes 32, a file of 33 bytes or more fills it
    // and is refused below, while a file of 32 bytes is kept.
    QByteArray bytes(maxBytes + 1, '\0');
    qint64 got = 0;
    while (got < bytes.size()) {
        const ssize_t n = ::read(fd.fd, bytes.data() + got, size_t(bytes.size() - got));
        // A read interrupted by a signal is retried, and any other error gives none. Short reads
        // loop until end of file (n == 0) or until the buffer is full.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return std::nullopt;
        if (n == 0)
            break;
        got += n;
    }
    if (got > maxBytes)
        return std::nullopt;
    // Shrinks the buffer to the bytes actually read, so a short file carries no trailing zeros.
    bytes.truncate(got);
    return bytes;
#endif
}

bool publishPrivateFile(const QString& path, const QByteArray& bytes, bool replace) {
    // The process id in the temporary name keeps processes that publish the same path at the same
    // time from sharing one temporary file.
    const QString temp = path + QStringLiteral(".tmp.") + QString::number(QCoreApplication::applicationPid());
    // Removes a leftover from this process id, because createNewFile refuses any existing name.
    QFile::remove(temp);
    QFile out;
    if (!createNewFile(out, temp))
        return false;
    const bool written = out.write(bytes) == bytes.size() && out.flush();
#ifndef Q_OS_WIN
    // Calling fsync before the name is given makes the content reach the disk before anyone can
    // see it under path.
    const bool synced = written && ::fsync(out.handle()) == 0;
#else
    const bool synced = written;
#endif
    out.close();
    // A short write, a failed flush or a failed fsync removes the temporary file and leaves path
    // untouched.
    if (!synced) {
        QFile::remove(temp);
        return false;
    }
#ifdef Q_OS_WIN
    const std::wstring from = QDir::toNativeSeparators(temp).toStdWString();
    const std::wstring to = QDir::toNativeSeparators(path).toStdWString();
    const bool moved = ::MoveFileExW(from.c_str(), to.c_str(), replace ? MOVEFILE_REPLACE_EXISTING : 0) != 0;
    if (!moved)
        QFile::remove(temp);
    return moved;
#else
    const QByteArray from = QFile::encodeName(temp);
    const QByteArray to = QFile::encodeName(path);
    // link() fails when the name exists: the first process to get there wins.
    int linked = ::link(from.constData(), to.constData());
    // With replace, an existing name is swapped atomically by rename; without it, EEXIST is the
    // failure. The temporary name is unlinked in every case: after link it is a second name for
    // the published file, after rename it no longer exists, and after a failure it is discarded.
    if (linked != 0 && errno == EEXIST && replace)
        linked = ::rename(from.constData(), to.constData());
    ::unlink(from.constData());
    return linked == 0;
#endif
}

bool setUnpackedFilePermissions(const QString& path, bool executable) {
    // This gives 0644, or 0755 when executable.
    QFile::Permissions perms = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther;
    if (executable)
        perms |= QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther;
    return QFile::setPermissions(path, perms);
}

ArchiveEntryType archiveEntryType(quint32 unixMode) {
    // 0170000 masks the file-type bits. For example, 0100755 is Regular, 0040755 is Directory and
    // 0120777 is Symlink, while a mode with no type bits is Unknown.
    switch (unixMode & 0170000) {
    case 0:
        return ArchiveEntryType::Unknown;
    case 0100000:
        return ArchiveEntryType::Regular;
    case 0040000:
        return ArchiveEntryType::Directory;
    case 0120000:
        return ArchiveEntryType::Symlink;
    default:
        return ArchiveEntryType::Other;
    }
}

bool archiveEntryExecutable(quint32 unixMode) {
    // 0100 is the owner's execute bit, so 0100755 gives true and 0100644 gives false.
    return (unixMode & 0100) != 0;
}

bool markDownloadedFromInternet(const QString& path, const QString& sourceUrl) {
#ifdef Q_OS_WIN
    // Zone 3 is the Internet zone. The address is kept without its query, which may hold a token.
    QByteArray text = "[ZoneTransfer]\r\nZoneId=3\r\n";
    const QUrl url(sourceUrl);
    // An invalid or empty source URL leaves out HostUrl; the zone line alone still marks the file.
    if (url.isValid() && !url.isEmpty())
        text += "HostUrl=" +
                url.adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo).toEncoded() +
                "\r\n";
    const std::wstring stream = QDir::toNativeSeparators(path).toStdWString() + L":Zone.Identifier";
    // CREATE_ALWAYS replaces an existing Zone.Identifier stream instead of appending to it.
    HANDLE h = ::CreateFileW(stream.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                             nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    DWORD written = 0;
    // This succeeds only when every byte was written.
    const bool ok = ::WriteFile(h, text.constData(), DWORD(text.size()), &written, nullptr) &&
                    written == DWORD(text.size());
    ::CloseHandle(h);
    return ok;
#else
    Q_UNUSED(path);
    Q_UNUSED(sourceUrl);
    return true;
#endif
}

} // namespace vantrel::platform
