#pragma once

// The view-model records of the workbench: the kind of the open conversation, the pane of the
// sidebar, one timeline item, one sidebar row, one mention candidate and one agent question.

#include "api/chat_records.h"
#include "api/json.h"
#include "api/workflow_records.h"

#include <QColor>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace vantrel::workbench {

// The kind of the open conversation.
enum class ConvKind { De, Dm, Group };
// The list that the sidebar shows.
enum class PaneMode { Main, Groups, Colleagues };

// "ConvKind.de", "PaneMode.main", …
QString kindText(ConvKind kind);
QString paneText(PaneMode pane);
// The name the history and cancel calls give a kind: "de", "peer", "group".
QString callKind(ConvKind kind);

// The next entry's `serial` (never 0, never reused).
quint64 nextEntrySerial();

// One item of a timeline: a message or an approval card, never both. Entries are shared and
// compared by identity (the streaming placeholder is found again by its address); a message (or
// an approval, read again from the server) is changed in place only by the state, which raises
// `revision` so that views re-lay that entry alone.
struct ChatEntry {
    // Names this entry for as long as the program runs: views key their rows and caches by it,
    // since an entry's address may be taken again by a later one.
    quint64 serial = nextEntrySerial();
    std::optional<api::Message> message;
    std::optional<api::Approval> approval;
    // Raised at every change of `message` or `approval` in place.
    quint64 revision = 0;
    // The reply text exactly as streamed, for a placeholder being filled; the message's content
    // is its cleaned form. Empty for every other entry.
    QString rawText;
    // The user's message that the server did not take: why ("⚠️ 发送失败：…"), shown on it.
    std::optional<QString> sendFailure;
    // A reply the user stopped: the server may keep more of it than this screen received.
    bool stopped = false;

    bool isMessage() const { return message.has_value(); }
    bool isApproval() const { return approval.has_value(); }
    bool isReport() const { return message && message->isReport(); }
    void touch() { ++revision; }
};
using ChatEntryRef = std::shared_ptr<ChatEntry>;

ChatEntryRef messageEntry(api::Message message);
ChatEntryRef approvalEntry(api::Approval approval);

// A row's round avatar: an emoji or a first letter on a colour.
struct RowAvatar {
    QString text;
    QColor background;
    QColor foreground;
    bool emoji = false;
};

// One row of the sidebar, built afresh at every build of the sidebar.
struct ListRow {
    RowAvatar avatar;
    QString title;
    std::optional<QString> suffix;
    QString subtitle;
    bool subtitleIsPlaceholder = false;
    QString time;
    qint64 unread = 0;
    bool dot = false;
    std::function<void()> onTap;
    bool selected = false;
    bool busy = false;
    std::optional<qint64> deId;
    bool isEntry = false;
    // What the row stands for, the same across builds: its kind and id ("de:3", "peer:35",
    // "group:7", "member:8") or, for an entry row, its title ("entry:同事").
    QString key;
};

// One candidate of the @-mention popup: "同事" for a colleague, "数字员工" for a digital employee.
struct MentionItem {
    QString label;
    QString kindLabel;

    bool operator==(const MentionItem&) const = default;
};

// A digital employee's question waiting for the user. A toolCallId beginning "block-" marks a
// block question (answered with a text sent as the user's message).
struct PendingQuestion {
    QString toolCallId;
    api::Json request;
    QString conversationId; // "" when the server gave none
    QString deId;           // "" when none

    bool isBlock() const { return toolCallId.startsWith(QStringLiteral("block-")); }
};

} // namespace vantrel::workbench
