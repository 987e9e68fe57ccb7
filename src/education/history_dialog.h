#pragma once

// "📚 练习历史（N）": every attempt under its day, "全部" or "只看错题", further pages as the list
// nears its end; a row asks for the exercise again. The work is done by HistoryDialogState.

#include "education/history_dialog_state.h"
#include "ui/dialog_frame.h"

#include <functional>
#include <memory>

class QPushButton;
class QScrollArea;

namespace vantrel::core {
class Session;
}

namespace vantrel::ui {
class Overlay;
}

namespace vantrel::education {

class HistoryDialog : public ui::DialogFrame {
    Q_OBJECT
public:
    // onRedo(exerciseId): a row was chosen (the learning panel opens the exercise again).
    HistoryDialog(QWidget* anyWidget, std::shared_ptr<core::Session> session, std::optional<QString> subject,
                  QString grade, std::optional<QString> track, std::function<void(qint64)> onRedo,
                  HistoryDialogState::Clock clock = {}, QWidget* parent = nullptr);

    HistoryDialogState* state() const { return m_state; }
    QScrollArea* list() const { return m_scroll; }
    // Opens the dialog over the window it was made for.
    ui::Overlay* openOverOpener();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refresh();
    void rebuildList();

    HistoryDialogState* m_state;
    QPointer<QWidget> m_opener;
    std::function<void(qint64)> m_onRedo;
    QPushButton* m_all;
    QPushButton* m_wrong;
    QScrollArea* m_scroll = nullptr;
    QWidget* m_body = nullptr;
    QWidget* m_empty = nullptr;
    bool m_opened = false;
};

} // namespace vantrel::education
