#pragma once

// The task board: the user's task cards in four status columns with a server search, quick
// decisions on cards that wait for an approval, and the task detail of any card.

#include "ui/dialog_frame.h"

#include <QList>
#include <functional>
#include <memory>

class QLabel;
class QLineEdit;
class QVBoxLayout;

namespace vantrel::core {
class Session;
}

namespace vantrel::panels {

class CountPill;
class LoadingStack;
class TaskBoardDialogState;

class TaskBoardDialog : public ui::DialogFrame {
    Q_OBJECT
public:
    // Loads the board at once; open it with open(). It deletes itself when closed. The task
    // detail's "查看关联会话" calls onOpenSession with the task's digital employee and closes the
    // detail and the board.
    TaskBoardDialog(std::shared_ptr<core::Session> session, std::function<void(qint64 deId)> onOpenSession,
                    QWidget* parent = nullptr);

    TaskBoardDialogState* state() const { return m_state; }

private:
    struct Column {
        QLabel* count;
        QVBoxLayout* cards;
        QLabel* empty;
        QWidget* scroll;
    };
    void render();
    void openDetail(qint64 cardId);

    std::shared_ptr<core::Session> m_session;
    std::function<void(qint64)> m_onOpenSession;
    TaskBoardDialogState* m_state;
    CountPill* m_count;
    QLineEdit* m_search;
    LoadingStack* m_stack;
    QList<Column> m_columns;
    bool m_leavingForSession = false;
};

} // namespace vantrel::panels
