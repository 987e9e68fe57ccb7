#pragma once

#include <QByteArray>
#include <QString>

namespace vantrel::api {

// The bytes as UTF-8 text; malformed bytes raise FormatError.
QString strictUtf8(const QByteArray& bytes);

} // namespace vantrel::api
