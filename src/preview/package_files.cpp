/*
 * Hashes and unpacks downloaded packages in process. sha256OfFile reads a device from its start
 * through Qt's SHA-256 hash. extractZip hands an open, seekable device to libzip through a
 * callback source, so the archive is read from that same open file, and checks each entry's name
 * and stored type before writing it under the target folder. Names are made relative by
 * safeRelativePath, links and special files are refused, and only the owner's execute bit is taken
 * from the stored Unix mode. Every failure is thrown as a PackageError carrying a text for the
 * user.
 */
#include "preview/package_files.h"

#include "platform/private_files.h"
#include "platform/zip_api.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <memory>

namespace vantrel::preview {

// The device must already be open for reading. It is rewound to 0, so an earlier read or write
// position does not shift what is hashed; addData reads to the end and fails on a read error.
QString sha256OfFile(QIODevice& file) {
    if (!file.isOpen() || !file.isReadable() || !file.seek(0))
        throw PackageError(QStringLiteral("无法读取文件：%1").arg(file.errorString()));
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!hash.addData(&file))
        throw PackageError(QStringLiteral("无法读取文件：%1").arg(file.errorString()));
    return QString::fromLatin1(hash.result().toHex());
}

// Opens the file read-only for the length of the call and hashes it through the device form.
QString sha256OfFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw PackageError(QStringLiteral("无法读取文件 %1：%2").arg(path, file.errorString()));
    return sha256OfFile(file);
}

namespace {

// libzip reads the archive through this source, from the open device it was given, so what is
// unpacked is what was hashed, whatever happens to the file's name meanwhile.
struct DeviceSource {
    // The open device that libzip reads through; this struct does not own it.
    QIODevice* device = nullptr;
    // Where the callback records its last failure, for ZIP_SOURCE_ERROR to report; the owner
    // initializes and finalizes it.
    zip_error_t error{};
};

// Serves libzip's source commands from the device. OPEN rewinds to 0, READ passes on the device's
// byte count (0 at its end), STAT reports only the size, SEEK computes the new offset from
// libzip's request against the current position and size, and TELL gives the position. Each
// failure is stored in `error` and signalled with -1.
zip_int64_t deviceSourceCallback(void* userdata, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
    auto* src = static_cast<DeviceSource*>(userdata);
    QIODevice* d = src->device;
    switch (cmd) {
    case ZIP_SOURCE_OPEN:
        if (!d->seek(0)) {
            platform::zip().error_set(&src->error, ZIP_ER_SEEK, 0);
            return -1;
        }
        return 0;
    case ZIP_SOURCE_READ: {
        const qint64 n = d->read(static_cast<char*>(data), qint64(len));
        if (n < 0) {
            platform::zip().error_set(&src->error, ZIP_ER_READ, 0);
            return -1;
        }
        return n;
    }
    case ZIP_SOURCE_CLOSE:
        return 0;
    case ZIP_SOURCE_STAT: {
        auto* st = static_cast<zip_stat_t*>(data);
        platform::zip().stat_init(st);
        st->size = zip_uint64_t(d->size());
        st->valid |= ZIP_STAT_SIZE;
        return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_ERROR:
        return platform::zip().error_to_data(&src->error, data, len);
    case ZIP_SOURCE_FREE:
        return 0;
    case ZIP_SOURCE_SEEK: {
        const zip_int64_t at = platform::zip().source_seek_compute_offset(
            zip_uint64_t(d->pos()), zip_uint64_t(d->size()), data, len, &src->error);
        if (at < 0)
            return -1;
        if (!d->seek(at)) {
            platform::zip().error_set(&src->error, ZIP_ER_SEEK, 0);
            return -1;
        }
        return 0;
    }
    case ZIP_SOURCE_TELL:
        return zip_int64_t(d->pos());
    // Listing SEEK and TELL marks the source as seekable, which libzip needs in order to read an
    // archive's central directory at its end.
    case ZIP_SOURCE_SUPPORTS:
        return platform::zip().source_make_command_bitmap(
            ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR,
            ZIP_SOURCE_FREE, ZIP_SOURCE_SEEK, ZIP_SOURCE_TELL, ZIP_SOURCE_SUPPORTS, -1);
    default:
        platform::zip().error_set(&src->error, ZIP_ER_OPNOTSUPP, 0);
        return -1;
    }
}

// The archive is only read, so it is discarded rather than closed, and nothing is written back.
struct ZipCloser {
    void operator()(zip_t* z) const { platform::zip().discard(z); }
};
struct ZipFileCloser {
    void operator()(zip_file_t* f) const { platform::zip().fclose(f); }
};

// The entry's path relative to the target folder, or an empty text when it would leave it.
QString safeRelativePath(QString name) {
    // Backslashes count as separators, so "a\..\b" is caught just like "a/../b".
    name.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (name.startsWith(QLatin1Char('/')))
        return {};
    if (name.size() >= 2 && name.at(1) == QLatin1Char(':'))
        return {}; // a drive letter
    QStringList parts;
    // Empty parts and "." are dropped: "./lib//x.so" gives "lib/x.so", and "./" gives an empty
    // text, the same as a refused name.
    for (const QString& part : name.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (part == QLatin1String(".."))
            return {};
        if (part == QLatin1String("."))
            continue;
        parts << part;
    }
    return parts.join(QLatin1Char('/'));
}

} // namespace

// Keeps the file open for the whole unpacking and closes it on return or throw.
void extractZip(const QString& archive, const QString& folder) {
    QFile file(archive);
    if (!file.open(QIODevice::ReadOnly))
        throw PackageError(QStringLiteral("无法打开压缩包：%1").arg(file.errorString()));
    extractZip(file, folder);
}

void extractZip(QIODevice& archive, const QString& folder) {
    // A sequential device can be neither rewound nor sought, and the source's OPEN and SEEK need
    // both.
    if (!archive.isOpen() || !archive.isReadable() || archive.isSequential())
        throw PackageError(QStringLiteral("无法打开压缩包：%1").arg(archive.errorString()));
    QString unavailable;
    if (!platform::loadZip(&unavailable))
        throw PackageError(unavailable);
    // The source's error outlives the archive, which may still call the source while it closes.
    struct Source : DeviceSource {
        ~Source() { platform::zip().error_fini(&error); }
    } device;
    device.device = &archive;
    platform::zip().error_init(&device.error);
    zip_error_t error;
    platform::zip().error_init(&error);
    zip_source_t* source = platform::zip().source_function_create(deviceSourceCallback, &device, &error);
    if (!source) {
        const QString why = QString::fromUtf8(platform::zip().error_strerror(&error));
        platform::zip().error_fini(&error);
        throw PackageError(QStringLiteral("无法打开压缩包：%1").arg(why));
    }
    // On success the archive owns the source and frees it along with itself; on failure the source
    // remains the caller's, hence the source_free below.
    std::unique_ptr<zip_t, ZipCloser> za(platform::zip().open_from_source(source, ZIP_RDONLY, &error));
    if (!za) {
        platform::zip().source_free(source);
        const QString why = QString::fromUtf8(platform::zip().error_strerror(&error));
        platform::zip().error_fini(&error);
        throw PackageError(QStringLiteral("无法打开压缩包：%1").arg(why));
    }
    platform::zip().error_fini(&error);

    // Every entry path is joined to this cleaned, absolute form of the folder.
    const QString root = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    if (!QDir().mkpath(root))
        throw PackageError(QStringLiteral("无法创建文件夹 %1").arg(root));

    const zip_int64_t count = platform::zip().get_num_entries(za.get(), 0);
    // One 256 KiB buffer is reused for every entry.
    QByteArray buffer(256 * 1024, Qt::Uninitialized);
    for (zip_int64_t i = 0; i < count; ++i) {
        const char* rawName = platform::zip().get_name(za.get(), zip_uint64_t(i), ZIP_FL_ENC_GUESS);
        if (!rawName)
            throw PackageError(QStringLiteral("压缩包已损坏：条目 %1 没有名称").arg(i));
        // ZIP_FL_ENC_GUESS has libzip return the name in UTF-8, converting it when it guesses a
        // legacy encoding.
        const QString name = QString::fromUtf8(rawName);
        const QString relative = safeRelativePath(name);
        const bool isDir = name.endsWith(QLatin1Char('/')) || name.endsWith(QLatin1Char('\\'));
        // An empty relative path is skipped only for a directory entry without "..", such as "./"
        // or "/"; any other empty result, including "../", refuses the whole archive.
        if (relative.isEmpty()) {
            if (isDir && !name.contains(QLatin1String("..")))
                continue; // "./" and the like
            throw PackageError(QStringLiteral("压缩包条目越出目标文件夹：%1").arg(name));
        }

        zip_uint8_t opsys = 0;
        zip_uint32_t attributes = 0;
        platform::zip().file_get_external_attributes(za.get(), zip_uint64_t(i), 0, &opsys, &attributes);
        // The upper half of the external attributes holds a Unix file mode when the archive was
        // made on Unix.
        const quint32 mode = opsys == ZIP_OPSYS_UNIX ? (attributes >> 16) : 0;
        const platform::ArchiveEntryType type = platform::archiveEntryType(mode);
        if (type == platform::ArchiveEntryType::Symlink)
            throw PackageError(QStringLiteral("压缩包含有符号链接条目：%1").arg(name));
        if (type == platform::ArchiveEntryType::Other)
            throw PackageError(QStringLiteral("压缩包含有特殊文件条目：%1").arg(name));

        const QString target = root + QLatin1Char('/') + relative;
        // A name ending in a separator, or a stored directory mode, makes a folder, and nothing is
        // read from such an entry.
        if (isDir || type == platform::ArchiveEntryType::Directory) {
            if (!QDir().mkpath(target))
                throw PackageError(QStringLiteral("无法创建文件夹 %1").arg(target));
            continue;
        }
        // Parent folders are created for each file, since an archive need not list them as entries
        // of their own.
        if (!QDir().mkpath(QFileInfo(target).absolutePath()))
            throw PackageError(QStringLiteral("无法创建文件夹 %1").arg(QFileInfo(target).absolutePath()));

        std::unique_ptr<zip_file_t, ZipFileCloser> entry(
            platform::zip().fopen_index(za.get(), zip_uint64_t(i), 0));
        if (!entry)
            throw PackageError(QStringLiteral("无法读取条目 %1：%2")
                                   .arg(name, QString::fromUtf8(platform::zip().strerror(za.get()))));
        QFile out(target);
        // Truncate overwrites any file already at the target.
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
            throw PackageError(QStringLiteral("无法写入 %1：%2").arg(target, out.errorString()));
        for (;;) {
            const zip_int64_t n =
                platform::zip().fread(entry.get(), buffer.data(), zip_uint64_t(buffer.size()));
            // A negative count means the entry could not be read or decompressed; 0 means its end.
            if (n < 0)
                throw PackageError(
                    QStringLiteral("无法读取条目 %1：%2")
                        .arg(name, QString::fromUtf8(platform::zip().file_strerror(entry.get()))));
            if (n == 0)
                break;
            if (out.write(buffer.constData(), n) != n)
                throw PackageError(QStringLiteral("无法写入 %1：%2").arg(target, out.errorString()));
        }
        // Closing flushes the file, and a flush failure shows only in error() afterwards, so it is
        // checked after close and before permissions are set.
        out.close();
        if (out.error() != QFileDevice::NoError)
            throw PackageError(QStringLiteral("无法写入 %1：%2").arg(target, out.errorString()));
        // Only whether the owner may run it is taken from the archive: never setuid or setgid
        // bits, nor write access for others.
        platform::setUnpackedFilePermissions(target, platform::archiveEntryExecutable(mode));
    }
}

} // namespace vantrel::preview
