// A shared library with no plugin metadata at all under the PDF module's name.
#include "decoy_marker.h"

namespace {
[[maybe_unused]] const bool marked = vantrel::test::decoy::leaveMark();
} // namespace

extern "C" int vantrel_decoy_plain_library() {
    return marked ? 1 : 0;
}
