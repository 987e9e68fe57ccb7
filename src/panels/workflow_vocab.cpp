/*
 * Turns server codes into what the workflow dialogs show: Chinese labels for statuses, priorities,
 * sources and approval actions, Pill and MetaChip values with their theme colours, cancel refusals
 * as sentences, and timestamps as text. Most unknown codes pass through as they came, and an
 * unknown action gets spaces for its separators. An unknown event type gets a default mark. A new
 * server value therefore still shows something readable.
 */
#include "panels/workflow_vocab.h"

#include "api/text_helpers.h"
#include "ui/theme.h"

#include <QHash>
#include <QList>
#include <utility>

namespace vantrel::panels {

namespace color = ui::theme::color;

Pill tag(const QString& status) {
    // Approval statuses take their tag from the ui helper, while task statuses go through
    // statusTag below.
    return ui::approvalTag(status);
}

QString approvalActionName(const std::optional<QString>& action) {
    // An absent or empty action shows a dash. A known code gets its Chinese name. Any other code
    // has its underscores and hyphens turned into spaces, so "ship-goods_now" reads "ship goods
    // now".
    if (!action || action->isEmpty())
        return QStringLiteral("—");
    static const QHash<QString, QString> names = {
        {QStringLiteral("purchase_reimbursement_submit"), QStringLiteral("采购报销提交")},
        {QStringLiteral("purchase_reimbursement"), QStringLiteral("采购报销")},
        {QStringLiteral("travel_reimbursement"), QStringLiteral("差旅报销")},
        {QStringLiteral("travel_reimbursement_submit"), QStringLiteral("差旅报销提交")},
        {QStringLiteral("reimbursement_submit"), QStringLiteral("报销提交")},
        {QStringLiteral("invoice_submit"), QStringLiteral("发票提交")},
        {QStringLiteral("payment_release"), QStringLiteral("付款放行")},
        {QStringLiteral("order_create"), QStringLiteral("创建订单")},
        {QStringLiteral("contract_sign"), QStringLiteral("合同签署")},
        {QStringLiteral("salary_release"), QStringLiteral("工资发放")},
        {QStringLiteral("deliverable_review"), QStringLiteral("产出物审核")},
        {QStringLiteral("business_write"), QStringLiteral("写操作审批")},
        {QStringLiteral("agent_permission"), QStringLiteral("Agent 写权限")},
    };
    const auto it = names.constFind(*action);
    if (it != names.constEnd())
        return *it;
    QString spoken = *action;
    spoken.replace(QLatin1Char('_'), QLatin1Char(' ')).replace(QLatin1Char('-'), QLatin1Char(' '));
    return spoken;
}

Pill statusTag(const QString& status) {
    // An unknown status keeps its raw text on the neutral colours.
    if (status == u"running")
        return {QStringLiteral("执行中"), color::info, color::infoBackground};
    if (status == u"waiting_approval")
        return {QStringLiteral("待审批"), color::warning, color::warningBackground};
    if (status == u"done")
        return {QStringLiteral("已完成"), color::success, color::successBackground};
    if (status == u"failed")
        return {QStringLiteral("失败"), color::danger, color::dangerBackground};
    if (status == u"cancelled")
        return {QStringLiteral("已取消"), color::neutral, color::neutralBackground};
    return {status, color::neutral, color::neutralBackground};
}

QString priorityLabel(const QString& priority) {
    // Shared by the priority chip and the task detail's payload rows; anything other than the
    // three codes is shown as given.
    if (priority == u"high")
        return QStringLiteral("高");
    if (priority == u"normal")
        return QStringLiteral("普通");
    if (priority == u"low")
        return QStringLiteral("低");
    return priority;
}

Pill priorityChip(const QString& priority) {
    // Only high and low get their own colour; normal and any other value share the neutral text.
    const QColor text = priority == u"high"  ? color::danger
                        : priority == u"low" ? color::textTertiary
                                             : color::neutral;
    return {QStringLiteral("优先级 ") + priorityLabel(priority), text, color::surfaceSunken};
}

QString taskSourceLabel(const QString& sourceType) {
    if (sourceType == u"approval")
        return QStringLiteral("审批任务");
    if (sourceType == u"goal")
        return QStringLiteral("数字员工目标");
    if (sourceType == u"proactive")
        return QStringLiteral("主动汇报");
    if (sourceType == u"entity_task")
        return QStringLiteral("实体任务");
    return sourceType;
}

QString cancelError(const QString& message) {
    // Tested in this order: the first code found anywhere in the message wins, so the bare code
    // of an error reply and a code among the server's words lead to the same text.
    static const QList<std::pair<QString, QString>> refusals = {
        {QStringLiteral("no_permission"), QStringLiteral("无权限取消该任务")},
        {QStringLiteral("already_terminal"), QStringLiteral("任务已处于终态，无法取消")},
        {QStringLiteral("task_card_not_found"), QStringLiteral("任务不存在或已删除")},
        {QStringLiteral("unsupported_source_type"), QStringLiteral("该来源类型暂不支持取消")},
    };
    // Matches substrings: "error: already_terminal (id 5)" gives 任务已处于终态，无法取消, and an unmatched
    // message is shown in full after 取消失败：.
    for (const auto& [code, text] : refusals)
        if (message.contains(code))
            return text;
    return QStringLiteral("取消失败：") + message;
}

Pill eventMark(const std::optional<QString>& type) {
    // A missing type counts as empty and, like any unknown type, gets the default mark.
    const QString t = type.value_or(QString());
    if (t == u"approval_pending")
        return {QStringLiteral("🔐"), color::warning, color::warningBackground};
    if (t == u"approval_resolved")
        return {QStringLiteral("✅"), color::success, color::successBackground};
    if (t == u"approval_returned")
        return {QStringLiteral("↩️"), color::neutral, color::neutralBackground};
    if (t == u"comment")
        return {QStringLiteral("💬"), color::info, color::infoBackground};
    if (t == u"mention")
        return {QStringLiteral("📣"), color::mention, color::warningBackground};
    if (t == u"ai_alert")
        return {QStringLiteral("🔋"), color::ai, color::aiBackground};
    return {QStringLiteral("📌"), color::neutral, color::neutralBackground};
}

MetaChip metaChip(const QString& label, const QString& value) {
    // Every meta chip shares one colour set: the caption colour for the label, the body colour for
    // the value, and the sunken surface behind them.
    return {label, value, color::textCaption, color::textBody, color::surfaceSunken};
}

Pill countPill(qsizetype count, const QString& word) {
    // No space is put between the number and its word: 3 with the word 条 gives "3条".
    return {QString::number(count) + word, color::info, color::infoBackground};
}

QString fmtFull(const std::optional<QString>& time) {
    const auto when = api::parseTs(time);
    // An absent or unparsable time gives an empty string; fmtTs turns that into the dash.
    if (!when)
        return QString();
    // The year as a plain number: "yyyy" would pad 987 to 0987.
    return QString::number(when->date().year()) + when->toString(QStringLiteral("-MM-dd HH:mm"));
}

QString fmtTs(const std::optional<QString>& time) {
    // The same text as fmtFull, with a dash wherever the time is absent or unreadable.
    const QString text = fmtFull(time);
    return text.isEmpty() ? QStringLiteral("—") : text;
}

} // namespace vantrel::panels
