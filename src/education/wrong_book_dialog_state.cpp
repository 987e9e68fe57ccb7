/*
 * Holds the data and server calls behind the wrong-answer book and bank compose. Each request goes
 * through whenDone with the state object as context. Its callbacks store the result, update the
 * loading, composing or error fields, and emit changed, or emit redoReady or added when there is
 * something to open or announce. Every callback holds a copy of the client's shared pointer, which
 * keeps the client alive for as long as the callback exists. Failures of resolve and redo are
 * dropped silently, while failures of load and compose become the error text.
 */
#include "education/wrong_book_dialog_state.h"

#include "api/json_read.h"
#include "core/session.h"
#include "education_api/exercise_api.h"
#include "education_api/labels.h"
#include "platform/async.h"

namespace vantrel::education {

namespace read = api::read;

// ---- the wrong-answer book ------------------------------------------------------------------

WrongBookDialogState::WrongBookDialogState(std::shared_ptr<core::Session> session, QObject* parent)
    : QObject(parent), m_session(std::move(session)) {}

void WrongBookDialogState::load() {
    // Only the first call fetches; later calls, including the one from every showEvent, return at
    // once, even after a failure.
    if (m_loadStarted)
        return;
    m_loadStarted = true;
    const std::shared_ptr<api::ApiClient> client = m_session->api();
    whenDone(
        ExerciseApi::wrongQuestions(client->with(this)), this,
        [this, client](QList<WrongQuestion> entries) {
            m_entries = std::move(entries);
            m_loading = false;
            emit changed();
        },
        [this, client](std::exception_ptr error) {
            m_error = QStringLiteral("加载错题本失败：") + errorText(error);
            m_loading = false;
            emit changed();
        });
}

void WrongBookDialogState::resolve(qint64 id) {
    const std::shared_ptr<api::ApiClient> client = m_session->api();
    whenDone(
        ExerciseApi::resolveWrong(*client, id), this,
        [this, client, id](bool ok) {
            // A false reply leaves the entry in the list, as does a failed request.
            if (!ok)
                return;
            // The entry goes only after the server confirms. changed then makes the dialog delete
            // that entry's row.
            m_entries.removeIf([id](const WrongQuestion& w) { return w.id == id; });
            emit changed();
        },
        [client](std::exception_ptr) {});
}

void WrongBookDialogState::redo(qint64 exerciseId) {
    const std::shared_ptr<api::ApiClient> client = m_session->api();
    whenDone(
        ExerciseApi::byId(client->with(this), exerciseId), this,
        [this, client](std::optional<Exercise> exercise) {
            // A reply without an exercise emits nothing, so the click has no visible effect.
            if (exercise)
                emit redoReady(*exercise);
        },
        [client](std::exception_ptr) {});
}

QString WrongBookDialogState::title(const WrongQuestion& entry) {
    return entry.stem.isEmpty() ? QStringLiteral("(习题)") : entry.stem;
}

QString WrongBookDialogState::subtitle(const WrongQuestion& entry) {
    // With wrongCount 2 and attemptCount 3 this ends "· 错 2/3 次".
    return subjLabel(entry.subject) + QStringLiteral(" · ") + typeLabel(entry.type) +
           QStringLiteral(" · 错 ") + QString::number(entry.wrongCount) + QLatin1Char('/') +
           QString::number(entry.attemptCount) + QStringLiteral(" 次");
}

// ---- bank compose ---------------------------------------------------------------------------

BankComposeDialogState::BankComposeDialogState(std::shared_ptr<core::Session> session, qint64 paperId,
                                               QObject* parent)
    : QObject(parent), m_session(std::move(session)), m_paperId(paperId) {}

void BankComposeDialogState::load() {
    if (m_loadStarted)
        return;
    m_loadStarted = true;
    const std::shared_ptr<api::ApiClient> client = m_session->api();
    whenDone(
        ExerciseApi::bank(client->with(this)), this,
        [this, client](QList<Exercise> exercises) {
            m_exercises = std::move(exercises);
            m_loading = false;
            emit changed();
        },
        [this, client](std::exception_ptr error) {
            m_error = QStringLiteral("加载题库失败：") + errorText(error);
            m_loading = false;
            emit changed();
        });
}

void BankComposeDialogState::setChecked(qint64 id, bool checked) {
    // Asking for the state the id already has does nothing, so the selection never holds
    // duplicates and no extra changed is sent.
    if (checked == m_selected.contains(id))
        return;
    if (checked)
        m_selected.append(id);
    else
        m_selected.removeAll(id);
    emit changed();
}

void BankComposeDialogState::clear() {
    if (m_selected.isEmpty())
        return;
    // changed is emitted only when something was actually selected.
    m_selected.clear();
    emit changed();
}

void BankComposeDialogState::compose() {
    if (m_selected.isEmpty()) {
        // An empty selection never reaches the server; the error line in the list reports it
        // instead.
        m_error = QStringLiteral("请先勾选至少一道题");
        emit changed();
        return;
    }
    // One addition at a time: a second press while one runs would add the same exercises again.
    if (m_composing)
        return;
    m_composing = true;
    // This changed disables the compose button while the request runs.
    emit changed();
    const std::shared_ptr<api::ApiClient> client = m_session->api();
    whenDone(
        ExerciseApi::addFromBank(*client, m_paperId, m_selected), this,
        [this, client](std::optional<api::Json> reply) {
            // The selection is kept after a successful addition. A reply without a body re-enables
            // the button but announces nothing.
            m_composing = false;
            emit changed();
            if (reply)
                emit added(addedNotice(*reply));
        },
        [this, client](std::exception_ptr error) {
            m_composing = false;
            m_error = QStringLiteral("组卷失败：") + errorText(error);
            emit changed();
        });
}

QString BankComposeDialogState::title(const Exercise& exercise) {
    const QString stem = exercise.stem();
    return stem.isEmpty() ? QStringLiteral("(习题)") : stem;
}

QString BankComposeDialogState::subtitle(const Exercise& exercise) {
    QString text = subjLabel(exercise.subject) + QStringLiteral(" · ") + typeLabel(exercise.type);
    // The knowledge point is added only when present, so a subtitle can be just subject and type.
    if (!exercise.knowledgePoint.isEmpty())
        text += QStringLiteral(" · ") + exercise.knowledgePoint;
    return text;
}

QString BankComposeDialogState::addedNotice(const api::Json& reply) {
    // A count the reply lacks reads 0.
    return QStringLiteral("已追加 ") + QString::number(toInt(read::at(reply, "added"))) +
           QStringLiteral(" 题（去重 ") + QString::number(toInt(read::at(reply, "deduped"))) +
           QStringLiteral(" 题）到当前卷");
}

} // namespace vantrel::education
