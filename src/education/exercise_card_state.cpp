/*
 * Keeps one exercise card's answer state and its trips to the server. The constructor sizes the
 * blank inputs once from blankCount. The input setters store the learner's choices, are ignored
 * while locked, and most of them emit changed. submit runs validate, then posts answer() and
 * stores one of three things: an error, the exam-mode record flag, or a result with a bumped
 * revision. sendReport posts the report form's trimmed texts, and on success closes the form and
 * emits reported.
 */
#include "education/exercise_card_state.h"

#include "api/json_read.h"
#include "core/session.h"
#include "education_api/exercise_api.h"
#include "platform/async.h"

#include <QRegularExpression>
#include <limits>

namespace vantrel::education {

namespace read = api::read;
using api::Json;

namespace {

// The type must match the Latin-1 literal exactly.
bool isType(const Exercise& e, const char* type) {
    return e.type == QLatin1String(type);
}

} // namespace

ExerciseCardState::ExerciseCardState(Exercise exercise, std::shared_ptr<core::Session> session,
                                     QObject* parent)
    : QObject(parent), m_exercise(std::move(exercise)), m_session(std::move(session)) {
    // The blank inputs are made once, for the exercise as first shown; none for more than a card
    // offers.
    if (const int n = blankCount(m_exercise); n <= kMostBlanks) {
        for (int i = 0; i < n; ++i)
            m_blankTexts.append(QString());
    } else if (isType(m_exercise, "fill")) {
        // Only fill exercises get the note. Take a fill exercise counting 60 blanks: it gets no
        // inputs, and the note reads 60 against 50. Any other type with too many blanks gets
        // neither inputs nor a note.
        m_blanksNote =
            QStringLiteral("本题共 %1 空，超出卡片可作答的 %2 空，请向老师提问").arg(n).arg(kMostBlanks);
    }
}

// validate and answer follow the new type at once, while m_blankTexts keeps its first size.
void ExerciseCardState::setExercise(Exercise exercise) {
    m_exercise = std::move(exercise);
    emit changed();
}

void ExerciseCardState::setLocked(bool locked) {
    // The early return keeps an unchanged flag from emitting changed.
    if (m_locked == locked)
        return;
    m_locked = locked;
    emit changed();
}

int ExerciseCardState::blankCount(const Exercise& exercise) {
    const Json& blanks = read::at(exercise.content, "blanks");
    // The clamp keeps the casts to int in range, and a negative "blanks" becomes 0. So "blanks":
    // -3 gives 0, and "blanks": 5 gives 5.
    constexpr qint64 most = std::numeric_limits<int>::max();
    if (blanks.is_number_integer())
        return static_cast<int>(qBound<qint64>(0, toInt(blanks), most));
    const Json& answer = read::at(exercise.content, "answer");
    // An "answer" list of 3 gives 3 blanks, whatever the stem shows.
    if (answer.is_array())
        return static_cast<int>(qMin<size_t>(answer.size(), size_t(most)));
    // Each run of two or more underscores counts once: "a __ b ____ c" gives 2. A stem with no
    // runs, or with no stem at all, still gives 1.
    static const QRegularExpression runs(QStringLiteral("_{2,}"));
    const QString stem = read::optText(exercise.content, "stem").value_or(QString());
    int n = 0;
    for (auto it = runs.globalMatch(stem); it.hasNext(); it.next())
        ++n;
    return qMax(1, n);
}

// ---- input ----------------------------------------------------------------------------------

void ExerciseCardState::chooseOption(const QString& key) {
    if (m_locked)
        return;
    m_chosenOption = key;
    emit changed();
}

void ExerciseCardState::tickOption(const QString& key, bool ticked) {
    if (m_locked)
        return;
    // A key is never added twice, and unticking removes every copy. The list keeps the order of
    // ticking.
    if (ticked && !m_chosenOptions.contains(key))
        m_chosenOptions.append(key);
    else if (!ticked)
        m_chosenOptions.removeAll(key);
    emit changed();
}

void ExerciseCardState::setVerdict(bool verdict) {
    if (m_locked)
        return;
    m_verdict = verdict;
    emit changed();
}

void ExerciseCardState::setBlankText(int index, const QString& text) {
    // An index outside the inputs made at construction is ignored. No changed is emitted for typed
    // text.
    if (m_locked || index < 0 || index >= m_blankTexts.size())
        return;
    m_blankTexts[index] = text;
}

void ExerciseCardState::setAnswerText(const QString& text) {
    if (m_locked)
        return;
    m_answerText = text;
}

// ---- checking and submitting ----------------------------------------------------------------

std::optional<QString> ExerciseCardState::validate() const {
    const Exercise& e = m_exercise;
    // Only the listed types are checked. A type not named here passes with any input.
    if (isType(e, "single") && !m_chosenOption)
        return QStringLiteral("请选择一个选项");
    if (isType(e, "multiple") && m_chosenOptions.isEmpty())
        return QStringLiteral("请至少选择一个选项");
    if (isType(e, "judge") && !m_verdict)
        return QStringLiteral("请选择「对」或「错」");
    if (isType(e, "fill")) {
        // A fill exercise with too many blanks always fails here, so it can never be submitted.
        if (m_blanksNote)
            return m_blanksNote;
        for (const QString& text : m_blankTexts)
            if (text.trimmed().isEmpty())
                return QStringLiteral("请填写所有空");
    }
    if ((isType(e, "short") || isType(e, "steps")) && m_answerText.trimmed().isEmpty())
        return QStringLiteral("请输入答案");
    return std::nullopt;
}

Json ExerciseCardState::answer() const {
    const Exercise& e = m_exercise;
    if (isType(e, "single"))
        return m_chosenOption ? Json(api::sstr(*m_chosenOption)) : Json();
    if (isType(e, "multiple")) {
        Json keys = Json::array();
        for (const QString& key : m_chosenOptions)
            keys.push_back(api::sstr(key));
        return keys;
    }
    if (isType(e, "judge"))
        return m_verdict ? Json(*m_verdict) : Json();
    // Blank texts are trimmed and empty ones dropped, so ["a", "c"] is posted for ["a", " ", "c"].
    // validate already rejects such empties before submit.
    if (isType(e, "fill")) {
        Json texts = Json::array();
        for (const QString& text : m_blankTexts)
            if (!text.trimmed().isEmpty())
                texts.push_back(api::sstr(text.trimmed()));
        return texts;
    }
    // Every type not handled above posts the trimmed free text.
    return Json(api::sstr(m_answerText.trimmed()));
}

QCoro::Task<> ExerciseCardState::submit() {
    // Validation comes before the lock check, so a locked card with empty input still shows an
    // error.
    if (const std::optional<QString> problem = validate()) {
        m_error = problem;
        emit changed();
        co_return;
    }
    // An exam answer that was already recorded is not sent again.
    if (m_locked || m_examRecorded)
        co_return;
    m_submitting = true;
    m_error.reset();
    emit changed();

    // The id is taken before the await, so the request uses the exercise as it was at submit time.
    const qint64 id = m_exercise.id;
    // An answer is what the user gave: it is sent to its end even when the card goes.
    QCoro::Task<Outcome<ExerciseResult>> call =
        settle(this, ExerciseApi::submit(*m_session->api(), id, answer()));
    Outcome<ExerciseResult> result = co_await call;
    if (!result) {
        m_error = QStringLiteral("提交失败：") + result.error();
    } else if (m_exercise.examMode) {
        // Exam mode only records the answer; the verdict comes with the paper's report.
        m_examRecorded = true;
    } else {
        m_result = std::move(result).value();
        // The revision lets ExerciseCard tell a new result from one it already shows, even when
        // the two are equal.
        ++m_resultRevision;
    }
    m_submitting = false;
    emit changed();
}

// ---- reporting ------------------------------------------------------------------------------

void ExerciseCardState::setReportOpen(bool open) {
    if (m_reportOpen == open)
        return;
    m_reportOpen = open;
    emit changed();
}

QCoro::Task<> ExerciseCardState::sendReport() {
    // m_reporting stops a second report while one is in flight.
    if (m_locked || m_reporting)
        co_return;
    m_reporting = true;
    emit changed();

    const qint64 id = m_exercise.id;
    const QString detail = m_reportDetail.trimmed();
    const QString reason = m_reportReason.trimmed();
    QCoro::Task<Outcome<qint64>> call =
        settle(this, ExerciseApi::flag(*m_session->api(), id, detail, reason));
    const Outcome<qint64> flagged = co_await call;
    m_reporting = false;
    if (!flagged) {
        // A failed report writes the same m_error that submit uses, so it shows in the card's
        // error line.
        m_error = QStringLiteral("上报失败：") + flagged.error();
        emit changed();
        co_return;
    }
    // The texts stay in the form for another report.
    m_reportOpen = false;
    emit changed();
    // The notice is emitted after changed, once the closed form has been signalled.
    emit reported(QStringLiteral("已上报，等待老师审核"));
}

QString ExerciseCardState::askText() const {
    // For id 42 the text is the request line with the stem, then a line break, then "[[EX:42]]".
    return QStringLiteral("请详细讲解这道题：") + m_exercise.stem() + QLatin1Char('\n') +
           QStringLiteral("[[EX:") + QString::number(m_exercise.id) + QStringLiteral("]]");
}

} // namespace vantrel::education
