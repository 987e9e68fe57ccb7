// Intelligence: unread summary, cards, read and bookmark marks, the analyst's streamed answers
// and the consultation history. A reply that cannot be read gives the empty result; a failed call
// (the network, an HTTP error) fails, so that it never reads as "nothing new" or "no cards".
#include "api/api_client.h"
#include "api/call_shapes.h"
#include "api/intel_records.h"
#include "api/json_read.h"

#include <exception>

namespace vantrel::api {

namespace {

// Reads a quiet call's reply; a reply that cannot be read gives the empty result too.
template <typename Reader> auto readOr(const Json& reply, Reader reader, decltype(reader(reply)) fallback) {
    try {
        return reader(reply);
    } catch (const std::exception&) {
        return fallback;
    }
}

// The records of the list under `key`; a reply that cannot be read gives none.
template <typename T> QList<T> recordsUnder(const Json& reply, const char* key) {
    return readOr(
        reply, [key](const Json& r) { return read::records<T>(read::at(r, key)); }, QList<T>());
}

QString cardPath(const QString& cardId, const char* action) {
    return QStringLiteral("/intel/") + segment(cardId) + QLatin1Char('/') + QLatin1String(action);
}

} // namespace

QCoro::Task<IntelUnread> Endpoints::intelUnread() {
    return readReply(jsonCall(client(), Request::get(QStringLiteral("/intel/unread")), owner()),
                     IntelUnread::fromJson);
}

QCoro::Task<IntelCardList> Endpoints::intelCards(QString category) {
    Query query;
    if (category != QStringLiteral("all"))
        query.add(QStringLiteral("category"), category);
    return readReply(jsonCall(client(), Request::get(QStringLiteral("/intel/cards"), query), owner()),
                     [](const Json& reply) { return readOr(reply, IntelCardList::fromJson, IntelCardList::empty()); });
}

QCoro::Task<> Endpoints::markIntelRead(QString cardId) {
    const Request request = Request::post(cardPath(cardId, "read")); // no body
    co_await errorKeyJsonCall(client(), request, owner());
}

QCoro::Task<bool> Endpoints::toggleIntelBookmark(QString cardId) {
    return readReply(
        errorKeyJsonCall(client(), Request::post(cardPath(cardId, "bookmark")), owner()), // no body
        [](const Json& reply) { return read::flag(reply, "bookmarked"); });
}

SseStream* Endpoints::intelAsk(QString question, QList<IntelMsg> history, QObject* parent) {
    Json turns = Json::array();
    for (const IntelMsg& m : history)
        turns.push_back(m.toJson());
    const Json body{{"question", sstr(question)}, {"history", std::move(turns)}};
    return hookedStream(client(),
                        Request::post(QStringLiteral("/intel/ask"), body).accepting(Accepts::EventStream),
                        streamParent(parent));
}

QCoro::Task<qint64> Endpoints::intelCreateConsultation(QString question) {
    const Request request =
        Request::post(QStringLiteral("/intel/consultations"), Json{{"question", sstr(question)}});
    const Json reply = co_await jsonCall(client(), request, owner());
    const Json& id = read::at(reply, "id");
    if (id.is_null())
        throw ApiError(QStringLiteral("创建咨询失败"));
    const std::optional<qint64> value = read::intOf(id);
    if (!value)
        throw FormatError(QStringLiteral("咨询编号无法识别：") + read::textOf(id).value_or(QString()));
    co_return *value;
}

SseStream* Endpoints::intelConsultationAsk(qint64 consultationId, QString question, QObject* parent) {
    const QString path =
        QStringLiteral("/intel/consultations/") + segment(consultationId) + QStringLiteral("/ask");
    const Json body{{"question", sstr(question)}};
    return hookedStream(client(), Request::post(path, body).accepting(Accepts::EventStream),
                        streamParent(parent));
}

QCoro::Task<QList<IntelConsultation>> Endpoints::intelConsultations() {
    return readReply(jsonCall(client(), Request::get(QStringLiteral("/intel/consultations")), owner()),
                     [](const Json& reply) { return recordsUnder<IntelConsultation>(reply, "items"); });
}

QCoro::Task<QList<IntelMsg>> Endpoints::intelConsultationMessages(qint64 consultationId) {
    const Request request = Request::get(QStringLiteral("/intel/consultations/") + segment(consultationId));
    return readReply(jsonCall(client(), request, owner()),
                     [](const Json& reply) { return recordsUnder<IntelMsg>(reply, "messages"); });
}

} // namespace vantrel::api
