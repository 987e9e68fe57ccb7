#pragma once

#include "panels/reception_panel_state.h"

#include <QList>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>

class QLabel;
class QListView;
class QPlainTextEdit;
class QPropertyAnimation;
class QPushButton;
class QScrollArea;
class QScrollBar;
class QStackedWidget;
class QVBoxLayout;

namespace vantrel::core {
class Session;
}

namespace vantrel::panels {

class LoadingStack;
class ReceptionQueueModel;

// The receptionists' workspace filling the window: the top bar, the list of visitor sessions or
// leads on the left and the selected session's transcript with the reply bar on the right.
// Renders ReceptionPanelState; the list re-reads itself every 5 seconds while the panel lives.
class ReceptionPanel : public QWidget {
    Q_OBJECT
public:
    ReceptionPanel(std::shared_ptr<core::Session> session, std::function<void()> onBack,
                   QWidget* parent = nullptr);
    ~ReceptionPanel() override;

    ReceptionPanelState* state() const { return m_state; }

    // The scroll animations: a selected row moves to the middle of the list, arrow keys move the
    // transcript by this much.
    static constexpr int kRowScrollMs = 200;
    static constexpr int kTranscriptStep = 90;
    static constexpr int kTranscriptScrollMs = 120;

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void render();
    void renderTranscript();
    void scrollQueueRowIntoView();
    void animate(QScrollBar* bar, int target, int durationMs);
    void fitReply();
    void focusListIfShown();

    ReceptionPanelState* m_state;
    std::function<void()> m_onBack;

    QList<QPushButton*> m_scopeButtons;
    QLabel* m_heading = nullptr;
    QLabel* m_pill = nullptr;
    QLabel* m_total = nullptr;
    LoadingStack* m_listBody = nullptr;
    QListView* m_list = nullptr;
    ReceptionQueueModel* m_model = nullptr;

    QLabel* m_transcriptHeading = nullptr;
    QStackedWidget* m_transcriptBody = nullptr;
    QScrollArea* m_transcript = nullptr;
    QWidget* m_transcriptContent = nullptr;
    QVBoxLayout* m_transcriptLayout = nullptr;
    QPlainTextEdit* m_reply = nullptr;
    QPushButton* m_send = nullptr;
    QPushButton* m_resolve = nullptr;

    QPointer<QPropertyAnimation> m_listAnimation;
    QPointer<QPropertyAnimation> m_transcriptAnimation;
    quint64 m_shownListRevision = ~quint64(0);
    quint64 m_shownTranscriptRevision = ~quint64(0);
    bool m_shownOnce = false;
    bool m_transcriptAtEnd = false; // the transcript's end is kept in view
    bool m_focusListWhenShown = false;
};

} // namespace vantrel::panels
