/*
 * Turns a downloaded ZIP update package into files in a staging folder, lists the files a release
 * holds, and finds the program among them. unpackArchive reads the archive from memory through the
 * zip library that platform::loadZip provides. It checks every entry name with isSafeEntryName and
 * every Unix entry mode before it creates anything, then writes the entries in archive order.
 * writeInstalledFiles and locateProgram walk a folder on disk and skip symbolic links. The three
 * entry points report failure as text or as an empty optional and do not throw.
 */
#include "update/package_archive.h"

#include "platform/private_files.h"
#include "platform/zip_api.h"
#include "update/update_script.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QRegularExpression>
#include <algorithm>
#include <memory>

namespace vantrel::update {

namespace {
// Prefix for every failure that blames the package's content; failures to create folders or write
// files use their own texts without it.
const QString kBadPackage = QStringLiteral("更新包结构异常：");

// Deleters for unique_ptr. discard closes the archive without saving anything back, which suits a
// read-only open; fclose releases the reader of one entry.
struct ZipCloser {
    void operator()(zip_t* z) const { platform::zip().discard(z); }
};
struct FileCloser {
    void operator()(zip_file_t* f) const { platform::zip().fclose(f); }
};

// One checked entry, collected before anything is written. directory comes from a trailing '/' or
// a Unix directory mode. executable comes from a Unix mode and stays false for entries made on
// other systems.
struct Entry {
    zip_uint64_t index = 0;
    QString relative; // with "/" separators
    bool directory = false;
    bool executable = false;
};

// Makes '\' count as a separator, so Windows-style names are checked and written like '/' names;
// for example "bin\app.exe" becomes "bin/app.exe".
QString normalised(const QString& name) {
    QString n = name;
    n.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return n;
}
} // namespace

// Every check runs on the normalised name, so "..\x" and "a\..\b" are refused just like their '/'
// forms. Only a whole ".." step is refused: "a..b" and "..." pass, and so does an empty step such
// as the one in "a//b".
bool isSafeEntryName(const QString& name) {
    const QString n = normalised(name);
    if (n.isEmpty() || n.startsWith(QLatin1Char('/')))
        return false;
    // Refuses code units below 0x20 (tab, CR and LF among them) and DEL.
    for (const QChar c : n)
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            return false;
    // A leading letter followed by a colon, as in "C:x" or "c:/x", names a drive on Windows.
    static const QRegularExpression drive(QStringLiteral("^[A-Za-z]:"));
    if (drive.match(n).hasMatch())
        return false;
    const QStringList steps = n.split(QLatin1Char('/'));
    for (const QString& step : steps) {
        if (step == QLatin1String(".."))
            return false;
    }
    return true;
}

// Loads the zip library on demand and opens the archive straight from memory. The first pass
// validates every entry and builds the Entry list; the second pass creates folders and streams
// each file out in 64 KiB pieces. The function returns at the first failure, and files that the
// second pass has already written stay on disk.
QString unpackArchive(const QByteArray& archive, const QString& folder) {
    QString unavailable;
    if (!platform::loadZip(&unavailable))
        return unavailable;
    zip_error_t error;
    platform::zip().error_init(&error);
    // With a 0 last argument the source does not free the data, so the bytes stay owned by
    // archive, which outlives zip in this function.
    zip_source_t* source =
        platform::zip().source_buffer_create(archive.constData(), archive.size(), 0, &error);
    if (!source) {
        platform::zip().error_fini(&error);
        return kBadPackage + QStringLiteral("无法读取压缩包");
    }
    // Once the open succeeds, zip owns the source. If the open fails, the source is still ours,
    // which is why it is freed below.
    std::unique_ptr<zip_t, ZipCloser> zip(platform::zip().open_from_source(source, ZIP_RDONLY, &error));
    if (!zip) {
        platform::zip().source_free(source);
        const QString why = QString::fromUtf8(platform::zip().error_strerror(&error));
        platform::zip().error_fini(&error);
        return kBadPackage + QStringLiteral("不是有效的 ZIP 压缩包（") + why + QStringLiteral("）");
    }
    platform::zip().error_fini(&error);

    // Check every entry first, so that a refused archive writes nothing.
    QList<Entry> entries;
    const zip_int64_t count = platform::zip().get_num_entries(zip.get(), 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        // ZIP_FL_ENC_GUESS has the library convert names that are not flagged as UTF-8, so
        // fromUtf8 below receives UTF-8 text.
        const char* raw = platform::zip().get_name(zip.get(), static_cast<zip_uint64_t>(i), ZIP_FL_ENC_GUESS);
        if (!raw)
            return kBadPackage + QStringLiteral("条目名称无法读取");
        const QString name = QString::fromUtf8(raw);
        if (!isSafeEntryName(name))
            return kBadPackage + QStringLiteral("条目路径不安全（") + name + QStringLiteral("）");
        Entry e;
        e.index = static_cast<zip_uint64_t>(i);
        e.relative = normalised(name);
        e.directory = e.relative.endsWith(QLatin1Char('/'));
        zip_uint8_t opsys = 0;
        zip_uint32_t attributes = 0;
        // Only entries made on Unix carry a mode, in the upper 16 bits of the external attributes.
        // For example, 0x81ED0000 >> 16 gives 0x81ED: a regular file with mode 0755.
        if (platform::zip().file_get_external_attributes(zip.get(), e.index, 0, &opsys, &attributes) == 0 &&
            opsys == ZIP_OPSYS_UNIX) {
            const quint32 mode = attributes >> 16;
            const platform::ArchiveEntryType type = platform::archiveEntryType(mode);
            // This refusal still happens in the first pass, so a link anywhere in the archive
            // stops the unpacking before any file exists on disk.
            if (type == platform::ArchiveEntryType::Symlink || type == platform::ArchiveEntryType::Other)
                return kBadPackage + QStringLiteral("含有链接或特殊文件（") + name + QStringLiteral("）");
            if (type == platform::ArchiveEntryType::Directory)
                e.directory = true;
            e.executable = platform::archiveEntryExecutable(mode);
        }
        entries.append(e);
    }

    const QDir root(folder);
    const QString rootPath = QDir::cleanPath(root.absolutePath());
    for (const Entry& e : entries) {
        // This is a second guard after the name check: cleanPath resolves the path's steps, and
        // the target must then equal the root or start with root + "/". The "/" suffix stops a
        // sibling such as "/tmp/stage2" from passing as being inside "/tmp/stage".
        const QString target = QDir::cleanPath(rootPath + QLatin1Char('/') + e.relative);
        if (target != rootPath && !target.startsWith(rootPath + QLatin1Char('/')))
            return kBadPackage + QStringLiteral("条目路径不安全（") + e.relative + QStringLiteral("）");
        if (e.directory) {
            if (!QDir().mkpath(target))
                return QStringLiteral("无法创建目录：") + target;
            continue;
        }
        // Each file creates its own parent folder, because an archive need not list a file's
        // folders at all, or list them before the file.
        if (!QDir().mkpath(QFileInfo(target).absolutePath()))
            return QStringLiteral("无法创建目录：") + QFileInfo(target).absolutePath();
        std::unique_ptr<zip_file_t, FileCloser> in(platform::zip().fopen_index(zip.get(), e.index, 0));
        if (!in)
            return kBadPackage + QStringLiteral("无法解压 ") + e.relative;
        QFile out(target);
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return QStringLiteral("无法写入文件：") + target;
        QByteArray buffer(64 * 1024, Qt::Uninitialized);
        for (;;) {
            // fread gives the number of bytes read, 0 at the end of the entry, and a negative
            // value on failure.
            const zip_int64_t n =
                platform::zip().fread(in.get(), buffer.data(), static_cast<zip_uint64_t>(buffer.size()));
            if (n < 0)
                return kBadPackage + QStringLiteral("无法解压 ") + e.relative;
            if (n == 0)
                break;
            if (out.write(buffer.constData(), n) != n)
                return QStringLiteral("无法写入文件：") + target;
        }
        out.close();
        // Permissions are set once the file is complete and closed; the archive supplies only the
        // executable flag.
        platform::setUnpackedFilePermissions(target, e.executable);
    }
    return {};
}

// Lists regular files, hidden ones included, in every subfolder. The list file leaves itself out
// of its own contents. A copy shipped in the package is removed and the list is written anew with
// NewOnly; if the removal fails, NewOnly makes the open fail and that error text is returned.
// Sorting gives the same bytes for the same set of files; for example "a/b.dll" comes before
// "app.exe" because '/' sorts below 'p'.
QString writeInstalledFiles(const QString& releaseFolder) {
    const QDir root(releaseFolder);
    const QString listName = QString::fromLatin1(kInstalledFilesName);
    QStringList files;
    QDirIterator it(releaseFolder, QDir::Files | QDir::Hidden | QDir::NoSymLinks,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString relative = root.relativeFilePath(it.next());
        if (relative != listName)
            files.append(relative);
    }
    std::sort(files.begin(), files.end());
    QByteArray text;
    for (const QString& f : files)
        text += f.toUtf8() + '\n';
    const QString path = root.filePath(listName);
    QFile::remove(path);
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly) || out.write(text) != text.size() ||
        !out.flush())
        return QStringLiteral("无法写入安装清单：") + out.errorString();
    out.close();
    // The installed-files list is never marked executable.
    platform::setUnpackedFilePermissions(path, false);
    return {};
}

// Each folder's items are matched first, and only then are its subfolders queued, so every folder
// at depth n is searched before any folder at depth n+1. For example, "x/app" wins over "a/b/app".
// Links are skipped, so the search never follows one out of the folder. With appBundles, the
// ".app" search covers the whole tree, and the name search runs only when it finds no bundle.
std::optional<QString> locateProgram(const QString& folder, const QString& programFileName,
                                     Qt::CaseSensitivity cs, bool appBundles) {
    // Breadth first, so the shallowest match wins; entries by name at each level.
    const auto search = [&](auto matches) -> std::optional<QString> {
        QList<QString> level{folder};
        while (!level.isEmpty()) {
            QList<QString> next;
            for (const QString& dir : level) {
                const QFileInfoList items = QDir(dir).entryInfoList(
                    QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::NoSymLinks,
                    QDir::Name);
                for (const QFileInfo& item : items) {
                    if (matches(item))
                        return item.absoluteFilePath();
                }
                for (const QFileInfo& item : items) {
                    if (item.isDir())
                        next.append(item.absoluteFilePath());
                }
            }
            level = next;
        }
        return std::nullopt;
    };
    if (appBundles) {
        if (auto app = search([](const QFileInfo& i) {
                return i.isDir() && i.fileName().endsWith(QLatin1String(".app"), Qt::CaseInsensitive);
            }))
            return app;
    }
    return search(
        [&](const QFileInfo& i) { return i.isFile() && i.fileName().compare(programFileName, cs) == 0; });
}

} // namespace vantrel::update
