#pragma once

// The replies of the screen, a digital employee's or a group's: one record per DE and per group
// while a reply of it runs (streamed by this screen, or, for a DE, generated on the server as the
// last reconcile found), while what the server sends after a group's report is still read, or
// while the user's stop of it is not settled. A record holds its stream, the stops of its
// sessions that the server has not answered yet (a reply started meanwhile waits for them), and
// the DE's stop mark. Ending a reply empties its record and cancels its stream: nothing of an
// ended reply stays behind.

#include "api/chat_records.h"
#include "api/json.h"
#include "workbench/state/workbench_records.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <compare>
#include <map>
#include <optional>
#include <utility>

namespace vantrel::api {
class SseStream;
}

namespace vantrel::workbench {

// Owns one reply stream: replacing or destroying it cancels the stream, which emits nothing
// further, and lets it go at the next turn of the event loop.
class OwnedStream {
public:
    OwnedStream() = default;
    OwnedStream(const OwnedStream&) = delete;
    OwnedStream& operator=(const OwnedStream&) = delete;
    OwnedStream(OwnedStream&& other) noexcept : m_stream(std::exchange(other.m_stream, nullptr)) {}
    OwnedStream& operator=(OwnedStream&& other) noexcept;
    ~OwnedStream() { reset(); }

    api::SseStream* get() const { return m_stream.data(); }
    void reset(api::SseStream* stream = nullptr);

private:
    QPointer<api::SseStream> m_stream;
};

// Whose reply: a DE's or a group's, by its id.
struct ReplyOf {
    enum class Kind { De, Group } kind = Kind::De;
    qint64 id = 0;

    static ReplyOf de(qint64 deId) { return {Kind::De, deId}; }
    static ReplyOf group(qint64 groupId) { return {Kind::Group, groupId}; }
    bool isDe() const { return kind == Kind::De; }
    // How the stop call names the kind ("de", "group").
    QString stopKind() const;
    auto operator<=>(const ReplyOf&) const = default;
};

// The user's stop of a DE's reply, until the server's state after it is known.
struct StopMark {
    std::optional<qint64> session;     // the session stopped (none: a conversation without one yet)
    quint64 serial = 0;                // the stop's place among the questions to the server
    std::optional<quint64> answeredAt; // the server answered the stop: the serial at that moment
};

// What this screen knows of one reply: the one it reads (its own or a resume), the server's mark
// that it generates (a DE's), the stops on their way and the user's stop until the server's
// state after it is known.
struct Reply {
    bool live = false;                 // a reply that this screen reads (its own or a resume)
    QDateTime startedAt;               // when this screen started reading it
    QString text;                      // the raw text streamed while the DE is not shown
    OwnedStream sub;                   // the stream being read
    std::optional<qint64> sendSession; // the session the message went to (a stop names it)
    QList<ChatEntryRef> hiddenEntries; // cards that came while the DE was not shown
    QList<api::Attachment> parkedAttachments;
    QList<api::Json> parkedExercises;
    QString prompt;                      // the question whose reply this is
    std::optional<qint64> activeSession; // the session the server generates in (the reconcile's)
    std::optional<int> resumeGeneration; // the conversation's generation a resume stream serves
    // The message went to a conversation without a session, in this generation: the reply's end
    // adopts the DE's newest session.
    std::optional<int> newConversation;
    std::optional<StopMark> stopped;
    // A group's report ended what the reply shows; its stream is still read for what follows.
    bool reported = false;
    // The sessions whose stops the server has not answered yet (one entry per stop), and the
    // session whose stop the stream waits for before it starts (none: it is not held).
    QList<qint64> stopsOnTheirWay;
    std::optional<qint64> heldFor;
};

// How a reply read here ends.
struct ReplyEnding {
    bool stop = false;       // the user stopped it
    bool keepStream = false; // a group's report: what follows on the stream is still read
};

class Replies : public QObject {
    Q_OBJECT
public:
    explicit Replies(QObject* parent = nullptr) : QObject(parent) {}

    const Reply* find(ReplyOf of) const;
    Reply* find(ReplyOf of);
    const Reply* find(qint64 deId) const { return find(ReplyOf::de(deId)); }
    Reply* find(qint64 deId) { return find(ReplyOf::de(deId)); }
    bool contains(qint64 deId) const { return find(deId) != nullptr; }
    // A reply of the DE is read here.
    bool isLive(qint64 deId) const;
    // The sidebar's busy mark: a reply is read here, or the server generates one.
    bool isBusy(qint64 deId) const;
    // The stream being read (null without one).
    api::SseStream* stream(ReplyOf of) const;
    api::SseStream* stream(qint64 deId) const { return stream(ReplyOf::de(deId)); }
    // The raw text streamed so far while the DE was not shown.
    QString text(qint64 deId) const;

    // A new reply of this screen's: a record with nothing of an earlier reply (the server's
    // generating mark and the stops on their way stay; an earlier stop mark is over) and no
    // stream yet (an earlier one is cancelled); the reply is live.
    Reply& begin(ReplyOf of, const QDateTime& startedAt);
    Reply& begin(qint64 deId, const QDateTime& startedAt) { return begin(ReplyOf::de(deId), startedAt); }
    // The DE's record, made live if it was not (a resume stream).
    Reply& live(qint64 deId, const QDateTime& startedAt);

    // The reply read here ends and its stream is cancelled (with keepStream: it is still read,
    // and its record is marked reported); what it held is returned (none: no record). The
    // server's mark of the reply's own session goes with it (that of another session stays); with
    // `stop` the user's stop of a DE reply's session is noted (see heard), and the returned record
    // carries that mark. The record goes once it holds nothing.
    std::optional<Reply> end(ReplyOf of, ReplyEnding ending = {});
    // The stream being read is replaced (none: cancelled); the record stays.
    void setStream(ReplyOf of, api::SseStream* stream);
    // The server's mark that it generates the DE's reply in `session` (none: it does not). A
    // record that only held that mark goes with it.
    void setActiveSession(qint64 deId, std::optional<qint64> session);

    // ---- stops on their way to the server ---------------------------------------------------
    // A stop of the reply's `session` is sent.
    void stopSent(ReplyOf of, qint64 session);
    // Answered or failed, that stop is no longer on its way: the reply's stream that waited for
    // the stops of that session is returned once none is left (to be started), else null.
    api::SseStream* stopSettled(ReplyOf of, qint64 session);
    // Starts the reply's stream now, or once no stop of `session` (none: a conversation without
    // one yet) is on its way: a stop the server hears after the new message would end the new
    // reply instead.
    void startAfterStops(ReplyOf of, std::optional<qint64> session);

    // ---- a DE's stop and the server's answers --------------------------------------------------
    // A question to the server whether a session generates is asked: its serial.
    quint64 asking() { return ++m_serial; }
    // The server's answer to the question `serial`: it generates in `session`, or not. Whether
    // an answer that it generates may be taken: not for the session the user stopped, unless the
    // question was asked after the stop was answered (the server may not have heard of it
    // before). Such an answer, or one that the stopped session no longer generates, settles the
    // stop: its mark goes.
    bool heard(qint64 deId, qint64 session, bool active, quint64 serial);
    // The stop of the DE's reply, noted by end() as `serial`, was answered by the server.
    void stopAnswered(qint64 deId, quint64 serial);
    // The stop call failed: the server goes on generating in the stopped session, which is marked
    // as generating. False when that stop is no longer the DE's last one.
    bool stopFailed(qint64 deId, quint64 serial);

    // Attachments and exercises kept for a later re-attach of a running reply.
    void park(qint64 deId, QList<api::Attachment> attachments, QList<api::Json> exercises);
    // Closing: every stream is cancelled; the records stay.
    void cancelAll();

signals:
    // The busy mark of one DE changed.
    void busyChanged(qint64 deId);

private:
    void announce(ReplyOf of, bool busyBefore);
    bool isBusy(ReplyOf of) const;
    // The record goes when it holds nothing: no reply read here, no stream, no server mark, no
    // stop.
    void dropIfEmpty(ReplyOf of);

    std::map<ReplyOf, Reply> m_replies;
    quint64 m_serial = 0;
};

} // namespace vantrel::workbench
