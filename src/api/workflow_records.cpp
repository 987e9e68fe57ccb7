/*
 * Builds approval, comment, task card, task list and notification records from server JSON through
 * the read helpers, which give defaults for absent or mistyped keys. Where a field has more than
 * one key, alternatives are passed together, such as "displayName" or "display_name". Approval
 * parsing nests: attachments and comments are read item by item, then rejection and return details
 * come from "meta". A bad attachment is dropped, while comments are read without such a guard.
 */
#include "api/workflow_records.h"

#include "api/json_read.h"

#include <exception>

namespace vantrel::api {

// Any value other than Approved maps to "rejected".
QString decisionCode(Decision decision) {
    return decision == Decision::Approved ? QStringLiteral("approved") : QStringLiteral("rejected");
}

ApprovalComment ApprovalComment::fromJson(const Json& j) {
    ApprovalComment c;
    c.userId = read::integer(j, "userId");
    c.displayName = read::optText(j, {"displayName", "display_name"});
    c.content = read::text(j, "content");
    c.createdAt = read::optText(j, {"createdAt", "created_at"});
    const Json& mentions = read::at(j, "mentions");
    // Only the number of mentions is kept; a non-array gives 0.
    c.mentionCount = mentions.is_array() ? static_cast<int>(mentions.size()) : 0;
    return c;
}

Approval Approval::fromJson(const Json& j) {
    Approval a;
    a.id = read::integer(j, "id");
    a.title = read::optText(j, {"title", "summary"});
    a.description = read::optText(j, {"description", "detail"});
    // The current value is the fallback, so a missing status stays "pending".
    a.status = read::text(j, "status", a.status);
    a.action = read::optText(j, "action");
    a.deName = read::optText(j, "de_name");
    a.sessionTitle = read::optText(j, "session_title");
    a.canApprove = read::flag(j, "canApprove");
    for (const Json& item : read::list(j, "attachments")) {
        try {
            a.attachments.append(Attachment::fromJson(item));
        } catch (const std::exception&) {
            // an attachment that cannot be read is left out
        }
    }
    for (const Json& item : read::list(j, "comments"))
        a.comments.append(ApprovalComment::fromJson(item));
    // meta is held as a map by value, so the lookups below also work when it is absent.
    const Json meta = read::mapOf(read::at(j, "meta"));
    const Json& rejectedBy = read::at(meta, "rejectedBy");
    // Rejection details are read only when rejectedBy is an object; the name falls back from
    // displayName to name.
    if (rejectedBy.is_object()) {
        a.rejectedByName = read::optText(rejectedBy, {"displayName", "name"});
        a.rejectReason = read::text(rejectedBy, "reason");
    }
    a.returnReason = read::optText(meta, "returnReason");
    return a;
}

TaskCard TaskCard::fromJson(const Json& j) {
    TaskCard t;
    t.id = read::integer(j, "id");
    t.sourceType = read::text(j, "source_type");
    t.sourceId = read::text(j, "source_id");
    t.title = read::text(j, "title", t.title);
    t.digitalEmployeeId = read::integer(j, "digital_employee_id");
    t.ownerUserId = read::integer(j, "owner_user_id");
    t.status = read::text(j, "status", t.status);
    t.priority = read::text(j, "priority", t.priority);
    t.dueAt = read::optText(j, "due_at");
    t.progress = read::optInteger(j, "progress");
    t.payload = read::mapOf(read::at(j, "payload"));
    t.createdAt = read::text(j, "created_at");
    t.canCancel = read::flag(j, "canCancel");
    return t;
}

TaskListResult TaskListResult::fromJson(const Json& reply) {
    TaskListResult r;
    for (const Json& item : read::list(reply, "cards"))
        r.cards.append(TaskCard::fromJson(item));
    return r;
}

AppNotification AppNotification::fromJson(const Json& j) {
    AppNotification n;
    n.id = read::integer(j, "id");
    n.title = read::optText(j, "title");
    n.body = read::optText(j, {"body", "content"});
    // Read when either flag is true or read_at holds any non-null value, such as a time.
    n.read = read::flag(j, "read") || read::flag(j, "is_read") || !read::at(j, "read_at").is_null();
    n.createdAt = read::optText(j, "created_at");
    n.type = read::optText(j, "type");
    n.link = read::optText(j, "link");
    return n;
}

} // namespace vantrel::api
