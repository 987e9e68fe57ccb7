/*
 * Holds the review queue's state and each card's state. FlagReviewDialogState loads the pending
 * reports once. Its review() sends one decision; on a confirmed reply it removes that report and
 * emits changed() and a notice. FlagItemState turns a card's button press into a call to its
 * Review callback. When approving with the form open, it attaches a correction built from the
 * form. Failures reach the interface only through notice() or the stored error text.
 */
#include "education/flag_review_dialog_state.h"

#include "api/json_read.h"
#include "core/session.h"
#include "education_api/exercise_api.h"
#include "education_api/labels.h"
#include "platform/async.h"

namespace vantrel::education {

namespace read = api::read;
using api::Json;

FlagReviewDialogState::FlagReviewDialogState(std::shared_ptr<core::Session> session, QObject* parent)
    : QObject(parent), m_session(std::move(session)) {}

// A second call does nothing, even after a failure, so a failed load is never retried.
void FlagReviewDialogState::load() {
    if (m_loadStarted)
        return;
    m_loadStarted = true;
    const std::shared_ptr<api::ApiClient> client = m_session->api();
    // Both callbacks hold a copy of the client's shared pointer for as long as they exist.
    whenDone(
        ExerciseApi::flags(client->with(this)), this,
        [this, client](QList<ExerciseFlag> items) {
            m_items = std::move(items);
            m_loading = false;
            emit changed();
        },
        [this, client](std::exception_ptr error) {
            m_error = QStringLiteral("加载审核队列失败：") + errorText(error);
            m_loading = false;
            emit changed();
        });
}

QCoro::Task<bool> FlagReviewDialogState::review(ExerciseFlag report, QString action,
                                                std::optional<Json> correction) {
    const qint64 id = report.id;
    // A review is the teacher's decision: it is sent to its end even when the dialog goes.
    QCoro::Task<Outcome<Json>> call =
        settle(this, ExerciseApi::review(*m_session->api(), id, action, std::move(correction)));
    const Outcome<Json> reply = co_await call;
    // Only a reply with "ok" true is a decision taken; anything else is a failure in the server's
    // words where it gave some.
    QString failure = reply ? QString() : reply.error();
    // A reply counts only if it is an object whose "ok" flag is true. For example,
    // {"ok":false,"error":"x"} gives the failure "x", and a reply with neither error nor message
    // gives "服务器未确认".
    if (reply && !(reply->is_object() && read::flag(reply.value(), "ok")))
        failure = read::optText(reply.value(), {"error", "message"}).value_or(QStringLiteral("服务器未确认"));
    if (!failure.isEmpty()) {
        emit notice(QStringLiteral("操作失败：") + failure);
        co_return false;
    }
    // Removal is by id, so every entry with that report id leaves together.
    m_items.removeIf([id](const ExerciseFlag& f) { return f.id == id; });
    emit changed();
    // Any action other than "approve" is announced as rejected.
    emit notice(action == QLatin1String("approve") ? QStringLiteral("已通过") : QStringLiteral("已驳回"));
    co_return true;
}

// ---- one card -------------------------------------------------------------------------------

FlagItemState::FlagItemState(ExerciseFlag report, Review onReview, QObject* parent)
    : QObject(parent), m_report(std::move(report)), m_onReview(std::move(onReview)) {}

void FlagItemState::toggleForm() {
    m_formOpen = !m_formOpen;
    emit changed();
}

// Both JSON fields must parse before any output is built, and the first failure is returned as
// text. The four text fields are trimmed, so " single " is sent as "single".
std::variant<Json, QString> FlagItemState::correction() const {
    const std::optional<Json> decodedContent = api::parseJson(content);
    if (!decodedContent)
        return QStringLiteral("content 不是有效的 JSON");
    const std::optional<Json> decodedCorrect = api::parseJson(correct);
    if (!decodedCorrect)
        return QStringLiteral("correct 不是有效的 JSON");
    Json out = Json::object();
    out["type"] = api::sstr(type.trimmed());
    out["subject"] = api::sstr(subject.trimmed());
    out["knowledgePoint"] = api::sstr(knowledgePoint.trimmed());
    out["difficulty"] = api::sstr(difficulty.trimmed());
    out["content"] = *decodedContent;
    out["correct"] = *decodedCorrect;
    return out;
}

QCoro::Task<> FlagItemState::approve() {
    // While busy, a second approve returns at once. A JSON error returns before busy is set, so
    // the buttons stay enabled.
    if (m_busy)
        co_return;
    std::optional<Json> fix;
    if (m_formOpen) {
        std::variant<Json, QString> built = correction();
        if (const QString* failure = std::get_if<QString>(&built)) {
            emit notice(QStringLiteral("修正版 JSON 解析失败：") + *failure);
            co_return;
        }
        fix = std::get<Json>(std::move(built));
    }
    m_busy = true;
    emit changed();
    const QString action = QStringLiteral("approve");
    QCoro::Task<Outcome<bool>> call = settle(this, m_onReview(m_report, action, std::move(fix)));
    // The result is awaited only so that busy is cleared afterwards. The outcome is announced by
    // the queue's own notice.
    co_await call;
    m_busy = false;
    emit changed();
}

QCoro::Task<> FlagItemState::reject() {
    // Reject sends no correction and never sets busy.
    const QString action = QStringLiteral("reject");
    QCoro::Task<bool> call = m_onReview(m_report, action, std::nullopt);
    co_await std::move(call);
}

QString FlagItemState::heading(const ExerciseFlag& report) {
    return subjLabel(report.subject) + QStringLiteral(" · ") + typeLabel(report.type);
}

} // namespace vantrel::education
