// The frame's values: the open DE's subject, the task-board label, grade and track.
#include "workbench/state/workbench_screen_state.h"

namespace vantrel::workbench {

QString WorkbenchScreenState::curDESubject() const {
    return {};
}
QString WorkbenchScreenState::topbarPrimaryLabel() const {
    return QStringLiteral("任务");
}
bool WorkbenchScreenState::isHighSchoolGrade(const QString& grade) {
    return grade == QStringLiteral("高一") || grade == QStringLiteral("高二") ||
           grade == QStringLiteral("高三");
}
void WorkbenchScreenState::saveGrade(const QString&) {}
void WorkbenchScreenState::saveTrack(const QString&) {}

} // namespace vantrel::workbench
