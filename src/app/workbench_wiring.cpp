// The workbench's factories: each library above the workbench plugs its screens in here.
#include "app/workbench_wiring.h"

#include "app/navigator.h"
#include "app/open_in_previewer.h"
#include "education/exercise_strip.h"
#include "education/learning_panel.h"
#include "panels/approval_list_dialog.h"
#include "panels/approval_thread_dialog.h"
#include "panels/feedback_chat_screen.h"
#include "panels/inbox_dialog.h"
#include "panels/intelligence_panel.h"
#include "panels/reception_panel.h"
#include "panels/task_board_dialog.h"

#include <QPointer>

namespace vantrel::app {

// Fills each factory slot of the workbench's panel set with a lambda that builds one concrete
// screen or dialog. The workbench calls them later, so no screen or dialog is built here.
workbench::WorkbenchPanels workbenchPanels(Navigator& navigator) {
    using SessionRef = workbench::WorkbenchPanels::SessionRef;
    using Back = workbench::WorkbenchPanels::Back;
    using OnId = workbench::WorkbenchPanels::OnId;
    using OnAsk = workbench::WorkbenchPanels::OnAsk;
    workbench::WorkbenchPanels panels;
    // Held as a QPointer so that a preview asked for after the navigator is deleted is ignored
    // instead of touching a dead object.
    QPointer<Navigator> nav = &navigator;
    panels.openPreview = [nav](QString title, QString address) {
        if (nav)
            openServerFileInPreviewer(title, address, *nav);
    };
    // Forwards every argument unchanged to the education library, moving the ones taken by value.
    panels.learningPanel = [](QWidget* anyWidget, workbench::WorkbenchPanels::SessionRef session,
                              QString grade, bool isAdmin, workbench::WorkbenchPanels::OnAsk onAsk,
                              std::optional<QString> track, std::optional<QString> subject) {
        education::showLearningPanel(anyWidget, std::move(session), std::move(grade), isAdmin,
                                     std::move(onAsk), std::move(track), std::move(subject));
    };
    // Returns the panel as a plain QWidget, with the caller's parent passed straight through to
    // the constructor.
    panels.intelligence = [](auto session, auto onBack, QWidget* parent) -> QWidget* {
        return new panels::IntelligencePanel(std::move(session), std::move(onBack), parent);
    };

    panels.reception = [](SessionRef session, Back onBack, QWidget* parent) -> QWidget* {
        return new panels::ReceptionPanel(std::move(session), std::move(onBack), parent);
    };
    // The preview callback comes from the caller, not from nav above, so this screen opens
    // previews however the workbench wires them.
    panels.feedback = [](SessionRef session, api::FeedbackSession feedback, Back onClose,
                         workbench::WorkbenchPanels::OpenPreview preview, QWidget* parent) -> QWidget* {
        return new panels::FeedbackChatScreen(std::move(session), std::move(feedback), std::move(onClose),
                                              std::move(preview), parent);
    };

    // These factories return QDialog rather than QWidget and take no back callback, unlike the
    // panels above.
    panels.approvals = [](SessionRef session, QWidget* parent) -> QDialog* {
        return new panels::ApprovalsDialog(std::move(session), parent);
    };
    panels.taskBoard = [](SessionRef session, OnId onOpenSession, QWidget* parent) -> QDialog* {
        return new panels::TaskBoardDialog(std::move(session), std::move(onOpenSession), parent);
    };
    panels.inbox = [](SessionRef session, OnId onOpenApproval, OnId onOpenDm, QWidget* parent) -> QDialog* {
        return new panels::InboxDialog(std::move(session), std::move(onOpenApproval), std::move(onOpenDm),
                                       parent);
    };
    panels.approvalThread = [](SessionRef session, qint64 approvalId, QWidget* parent) -> QDialog* {
        return new panels::ApprovalThreadDialog(std::move(session), approvalId, parent);
    };

    panels.exerciseStrip = [](const api::Message& message, SessionRef session, OnAsk onAsk,
                              std::function<void(QString, qint64)> onContinue,
                              QWidget* parent) -> workbench::ExerciseStripView {
        // The strip is built from one message, and the updater returned below replaces that
        // message later.
        auto* strip = new education::ExerciseCardsForMessage(message, std::move(session), std::move(onAsk),
                                                             std::move(onContinue), parent);
        // The guard lets the updater outlive the strip: once the strip is deleted, later message
        // updates do nothing.
        QPointer<education::ExerciseCardsForMessage> guard = strip;
        return {strip, [guard](const api::Message& m) {
                    if (guard)
                        guard->setMessage(m);
                }};
    };
    // Returns the overlay that showExerciseSheet gives back, so the caller can hold on to the
    // sheet it opened.
    panels.exerciseSheet = [](QWidget* anyWidget, SessionRef session, QList<education::Exercise> exercises,
                              OnAsk onAsk) -> ui::Overlay* {
        return education::showExerciseSheet(anyWidget, std::move(session), std::move(exercises),
                                            std::move(onAsk));
    };
    // Returned by value; of these lambdas, only openPreview captures anything (nav), so the set
    // may outlive this call.
    return panels;
}

} // namespace vantrel::app
