#pragma once

// The approval thread: one approval request as a discussion, with its files, comments, a
// comment box and, for a user who may decide it while it is pending, the decision.

#include "ui/dialog_frame.h"

#include <memory>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace vantrel::core {
class Session;
}
namespace vantrel::ui {
class Spinner;
}

namespace vantrel::panels {

class ApprovalThreadDialogState;
class GrowingTextEdit;
class LoadingStack;

class ApprovalThreadDialog : public ui::DialogFrame {
    Q_OBJECT
public:
    // Loads the approval at once; open it with open(). It deletes itself when closed.
    ApprovalThreadDialog(std::shared_ptr<core::Session> session, qint64 approvalId,
                         QWidget* parent = nullptr);

    ApprovalThreadDialogState* state() const { return m_state; }

private:
    void render();
    void rebuildThread();
    QWidget* buildCommentBox();
    QWidget* buildDecision();

    ApprovalThreadDialogState* m_state;
    QLabel* m_tag;
    LoadingStack* m_stack;
    QVBoxLayout* m_threadLayout; // the parts drawn from the approval
    QWidget* m_thread = nullptr;
    quint64 m_shownRevision = 0;
    GrowingTextEdit* m_commentField = nullptr;
    QPushButton* m_sendButton = nullptr;
    QWidget* m_decision = nullptr;
    GrowingTextEdit* m_reasonField = nullptr;
    QPushButton* m_approveButton = nullptr;
    QPushButton* m_rejectButton = nullptr;
    ui::Spinner* m_decisionSpinner = nullptr;
};

} // namespace vantrel::panels
