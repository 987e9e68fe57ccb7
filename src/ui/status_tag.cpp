/*
 * Maps an approval status to a pill by exact, case-sensitive comparison; any other value, the
 * empty string included, gets the neutral "退回补充" tag.
 */
#include "ui/status_tag.h"

#include "ui/theme.h"

namespace vantrel::ui {

Pill approvalTag(const QString& status) {
    using namespace theme;
    if (status == u"pending")
        return {QStringLiteral("待审批"), color::warning, color::warningBackground};
    if (status == u"approved")
        return {QStringLiteral("已通过"), color::success, color::successBackground};
    if (status == u"rejected")
        return {QStringLiteral("已拒绝"), color::danger, color::dangerBackground};
    return {QStringLiteral("退回补充"), color::neutral, color::neutralBackground};
}

} // namespace vantrel::ui
