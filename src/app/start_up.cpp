#include "app/start_up.h"

#include "platform/app_paths.h"
#include "preview/office_converter.h"

namespace vantrel::app {

void prepareStart() {
    platform::tightenAppSupportDir();
    preview::OfficeConverter::tightenCache();
}

} // namespace vantrel::app
