#pragma once

#include <QString>

namespace vantrel::api {

// The name the server stores a local file under: the last component of its path, whichever
// separator it uses, so that the user's folders never reach the server.
QString uploadFileName(const QString& path);

} // namespace vantrel::api
