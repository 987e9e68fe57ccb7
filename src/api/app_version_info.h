#pragma once

#include <QString>
#include <nlohmann/json.hpp>
#include <optional>

namespace vantrel::api {

// The version document that the distribution server publishes, as the banners and the update
// button use it. An immutable value. Read by the update library; the workbench's state, below
// it, keeps one and hands it on.
struct AppVersionInfo {
    QString version; // "" when missing or null
    std::optional<QString> notes;
    std::optional<QString> url; // the Windows package (a ZIP archive)
    std::optional<QString> downloadPage;

    // Reads the document's object; any JSON value is taken in its text form.
    static AppVersionInfo fromJson(const nlohmann::ordered_json& obj);

    bool operator==(const AppVersionInfo&) const = default;
};

// What one update check found.
struct UpdateCheckResult {
    bool newer = false;
    std::optional<AppVersionInfo> info; // only when newer
};

} // namespace vantrel::api
