#pragma once

#include "core/api/api_error.h"
#include "core/api/attachment.h"
#include "core/api/local_tool_invoke.h"
#include "core/api/json.h"
#include "core/api/sse.h"
#include "core/api/chat_records.h"
#include "core/api/feedback_records.h"
#include "core/api/group_records.h"
#include "core/api/intel_records.h"
#include "core/api/reception_records.h"
#include "core/api/workflow_records.h"
#include "core/api/user.h"
#include "net/http_engine.h"

#include <QHostAddress>
#include <QMap>
#include <QObject>
#include <QString>
#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace vantrel::platform {
class PowerShellRunner;
}

namespace vantrel::api {

class DeviceChannel;

// Every time constant of the tenant-server client, with the production values. Tests shrink them.
struct ApiTimings {
    std::chrono::milliseconds timedCallLimit{20000};
    std::array<std::chrono::milliseconds, 3> retryDelays{std::chrono::milliseconds{1000},
                                                         std::chrono::milliseconds{2000},
                                                         std::chrono::milliseconds{4000}};
    std::chrono::milliseconds dnsLookupLimit{5000};
    std::chrono::milliseconds connectTimeout{15000};
    std::chrono::milliseconds drainLimit{5000};
    std::chrono::milliseconds deviceReconnect{5000};
};
ApiTimings& timings();

// Percent-encodes one path segment or query value (everything but unreserved characters).
QString encodeComponent(const QString& value);

// Builds "?a=1&b=x" with every value percent-encoded; empty when there are no items.
class Query {
public:
    Query& add(const QString& key, const QString& value);
    Query& add(const QString& key, qint64 value);
    QString text() const;

private:
    QString m_text;
};

// One tenant-server request before it is sent: method, path below base (already encoded, query
// included) and, for POST, the JSON body.
struct ApiCall {
    QByteArray method = "GET";
    QString path;
    std::optional<Json> body;

    static ApiCall get(const QString& path) { return {"GET", path, std::nullopt}; }
    static ApiCall post(const QString& path, Json body) { return {"POST", path, std::move(body)}; }
};

// How a plain stream reports a status of 400 or above.
enum class StreamErrorText {
    StatusAndBody,  // "HTTP " + status + ": " + body (body read for at most 5 s)
    StatusOnly,     // "HTTP " + status (body drained for at most 5 s)
};

// The process-wide DNS cache walked round-robin by every client's connections.
struct DnsCache {
    static QMap<QString, QList<QHostAddress>>& entries();  // dnsCache
    static QMap<QString, int>& cursors();                  // dnsCursor
    // The address the next new connection to `host` uses: IPv4 first then IPv6, round-robin.
    static std::optional<QHostAddress> next(const QString& host);
};

// The client of one tenant server address and its bearer token.
class ApiClient : public QObject {
    Q_OBJECT
public:
    explicit ApiClient(const QString& serverAsTyped, QObject* parent = nullptr);
    ~ApiClient() override;

    static QString normalizeServer(const QString& text);
    static QString defaultServer();  // the build setting, overridable with VANTREL_DEFAULT_SERVER

    QString server() const { return m_server; }
    QString base() const { return m_server + QStringLiteral("/api"); }
    std::optional<QString> token() const { return m_token; }
    void setToken(std::optional<QString> token) { m_token = std::move(token); }
    net::Headers authHeaders() const;

    // Fired (synchronously, before the ApiError is raised) by json() and streamPost() on a 401.
    static void setSessionExpiredHook(std::function<void()> hook);
    static void fireSessionExpired();
    // The client-aware form that the session state listens to: told which client's call got the
    // 401, so a stale or replaced client cannot sign the current account out. The member call
    // shapes (callJson & co., streamPost) fire it with `this` next to the plain hook.
    static void setSessionExpiredHandler(std::function<void(ApiClient* client)> handler);
    static void fireSessionExpired(ApiClient* client);

    // Maps a complete response: 401 fires the hook and raises "登录已失效，请重新登录"; below 400
    // gives the decoded JSON, or the body text as a JSON string; otherwise "HTTP <s>: <body>".
    // Malformed UTF-8 raises FormatError before the status is looked at.
    static Json json(const net::HttpResponse& response);

    // ---- call shapes ---------------------------------------------------------------------
    QCoro::Task<Json> callJson(ApiCall call);
    QCoro::Task<Json> callTimed(ApiCall call);  // whole call, retries included, within 20 s
    // Every failure gives `fallback`; a 401 still fires the hook first.
    QCoro::Task<Json> callQuiet(ApiCall call, Json fallback, bool timed = false);
    // After json(): an object holding a non-null "error" raises ApiError with its text.
    QCoro::Task<Json> callErrorKey(ApiCall call);
    QCoro::Task<> blindPost(const QString& path, Json body);
    // Multipart POST of one part "file"; only the Authorization header; status not looked at;
    // body decoded as strict UTF-8 and then JSON (not JSON fails).
    QCoro::Task<Json> upload(const QString& path, net::MultipartFile file);

    // The hooked stream: POST to the whole address `url`.
    SseStream* streamPost(const QString& url, Json body, QObject* parent = nullptr);
    // A GET below base read as server-sent events with exactly `headers`; never fires the hook.
    SseStream* plainStream(const QString& path, net::Headers headers, StreamErrorText errors,
                           QObject* parent = nullptr);

    QCoro::Task<Json> apiGet(const QString& path);
    QCoro::Task<Json> apiPost(const QString& path, Json body);

    // ---- the retrying client -------------------------------------------------------------
    // A request to base + path with the auth headers (and the JSON body for POST).
    net::HttpRequest makeRequest(const ApiCall& call) const;
    // Sends and gives the whole response; network failures before the head are retried.
    QCoro::Task<net::HttpResponse> send(net::HttpRequest request);
    // Sends and gives the stream once its head has arrived (owned by `owner`); network failures
    // before the head are retried.
    QCoro::Task<net::HttpStream*> sendStreamed(net::HttpRequest request, QObject* owner);

    // ---- sign-in and profile -------------------------------------------------------------
    // POST /auth/login with only Content-Type (never Authorization); a 401 does not fire the
    // session-expired hook. Gives the token and keeps it on this client.
    QCoro::Task<LoginResult> login(QString tenantSlug, QString username, QString password);
    // GET /auth/me: the profile reply; an empty object when the reply is not an object.
    QCoro::Task<Json> meRaw();
    // POST /auth/change-password {"currentPassword", "newPassword"} (error-key call).
    QCoro::Task<> changePassword(QString currentPassword, QString newPassword);

    // ---- device-events channel and local commands ----------------------------------------
    // Opens the device-events channel (reconnecting 5 s after it ends or fails) / closes it.
    // Without a token nothing is opened. A second connectDevice replaces the open stream once the
    // new one answers 200. disconnectDevice also stops an attempt still waiting for its answer.
    void connectDevice();
    void disconnectDevice();
    bool isDeviceConnected() const;  // a channel stream is open
    // This client's id on the channel, made at the first attempt and kept; empty before.
    QString deviceId() const;

    // Receives each request to run a local command (the workbench's confirmation); without a
    // handler requests are dropped. Requests addressed to another device never reach it.
    using LocalToolHandler = std::function<void(const LocalToolInvoke& invoke)>;
    void setLocalToolHandler(LocalToolHandler handler);

    // Runs the request's script with PowerShell. Every output piece goes to `onOutput` and to
    // POST /agent/client/tool-stream as it arrives; the result is posted to
    // /agent/client/tool-result and given as {"code", "stdout", "stderr"}. A program that cannot
    // be started gives code -1 and "本机执行异常：…" in stderr. Nothing is posted without a
    // toolCallId; failed posts are forgotten.
    using LocalOutput = std::function<void(const QString& piece, bool fromStderr)>;
    QCoro::Task<Json> executeLocalCommand(LocalToolInvoke invoke, LocalOutput onOutput = {});
    // Posts the user's refusal: code 1, stderr "用户已拒绝在本机执行该操作".
    QCoro::Task<> rejectLocalTool(LocalToolInvoke invoke);
    // The PowerShell that runs local commands (the tests use a stand-in program).
    void setPowerShellRunner(platform::PowerShellRunner runner);

    // ---- uploads and attachments ---------------------------------------------------------
    // POST /uploads once per local path, in order, each under the path's last component; the
    // first failure fails the whole call. An error reply ({"error": ...}) raises ApiError.
    QCoro::Task<QList<Attachment>> upload(QStringList paths);
    // POST /uploads of bytes under the given file name (a pasted image); zero or one attachment.
    QCoro::Task<QList<Attachment>> uploadBytes(QString fileName, QByteArray bytes);
    // A short-lived address of a stored file; none on any failure (quiet).
    QCoro::Task<std::optional<QString>> attachmentUrl(QString key);
    // The server's transcript of a voice attachment; "" when the reply has none (error-key call).
    QCoro::Task<QString> transcribeVoice(QString key, std::optional<QString> mimeType = {},
                                         std::optional<QString> fileName = {});

    // ---- endpoint families ---------------------------------------------------------------
    // Every value placed in a path segment or a query is percent-encoded.

    // Chat: digital employees, sessions, history, DE reply streams, agent questions, live events.
    QCoro::Task<QList<DigitalEmployee>> digitalEmployees();  // timed; not a list: empty
    QCoro::Task<QList<Session>> sessions();                  // timed; not a list: empty
    // kind "de": a DE session, "group": a group, anything else ("peer"): a direct conversation.
    QCoro::Task<MessagesPage> messages(QString kind, qint64 id, std::optional<qint64> beforeId = {});
    // POST /chat; a session id that is not a number (or none) starts a new conversation.
    SseStream* streamDEMessage(qint64 deId, std::optional<QString> sessionId, QString text,
                               DEMessageOptions options = {}, QObject* parent = nullptr);
    // Re-attaches to a DE reply still being generated (plain stream; a 401 signs nobody out).
    SseStream* resume(QString sessionId, QObject* parent = nullptr);
    // The reply object, else {"active": false} on any failure; timed.
    QCoro::Task<Json> generationActive(QString sessionId);
    QCoro::Task<> cancelStream(QString kind, QString sessionId);  // blind; "de", "group", "peer"
    QCoro::Task<Json> pendingQuestions(qint64 conversationId);  // the raw "questions" list
    QCoro::Task<> answerQuestion(QString toolCallId, Json answers, QString conversationId);
    QCoro::Task<> resolveBlockQuestion(QString toolCallId, QString answerText, QString conversationId);
    QCoro::Task<> cancelQuestion(QString toolCallId);
    // The tenant's live events: GET /events?token=..., no headers; errors "HTTP <status>".
    SseStream* events(QObject* parent = nullptr);

    // Groups and colleagues.
    QCoro::Task<QList<Group>> groups();  // timed; not a list: empty
    QCoro::Task<QList<Peer>> peers();    // timed; not a list: empty
    QCoro::Task<Json> directory(QString search);  // timed; the reply's list of entry maps
    // Error-key call; the conversation id, or none.
    QCoro::Task<std::optional<qint64>> sendPeerMessage(qint64 peerId, QString message,
                                                       std::optional<QList<Attachment>> attachments = {});
    SseStream* streamGroupMessage(qint64 groupId, QString message,
                                  std::optional<QList<Attachment>> attachments = {},
                                  QObject* parent = nullptr);

    // Help and feedback. The guest calls carry the session's guest token and never fire the
    // session-expired hook.
    QCoro::Task<FeedbackSession> feedbackSession();  // "创建反馈会话失败" without a session id
    QCoro::Task<Json> feedbackMessages(qint64 sessionId);  // the raw "messages" list
    SseStream* feedbackStream(qint64 sessionId, QString guestToken, QObject* parent = nullptr);
    QCoro::Task<> feedbackSend(qint64 sessionId, QString guestToken, QString message,
                               QList<Attachment> attachments = {});
    QCoro::Task<> feedbackHandoff(qint64 sessionId, QString guestToken);
    QCoro::Task<std::optional<QString>> feedbackAttachmentUrl(QString key, QString guestToken);
    QCoro::Task<Attachment> feedbackUpload(QString localPath);

    // Intelligence. The loaders are quiet: every failure gives the empty result.
    QCoro::Task<IntelUnread> intelUnread();
    QCoro::Task<IntelCardList> intelCards(QString category);  // "all": every category
    QCoro::Task<> markIntelRead(QString cardId);
    QCoro::Task<bool> toggleIntelBookmark(QString cardId);  // whether it is bookmarked now
    SseStream* intelAsk(QString question, QList<IntelMsg> history, QObject* parent = nullptr);
    QCoro::Task<qint64> intelCreateConsultation(QString question);  // the new thread's id
    SseStream* intelConsultationAsk(qint64 consultationId, QString question, QObject* parent = nullptr);
    QCoro::Task<QList<IntelConsultation>> intelConsultations();
    QCoro::Task<QList<IntelMsg>> intelConsultationMessages(qint64 consultationId);

    // Reception. The queue and the leads are quiet: every failure gives the empty queue.
    QCoro::Task<ReceptionQueue> receptionQueue(QString scope = QStringLiteral("pending"));
    QCoro::Task<ReceptionQueue> receptionLeads();
    QCoro::Task<QList<ReceptionMessage>> receptionSessionMessages(QString sessionId);
    QCoro::Task<> receptionReply(QString sessionId, QString message);
    QCoro::Task<> receptionResolve(QString sessionId);

    // Approvals, tasks and notifications.
    QCoro::Task<QList<Approval>> approvals(QString filter);  // "mine", or a status
    QCoro::Task<Approval> approvalDetail(qint64 approvalId);
    // decision "approved" or "rejected"; a given reason is sent even when empty.
    QCoro::Task<> resolveApproval(qint64 approvalId, QString decision, std::optional<QString> reason = {});
    QCoro::Task<> postComment(qint64 approvalId, QString content);
    QCoro::Task<TaskListResult> tasks(QString query);
    QCoro::Task<> cancelTask(qint64 taskId);
    QCoro::Task<QList<AppNotification>> notifications();
    QCoro::Task<qint64> unreadCount();  // timed; 0 unless "count" is an integer
    QCoro::Task<> markRead(qint64 notificationId);  // blind
    QCoro::Task<> markAllRead();                    // blind

signals:
    // A call of this client was refused with 401 (emitted before its ApiError is raised).
    void sessionExpired();

private:
    QString m_server;
    std::optional<QString> m_token;
    std::shared_ptr<const net::ConnectionHooks> m_hooks;

    // private members of the device channel
    DeviceChannel& device();  // made at first use; a child of this client
    DeviceChannel* m_device = nullptr;
};

} // namespace vantrel::api
