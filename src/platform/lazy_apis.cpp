// The tables of the system libraries that platform opens on first use.
#include "platform/lazy_library.h"
#include "platform/sodium_api.h"
#include "platform/zip_api.h"

namespace vantrel::platform {

namespace {

const LazyTable<ZipApi>& zipTable() {
    // Major version 4 picks the library file. Each listed function is looked up under "zip_"
    // followed by its name in the table.
    static const LazyTable<ZipApi> t(QStringLiteral("zip"), 4, [](LazyLibrary& library, ZipApi& api) {
#define VANTREL_ZIP_TAKE(name) library.take(api.name, "zip_" #name);
        VANTREL_ZIP_FUNCTIONS(VANTREL_ZIP_TAKE)
#undef VANTREL_ZIP_TAKE
    });
    return t;
}

const LazyTable<SodiumApi>& sodiumTable() {
    static const LazyTable<SodiumApi> t(
        QStringLiteral("sodium"), 23,
        [](LazyLibrary& library, SodiumApi& api) {
// Sodium's functions are looked up under their own names, with no prefix.
#define VANTREL_SODIUM_TAKE(name) library.take(api.name, #name);
            VANTREL_SODIUM_FUNCTIONS(VANTREL_SODIUM_TAKE)
#undef VANTREL_SODIUM_TAKE
        },
        [](const SodiumApi& api) {
            // Runs only when every symbol was found. A negative sodium_init result makes every
            // later get() fail with this text.
            return api.sodium_init() >= 0 ? QString() : QStringLiteral("无法初始化加密组件 libsodium");
        });
    return t;
}

} // namespace

const ZipApi* loadZip(QString* error) {
    return zipTable().get(error);
}

// api() does not check for failure, so loadZip must have succeeded first.
const ZipApi& zip() {
    return zipTable().api();
}

const SodiumApi* loadSodium(QString* error) {
    return sodiumTable().get(error);
}

const SodiumApi& sodium() {
    return sodiumTable().api();
}

} // namespace vantrel::platform
