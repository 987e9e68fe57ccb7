#pragma once

// The chat panel: the open conversation's timeline (a spinner while the first page loads, the
// failure with "重试" when it could not be loaded, a placeholder while it is empty) with the
// jump-to-end button, above the composer. It renders the workbench state after every change and
// offers each message's context menu (copy, forward, transcribe), the forward sheet and the
// transcript dialog.

#include "api/chat_records.h"
#include "workbench/composer.h"
#include "workbench/workbench_panels.h"

#include <QWidget>

class QLabel;
class QMenu;
class QStackedLayout;
class QToolButton;

namespace vantrel::ui {
class FrameCoalescer;
class LoadFailure;
class Overlay;
} // namespace vantrel::ui

namespace vantrel::workbench {

class OpenConversation;
class TimelineView;
class WorkbenchScreenState;

class ChatPanel : public QWidget {
    Q_OBJECT
public:
    // Shows `conversation`; the composer, the notices, forwarding and transcripts are the
    // operations of `state`, which owns the conversation.
    ChatPanel(OpenConversation& conversation, WorkbenchScreenState& state, WorkbenchPanels panels,
              ComposerServices services = {}, QWidget* parent = nullptr);
    ~ChatPanel() override;

    TimelineView* timeline() const { return m_timeline; }
    Composer* composer() const { return m_composer; }
    // Renders the state now (the panel also does it by itself after every change).
    void render();

    // The context menu of a message's bubble or report card, at a global position.
    QMenu* bubbleContextMenuBuilder(const api::Message& message, QWidget* anchor, const QPoint& globalPos);
    // The forward sheet for a text.
    ui::Overlay* forwardMessage(const QString& text);
    // The transcript dialog.
    QDialog* showVoiceTranscript(const QString& text);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void scheduleRender();
    void placeJump();

    OpenConversation& m_conversation;
    WorkbenchScreenState& m_state;
    QWidget* m_area;
    QStackedLayout* m_pages;
    QWidget* m_spinnerPage;
    ui::LoadFailure* m_failure;
    QLabel* m_placeholder;
    TimelineView* m_timeline;
    QToolButton* m_jump;
    Composer* m_composer;
    ui::FrameCoalescer* m_render;
};

} // namespace vantrel::workbench
