/*
 * Holds the learning panel's data and display flags, and tells the panel when they change. load
 * runs once: it reads progress and then recommendations, and stores either both results or an
 * error text. Either way it clears the loading flag and emits changed. The toggles flip the expand
 * flags and emit changed. openRedo fetches one exercise and emits redoReady. The shown* methods
 * cut the lists to their collapsed lengths, and the static helpers build the display strings the
 * panel draws.
 */
#include "education/learning_panel_dialog_state.h"

#include "core/session.h"
#include "education_api/exercise_api.h"
#include "education_api/labels.h"
#include "platform/async.h"

#include <QPointer>

namespace vantrel::education {

LearningPanelDialogState::LearningPanelDialogState(std::shared_ptr<core::Session> session, QString grade,
                                                   std::optional<QString> subject,
                                                   std::optional<QString> track, QObject* parent)
    : QObject(parent), m_session(std::move(session)), m_grade(std::move(grade)),
      m_subject(std::move(subject)), m_track(std::move(track)) {}

namespace {

// Both reads in turn; a failure of either fails the load.
QCoro::Task<std::pair<LearningProgress, QList<RecommendSuggestion>>>
readDashboard(std::shared_ptr<api::ApiClient> client, QPointer<QObject> owner, QString grade,
              std::optional<QString> subject, std::optional<QString> track) {
    // The reads run one after the other, not in parallel. The recommendations request is sent only
    // after progress has arrived.
    QCoro::Task<LearningProgress> first = ExerciseApi::progress(client->with(owner), grade, subject, track);
    LearningProgress progress = co_await std::move(first);
    // If the owner was destroyed during the first read, OwnerGone is thrown and the second request
    // is never sent.
    if (!owner)
        throw OwnerGone{};
    QCoro::Task<QList<RecommendSuggestion>> second =
        ExerciseApi::recommend(client->with(owner), grade, subject, track);
    QList<RecommendSuggestion> suggestions = co_await std::move(second);
    co_return std::make_pair(std::move(progress), std::move(suggestions));
}

} // namespace

void LearningPanelDialogState::load() {
    // The flag stays set after a failure, so showing the panel again neither reloads nor retries.
    if (m_loadStarted)
        return;
    m_loadStarted = true;
    whenDone(
        readDashboard(m_session->api(), this, m_grade, m_subject, m_track), this,
        [this](std::pair<LearningProgress, QList<RecommendSuggestion>> result) {
            m_progress = std::move(result.first);
            m_suggestions = std::move(result.second);
            m_loading = false;
            emit changed();
        },
        [this](std::exception_ptr error) {
            m_error = QStringLiteral("加载学情失败：") + errorText(error);
            m_loading = false;
            emit changed();
        });
}

void LearningPanelDialogState::toggleWeak() {
    m_weakExpanded = !m_weakExpanded;
    emit changed();
}

void LearningPanelDialogState::toggleRecommend() {
    m_recommendExpanded = !m_recommendExpanded;
    emit changed();
}

void LearningPanelDialogState::openRedo(qint64 exerciseId) {
    // The client is captured in both callbacks, so the shared pointer keeps it alive until one of
    // them runs. A failure and an exercise that was not found both end silently, with no signal.
    const std::shared_ptr<api::ApiClient> client = m_session->api();
    whenDone(
        ExerciseApi::byId(client->with(this), exerciseId), this,
        [this, client](std::optional<Exercise> exercise) {
            if (exercise)
                emit redoReady(*exercise);
        },
        [client](std::exception_ptr) {});
}

QList<WeakPoint> LearningPanelDialogState::shownWeak() const {
    if (!m_progress)
        return {};
    // Without progress the list is empty. mid never goes past the end, so a list shorter than
    // kCollapsed comes back whole.
    return m_weakExpanded ? m_progress->weakPoints : m_progress->weakPoints.mid(0, kCollapsed);
}

QList<RecommendSuggestion> LearningPanelDialogState::shownSuggestions() const {
    return m_recommendExpanded ? m_suggestions : m_suggestions.mid(0, kCollapsed);
}

QList<RecentAttempt> LearningPanelDialogState::shownRecent() const {
    return m_progress ? m_progress->recent.mid(0, kRecentShown) : QList<RecentAttempt>();
}

// With a subject set, the first subject entry gives the mastery. If that list is empty, the
// overall mastery is used; without progress the result is 0.
double LearningPanelDialogState::subjectMastery() const {
    if (!m_progress)
        return 0.0;
    return m_progress->subjects.isEmpty() ? m_progress->overallMastery()
                                          : m_progress->subjects.first().mastery;
}

QString LearningPanelDialogState::title(const std::optional<QString>& subject) {
    // An empty subject string counts as no subject and gives the general title.
    if (subject && !subject->isEmpty())
        return QStringLiteral("📊 ") + subjLabel(*subject) + QStringLiteral(" 学情");
    return QStringLiteral("📊 学情看板");
}

QString LearningPanelDialogState::oneDecimalPercent(double fraction) {
    // Tenths of a percent, halves away from zero.
    return QString::number(static_cast<double>(roundHalfAway(fraction * 1000.0)) / 10.0, 'f', 1) +
           QLatin1Char('%');
}

QString LearningPanelDialogState::wholePercent(double fraction) {
    return percentText(fraction);
}

// The chip shows the subject, the knowledge point and a whole percentage. An observation mark is
// added when the point is under observation. The count of correct answers still needed is added
// only when it is 1 or more, so 0 or a negative count adds nothing.
QString LearningPanelDialogState::weakChipText(const WeakPoint& p) {
    QString text = subjLabel(p.subject) + QStringLiteral("·") + p.knowledgePoint + QStringLiteral("（") +
                   wholePercent(p.mastery) + QStringLiteral("）");
    if (p.observing())
        text += QStringLiteral(" 待观察");
    if (p.correctToPass >= 1)
        text += QStringLiteral(" · 再对") + QString::number(p.correctToPass) + QStringLiteral("题");
    return text;
}

QString LearningPanelDialogState::masteredText(const QList<MasteredPoint>& points) {
    QStringList names;
    for (const MasteredPoint& m : points)
        names << subjLabel(m.subject) + QStringLiteral("·") +
                     (m.knowledgePoint.isEmpty() ? QStringLiteral("（未标注）") : m.knowledgePoint);
    return QStringLiteral("🎉 太棒了！最近攻克了 ") + QString::number(points.size()) +
           QStringLiteral(" 个知识点：") + names.join(QStringLiteral("、"));
}

// Only the count varies; the 14-day figure is fixed text.
QString LearningPanelDialogState::reviewDueText(qsizetype count) {
    return QStringLiteral("⏰ ") + QString::number(count) +
           QStringLiteral(" 个知识点超过 14 天没练了，该复习啦");
}

QString LearningPanelDialogState::recommendTitle(const RecommendSuggestion& s) {
    QString text = subjLabel(s.subject);
    // The knowledge point is added only when it is present and not empty; otherwise the title is
    // just the subject label.
    if (s.knowledgePoint && !s.knowledgePoint->isEmpty())
        text += QStringLiteral("·") + *s.knowledgePoint;
    return text;
}

QString LearningPanelDialogState::recommendSubtitle(const RecommendSuggestion& s) {
    // The priority label comes first, then the reason, separated by a middle dot.
    return priorityLabel(s.priority) + QStringLiteral(" · ") + s.reason;
}

QString LearningPanelDialogState::weakToggleText(bool expanded, qsizetype count) {
    return expanded ? QStringLiteral("收起")
                    : QStringLiteral("查看全部薄弱点（") + QString::number(count) + QStringLiteral("）");
}

QString LearningPanelDialogState::recommendToggleText(bool expanded, qsizetype count) {
    return expanded ? QStringLiteral("收起")
                    : QStringLiteral("查看全部推荐（") + QString::number(count) + QStringLiteral("）");
}

} // namespace vantrel::education
