#pragma once

// The approvals list: four tabs of approvals (waiting for the user, approved, rejected, started
// by the user), quick decisions on the cards, and the approval thread of any card.

#include "ui/dialog_frame.h"

#include <QList>
#include <memory>

class QPushButton;
class QVBoxLayout;

namespace vantrel::core {
class Session;
}

namespace vantrel::panels {

class ApprovalsDialogState;
class CountPill;
class LoadingStack;

class ApprovalsDialog : public ui::DialogFrame {
    Q_OBJECT
public:
    // Loads the "待我审批" tab at once; open it with open(). It deletes itself when closed.
    explicit ApprovalsDialog(std::shared_ptr<core::Session> session, QWidget* parent = nullptr);

    ApprovalsDialogState* state() const { return m_state; }

private:
    void render();
    void rebuildCards();
    void openThread(qint64 approvalId);

    std::shared_ptr<core::Session> m_session;
    ApprovalsDialogState* m_state;
    CountPill* m_count;
    QList<QPushButton*> m_tabs;
    LoadingStack* m_stack;
    QVBoxLayout* m_cards;
};

} // namespace vantrel::panels
