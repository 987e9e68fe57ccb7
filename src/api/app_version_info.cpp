#include "api/app_version_info.h"

namespace vantrel::api {

namespace {
using Json = nlohmann::ordered_json;

// A text as is, anything else in its compact JSON form; none for null or a missing value.
std::optional<QString> textOf(const Json& obj, const char* key) {
    if (!obj.is_object())
        return std::nullopt;
    const auto it = obj.find(key);
    if (it == obj.end() || it->is_null())
        return std::nullopt;
    if (it->is_string())
        return QString::fromStdString(it->get<std::string>());
    return QString::fromStdString(it->dump(-1, ' ', false, Json::error_handler_t::replace));
}
} // namespace

AppVersionInfo AppVersionInfo::fromJson(const Json& obj) {
    AppVersionInfo info;
    info.version = textOf(obj, "version").value_or(QString());
    info.notes = textOf(obj, "notes");
    info.downloadPage = textOf(obj, "downloadPage");
    if (obj.is_object()) {
        const auto windows = obj.find("windows");
        if (windows != obj.end() && windows->is_object())
            info.url = textOf(*windows, "url");
    }
    return info;
}

} // namespace vantrel::api
