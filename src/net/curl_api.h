#pragma once

// Inside the engine: libcurl, opened (and initialised) when the first request starts rather than
// at the program's start, so that a window that sends nothing never maps it and the TLS, Kerberos,
// LDAP and SSH libraries it pulls in. The engine calls libcurl only through this table.

#include <QString>
#include <curl/curl.h>

namespace vantrel::net::detail {

// clang-format off
#define VANTREL_CURL_FUNCTIONS(X) \
    X(global_init) \
    X(easy_init) \
    X(easy_cleanup) \
    X(easy_reset) \
    X(easy_setopt) \
    X(easy_getinfo) \
    X(easy_strerror) \
    X(multi_init) \
    X(multi_cleanup) \
    X(multi_setopt) \
    X(multi_add_handle) \
    X(multi_remove_handle) \
    X(multi_assign) \
    X(multi_socket_action) \
    X(multi_info_read) \
    X(slist_append) \
    X(slist_free_all) \
    X(mime_init) \
    X(mime_free) \
    X(mime_addpart) \
    X(mime_name) \
    X(mime_data) \
    X(mime_filedata) \
    X(mime_filename) \
    X(mime_type)
// clang-format on

struct CurlApi {
#define VANTREL_CURL_SLOT(name) decltype(&::curl_##name) name = nullptr;
    VANTREL_CURL_FUNCTIONS(VANTREL_CURL_SLOT)
#undef VANTREL_CURL_SLOT
};

// libcurl's functions, the library opened and initialised at the first call. Null when it cannot
// be; `error` then says what is missing, for the user.
const CurlApi* loadCurl(QString* error = nullptr);

// The table, once loadCurl() has succeeded.
const CurlApi& curl();

} // namespace vantrel::net::detail
