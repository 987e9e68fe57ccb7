/*
 * Keeps the state behind the intelligence panel: the cards of one category, the search filter, the
 * open card and the analyst chat. Loads are coroutines that record the category epoch and a
 * generation before awaiting, so a reply that lands late is dropped. m_listRevision rises only
 * when what the list or detail shows has changed, so a view can skip rebuilding. start() runs one
 * visible load and starts a timer that reloads quietly on each tick. The chat keeps its turns with
 * the assistant's reply last, rewritten as streamed tokens arrive; endAnswer bumps m_chatEpoch,
 * and that ends any consultation work still awaiting.
 */
#include "panels/intelligence_panel_state.h"

#include "api/api_client.h"
#include "api/json_read.h"
#include "api/sse.h"
#include "core/session.h"
#include "panels/panel_time.h"
#include "platform/async.h"
#include "platform/launcher.h"
#include "ui/theme.h"

#include <QUrl>
#include <algorithm>

namespace vantrel::panels {

using api::IntelCard;
using api::IntelConsultation;
using api::IntelMsg;
namespace color = ui::theme::color;

namespace {

// kAll is both the "all" category key and the first key of categoryKeys(); kUser and kAssistant
// are the role texts of chat turns.
const QString kAll = QStringLiteral("all");
const QString kUser = QStringLiteral("user");
const QString kAssistant = QStringLiteral("assistant");

// Compares only the fields listed here; a reload returning cards equal in all of them does not
// bump m_listRevision.
bool sameCard(const IntelCard& a, const IntelCard& b) {
    return a.id == b.id && a.category == b.category && a.source == b.source && a.sourceUrl == b.sourceUrl &&
           a.title == b.title && a.summary == b.summary && a.sentiment == b.sentiment &&
           a.impactLevel == b.impactLevel && a.publishedAt == b.publishedAt && a.isRead == b.isRead &&
           a.isBookmarked == b.isBookmarked;
}

bool sameCards(const QList<IntelCard>& a, const QList<IntelCard>& b) {
    // The four-iterator std::equal also returns false when the lengths differ, so an added or
    // removed card counts as a change.
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), sameCard);
}

// Returns a copy of the first card with that id, or nullopt when none is listed.
std::optional<IntelCard> findCard(const QList<IntelCard>& cards, qint64 id) {
    const auto found =
        std::find_if(cards.begin(), cards.end(), [id](const IntelCard& c) { return c.id == id; });
    if (found == cards.end())
        return std::nullopt;
    return *found;
}

} // namespace

// Function-local static: built on the first call and returned by reference after that.
const QStringList& IntelligencePanelState::categoryKeys() {
    static const QStringList keys{kAll, QStringLiteral("public"), QStringLiteral("competitor"),
                                  QStringLiteral("industry")};
    return keys;
}

// Any unknown key is shown as the key itself, so a category the server adds still gets a label.
QString IntelligencePanelState::categoryLabel(const QString& key) {
    if (key == kAll)
        return QStringLiteral("全部");
    if (key == u"public")
        return QStringLiteral("舆情");
    if (key == u"competitor")
        return QStringLiteral("竞品");
    if (key == u"industry")
        return QStringLiteral("行业");
    return key;
}

// Every other key, "all" included, gets intelOtherCategory.
QColor IntelligencePanelState::categoryColor(const QString& key) {
    if (key == u"public")
        return color::intelPublic;
    if (key == u"competitor")
        return color::intelCompetitor;
    if (key == u"industry")
        return color::intelIndustry;
    return color::intelOtherCategory;
}

Pill IntelligencePanelState::categoryPill(const QString& key) {
    return {categoryLabel(key), color::textOnBrand, categoryColor(key)};
}

// Anything but "positive" or "negative", empty or unknown text included, shows as neutral.
Pill IntelligencePanelState::sentimentPill(const QString& sentiment) {
    if (sentiment == u"positive")
        return {QStringLiteral("正面"), color::intelPositive, color::intelPositiveFill};
    if (sentiment == u"negative")
        return {QStringLiteral("负面"), color::intelNegative, color::intelNegativeFill};
    return {QStringLiteral("中性"), color::intelNeutral, color::intelNeutralFill};
}

// Anything but "high" or "medium" shows as low.
Pill IntelligencePanelState::impactPill(const QString& impactLevel) {
    if (impactLevel == u"high")
        return {QStringLiteral("影响 高"), color::intelNegative, color::intelNegativeFill};
    if (impactLevel == u"medium")
        return {QStringLiteral("影响 中"), color::intelMedium, color::intelMediumFill};
    return {QStringLiteral("影响 低"), color::intelNeutral, color::intelNeutralFill};
}

// Text that does not parse is shown unchanged. Buckets use integer division: 59 s gives 刚刚, 125 s
// gives 2分钟前, 7200 s gives 2小时前, 90000 s gives 1天前, and 30 days or more give the month and day. A
// time later than now gives negative seconds, so it also shows as 刚刚.
QString IntelligencePanelState::fmtIntelTime(const QString& text, const QDateTime& now) {
    if (text.isEmpty())
        return {};
    // A date with no time counts as local midnight of that day.
    const std::optional<QDateTime> when = readPanelTime(text, DateAlone::LocalMidnight);
    if (!when)
        return text;
    const qint64 seconds = when->secsTo(now);
    const qint64 minutes = seconds / 60;
    const qint64 hours = seconds / 3600;
    const qint64 days = seconds / 86400;
    if (minutes < 1)
        return QStringLiteral("刚刚");
    if (minutes < 60)
        return QString::number(minutes) + QStringLiteral("分钟前");
    if (hours < 24)
        return QString::number(hours) + QStringLiteral("小时前");
    if (days < 30)
        return QString::number(days) + QStringLiteral("天前");
    return QString::number(when->date().month()) + QStringLiteral("月") +
           QString::number(when->date().day()) + QStringLiteral("日");
}

// Measures against the state's own now(); a missing text gives an empty string.
QString IntelligencePanelState::fmtIntelTime(const std::optional<QString>& text) const {
    return text ? fmtIntelTime(*text, now()) : QString();
}

// Example: updated two hours ago with 3 messages gives "2小时前 · 3 条对话"; a zero count or an empty
// time drops that part, and both gone gives an empty string.
QString IntelligencePanelState::consultationMeta(const IntelConsultation& consultation) const {
    QStringList parts;
    const QString time = fmtIntelTime(consultation.updatedAt);
    if (!time.isEmpty())
        parts << time;
    if (consultation.messageCount > 0)
        parts << QString::number(consultation.messageCount) + QStringLiteral(" 条对话");
    return parts.join(QStringLiteral(" · "));
}

IntelligencePanelState::IntelligencePanelState(std::shared_ptr<core::Session> session, QObject* parent)
    : QObject(parent), m_session(std::move(session)) {
    m_timer.setInterval(m_timings.reload);
    // Each tick reloads quietly, with no spinner, then emits ticked so views can refresh relative
    // times. The timer is only configured here; start() starts it.
    connect(&m_timer, &QTimer::timeout, this, [this] {
        load(true);
        emit ticked();
    });
}

// The timer and a running answer's stream are children: they end with the panel.
IntelligencePanelState::~IntelligencePanelState() = default;

void IntelligencePanelState::setTimings(const Timings& timings) {
    m_timings = timings;
    // The new interval also applies to a timer already running.
    m_timer.setInterval(m_timings.reload);
}

void IntelligencePanelState::setSearchText(const QString& text) {
    // The same text emits nothing, so a field echoing its own value back does not trigger a
    // redraw.
    if (text == m_searchText)
        return;
    m_searchText = text;
    emit changed();
}

QList<IntelCard> IntelligencePanelState::filtered() const {
    // Case-insensitive substring match over title, summary and source joined by spaces, with
    // missing fields skipped. A blank or whitespace-only query returns every card.
    const QString query = m_searchText.trimmed().toLower();
    if (query.isEmpty())
        return m_cards;
    QList<IntelCard> out;
    for (const IntelCard& card : m_cards) {
        QStringList fields;
        for (const auto* field : {&card.title, &card.summary, &card.source})
            if (*field)
                fields << **field;
        if (fields.join(QLatin1Char(' ')).toLower().contains(query))
            out << card;
    }
    return out;
}

bool IntelligencePanelState::hasUnread() const {
    // Looks at every card of the category, not only the ones the search leaves.
    return std::any_of(m_cards.begin(), m_cards.end(), [](const IntelCard& c) { return !c.isRead; });
}

void IntelligencePanelState::start() {
    // Only the first call does anything: one visible load, then periodic quiet loads.
    if (m_started)
        return;
    m_started = true;
    load(false);
    m_timer.start();
}

QCoro::Task<> IntelligencePanelState::load(bool quiet) {
    const QString category = m_category;
    const quint64 epoch = m_categoryEpoch;
    // Numbered before the await, so generations order loads by when they started. Example: a
    // visible load gets 5 and a quiet one 6; if 6 lands first it is applied, and when 5 lands it
    // is dropped but still clears the spinner.
    const quint64 generation = ++m_loadGeneration;
    QCoro::Task<Outcome<api::IntelCardList>> call =
        settle(this, m_session->api()->with(this).intelCards(category));
    Outcome<api::IntelCardList> reply = co_await call;
    // A reply for an earlier category, or one older than the list already shown, is dropped; an
    // older one of this category still ends the spinner it started (a newer quiet load may have
    // overtaken it).
    if (epoch != m_categoryEpoch)
        co_return;
    if (generation <= m_appliedGeneration) {
        if (!quiet && m_loading) {
            m_loading = false;
            emit changed();
        }
        co_return;
    }
    m_appliedGeneration = generation;
    if (!reply) {
        // The cards shown stay. A load the user waits for shows its failure in place of the list;
        // a quiet one only updates a failure already shown.
        if (!quiet || m_loadFailure)
            m_loadFailure = reply.error();
        if (!quiet)
            m_loading = false;
        emit changed();
        co_return;
    }
    if (!quiet)
        m_loading = false;
    // A success clears any failure shown before.
    m_loadFailure.reset();
    applyCards(std::move(reply.value().items));
    emit changed();
}

void IntelligencePanelState::retryLoad() {
    // Raises the spinner before the call; the visible load clears it when its reply is applied or
    // dropped.
    m_loading = true;
    emit changed();
    load(false);
}

void IntelligencePanelState::applyCards(QList<IntelCard> cards) {
    // Computed before the move, since m_cards is compared against the new list.
    bool differs = !sameCards(cards, m_cards);
    m_cards = std::move(cards);
    if (m_openCard) {
        // The detail follows the server's current title, read and bookmark state; a card no
        // longer listed stays shown as it was.
        if (const std::optional<IntelCard> fresh = findCard(m_cards, m_openCard->id)) {
            differs = differs || !sameCard(*fresh, *m_openCard);
            m_openCard = fresh;
        }
    }
    if (differs)
        ++m_listRevision;
}

QCoro::Task<> IntelligencePanelState::open(IntelCard card) {
    // Steps run in order: mark read, reload quietly so the card comes back read, then open the
    // fresh copy. If the reload no longer lists the card, the card passed in is shown. The
    // revision rises either way because the page turns from list to detail.
    QCoro::Task<Outcome<void>> mark = settle(this, m_session->api()->markIntelRead(card.idText()));
    co_await mark;                     // a failed read mark still opens the card
    QCoro::Task<> reload = load(true); // unwinds this too when the panel goes meanwhile
    co_await std::move(reload);
    m_openCard = findCard(m_cards, card.id).value_or(card);
    ++m_listRevision;
    emit changed();
}

void IntelligencePanelState::closeCard() {
    // Does nothing when no card is open, so no redraw.
    if (!m_openCard)
        return;
    m_openCard.reset();
    ++m_listRevision;
    emit changed();
}

QCoro::Task<> IntelligencePanelState::toggleBookmark(IntelCard card) {
    // The bookmark is what the user asked for: it is sent to its end even when the panel goes.
    QCoro::Task<Outcome<bool>> call = settle(this, m_session->api()->toggleIntelBookmark(card.idText()));
    co_await call; // the star shows what the next reload gives
    // Reloads afterwards whether the toggle succeeded or not.
    QCoro::Task<> reload = load(true);
    co_await std::move(reload);
}

void IntelligencePanelState::openUrl(const IntelCard& card) {
    // A missing or empty address does nothing; a refusal text from the launcher reaches views as a
    // notice.
    const QString address = card.sourceUrl.value_or(QString());
    if (address.isEmpty())
        return;
    // The launcher hands only http and https addresses to the browser: cards come from
    // collected third-party pages.
    if (const std::optional<QString> refused =
            platform::Launcher::openUrlOrNotice(QUrl(address), card.title.value_or(QString())))
        emit notice(*refused);
}

void IntelligencePanelState::switchCat(const QString& key) {
    // Choosing the same category is a no-op. Otherwise the epoch rises so replies for the old
    // category are dropped, the open card closes, the spinner shows and a visible load runs.
    if (key == m_category)
        return;
    m_category = key;
    ++m_categoryEpoch;
    m_openCard.reset();
    m_loading = true;
    ++m_listRevision;
    emit changed();
    load(false);
}

// The analyst.

void IntelligencePanelState::toggleChat() {
    // Leaves the history flag as it was; closeChat resets it too.
    m_chatOpen = !m_chatOpen;
    emit changed();
}

void IntelligencePanelState::closeChat() {
    m_chatOpen = false;
    m_historyShown = false;
    emit changed();
}

void IntelligencePanelState::toggleHistory() {
    // Opening the history reloads it each time; closing only hides it.
    m_historyShown = !m_historyShown;
    emit changed();
    if (m_historyShown)
        loadHistory();
}

QCoro::Task<> IntelligencePanelState::loadHistory() {
    // Only the newest history load applies its result and clears m_historyLoading; older replies
    // are dropped.
    const quint64 generation = ++m_historyGeneration;
    m_historyLoading = true;
    emit changed();
    QCoro::Task<Outcome<QList<IntelConsultation>>> call =
        settle(this, m_session->api()->with(this).intelConsultations());
    Outcome<QList<IntelConsultation>> list = co_await call;
    if (generation != m_historyGeneration)
        co_return;
    // A failure keeps the consultations shown before and says why.
    if (list) {
        m_consultations = std::move(list).value();
        m_historyFailure.reset();
    } else {
        m_historyFailure = list.error();
    }
    m_historyLoading = false;
    emit changed();
}

void IntelligencePanelState::endAnswer() {
    // The epoch rise ends any openConsultation or sendQuestion still awaiting. The stream is
    // disconnected before cancel so its last signals reach no handler, and deleted later because
    // this can run from inside the stream's own failed or finished signal.
    ++m_chatEpoch;
    if (m_stream) {
        m_stream->disconnect(this);
        m_stream->cancel();
        m_stream->deleteLater();
    }
    m_stream = nullptr;
    m_busy = false;
}

void IntelligencePanelState::newConsultation() {
    // Clearing the id makes the next question create a fresh consultation.
    endAnswer();
    m_historyShown = false;
    m_turns.clear();
    ++m_turnsRevision;
    m_consultationId.reset();
    m_chatOpen = true;
    emit changed();
}

QCoro::Task<> IntelligencePanelState::openConsultation(qint64 id) {
    endAnswer();
    // Captured after endAnswer's rise, so only a later switch cancels this load.
    const quint64 epoch = m_chatEpoch;
    m_historyShown = false;
    m_turns.clear();
    ++m_turnsRevision;
    emit changed();
    QCoro::Task<Outcome<QList<IntelMsg>>> call =
        settle(this, m_session->api()->with(this).intelConsultationMessages(id));
    Outcome<QList<IntelMsg>> turns = co_await call;
    // Another consultation opened or started meanwhile wins.
    if (epoch != m_chatEpoch)
        co_return;
    // A consultation whose earlier turns could not be read still goes on (the server keeps them),
    // but the user is told why they do not show.
    if (!turns)
        emit notice(QStringLiteral("加载失败：") + turns.error());
    // On failure the turns stay empty while the id is still set, so the next question continues
    // that consultation on the server.
    m_turns = turns ? std::move(turns).value() : QList<IntelMsg>();
    ++m_turnsRevision;
    m_consultationId = id;
    emit changed();
    emit chatScrollToTopRequested();
}

void IntelligencePanelState::submitChatInput() {
    // While busy the input is neither cleared nor sent.
    if (m_busy)
        return; // the typed question stays in the field until the answer has ended
    const QString text = m_chatInput;
    m_chatInput.clear();
    // Tells the view to show the now empty input.
    emit chatInputReplaced();
    sendQuestion(text);
}

QCoro::Task<> IntelligencePanelState::sendQuestion(QString text) {
    const QString question = text.trimmed();
    if (question.isEmpty() || m_busy)
        co_return;
    // Taken before appending, so a stateless ask sends only the earlier turns.
    const QList<IntelMsg> history = m_turns;
    const quint64 epoch = m_chatEpoch;
    // The empty assistant turn is a placeholder that tokens and errors overwrite.
    m_turns << IntelMsg(kUser, question) << IntelMsg(kAssistant, QString());
    ++m_turnsRevision;
    m_busy = true;
    m_answer.clear();
    emit changed();
    scrollChatToBottom();

    const std::shared_ptr<api::ApiClient> api = m_session->api();
    if (!m_consultationId) {
        // A failed creation leaves the id empty, and this question goes out as a stateless ask.
        QCoro::Task<Outcome<qint64>> call = settle(this, api->intelCreateConsultation(question));
        const Outcome<qint64> created = co_await call;
        // A consultation opened or started meanwhile has ended this question.
        if (epoch != m_chatEpoch)
            co_return;
        // Failed: asked without a consultation; the next question tries again.
        m_consultationId = created ? std::optional<qint64>(created.value()) : std::nullopt;
    }
    // With an id the question goes to that consultation; without one it carries the history
    // itself.
    api::SseStream* stream = m_consultationId ? api->intelConsultationAsk(*m_consultationId, question, this)
                                              : api->intelAsk(question, history, this);
    m_stream = stream;
    connect(stream, &api::SseStream::event, this, &IntelligencePanelState::onAnswerEvent);
    connect(stream, &api::SseStream::failed, this, [this, stream](const QString& message) {
        // A stream that is no longer the current one is ignored.
        if (stream != m_stream)
            return;
        appendToAnswer(QStringLiteral("⚠️ ") + message);
        endAnswer();
        emit changed();
        scrollChatToBottom();
    });
    connect(stream, &api::SseStream::finished, this, [this, stream] {
        if (stream != m_stream)
            return;
        endAnswer();
        emit changed();
    });
    stream->start();
}

void IntelligencePanelState::appendToAnswer(const QString& text) {
    // Blocks are separated by a blank line: answer "abc" then failure "x" gives "abc\n\n⚠️ x". The
    // last turn, the placeholder, is rewritten with the whole answer.
    if (!m_answer.isEmpty())
        m_answer += QStringLiteral("\n\n");
    m_answer += text;
    if (!m_turns.isEmpty())
        m_turns.last() = IntelMsg(kAssistant, m_answer);
}

void IntelligencePanelState::onAnswerEvent(const api::SSEEvent& event) {
    // Tokens are joined with no separator; data that is not an object adds nothing. An error with
    // object data but no message shows 出错了, and one whose data is not an object shows the warning
    // sign alone. Every event, other kinds included, asks for a scroll to the end.
    if (event.event == u"token") {
        const QString piece = event.data.is_object()
                                  ? api::read::textOf(api::read::at(event.data, "text")).value_or(QString())
                                  : QString();
        m_answer += piece;
        if (!m_turns.isEmpty())
            m_turns.last() = IntelMsg(kAssistant, m_answer);
        emit changed();
    } else if (event.event == u"error") {
        QString message;
        if (event.data.is_object())
            message =
                api::read::textOf(api::read::at(event.data, "message")).value_or(QStringLiteral("出错了"));
        appendToAnswer(QStringLiteral("⚠️ ") + message);
        emit changed();
    }
    scrollChatToBottom();
}

void IntelligencePanelState::scrollChatToBottom() {
    emit chatScrollToEndRequested();
}

} // namespace vantrel::panels
