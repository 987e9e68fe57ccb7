// The chat panel's pure helpers: the conversation's title, sides, sender labels and times.
#include "workbench/state/workbench_screen_state.h"

namespace vantrel::workbench {

QString WorkbenchScreenState::chatTitle() const {
    return {};
}
bool WorkbenchScreenState::isMine(const api::Message&) const {
    return false;
}
std::optional<QString> WorkbenchScreenState::groupSenderLabel(const api::Message&) const {
    return std::nullopt;
}
QString WorkbenchScreenState::fmtMsgTime(const std::optional<QString>& time) const {
    return time.value_or(QString());
}

} // namespace vantrel::workbench
