#pragma once

// The events of the tenant server's streams as the client reads them: the reply streams of the
// DE chat, its resumption and the group chat, and the tenant's live events. Pure readers: what
// each event does is up to the screen that consumes it.

#include "api/attachment.h"
#include "api/json.h"
#include "api/workflow_records.h"

#include <QList>
#include <QString>
#include <optional>
#include <variant>

namespace vantrel::api {

struct SSEEvent;

// ---- reply streams -----------------------------------------------------------------------

// "token": the next piece of the reply (never empty).
struct ReplyToken {
    QString text;
};
// "approval": an approval card.
struct ReplyApproval {
    Approval approval;
};
// "report": a proactive report; its content ("" when none).
struct ReplyReport {
    QString content;
};
// "done": the end of the reply.
struct ReplyDone {
    std::optional<QString> reply;  // extractReply
    QList<Attachment> attachments; // attachmentsFromDone
    QList<Json> exercises;         // exercisesFromDone (DE streams)
    bool alreadyComplete = false;  // a resumed reply that had already ended ("alreadyComplete": true)
};
// "paper_appended": exercises added to a paper, for the open paper views.
struct ReplyPaperAppended {
    Json payload; // the whole object ("paperId", "added")

    // Hands the payload to every paper view listening on PaperAppendedBus.
    void publish() const;
};
// "error": the server's failure message, "未知错误" without one.
struct ReplyError {
    QString message;
};

// std::monostate: an event to ignore (another name, an empty token, a payload of the wrong kind).
using ReplyEvent = std::variant<std::monostate, ReplyToken, ReplyApproval, ReplyReport, ReplyDone,
                                ReplyPaperAppended, ReplyError>;

ReplyEvent readReplyEvent(const SSEEvent& event);

// The readers of a "done" payload:
// its "reply" when that is a non-empty text, else "agentReply"."reply" when that is a text (an
// empty one too), else none;
std::optional<QString> extractReply(const Json& done);
// the objects of the list "attachments", else of "agentReply"."attachments", as Attachment;
QList<Attachment> attachmentsFromDone(const Json& done);
// the objects of the list "exercises", else of "agentReply"."exercises", copied.
QList<Json> exercisesFromDone(const Json& done);

// ---- live events ---------------------------------------------------------------------------

// "de_dm": a DE's message to one of the user's DE sessions (the open one decides).
struct LiveDeMessage {
    QString deId;          // text form, "" when absent
    QString sessionId;     // text form, "" when absent
    QString content;       // "" when absent
    bool isReport = false; // "msgType" is "report"
};
// "agent_question": a DE's question to the user.
struct LiveAgentQuestion {
    QString toolCallId;     // never empty
    Json request;           // the question or questions, unchanged
    QString conversationId; // text form, "" when absent
    QString deId;           // text form, "" when absent
};
// "agent_question_resolved": a question answered elsewhere.
struct LiveQuestionResolved {
    QString toolCallId; // never empty
    QString answerText; // "" when absent
};
// "chat_sync": a message of a conversation written in another client.
struct LiveChatSync {
    qint64 messageId = 0; // never 0
    QString scope;        // "dm" or "group"
    QString sessionId;    // text form, "" when absent
    QString conversationId;
    bool fromAgent = false; // "senderType" is "agent": the assistant side
    QString content;
    std::optional<QString> createdAt;
    std::optional<qint64> senderId;
    std::optional<QString> senderName;
};

struct LiveEvent {
    // std::monostate: nothing for a handler (another type, or a payload that misses what it needs).
    std::variant<std::monostate, LiveDeMessage, LiveAgentQuestion, LiveQuestionResolved, LiveChatSync>
        payload;
    // A quiet refresh of the lists is due: types "device_presence", "de_dm", "notification" and
    // "event", and every event named "notification".
    bool refreshLists = false;
};

LiveEvent readLiveEvent(const SSEEvent& event);

} // namespace vantrel::api
