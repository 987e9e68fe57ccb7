#pragma once

// The state of the main screen and the owner of its areas: the lists of the sidebar
// (WorkbenchLists), the frame with the top bar and the update banner (WorkbenchFrame), the agent
// questions (AgentQuestions), the reply records of the DEs and groups (Replies), the open
// conversation (OpenConversation) and the composer (WorkbenchComposer). No widgets: the views
// render the areas and call their operations, and the tests drive them against the fake tenant
// server without any view.
//
// Every change that a view shows is announced by a typed signal: one entry changed in place
// (OpenConversation::entryChanged: its row alone is laid out again), the open conversation
// (OpenConversation::conversationChanged), the lists (WorkbenchLists::listsChanged,
// busyMarkChanged), the frame (WorkbenchFrame::frameChanged) and the composer
// (WorkbenchComposer::composerChanged); notify() announces the conversation, the lists and the
// frame. Views coalesce repaints.
// Results of an older generation, and every result after dispose(), are dropped.
//
// The operations are implemented by file:
//   workbench_screen_state.cpp  construction, lifecycle helpers, shared helpers
//   state_selection.cpp         selecting conversations, history paging
//   state_send.cpp              sending, the group reply stream
//   state_streams.cpp           the digital employees' reply streams, resume, reconcile
//   state_events.cpp            the server's live events
//   state_startup.cpp           initState, dispose, the account sheet
//   state_local_tool.cpp        confirmation and running of local commands
//   state_chat.cpp              the chat panel's pure helpers (titles, sender labels, times)
//   state_openers.cpp           account dialogs' operations and the dialog openers

#include "api/api_client.h"
#include "api/app_version_info.h"
#include "api/chat_records.h"
#include "api/feedback_records.h"
#include "api/group_records.h"
#include "api/json.h"
#include "api/sse.h"
#include "api/user.h"
#include "api/workflow_records.h"
#include "core/account_store.h"
#include "core/device/local_tool_invoke.h"
#include "core/session.h"
#include "education_api/education_records.h"
#include "platform/async.h"
#include "workbench/state/agent_questions.h"
#include "workbench/state/open_conversation.h"
#include "workbench/state/replies.h"
#include "workbench/state/scroll_port.h"
#include "workbench/state/workbench_composer.h"
#include "workbench/state/workbench_frame.h"
#include "workbench/state/workbench_lists.h"
#include "workbench/state/workbench_records.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QTimer>
#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace vantrel::api {
class LiveStream;
}

namespace vantrel::core {
class AppState;
}

namespace vantrel::workbench {

// Every time constant of the workbench, with the production values.
struct WorkbenchTimings {
    std::chrono::milliseconds poll{10000};            // the quiet refresh of the lists
    std::chrono::milliseconds quietRefreshGap{1000};  // the least time between two quiet refreshes' starts
    std::chrono::milliseconds updateCheck{180000};    // the periodic update check
    std::chrono::milliseconds loadingWatchdog{25000}; // a history load that neither ends nor fails
    std::chrono::milliseconds reconcileEvery{45000};  // the least gap between two reconciles
    std::chrono::milliseconds liveMinAge{15000};      // a live stream younger than this is spared
    std::chrono::milliseconds scrollTick{90};         // keeping the timeline at its end
    int scrollTickLimit = 3999;                       // … for at most this many milliseconds
    // Putting the reading position back after an older page: again this long after the first.
    std::array<std::chrono::milliseconds, 3> anchorReapply{
        std::chrono::milliseconds{120}, std::chrono::milliseconds{300}, std::chrono::milliseconds{600}};
    std::chrono::milliseconds eventsReopen{5000};   // the live events after they end or fail
    std::chrono::milliseconds eventsReopenSpread{1000}; // … and up to this much more, at random
    std::chrono::milliseconds eventsIdleLimit{90000};   // the live events without any byte: reopened
    std::chrono::milliseconds questionNotice{3000}; // "数字员工发来选择项…"
    std::chrono::milliseconds shortNotice{4000};    // "未找到关联数字员工"
    // "执行" of a local-command confirmation takes no click and no key this long after a command
    // shows in it, so that a click or key meant for what was there before cannot approve it.
    std::chrono::milliseconds confirmRunDelay{1000};
};

// What the state uses from outside the session; the defaults work in the program.
struct WorkbenchServices {
    // The update check of the distribution server; none: updates are never checked.
    std::function<QCoro::Task<api::UpdateCheckResult>()> checkUpdate;
    // Opens the download address of a release in the browser; gives the notice to show when it
    // was not opened.
    std::function<std::optional<QString>(const api::AppVersionInfo&)> openDownload;
    // The local time (tests fix it).
    std::function<QDateTime()> clock = [] { return QDateTime::currentDateTime(); };
    WorkbenchTimings timings;
};

// How a reply ends: what it brought, and why.
struct EndOfReply {
    std::optional<QString> reply{};       // the finished text ("done")
    QList<api::Attachment> attachments{}; // … its files
    QList<api::Json> exercises{};         // … its exercises (a DE's)
    std::optional<QString> errorText{};   // a failure: shown after what the reply showed
    std::optional<QString> report{};      // a report in place of the rest of the reply
    bool stop = false;                    // the user stopped it: the server is told
    bool quiet = false;                   // the account changes: no list load starts
};

class WorkbenchScreenState : public QObject {
    Q_OBJECT
public:
    using Timings = WorkbenchTimings;
    using Services = WorkbenchServices;

    // The state of the workbench opened for `session`, which it keeps for its whole life: every
    // call, the local-command handler and the device channel closed at dispose are that
    // session's. `app` carries the account operations (switch, add, sign out).
    WorkbenchScreenState(core::AppState& app, std::shared_ptr<core::Session> session, Services services = {},
                         QObject* parent = nullptr);
    ~WorkbenchScreenState() override;

    // ---- lifecycle (state_startup.cpp) ----------------------------------------------------
    // Starts the listeners, loads, event stream, timers and the local-command handler.
    void initState();
    // Ends them; the state is no longer mounted and every late result changes nothing.
    void dispose();
    bool mounted() const { return m_mounted; }

    // ---- the session ------------------------------------------------------------------------
    core::AppState& app() const { return m_app; }
    const std::shared_ptr<core::Session>& session() const { return m_session; }
    api::ApiClient& api() const { return *m_session->api(); }
    const std::optional<api::User>& user() const { return m_session->user(); }
    // True when the tenant's edition is "education".
    bool isEduEdition() const;
    // The local time as "HH:mm".
    QString now() const;
    // A moment as a message's time, in the server's form, so that it shows as a history
    // message's own does.
    static QString messageTime(const QDateTime& at);
    QDateTime clockNow() const { return m_services.clock(); }
    const Timings& timings() const { return m_services.timings; }
    const Services& services() const { return m_services; }

    // Whether a result issued at generation `g` may still change the state.
    bool isCurrent(int g) const { return m_mounted && m_conversation->generation() == g; }

    // A change of several areas: the open conversation, the lists and the frame are announced.
    void notify();
    // One entry changed in place (a streamed token): only its row is shown again.
    void notifyEntry(const ChatEntryRef& entry);
    // The workbench's transient notice at the bottom of the window (only while mounted): a failure
    // or a confirmation, for `durationMs` (0: the default length).
    void showNotice(const QString& text, int durationMs = 0);

    // ---- the areas ------------------------------------------------------------------------------
    WorkbenchFrame& frame() { return *m_frame; }
    const WorkbenchFrame& frame() const { return *m_frame; }
    WorkbenchLists& lists() { return *m_lists; }
    const WorkbenchLists& lists() const { return *m_lists; }
    AgentQuestions& questions() { return *m_questions; }
    const AgentQuestions& questions() const { return *m_questions; }
    OpenConversation& conversation() { return *m_conversation; }
    const OpenConversation& conversation() const { return *m_conversation; }
    WorkbenchComposer& composer() { return *m_composer; }
    const WorkbenchComposer& composer() const { return *m_composer; }

    // ---- selection and history (state_selection.cpp) ----------------------------------------
    QCoro::Task<> selectDE(api::DigitalEmployee employee);
    QCoro::Task<> selectPeer(api::Peer peer);
    QCoro::Task<> selectGroup(api::Group group);
    QCoro::Task<> selectMember(api::Json entry);
    QCoro::Task<> openTaskSession(qint64 deId);
    QCoro::Task<> loadHistory(std::optional<int> gen = std::nullopt);
    // "重试" on a history that failed to load (and the catch-up of one whose first page failed):
    // a DE's session is looked up again when that failed, the first page is loaded (in front of
    // what the user wrote since), or else the older page that failed.
    QCoro::Task<> retryHistory();
    // Empties the timeline and the cursor and loads the newest page again.
    QCoro::Task<> reloadConversation(std::optional<int> gen = std::nullopt);
    void armLoadingWatchdog(int g);

private:
    // A conversation has just been opened: the composer and the sidebar's cursor follow it.
    void conversationOpened();
    // The DE conversation of generation `g` takes the DE's newest session, loads its first page
    // and picks up a reply still running in it. False when the conversation was left meanwhile.
    QCoro::Task<bool> loadDeConversation(qint64 deId, int g);
    // The conversation's newest page: on an empty timeline it is the timeline; in front of what
    // the user wrote meanwhile it is merged as a catch-up merges it, their own messages taking
    // the server's ids rather than showing twice.
    QCoro::Task<> loadFirstPage(int g);

public:
    // ---- sending (state_send.cpp) ----------------------------------------------------------
    QCoro::Task<> send(std::optional<qint64> appendToPaperId = std::nullopt);
    // The text without its exercise markers ("[[EX:" digits "]]"): what the user sees of a message
    // whose server copy carries them.
    static QString stripExerciseMarkers(const QString& text);
    // What the timeline shows of the user's side of a conversation: the text without its exercise
    // markers and the blanks they leave at either end.
    static QString shownUserText(const QString& text);
    // Whether two texts of one message read the same: exercise markers, file blocks and blanks at
    // either end aside. The one test by which a message of this screen is found again in the
    // server's copy (a synced echo, a question the history already holds, an answer shown before).
    static bool sameShownText(const QString& a, const QString& b);
    QCoro::Task<> sendDM(QString text);
    // One event of the open group's reply stream.
    void onSSE(const api::SSEEvent& event);
    // "⚠️ 出错了：…": a reply stream that failed.
    static QString streamErrorText(const QString& message);
    // "⚠️ 发送失败：…": a message the server did not take.
    static QString sendFailureText(const QString& message);

private:
    void sendToDe(const QString& raw, const QString& text, std::optional<qint64> appendToPaperId);
    void sendToGroup(const QString& text);
    // The name of the first "@name" of a group message, if any.
    static std::optional<QString> mentionedName(const QString& text);

public:
    // ---- reply streams (state_streams.cpp) ---------------------------------------------------
    // One record per DE and per group whose reply runs.
    Replies& replies() { return *m_replies; }
    const Replies& replies() const { return *m_replies; }
    void onDeSSE(qint64 deId, const api::SSEEvent& event);
    // The one end of every reply, a DE's or the open group's: its record ends, the placeholder
    // takes what came (let go, or gone when it got nothing), the composer takes the next message,
    // and the sidebar is refreshed once (not when quiet). A reply that no longer runs ends
    // nothing.
    void endReply(ReplyOf of, EndOfReply end = {});
    // The stop control (and every selection, with `switchAway`: a DE reply read here then goes
    // on in the background, a group's stops).
    void cancelStream(bool switchAway = false);
    // Signing out and "添加账号": the open reply stops, and no list load starts.
    void stopBeforeAccountChange();
    QCoro::Task<> tryResumeDe(qint64 deId, qint64 sessionId, int gen);
    void reattachDeStream(qint64 deId);
    QCoro::Task<> reattachResumeStream(qint64 deId, qint64 sessionId, int gen);
    QCoro::Task<> reconcileDeStreaming();

private:
    // The DE conversation is on screen; the conversation whose reply it is.
    bool isShown(qint64 deId) const;
    bool isShown(ReplyOf of) const;
    // Whether a finished reply's text replaces the streamed text shown so far.
    static bool replyReplacesStream(const QString& streamed, const QString& reply);
    void stopOpenReply(bool switchAway, bool quiet);
    // Tells the server to stop the reply in `session` (a DE's session, a group); the call is the
    // replies' (it goes with them). A failure is told ("停止失败：…"), and a DE's stop `stop` then
    // counts as not taken.
    QCoro::Task<> tellStop(ReplyOf of, qint64 session, quint64 stop);
    // The text a reply showed with a failure line after it (the failure alone when it showed none).
    static QString withFailureLine(const QString& shown, const QString& failure);
    // Sets a streaming placeholder's raw text and its cleaned content; touches it.
    static void setStreamText(const ChatEntryRef& entry, const QString& raw);
    // The raw text of a streaming placeholder (its content when it has none of its own).
    static QString streamText(const ChatEntryRef& entry);
    // The end of the first reply of a conversation without a session (sent in generation `g`):
    // adopt the DE's newest session, as selecting the DE again would.
    void adoptSessionAfterReply(qint64 deId, int g);
    QCoro::Task<> adoptNewestSession(qint64 deId, int gen);
    void openExerciseSheet(const QList<api::Json>& exercises);

public:
    // ---- the server's live events (state_events.cpp) -------------------------------------------
    // Opens the live events, which are reopened a delay after they end or fail for as long as
    // the screen lives; each reopening catches the screen up (catchUp).
    void startEvents();
    // The live events are open.
    bool eventsOpen() const;
    void onChatSync(const api::Json& data);
    void onDeDmEvent(const api::Json& data);
    // What may have gone by unseen: a quiet list load, the open conversation's newest messages
    // merged into its timeline and its pending questions.
    void catchUp();

    // ---- local commands (state_local_tool.cpp) ------------------------------------------------
    // The handler on the session's device channel: asks for the user's consent (localToolRequested)
    // once per toolCallId; a request already shown, waiting or answered is ignored. One request is
    // asked at a time: the ones that come meanwhile wait in the order the channel gave them and are
    // asked one by one as each is answered. When the screen closes (its session's channel with
    // it), the waiting requests are dropped unanswered.
    void onLocalToolInvoke(const device::LocalToolInvoke& invoke);
    // How many requests wait behind the one being asked.
    qsizetype localToolsWaiting() const { return m_localToolsWaiting.size(); }
    // The user's answers in the confirmation dialog; each request is answered once. Answering the
    // request being asked asks the next one.
    void rejectLocalTool(const device::LocalToolInvoke& invoke);
    // Opens the progress dialog (localToolRunStarted) and runs the command. The run belongs to the
    // session's device channel: it goes on, and posts its result, after the dialog or the screen
    // has closed.
    void runLocalTool(const device::LocalToolInvoke& invoke);

public:
    // ---- chat panel (state_chat.cpp) ----------------------------------------------------------
    bool isMine(const api::Message& message) const;
    std::optional<QString> groupSenderLabel(const api::Message& message) const;
    QString fmtMsgTime(const std::optional<QString>& time) const;
    // The inline approval card's buttons: approve (no reason) or reject (the reason as typed),
    // through the session's decisions; nothing while a decision on the approval is on its way. A
    // failure is told ("操作失败：…"), and the timeline's cards of the approval take its state as
    // the server gives it then.
    QCoro::Task<> resolveApproval(qint64 approvalId, api::Decision decision, std::optional<QString> reason);
    // Where a message may be forwarded: every DE, then every colleague, then every group.
    struct ForwardTarget {
        enum class Kind { De, Dm, Group } kind = Kind::De;
        qint64 id = 0;
        QString name;
    };
    QList<ForwardTarget> forwardTargets() const;
    // Sends the text to the target ("已转发到 …" / "转发失败：…"); the open conversation is left as it is.
    QCoro::Task<> forwardTo(ForwardTarget target, QString text);
    // A voice attachment's transcript: the one it carries, else the server's (voiceTranscriptReady).
    QCoro::Task<> transcribeAndShow(api::Attachment attachment);

    // A dashboard's question: into the composer, then sent.
    void askFromDashboard(const QString& text);

    // ---- start-up and accounts (state_startup.cpp) --------------------------------------
    void showSwitchAccount();
    static QString nameOf(const core::Account& account);
    // The account sheet's rows: another saved account (the active one does nothing), and
    // "添加账号" (the open reply stops, then the login screen).
    void switchAccount(const QString& accountId);
    void addAccount();

    // ---- account dialogs and openers (state_openers.cpp) --------------------------------------
    // The change-password dialog's check of its three fields: the error text, or none when the
    // change may be sent. The current password is trimmed only for this test.
    static std::optional<QString> passwordError(const QString& current, const QString& next,
                                                const QString& confirm);
    // Sends the change with this session's client; the passwords go as typed. Failures are thrown.
    QCoro::Task<> changePassword(QString current, QString next);
    QCoro::Task<> logout();
    QCoro::Task<> openDMByConv(qint64 conversationId);
    // The about dialog's text for a version text ("1.0.0 (37)", or "" when unknown).
    QString aboutText(const QString& versionText) const;
    // The profile dialog's label-value rows, and its role label ("—" without a user).
    struct ProfileRow {
        QString label;
        QString value;
        bool operator==(const ProfileRow&) const = default;
    };
    QList<ProfileRow> profileRows() const;
    static QString profileRoleLabel(const QString& role);
    // The colleague to send to in a direct conversation: `peer` itself when its id is known, else
    // (a conversation opened by its id alone) the peer of that conversation in a fresh read of the
    // peers. Throws when there is none: a message is never sent to peer id 0.
    QCoro::Task<api::Peer> peerForSending(api::Peer peer);

signals:
    // A transient notice at the bottom of the window.
    void notice(const QString& text, int durationMs);
    // A finished reply's exercises open the exercise sheet; the view calls
    // conversation().exerciseSheetClosed().
    void exerciseSheetRequested(const QList<vantrel::education::Exercise>& exercises);
    // A local command asks for the user's consent (the confirmation dialog), one at a time: the
    // next only once this one has been answered.
    void localToolRequested(const vantrel::device::LocalToolInvoke& invoke);
    // The number of requests waiting behind the one being asked changed.
    void localToolsWaitingChanged(int waiting);
    // A command the user let run: the progress dialog opens for run `runId`, then gets each
    // output piece (stdout and stderr alike, in arrival order), the result's failure line when
    // the program could not start or died ("本机执行异常：…", on a line of its own), and the exit
    // code with whether the program started at all (false: it never ran, the code is -1).
    void localToolRunStarted(int runId, const vantrel::device::LocalToolInvoke& invoke);
    void localToolOutput(int runId, const QString& piece);
    void localToolFinished(int runId, int exitCode, bool started);
    // The account sheet opens with the saved accounts.
    void switchAccountSheetRequested(const QList<vantrel::core::Account>& accounts, const QString& activeId);
    // A voice recording's transcript to show in the transcript dialog.
    void voiceTranscriptReady(const QString& text);

private:
    // The live events (state_events.cpp).
    api::LiveStream* makeEvents();
    void onLiveEvent(const api::SSEEvent& event);
    QCoro::Task<> catchUpConversation();
    QCoro::Task<> catchUpTimeline(int g);
    // A message of a history page as the timeline shows it (file blocks made images, the user's
    // side without exercise markers).
    static ChatEntryRef historyEntry(api::Message message);
    api::LiveStream* m_events = nullptr; // a child of the state

    // Local commands (state_local_tool.cpp): the requests shown, waiting or answered, by
    // toolCallId; the one being asked and those waiting behind it, in the channel's order.
    QCoro::Task<> executeLocalTool(int runId, device::LocalToolInvoke invoke);
    void localToolAnswered(const device::LocalToolInvoke& invoke);
    void askNextLocalTool();
    QSet<QString> m_localToolsShown;
    std::optional<device::LocalToolInvoke> m_localToolAsked;
    QList<device::LocalToolInvoke> m_localToolsWaiting;
    QSet<QString> m_localToolsAnswered;
    int m_localToolRuns = 0;
    // Start-up (state_startup.cpp).
    bool m_started = false;

    WorkbenchLists* m_lists;
    WorkbenchFrame* m_frame;
    AgentQuestions* m_questions;
    OpenConversation* m_conversation;
    WorkbenchComposer* m_composer;
    Replies* m_replies;
    core::AppState& m_app;
    std::shared_ptr<core::Session> m_session;
    Services m_services;
    bool m_mounted = true;
};

} // namespace vantrel::workbench
