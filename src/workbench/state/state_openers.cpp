// The account dialogs' operations, help and feedback, sign-out and the direct-conversation opener.
#include "workbench/state/workbench_screen_state.h"

namespace vantrel::workbench {

QCoro::Task<> WorkbenchScreenState::openFeedback() {
    co_return;
}
QCoro::Task<> WorkbenchScreenState::changePassword(QString, QString) {
    co_return;
}
QCoro::Task<> WorkbenchScreenState::logout() {
    co_return;
}
QCoro::Task<> WorkbenchScreenState::openDMByConv(qint64) {
    co_return;
}

} // namespace vantrel::workbench
