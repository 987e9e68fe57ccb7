#include "net/curl_api.h"

#include "platform/lazy_library.h"

// libcurl pulls in GnuTLS (through librtmp, a protocol the engine never enables), whose library
// constructor initialises it on load: its priorities, p11-kit and random state, about a megabyte
// that nothing here uses. This is GnuTLS's own hook for skipping that implicit start (the
// GNUTLS_SKIP_GLOBAL_INIT of its header); a library that does use it calls gnutls_global_init().
// The program exports the symbol so that GnuTLS finds it (see vantrel_net in CMakeLists.txt).
extern "C" __attribute__((visibility("default"))) int _gnutls_global_init_skip() {
    return 1;
}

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
