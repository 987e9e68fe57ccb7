/*
 * Gives the distribution server's base address, an environment override first, else the build
 * setting.
 */
#include "platform/dist_server.h"

#include "build_config.h"

namespace vantrel::platform {

QString distServerBase() {
    QString base = qEnvironmentVariable("VANTREL_DIST_SERVER").trimmed();
    if (base.isEmpty())
        base = QStringLiteral(VANTREL_DIST_SERVER);
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    return base;
}

} // namespace vantrel::platform
