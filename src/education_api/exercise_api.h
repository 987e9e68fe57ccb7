#pragma once

// The education edition's calls to the tenant server: exercises of a message, answering and
// reporting one exercise, papers and exams, the question bank, the diagnosis, the wrong-answer
// book, the review queue of reported exercises and the learning dashboard with its history.
//
// Each operation makes exactly one JSON call through ApiClient::apiGet or ApiClient::apiPost, so
// HTTP errors (ApiError, a 401 signing the session out) and network failures reach the caller
// unchanged. A reply that lacks the expected map or key gives the empty result; a reply whose
// shape cannot be read where a map is required fails with api::FormatError.

#include "education_api/education_records.h"

#include <QList>
#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

namespace vantrel::api {
class ApiClient;
}

namespace vantrel::education {

class ExerciseApi {
public:
    using ApiClient = api::ApiClient;

    // GET /exercise/by-message/<id>: the reply's "exercises"; empty when it is not a list.
    static QCoro::Task<QList<Exercise>> byMessage(ApiClient& api, qint64 messageId);
    // GET /exercise/<id>: the reply's "exercise"; none when missing or null, fails when not a map.
    static QCoro::Task<std::optional<Exercise>> byId(ApiClient& api, qint64 id);
    // POST /exercise/<id>/submit {"answer"}: a reply that is not a map fails.
    static QCoro::Task<ExerciseResult> submit(ApiClient& api, qint64 id, Json answer);
    // POST /exercise/<id>/flag with "reason" then "detail", each only when not empty. Gives the
    // report's id: an integer as is, a decimal text read, anything else 0.
    static QCoro::Task<qint64> flag(ApiClient& api, qint64 id, QString detail, QString reason);

    // The paper, exam, diagnosis and wrong-answer actions accept a reply only when it is a map
    // whose "ok" is the literal true; otherwise they give none (or false).
    static QCoro::Task<std::optional<Json>> paper(ApiClient& api, qint64 paperId); // also needs "paper"
    static QCoro::Task<std::optional<Json>> startExam(ApiClient& api, qint64 paperId);
    static QCoro::Task<std::optional<Json>> submitPaper(ApiClient& api, qint64 paperId);
    // "exerciseIds" in the caller's order.
    static QCoro::Task<std::optional<Json>> addFromBank(ApiClient& api, qint64 paperId,
                                                        QList<qint64> exerciseIds);

    static QCoro::Task<QList<Exercise>> bank(ApiClient& api);          // GET /exercise/bank, no query
    static QCoro::Task<std::optional<Json>> diagnosis(ApiClient& api); // the "report" map
    static QCoro::Task<std::optional<Json>> startDiagnosis(ApiClient& api);

    static QCoro::Task<QList<WrongQuestion>> wrongQuestions(ApiClient& api);
    static QCoro::Task<bool> resolveWrong(ApiClient& api, qint64 id);

    // The pending reports of the review queue.
    static QCoro::Task<QList<ExerciseFlag>> flags(ApiClient& api);
    // {"action"} plus "correction" when one is given; the reply map, else an empty map.
    static QCoro::Task<Json> review(ApiClient& api, qint64 flagId, QString action,
                                    std::optional<Json> correction = std::nullopt);

    // The dashboard filter: "subject", "grade", "track" in this order, each only when not empty.
    static QCoro::Task<LearningProgress> progress(ApiClient& api, QString grade,
                                                  std::optional<QString> subject = std::nullopt,
                                                  std::optional<QString> track = std::nullopt);
    static QCoro::Task<QList<RecommendSuggestion>> recommend(ApiClient& api, QString grade,
                                                             std::optional<QString> subject = std::nullopt,
                                                             std::optional<QString> track = std::nullopt);
    // One page of 20 attempts from `offset`: "offset", "limit", "onlyWrong" (when set), then the
    // dashboard filter.
    static QCoro::Task<HistoryPage> history(ApiClient& api, QString grade, qint64 offset, bool onlyWrong,
                                            std::optional<QString> subject = std::nullopt,
                                            std::optional<QString> track = std::nullopt);

    static constexpr int historyPageSize = 20;
};

} // namespace vantrel::education
