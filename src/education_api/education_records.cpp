#include "education_api/education_records.h"

#include "api/json_read.h"

#include <cmath>
#include <limits>

namespace vantrel::education {

namespace read = api::read;
using api::FormatError;

qint64 toInt(const Json& value) {
    if (value.is_number_unsigned()) {
        const quint64 n = value.get<quint64>();
        // An unsigned value above the qint64 maximum, such as 2^63, reads as 0 rather than
        // wrapping negative.
        return n <= static_cast<quint64>(std::numeric_limits<qint64>::max()) ? static_cast<qint64>(n) : 0;
    }
    if (value.is_number_integer())
        return value.get<qint64>();
    if (value.is_number_float()) {
        // Only values that fit: a conversion of anything larger is undefined.
        const double d = std::trunc(value.get<double>());
        constexpr double limit = 9223372036854775808.0; // 2^63
        // 2^63 is exact in a double. The lower bound is inclusive because -2^63 fits in qint64,
        // while 2^63 itself does not, so the upper bound is strict.
        return std::isfinite(d) && d >= -limit && d < limit ? static_cast<qint64>(d) : 0;
    }
    if (value.is_string())
        return read::intOf(value).value_or(0);
    // Booleans, null, arrays and objects all read as 0.
    return 0;
}

double toDouble(const Json& value) {
    if (value.is_number() || value.is_string())
        return read::numberOf(value).value_or(0.0);
    return 0.0;
}

Json asMap(const Json& value) {
    return read::mapOf(value);
}

namespace {

// The dashboard's and the history's lists: missing or null is empty, anything else must be a
// list of maps.
template <typename T> QList<T> listOf(const Json& obj, const char* key, const char* what) {
    const Json& value = read::at(obj, key);
    if (value.is_null())
        return {};
    // The error label joins the list's name and key, for example "学情（subjects）".
    return recordsOf<T>(value, QString::fromUtf8(what) + QStringLiteral("（%1）").arg(QLatin1String(key)));
}

// None when missing or null; true for a literal true or the number 1.
std::optional<bool> verdictOf(const Json& value) {
    if (value.is_null())
        return std::nullopt;
    if (value.is_boolean())
        return value.get<bool>();
    // Only an exact 1 counts as true: 0, 2 and 0.5 give false, and so does any string, because a
    // string is neither a boolean nor a number.
    return value.is_number() && value.get<double>() == 1.0;
}

std::optional<double> optReal(const Json& value) {
    if (value.is_null())
        return std::nullopt;
    // A present but unreadable value gives 0 rather than none.
    return toDouble(value);
}

QString stemOf(const Json& content) {
    // The stem comes from either "stem" or "prompt", and is empty when neither is text.
    return read::optText(content, {"stem", "prompt"}).value_or(QString());
}

QString text(const Json& j, std::initializer_list<const char*> keys, const QString& fallback = {}) {
    return read::optText(j, keys).value_or(fallback);
}

} // namespace

// ---- exercises ----------------------------------------------------------------------------

Exercise Exercise::fromJson(const Json& j) {
    Exercise e;
    e.id = toInt(read::at(j, "id"));
    e.type = read::text(j, "type", e.type);
    e.subject = read::text(j, "subject");
    e.knowledgePoint = text(j, {"knowledgePoint", "knowledge_point"});
    e.difficulty = read::text(j, "difficulty", e.difficulty);
    e.content = asMap(read::at(j, "content"));
    // paperId is set only when the key is present, so a missing one keeps the default.
    const Json& paper = read::firstOf(j, {"paperId", "paper_id"});
    if (!paper.is_null())
        e.paperId = toInt(paper);
    e.examMode = read::flag(j, "examMode");
    return e;
}

QString Exercise::stem() const {
    return stemOf(content);
}

QList<ExerciseOption> Exercise::options() const {
    const Json& items = read::at(content, "options");
    QList<ExerciseOption> out;
    // Content without an options array gives no options. Any element that is not an object throws,
    // so the whole list is lost.
    if (!items.is_array())
        return out;
    for (const Json& item : items) {
        if (!item.is_object())
            throw FormatError(QStringLiteral("无法读取选项：不是对象"));
        out.append({read::text(item, "key"), read::text(item, "text")});
    }
    return out;
}

Exercise Exercise::copyWith(bool exam) const {
    Exercise copy = *this;
    // Only the exam flag differs; every other field is copied from this exercise.
    copy.examMode = exam;
    return copy;
}

ExerciseResult ExerciseResult::fromJson(const Json& j) {
    ExerciseResult r;
    r.attemptId = toInt(read::at(j, "attemptId"));
    r.isCorrect = verdictOf(read::at(j, "isCorrect"));
    r.score = optReal(read::at(j, "score"));
    r.explanation = read::optObject(j, "explanation");
    r.reference = read::optText(j, "reference");
    // keyPoints and referenceSteps are kept only when they are arrays; any other value leaves the
    // field at its default.
    if (read::at(j, "keyPoints").is_array())
        r.keyPoints = read::at(j, "keyPoints");
    if (read::at(j, "referenceSteps").is_array())
        r.referenceSteps = read::at(j, "referenceSteps");
    r.finalAnswer = read::optText(j, "finalAnswer");
    return r;
}

std::optional<QString> ExerciseResult::explanationText() const {
    if (!explanation)
        return std::nullopt;
    // Only the "general" text of the explanation object is returned.
    return read::optText(*explanation, "general");
}

Paper Paper::fromJson(const Json& j) {
    Paper p;
    p.id = toInt(read::at(j, "id"));
    p.title = read::text(j, "title", p.title);
    p.subject = read::optText(j, "subject");
    p.grade = read::optText(j, "grade");
    const Json& duration = read::firstOf(j, {"durationMin", "duration_min"});
    if (!duration.is_null()) {
        // A fractional number such as 45.5, or a string, throws instead of being truncated.
        if (!duration.is_number_integer())
            throw FormatError(QStringLiteral("无法读取试卷：时长不是整数"));
        // An integer beyond the signed 64-bit range reads as unknown, like a missing one.
        const bool beyond =
            duration.is_number_unsigned() &&
            duration.get<quint64>() > static_cast<quint64>(std::numeric_limits<qint64>::max());
        if (!beyond)
            p.durationMin = duration.get<qint64>();
    }
    const qint64 total = toInt(read::firstOf(j, {"totalScore", "total_score"}));
    // A total of 0, missing or unreadable, leaves totalScore at its default.
    if (total != 0)
        p.totalScore = total;
    const Json& pass = read::firstOf(j, {"passScore", "pass_score"});
    if (!pass.is_null())
        p.passScore = toInt(pass);
    p.status = read::optText(j, "status");
    p.paperType = text(j, {"paperType", "paper_type"}, p.paperType);
    return p;
}

WrongQuestion WrongQuestion::fromJson(const Json& j) {
    WrongQuestion w;
    w.id = toInt(read::at(j, "id"));
    w.exerciseId = toInt(read::firstOf(j, {"exerciseId", "exercise_id"}));
    w.subject = read::text(j, "subject");
    w.type = read::text(j, "type");
    // A top-level stem wins. Otherwise the stem is read from content, which may be missing but
    // must be an object when present.
    if (auto stem = read::optText(j, "stem")) {
        w.stem = *stem;
    } else {
        const Json& content = read::at(j, "content");
        if (!content.is_null() && !content.is_object())
            throw FormatError(QStringLiteral("无法读取错题：题目内容不是对象"));
        w.stem = read::text(content, "stem");
    }
    w.attemptCount = toInt(read::firstOf(j, {"attemptCount", "attempt_count"}));
    w.wrongCount = toInt(read::firstOf(j, {"wrongCount", "wrong_count"}));
    w.knowledgePoint = read::optText(j, {"knowledgePoint", "knowledge_point"});
    w.difficulty = read::optText(j, "difficulty");
    w.lastWrongAt = read::optText(j, {"lastWrongAt", "last_wrong_at"});
    return w;
}

ExerciseFlag ExerciseFlag::fromJson(const Json& j) {
    ExerciseFlag f;
    f.id = toInt(read::at(j, "id"));
    f.reason = read::text(j, "reason");
    f.detail = read::text(j, "detail");
    f.subject = read::text(j, "subject");
    f.knowledgePoint = text(j, {"knowledgePoint", "knowledge_point"});
    f.type = read::text(j, "type");
    f.content = asMap(read::at(j, "content"));
    return f;
}

QString ExerciseFlag::stem() const {
    return stemOf(content);
}

RecommendSuggestion RecommendSuggestion::fromJson(const Json& j) {
    RecommendSuggestion s;
    s.subject = read::text(j, "subject");
    s.knowledgePoint = read::optText(j, "knowledgePoint");
    s.priority = read::text(j, "priority", s.priority);
    s.reason = read::text(j, "reason");
    s.prompt = read::text(j, "prompt");
    return s;
}

// ---- the learning dashboard ---------------------------------------------------------------

SubjectMastery SubjectMastery::fromJson(const Json& j) {
    return {read::text(j, "subject"), toDouble(read::at(j, "mastery"))};
}

WeakPoint WeakPoint::fromJson(const Json& j) {
    WeakPoint w;
    w.subject = read::text(j, "subject");
    w.knowledgePoint = text(j, {"knowledgePoint", "knowledge_point"});
    w.mastery = toDouble(read::at(j, "mastery"));
    w.status = read::text(j, "status", w.status);
    w.correctToPass = toInt(read::at(j, "correctToPass"));
    return w;
}

MasteredPoint MasteredPoint::fromJson(const Json& j) {
    return {read::text(j, "subject"), text(j, {"knowledgePoint", "knowledge_point"})};
}

// Each entry becomes a default point whatever it holds, so only the number of entries carries
// over.
ReviewDuePoint ReviewDuePoint::fromJson(const Json&) {
    return {};
}

RecentAttempt RecentAttempt::fromJson(const Json& j) {
    RecentAttempt a;
    a.exerciseId = toInt(read::firstOf(j, {"exerciseId", "exercise_id"}));
    a.subject = read::text(j, "subject");
    a.knowledgePoint = text(j, {"knowledgePoint", "knowledge_point"});
    a.type = read::text(j, "type");
    a.isCorrect = verdictOf(read::at(j, "isCorrect"));
    a.score = optReal(read::at(j, "score"));
    a.createdAt = text(j, {"createdAt", "created_at"});
    a.prompt = read::text(j, "prompt");
    return a;
}

LearningProgress LearningProgress::fromJson(const Json& j) {
    LearningProgress p;
    // A missing overview becomes an empty object, so the four accessors below read 0.
    p.overview = read::optObject(j, "overview").value_or(Json::object());
    p.subjects = listOf<SubjectMastery>(j, "subjects", "学情");
    p.weakPoints = listOf<WeakPoint>(j, "weakPoints", "学情");
    p.mastered = listOf<MasteredPoint>(j, "mastered", "学情");
    p.reviewDue = listOf<ReviewDuePoint>(j, "reviewDue", "学情");
    p.recent = listOf<RecentAttempt>(j, "recent", "学情");
    return p;
}

qint64 LearningProgress::attempts() const {
    return toInt(read::at(overview, "attempts"));
}
double LearningProgress::accuracy() const {
    return toDouble(read::at(overview, "accuracy"));
}
double LearningProgress::overallMastery() const {
    return toDouble(read::at(overview, "overallMastery"));
}
qint64 LearningProgress::distinctExercises() const {
    return toInt(read::at(overview, "distinctExercises"));
}

HistoryPage HistoryPage::fromJson(const Json& j) {
    HistoryPage h;
    h.items = listOf<RecentAttempt>(j, "items", "练习历史");
    // hasMore and total come from the page itself, next to the items read through listOf.
    h.hasMore = read::flag(j, "hasMore");
    h.total = toInt(read::at(j, "total"));
    return h;
}

} // namespace vantrel::education
