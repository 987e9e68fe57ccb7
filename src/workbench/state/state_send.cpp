// Sending to a digital employee, a group or a colleague; the group reply stream; mentions.
#include "workbench/state/workbench_screen_state.h"

namespace vantrel::workbench {

QCoro::Task<> WorkbenchScreenState::send(std::optional<qint64>) {
    co_return;
}
QCoro::Task<> WorkbenchScreenState::sendDM(QString) {
    co_return;
}
void WorkbenchScreenState::onSSE(const api::SSEEvent&) {}
void WorkbenchScreenState::finishStream(std::optional<QString>) {}
QString WorkbenchScreenState::streamErrorText(const QString& message) {
    return QStringLiteral("⚠️ 出错了：") + message;
}
QCoro::Task<> WorkbenchScreenState::refreshDEOrder() {
    co_return;
}
void WorkbenchScreenState::onInputChanged() {}
std::optional<std::pair<int, QString>> WorkbenchScreenState::mentionContext() const {
    return std::nullopt;
}
QList<MentionItem> WorkbenchScreenState::mentionCandidates(const QString&) const {
    return {};
}
void WorkbenchScreenState::selectMention(const MentionItem&) {}
void WorkbenchScreenState::closeMention() {}

} // namespace vantrel::workbench
