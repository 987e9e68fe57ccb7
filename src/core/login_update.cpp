// The login screen's update check and banner. The update subsystem fills these in; until then the
// banner place stays empty and the download link hidden.
#include "core/login_screen.h"
#include "core/login_screen_state.h"

namespace vantrel::core {

void LoginScreenState::checkForUpdate() {}

void LoginScreen::setUpUpdateUi() {}

} // namespace vantrel::core
