/*
 * Holds the learning panel's view state for one session, grade and optional subject and track:
 * whether it is still loading, the loaded progress, the recommendation suggestions, any error, and
 * the expansion flags for the weak points and the recommendations. The dialog calls load, the two
 * toggles and openRedo, redraws on changed, and takes the fetched exercise from redoReady. The
 * shown getters give the lists as the panel displays them, and the static helpers turn values into
 * the panel's texts.
 */
#pragma once

// The learning panel's state: the dashboard and the recommendations read once, the two
// expansions, and fetching an exercise to redo.

#include "education_api/education_records.h"

#include <QList>
#include <QObject>
#include <memory>
#include <optional>

namespace vantrel::core {
class Session;
}

namespace vantrel::education {

class LearningPanelDialogState : public QObject {
    Q_OBJECT
public:
    static constexpr int kCollapsed = 3; // weak points and recommendations shown before expanding
    static constexpr int kRecentShown = 5;

    // The grade is always given; the subject and the track may be absent.
    LearningPanelDialogState(std::shared_ptr<core::Session> session, QString grade,
                             std::optional<QString> subject, std::optional<QString> track,
                             QObject* parent = nullptr);

    void load(); // once
    void toggleWeak();
    void toggleRecommend();
    // Fetches the exercise; redoReady when there is one.
    void openRedo(qint64 exerciseId);

    bool loading() const { return m_loading; }
    bool weakExpanded() const { return m_weakExpanded; }
    bool recommendExpanded() const { return m_recommendExpanded; }
    const std::optional<LearningProgress>& progress() const { return m_progress; }
    const QList<RecommendSuggestion>& suggestions() const { return m_suggestions; }
    const std::optional<QString>& error() const { return m_error; }
    const std::optional<QString>& subject() const { return m_subject; }
    // A subject that is present but empty counts as no subject.
    bool hasSubject() const { return m_subject && !m_subject->isEmpty(); }

    QList<WeakPoint> shownWeak() const;
    QList<RecommendSuggestion> shownSuggestions() const;
    QList<RecentAttempt> shownRecent() const;
    // The mastery of the one-subject card: the first subject's, else the overall one.
    double subjectMastery() const;

    // Texts.
    static QString title(const std::optional<QString>& subject);
    static QString oneDecimalPercent(double fraction); // 0.8567 → "85.7%"
    static QString wholePercent(double fraction);      // 0.596 → "60%"
    static QString weakChipText(const WeakPoint& point);
    static QString masteredText(const QList<MasteredPoint>& points);
    static QString reviewDueText(qsizetype count);
    static QString recommendTitle(const RecommendSuggestion& s);
    static QString recommendSubtitle(const RecommendSuggestion& s);
    static QString weakToggleText(bool expanded, qsizetype count);
    static QString recommendToggleText(bool expanded, qsizetype count);

signals:
    void changed();
    // The parameter type is written fully qualified so that it matches in Qt's string-based signal
    // signatures.
    void redoReady(const vantrel::education::Exercise& exercise);

private:
    std::shared_ptr<core::Session> m_session;
    QString m_grade;
    std::optional<QString> m_subject;
    std::optional<QString> m_track;
    // Starts true, so a panel drawn before any result arrives shows its loading state.
    bool m_loading = true;
    bool m_loadStarted = false;
    bool m_weakExpanded = false;
    bool m_recommendExpanded = false;
    // Stays empty until a dashboard has been read.
    std::optional<LearningProgress> m_progress;
    QList<RecommendSuggestion> m_suggestions;
    std::optional<QString> m_error;
};

} // namespace vantrel::education
