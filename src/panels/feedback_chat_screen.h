#pragma once

#include "api/feedback_records.h"
#include "panels/feedback_chat_screen_state.h"

#include <QList>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;
class QHBoxLayout;

namespace vantrel::core {
class Session;
}

namespace vantrel::panels {

// The help-and-feedback chat filling the window: a header with "关闭", the bubbles, the status
// banner, the attachments waiting to be sent and the input row. Renders FeedbackChatScreenState.
class FeedbackChatScreen : public QWidget {
    Q_OBJECT
public:
    FeedbackChatScreen(std::shared_ptr<core::Session> session, api::FeedbackSession feedback,
                       std::function<void()> onClose,
                       std::function<void(QString title, QString serverAddress)> openPreview,
                       QWidget* parent = nullptr);
    ~FeedbackChatScreen() override;

    FeedbackChatScreenState* state() const { return m_state; }

    // The body of one bubble: the message's text as selectable plain text. The one place that
    // decides how a message's text is drawn.
    static QWidget* messageBody(const FbMsg& message, QWidget* parent);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void scheduleRender();
    void render();
    void renderMessages();
    void renderChips();
    QWidget* buildBubble(const FbMsg& message, QWidget* parent);
    void fitInput();
    void scrollToEnd();
    int bubbleMaxWidth() const;

    FeedbackChatScreenState* m_state;
    std::function<void()> m_onClose;
    std::function<void(QString, QString)> m_openPreview;

    QStackedWidget* m_area = nullptr;
    QScrollArea* m_scroll = nullptr;
    QWidget* m_listContent = nullptr;
    QVBoxLayout* m_listLayout = nullptr;
    QLabel* m_banner = nullptr;
    QWidget* m_chips = nullptr;
    QHBoxLayout* m_chipsLayout = nullptr;
    QPlainTextEdit* m_input = nullptr;
    QToolButton* m_attach = nullptr;
    QPushButton* m_handoff = nullptr;
    QPushButton* m_send = nullptr;

    QList<FbMsg> m_shown; // the bubbles on screen, in step with m_rows
    QList<QWidget*> m_rows;
    QList<api::Attachment> m_shownChips;
    int m_shownWidth = 0;
    bool m_pendingEnd = false; // jump to the end when the list's extent changes next
    bool m_focusedOnce = false;
    QTimer m_renderTimer;      // streamed text renders at most once per interval
};

} // namespace vantrel::panels
