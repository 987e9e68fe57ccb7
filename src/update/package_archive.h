#pragma once

// Unpacking an update package into its staging folder and finding the program in it. Plain CPU
// and file work on the caller's own folder, so it may run on a worker thread.

#include <QByteArray>
#include <QString>
#include <optional>

namespace vantrel::update {

// False for names that could land outside the target folder: empty, absolute ("/", "\"), with
// a drive letter, or with a ".." step (either separator counts as one); and for names with
// control characters (a line break would split the list of installed files).
bool isSafeEntryName(const QString& name);

// Writes every entry of the ZIP archive under `folder` (which must exist). Checks every entry
// before writing anything: an unsafe name or a link refuses the whole archive. Files keep their
// executable bit; no other permission bits are taken from the archive. Gives "" on success,
// else the failure's text.
QString unpackArchive(const QByteArray& archive, const QString& folder);

// Writes the list of the release's files (every file under `releaseFolder`, relative, with "/"
// separators, sorted, one per line in UTF-8) to kInstalledFilesName in that folder, replacing a
// file of that name that came with the package. Gives "" on success, else the failure's text.
QString writeInstalledFiles(const QString& releaseFolder);

// The program inside `folder`: the shallowest file whose name is exactly `programFileName`
// (compared with `cs`), the first by name at equal depth. With `appBundles` (macOS) the
// shallowest folder ending in ".app" is taken first.
std::optional<QString> locateProgram(const QString& folder, const QString& programFileName,
                                     Qt::CaseSensitivity cs, bool appBundles = false);

} // namespace vantrel::update
