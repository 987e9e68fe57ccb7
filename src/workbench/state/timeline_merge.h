#pragma once

// The timeline's entries (oldest first) with the place of every server message among them, and the
// one merge of what the server sends into them: a message synced live, the newest pages read by a
// catch-up, and an older page put in front. A message the timeline shows (by id) is never put in
// again, and a merge puts each id in once. A server message that the screen shows as its own copy
// (the user's echo, the reply placeholder being filled, a reply the user stopped, a report pushed
// live) takes that copy's place instead of a second bubble. Owned by the open conversation.

#include "workbench/state/workbench_records.h"

#include <QHash>
#include <QList>
#include <optional>
#include <utility>

namespace vantrel::workbench {

// A message of the server as the timeline would show it, and its id.
struct ServerMessage {
    ChatEntryRef entry;
    qint64 id = 0;
};

class TimelineMerge {
public:
    // Past this many messages new to the timeline a catch-up does not merge: the messages it read
    // become the timeline (a merge across such a gap means little, and would cost frames).
    static constexpr qsizetype kReloadPast = 300;

    // Whose copies of a server message the timeline shows.
    struct Owner {
        ChatEntryRef streaming;   // the placeholder being filled with a reply (null: none)
        bool replying = false;    // … and a reply runs: the placeholder may take its server copy
        std::optional<qint64> me; // the signed-in user
        // The timeline's first page is still to come (its load failed): what the screen shows,
        // even with ids a live sync gave, is not the server's newest page.
        bool firstPageMissing = false;
    };

    struct Result {
        bool changed = false;
        // The timeline holds the merged messages as its newest page (it held no server message, or
        // what the catch-up read replaced it): its paging goes on from their cursor.
        bool newPaging = false;
        // What the catch-up read replaced the timeline.
        bool replaced = false;
        // The copy that took the streaming placeholder's place (null: none did); it is filled from
        // now on.
        ChatEntryRef streamingCopy{};
        // The ids the timeline shows now that it did not show before.
        QList<qint64> added{};
    };

    const QList<ChatEntryRef>& entries() const { return m_entries; }
    // Where the timeline shows the server's message `id`; -1 when it does not.
    qsizetype placeOf(qint64 id) const;
    // Whether the timeline shows any message of the server.
    bool hasServerMessages() const;

    // ---- plain edits ----------------------------------------------------------------------------
    void clear();
    void append(ChatEntryRef entry);
    void append(const QList<ChatEntryRef>& entries);
    void remove(const ChatEntryRef& entry);

    // ---- the merges -----------------------------------------------------------------------------
    // A message synced live: its own copy takes it, else it joins the end. One the timeline shows
    // changes nothing.
    Result mergeLive(const ServerMessage& message, const Owner& owner);
    // The newest messages of the conversation (oldest first): one shown stays as it is, an own
    // copy takes its message, and the others join the timeline where the server has them: after
    // the message before them that the timeline holds, the ones newer than all it holds at its
    // end. A timeline without server messages takes them in front of what the screen added. Past
    // `replacePast` new ones they become the timeline, followed by what only this screen has: the
    // entries after its last server message, the placeholder, the messages the server did not take.
    Result mergeNewest(const QList<ServerMessage>& newest, const Owner& owner,
                       qsizetype replacePast = kReloadPast);
    // A page of older messages (oldest first) in front of the timeline: none that it shows, and
    // each once.
    void putInFront(const QList<ChatEntryRef>& older);

    // Whether `content` is the server's copy of the reply `entry` that the user stopped: the server
    // kept what it had sent by the time it heard of the stop, which begins with what this screen
    // had received of it.
    static bool keptMoreOf(const ChatEntry& entry, const QString& content);

private:
    // Where a server message lands: after the entry at `after` (-1: in front), or after a message
    // that the timeline does not hold yet (none).
    using Landing = std::optional<qsizetype>;
    // The entries that may be the screen's own copy of a server message: those with a message and
    // no id, oldest first, and those a merge has already used.
    struct Candidates {
        QList<qsizetype> places;
        QList<bool> taken; // by index into places
        qsizetype streamingAt = -1;
        QString streamingShown; // what the placeholder shows
        bool streamingTaken = false;
    };
    Candidates candidates(const Owner& owner) const;
    // The own copy of `message` among the candidates (marked taken), or -1.
    qsizetype takeOwnCopy(const api::Message& message, const Owner& owner, Candidates& candidates,
                          Landing landing) const;
    // Whether a message landing at `landing` stands right by the entry at `at`: nothing but entries
    // without a message between them.
    bool landsBy(qsizetype at, Landing landing) const;
    // The copy of the entry at `at` that shows the server's `message`; the placeholder's is noted in
    // `result`.
    ChatEntryRef copyFor(qsizetype at, const ServerMessage& message, const Owner& owner, Result& result) const;
    Result replaceWith(const QList<std::pair<const ServerMessage*, qsizetype>>& read, const QList<bool>& own,
                       const Owner& owner);
    void placesMoved() { m_placesStale = true; }
    void rebuildPlaces() const;

    QList<ChatEntryRef> m_entries;
    // The id of each entry's server message (none: the lowest qint64), read without touching the
    // entries.
    QList<qint64> m_ids;
    // Message id → its place in m_entries (the first, should it show twice); rebuilt on the next
    // look-up after an edit that moved places.
    mutable QHash<qint64, qsizetype> m_places;
    mutable bool m_placesStale = false;
};

} // namespace vantrel::workbench
