#pragma once

// In-process hashing and unpacking of downloaded packages. Both are plain CPU and file work that
// touches no shared state, so callers may run them on a worker thread.

#include <QIODevice>
#include <QString>
#include <stdexcept>

namespace vantrel::preview {

// A package file could not be read or unpacked; the text says why.
class PackageError : public std::runtime_error {
public:
    explicit PackageError(const QString& message)
        : std::runtime_error(message.toStdString()), m_message(message) {}
    QString message() const { return m_message; }

private:
    QString m_message;
};

// The SHA-256 digest of the file, in lower-case hexadecimal. Throws PackageError. The device form
// reads an open file from its start, so that a package is hashed and unpacked from one open file
// and a file put under its name meanwhile changes nothing.
QString sha256OfFile(QIODevice& file);
QString sha256OfFile(const QString& path);

// Unpacks the ZIP archive into `folder` (created when missing), overwriting files already there.
// Refuses the archive when an entry would land outside the folder (absolute names, "..", drive
// letters) or is a symbolic link or a special file. Of the Unix modes stored in the archive only
// the owner's execute bit is kept (executables stay executable; no setuid bits, no write access for
// others). Throws PackageError; what was written before the failure stays. The device form reads
// an open, seekable file.
void extractZip(QIODevice& archive, const QString& folder);
void extractZip(const QString& archive, const QString& folder);

} // namespace vantrel::preview
