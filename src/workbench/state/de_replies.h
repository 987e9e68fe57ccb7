#pragma once

// The digital employees' replies: one record per DE while a reply of it runs (streamed by this
// screen, or generated on the server as the last reconcile found). Ending a reply is removing
// its record, and removing it cancels its stream: nothing of an ended reply stays behind.

#include "api/chat_records.h"
#include "api/json.h"
#include "workbench/state/workbench_records.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QSet>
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

// What this screen knows of one DE's running reply.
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
    // generating mark stays) and no stream yet; the DE is live.
    DeReply& begin(qint64 deId, const QDateTime& startedAt);
    // The DE's record, made live if it was not (a resume stream).
    DeReply& live(qint64 deId, const QDateTime& startedAt);
    // The reply ends: its record goes and its stream with it. What it held is returned.
    std::optional<DeReply> end(qint64 deId);
    // The stream being read is replaced (none: cancelled); the record stays.
    void setStream(qint64 deId, api::SseStream* stream);
    // The server's answer on whether it generates in `session` (none: it does not). A record
    // that only held that mark goes with it. After the user stopped the DE's reply, an answer
    // that it still generates is not taken (it may have been given before the server heard of
    // the stop) until the server says it does not, or a new reply begins.
    void setActiveSession(qint64 deId, std::optional<qint64> session);
    // The user stopped the DE's reply here: nothing takes it up again (see setActiveSession).
    void markStopped(qint64 deId) { m_stopped.insert(deId); }
    bool isStopped(qint64 deId) const { return m_stopped.contains(deId); }
    // Attachments and exercises kept for a later re-attach of a running reply.
    void park(qint64 deId, QList<api::Attachment> attachments, QList<api::Json> exercises);
    // Closing: every stream is cancelled; the records stay.
    void cancelAll();

signals:
    // The busy mark of one DE changed.
    void busyChanged(qint64 deId);

private:
    void announce(qint64 deId, bool busyBefore);

    std::map<qint64, DeReply> m_replies;
    QSet<qint64> m_stopped;
};

} // namespace vantrel::workbench
