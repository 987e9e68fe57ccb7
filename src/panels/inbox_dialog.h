#pragma once

// The inbox: the user's events, marked read one by one or all at once, and followed to the
// approval thread or the direct conversation their link names.

#include "ui/dialog_frame.h"

#include <functional>
#include <memory>

class QVBoxLayout;

namespace vantrel::core {
class Session;
}

namespace vantrel::panels {

class CountPill;
class InboxDialogState;
class LoadingStack;

class InboxDialog : public ui::DialogFrame {
    Q_OBJECT
public:
    // Loads the events at once; open it with open(). It deletes itself when closed. Following
    // an event's link closes the inbox first and then calls onOpenApproval or onOpenDm.
    InboxDialog(std::shared_ptr<core::Session> session, std::function<void(qint64 approvalId)> onOpenApproval,
                std::function<void(qint64 conversationId)> onOpenDm, QWidget* parent = nullptr);

    InboxDialogState* state() const { return m_state; }

private:
    void render();

    std::function<void(qint64)> m_onOpenApproval;
    std::function<void(qint64)> m_onOpenDm;
    InboxDialogState* m_state;
    CountPill* m_count;
    LoadingStack* m_stack;
    QVBoxLayout* m_cards;
};

} // namespace vantrel::panels
