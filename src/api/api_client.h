#pragma once

#include "api/api_error.h"
#include "api/json.h"
#include "api/sse.h"
#include "net/http_types.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <array>
#include <chrono>
#include <optional>
#include <qcoro/qcorotask.h>

namespace vantrel::api {

// The records the endpoint operations give; each has its own header.
struct AppNotification;
struct Approval;
struct Attachment;
struct DEMessageOptions;
struct DigitalEmployee;
struct FeedbackSession;
struct Group;
struct IntelCardList;
struct IntelConsultation;
struct IntelMsg;
struct IntelUnread;
struct LoginResult;
struct MessagesPage;
struct Peer;
struct ReceptionMessage;
struct ReceptionQueue;
struct Session;
struct TaskListResult;
enum class Decision; // workflow_records.h

class ApiClient;

// The tenant server's endpoint operations, sent through one client. Every operation is a call
// shape (call_shapes.h) of one request description (request.h).
//
// An ApiClient is itself the view without an owner: its calls run to their end. with(owner)
// gives a view bound to a QObject: when the owner is destroyed while a call runs, its transfer
// is aborted and the call fails with a cancelled NetworkError (await it with settle(), which then
// does not resume the dead owner's code); a stream made without a parent gets the owner as its
// parent. A bound view is used at once, in the expression that makes it:
//
//   QCoro::Task<Outcome<Approval>> call = settle(this, api->with(this).approvalDetail(id));
class Endpoints {
public:
    ApiClient& client() const { return *m_client; }
    // The context of the view's calls (call_shapes.h): its owner, or none.
    QObject* owner() const { return m_owner.data(); }

    // ---- sign-in and profile -------------------------------------------------------------
    // POST /auth/login with only Content-Type (never Authorization); a 401 signs nobody out.
    // Gives the token and keeps it on this client.
    QCoro::Task<LoginResult> login(QString tenantSlug, QString username, QString password);
    // GET /auth/me: the profile reply; an empty object when the reply is not an object.
    QCoro::Task<Json> meRaw();
    // POST /auth/change-password {"currentPassword", "newPassword"} (error-key call).
    QCoro::Task<> changePassword(QString currentPassword, QString newPassword);

    // ---- uploads and attachments ---------------------------------------------------------
    // POST /uploads once per local path, in order, each under the path's last component; the
    // first failure fails the whole call. An error reply ({"error": ...}) raises ApiError.
    QCoro::Task<QList<Attachment>> upload(QStringList paths);
    // POST /uploads of bytes under the given file name (a pasted image); zero or one attachment.
    QCoro::Task<QList<Attachment>> uploadBytes(QString fileName, QByteArray bytes);
    // A short-lived address of a stored file; none on any failure (quiet).
    QCoro::Task<std::optional<QString>> attachmentUrl(QString key);
    // The server's transcript of a voice attachment; "" when the reply has none (error-key call).
    QCoro::Task<QString> transcribeVoice(QString key, std::optional<QString> mimeType = std::nullopt,
                                         std::optional<QString> fileName = std::nullopt);

    // ---- endpoint families ---------------------------------------------------------------
    // Every value placed in a path segment or a query is percent-encoded.

    // Chat: digital employees, sessions, history, DE reply streams, agent questions, live events.
    QCoro::Task<QList<DigitalEmployee>> digitalEmployees(); // timed; not a list: empty
    QCoro::Task<QList<Session>> sessions();                 // timed; not a list: empty
    // kind "de": a DE session, "group": a group, anything else ("peer"): a direct conversation.
    QCoro::Task<MessagesPage> messages(QString kind, qint64 id,
                                       std::optional<qint64> beforeId = std::nullopt);
    // POST /chat; a session id that is not a number (or none) starts a new conversation.
    SseStream* streamDEMessage(qint64 deId, std::optional<QString> sessionId, QString text);
    SseStream* streamDEMessage(qint64 deId, std::optional<QString> sessionId, QString text,
                               const DEMessageOptions& options, QObject* parent = nullptr);
    // Re-attaches to a DE reply still being generated (plain stream; a 401 signs nobody out).
    SseStream* resume(QString sessionId, QObject* parent = nullptr);
    // The reply object, else {"active": false} on any failure; timed.
    QCoro::Task<Json> generationActive(QString sessionId);
    // The same question where a failed check must not read as "not generating": whether the reply
    // object's "active" is true; the transport's errors and ApiError reach the caller. Timed.
    QCoro::Task<bool> isGenerating(QString sessionId);
    QCoro::Task<> cancelStream(QString kind, QString sessionId); // blind; "de", "group", "peer"
    QCoro::Task<Json> pendingQuestions(qint64 conversationId);   // the raw "questions" list
    QCoro::Task<> answerQuestion(QString toolCallId, Json answers, QString conversationId);
    QCoro::Task<> resolveBlockQuestion(QString toolCallId, QString answerText, QString conversationId);
    QCoro::Task<> cancelQuestion(QString toolCallId);
    // The tenant's live events: GET /events?token=..., no headers; errors "HTTP <status>". A
    // long-lived stream's single attempt: its owner reopens it (LiveStream).
    SseStream* events(QObject* parent = nullptr);

    // Groups and colleagues.
    QCoro::Task<QList<Group>> groups();          // timed; not a list: empty
    QCoro::Task<QList<Peer>> peers();            // timed; not a list: empty
    QCoro::Task<Json> directory(QString search); // timed; the reply's list of entry maps
    // Error-key call; the conversation id, or none. Attachments only when the list is not empty.
    QCoro::Task<std::optional<qint64>> sendPeerMessage(qint64 peerId, QString message);
    QCoro::Task<std::optional<qint64>> sendPeerMessage(qint64 peerId, QString message,
                                                       std::optional<QList<Attachment>> attachments);
    // "attachments": null without a list.
    SseStream* streamGroupMessage(qint64 groupId, QString message);
    SseStream* streamGroupMessage(qint64 groupId, QString message,
                                  std::optional<QList<Attachment>> attachments, QObject* parent = nullptr);

    // Help and feedback. The guest calls carry the session's guest token and never emit
    // sessionExpired().
    QCoro::Task<FeedbackSession> feedbackSession();       // "创建反馈会话失败" without a session id
    QCoro::Task<Json> feedbackMessages(qint64 sessionId); // the raw "messages" list
    SseStream* feedbackStream(qint64 sessionId, QString guestToken, QObject* parent = nullptr);
    QCoro::Task<> feedbackSend(qint64 sessionId, QString guestToken, QString message);
    QCoro::Task<> feedbackSend(qint64 sessionId, QString guestToken, QString message,
                               QList<Attachment> attachments);
    QCoro::Task<> feedbackHandoff(qint64 sessionId, QString guestToken);
    QCoro::Task<std::optional<QString>> feedbackAttachmentUrl(QString key, QString guestToken);
    QCoro::Task<Attachment> feedbackUpload(QString localPath);

    // Intelligence. The loaders are quiet (every failure gives the empty result), but for the
    // unread summary: its failures reach the caller, who keeps what it knew.
    QCoro::Task<IntelUnread> intelUnread(); // a reply that is not a map: (0, "")
    QCoro::Task<IntelCardList> intelCards(QString category); // "all": every category
    QCoro::Task<> markIntelRead(QString cardId);
    QCoro::Task<bool> toggleIntelBookmark(QString cardId); // whether it is bookmarked now
    SseStream* intelAsk(QString question, QList<IntelMsg> history, QObject* parent = nullptr);
    QCoro::Task<qint64> intelCreateConsultation(QString question); // the new thread's id
    SseStream* intelConsultationAsk(qint64 consultationId, QString question, QObject* parent = nullptr);
    QCoro::Task<QList<IntelConsultation>> intelConsultations();
    QCoro::Task<QList<IntelMsg>> intelConsultationMessages(qint64 consultationId);

    // Reception. The failures of the queue and the leads reach the caller, an unreadable item
    // among them: a failed read says nothing about who is a receptionist or who left details.
    QCoro::Task<ReceptionQueue> receptionQueue(QString scope = QStringLiteral("pending"));
    QCoro::Task<ReceptionQueue> receptionLeads();
    QCoro::Task<QList<ReceptionMessage>> receptionSessionMessages(QString sessionId);
    QCoro::Task<> receptionReply(QString sessionId, QString message);
    QCoro::Task<> receptionResolve(QString sessionId);

    // Approvals, tasks and notifications.
    QCoro::Task<QList<Approval>> approvals(QString filter); // "mine", or a status
    QCoro::Task<Approval> approvalDetail(qint64 approvalId);
    // A given reason is sent even when empty. Screens decide through the session's
    // ApprovalDecisions, which keeps one decision on an approval on its way at a time.
    QCoro::Task<> resolveApproval(qint64 approvalId, Decision decision,
                                  std::optional<QString> reason = std::nullopt);
    QCoro::Task<> postComment(qint64 approvalId, QString content);
    QCoro::Task<TaskListResult> tasks(QString query);
    QCoro::Task<> cancelTask(qint64 taskId);
    QCoro::Task<QList<AppNotification>> notifications();
    QCoro::Task<qint64> unreadCount();             // timed; 0 unless "count" is an integer
    QCoro::Task<> markRead(qint64 notificationId); // blind
    QCoro::Task<> markAllRead();                   // blind

protected:
    Endpoints(ApiClient& client, QObject* owner) : m_client(&client), m_owner(owner) {}

private:
    friend class ApiClient;
    // The parent of a stream: the one given, else the owner.
    QObject* streamParent(QObject* parent) const { return parent ? parent : owner(); }

    ApiClient* m_client;
    QPointer<QObject> m_owner;
};

// The client of one tenant server address and its bearer token.
class ApiClient : public QObject, public Endpoints {
    Q_OBJECT
public:
    // The time constants of this client's calls, with the production values.
    struct Timings {
        std::chrono::milliseconds timedCallLimit{20000}; // a timed JSON call, retries included
        std::array<std::chrono::milliseconds, 3> retryDelays{std::chrono::milliseconds{1000},
                                                             std::chrono::milliseconds{2000},
                                                             std::chrono::milliseconds{4000}};
        std::chrono::milliseconds connectTimeout{15000};
        std::chrono::milliseconds drainLimit{5000};    // reading an error body that is only shown
        std::chrono::milliseconds silenceLimit{30000}; // a whole-response call without any byte
        // A whole-response call from its first attempt to its last byte, retries included.
        std::chrono::milliseconds wholeCallLimit{120000};
        // The probes on a stream's connection: a peer gone without a word fails it within
        // about a minute.
        net::KeepAlive streamKeepAlive{};
    };

    explicit ApiClient(const QString& serverAsTyped, QObject* parent = nullptr);
    ApiClient(const QString& serverAsTyped, const Timings& timings, QObject* parent = nullptr);
    ~ApiClient() override;

    // The endpoint operations on behalf of `owner` (see Endpoints).
    Endpoints with(QObject* owner) { return Endpoints(*this, owner); }

    static QString normalizeServer(const QString& text);
    static QString defaultServer(); // the build setting, overridable with VANTREL_DEFAULT_SERVER

    QString server() const { return m_server; }
    QString base() const { return m_server + QStringLiteral("/api"); }
    std::optional<QString> token() const { return m_token; }
    void setToken(std::optional<QString> token) { m_token = std::move(token); }
    // "Content-Type: application/json" and, while a token is held, "Authorization: Bearer …".
    net::Headers authHeaders() const;

    const Timings& timings() const { return m_timings; }
    void setTimings(const Timings& timings) { m_timings = timings; }

    // Maps a complete response: 401 raises "登录已失效，请重新登录" (the call shapes emit
    // sessionExpired() for it); below 400 gives the decoded JSON, or the body text as a JSON
    // string (malformed UTF-8 raises FormatError, for a 401 too); otherwise failureText(): "HTTP
    // <s>" and the body's own "error" or "message" text, if any, on one short line.
    static Json json(const net::HttpResponse& response);

    // The hooked stream: POST to the whole address `url`, which lies under base (any other
    // address fails the stream: the token goes to this client's server only).
    SseStream* streamPost(const QString& url, Json body, QObject* parent = nullptr);

signals:
    // A call of this client was refused with 401 (a JSON call or a hooked stream): its sign-in
    // has expired. Emitted before the call fails with "登录已失效，请重新登录".
    void sessionExpired();

private:
    QString m_server;
    std::optional<QString> m_token;
    Timings m_timings;
};

} // namespace vantrel::api
