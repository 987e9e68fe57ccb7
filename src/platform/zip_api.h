#pragma once

// libzip, opened the first time an archive is read (an update package, an office-suite package),
// not at the program's start. Archive code calls libzip only through this table.

#include <QString>
#include <zip.h>

namespace vantrel::platform {

// clang-format off
#define VANTREL_ZIP_FUNCTIONS(X) \
    X(discard) \
    X(fclose) \
    X(fopen_index) \
    X(fread) \
    X(get_name) \
    X(get_num_entries) \
    X(open_from_source) \
    X(file_get_external_attributes) \
    X(file_strerror) \
    X(strerror) \
    X(error_init) \
    X(error_fini) \
    X(error_set) \
    X(error_strerror) \
    X(error_to_data) \
    X(source_buffer_create) \
    X(source_function_create) \
    X(source_free) \
    X(source_make_command_bitmap) \
    X(source_seek_compute_offset) \
    X(stat_init)
// clang-format on

struct ZipApi {
#define VANTREL_ZIP_SLOT(name) decltype(&::zip_##name) name = nullptr;
    VANTREL_ZIP_FUNCTIONS(VANTREL_ZIP_SLOT)
#undef VANTREL_ZIP_SLOT
};

// libzip's functions, the library opened at the first call. Null when it cannot be; `error` then
// says what is missing, for the user.
const ZipApi* loadZip(QString* error = nullptr);

// The table, once loadZip() has succeeded.
const ZipApi& zip();

} // namespace vantrel::platform
