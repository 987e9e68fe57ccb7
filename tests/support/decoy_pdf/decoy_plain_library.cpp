// A shared library with no plugin metadata at all under the PDF module's name.
#include "decoy_marker.h"

extern "C" int vantrel_decoy_plain_library() {
    return vantrel::test::decoy::marked ? 1 : 0;
}
