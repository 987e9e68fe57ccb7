#pragma once

// Files and folders that only the current user may read or change: the private temporary folder
// for downloads, update scripts and their logs; files created exclusively (never through a link
// someone else planted); files whose mode is tightened to the owner.

#include <QByteArray>
#include <QFile>
#include <QString>
#include <optional>

namespace vantrel::platform {

// Makes `path` a folder of this user's own: created with mode 0700 when missing; an existing one
// is accepted only when it is a real folder (not a link) owned by this user, and is tightened to
// 0700. False (with the reason in `error`) otherwise. On Windows the folder inherits the ACL of
// the user's own profile folders.
bool ensurePrivateDir(const QString& path, QString* error = nullptr);

// This user's private folder in the temporary directory ("vantrel-" and the user id), checked at
// every call. When that name belongs to someone else, a folder of a fresh unique name is made for
// this process instead. "" (with `error`) when no private folder can be had.
QString privateTempDir(QString* error = nullptr);
// The same inside another parent folder (tests and the updater's configurable folder).
QString privateDirIn(const QString& parent, QString* error = nullptr);

// Creates the file `path` and opens it in `mode` (write-only unless asked otherwise): fails when
// anything already has that name (a file, or a link, which is never followed). Only the owner may
// read and write the new file.
bool createNewFile(QFile& file, const QString& path, QIODevice::OpenMode mode = QIODevice::WriteOnly);

// Ensures that `path` exists as a file that only its owner can read and write: created empty when
// missing, tightened to 0600 when it is this user's and others could read it.
bool ensureOwnerOnlyFile(const QString& path);
// Makes an existing file of this user's (not a link, which is never followed) readable and
// writable by its owner alone: the group's and others' bits go, the owner's stay (0644 becomes
// 0600, 0755 becomes 0700). False when it is missing, a link, not a regular file or not this
// user's. Windows: true for a regular file, which has the ACL of the user's profile.
bool restrictToOwner(const QString& path);
// The file's permission bits as an octal number (0644); -1 when it cannot be read. Windows: -1.
int fileModeBits(const QString& path);

// Reads a file that must be a regular file (not a link) owned by this user; one that others could
// read is tightened first. None when it is missing, not this user's, or longer than `maxBytes`.
std::optional<QByteArray> readPrivateFile(const QString& path, qint64 maxBytes);
// Puts `bytes` at `path` atomically, readable by the owner only: written in full to a private
// temporary file first, then given the name. Without `replace` the call fails when the name is
// already taken (whoever got there first wins). True when `path` now holds these bytes.
bool publishPrivateFile(const QString& path, const QByteArray& bytes, bool replace);

// Sets the permissions of a file unpacked from an archive: read and write for its owner, read for
// others, and execute for all only when the archive marked it executable. No other bit (setuid,
// setgid, sticky, group or world write) is ever taken from an archive.
bool setUnpackedFilePermissions(const QString& path, bool executable);

// The kind of entry a ZIP archive made on Unix records in the upper half of its external
// attributes (a Unix file mode).
enum class ArchiveEntryType { Unknown, Regular, Directory, Symlink, Other };
ArchiveEntryType archiveEntryType(quint32 unixMode);
// Whether the archive lets the entry's owner run it (the owner's execute bit).
bool archiveEntryExecutable(quint32 unixMode);

// Windows: marks a downloaded copy as coming from the internet (its Zone.Identifier stream), so
// the system warns before it runs. Elsewhere there is no such mark: does nothing, gives true.
bool markDownloadedFromInternet(const QString& path, const QString& sourceUrl);

} // namespace vantrel::platform
