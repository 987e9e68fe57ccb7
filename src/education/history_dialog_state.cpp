/*
 * Holds the paged practice history behind the history dialog. loadMore asks the exercise API for
 * the page at the current offset and filter, appends it and emits changed; toggleWrong empties the
 * list and starts again under the other filter. A generation counter, raised on each switch, makes
 * replies to older requests do nothing. Static helpers turn an attempt into its day heading and
 * row texts. groups reads the injected clock once, so every row is compared with the same moment.
 */
#include "education/history_dialog_state.h"

#include "core/session.h"
#include "education_api/exercise_api.h"
#include "education_api/labels.h"
#include "platform/async.h"

namespace vantrel::education {

HistoryDialogState::HistoryDialogState(std::shared_ptr<core::Session> session, std::optional<QString> subject,
                                       QString grade, std::optional<QString> track, Clock clock,
                                       QObject* parent)
    : QObject(parent), m_session(std::move(session)), m_subject(std::move(subject)),
      m_grade(std::move(grade)), m_track(std::move(track)),
      m_clock(clock ? std::move(clock) : Clock([] { return QDateTime::currentDateTime(); })) {}

void HistoryDialogState::loadMore() {
    if (m_loading || !m_hasMore)
        return;
    m_loading = true;
    // changed is emitted before the request goes out, so the spinner shows at once.
    emit changed();
    const int generation = m_generation;
    // Both callbacks capture the client, so its shared pointer stays alive until one of them runs.
    const std::shared_ptr<api::ApiClient> client = m_session->api();
    whenDone(
        ExerciseApi::history(client->with(this), m_grade, m_offset, m_onlyWrong, m_subject, m_track), this,
        [this, client, generation](HistoryPage page) {
            // A reply from an older generation finds the list already reset and a new request
            // started, so it must not touch anything, m_loading included.
            if (generation != m_generation)
                return;
            // The offset advances by the items received: after two pages of 20, the next request
            // starts at 40.
            m_offset += page.items.size();
            m_items.append(page.items);
            m_hasMore = page.hasMore;
            m_total = page.total;
            m_loading = false;
            emit changed();
        },
        [this, client, generation](std::exception_ptr) {
            if (generation != m_generation)
                return;
            // On failure only the loading ends. hasMore and the offset stay, so the next scroll
            // near the end asks for the same page again.
            m_loading = false;
            emit changed();
        });
}

void HistoryDialogState::toggleWrong(bool value) {
    if (value == m_onlyWrong)
        return;
    // The generation is raised first, so a reply already on its way is dropped.
    ++m_generation;
    m_onlyWrong = value;
    m_items.clear();
    m_offset = 0;
    m_hasMore = true;
    m_total = 0;
    // Cleared so the guard in loadMore does not skip the new first page while an old request is
    // still out; loadMore then emits changed.
    m_loading = false;
    loadMore();
}

void HistoryDialogState::scrolled(int value, int maximum) {
    // With maximum 1000, values above 800 load. With maximum 0, value 0 also passes, since 0 >
    // -200.
    if (value > maximum - kLoadAheadPx)
        loadMore();
}

QString HistoryDialogState::dateLabel(const QString& createdAt, const QDateTime& now) {
    QString text = createdAt.trimmed();
    // "2024-03-05 10:00:00" is read like "2024-03-05T10:00:00"; a time without zone is local.
    if (text.size() > 10 && text.at(10) == QLatin1Char(' '))
        text[10] = QLatin1Char('T');
    // The milliseconds form is tried first, then the plain ISO form.
    QDateTime t = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!t.isValid())
        t = QDateTime::fromString(text, Qt::ISODate);
    if (!t.isValid())
        return QStringLiteral("更早");
    // Both times are compared as local calendar days, so a time near midnight in another zone can
    // land on the neighbouring day.
    const QDate day = t.toLocalTime().date();
    const QDate today = now.toLocalTime().date();
    if (day == today)
        return QStringLiteral("今天");
    if (day == today.addDays(-1))
        return QStringLiteral("昨天");
    // Any other day, earlier or later, gets month and day with no year.
    return QString::number(day.month()) + QStringLiteral("月") + QString::number(day.day()) +
           QStringLiteral("日");
}

QString HistoryDialogState::dateLabel(const QString& createdAt) const {
    return dateLabel(createdAt, m_clock());
}

QList<HistoryDialogState::Group> HistoryDialogState::groups() const {
    QList<Group> out;
    const QDateTime now = m_clock();
    for (const RecentAttempt& a : m_items) {
        const QString label = dateLabel(a.createdAt, now);
        // A linear search by label: groups keep the order of their first item, and an item joins
        // an existing group even if other days came between.
        auto it = std::find_if(out.begin(), out.end(), [&label](const Group& g) { return g.label == label; });
        if (it == out.end()) {
            out.append({label, {}});
            it = out.end() - 1;
        }
        it->items.append(a);
    }
    return out;
}

QString HistoryDialogState::rowTitle(const RecentAttempt& a) {
    // The title falls back from the prompt to the knowledge point, then to the subject's label.
    QString title = !a.prompt.isEmpty()           ? a.prompt
                    : !a.knowledgePoint.isEmpty() ? a.knowledgePoint
                                                  : subjLabel(a.subject);
    // Longer than forty: the first forty, one fewer where the fortieth would split a surrogate pair.
    constexpr qsizetype kMax = 40;
    if (title.size() > kMax) {
        // For a 50-unit title whose 40th unit is a high surrogate, the first 39 units are kept and
        // "…" is added.
        const qsizetype cut = title.at(kMax - 1).isHighSurrogate() ? kMax - 1 : kMax;
        title = title.left(cut) + QStringLiteral("…");
    }
    return title;
}

QString HistoryDialogState::rowSubtitle(const RecentAttempt& a) {
    QString text = subjLabel(a.subject) + QStringLiteral(" · ") + typeLabel(a.type);
    // The score part appears only when the attempt has a score.
    if (a.score)
        text += QStringLiteral(" · ") + QString::number(roundHalfAway(*a.score)) + QStringLiteral("分");
    return text;
}

} // namespace vantrel::education
