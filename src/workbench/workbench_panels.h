#pragma once

// What the workbench opens from the libraries above it (the panels and dialogs, the learning
// screens, the file previewer): factories that the app fills and hands to the workbench by
// constructor. Each is empty by default; the workbench then shows a plain stand-in (a panel with a
// way back, a dialog that only closes) or nothing.

#include "api/chat_records.h"
#include "api/feedback_records.h"
#include "education_api/education_records.h"

#include <QList>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

class QDialog;
class QWidget;

namespace vantrel::core {
class Session;
}
namespace vantrel::ui {
class Overlay;
}

namespace vantrel::workbench {

// The exercise strip under one message, and how the timeline gives it the message again while a
// streamed reply changes it.
struct ExerciseStripView {
    QWidget* widget = nullptr;
    std::function<void(const api::Message& message)> setMessage;
};

struct WorkbenchPanels {
    using SessionRef = std::shared_ptr<core::Session>;
    using Back = std::function<void()>;
    // A file that a server gave by its address: only a web address opens, anything else is
    // refused with a notice (never taken for a local path).
    using OpenPreview = std::function<void(QString title, QString serverAddress)>;
    using OnId = std::function<void(qint64 id)>;
    using OnAsk = std::function<void(QString text)>;

    // Panels filling the window's content, top bar included (ReceptionPanel, IntelligencePanel,
    // FeedbackChatScreen). The workbench deletes a panel when its mode ends.
    std::function<QWidget*(SessionRef session, Back onBack, QWidget* parent)> reception;
    std::function<QWidget*(SessionRef session, Back onBack, QWidget* parent)> intelligence;
    std::function<QWidget*(SessionRef session, api::FeedbackSession feedback, Back onClose,
                           OpenPreview openPreview, QWidget* parent)>
        feedback;

    // Dialogs the workbench opens with open(); it refreshes its lists once their `finished` fires
    // (ApprovalsDialog, TaskBoardDialog, InboxDialog, ApprovalThreadDialog).
    std::function<QDialog*(SessionRef session, QWidget* parent)> approvals;
    std::function<QDialog*(SessionRef session, OnId onOpenSession, QWidget* parent)> taskBoard;
    std::function<QDialog*(SessionRef session, OnId onOpenApproval, OnId onOpenDm, QWidget* parent)> inbox;
    std::function<QDialog*(SessionRef session, qint64 approvalId, QWidget* parent)> approvalThread;

    // The learning screens (ExerciseCardsForMessage, showExerciseSheet, showLearningPanel).
    std::function<ExerciseStripView(const api::Message& message, SessionRef session, OnAsk onAsk,
                                    std::function<void(QString text, qint64 paperId)> onContinue,
                                    QWidget* parent)>
        exerciseStrip;
    std::function<ui::Overlay*(QWidget* anyWidget, SessionRef session, QList<education::Exercise> exercises,
                               OnAsk onAsk)>
        exerciseSheet;
    std::function<void(QWidget* anyWidget, SessionRef session, QString grade, bool isAdmin, OnAsk onAsk,
                       std::optional<QString> track, std::optional<QString> subject)>
        learningPanel;

    // Shows a file at an address that a server gave in the previewer on top of the workbench.
    OpenPreview openPreview;
};

} // namespace vantrel::workbench
