#pragma once

#include <QString>

namespace vantrel::platform {

// The per-user application-support directory, the profile (created on demand).
// VANTREL_APP_SUPPORT_DIR overrides it (tests, portable runs). Its documents, cached copies and
// tokens are the user's alone: it is made a private folder (ensurePrivateDir: 0700, a real
// folder of this user's own), an existing one tightened; the folders above it keep their mode.
QString appSupportDir();
// A folder in it ("office_preview_cache", "libreoffice"), made and kept private the same way.
// "" (with the reason in `error`) when it is a link or not this user's own.
QString appSupportSubdir(const QString& name, QString* error = nullptr);
// Tightens a profile that an older version left open: the directory and every folder in it
// become 0700 (links and other users' folders are left alone).
void tightenAppSupportDir();
// The temporary directory. VANTREL_TEMP_DIR overrides it.
QString tempDir();
// Joins path components with the platform's separator.
QString joinPath(const QString& a, const QString& b);

} // namespace vantrel::platform
