// The client of one tenant server: its address, its token, the JSON envelope and the hooked
// stream to an address under its base.
//
// The endpoint operations (endpoints_*.cpp, uploads.cpp) read their view (client and owner) only
// before their first suspension, since a bound view is a temporary of the caller's expression.
#include "api/api_client.h"

#include "api/call_shapes.h"
#include "api/strict_utf8.h"
#include "build_config.h"

#include <QUrl>

namespace vantrel::api {

ApiClient::ApiClient(const QString& serverAsTyped, QObject* parent)
    : ApiClient(serverAsTyped, Timings{}, parent) {}

ApiClient::ApiClient(const QString& serverAsTyped, const Timings& timings, QObject* parent)
    : QObject(parent), Endpoints(*this, nullptr), m_server(normalizeServer(serverAsTyped)),
      m_timings(timings) {}

ApiClient::~ApiClient() = default;

QString ApiClient::defaultServer() {
    const QString fromEnvironment = qEnvironmentVariable("VANTREL_DEFAULT_SERVER").trimmed();
    return fromEnvironment.isEmpty() ? QStringLiteral(VANTREL_DEFAULT_SERVER) : fromEnvironment;
}

QString ApiClient::normalizeServer(const QString& input) {
    QString text = input.trimmed();
    if (text.isEmpty())
        text = defaultServer().trimmed();

    // Any letter case of the scheme counts; it is then written in lower case.
    const bool http = text.startsWith(QLatin1String("http://"), Qt::CaseInsensitive);
    const bool https = text.startsWith(QLatin1String("https://"), Qt::CaseInsensitive);
    if (http)
        text.replace(0, 4, QStringLiteral("http"));
    else if (https)
        text.replace(0, 5, QStringLiteral("https"));
    else
        text.prepend(QStringLiteral("https://"));

    while (text.endsWith(QLatin1Char('/')))
        text.chop(1);

    const QString marker = QStringLiteral("/vantrel/");
    const qsizetype at = text.indexOf(marker);
    if (at >= 0)
        return text.left(at + marker.size() - 1);

    // Only a suffix of the path goes: a host that happens to be called "api" stays.
    const qsizetype authority = text.indexOf(QLatin1String("://")) + 3;
    const qsizetype pathStart = text.indexOf(QLatin1Char('/'), authority);
    for (;;) {
        qsizetype cut = -1;
        if (text.endsWith(QLatin1String("/api"), Qt::CaseInsensitive))
            cut = text.size() - 4;
        else if (text.endsWith(QLatin1String("/auth"), Qt::CaseInsensitive))
            cut = text.size() - 5;
        if (cut < 0 || pathStart < 0 || cut < pathStart)
            break;
        text.truncate(cut);
    }

    const QUrl url(text);
    if (url.isValid() && url.path().isEmpty())
        text += QStringLiteral("/vantrel");
    return text;
}

net::Headers ApiClient::authHeaders() const {
    return Request().headers(m_token);
}

Json ApiClient::json(const net::HttpResponse& response) {
    const int status = response.head.status;
    const QByteArray& body = response.body;
    // An error status reads no more of its body than the start, for the server's words: nothing
    // else of it is shown, so neither its size nor its bytes matter.
    if (status >= 400 && status != 401)
        throw ApiError(failureText(status, body));
    // The common case, a JSON reply, is parsed straight from the bytes: the parser accepts only
    // well-formed UTF-8, so a successful parse also proves the text decodes.
    if (status != 401 && !body.startsWith("\xEF\xBB\xBF")) {
        if (auto value = parseJson(body))
            return std::move(*value);
    }
    const QString text = strictUtf8(body);
    if (status == 401)
        throw ApiError(QStringLiteral("登录已失效，请重新登录"));
    if (auto value = parseJson(text))
        return std::move(*value);
    return Json(sstr(text));
}

SseStream* ApiClient::streamPost(const QString& url, Json body, QObject* parent) {
    if (!url.startsWith(base() + QLatin1Char('/'))) {
        return new SseStream(
            [](QObject*) -> QCoro::Task<net::HttpStream*> {
                throw ApiError(QStringLiteral("请求地址不属于当前服务器"));
                co_return nullptr;
            },
            parent);
    }
    const Request request =
        Request::post(url.mid(base().size()), std::move(body)).accepting(Accepts::EventStream);
    return hookedStream(*this, request, parent);
}

} // namespace vantrel::api
