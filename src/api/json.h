#pragma once

#include <QByteArray>
#include <QString>
#include <nlohmann/json.hpp>
#include <optional>

namespace vantrel::api {

// Wire JSON keeps key order and tells 17 from 17.0.
using Json = nlohmann::ordered_json;

inline QString qstr(const std::string& s) {
    return QString::fromStdString(s);
}
inline std::string sstr(const QString& s) {
    return s.toStdString();
}

// The deepest nesting of objects and lists that parsing accepts. Copying, comparing and dumping a
// value recurse once per level, so a hostile reply nested thousands of levels deep would overflow
// the stack; real replies nest a handful of levels.
inline constexpr int kMaxJsonDepth = 256;

// Parses UTF-8 text as JSON (bare values too); none when it is not JSON, is not valid UTF-8 or
// nests deeper than kMaxJsonDepth. Every JSON text the client reads goes through these.
std::optional<Json> parseJson(const char* data, qsizetype size);
std::optional<Json> parseJson(const QByteArray& utf8);
std::optional<Json> parseJson(const QString& text);

// Compact JSON text.
QByteArray dumpJson(const Json& value);

} // namespace vantrel::api
