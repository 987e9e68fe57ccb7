#pragma once

// Helpers of the update tests: ZIP archives built in memory and an Ed25519 key pair of their own.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QList>
#include <QString>
#include <sodium.h>

#include "update/package_signature.h"
#include <zip.h>

namespace vantrel::test {

struct ZipItem {
    QString name;
    QByteArray data;
    bool directory = false;
    quint32 mode = 0100644; // with the file type bits; 0120777 makes a link
    bool store = false;     // uncompressed, so the archive's size follows the data's
};

inline QByteArray makeZip(const QList<ZipItem>& items) {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* out = zip_source_buffer_create(nullptr, 0, 0, &error);
    zip_t* zip = zip_open_from_source(out, ZIP_TRUNCATE, &error);
    zip_source_keep(out);
    QList<QByteArray> keep; // libzip reads the data when the archive is closed
    for (const ZipItem& item : items) {
        const QByteArray name = item.name.toUtf8();
        zip_int64_t index;
        if (item.directory) {
            index = zip_dir_add(zip, name.constData(), ZIP_FL_ENC_UTF_8);
        } else {
            keep.append(item.data);
            zip_source_t* s = zip_source_buffer(zip, keep.last().constData(), keep.last().size(), 0);
            index = zip_file_add(zip, name.constData(), s, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
        }
        if (index < 0)
            continue;
        zip_file_set_external_attributes(zip, index, 0, ZIP_OPSYS_UNIX, item.mode << 16);
        if (item.store)
            zip_set_file_compression(zip, index, ZIP_CM_STORE, 0);
    }
    zip_close(zip);
    QByteArray bytes;
    zip_stat_t st;
    if (zip_source_stat(out, &st) == 0 && zip_source_open(out) == 0) {
        bytes.resize(static_cast<qsizetype>(st.size));
        zip_source_read(out, bytes.data(), st.size);
        zip_source_close(out);
    }
    zip_source_free(out);
    zip_error_fini(&error);
    return bytes;
}

struct KeyPair {
    QByteArray publicKey;
    QByteArray secretKey;

    static KeyPair generate() {
        if (sodium_init() < 0)
            return {};
        KeyPair k;
        k.publicKey.resize(crypto_sign_PUBLICKEYBYTES);
        k.secretKey.resize(crypto_sign_SECRETKEYBYTES);
        crypto_sign_keypair(reinterpret_cast<unsigned char*>(k.publicKey.data()),
                            reinterpret_cast<unsigned char*>(k.secretKey.data()));
        return k;
    }
    QByteArray sign(const QByteArray& data) const {
        QByteArray sig(crypto_sign_BYTES, '\0');
        crypto_sign_detached(reinterpret_cast<unsigned char*>(sig.data()), nullptr,
                             reinterpret_cast<const unsigned char*>(data.constData()),
                             static_cast<unsigned long long>(data.size()),
                             reinterpret_cast<const unsigned char*>(secretKey.constData()));
        return sig;
    }
    // The distribution server's signature of a release: the package and its announced version.
    QByteArray signRelease(const QByteArray& package, const QString& version) const {
        return sign(vantrel::update::signedUpdateMessage(package, version));
    }
};

inline bool writeFile(const QString& path, const QByteArray& data, bool executable = false) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(data) != data.size())
        return false;
    f.close();
    if (executable)
        f.setPermissions(f.permissions() | QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther);
    return true;
}

inline QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Every file under `folder`, as relative path -> contents.
inline QMap<QString, QByteArray> treeOf(const QString& folder) {
    QMap<QString, QByteArray> out;
    QList<QString> dirs{folder};
    while (!dirs.isEmpty()) {
        const QString d = dirs.takeFirst();
        for (const QFileInfo& i :
             QDir(d).entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden)) {
            if (i.isDir())
                dirs.append(i.absoluteFilePath());
            else
                out.insert(QDir(folder).relativeFilePath(i.absoluteFilePath()),
                           readFile(i.absoluteFilePath()));
        }
    }
    return out;
}

// A program stand-in that records its start in "started.txt" beside its folder, as a marker
// of which release ran, and of the working folder it ran in.
inline QByteArray markerProgram(const QByteArray& release) {
    return "#!/bin/sh\nprintf '%s %s\\n' '" + release + "' \"$(pwd)\" >> ../started.txt\n";
}

} // namespace vantrel::test
