#include "panels/workflow_vocab.h"

#include "core/api/text_helpers.h"
#include "platform/async.h"

#include <QHash>
#include <QList>
#include <utility>

namespace vantrel::panels {

namespace {

// The shared colour pairs of the tags and marks.
const QColor kAmberText(0x9A, 0x67, 0x00);
const QColor kAmberBg(0xFF, 0xF3, 0xC4);
const QColor kGreenText(0x1C, 0x7C, 0x4D);
const QColor kGreenBg(0xE2, 0xF5, 0xEA);
const QColor kRedText(0xC0, 0x26, 0x26);
const QColor kRedBg(0xFD, 0xEA, 0xEA);
const QColor kGreyText(0x5B, 0x6B, 0x7B);
const QColor kGreyBg(0xEE, 0xF1, 0xF5);
const QColor kBlueText(0x2F, 0x6D, 0xF6);
const QColor kBlueBg(0xEA, 0xF1, 0xFF);
const QColor kChipBg(0xF0, 0xF3, 0xF7);

} // namespace

Pill tag(const QString& status) {
    if (status == u"pending")
        return {QStringLiteral("待审批"), kAmberText, kAmberBg};
    if (status == u"approved")
        return {QStringLiteral("已通过"), kGreenText, kGreenBg};
    if (status == u"rejected")
        return {QStringLiteral("已拒绝"), kRedText, kRedBg};
    return {QStringLiteral("退回补充"), kGreyText, kGreyBg};
}

QString approvalActionName(const std::optional<QString>& action) {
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
    if (status == u"running")
        return {QStringLiteral("执行中"), kBlueText, kBlueBg};
    if (status == u"waiting_approval")
        return {QStringLiteral("待审批"), kAmberText, kAmberBg};
    if (status == u"done")
        return {QStringLiteral("已完成"), kGreenText, kGreenBg};
    if (status == u"failed")
        return {QStringLiteral("失败"), kRedText, kRedBg};
    if (status == u"cancelled")
        return {QStringLiteral("已取消"), kGreyText, kGreyBg};
    return {status, kGreyText, kGreyBg};
}

QString priorityLabel(const QString& priority) {
    if (priority == u"high")
        return QStringLiteral("高");
    if (priority == u"normal")
        return QStringLiteral("普通");
    if (priority == u"low")
        return QStringLiteral("低");
    return priority;
}

Pill priorityChip(const QString& priority) {
    const QColor text = priority == u"high"  ? kRedText
                        : priority == u"low" ? QColor(0x7A, 0x8A, 0xA0)
                                             : kGreyText;
    return {QStringLiteral("优先级 ") + priorityLabel(priority), text, kChipBg};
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
    // of an error reply and "HTTP 409: {...code...}" lead to the same text.
    static const QList<std::pair<QString, QString>> refusals = {
        {QStringLiteral("no_permission"), QStringLiteral("无权限取消该任务")},
        {QStringLiteral("already_terminal"), QStringLiteral("任务已处于终态，无法取消")},
        {QStringLiteral("task_card_not_found"), QStringLiteral("任务不存在或已删除")},
        {QStringLiteral("unsupported_source_type"), QStringLiteral("该来源类型暂不支持取消")},
    };
    for (const auto& [code, text] : refusals)
        if (message.contains(code))
            return text;
    return QStringLiteral("取消失败：") + message;
}

QString cancelError(const std::exception_ptr& failure) {
    return cancelError(errorText(failure));
}

Pill eventMark(const std::optional<QString>& type) {
    const QString t = type.value_or(QString());
    if (t == u"approval_pending")
        return {QStringLiteral("🔐"), kAmberText, kAmberBg};
    if (t == u"approval_resolved")
        return {QStringLiteral("✅"), kGreenText, kGreenBg};
    if (t == u"approval_returned")
        return {QStringLiteral("↩️"), kGreyText, kGreyBg};
    if (t == u"comment")
        return {QStringLiteral("💬"), kBlueText, kBlueBg};
    if (t == u"mention")
        return {QStringLiteral("📣"), QColor(0xB8, 0x86, 0x0B), kAmberBg};
    if (t == u"ai_alert")
        return {QStringLiteral("🔋"), QColor(0x7A, 0x5C, 0xFF), QColor(0xEF, 0xEA, 0xFF)};
    return {QStringLiteral("📌"), kGreyText, kGreyBg};
}

MetaChip metaChip(const QString& label, const QString& value) {
    return {label, value, QColor(0x9A, 0xA7, 0xB8), QColor(0x3A, 0x4A, 0x5A), kChipBg};
}

Pill countPill(qsizetype count, const QString& word) {
    return {QString::number(count) + word, kBlueText, kBlueBg};
}

QString fmtFull(const std::optional<QString>& time) {
    const auto when = api::parseTs(time);
    if (!when)
        return QString();
    // The year as a plain number: "yyyy" would pad 987 to 0987.
    return QString::number(when->date().year()) + when->toString(QStringLiteral("-MM-dd HH:mm"));
}

QString fmtTs(const std::optional<QString>& time) {
    const QString text = fmtFull(time);
    return text.isEmpty() ? QStringLiteral("—") : text;
}

} // namespace vantrel::panels
