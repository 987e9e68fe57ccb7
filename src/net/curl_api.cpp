#include "net/curl_api.h"

#include "platform/lazy_library.h"

namespace vantrel::net::detail {

namespace {
const platform::LazyTable<CurlApi>& table() {
    static const platform::LazyTable<CurlApi> t(
        QStringLiteral("curl"), 4,
        [](platform::LazyLibrary& library, CurlApi& api) {
#define VANTREL_CURL_TAKE(name) library.take(api.name, "curl_" #name);
            VANTREL_CURL_FUNCTIONS(VANTREL_CURL_TAKE)
#undef VANTREL_CURL_TAKE
        },
        [](const CurlApi& api) {
            return api.global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK
                       ? QString()
                       : QStringLiteral("无法初始化网络组件 libcurl");
        });
    return t;
}
} // namespace

const CurlApi* loadCurl(QString* error) {
    return table().get(error);
}

const CurlApi& curl() {
    return table().api();
}

} // namespace vantrel::net::detail
