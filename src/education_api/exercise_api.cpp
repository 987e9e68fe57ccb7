#include "education_api/exercise_api.h"

#include "api/api_client.h"
#include "api/json_read.h"

#include <QUrl>

namespace vantrel::education {

namespace read = api::read;
using api::ApiClient;

// Paths and bodies are built into named locals before they are awaited (GCC 12 rejects string
// literals and other temporaries inside a co_await expression).

namespace {

// A reply that an action accepted: a map whose "ok" is the literal true.
bool accepted(const Json& reply) {
    return reply.is_object() && read::flag(reply, "ok");
}

// The list of records under `key` of a map reply; empty when the reply is not a map or the key
// holds no list. An item that is not a map fails.
template <typename T> QList<T> listReply(const Json& reply, const char* key, const QString& what) {
    const Json& items = read::at(reply, key);
    if (!items.is_array())
        return {};
    return recordsOf<T>(items, what);
}

QString exercisePath(qint64 id, const char* rest = "") {
    return QStringLiteral("/exercise/") + QString::number(id) + QLatin1String(rest);
}

QString paperPath(qint64 paperId, const char* rest = "") {
    return QStringLiteral("/exercise/paper/") + QString::number(paperId) + QLatin1String(rest);
}

// "?key=value&…" in the order added; "" without pairs. Keys are fixed texts; values are encoded
// as URI components (ASCII letters, digits and - _ . ! ~ * ' ( ) stay, everything else is %XX).
class OrderedQuery {
public:
    OrderedQuery& add(const char* key, const QString& value) {
        m_text += (m_text.isEmpty() ? QLatin1Char('?') : QLatin1Char('&')) + QLatin1String(key) +
                  QLatin1Char('=') + QString::fromLatin1(QUrl::toPercentEncoding(value, "!*'()"));
        return *this;
    }
    // The dashboard filter: subject, grade, track, each only when given and not empty.
    OrderedQuery& addFilter(const QString& grade, const std::optional<QString>& subject,
                            const std::optional<QString>& track) {
        if (subject && !subject->isEmpty())
            add("subject", *subject);
        if (!grade.isEmpty())
            add("grade", grade);
        if (track && !track->isEmpty())
            add("track", *track);
        return *this;
    }
    QString text() const { return m_text; }

private:
    QString m_text;
};

} // namespace

QCoro::Task<QList<Exercise>> ExerciseApi::byMessage(ApiClient& api, qint64 messageId) {
    const QString path = QStringLiteral("/exercise/by-message/") + QString::number(messageId);
    const Json reply = co_await api.apiGet(path);
    co_return listReply<Exercise>(reply, "exercises", QStringLiteral("习题"));
}

QCoro::Task<std::optional<Exercise>> ExerciseApi::byId(ApiClient& api, qint64 id) {
    const QString path = exercisePath(id);
    const Json reply = co_await api.apiGet(path);
    const Json& exercise = read::at(reply, "exercise");
    if (exercise.is_null())
        co_return std::nullopt;
    if (!exercise.is_object())
        throw api::FormatError(QStringLiteral("无法读取习题：不是对象"));
    co_return Exercise::fromJson(exercise);
}

QCoro::Task<ExerciseResult> ExerciseApi::submit(ApiClient& api, qint64 id, Json answer) {
    const QString path = exercisePath(id, "/submit");
    Json body = Json::object();
    body["answer"] = std::move(answer);
    const Json reply = co_await api.apiPost(path, std::move(body));
    if (!reply.is_object())
        throw api::FormatError(QStringLiteral("无法读取作答结果：服务器回复不是对象"));
    co_return ExerciseResult::fromJson(reply);
}

QCoro::Task<qint64> ExerciseApi::flag(ApiClient& api, qint64 id, QString detail, QString reason) {
    const QString path = exercisePath(id, "/flag");
    Json body = Json::object();
    if (!reason.isEmpty())
        body["reason"] = api::sstr(reason);
    if (!detail.isEmpty())
        body["detail"] = api::sstr(detail);
    const Json reply = co_await api.apiPost(path, std::move(body));
    // An integer as is; a decimal text read; anything else (17.0 included) gives 0.
    const Json& flagId = read::at(reply, "flagId");
    if (flagId.is_number_integer())
        co_return toInt(flagId);
    if (flagId.is_string())
        co_return read::intOf(flagId).value_or(0);
    co_return 0;
}

QCoro::Task<std::optional<Json>> ExerciseApi::paper(ApiClient& api, qint64 paperId) {
    const QString path = paperPath(paperId);
    Json reply = co_await api.apiGet(path);
    if (!accepted(reply) || read::at(reply, "paper").is_null())
        co_return std::nullopt;
    co_return reply;
}

QCoro::Task<std::optional<Json>> ExerciseApi::startExam(ApiClient& api, qint64 paperId) {
    const QString path = paperPath(paperId, "/start-exam");
    Json reply = co_await api.apiPost(path, Json::object());
    if (!accepted(reply))
        co_return std::nullopt;
    co_return reply;
}

QCoro::Task<std::optional<Json>> ExerciseApi::submitPaper(ApiClient& api, qint64 paperId) {
    const QString path = paperPath(paperId, "/submit");
    Json reply = co_await api.apiPost(path, Json::object());
    if (!accepted(reply))
        co_return std::nullopt;
    co_return reply;
}

QCoro::Task<std::optional<Json>> ExerciseApi::addFromBank(ApiClient& api, qint64 paperId,
                                                          QList<qint64> exerciseIds) {
    const QString path = paperPath(paperId, "/add-from-bank");
    Json ids = Json::array();
    for (qint64 id : exerciseIds)
        ids.push_back(id);
    Json body = Json::object();
    body["exerciseIds"] = std::move(ids);
    Json reply = co_await api.apiPost(path, std::move(body));
    if (!accepted(reply))
        co_return std::nullopt;
    co_return reply;
}

QCoro::Task<QList<Exercise>> ExerciseApi::bank(ApiClient& api) {
    const QString path = QStringLiteral("/exercise/bank");
    const Json reply = co_await api.apiGet(path);
    co_return listReply<Exercise>(reply, "exercises", QStringLiteral("题库"));
}

QCoro::Task<std::optional<Json>> ExerciseApi::diagnosis(ApiClient& api) {
    const QString path = QStringLiteral("/exercise/diagnosis");
    const Json reply = co_await api.apiGet(path);
    if (!accepted(reply))
        co_return std::nullopt;
    co_return read::optObject(reply, "report");
}

QCoro::Task<std::optional<Json>> ExerciseApi::startDiagnosis(ApiClient& api) {
    const QString path = QStringLiteral("/exercise/diagnosis/start");
    Json reply = co_await api.apiPost(path, Json::object());
    if (!accepted(reply))
        co_return std::nullopt;
    co_return reply;
}

QCoro::Task<QList<WrongQuestion>> ExerciseApi::wrongQuestions(ApiClient& api) {
    const QString path = QStringLiteral("/exercise/wrong-questions");
    const Json reply = co_await api.apiGet(path);
    co_return listReply<WrongQuestion>(reply, "wrongQuestions", QStringLiteral("错题本"));
}

QCoro::Task<bool> ExerciseApi::resolveWrong(ApiClient& api, qint64 id) {
    const QString path =
        QStringLiteral("/exercise/wrong-questions/") + QString::number(id) + QStringLiteral("/resolve");
    const Json reply = co_await api.apiPost(path, Json::object());
    co_return accepted(reply);
}

QCoro::Task<QList<ExerciseFlag>> ExerciseApi::flags(ApiClient& api) {
    const QString path = QStringLiteral("/education/exercise-flags?status=pending");
    const Json reply = co_await api.apiGet(path);
    co_return listReply<ExerciseFlag>(reply, "flags", QStringLiteral("审核队列"));
}

QCoro::Task<Json> ExerciseApi::review(ApiClient& api, qint64 flagId, QString action,
                                      std::optional<Json> correction) {
    const QString path =
        QStringLiteral("/education/exercise-flags/") + QString::number(flagId) + QStringLiteral("/review");
    Json body = Json::object();
    body["action"] = api::sstr(action);
    if (correction)
        body["correction"] = std::move(*correction);
    Json reply = co_await api.apiPost(path, std::move(body));
    co_return reply.is_object() ? std::move(reply) : Json::object();
}

QCoro::Task<LearningProgress> ExerciseApi::progress(ApiClient& api, QString grade,
                                                    std::optional<QString> subject,
                                                    std::optional<QString> track) {
    const QString path =
        QStringLiteral("/learning/progress") + OrderedQuery().addFilter(grade, subject, track).text();
    const Json reply = co_await api.apiGet(path);
    co_return LearningProgress::fromJson(read::optObject(reply, "progress").value_or(Json::object()));
}

QCoro::Task<QList<RecommendSuggestion>> ExerciseApi::recommend(ApiClient& api, QString grade,
                                                               std::optional<QString> subject,
                                                               std::optional<QString> track) {
    const QString path =
        QStringLiteral("/learning/recommend") + OrderedQuery().addFilter(grade, subject, track).text();
    const Json reply = co_await api.apiGet(path);
    co_return listReply<RecommendSuggestion>(reply, "suggestions", QStringLiteral("推荐练习"));
}

QCoro::Task<HistoryPage> ExerciseApi::history(ApiClient& api, QString grade, qint64 offset, bool onlyWrong,
                                              std::optional<QString> subject, std::optional<QString> track) {
    OrderedQuery query;
    query.add("offset", QString::number(offset)).add("limit", QString::number(historyPageSize));
    if (onlyWrong)
        query.add("onlyWrong", QStringLiteral("1"));
    query.addFilter(grade, subject, track);
    const QString path = QStringLiteral("/learning/history") + query.text();
    const Json reply = co_await api.apiGet(path);
    co_return HistoryPage::fromJson(reply.is_object() ? reply : Json::object());
}

} // namespace vantrel::education
