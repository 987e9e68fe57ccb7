#pragma once

// libsodium, opened (and initialised) the first time a secret is protected or a signature
// checked, not at the program's start. Crypto code calls libsodium only through this table.

#include <QString>
#include <sodium.h>

namespace vantrel::platform {

// clang-format off
#define VANTREL_SODIUM_FUNCTIONS(X) \
    X(sodium_init) \
    X(randombytes_buf) \
    X(crypto_secretbox_easy) \
    X(crypto_secretbox_open_easy) \
    X(crypto_hash_sha256) \
    X(crypto_sign_verify_detached)
// clang-format on

struct SodiumApi {
#define VANTREL_SODIUM_SLOT(name) decltype(&::name) name = nullptr;
    VANTREL_SODIUM_FUNCTIONS(VANTREL_SODIUM_SLOT)
#undef VANTREL_SODIUM_SLOT
};

// libsodium's functions, the library opened and initialised at the first call. Null when it
// cannot be; `error` then says what is missing, for the user.
const SodiumApi* loadSodium(QString* error = nullptr);

// The table, once loadSodium() has succeeded.
const SodiumApi& sodium();

} // namespace vantrel::platform
