#pragma once

// The open conversation of the main screen: which conversation it is (its kind, its DE, colleague
// or group, its ids and generation), its timeline (entries, paging, the messages already seen),
// the one merge of the server's messages into it (TimelineMerge), the reply placeholder being
// streamed (the reply itself is a record of Replies), the reconcile marks, the exercise sheet's
// mark, and the timeline's scrolling: the scroll position as its view reports it, the jump-to-end
// button, and keeping the timeline at its end while a reply grows. Changes of the conversation are
// announced by conversationChanged(), one entry changed in place by entryChanged() (its row alone
// is laid out again); the operations change the fields and the caller announces (several changes,
// one announcement).

#include "api/chat_records.h"
#include "api/group_records.h"
#include "workbench/state/timeline_merge.h"
#include "workbench/state/workbench_records.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <optional>

namespace vantrel::workbench {

class ScrollPort;
class WorkbenchScreenState;

class OpenConversation : public QObject {
    Q_OBJECT
public:
    explicit OpenConversation(WorkbenchScreenState& state);

    // ---- which conversation ----------------------------------------------------------------------
    // Raised at every conversation opened: results of an older one are dropped.
    int generation() const { return m_generation; }
    ConvKind kind() const { return m_who.kind; }
    const std::optional<api::DigitalEmployee>& currentDe() const { return m_who.de; }
    const std::optional<api::Peer>& currentPeer() const { return m_who.peer; }
    const std::optional<api::Group>& currentGroup() const { return m_who.group; }
    // The conversation's id (a DE's session, a colleague's conversation, a group); none for a DE
    // or a colleague without one yet.
    const std::optional<qint64>& convId() const { return m_who.convId; }
    // The DE conversation's session, as the server spells it.
    const std::optional<QString>& deSessionId() const { return m_who.deSessionId; }

    // Which conversation is open; what a conversation lacks stays none.
    struct Identity {
        ConvKind kind = ConvKind::De;
        std::optional<api::DigitalEmployee> de{};
        std::optional<api::Peer> peer{};
        std::optional<api::Group> group{};
        std::optional<qint64> convId{};
        std::optional<QString> deSessionId{};
    };
    // A conversation opens with an empty timeline, no older page and a new generation, which is
    // returned; `loading`: its history is being loaded. The ids seen of the one before stay until
    // the first page.
    int open(Identity who, bool loading);
    // A DE's conversation, its session not known yet; its history is being loaded.
    int openDe(api::DigitalEmployee employee);
    // A colleague's: its history is being loaded while their conversation exists, else it comes
    // into being with the first message. A group's, its history being loaded.
    int openPeer(api::Peer peer);
    int openGroup(api::Group group);
    // The DE conversation takes its session: the newest one the server lists.
    void adoptSession(qint64 sessionId);
    // A new DE conversation learns its session's id from the server before it lists the session
    // (its first question): the id alone.
    void learnDeSession(const QString& sessionId);
    // The first message to a colleague created their conversation.
    void adoptPeerConversation(api::Peer peer);

    // ---- the timeline and its paging ---------------------------------------------------------------
    // Oldest first.
    const QList<ChatEntryRef>& entries() const { return m_timeline.entries(); }
    bool historyLoading() const { return m_historyLoading; }
    // The server has older messages than the timeline shows, before the message `beforeId`.
    bool hasMore() const { return m_hasMore; }
    const std::optional<qint64>& beforeId() const { return m_beforeId; }
    // The ids of the messages the timeline shows or adopted.
    const QSet<qint64>& seenMessageIds() const { return m_seenMessageIds; }

    void setHistoryLoading(bool loading) { m_historyLoading = loading; }
    // The last load of the history failed, and why (the API layer's text); none while a load runs
    // and once a page came. Without a cursor it was the first page (or the session it needs): the
    // timeline holds none of the server's messages, at most what the user wrote since.
    const std::optional<QString>& historyFailure() const { return m_historyFailure; }
    bool firstPageFailed() const { return m_historyFailure && !m_beforeId; }
    void failHistory(std::optional<QString> failure) { m_historyFailure = std::move(failure); }
    // The timeline holds messages of the server as its newest page: not while a first page that
    // failed is still to come, whatever ids the user's messages took meanwhile.
    bool holdsServerPage() const { return !firstPageFailed() && m_timeline.hasServerMessages(); }
    // A page of older messages (oldest first) goes in front of the timeline (on an empty one it
    // is the timeline); `oldestId` is the cursor of the next page (none: it stays). A message the
    // timeline already shows (one that a live sync added while the page was on its way) is not put
    // in again. The load has ended, and no failure stands.
    void putPageInFront(const QList<ChatEntryRef>& older, bool hasMore, std::optional<qint64> oldestId);
    // The timeline empties and its paging starts again from the newest page (a failure goes with it).
    void clearEntries();
    void appendEntry(ChatEntryRef entry);
    void appendEntries(const QList<ChatEntryRef>& entries);
    void removeEntry(const ChatEntryRef& entry);
    // A message of the conversation synced live (see TimelineMerge::mergeLive); `replying`: a reply
    // runs, `me`: the signed-in user. Whether the timeline changed.
    bool mergeSynced(const ServerMessage& message, bool replying, std::optional<qint64> me);
    // The conversation's newest messages (oldest first) that a catch-up read, merged (see
    // TimelineMerge::mergeNewest); `hasMore` and `oldestId`: the paging before them, which the
    // timeline takes when they are its newest page.
    TimelineMerge::Result mergeNewest(const QList<ServerMessage>& newest, bool replying,
                                      std::optional<qint64> me, bool hasMore, std::optional<qint64> oldestId);
    // Where the timeline shows the server's message `messageId`; -1 when it does not.
    qsizetype indexOfMessage(qint64 messageId) const;
    // Whether the timeline holds the user's side of a message that reads as `text`.
    bool hasUserText(const QString& text) const;

    // One child of the timeline: a run of reports (one child however long) or one other entry,
    // as its first position in `entries` and its length.
    struct ChatChild {
        int start = 0;
        int length = 1;
        bool reports = false;
        bool operator==(const ChatChild&) const = default;
    };
    // Every child, in order (the view walks this once per change of `entries`).
    QList<ChatChild> chatChildren() const;
    int chatChildrenCount() const;
    std::optional<ChatChild> chatChildAt(int index) const;
    // "report-<first position>-<length>-<last report's id or 0>".
    QString reportRunKey(const ChatChild& child) const;
    // The timeline's key: a new one for every conversation ("<kind>:<convId, else the session, else "">").
    QString timelineKey() const;
    // The conversation's title, and the empty timeline's placeholder.
    QString chatTitle() const;
    QString chatPlaceholder() const;

    // ---- the reply being streamed ------------------------------------------------------------------
    // The placeholder being filled with the streamed reply (null without one).
    const ChatEntryRef& streamingEntry() const { return m_streamingEntry; }

    // The placeholder joins the timeline's end and is filled from now on.
    void startStreamingEntry(ChatEntryRef placeholder);
    // `entry`, already in the timeline (the placeholder's copy that took its place), is the one
    // filled from now on.
    void streamInto(ChatEntryRef entry);
    // The placeholder stops being filled: its raw text goes, its content stays.
    void letGoStreamingEntry();
    // The placeholder leaves the timeline.
    void dropStreamingEntry();
    // The reply has ended: the placeholder is let go, or leaves the timeline when it got nothing
    // (no text, files or exercises: nobody answered, or the stop came before the first word).
    void endStreamingEntry();

    // ---- reconciling the running replies with the server -------------------------------------------
    bool reconcileRunning() const { return m_reconcileRunning; }
    // When the last reconcile that heard from the server started.
    const std::optional<QDateTime>& reconciledAt() const { return m_reconciledAt; }
    void setReconcileRunning(bool running) { m_reconcileRunning = running; }
    void markReconciled(const QDateTime& startedAt) { m_reconciledAt = startedAt; }

    // ---- the exercise sheet a finished reply opened --------------------------------------------
    bool exerciseSheetOpen() const { return m_exerciseSheetOpen; }
    void exerciseSheetOpened() { m_exerciseSheetOpen = true; }
    // The view reports the sheet closed.
    void exerciseSheetClosed() { m_exerciseSheetOpen = false; }

    // ---- scrolling ---------------------------------------------------------------------------
    // The timeline's scroll position, none while no view shows it.
    ScrollPort* chatScroll() const { return m_chatScroll; }
    // The view that shows the timeline hands in its scroll position, and takes it back when it
    // goes (a port that another view has taken meanwhile stays).
    void setChatScroll(ScrollPort* port) { m_chatScroll = port; }
    void releaseChatScroll(ScrollPort* port);
    // The jump-to-end button shows.
    bool showJump() const { return m_showJump; }
    // The timeline stands at its end (or no view shows it): what joins its end is followed.
    bool atEnd() const;
    // The timeline is being moved by the screen itself, not by the user.
    bool autoScrolling() const { return m_autoScrolling; }

    // Keeps the timeline at its end while its content grows; ends early when the user scrolls
    // away from the end meanwhile.
    void scrollToBottom();
    // Re-applies a noted offset. With the extent noted along with it, the offset moves by as much
    // as the extent has grown since, so content put in front keeps the reading position. It is
    // applied again a few times while the new rows are measured, until a later move takes over (a
    // scroll to the end, another restore, or the user's own scroll).
    void restoreAnchor(double offset, std::optional<double> extentBefore = std::nullopt);
    void onScrollChanged();
    // The user moved the timeline (wheel, scroll bar, keys): a restore still being applied stops.
    void userScrolled();
    // A streamed token: keeps the timeline at its end unless the user has scrolled away from it
    // during the reply (following resumes once they are back at the end).
    void followStreamToEnd();

signals:
    // The open conversation changed: its entries, paging, scrolling marks or the composer.
    void conversationChanged();
    // One entry of the open conversation changed in place and nothing else did.
    void entryChanged(const vantrel::workbench::ChatEntryRef& entry);

private:
    // The timeline's paging goes on before `oldestId` (none: it stays); the ids seen are those it
    // shows, and its load has ended.
    void takePaging(bool hasMore, std::optional<qint64> oldestId);
    // What a merge added is seen, and the placeholder's copy is the one filled from now on.
    void takeMerged(const TimelineMerge::Result& merged);
    // Starts or prolongs the keep-at-the-end sequence; `forced`: also over a scroll of the user's
    // that the sequence has not seen yet.
    void keepAtEnd(bool forced);
    void scrollTick();
    // Ends a restore still being applied; the auto-scrolling mark follows what is left running.
    void stopAnchor();
    void updateAutoScrolling();
    WorkbenchScreenState& m_state;
    int m_generation = 0;
    Identity m_who;
    TimelineMerge m_timeline;
    bool m_historyLoading = false;
    std::optional<QString> m_historyFailure;
    bool m_hasMore = false;
    std::optional<qint64> m_beforeId;
    QSet<qint64> m_seenMessageIds;
    ChatEntryRef m_streamingEntry;
    bool m_reconcileRunning = false;
    std::optional<QDateTime> m_reconciledAt;
    bool m_exerciseSheetOpen = false;
    ScrollPort* m_chatScroll = nullptr;
    bool m_showJump = false;
    bool m_autoScrolling = false;
    // The restore being applied (0: none); every restore, and every move that ends one, takes a
    // new number, so the reapplies of an older one do nothing.
    int m_anchorRun = 0;
    bool m_anchorRunning = false;
    // The timeline follows a streaming reply; false once the user scrolled up from the end.
    bool m_followEnd = true;
    // The one running keep-at-the-end sequence (every scrollToBottom restarts its counters).
    struct BottomScroll {
        bool running = false;
        double lastExtent = -1;
        double jumpedTo = -1;
        // The user moved the timeline by hand while the sequence ran (since its last forced start).
        bool userMoved = false;
        int stable = 0;
        qint64 elapsed = 0;
    } m_bottomScroll;
};

} // namespace vantrel::workbench
