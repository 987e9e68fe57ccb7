#pragma once

#include <QString>

namespace vantrel::platform {

// The per-user application-support directory (created on demand). VANTREL_APP_SUPPORT_DIR
// overrides it (tests, portable runs).
QString appSupportDir();
// The temporary directory. VANTREL_TEMP_DIR overrides it.
QString tempDir();
// Joins path components with the platform's separator.
QString joinPath(const QString& a, const QString& b);

} // namespace vantrel::platform
