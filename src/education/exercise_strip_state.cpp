/*
 * Holds one message's exercises and derives what its strip shows. Exercises come from the message
 * payload when it has any; otherwise assistant messages make one server request by message id.
 * start() is the first call and setMessage() handles later updates. m_loadedOnce limits the strip
 * to one request, and m_generation lets a payload arriving mid-request drop the late reply. Each
 * state change emits changed(), after which the view reads display() and paperId().
 */
#include "education/exercise_strip_state.h"

#include "core/session.h"
#include "education_api/exercise_api.h"
#include "platform/async.h"

namespace vantrel::education {

ExerciseStripState::ExerciseStripState(api::Message message, std::shared_ptr<core::Session> session,
                                       QObject* parent)
    : QObject(parent), m_message(std::move(message)), m_session(std::move(session)) {}

// Skips entries that are not objects and exercises whose parsed id is zero or below. An empty
// payload yields an empty list.
QList<Exercise> ExerciseStripState::payloadExercises(const api::Message& message) {
    QList<Exercise> out;
    for (const api::Json& map : message.exercises) {
        if (!map.is_object())
            continue;
        Exercise e = Exercise::fromJson(map);
        if (e.id > 0)
            out.append(std::move(e));
    }
    return out;
}

// Returns false and changes nothing when the payload has no usable exercise. Otherwise the payload
// wins: no request starts later, any spinner ends, and the generation bump makes an in-flight load
// discard its reply.
bool ExerciseStripState::takePayload(const api::Message& message) {
    QList<Exercise> exercises = payloadExercises(message);
    if (exercises.isEmpty())
        return false;
    m_exercises = std::move(exercises);
    m_loadedOnce = true;
    m_loading = false;
    ++m_generation;
    return true;
}

void ExerciseStripState::start() {
    if (takePayload(m_message)) {
        emit changed();
        return;
    }
    // Only assistant messages load from the server. Other roles without a payload stay at Nothing.
    if (m_message.role == QLatin1String("assistant"))
        load();
}

void ExerciseStripState::setMessage(const api::Message& message) {
    m_message = message;
    // A streamed reply's exercises arrive with its end: an empty strip takes them from the
    // payload, without asking the server.
    if (m_exercises.isEmpty() && takePayload(message)) {
        emit changed();
        return;
    }
    // Loads only when no load has begun, the strip is still empty, and the message is an assistant
    // reply with a positive id.
    if (!m_loadedOnce && m_exercises.isEmpty() && message.id && *message.id > 0 &&
        message.role == QLatin1String("assistant"))
        load();
}

QCoro::Task<> ExerciseStripState::load() {
    if (m_loadedOnce)
        co_return;
    // Set first, so that a message without an id yet is never asked for later by this strip.
    m_loadedOnce = true;
    if (!m_message.id || *m_message.id <= 0)
        co_return;
    m_loading = true;
    emit changed();
    // takePayload also increments m_generation. If a payload lands before the reply, the numbers
    // differ and the reply is dropped without touching m_loading, which takePayload already
    // cleared.
    const int generation = ++m_generation;
    const qint64 id = *m_message.id;
    QCoro::Task<Outcome<QList<Exercise>>> call =
        settle(this, ExerciseApi::byMessage(m_session->api()->with(this), id));
    Outcome<QList<Exercise>> loaded = co_await call;
    if (generation != m_generation)
        co_return;
    if (loaded) // a failure is silent: the strip stays empty, and is not retried
        m_exercises = std::move(loaded).value();
    m_loading = false;
    emit changed();
}

ExerciseStripState::Display ExerciseStripState::display() const {
    // An empty list shows Spinner while loading and Nothing otherwise. A non-empty list is Paper
    // when every exercise shares one paper, else Chip.
    if (m_exercises.isEmpty())
        return m_loading ? Display::Spinner : Display::Nothing;
    if (paperId())
        return Display::Paper;
    return Display::Chip;
}

// Papers 7, 7, 7 give 7. Papers 7, 7, 9, or a first exercise without a paper, give nullopt. A
// later exercise with no paper also compares unequal to 7, so it gives nullopt as well.
std::optional<qint64> ExerciseStripState::paperId() const {
    if (m_exercises.isEmpty() || !m_exercises.first().paperId)
        return std::nullopt;
    const qint64 paper = *m_exercises.first().paperId;
    for (const Exercise& e : m_exercises)
        if (e.paperId != paper)
            return std::nullopt;
    return paper;
}

} // namespace vantrel::education
