#pragma once

// The task detail: one task card in full, the approval behind a task that comes from one with
// the decision on it, the task's cancellation after a confirmation, and the way to the digital
// employee's conversation.

#include "api/workflow_records.h"
#include "ui/dialog_frame.h"

#include <functional>
#include <memory>

class QPushButton;
class QVBoxLayout;

namespace vantrel::core {
class Session;
}
namespace vantrel::ui {
class Spinner;
}

namespace vantrel::panels {

class TaskDetailDialogState;

class TaskDetailDialog : public ui::DialogFrame {
    Q_OBJECT
public:
    // Shows `card` as it is (it never reloads it) and loads its approval when it comes from one;
    // open it with open(). It deletes itself when closed.
    TaskDetailDialog(std::shared_ptr<core::Session> session, api::TaskCard card,
                     std::function<void(qint64 deId)> onOpenSession, QWidget* parent = nullptr);

    TaskDetailDialogState* state() const { return m_state; }

signals:
    // "查看关联会话": onOpenSession has been called and the detail closes; the board beneath it
    // closes too.
    void leavingForSession();

private:
    void render();
    void rebuildApproval();
    void confirmCancel();
    void openSession();

    TaskDetailDialogState* m_state;
    std::function<void(qint64)> m_onOpenSession;
    QVBoxLayout* m_approvalBox = nullptr; // only for a task from an approval
    QPushButton* m_cancelButton = nullptr;
    ui::Spinner* m_cancelSpinner = nullptr;
    QPushButton* m_rejectButton;
    QPushButton* m_approveButton;
};

} // namespace vantrel::panels
