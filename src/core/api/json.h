#pragma once

#include <QByteArray>
#include <QString>
#include <nlohmann/json.hpp>
#include <optional>

namespace vantrel::api {

// Wire JSON keeps key order and tells 17 from 17.0.
using Json = nlohmann::ordered_json;

inline QString qstr(const std::string& s) { return QString::fromStdString(s); }
inline std::string sstr(const QString& s) { return s.toStdString(); }

// Parses text as JSON (bare values too); none when it is not JSON.
std::optional<Json> parseJson(const QByteArray& utf8);
std::optional<Json> parseJson(const QString& text);

// Compact JSON text.
QByteArray dumpJson(const Json& value);

} // namespace vantrel::api
