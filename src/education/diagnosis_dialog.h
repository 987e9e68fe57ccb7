#pragma once

// "📈 学情诊断": the overview tiles, the focus chips and the start of a diagnostic practice,
// whose paper opens in its own dialog. The work is done by DiagnosisDialogState.

#include "ui/dialog_frame.h"

#include <functional>
#include <memory>

namespace vantrel::core {
class Session;
}

namespace vantrel::ui {
class Overlay;
}

namespace vantrel::education {

class BusyButton;
class DiagnosisDialogState;

class DiagnosisDialog : public ui::DialogFrame {
    Q_OBJECT
public:
    DiagnosisDialog(QWidget* opener, std::shared_ptr<core::Session> session,
                    std::function<void(QString)> onAsk, QWidget* parent = nullptr);

    DiagnosisDialogState* state() const { return m_state; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refresh();
    void openPaper(qint64 paperId);

    DiagnosisDialogState* m_state;
    QPointer<QWidget> m_opener;
    std::shared_ptr<core::Session> m_session;
    std::function<void(QString)> m_onAsk;
    QWidget* m_spinner = nullptr;
    QWidget* m_scroll = nullptr;
    QWidget* m_body = nullptr;
    BusyButton* m_start = nullptr;
};

// Opens the diagnosis over the window of `anyWidget` (a click outside or "关闭" closes it).
ui::Overlay* showDiagnosisModal(QWidget* anyWidget, std::shared_ptr<core::Session> session,
                                std::function<void(QString)> onAsk);

// The dialog of a paper the diagnosis composed: the paper view, scrolling, without the continue
// bar's action.
ui::Overlay* showPaperDialog(QWidget* anyWidget, std::shared_ptr<core::Session> session, qint64 paperId,
                             std::function<void(QString)> onAsk);

} // namespace vantrel::education
