#pragma once

#include <QFrame>
#include <QList>
#include <QStringList>
#include <QTimer>

class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;

namespace vantrel::panels {

class LoadingStack;

class IntelligencePanelState;

// The floating chat with the intelligence analyst: the gradient header with the history and close
// buttons, the chat turns (answers as markdown message bodies) or the consultation history, and
// the question field. Renders the analyst part of IntelligencePanelState.
// The widget is the card with room around it for its shadow (painted here rather than by a
// graphics effect, whose cached picture would lag behind the streaming text).
class AnalystChatPanel : public QWidget {
    Q_OBJECT
public:
    explicit AnalystChatPanel(IntelligencePanelState* state, QWidget* parent = nullptr);

    static constexpr int kStreamRenderMs = 40; // a streamed answer re-renders at most this often
    static constexpr int kShadowMargin = 14;   // the room for the shadow on every side of the card

    // Places the card itself at `card` (in the parent's coordinates).
    void setCardGeometry(const QRect& card);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void render();
    void renderTurns();
    void renderLastTurn();
    void renderHistory();
    QWidget* turnRow(int index);
    void scrollToEnd();

    IntelligencePanelState* m_state;

    QStackedWidget* m_body = nullptr;
    QStackedWidget* m_chatBody = nullptr;
    QScrollArea* m_turnScroll = nullptr;
    QWidget* m_turnContent = nullptr;
    QVBoxLayout* m_turnLayout = nullptr;
    LoadingStack* m_historyBody = nullptr;
    QScrollArea* m_historyScroll = nullptr;
    QVBoxLayout* m_historyLayout = nullptr;
    QWidget* m_footer = nullptr;
    QLineEdit* m_input = nullptr;
    QPushButton* m_send = nullptr;

    QList<QWidget*> m_rows; // one per turn, in order
    quint64 m_shownTurnsRevision = ~quint64(0);
    QString m_shownLast;
    QStringList m_shownHistory; // the rows on screen: id, title and meta of each
    bool m_pendingEnd = false;  // jump to the end when the list's extent changes next
    QTimer m_streamTimer;
};

} // namespace vantrel::panels
