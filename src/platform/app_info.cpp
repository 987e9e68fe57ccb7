/*
 * Gives the program's version and build number from the build's macros, with a non-empty
 * VANTREL_APP_VERSION replacing the version, and passes the file path, process id and exit
 * straight to Qt and the C library.
 */
#include "platform/app_info.h"

#include "build_config.h"

#include <QCoreApplication>
#include <cstdlib>

namespace vantrel::platform {

QString appVersion() {
    const QString v = qEnvironmentVariable("VANTREL_APP_VERSION"); // development override
    return v.isEmpty() ? QStringLiteral(VANTREL_VERSION) : v;
}
QString appBuildNumber() {
    return QStringLiteral(VANTREL_BUILD_NUMBER);
}
QString executablePath() {
    return QCoreApplication::applicationFilePath();
}
qint64 processId() {
    return QCoreApplication::applicationPid();
}
void exitProcess(int code) {
    std::exit(code);
}

} // namespace vantrel::platform
