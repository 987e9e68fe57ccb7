#pragma once

// Records of the education edition: exercises, answer verdicts, papers, the wrong-answer book,
// reported exercises, recommendations, the learning dashboard and pages of practice history.
//
// Every reader takes a map with text keys; a missing or null value takes the field's default, and
// a camel-case key is tried before its snake-case twin. The readers fail (api::FormatError) only
// where a value of the wrong kind cannot be used: a list or map that is required, or a paper's
// duration that is not an integer.

#include "api/api_error.h"
#include "api/json.h"

#include <QList>
#include <QString>
#include <optional>

namespace vantrel::education {

using api::Json;

// ---- value readers ------------------------------------------------------------------------

// An integer as is; another number truncated toward zero; a decimal integer text; 0 for anything
// else, and for numbers outside the 64-bit integer range.
qint64 toInt(const Json& value);
// A number; a text spelling a real number; 0.0 for anything else.
double toDouble(const Json& value);
// A map as is; a text holding the JSON of a map, decoded; an empty map for anything else.
Json asMap(const Json& value);

// The items of a JSON list, each read with T::fromJson in order. A value that is not a list, or an
// item that is not a map, fails (FormatError naming `what`).
template <typename T> QList<T> recordsOf(const Json& list, const QString& what) {
    if (!list.is_array())
        throw api::FormatError(QStringLiteral("无法读取%1：不是列表").arg(what));
    QList<T> out;
    out.reserve(static_cast<qsizetype>(list.size()));
    for (const Json& item : list) {
        if (!item.is_object())
            throw api::FormatError(QStringLiteral("无法读取%1：列表项不是对象").arg(what));
        out.append(T::fromJson(item));
    }
    return out;
}

// ---- exercises ----------------------------------------------------------------------------

struct ExerciseOption {
    QString key;
    QString text;
};

// One exercise. Type codes: single, multiple, fill, judge, short, steps (others pass through).
// The content map holds "stem" (or "prompt"), "options", "svg", "blanks" and "answer".
struct Exercise {
    qint64 id = 0;
    QString type = QStringLiteral("single");
    QString subject;
    QString knowledgePoint;
    QString difficulty = QStringLiteral("medium");
    Json content = Json::object();
    std::optional<qint64> paperId;
    bool examMode = false;

    static Exercise fromJson(const Json& json);

    // The content's "stem", else its "prompt"; "" without either.
    QString stem() const;
    // The content's options in order, read when asked: an item that is not a map fails
    // (FormatError); no options list gives none.
    QList<ExerciseOption> options() const;
    // The same exercise with exam mode set or cleared.
    Exercise copyWith(bool examMode) const;
};

// The server's verdict on one answer.
struct ExerciseResult {
    qint64 attemptId = 0;
    std::optional<bool> isCorrect; // none for answers graded by the reference (short, steps)
    std::optional<double> score;
    std::optional<Json> explanation; // a map
    std::optional<QString> reference;
    std::optional<Json> keyPoints;      // a list
    std::optional<Json> referenceSteps; // a list
    std::optional<QString> finalAnswer;

    static ExerciseResult fromJson(const Json& json);

    // The explanation's "general" text.
    std::optional<QString> explanationText() const;
};

// A practice paper, an exam or a diagnostic paper.
struct Paper {
    qint64 id = 0;
    QString title = QStringLiteral("模拟卷");
    std::optional<QString> subject;
    std::optional<QString> grade;
    std::optional<qint64> durationMin;
    qint64 totalScore = 100;
    std::optional<qint64> passScore;
    std::optional<QString> status;
    QString paperType = QStringLiteral("practice"); // practice, exam, diagnostic

    // Fails when the duration is present but not a JSON integer ("45" and 45.0 included).
    static Paper fromJson(const Json& json);

    bool isExam() const { return paperType == QLatin1String("exam"); }
    bool isDiagnostic() const { return paperType == QLatin1String("diagnostic"); }
};

// One entry of the wrong-answer book.
struct WrongQuestion {
    qint64 id = 0;
    qint64 exerciseId = 0;
    QString subject;
    QString type;
    QString stem;
    qint64 attemptCount = 0;
    qint64 wrongCount = 0;
    std::optional<QString> knowledgePoint;
    std::optional<QString> difficulty;
    std::optional<QString> lastWrongAt;

    // Without "stem" the stem comes from the content map; a content that is not a map then fails.
    static WrongQuestion fromJson(const Json& json);
};

// One learner's report of a faulty exercise, as the review queue lists it.
struct ExerciseFlag {
    qint64 id = 0;
    QString reason;
    QString detail;
    QString subject;
    QString knowledgePoint;
    QString type;
    Json content = Json::object();

    static ExerciseFlag fromJson(const Json& json);

    QString stem() const; // the content's "stem", else its "prompt"; ""
};

// One recommended practice topic. Priorities: high, medium, low.
struct RecommendSuggestion {
    QString subject;
    std::optional<QString> knowledgePoint;
    QString priority = QStringLiteral("medium");
    QString reason;
    QString prompt;

    static RecommendSuggestion fromJson(const Json& json);
};

// ---- the learning dashboard ---------------------------------------------------------------

struct SubjectMastery {
    QString subject;
    double mastery = 0.0; // a fraction from 0 to 1

    static SubjectMastery fromJson(const Json& json);
};

struct WeakPoint {
    QString subject;
    QString knowledgePoint;
    double mastery = 0.0;
    QString status = QStringLiteral("weak"); // weak, observing
    qint64 correctToPass = 0;

    static WeakPoint fromJson(const Json& json);

    bool observing() const { return status == QLatin1String("observing"); }
};

struct MasteredPoint {
    QString subject;
    QString knowledgePoint;

    static MasteredPoint fromJson(const Json& json);
};

// A knowledge point due for review; the dashboard only counts them.
struct ReviewDuePoint {
    static ReviewDuePoint fromJson(const Json& json);
};

// One answered exercise, on the dashboard and in the practice history.
struct RecentAttempt {
    qint64 exerciseId = 0;
    QString subject;
    QString knowledgePoint;
    QString type;
    std::optional<bool> isCorrect;
    std::optional<double> score;
    QString createdAt;
    QString prompt;

    static RecentAttempt fromJson(const Json& json);
};

// The dashboard. A list key that holds something other than a list of maps fails the reader.
struct LearningProgress {
    Json overview = Json::object();
    QList<SubjectMastery> subjects;
    QList<WeakPoint> weakPoints;
    QList<MasteredPoint> mastered;
    QList<ReviewDuePoint> reviewDue;
    QList<RecentAttempt> recent;

    static LearningProgress fromJson(const Json& json);

    qint64 attempts() const;
    double accuracy() const; // a fraction
    double overallMastery() const;
    qint64 distinctExercises() const;
};

// One page of practice history; "items" must be a list of maps when present.
struct HistoryPage {
    QList<RecentAttempt> items;
    bool hasMore = false;
    qint64 total = 0;

    static HistoryPage fromJson(const Json& json);
};

} // namespace vantrel::education
