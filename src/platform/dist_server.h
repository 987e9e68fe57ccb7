#pragma once

#include <QString>

namespace vantrel::platform {

// The distribution server's base address, without a trailing slash: the build setting, or for
// development the environment variable VANTREL_DIST_SERVER when it is set and not empty.
QString distServerBase();

} // namespace vantrel::platform
