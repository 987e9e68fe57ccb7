#include "core/api/json.h"

namespace vantrel::api {

std::optional<Json> parseJson(const QByteArray& utf8) {
    Json value = Json::parse(utf8.cbegin(), utf8.cend(), nullptr, false);
    if (value.is_discarded()) return std::nullopt;
    return value;
}

std::optional<Json> parseJson(const QString& text) { return parseJson(text.toUtf8()); }

QByteArray dumpJson(const Json& value) {
    const std::string s = value.dump(-1, ' ', false, Json::error_handler_t::replace);
    return QByteArray(s.data(), static_cast<qsizetype>(s.size()));
}

} // namespace vantrel::api
