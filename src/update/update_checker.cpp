/*
 * Decides whether the distribution server offers a release newer than the running one, and opens
 * download addresses through the launcher. check fetches the version document, reads it into
 * AppVersionInfo and compares versions through parse and isNewer; each rejected step gives an
 * empty result. openDownload tries the release's own address, then its download page, then the
 * server's default page.
 */
#include "update/update_checker.h"

#include "platform/dist_server.h"

#include "api/json.h"
#include "build_config.h"
#include "net/http_engine.h"
#include "platform/app_info.h"
#include "platform/launcher.h"

#include <QRegularExpression>
#include <QUrl>

namespace vantrel::update {

namespace {
const QString kVersionPath = QStringLiteral("/vantrel/public/app_version.json");
const QString kDownloadPagePath = QStringLiteral("/vantrel/public/vantrel-app-download.html");

// Only the launcher decides; it opens http and https addresses only.
std::optional<QString> openAddress(const QString& address) {
    return platform::Launcher::openUrlOrNotice(QUrl(address.trimmed(), QUrl::StrictMode));
}

bool present(const std::optional<QString>& s) {
    return s && !s->trimmed().isEmpty();
}
} // namespace

QString UpdateChecker::distServerBase() {
    return platform::distServerBase();
}

QString UpdateChecker::versionDocumentUrl() {
    return distServerBase() + kVersionPath;
}
QString UpdateChecker::downloadPageUrl() {
    return distServerBase() + kDownloadPagePath;
}

// Splits on "." and "+" and keeps the first three parts; a part that is not all digits, or
// overflows qint64, counts as 0, and missing parts stay 0. "1.4.2+37" gives 1, 4, 2; "2.0-beta"
// gives 2, 0, 0; "v1.2" gives 0, 2, 0; "3" gives 3, 0, 0.
std::array<qint64, 3> UpdateChecker::parse(const QString& version) {
    std::array<qint64, 3> out{0, 0, 0};
    static const QRegularExpression separators(QStringLiteral("[.+]"));
    static const QRegularExpression digits(QStringLiteral("^[0-9]+$"));
    const QStringList parts = version.split(separators, Qt::SkipEmptyParts);
    for (int i = 0; i < parts.size() && i < 3; ++i) {
        const QString part = parts[i].trimmed();
        bool ok = false;
        const qint64 n = digits.match(part).hasMatch() ? part.toLongLong(&ok) : 0;
        out[i] = ok ? n : 0;
    }
    return out;
}

// Decides at the first differing part: installed "1.4.2" against published "1.10.0" differs at 4
// against 10, so the result is true; equal versions give false.
bool UpdateChecker::isNewer(const QString& installed, const QString& published) {
    const auto a = parse(installed);
    const auto b = parse(published);
    for (int i = 0; i < 3; ++i) {
        if (a[i] != b[i])
            return b[i] > a[i];
    }
    return false;
}

// The try block turns any exception from the fetch or the parsing into the same empty result as a
// rejected step.
QCoro::Task<api::UpdateCheckResult> UpdateChecker::check(UpdateCheckTimings timings) {
    try {
        net::HttpRequest request;
        request.url = QUrl(versionDocumentUrl());
        request.timeout = timings.timeout;
        net::HttpResponse response = co_await net::HttpEngine::instance().fetch(request);
        if (response.head.status != 200)
            co_return api::UpdateCheckResult{};
        // UTF-8 whatever the reply declares; the parser refuses invalid UTF-8.
        const std::optional<api::Json> doc = api::parseJson(response.body);
        if (!doc || !doc->is_object())
            co_return api::UpdateCheckResult{};
        api::AppVersionInfo info = api::AppVersionInfo::fromJson(*doc);
        if (info.version.isEmpty())
            co_return api::UpdateCheckResult{};
        if (!isNewer(platform::appVersion(), info.version))
            co_return api::UpdateCheckResult{};
        co_return api::UpdateCheckResult{true, std::move(info)};
    } catch (...) {
    }
    co_return api::UpdateCheckResult{};
}

std::optional<QString> UpdateChecker::openDownload(const api::AppVersionInfo& info) {
    if (present(info.url))
        return openAddress(*info.url);
    if (present(info.downloadPage))
        return openAddress(*info.downloadPage);
    return openDownloadPage();
}

std::optional<QString> UpdateChecker::openDownloadPage() {
    return openAddress(downloadPageUrl());
}

} // namespace vantrel::update
