#pragma once

#include "workbench/state/workbench_screen_state.h"
#include "workbench/workbench_panels.h"

#include <QHash>
#include <QPointer>
#include <QWidget>
#include <memory>
#include <optional>

class QDialog;
class QStackedLayout;

namespace vantrel::core {
class AppState;
class Session;
} // namespace vantrel::core

namespace vantrel::ui {
class FrameCoalescer;
class Overlay;
} // namespace vantrel::ui

namespace vantrel::workbench {

class LocalToolConfirmDialog;
class LocalToolProgressDialog;
class PartSlot;
class TopBar;

// The main screen. It works with the session it was opened with for its whole life: every call,
// the local-command handler and, when it closes, the device-events channel are that session's.
// The window shows one of five modes: the normal layout (top bar, update banner, the sidebar and
// the chat panel), the reception panel, the intelligence panel, the spinner while a feedback
// session is created, or the feedback chat. Every part is built inside a guard, so a part that
// fails shows the failure in its place and the rest keeps working. Account changes are asked of
// the session state, whose routing replaces this screen.
class WorkbenchScreen : public QWidget {
    Q_OBJECT
public:
    WorkbenchScreen(std::shared_ptr<core::Session> session, core::AppState& app, WorkbenchPanels panels = {},
                    QWidget* parent = nullptr);
    // The same with other time constants than the program's (tests shrink them).
    WorkbenchScreen(std::shared_ptr<core::Session> session, core::AppState& app, WorkbenchPanels panels,
                    const WorkbenchTimings& timings, QWidget* parent = nullptr);
    ~WorkbenchScreen() override;

    const std::shared_ptr<core::Session>& session() const { return m_session; }
    WorkbenchScreenState& state() const { return *m_state; }
    const WorkbenchPanels& panels() const { return m_panels; }
    // The parts of the normal layout (for the views that plug in, and tests).
    PartSlot* topBarSlot() const { return m_topSlot; }
    PartSlot* sidebarSlot() const { return m_sidebarSlot; }
    PartSlot* chatPanelSlot() const { return m_chatSlot; }
    // The panel of the current mode (null in the normal layout and while the spinner shows).
    PartSlot* panelSlot() const { return m_panelSlot; }

    // The account dialogs of the top bar and its menu.
    void openProfile();
    void openChangePassword();
    void openAbout();
    // The dialogs of the approvals, the task board, the inbox and one approval's thread; each
    // refreshes the lists quietly once it has closed.
    void openApprovals();
    void openTaskBoard();
    void openInbox();
    void openApprovalThread(qint64 approvalId);
    // The learning dashboard: the overview, or one subject's.
    void openLearningPanel(std::optional<QString> subject = std::nullopt);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void scheduleRender();
    void render();
    void applyMode();
    QWidget* buildPanel(WorkbenchFrame::WindowMode mode, QWidget* parent);
    void renderBanner();
    void showThenRefresh(QDialog* dialog);
    void keepOverlay(ui::Overlay* overlay);

    void onLocalToolRequested(const device::LocalToolInvoke& invoke);
    void onLocalToolRunStarted(int runId, const device::LocalToolInvoke& invoke);
    void onExerciseSheetRequested(const QList<education::Exercise>& exercises);
    void onUpdateDialogRequested(const api::AppVersionInfo& info);

    std::shared_ptr<core::Session> m_session; // the session this screen was opened with
    WorkbenchPanels m_panels;
    WorkbenchScreenState* m_state;
    QStackedLayout* m_pages;
    QWidget* m_normal;
    QWidget* m_panelPage;
    QWidget* m_loadingPage;
    PartSlot* m_topSlot;
    PartSlot* m_bannerSlot;
    PartSlot* m_sidebarSlot;
    PartSlot* m_chatSlot;
    PartSlot* m_panelSlot = nullptr;
    std::optional<WorkbenchFrame::WindowMode> m_mode;
    // The text field of the normal layout that held the keyboard when a panel took the window: it
    // gets it back when the panel goes.
    QPointer<QWidget> m_focusBeforePanel;
    std::optional<api::AppVersionInfo> m_bannerInfo; // the release the banner shows
    ui::FrameCoalescer* m_render;
    QHash<int, QPointer<LocalToolProgressDialog>> m_progress;
    QPointer<LocalToolConfirmDialog> m_confirm; // the one confirmation the state asks at a time
    QList<QPointer<ui::Overlay>> m_overlays;
};

} // namespace vantrel::workbench
