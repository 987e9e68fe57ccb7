#pragma once

// The digital employees' replies: one record per DE while a reply of it runs (streamed by this
// screen, or generated on the server as the last reconcile found), or while the user's stop of it
// is not settled. Ending a reply empties its record and cancels its stream: nothing of an ended
// reply stays behind.

#include "api/chat_records.h"
#include "api/json.h"
#include "workbench/state/workbench_records.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>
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

// The user's stop of a DE's reply, until the server's state after it is known.
struct StopMark {
    std::optional<qint64> session;     // the session stopped (none: a conversation without one yet)
    quint64 serial = 0;                // the stop's place among the questions to the server
    std::optional<quint64> answeredAt; // the server answered the stop: the serial at that moment
};

// What this screen knows of one DE's reply: the one it reads (its own or a resume), the server's
// mark that it generates, and the user's stop until the server's state after it is known.
struct DeReply {
    bool live = false;                 // a reply that this screen reads (its own or a resume)
    QDateTime startedAt;               // when this screen started reading it
    QString text;                      // the raw text streamed while the DE is not shown
    OwnedStream sub;                   // the stream being read
    std::optional<qint64> sendSession; // the session the message went to (a stop cancels it)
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
};

class DeReplies : public QObject {
    Q_OBJECT
public:
    explicit DeReplies(QObject* parent = nullptr) : QObject(parent) {}

    const DeReply* find(qint64 deId) const;
    DeReply* find(qint64 deId);
    bool contains(qint64 deId) const { return m_replies.count(deId) > 0; }
    // A reply of the DE is read here.
    bool isLive(qint64 deId) const;
    // The sidebar's busy mark: a reply is read here, or the server generates one.
    bool isBusy(qint64 deId) const;
    // The stream being read for the DE (null without one).
    api::SseStream* stream(qint64 deId) const;
    // The raw text streamed so far while the DE was not shown.
    QString text(qint64 deId) const;

    // A new reply of this screen's: a record with nothing of an earlier reply (the server's
    // generating mark stays; an earlier stop is over) and no stream yet; the DE is live.
    DeReply& begin(qint64 deId, const QDateTime& startedAt);
    // The DE's record, made live if it was not (a resume stream).
    DeReply& live(qint64 deId, const QDateTime& startedAt);
    // The reply read here ends and its stream is cancelled; what it held is returned (none: no
    // record). The server's mark of the reply's own session goes with it (that of another
    // session stays); with `stop` the user's stop of the reply's session is noted (see heard),
    // and the returned record carries that mark. The record goes once it holds nothing.
    std::optional<DeReply> end(qint64 deId, bool stop = false);
    // The stream being read is replaced (none: cancelled); the record stays.
    void setStream(qint64 deId, api::SseStream* stream);
    // The server's mark that it generates the DE's reply in `session` (none: it does not). A
    // record that only held that mark goes with it.
    void setActiveSession(qint64 deId, std::optional<qint64> session);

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
    void announce(qint64 deId, bool busyBefore);
    // The record goes when it holds nothing: no reply read here, no server mark, no stop.
    void dropIfEmpty(qint64 deId);

    std::map<qint64, DeReply> m_replies;
    quint64 m_serial = 0;
};

} // namespace vantrel::workbench
