#include "preview/package_files.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <zip.h>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

#include <memory>

namespace vantrel::preview {

QString sha256OfFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw PackageError(QStringLiteral("无法读取文件 %1：%2").arg(path, file.errorString()));
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!hash.addData(&file))
        throw PackageError(QStringLiteral("无法读取文件 %1：%2").arg(path, file.errorString()));
    return QString::fromLatin1(hash.result().toHex());
}

namespace {

struct ZipCloser {
    void operator()(zip_t* z) const { zip_discard(z); }
};
struct ZipFileCloser {
    void operator()(zip_file_t* f) const { zip_fclose(f); }
};

QString zipErrorText(int code) {
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    QString text = QString::fromUtf8(zip_error_strerror(&error));
    zip_error_fini(&error);
    return text;
}

// The entry's path relative to the target folder, or an empty text when it would leave it.
QString safeRelativePath(QString name) {
    name.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (name.startsWith(QLatin1Char('/'))) return {};
    if (name.size() >= 2 && name.at(1) == QLatin1Char(':')) return {};  // a drive letter
    QStringList parts;
    for (const QString& part : name.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (part == QLatin1String("..")) return {};
        if (part == QLatin1String(".")) continue;
        parts << part;
    }
    return parts.join(QLatin1Char('/'));
}

} // namespace

void extractZip(const QString& archive, const QString& folder) {
    int openError = 0;
    std::unique_ptr<zip_t, ZipCloser> za(
        zip_open(QFile::encodeName(archive).constData(), ZIP_RDONLY, &openError));
    if (!za) throw PackageError(QStringLiteral("无法打开压缩包：%1").arg(zipErrorText(openError)));

    const QString root = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    if (!QDir().mkpath(root)) throw PackageError(QStringLiteral("无法创建文件夹 %1").arg(root));

    const zip_int64_t count = zip_get_num_entries(za.get(), 0);
    QByteArray buffer(256 * 1024, Qt::Uninitialized);
    for (zip_int64_t i = 0; i < count; ++i) {
        const char* rawName = zip_get_name(za.get(), zip_uint64_t(i), ZIP_FL_ENC_GUESS);
        if (!rawName) throw PackageError(QStringLiteral("压缩包已损坏：条目 %1 没有名称").arg(i));
        const QString name = QString::fromUtf8(rawName);
        const QString relative = safeRelativePath(name);
        const bool isDir = name.endsWith(QLatin1Char('/')) || name.endsWith(QLatin1Char('\\'));
        if (relative.isEmpty()) {
            if (isDir && !name.contains(QLatin1String(".."))) continue;  // "./" and the like
            throw PackageError(QStringLiteral("压缩包条目越出目标文件夹：%1").arg(name));
        }

        zip_uint8_t opsys = 0;
        zip_uint32_t attributes = 0;
        zip_file_get_external_attributes(za.get(), zip_uint64_t(i), 0, &opsys, &attributes);
        // The upper half of the external attributes holds a Unix file mode when the archive was
        // made on Unix.
        const quint32 mode = opsys == ZIP_OPSYS_UNIX ? (attributes >> 16) : 0;
        constexpr quint32 typeMask = 0170000, symlinkType = 0120000, dirType = 0040000;
        if ((mode & typeMask) == symlinkType)
            throw PackageError(QStringLiteral("压缩包含有符号链接条目：%1").arg(name));

        const QString target = root + QLatin1Char('/') + relative;
        if (isDir || (mode & typeMask) == dirType) {
            if (!QDir().mkpath(target)) throw PackageError(QStringLiteral("无法创建文件夹 %1").arg(target));
            continue;
        }
        if (!QDir().mkpath(QFileInfo(target).absolutePath()))
            throw PackageError(QStringLiteral("无法创建文件夹 %1").arg(QFileInfo(target).absolutePath()));

        std::unique_ptr<zip_file_t, ZipFileCloser> entry(zip_fopen_index(za.get(), zip_uint64_t(i), 0));
        if (!entry)
            throw PackageError(QStringLiteral("无法读取条目 %1：%2")
                                   .arg(name, QString::fromUtf8(zip_strerror(za.get()))));
        QFile out(target);
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
            throw PackageError(QStringLiteral("无法写入 %1：%2").arg(target, out.errorString()));
        for (;;) {
            const zip_int64_t n = zip_fread(entry.get(), buffer.data(), zip_uint64_t(buffer.size()));
            if (n < 0)
                throw PackageError(QStringLiteral("无法读取条目 %1：%2")
                                       .arg(name, QString::fromUtf8(zip_file_strerror(entry.get()))));
            if (n == 0) break;
            if (out.write(buffer.constData(), n) != n)
                throw PackageError(QStringLiteral("无法写入 %1：%2").arg(target, out.errorString()));
        }
        out.close();
        if (out.error() != QFileDevice::NoError)
            throw PackageError(QStringLiteral("无法写入 %1：%2").arg(target, out.errorString()));
#ifdef Q_OS_UNIX
        if (const mode_t bits = mode_t(mode & 0777))
            ::chmod(QFile::encodeName(target).constData(), bits | S_IRUSR | S_IWUSR);
#endif
    }
}

} // namespace vantrel::preview
