#pragma once

#include "api/app_version_info.h"

#include <QString>
#include <array>
#include <chrono>
#include <optional>
#include <qcoro/qcorotask.h>

namespace vantrel::update {

struct UpdateCheckTimings {
    std::chrono::milliseconds timeout{8000}; // the whole request, head and body
};

// Finds out whether the distribution server publishes a newer release, and opens download
// addresses in the external browser. Keeps no state; checks do not affect one another.
class UpdateChecker {
public:
    // Never fails: every failure (network, status, body) gives "no update".
    static QCoro::Task<api::UpdateCheckResult> check(UpdateCheckTimings timings = {});

    // Opens info.url, else info.downloadPage, else the default download page. Gives the notice to
    // show when the address was not opened (the desktop refused it, or it is no web address).
    static std::optional<QString> openDownload(const api::AppVersionInfo& info);
    static std::optional<QString> openDownloadPage();

    // The distribution server's base address without a trailing slash: the build setting, or
    // the environment variable VANTREL_DIST_SERVER when it is set (development).
    static QString distServerBase();
    static QString versionDocumentUrl();
    static QString downloadPageUrl();

    // Comparison helpers: three whole numbers from a version text ("1.4.2+37" gives 1, 4, 2);
    // a published version is newer when its first differing number is larger.
    static std::array<qint64, 3> parse(const QString& version);
    static bool isNewer(const QString& installed, const QString& published);
};

} // namespace vantrel::update
