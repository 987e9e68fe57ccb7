#pragma once

#include <QString>

namespace vantrel::platform {

// The running program: its version and build number (from the build), its file and process id.
QString appVersion();
QString appBuildNumber();
QString executablePath();
qint64 processId();
[[noreturn]] void exitProcess(int code);

} // namespace vantrel::platform
