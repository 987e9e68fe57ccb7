#pragma once

// The reception panel without widgets: the visitor sessions (or leads) of the selected scope,
// the selected session's transcript, the human reply and resolving, re-read every 5 seconds.

#include "api/reception_records.h"

#include <QColor>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>
#include <chrono>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace vantrel::core {
class Session;
}

namespace vantrel::panels {

class ReceptionPanelState : public QObject {
    Q_OBJECT
public:
    struct Timings {
        std::chrono::milliseconds reload{5000}; // the quiet re-read of the list
    };

    // The three scopes, in the order of the switch.
    struct Scope {
        QString key;
        QString label;      // the switch
        QString heading;    // the list's heading
        QString emptyText;  // the list without items
        bool countsWaiting; // the heading shows the pill of sessions that need a person
    };
    static const QList<Scope>& scopes();
    static const Scope& scopeFor(const QString& key);

    // A lead state's badge: an outline with the label in its colour.
    struct Badge {
        QString label;
        QColor color;
        bool operator==(const Badge&) const = default;
    };
    static Badge leadBadge(const std::optional<QString>& status);

    // What a row of the list shows, as plain texts.
    struct RowText {
        QString avatar;
        QString title;
        QString time;
        QString detail; // leads: company, intent and contacts; "" when none
        QString line;   // the queue: the last message; leads: the last message, else "（暂无消息）"
        QString meta;   // the queue: message count and who took the session over; leads: ""
        std::optional<Badge> badge; // leads only
    };
    static RowText rowText(const api::ReceptionSession& session, bool lead);

    // A transcript message's sender.
    enum class Sender { Visitor, Colleague, Ai };
    static Sender senderOf(const api::ReceptionMessage& message);
    static QString senderLabel(Sender sender);

    explicit ReceptionPanelState(std::shared_ptr<core::Session> session, QObject* parent = nullptr);
    ~ReceptionPanelState() override;

    void setTimings(const Timings& timings);

    const QList<api::ReceptionSession>& list() const { return m_list; }
    bool loading() const { return m_loading; }
    // Why the list could not be read, while that shows in its place ("重试" loads it again).
    const std::optional<QString>& loadFailure() const { return m_loadFailure; }
    // "重试" of a failed list: the spinner, then a load.
    void retryQueue();
    const std::optional<api::ReceptionSession>& selected() const { return m_selected; }
    const QList<api::ReceptionMessage>& transcript() const { return m_transcript; }
    bool transcriptLoading() const { return m_transcriptLoading; }
    // The transcript shows its end (re-read after the user's reply, which stands there), else
    // its beginning.
    bool transcriptFromEnd() const { return m_transcriptFromEnd; }
    const QString& reply() const { return m_reply; }
    const QString& scope() const { return m_scope; }
    // Counted up whenever the list or the transcript is replaced (the view rebuilds then).
    quint64 listRevision() const { return m_listRevision; }
    quint64 transcriptRevision() const { return m_transcriptRevision; }
    // Listed items whose visitor waits for a person.
    int waitingCount() const;
    std::optional<int> selectedIndex() const;
    // The signed-in user's display name, else the user name; "" without either.
    QString userLabel() const;

    void setReply(const QString& text) { m_reply = text; }

    // The first load and the periodic quiet reload.
    void start();
    QCoro::Task<> loadQueue(bool quiet = false);
    void switchScope(const QString& key);
    // `fromEnd`: the transcript is shown from its end (see transcriptFromEnd).
    QCoro::Task<> openSession(api::ReceptionSession session, bool fromEnd = false);
    QCoro::Task<> sendReply();
    QCoro::Task<> resolve();

    // Arrow down and up in the list: open the next or previous row (never wrapping); gives
    // whether the key was handled.
    bool onQueueKey(int key, bool autoRepeat);

    // "05-09 08:03" in local time: a zone-less time is local, "Z" or an offset is converted, a date
    // alone is midnight UTC; an unreadable text comes back as it is.
    static QString fmtReceptionTime(const QString& text);
    static QString fmtReceptionTime(const std::optional<QString>& text);

signals:
    void changed();
    // The state changed the reply field itself (emptied it, or put a failed reply back).
    void replyReplaced();
    void notice(const QString& text, int durationMs);
    // The selected row should be brought to the middle of the list.
    void selectedRowScrollRequested();

private:
    void clearSelection();

    std::shared_ptr<core::Session> m_session;
    Timings m_timings;
    QTimer m_timer;
    bool m_started = false;

    QList<api::ReceptionSession> m_list;
    bool m_loading = true;
    std::optional<QString> m_loadFailure;
    std::optional<api::ReceptionSession> m_selected;
    QList<api::ReceptionMessage> m_transcript;
    bool m_transcriptLoading = false;
    bool m_transcriptFromEnd = false;
    QString m_reply;
    QString m_scope = QStringLiteral("pending");

    quint64 m_listRevision = 0;
    quint64 m_transcriptRevision = 0;
    // Overtaken loads are dropped: a reply of an earlier scope, one older than the list shown, a
    // transcript of an opening that a newer one (or a cleared selection) has replaced.
    quint64 m_scopeEpoch = 0;
    quint64 m_loadGeneration = 0;
    quint64 m_appliedGeneration = 0;
    quint64 m_transcriptGeneration = 0;
};

} // namespace vantrel::panels
