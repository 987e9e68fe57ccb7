#pragma once

// The intelligence panel without widgets: the cards of one category narrowed by a search text,
// the open card, read marks and bookmarks, the 5-second quiet reload, and the analyst chat with
// its consultations (streamed answers, the history pane, reopening a consultation).

#include "api/intel_records.h"
#include "panels/workflow_vocab.h"

#include <QColor>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace vantrel::core {
class Session;
}
namespace vantrel::api {
class SseStream;
struct SSEEvent;
} // namespace vantrel::api

namespace vantrel::panels {

class IntelligencePanelState : public QObject {
    Q_OBJECT
public:
    struct Timings {
        std::chrono::milliseconds reload{5000}; // the quiet re-read of the card list
    };
    using Clock = std::function<QDateTime()>;

    // The category keys of the filter row, in order ("all" first).
    static const QStringList& categoryKeys();
    static QString categoryLabel(const QString& key);
    static QColor categoryColor(const QString& key);
    // The card's category pill: white text on the category colour.
    static Pill categoryPill(const QString& key);
    static Pill sentimentPill(const QString& sentiment);
    static Pill impactPill(const QString& impactLevel);

    // "刚刚", "5分钟前", "3小时前", "2天前", else "3月7日"; "" for no text; an unreadable text comes
    // back as it is. A zone-less time is local, "Z" or an offset is converted to local time.
    static QString fmtIntelTime(const QString& text, const QDateTime& now);
    QString fmtIntelTime(const std::optional<QString>& text) const; // now from the clock
    // The grey line under a consultation's title in the history pane.
    QString consultationMeta(const api::IntelConsultation& consultation) const;

    explicit IntelligencePanelState(std::shared_ptr<core::Session> session, QObject* parent = nullptr);
    ~IntelligencePanelState() override;

    void setTimings(const Timings& timings);
    void setClock(Clock clock) { m_clock = std::move(clock); }

    // The card list.
    const QList<api::IntelCard>& cards() const { return m_cards; }
    bool loading() const { return m_loading; }
    // Why the card list could not be read, while that shows in its place ("重试" loads again).
    const std::optional<QString>& loadFailure() const { return m_loadFailure; }
    const std::optional<api::IntelCard>& openCard() const { return m_openCard; }
    const QString& category() const { return m_category; }
    const QString& searchText() const { return m_searchText; }
    void setSearchText(const QString& text);
    QList<api::IntelCard> filtered() const;
    // Any loaded card unread (the whole list, whatever the search hides).
    bool hasUnread() const;
    // Counted up whenever the list or the open card changes content (the view rebuilds then).
    quint64 listRevision() const { return m_listRevision; }

    // The analyst.
    bool chatOpen() const { return m_chatOpen; }
    bool busy() const { return m_busy; }
    std::optional<qint64> consultationId() const { return m_consultationId; }
    const QList<api::IntelMsg>& turns() const { return m_turns; }
    bool historyShown() const { return m_historyShown; }
    const QList<api::IntelConsultation>& consultations() const { return m_consultations; }
    bool historyLoading() const { return m_historyLoading; }
    // Why the consultation history could not be read ("重试" reads it again).
    const std::optional<QString>& historyFailure() const { return m_historyFailure; }
    const QString& chatInput() const { return m_chatInput; }
    void setChatInput(const QString& text) { m_chatInput = text; }
    // Counted up whenever the turns are replaced or added to (not when the last one grows).
    quint64 turnsRevision() const { return m_turnsRevision; }

    // The first load and the periodic quiet reload.
    void start();
    QCoro::Task<> load(bool quiet = false);
    // "重试" of a failed card list: the spinner, then a load.
    void retryLoad();
    QCoro::Task<> open(api::IntelCard card);
    void closeCard();
    QCoro::Task<> toggleBookmark(api::IntelCard card);
    // Opens the card's source in the browser; notice() with the card's title when it is not opened.
    void openUrl(const api::IntelCard& card);
    void switchCat(const QString& key);

    void toggleChat();
    void closeChat();
    void toggleHistory();
    QCoro::Task<> loadHistory();
    void newConsultation();
    QCoro::Task<> openConsultation(qint64 id);
    QCoro::Task<> sendQuestion(QString text);
    // "发送" and Enter: takes the input's text and empties the input, unless an answer is
    // streaming (the typed question then stays in the field).
    void submitChatInput();
    void scrollChatToBottom();

signals:
    void changed();
    // The 5-second tick: the relative times shown ("刚刚", "5分钟前") are due again.
    void ticked();
    // The state emptied the chat input itself.
    void chatInputReplaced();
    // The chat list should jump to its end after the next frame, or show its beginning.
    void chatScrollToEndRequested();
    void chatScrollToTopRequested();
    // A transient notice for the panel's window (a source the desktop did not open).
    void notice(const QString& text);

private:
    void applyCards(QList<api::IntelCard> cards);
    void endAnswer();
    void onAnswerEvent(const api::SSEEvent& event);
    void appendToAnswer(const QString& text);
    QDateTime now() const { return m_clock ? m_clock() : QDateTime::currentDateTime(); }

    std::shared_ptr<core::Session> m_session;
    Timings m_timings;
    Clock m_clock;
    QTimer m_timer;
    bool m_started = false;

    QList<api::IntelCard> m_cards;
    bool m_loading = true;
    std::optional<QString> m_loadFailure;
    std::optional<api::IntelCard> m_openCard;
    QString m_category = QStringLiteral("all");
    QString m_searchText;
    quint64 m_listRevision = 0;
    // Overtaken loads are dropped: a reply for an earlier category, or one older than the list
    // already shown.
    quint64 m_categoryEpoch = 0;
    quint64 m_loadGeneration = 0;
    quint64 m_appliedGeneration = 0;

    bool m_chatOpen = false;
    bool m_busy = false;
    std::optional<qint64> m_consultationId;
    QList<api::IntelMsg> m_turns;
    bool m_historyShown = false;
    QList<api::IntelConsultation> m_consultations;
    bool m_historyLoading = false;
    std::optional<QString> m_historyFailure;
    QString m_chatInput;
    quint64 m_turnsRevision = 0;
    // Opening or starting another consultation supersedes the running question and answer.
    quint64 m_chatEpoch = 0;
    quint64 m_historyGeneration = 0;
    QPointer<api::SseStream> m_stream;
    QString m_answer;
};

} // namespace vantrel::panels
