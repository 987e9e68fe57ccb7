#pragma once

#include "panels/intelligence_panel_state.h"

#include <QWidget>
#include <functional>
#include <memory>

class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QStackedWidget;

namespace vantrel::panels {
class LoadingStack;
}
class QVBoxLayout;
class QAction;

namespace vantrel::core {
class Session;
}

namespace vantrel::panels {

class AnalystChatPanel;

// The tenant's intelligence filling the window: the top bar, the category chips and the search
// field, the cards (or one card's detail), and over the list the analyst's button and floating
// chat. Renders IntelligencePanelState; the list re-reads itself every 5 seconds while it lives.
class IntelligencePanel : public QWidget {
    Q_OBJECT
public:
    IntelligencePanel(std::shared_ptr<core::Session> session, std::function<void()> onBack,
                      QWidget* parent = nullptr);
    ~IntelligencePanel() override;

    IntelligencePanelState* state() const { return m_state; }

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void render();
    void renderCards();
    void renderDetail();
    // The relative times of the shown cards and of the open card, against the state's clock.
    void refreshTimes();
    void placeAnalyst();

    IntelligencePanelState* m_state;
    std::function<void()> m_onBack;

    QLabel* m_title = nullptr;
    QLabel* m_dot = nullptr;
    QStackedWidget* m_pages = nullptr;

    QWidget* m_listPage = nullptr;
    QList<QPushButton*> m_chips;
    QLineEdit* m_search = nullptr;
    QAction* m_clear = nullptr;
    LoadingStack* m_listBody = nullptr;
    QScrollArea* m_cardScroll = nullptr;
    QVBoxLayout* m_cardLayout = nullptr;
    QPushButton* m_analystButton = nullptr;
    AnalystChatPanel* m_chat = nullptr;

    QScrollArea* m_detail = nullptr;
    QWidget* m_detailContent = nullptr;

    quint64 m_shownListRevision = ~quint64(0);
    QString m_shownSearch;
    quint64 m_shownDetailRevision = ~quint64(0);
    bool m_shownOnce = false;
};

} // namespace vantrel::panels
