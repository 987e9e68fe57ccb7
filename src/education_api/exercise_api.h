#pragma once

// The education edition's calls to the tenant server: exercises of a message, answering and
// reporting one exercise, papers and exams, the question bank, the diagnosis, the wrong-answer
// book, the review queue of reported exercises and the learning dashboard with its history.
//
// Each operation makes exactly one JSON call (call_shapes.h) through the client view it is given
// (an ApiClient, or one bound to an owner with ApiClient::with), so HTTP errors (ApiError, a 401
// signing the session out) and network failures reach the caller unchanged. A reply that lacks
// the expected map or key gives the empty result; a reply whose shape cannot be read where a map
// is required fails with api::FormatError.

#include "education_api/education_records.h"

#include <QList>
#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

namespace vantrel::api {
class Endpoints;
}

namespace vantrel::education {

class ExerciseApi {
public:
    // The client view a call is sent through, taken by value: it may be a temporary.
    using Client = api::Endpoints;

    // GET /exercise/by-message/<id>: the reply's "exercises"; empty when it is not a list.
    static QCoro::Task<QList<Exercise>> byMessage(Client api, qint64 messageId);
    // GET /exercise/<id>: the reply's "exercise"; none when missing or null, fails when not a map.
    static QCoro::Task<std::optional<Exercise>> byId(Client api, qint64 id);
    // POST /exercise/<id>/submit {"answer"}: a reply that is not a map fails.
    static QCoro::Task<ExerciseResult> submit(Client api, qint64 id, Json answer);
    // POST /exercise/<id>/flag with "reason" then "detail", each only when not empty. Gives the
    // report's id: an integer as is, a decimal text read, anything else 0.
    static QCoro::Task<qint64> flag(Client api, qint64 id, QString detail, QString reason);

    // The paper, exam, diagnosis and wrong-answer actions accept a reply only when it is a map
    // whose "ok" is the literal true; otherwise they give none (or false).
    static QCoro::Task<std::optional<Json>> paper(Client api, qint64 paperId); // also needs "paper"
    static QCoro::Task<std::optional<Json>> startExam(Client api, qint64 paperId);
    static QCoro::Task<std::optional<Json>> submitPaper(Client api, qint64 paperId);
    // "exerciseIds" in the caller's order.
    static QCoro::Task<std::optional<Json>> addFromBank(Client api, qint64 paperId,
                                                        QList<qint64> exerciseIds);

    static QCoro::Task<QList<Exercise>> bank(Client api);          // GET /exercise/bank, no query
    static QCoro::Task<std::optional<Json>> diagnosis(Client api); // the "report" map
    static QCoro::Task<std::optional<Json>> startDiagnosis(Client api);

    static QCoro::Task<QList<WrongQuestion>> wrongQuestions(Client api);
    static QCoro::Task<bool> resolveWrong(Client api, qint64 id);

    // The pending reports of the review queue.
    static QCoro::Task<QList<ExerciseFlag>> flags(Client api);
    // {"action"} plus "correction" when one is given; the reply map, else an empty map.
    static QCoro::Task<Json> review(Client api, qint64 flagId, QString action,
                                    std::optional<Json> correction = std::nullopt);

    // The dashboard filter: "subject", "grade", "track" in this order, each only when not empty.
    static QCoro::Task<LearningProgress> progress(Client api, QString grade,
                                                  std::optional<QString> subject = std::nullopt,
                                                  std::optional<QString> track = std::nullopt);
    static QCoro::Task<QList<RecommendSuggestion>> recommend(Client api, QString grade,
                                                             std::optional<QString> subject = std::nullopt,
                                                             std::optional<QString> track = std::nullopt);
    // One page of 20 attempts from `offset`: "offset", "limit", "onlyWrong" (when set), then the
    // dashboard filter.
    static QCoro::Task<HistoryPage> history(Client api, QString grade, qint64 offset, bool onlyWrong,
                                            std::optional<QString> subject = std::nullopt,
                                            std::optional<QString> track = std::nullopt);

    static constexpr int historyPageSize = 20;
};

} // namespace vantrel::education
