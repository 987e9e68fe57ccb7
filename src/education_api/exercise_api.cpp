/*
 * Each operation builds one Request (path, optional query, JSON body), sends it through call, and
 * passes the pending reply to api::readReply with a reader that shapes the reply into the declared
 * result. The helpers are the shared parts. accepted and acceptedReply gate the action replies,
 * listUnder makes the list readers, exercisePath and paperPath build paths, and educationQuery and
 * addFilter build queries. No state is kept between calls, so operations can be made in any order.
 */
#include "education_api/exercise_api.h"

#include "api/api_client.h"
#include "api/call_shapes.h"
#include "api/json_read.h"
#include "api/request.h"

namespace vantrel::education {

namespace read = api::read;
using api::Query;
using api::Request;
using api::segment;

namespace {

// A reply that an action accepted: a map whose "ok" is the literal true.
bool accepted(const Json& reply) {
    return reply.is_object() && read::flag(reply, "ok");
}

// The whole reply when it was accepted, else none.
std::optional<Json> acceptedReply(const Json& reply) {
    // The whole map is passed on, not one key, so callers read whatever fields the accepted reply
    // carries.
    if (!accepted(reply))
        return std::nullopt;
    return reply;
}

// The list of records under `key` of a map reply; empty when the reply is not a map or the key
// holds no list. An item that is not a map fails.
template <typename T> auto listUnder(const char* key, QString what) {
    // The key is captured as a bare pointer and the reader outlives listUnder, so it must point to
    // storage that lasts; every caller passes a string literal.
    return [key, what](const Json& reply) -> QList<T> {
        const Json& items = read::at(reply, key);
        // A missing key or a non-list value gives an empty list here, while recordsOf would throw;
        // items that are not maps still throw inside recordsOf.
        if (!items.is_array())
            return {};
        return recordsOf<T>(items, what);
    };
}

// The rest is appended unchanged after the id segment, so it must begin with '/', as "/submit" and
// "/flag" do.
QString exercisePath(qint64 id, const char* rest = "") {
    return QStringLiteral("/exercise/") + segment(id) + QLatin1String(rest);
}

// Paper routes sit one level under /exercise/, so the same rule holds: rest starts with '/'.
QString paperPath(qint64 paperId, const char* rest = "") {
    return QStringLiteral("/exercise/paper/") + segment(paperId) + QLatin1String(rest);
}

// The education endpoints read their query values as URI components.
Query educationQuery() {
    // A fresh query is made for every request; flags, progress, recommend and history all start
    // from this one.
    return Query(Query::Encoding::UriComponent);
}

// The dashboard filter: subject, grade, track, each only when given and not empty.
Query& addFilter(Query& query, const QString& grade, const std::optional<QString>& subject,
                 const std::optional<QString>& track) {
    // Subject, then grade, then track fixes the key order in the query. Grade is a plain QString,
    // so an empty grade stands for no grade.
    if (subject && !subject->isEmpty())
        query.add(QStringLiteral("subject"), *subject);
    if (!grade.isEmpty())
        query.add(QStringLiteral("grade"), grade);
    if (track && !track->isEmpty())
        query.add(QStringLiteral("track"), *track);
    // The same query is returned, so progress and recommend can build it inline inside
    // Request::get.
    return query;
}

QCoro::Task<Json> call(const api::Endpoints& api, const Request& request) {
    // Every operation here goes through this one call, which passes the view's client and owner to
    // jsonCall.
    return api::jsonCall(api.client(), request, api.owner());
}

} // namespace

QCoro::Task<QList<Exercise>> ExerciseApi::byMessage(Client api, qint64 messageId) {
    const Request request = Request::get(QStringLiteral("/exercise/by-message/") + segment(messageId));
    return api::readReply(call(api, request), listUnder<Exercise>("exercises", QStringLiteral("习题")));
}

QCoro::Task<std::optional<Exercise>> ExerciseApi::byId(Client api, qint64 id) {
    return api::readReply(call(api, Request::get(exercisePath(id))), [](const Json& reply) {
        const Json& exercise = read::at(reply, "exercise");
        // A null "exercise" gives none, while a present value of the wrong kind fails below, so an
        // empty reply is told apart from a malformed one.
        if (exercise.is_null())
            return std::optional<Exercise>();
        if (!exercise.is_object())
            throw api::FormatError(QStringLiteral("无法读取习题：不是对象"));
        return std::optional<Exercise>(Exercise::fromJson(exercise));
    });
}

QCoro::Task<ExerciseResult> ExerciseApi::submit(Client api, qint64 id, Json answer) {
    Json body = Json::object();
    // The answer is sent exactly as given; its shape for each exercise type is up to the caller.
    body["answer"] = std::move(answer);
    return api::readReply(
        call(api, Request::post(exercisePath(id, "/submit"), std::move(body))), [](const Json& reply) {
            // Unlike the list readers, a non-map reply fails here instead of giving a default
            // verdict.
            if (!reply.is_object())
                throw api::FormatError(QStringLiteral("无法读取作答结果：服务器回复不是对象"));
            return ExerciseResult::fromJson(reply);
        });
}

QCoro::Task<qint64> ExerciseApi::flag(Client api, qint64 id, QString detail, QString reason) {
    Json body = Json::object();
    // The parameters come as detail then reason, but the body is written reason first; an empty
    // string leaves its key out.
    if (!reason.isEmpty())
        body["reason"] = api::sstr(reason);
    if (!detail.isEmpty())
        body["detail"] = api::sstr(detail);
    return api::readReply(call(api, Request::post(exercisePath(id, "/flag"), std::move(body))),
                          [](const Json& reply) -> qint64 {
                              // An integer as is; a decimal text read; anything else (17.0 included)
                              // gives 0.
                              const Json& flagId = read::at(reply, "flagId");
                              // Only a JSON integer is taken directly: 17.0 is a float and falls
                              // through to 0, "42" is read as 42, and text that is not a decimal
                              // integer gives 0.
                              if (flagId.is_number_integer())
                                  return toInt(flagId);
                              if (flagId.is_string())
                                  return read::intOf(flagId).value_or(0);
                              return 0;
                          });
}

QCoro::Task<std::optional<Json>> ExerciseApi::paper(Client api, qint64 paperId) {
    return api::readReply(call(api, Request::get(paperPath(paperId))), [](const Json& reply) {
        // Both conditions must hold: an accepted reply with a null "paper" still gives none.
        if (!accepted(reply) || read::at(reply, "paper").is_null())
            return std::optional<Json>();
        return std::optional<Json>(reply);
    });
}

QCoro::Task<std::optional<Json>> ExerciseApi::startExam(Client api, qint64 paperId) {
    // An empty object is posted as the body; the exam start needs only the paper id in the path.
    return api::readReply(call(api, Request::post(paperPath(paperId, "/start-exam"), Json::object())),
                          acceptedReply);
}

QCoro::Task<std::optional<Json>> ExerciseApi::submitPaper(Client api, qint64 paperId) {
    return api::readReply(call(api, Request::post(paperPath(paperId, "/submit"), Json::object())),
                          acceptedReply);
}

QCoro::Task<std::optional<Json>> ExerciseApi::addFromBank(Client api, qint64 paperId,
                                                          QList<qint64> exerciseIds) {
    Json ids = Json::array();
    // Ids are sent in the caller's order, duplicates included; an empty list posts "exerciseIds":
    // [].
    for (qint64 id : exerciseIds)
        ids.push_back(id);
    Json body = Json::object();
    body["exerciseIds"] = std::move(ids);
    return api::readReply(call(api, Request::post(paperPath(paperId, "/add-from-bank"), std::move(body))),
                          acceptedReply);
}

QCoro::Task<QList<Exercise>> ExerciseApi::bank(Client api) {
    return api::readReply(call(api, Request::get(QStringLiteral("/exercise/bank"))),
                          listUnder<Exercise>("exercises", QStringLiteral("题库")));
}

QCoro::Task<std::optional<Json>> ExerciseApi::diagnosis(Client api) {
    return api::readReply(call(api, Request::get(QStringLiteral("/exercise/diagnosis"))),
                          [](const Json& reply) -> std::optional<Json> {
                              // A reply that is accepted but has no report map gives none, the
                              // same as a rejected reply.
                              if (!accepted(reply))
                                  return std::nullopt;
                              return read::optObject(reply, "report");
                          });
}

QCoro::Task<std::optional<Json>> ExerciseApi::startDiagnosis(Client api) {
    return api::readReply(
        call(api, Request::post(QStringLiteral("/exercise/diagnosis/start"), Json::object())), acceptedReply);
}

QCoro::Task<QList<WrongQuestion>> ExerciseApi::wrongQuestions(Client api) {
    return api::readReply(call(api, Request::get(QStringLiteral("/exercise/wrong-questions"))),
                          listUnder<WrongQuestion>("wrongQuestions", QStringLiteral("错题本")));
}

QCoro::Task<bool> ExerciseApi::resolveWrong(Client api, qint64 id) {
    const QString path =
        QStringLiteral("/exercise/wrong-questions/") + segment(id) + QStringLiteral("/resolve");
    // The result is true only for a map whose "ok" is true; any other reply, accepted shape or
    // not, gives false.
    return api::readReply(call(api, Request::post(path, Json::object())), accepted);
}

QCoro::Task<QList<ExerciseFlag>> ExerciseApi::flags(Client api) {
    const Request request =
        Request::get(QStringLiteral("/education/exercise-flags"),
                     educationQuery().add(QStringLiteral("status"), QStringLiteral("pending")));
    return api::readReply(call(api, request), listUnder<ExerciseFlag>("flags", QStringLiteral("审核队列")));
}

QCoro::Task<Json> ExerciseApi::review(Client api, qint64 flagId, QString action,
                                      std::optional<Json> correction) {
    const QString path =
        QStringLiteral("/education/exercise-flags/") + segment(flagId) + QStringLiteral("/review");
    Json body = Json::object();
    // The action text is sent as given and is not checked against any list of actions.
    body["action"] = api::sstr(action);
    // "correction" is added only when one is given, so a plain approval posts just {"action"}.
    if (correction)
        body["correction"] = std::move(*correction);
    return api::readReply(call(api, Request::post(path, std::move(body))),
                          [](const Json& reply) { return reply.is_object() ? reply : Json::object(); });
}

QCoro::Task<LearningProgress> ExerciseApi::progress(Client api, QString grade, std::optional<QString> subject,
                                                    std::optional<QString> track) {
    // The query lives in this frame because addFilter takes it by reference and Request::get reads
    // it at once.
    Query query = educationQuery();
    const Request request =
        Request::get(QStringLiteral("/learning/progress"), addFilter(query, grade, subject, track));
    return api::readReply(call(api, request), [](const Json& reply) {
        // When optObject yields none, the dashboard is read from an empty map, so every field and
        // list takes its default.
        return LearningProgress::fromJson(read::optObject(reply, "progress").value_or(Json::object()));
    });
}

QCoro::Task<QList<RecommendSuggestion>> ExerciseApi::recommend(Client api, QString grade,
                                                               std::optional<QString> subject,
                                                               std::optional<QString> track) {
    Query query = educationQuery();
    const Request request =
        Request::get(QStringLiteral("/learning/recommend"), addFilter(query, grade, subject, track));
    return api::readReply(call(api, request),
                          listUnder<RecommendSuggestion>("suggestions", QStringLiteral("推荐练习")));
}

QCoro::Task<HistoryPage> ExerciseApi::history(Client api, QString grade, qint64 offset, bool onlyWrong,
                                              std::optional<QString> subject, std::optional<QString> track) {
    Query query = educationQuery();
    // The limit is always historyPageSize. For example, offset 40 asks for the third page,
    // attempts 41 to 60.
    query.add(QStringLiteral("offset"), offset).add(QStringLiteral("limit"), historyPageSize);
    // When onlyWrong is false the key is left out rather than sent as "0".
    if (onlyWrong)
        query.add(QStringLiteral("onlyWrong"), QStringLiteral("1"));
    // The filter keys follow the paging keys, in the order addFilter fixes.
    addFilter(query, grade, subject, track);
    return api::readReply(
        call(api, Request::get(QStringLiteral("/learning/history"), query)),
        [](const Json& reply) { return HistoryPage::fromJson(reply.is_object() ? reply : Json::object()); });
}

} // namespace vantrel::education
