// The timeline's entries with their server ids' places, and the one merge of the server's messages.
#include "workbench/state/timeline_merge.h"

#include "api/text_helpers.h"
#include "workbench/state/workbench_screen_state.h"

#include <QSet>
#include <algorithm>
#include <limits>
#include <utility>

namespace vantrel::workbench {

namespace {

bool hasServerId(const ChatEntryRef& entry) {
    return entry->message && entry->message->id;
}

// The id of an entry's server message, or kNoId.
constexpr qint64 kNoId = std::numeric_limits<qint64>::min();
qint64 idOf(const ChatEntryRef& entry) {
    return hasServerId(entry) ? *entry->message->id : kNoId;
}

// What a text shows: file blocks and blanks at either end aside.
QString shownWords(const QString& text) {
    return api::stripBase64(text).trimmed();
}

} // namespace

qsizetype TimelineMerge::placeOf(qint64 id) const {
    if (m_placesStale)
        rebuildPlaces();
    return m_places.value(id, -1);
}

bool TimelineMerge::hasServerMessages() const {
    if (m_placesStale)
        rebuildPlaces();
    return !m_places.isEmpty();
}

void TimelineMerge::rebuildPlaces() const {
    m_places.clear();
    m_places.reserve(m_ids.size());
    for (qsizetype i = 0; i < m_ids.size(); ++i) {
        if (m_ids[i] != kNoId && !m_places.contains(m_ids[i]))
            m_places.insert(m_ids[i], i);
    }
    m_placesStale = false;
}

void TimelineMerge::clear() {
    m_entries.clear();
    m_ids.clear();
    m_places.clear();
    m_placesStale = false;
}

void TimelineMerge::append(ChatEntryRef entry) {
    const qint64 id = idOf(entry);
    if (!m_placesStale && id != kNoId && !m_places.contains(id))
        m_places.insert(id, m_entries.size());
    m_ids.append(id);
    m_entries.append(std::move(entry));
}

void TimelineMerge::append(const QList<ChatEntryRef>& entries) {
    for (const ChatEntryRef& entry : entries)
        append(entry);
}

void TimelineMerge::remove(const ChatEntryRef& entry) {
    if (const qsizetype at = m_entries.indexOf(entry); at >= 0) {
        m_entries.removeAt(at);
        m_ids.removeAt(at);
        placesMoved();
    }
}

bool TimelineMerge::keptMoreOf(const ChatEntry& entry, const QString& content) {
    if (!entry.stopped || !entry.message)
        return false;
    const QString shown = shownWords(entry.message->content);
    return !shown.isEmpty() && shownWords(content).startsWith(shown);
}

TimelineMerge::Candidates TimelineMerge::candidates(const Owner& owner) const {
    Candidates out;
    for (qsizetype i = 0; i < m_entries.size(); ++i) {
        const ChatEntryRef& e = m_entries[i];
        if (m_ids[i] == kNoId && e->message)
            out.places.append(i);
        if (e == owner.streaming && e->message) {
            out.streamingAt = i;
            out.streamingShown = shownWords(e->message->content);
        }
    }
    out.taken.fill(false, out.places.size());
    return out;
}

// While a reply streams, the placeholder takes an assistant message that is not a report only when
// that message is the reply itself: it begins with what the placeholder shows, or the placeholder
// shows nothing yet. Else the newest candidate of the role that reads the same; a stopped reply
// also takes the copy in which the server kept more of it, but only when that copy comes right
// after it (the first message after the stop). A colleague's words are never the echo of the
// user's own send.
qsizetype TimelineMerge::takeOwnCopy(const api::Message& message, const Owner& owner, Candidates& candidates,
                                     Landing landing) const {
    const bool assistant = message.role == QStringLiteral("assistant");
    const bool report = message.isReport();
    const ChatEntryRef& streaming = owner.streaming;
    if (assistant && !report && owner.replying && candidates.streamingAt >= 0 && !candidates.streamingTaken &&
        !streaming->isReport() && streaming->message->role == QStringLiteral("assistant") &&
        shownWords(message.content).startsWith(candidates.streamingShown)) {
        candidates.streamingTaken = true;
        return candidates.streamingAt;
    }
    const bool someoneElse = !assistant && message.senderId && (!owner.me || *message.senderId != *owner.me);
    if (someoneElse)
        return -1;
    for (qsizetype c = candidates.places.size() - 1; c >= 0; --c) {
        const qsizetype at = candidates.places[c];
        const ChatEntryRef& e = m_entries[at];
        if (candidates.taken[c] || (e == streaming && candidates.streamingTaken) ||
            e->message->role != message.role || e->isReport() != report)
            continue;
        const bool same = WorkbenchScreenState::sameShownText(e->message->content, message.content);
        if (e->stopped ? (same || keptMoreOf(*e, message.content)) && landsBy(at, landing) : same) {
            candidates.taken[c] = true;
            if (e == streaming)
                candidates.streamingTaken = true;
            return at;
        }
    }
    return -1;
}

bool TimelineMerge::landsBy(qsizetype at, Landing landing) const {
    if (!landing)
        return false;
    const qsizetype from = std::min(at, *landing) + 1;
    const qsizetype to = std::max(at, *landing + 1); // exclusive
    for (qsizetype i = from; i < to; ++i) {
        if (i != at && m_entries[i]->message)
            return false;
    }
    return true;
}

// Keeps the entry's time, attachments and sender, its sender's name or else the server's.
ChatEntryRef TimelineMerge::copyFor(qsizetype at, const ServerMessage& message, const Owner& owner,
                                    Result& result) const {
    const ChatEntryRef& old = m_entries[at];
    const bool streaming = old == owner.streaming;
    const api::Message& m = *old->message;
    const api::Message& server = *message.entry->message;
    // A group reply's digital employee stays named also once its stream has ended.
    ChatEntryRef copy = messageEntry(api::Message(message.id, m.role, server.content, m.createdAt, m.attachments,
                                                  server.msgType, m.senderId,
                                                  m.senderName ? m.senderName : server.senderName));
    if (streaming)
        result.streamingCopy = copy;
    return copy;
}

TimelineMerge::Result TimelineMerge::mergeLive(const ServerMessage& message, const Owner& owner) {
    if (!message.entry || !message.entry->message || placeOf(message.id) >= 0)
        return {};
    Result result{.changed = true, .added = {message.id}};
    Candidates own = candidates(owner);
    const qsizetype at = takeOwnCopy(*message.entry->message, owner, own, Landing(m_entries.size() - 1));
    if (at < 0) {
        append(message.entry);
        return result;
    }
    m_entries[at] = copyFor(at, message, owner, result);
    m_ids[at] = message.id;
    if (!m_placesStale)
        m_places.insert(message.id, at);
    return result;
}

TimelineMerge::Result TimelineMerge::mergeNewest(const QList<ServerMessage>& newest, const Owner& owner,
                                                 qsizetype replacePast) {
    const qsizetype n = m_entries.size();
    const bool hadServerMessages = !owner.firstPageMissing && hasServerMessages();
    Candidates own = candidates(owner);

    // Which of them the timeline holds, by id or as its own copy, in the server's order; each id once.
    QList<std::pair<const ServerMessage*, qsizetype>> read; // the message, its place (-1: new)
    QList<bool> isOwn;
    read.reserve(newest.size());
    isOwn.reserve(newest.size());
    QList<bool> shownOnce(n, false); // the shown ones met so far, by place
    QSet<qint64> others;             // the ids met so far that the timeline did not show
    qsizetype lastKnown = -1;        // in `read`
    qsizetype fresh = 0;
    Landing landing; // the first has nothing before it that the timeline is known to hold
    for (const ServerMessage& message : newest) {
        qsizetype at = placeOf(message.id);
        if (at >= 0 ? std::exchange(shownOnce[at], true)
                    : !message.entry || !message.entry->message || others.contains(message.id))
            continue; // listed again, or nothing to show
        if (at < 0)
            others.insert(message.id);
        const bool copy = at < 0 && (at = takeOwnCopy(*message.entry->message, owner, own, landing)) >= 0;
        if (at >= 0)
            lastKnown = read.size();
        else
            ++fresh;
        landing = at >= 0 ? Landing(at) : std::nullopt;
        read.append({&message, at});
        isOwn.append(copy);
    }
    if (read.isEmpty())
        return {};
    if (fresh > replacePast)
        return replaceWith(read, isOwn, owner);

    Result result;
    result.newPaging = !hadServerMessages;
    // The new ones go before the entry at their slot (n: at the end), in the server's order.
    const bool inFront = !hadServerMessages && lastKnown < 0;
    QList<std::pair<qsizetype, const ServerMessage*>> placed;
    placed.reserve(fresh);
    QList<const ServerMessage*> leading; // new ones before every message the timeline holds
    qsizetype after = -1;                // the slot after the last one it holds
    for (qsizetype k = 0; k < read.size(); ++k) {
        const auto& [message, at] = read[k];
        if (at < 0) {
            result.added.append(message->id);
            if (inFront)
                placed.append({0, message});
            else if (k > lastKnown) // newer than all it holds, also when more went by than was read
                placed.append({n, message});
            else if (after >= 0)
                placed.append({after, message});
            else
                leading.append(message);
            continue;
        }
        if (isOwn[k]) {
            m_entries[at] = copyFor(at, *message, owner, result);
            m_ids[at] = message->id;
            result.added.append(message->id);
            result.changed = true;
        }
        for (const ServerMessage* early : std::as_const(leading))
            placed.append({at, early});
        leading.clear();
        after = at + 1;
    }
    std::stable_sort(placed.begin(), placed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    if (!placed.isEmpty()) {
        result.changed = true;
        QList<ChatEntryRef> merged;
        QList<qint64> ids;
        merged.reserve(n + placed.size());
        ids.reserve(n + placed.size());
        qsizetype p = 0;
        for (qsizetype i = 0; i <= n; ++i) {
            for (; p < placed.size() && placed[p].first == i; ++p) {
                merged.append(placed[p].second->entry);
                ids.append(placed[p].second->id);
            }
            if (i < n) {
                merged.append(std::move(m_entries[i]));
                ids.append(m_ids[i]);
            }
        }
        m_entries = std::move(merged);
        m_ids = std::move(ids);
    }
    placesMoved();
    return result;
}

TimelineMerge::Result TimelineMerge::replaceWith(const QList<std::pair<const ServerMessage*, qsizetype>>& read,
                                                 const QList<bool>& own, const Owner& owner) {
    Result result{.changed = true, .newPaging = true, .replaced = true};
    // What only this screen has: the entries after its last server message, the placeholder and
    // the messages the server did not take; not those a message read has taken.
    QSet<qsizetype> taken;
    for (qsizetype k = 0; k < read.size(); ++k)
        if (own[k])
            taken.insert(read[k].second);
    qsizetype lastServer = m_ids.size() - 1;
    while (lastServer >= 0 && m_ids[lastServer] == kNoId)
        --lastServer;
    QList<ChatEntryRef> kept;
    for (qsizetype i = 0; i < m_entries.size(); ++i) {
        const ChatEntryRef& e = m_entries[i];
        if (m_ids[i] == kNoId && !taken.contains(i) && (i > lastServer || e == owner.streaming || e->sendFailure))
            kept.append(e);
    }

    QList<ChatEntryRef> entries;
    QList<qint64> ids;
    entries.reserve(read.size() + kept.size());
    ids.reserve(read.size() + kept.size());
    for (qsizetype k = 0; k < read.size(); ++k) {
        const auto& [message, at] = read[k];
        if (at < 0)
            entries.append(message->entry);
        else if (own[k])
            entries.append(copyFor(at, *message, owner, result));
        else
            entries.append(std::move(m_entries[at]));
        ids.append(message->id);
        result.added.append(message->id);
    }
    entries.append(kept);
    ids.insert(ids.size(), kept.size(), kNoId);
    m_entries = std::move(entries);
    m_ids = std::move(ids);
    placesMoved();
    return result;
}

void TimelineMerge::putInFront(const QList<ChatEntryRef>& older) {
    QList<ChatEntryRef> page;
    QList<qint64> pageIds;
    page.reserve(older.size() + m_entries.size());
    pageIds.reserve(older.size() + m_entries.size());
    QSet<qint64> ids;
    for (const ChatEntryRef& entry : older) {
        const qint64 id = idOf(entry);
        if (id != kNoId) {
            if (ids.contains(id) || placeOf(id) >= 0)
                continue;
            ids.insert(id);
        }
        page.append(entry);
        pageIds.append(id);
    }
    if (page.isEmpty())
        return;
    page.append(m_entries);
    pageIds.append(m_ids);
    m_entries = std::move(page);
    m_ids = std::move(pageIds);
    placesMoved();
}

} // namespace vantrel::workbench
