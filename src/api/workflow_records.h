#pragma once

// Records of the approval, task and notification family.

#include "api/attachment.h"
#include "api/json.h"

#include <QList>
#include <QString>
#include <optional>

namespace vantrel::api {

// Every reader takes a missing or null map as an empty map and never fails on unexpected shapes:
// a wrong type under a key gives that field's default.

// One comment in an approval's discussion.
struct ApprovalComment {
    qint64 userId = 0;
    std::optional<QString> displayName;
    QString content;
    std::optional<QString> createdAt;
    int mentionCount = 0;

    static ApprovalComment fromJson(const Json& json);
};

// A decision on an approval.
enum class Decision { Approved, Rejected };
// Its code on the wire: "approved" or "rejected".
QString decisionCode(Decision decision);

// One approval request.
struct Approval {
    qint64 id = 0;
    std::optional<QString> title;
    std::optional<QString> description;
    QString status = QStringLiteral("pending"); // pending, approved, rejected, revision
    std::optional<QString> action;              // the action code that needs approval
    std::optional<QString> deName;              // the DE that asked for it
    std::optional<QString> sessionTitle;        // the conversation it was asked in
    bool canApprove = false;
    QList<Attachment> attachments;
    QList<ApprovalComment> comments;
    std::optional<QString> rejectedByName;
    std::optional<QString> rejectReason; // "" when rejected without a reason
    std::optional<QString> returnReason;

    static Approval fromJson(const Json& json);
};

// One card of the task board.
struct TaskCard {
    qint64 id = 0;
    QString sourceType; // approval, goal, proactive, entity_task
    QString sourceId;   // for an approval: its id as text
    QString title = QStringLiteral("任务");
    qint64 digitalEmployeeId = 0;
    qint64 ownerUserId = 0;
    QString status = QStringLiteral("running");  // running, waiting_approval, done, failed, cancelled
    QString priority = QStringLiteral("normal"); // high, normal, low
    std::optional<QString> dueAt;
    std::optional<qint64> progress; // a percentage
    Json payload = Json::object();  // key order of the reply kept
    QString createdAt;
    bool canCancel = false;

    static TaskCard fromJson(const Json& json);
};

struct TaskListResult {
    QList<TaskCard> cards;

    // A map holding a list under "cards"; anything else gives no cards.
    static TaskListResult fromJson(const Json& reply);
};

// One inbox event.
struct AppNotification {
    qint64 id = 0;
    std::optional<QString> title;
    std::optional<QString> body;
    bool read = false;
    std::optional<QString> createdAt;
    std::optional<QString> type; // approval_pending, approval_resolved, comment, mention, ...
    std::optional<QString> link; // "approval:<id>" or "dm:<conversation id>"

    static AppNotification fromJson(const Json& json);
};

} // namespace vantrel::api
