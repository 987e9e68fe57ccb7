// Sign-in and profile: /auth/login, /auth/me, /auth/change-password.
#include "core/api/api_client.h"
#include "core/api/json_read.h"

#include <QStringDecoder>

namespace vantrel::api {

namespace {

// Decodes the whole reply in one stateless call and throws FormatError on any invalid UTF-8
// sequence, so bad bytes fail here before JSON parsing rather than reaching the parser as
// replacement characters.
QString strictUtf8(const QByteArray& bytes) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError()) throw FormatError(QStringLiteral("服务器回复不是有效的 UTF-8 文本"));
    return text;
}

} // namespace

// The reply is checked in a fixed order: text that is not JSON gives the server-address hint, then
// any non-null "error" key, then the status. A string token is required only below 400.
QCoro::Task<LoginResult> ApiClient::login(QString tenantSlug, QString username, QString password) {
    Json body = Json::object();
    body["tenantSlug"] = sstr(tenantSlug);
    body["username"] = sstr(username);
    body["password"] = sstr(password);
    net::HttpRequest request = makeRequest(ApiCall::post(QStringLiteral("/auth/login"), std::move(body)));
    // Sign-in carries no bearer token, even when this client holds one.
    request.headers.removeIf([](const auto& h) { return h.first.compare("Authorization", Qt::CaseInsensitive) == 0; });

    // The raw send is used so that status and keys are judged here, with no bearer header on the
    // request.
    const net::HttpResponse response = co_await send(std::move(request));
    const int status = response.head.status;
    const std::optional<Json> reply = parseJson(strictUtf8(response.body));
    if (!reply) {
        throw ApiError(QStringLiteral("服务器返回了非接口数据（HTTP %1）。通常是「服务器地址」填写有误，请点右上角 ⚙ "
                                      "检查：SaaS 应为 %2（不要带 /api、/auth 等后缀）")
                           .arg(status)
                           .arg(defaultServer()));
    }
    // An "error" key wins over the status, so a 200 reply carrying one still throws. An error with
    // no readable text throws an empty message.
    if (const Json& error = read::at(*reply, "error"); !error.is_null())
        throw ApiError(read::textOf(error).value_or(QString()));
    // For example, a 401 whose JSON has no "error" key skips this branch and ends in "登录失败（HTTP
    // 401）".
    if (status < 400) {
        const Json& token = read::at(*reply, "token");
        if (!token.is_string()) throw FormatError(QStringLiteral("服务器回复中没有登录令牌"));
        LoginResult result{qstr(token.get<std::string>())};
        // The token is stored on this client before the result is returned, so later requests from
        // it can carry the token.
        setToken(result.token);
        co_return result;
    }
    throw ApiError(QStringLiteral("登录失败（HTTP %1）").arg(status));
}

QCoro::Task<Json> ApiClient::meRaw() {
    Json reply = co_await callJson(ApiCall::get(QStringLiteral("/auth/me")));
    // Any non-object reply, such as an array, a string or null, becomes an empty object, so
    // callers always get an object.
    if (!reply.is_object()) co_return Json::object();
    co_return reply;
}

QCoro::Task<> ApiClient::changePassword(QString currentPassword, QString newPassword) {
    Json body = Json::object();
    body["currentPassword"] = sstr(currentPassword);
    body["newPassword"] = sstr(newPassword);
    // Nothing is returned; callErrorKey alone decides whether the change failed.
    co_await callErrorKey(ApiCall::post(QStringLiteral("/auth/change-password"), std::move(body)));
}

} // namespace vantrel::api
