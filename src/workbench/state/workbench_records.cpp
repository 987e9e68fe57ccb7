#include "workbench/state/workbench_records.h"

namespace vantrel::workbench {

QString kindText(ConvKind kind) {
    switch (kind) {
    case ConvKind::de:
        return QStringLiteral("ConvKind.de");
    case ConvKind::dm:
        return QStringLiteral("ConvKind.dm");
    case ConvKind::group:
        return QStringLiteral("ConvKind.group");
    }
    return {};
}

QString paneText(PaneMode pane) {
    switch (pane) {
    case PaneMode::main:
        return QStringLiteral("PaneMode.main");
    case PaneMode::groups:
        return QStringLiteral("PaneMode.groups");
    case PaneMode::colleagues:
        return QStringLiteral("PaneMode.colleagues");
    }
    return {};
}

QString callKind(ConvKind kind) {
    switch (kind) {
    case ConvKind::de:
        return QStringLiteral("de");
    case ConvKind::dm:
        return QStringLiteral("peer");
    case ConvKind::group:
        return QStringLiteral("group");
    }
    return {};
}

ChatEntryRef messageEntry(api::Message message) {
    auto entry = std::make_shared<ChatEntry>();
    entry->message = std::move(message);
    return entry;
}

ChatEntryRef approvalEntry(api::Approval approval) {
    auto entry = std::make_shared<ChatEntry>();
    entry->approval = std::move(approval);
    return entry;
}

} // namespace vantrel::workbench
