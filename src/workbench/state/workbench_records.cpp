/*
 * Turns the workbench's enums into text: display forms such as "ConvKind.de", and the kind names
 * the history and cancel calls use. It also numbers timeline entries with one process-wide
 * counter, and wraps a message or an approval into a new shared entry whose other half stays
 * empty.
 */
#include "workbench/state/workbench_records.h"

#include <atomic>

namespace vantrel::workbench {

QString kindText(ConvKind kind) {
    switch (kind) {
    case ConvKind::De:
        return QStringLiteral("ConvKind.de");
    case ConvKind::Dm:
        return QStringLiteral("ConvKind.dm");
    case ConvKind::Group:
        return QStringLiteral("ConvKind.group");
    }
    return {};
}

QString paneText(PaneMode pane) {
    switch (pane) {
    case PaneMode::Main:
        return QStringLiteral("PaneMode.main");
    case PaneMode::Groups:
        return QStringLiteral("PaneMode.groups");
    case PaneMode::Colleagues:
        return QStringLiteral("PaneMode.colleagues");
    }
    return {};
}

QString callKind(ConvKind kind) {
    switch (kind) {
    case ConvKind::De:
        return QStringLiteral("de");
    case ConvKind::Dm:
        return QStringLiteral("peer");
    case ConvKind::Group:
        return QStringLiteral("group");
    }
    return {};
}

quint64 nextEntrySerial() {
    // The counter starts at 0 and is pre-incremented atomically, so the first serial is 1 and no
    // two callers ever get the same value.
    static std::atomic<quint64> last{0};
    return ++last;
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
