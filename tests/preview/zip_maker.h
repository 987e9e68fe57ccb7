#pragma once

// Builds small ZIP archives for the tests, with Unix modes (executables, symbolic links).

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>
#include <zip.h>

namespace vantrel::test {

struct ZipEntry {
    QString name;
    QByteArray data;
    quint32 mode = 0100644; // a Unix mode with its file type; 0: no Unix attributes
};

inline bool makeZip(const QString& path, const QList<ZipEntry>& entries) {
    QFile::remove(path);
    int error = 0;
    zip_t* za = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!za)
        return false;
    for (const ZipEntry& e : entries) {
        // libzip copies nothing until zip_close: keep the bytes alive in a buffer it frees.
        void* copy = ::malloc(size_t(qMax<qsizetype>(e.data.size(), 1)));
        ::memcpy(copy, e.data.constData(), size_t(e.data.size()));
        zip_source_t* src = zip_source_buffer(za, copy, zip_uint64_t(e.data.size()), 1);
        const zip_int64_t idx =
            e.name.endsWith('/')
                ? zip_dir_add(za, e.name.toUtf8().constData(), ZIP_FL_ENC_UTF_8)
                : zip_file_add(za, e.name.toUtf8().constData(), src, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
        if (e.name.endsWith('/'))
            zip_source_free(src);
        if (idx < 0) {
            zip_discard(za);
            return false;
        }
        if (e.mode)
            zip_file_set_external_attributes(za, zip_uint64_t(idx), 0, ZIP_OPSYS_UNIX, e.mode << 16);
    }
    return zip_close(za) == 0;
}

inline QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace vantrel::test
